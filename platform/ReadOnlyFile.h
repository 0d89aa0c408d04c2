// A regular file opened for reading at offsets.
#pragma once

#include "platform/FileIdentity.h"
#include "platform/LargeBuffer.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Why a name did not open as a file to read, kept as a value: the reason the user sees is made from
// it in one place (UnreachableReason).
struct TOpenFailure
{
    int Errno = 0;             // the open's error number (EISDIR for a folder under the name)
    bool NotAFile = false;     // a FIFO, a device or a socket under the name
    bool DanglingLink = false; // the name is a symbolic link to nothing

    // Nothing is under the name any more, or its folder is gone or is no folder now.
    bool Gone() const { return !NotAFile && !DanglingLink && (Errno == ENOENT || Errno == ENOTDIR); }
};

// "no longer exists" for a file that is gone, else "cannot be reached: " and the system's words.
std::string UnreachableReason(const TOpenFailure& failure);
// The system's words alone ("Permission denied"); empty for a file that is gone.
std::string UnreachableCause(const TOpenFailure& failure);

// A whole file's bytes.
struct TFileBytes
{
    TLargeBuffer<uint8_t> Data; // not zero-filled first: every byte is read into it
    size_t Size = 0;
    std::span<const uint8_t> View() const { return {Data.get(), Size}; }
};

class TReadOnlyFile
{
public:
    // Opens path (following symbolic links). Only a regular file opens: a folder, a FIFO or a device
    // is refused, and a FIFO named like a file never stalls the open. Reading leaves the access time
    // alone where the file is the user's own, so times a save put back stay when it is read again.
    // nullptr with the reason in error and its cause in failure (when given).
    static std::unique_ptr<TReadOnlyFile> Open(const std::string& path, std::string* error = nullptr,
                                               TOpenFailure* failure = nullptr);

    ~TReadOnlyFile();
    TReadOnlyFile(const TReadOnlyFile&) = delete;
    TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

    // The size when it was opened.
    uint64_t Size() const { return uint64_t(opened_.st_size); }
    // Its permission bits (07777) when it was opened.
    mode_t Mode() const { return opened_.st_mode & 07777; }
    // Its last write when it was opened.
    timespec WriteTime() const { return opened_.st_mtim; }
    // Reads until n bytes from off are in buf or the file ends; the count read, short when the file
    // ended or a read failed.
    size_t ReadAt(uint64_t off, void* buf, size_t n) const;
    // Reads the whole file (its size when opened) into bytes; false with the reason in error when
    // the memory is not there or the file cannot be read to its end.
    bool ReadWhole(TFileBytes& bytes, std::string* error = nullptr) const;
    // Which file this is and where the name led, for a write that must replace this very file; its
    // state is the one it had when opened, before any byte was read. With earlier (the identity an
    // earlier read by the same name found, which a write made from that read is to replace), nullopt
    // also when the name no longer holds that file as it was read (StillTheFileRead); the reason is
    // then in error (when given).
    std::optional<TFileIdentity> Identity(std::string* error = nullptr,
                                          const TFileIdentity* earlier = nullptr) const;

private:
    TReadOnlyFile() = default;

    int fd_ = -1;
    std::string path_;
    struct stat opened_
    {
    };
};

} // namespace platform
