/*
 * Lists a folder's entries by their raw name bytes, marks names that are not well-formed UTF-8,
 * and builds a display text that tells such names apart. IsValidUtf8 and ShownName both walk the
 * name one sequence at a time through SequenceAt. The wall-clock time is taken once during static
 * initialisation.
 */
#include "platform/FolderNames.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

timespec StartTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}
// Set before main runs, so every call to ProcessStartTime returns the same value.
const timespec processStart = StartTime();

} // namespace

timespec ProcessStartTime()
{
    return processStart;
}

namespace {

// The length of the well-formed UTF-8 sequence that starts bytes[i]; 0 when none does.
size_t SequenceAt(std::string_view bytes, size_t i)
{
    const auto c = static_cast<unsigned char>(bytes[i]);
    size_t length = 0;
    uint32_t code = 0;
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only begin overlong two-byte forms, and 0xF5 and above would pass
    // U+10FFFF, so they start no sequence.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of bytes counts as invalid, and nothing past the end is
    // read.
    if (bytes.size() - i < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    // Catches overlong and out-of-range forms and surrogates: E0 80 80 decodes to 0, below 0x800,
    // and ED A0 80 decodes to 0xD800, so both give 0.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

bool IsValidUtf8(std::string_view bytes)
{
    // length is set before i advances, so each step skips the whole sequence just checked.
    for (size_t i = 0, length = 0; i < bytes.size(); i += length) {
        length = SequenceAt(bytes, i);
        if (length == 0)
            return false;
    }
    return true;
}

std::string ShownName(std::string_view bytes)
{
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    static const char digits[] = "0123456789ABCDEF";
    std::string shown;
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = SequenceAt(bytes, i);
        if (length == 0) {
            // A byte that starts no valid sequence becomes four characters: 0xFF gives high nibble
            // 15 and low nibble 15, so "\xFF".
            const auto c = static_cast<unsigned char>(bytes[i++]);
            shown += "\\x";
            shown += digits[c >> 4];
            shown += digits[c & 15];
        } else {
            // Backslashes are doubled only on this path; a valid name is returned earlier with its
            // backslashes unchanged.
            shown += bytes[i] == '\\' ? std::string_view("\\\\") : bytes.substr(i, length);
            i += length;
        }
    }
    return shown;
}

bool ReadFolderNames(const std::string& folder, std::vector<TNamedEntry>& entries, std::string* error)
{
    // Cleared first, so a folder that cannot be opened leaves entries empty.
    entries.clear();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    // Once fdopendir succeeds, the descriptor belongs to the stream, and closedir closes it; when
    // it fails, fd must be closed by hand.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        if (error)
            *error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        TNamedEntry named;
        named.Name = std::string(name);
        named.ValidUtf8 = IsValidUtf8(name);
        if (entry->d_type == DT_DIR) {
            named.IsDir = true;
        } else if (entry->d_type == DT_REG) {
            named.IsFile = true;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st
            {
            };
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) == 0) {
                named.IsDir = S_ISDIR(st.st_mode);
                named.IsFile = S_ISREG(st.st_mode);
            }
        }
        entries.push_back(std::move(named));
    }
    return true;
}

} // namespace platform
