#include "imaging/ImageIOSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<TImageSource> TImageSource::OpenFile(const std::string& path)
{
    if (path.empty())
        return nullptr;
    // Non-blocking, so that a FIFO named like an image cannot stall the reader; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<TImageSource> source(new TImageSource);
    source->fd_ = fd;
    source->size_ = uint64_t(st.st_size);
    source->path_ = path;
    return source;
}

std::unique_ptr<TImageSource> TImageSource::FromMemory(std::span<const uint8_t> bytes)
{
    std::unique_ptr<TImageSource> source(new TImageSource);
    source->memory_ = bytes;
    source->size_ = bytes.size();
    return source;
}

TImageSource::~TImageSource()
{
    if (fd_ >= 0)
        ::close(fd_);
}

size_t TImageSource::ReadAt(uint64_t off, void* buf, size_t n) const
{
    if (off >= size_ || n == 0)
        return 0;
    n = size_t(std::min<uint64_t>(n, size_ - off));
    if (fd_ < 0) {
        std::memcpy(buf, memory_.data() + off, n);
        return n;
    }
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, static_cast<uint8_t*>(buf) + done, n - done, off_t(off + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the file shrank under us, or a read error: the caller sees the short count
        done += size_t(got);
    }
    return done;
}

std::vector<uint8_t> TImageSource::Read(uint64_t off, size_t n) const
{
    if (off >= size_)
        return {};
    std::vector<uint8_t> bytes(size_t(std::min<uint64_t>(n, size_ - off)));
    bytes.resize(ReadAt(off, bytes.data(), bytes.size()));
    return bytes;
}

std::span<const uint8_t> TImageSource::All()
{
    if (fd_ < 0)
        return memory_;
    if (!haveWhole_) {
        whole_ = Read(0, size_t(size_));
        haveWhole_ = true;
    }
    return whole_;
}
