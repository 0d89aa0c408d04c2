#include "platform/Leftovers.h"

#include "platform/Descriptor.h"
#include "platform/FileIdentity.h"
#include "platform/MountPlace.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

using TKey = std::array<uint8_t, 16>;

constexpr size_t NonceDigits = 12;
constexpr size_t TagDigits = 16;
constexpr std::string_view Suffixes[] = {TemporarySuffix, PartSuffix};

void RandomBytes(uint8_t* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::getrandom(bytes, size, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // No entropy source at all: names still differ by process, and a taken one is tried again.
            for (size_t i = 0; i < size; ++i)
                bytes[i] = uint8_t(std::rand() ^ ::getpid() ^ i);
            return;
        }
        bytes += n;
        size -= size_t(n);
    }
}

uint64_t RotateLeft(uint64_t x, int b)
{
    return (x << b) | (x >> (64 - b));
}

// SipHash-2-4, a keyed hash made for short inputs: a tag matches only when this code made it.
uint64_t SipHash(const TKey& key, std::string_view data)
{
    const auto word = [](const uint8_t* p, size_t n) {
        uint64_t w = 0;
        for (size_t i = 0; i < n; ++i)
            w |= uint64_t(p[i]) << (8 * i);
        return w;
    };
    const uint64_t k0 = word(key.data(), 8), k1 = word(key.data() + 8, 8);
    uint64_t v0 = k0 ^ 0x736f6d6570736575ULL, v1 = k1 ^ 0x646f72616e646f6dULL;
    uint64_t v2 = k0 ^ 0x6c7967656e657261ULL, v3 = k1 ^ 0x7465646279746573ULL;
    const auto round = [&] {
        v0 += v1;
        v1 = RotateLeft(v1, 13) ^ v0;
        v0 = RotateLeft(v0, 32);
        v2 += v3;
        v3 = RotateLeft(v3, 16) ^ v2;
        v0 += v3;
        v3 = RotateLeft(v3, 21) ^ v0;
        v2 += v1;
        v1 = RotateLeft(v1, 17) ^ v2;
        v2 = RotateLeft(v2, 32);
    };
    const auto absorb = [&](uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    };
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const size_t whole = data.size() / 8 * 8;
    for (size_t i = 0; i < whole; i += 8)
        absorb(word(bytes + i, 8));
    absorb(word(bytes + whole, data.size() - whole) | uint64_t(data.size()) << 56);
    v2 ^= 0xff;
    for (int i = 0; i < 4; ++i)
        round();
    return v0 ^ v1 ^ v2 ^ v3;
}

std::string Hex(const uint8_t* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool IsHex(std::string_view text, size_t digits)
{
    return text.size() == digits && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string Tag(const TKey& key, std::string_view nonce, std::string_view target)
{
    // "/" never occurs in a name: nonce and target cannot be shifted into one another.
    const uint64_t tag = SipHash(key, std::string(nonce) + "/" + std::string(target));
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(tag >> (56 - 8 * i));
    return Hex(bytes, sizeof bytes);
}

// The program's own key. It need not be secret: only files of the user's own are ever removed, and
// any program of the user's may remove those anyway. What it gives is that no other program's naming
// scheme, however close, makes names whose tag matches.
constexpr TKey ProgramKey = {0x51, 0x75, 0x69, 0x6c, 0x6c, 0x6f, 0x6e, 0x2d,
                             0x6c, 0x65, 0x66, 0x74, 0x6f, 0x76, 0x65, 0x72};

// The target a marked name stands for, when name has the shape of one; its tag is not checked yet.
struct TMarkedName
{
    std::string_view Target;
    std::string_view Nonce;
    std::string_view Tag;
    std::string_view Suffix;
};

std::optional<TMarkedName> ParseMarked(std::string_view name)
{
    for (const std::string_view suffix : Suffixes) {
        if (!name.starts_with('.') || !name.ends_with(suffix))
            continue;
        std::string_view rest = name.substr(1, name.size() - 1 - suffix.size());
        const size_t tagDot = rest.rfind('.');
        if (tagDot == std::string_view::npos || !IsHex(rest.substr(tagDot + 1), TagDigits))
            return std::nullopt;
        const std::string_view tag = rest.substr(tagDot + 1);
        rest = rest.substr(0, tagDot);
        const size_t nonceDot = rest.rfind('.');
        if (nonceDot == std::string_view::npos || nonceDot == 0 ||
            !IsHex(rest.substr(nonceDot + 1), NonceDigits))
            return std::nullopt;
        return TMarkedName{rest.substr(0, nonceDot), rest.substr(nonceDot + 1), tag, suffix};
    }
    return std::nullopt;
}

} // namespace

std::string LeftoverName(std::string_view target, std::string_view suffix)
{
    uint8_t random[NonceDigits / 2];
    RandomBytes(random, sizeof random);
    const std::string nonce = Hex(random, sizeof random);
    return "." + std::string(target) + "." + nonce + "." + Tag(ProgramKey, nonce, target) +
           std::string(suffix);
}

std::string LeftoverPathFor(const std::string& targetPath, std::string_view suffix)
{
    const size_t slash = targetPath.rfind('/');
    const std::string_view name =
        std::string_view(targetPath).substr(slash == std::string::npos ? 0 : slash + 1);
    return targetPath.substr(0, targetPath.size() - name.size()) + LeftoverName(name, suffix);
}

bool HoldLeftover(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool RemoveLeftover(const std::string& folder, const std::string& name, const timespec& madeBefore)
{
    const auto marked = ParseMarked(name);
    if (!marked)
        return false;
    if (Tag(ProgramKey, marked->Nonce, marked->Target) != marked->Tag)
        return false;
    const TDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat target
    {
    };
    const std::string targetName(marked->Target);
    // A safe write's temporary whose target went may hold the only copy of a photo. A transfer's part
    // never does: its source stays until the copy has its name.
    if (!dir.Valid() || (marked->Suffix == TemporarySuffix &&
                         ::fstatat(dir.Get(), targetName.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0))
        return false;
    const TDescriptor file(
        ::openat(dir.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st
    {
    };
    const auto folderPlace = MountPlaceAt(dir.Get(), "");
    const auto filePlace = MountPlaceAt(dir.Get(), name.c_str());
    // Not a file mounted over the name, nor one on another mount than its folder's.
    if (!file.Valid() || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        !TFileState::Of(st).ChangedBefore(madeBefore) || !folderPlace || !filePlace || filePlace->MountRoot ||
        !filePlace->SameMount(*folderPlace) || filePlace->Device != st.st_dev)
        return false;
    // A writer that still runs holds the lock; so may one of another machine on a shared disk.
    if (!HoldLeftover(file.Get()))
        return false;
    // The name must still lead to the file judged.
    struct stat now
    {
    };
    return ::fstatat(dir.Get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
           now.st_ino == st.st_ino && ::unlinkat(dir.Get(), name.c_str(), 0) == 0;
}

} // namespace platform
