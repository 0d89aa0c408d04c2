#include "imaging/ImageIOSource.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint64_t PageSize = 4096;
// Pages a fetch reads past the last one asked for.
constexpr uint64_t ReadAheadPages = 3;
// Pages of the reused view area touched before it is given back to the system.
constexpr uint64_t MaxAreaPages = 4096;

// A fresh page costs a page fault on first touch, which dominates a parameters-only read of a large
// file: each thread keeps one zeroed view area for its next source, and a source gives its fetched pages
// back zeroed.
struct TViewArea
{
    uint8_t* Data = nullptr;
    uint64_t Size = 0;
    uint64_t TouchedPages = 0;
    bool InUse = false;

    ~TViewArea() { std::free(Data); }

    uint8_t* Take(uint64_t size)
    {
        if (InUse)
            return nullptr;
        if (Size < size || TouchedPages > MaxAreaPages) {
            std::free(Data);
            TouchedPages = 0;
            Size = size;
            Data = static_cast<uint8_t*>(std::calloc(size_t(size), 1));
            if (!Data) {
                Size = 0;
                return nullptr;
            }
        }
        InUse = true;
        return Data;
    }
};

thread_local TViewArea ViewArea;

} // namespace

std::unique_ptr<TImageSource> TImageSource::OpenFile(const std::string& path, std::string* error,
                                                     platform::TOpenFailure* failure)
{
    auto file = platform::TReadOnlyFile::Open(path, error, failure);
    if (!file)
        return nullptr;
    std::unique_ptr<TImageSource> source(new TImageSource);
    source->size_ = file->Size();
    source->file_ = std::move(file);
    source->path_ = path;
    return source;
}

std::optional<platform::TFileIdentity> TImageSource::Identity(const platform::TFileIdentity* earlier,
                                                              std::string& reason) const
{
    if (!file_) {
        reason = "the image was not read from a file";
        return std::nullopt;
    }
    return file_->Identity(&reason, earlier);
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
    if (!sparse_)
        return;
    if (!sparseShared_) {
        std::free(sparse_);
        return;
    }
    for (auto [first, end] : fetchedRuns_) {
        const uint64_t from = first * PageSize;
        std::memset(sparse_ + from, 0, size_t(std::min(end * PageSize, size_) - from));
        ViewArea.TouchedPages += end - first;
    }
    ViewArea.InUse = false;
}

size_t TImageSource::ReadAt(uint64_t off, void* buf, size_t n) const
{
    if (off >= size_ || n == 0)
        return 0;
    n = size_t(std::min<uint64_t>(n, size_ - off));
    if (!file_) {
        std::memcpy(buf, memory_.data() + off, n);
        return n;
    }
    size_t done = 0;
    if (off < HeadSize) {
        if (!haveHead_) {
            haveHead_ = true;
            headSize_ = ReadFile(0, head_, size_t(std::min<uint64_t>(HeadSize, size_)));
        }
        if (off < headSize_) {
            done = std::min(n, headSize_ - size_t(off));
            std::memcpy(buf, head_ + off, done);
            if (done == n || headSize_ < HeadSize)
                return done; // all of it, or the file ended (or failed) inside the head
        }
    }
    return done + ReadFile(off + done, static_cast<uint8_t*>(buf) + done, n - done);
}

size_t TImageSource::ReadFile(uint64_t off, uint8_t* buf, size_t n) const
{
    const size_t done = file_->ReadAt(off, buf, n);
    bytesRead_ += done;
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
    if (!file_)
        return memory_;
    if (!haveWhole_) {
        // Not zero-filled first: the read fills it, and the file's size of fresh pages would
        // otherwise be touched twice.
        whole_.reset(static_cast<uint8_t*>(platform::AllocateLargeBuffer(size_t(size_))));
        if (!whole_)
            throw std::bad_alloc();
        wholeSize_ = ReadAt(0, whole_.get(), size_t(size_));
        haveWhole_ = true;
    }
    return {whole_.get(), wholeSize_};
}

bool TImageSource::Fetch(uint64_t off, uint64_t n)
{
    if (!file_ || haveWhole_ || off >= size_ || n == 0)
        return true;
    n = std::min(n, size_ - off);
    if (!sparse_) {
        // Zeroed pages from calloc are mapped on first touch: only the fetched ones take memory.
        sparse_ = ViewArea.Take(size_);
        sparseShared_ = sparse_ != nullptr;
        if (!sparse_)
            sparse_ = static_cast<uint8_t*>(std::calloc(size_t(size_), 1));
        if (!sparse_)
            return false;
        fetchedPages_.assign(size_t((size_ + PageSize - 1) / PageSize), false);
    }
    // Runs of pages not yet read, one read each.
    const uint64_t last = (off + n - 1) / PageSize;
    for (uint64_t page = off / PageSize; page <= last;) {
        if (fetchedPages_[size_t(page)]) {
            ++page;
            continue;
        }
        // A read costs far more than the bytes it copies: each takes a few pages more than asked for
        // while they are not read yet, as the next directories and values lie close behind as a rule.
        const uint64_t ahead = std::min(last + ReadAheadPages, uint64_t(fetchedPages_.size()) - 1);
        uint64_t end = page;
        while (end <= ahead && !fetchedPages_[size_t(end)])
            fetchedPages_[size_t(end++)] = true;
        fetchedRuns_.emplace_back(page, end);
        const uint64_t from = page * PageSize, to = std::min(end * PageSize, size_);
        ReadAt(from, sparse_ + from, size_t(to - from));
        page = end;
    }
    return true;
}

std::span<const uint8_t> TImageSource::Fetched() const
{
    if (!file_)
        return memory_;
    if (haveWhole_)
        return {whole_.get(), wholeSize_};
    if (!sparse_)
        return {};
    return {sparse_, size_t(size_)};
}
