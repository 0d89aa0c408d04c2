// The bytes one read works on: an open file (read at offsets, never past its end) or a block of
// memory (an Exif thumbnail). Codecs read through it so that a parameters-only read fetches only
// the bytes it looks at.
#pragma once

#include "platform/LargeBuffer.h"
#include "platform/ReadOnlyFile.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class TImageSource
{
public:
    // nullptr, with the reason in error and its cause in failure (when given), when the file cannot be
    // opened (missing, not a regular file, no permission).
    static std::unique_ptr<TImageSource> OpenFile(const std::string& path, std::string* error = nullptr,
                                                  platform::TOpenFailure* failure = nullptr);
    // The bytes are not copied: they must outlive the source.
    static std::unique_ptr<TImageSource> FromMemory(std::span<const uint8_t> bytes);

    ~TImageSource();
    TImageSource(const TImageSource&) = delete;
    TImageSource& operator=(const TImageSource&) = delete;

    uint64_t Size() const { return size_; }
    const std::string& Path() const { return path_; }
    // The open file's identity (platform::TReadOnlyFile::Identity); nullopt for a source in memory.
    std::optional<platform::TFileIdentity> Identity(const platform::TFileIdentity* earlier,
                                                    std::string& reason) const;

    // Copies up to n bytes from off into buf; the count copied (0 past the end or on error).
    size_t ReadAt(uint64_t off, void* buf, size_t n) const;
    // Up to n bytes from off (fewer at the end of the source).
    std::vector<uint8_t> Read(uint64_t off, size_t n) const;
    // The whole source, read once on first use and kept.
    std::span<const uint8_t> All();

    // A view of the whole source in which only the ranges fetched so far hold the file's bytes; the rest
    // reads as zeros and takes no memory. A reader that follows offsets (TIFF directories) reads
    // through it only the bytes it looks at. False when the view cannot be made (no memory).
    bool Fetch(uint64_t off, uint64_t n);
    std::span<const uint8_t> Fetched() const;
    // Bytes read from the file so far (pages of the fetched view counted once).
    uint64_t BytesRead() const { return bytesRead_; }

private:
    TImageSource() = default;
    // pread until n bytes or the end of the file; the count read.
    size_t ReadFile(uint64_t off, uint8_t* buf, size_t n) const;

    std::unique_ptr<platform::TReadOnlyFile> file_; // none for a source in memory
    uint64_t size_ = 0;
    std::string path_;
    std::span<const uint8_t> memory_;
    platform::TLargeBuffer<uint8_t> whole_;
    size_t wholeSize_ = 0;
    bool haveWhole_ = false;
    uint8_t* sparse_ = nullptr;
    bool sparseShared_ = false; // the thread's reused view area, not our own
    std::vector<bool> fetchedPages_;
    std::vector<std::pair<uint64_t, uint64_t>> fetchedRuns_; // [first, end) pages, to clear on release
    mutable uint64_t bytesRead_ = 0;
    // The file's first bytes, read once: format detection, the JPEG start search and the first segment
    // headers all look there, and should not each cost a read.
    static constexpr size_t HeadSize = 256;
    mutable uint8_t head_[HeadSize];
    mutable size_t headSize_ = 0;
    mutable bool haveHead_ = false;
};
