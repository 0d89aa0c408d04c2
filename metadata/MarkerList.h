// The JPEG marker segments (APPn and COM) kept from the last JPEG read, so that a JPEG written from
// the same record carries them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// True for an APP1 payload that holds an Exif block: "Exif" followed by two NUL bytes. The one test
// used everywhere, so an XMP APP1 or a stray "Exif" text never counts as the Exif block.
bool IsExifApp1(const uint8_t* data, size_t length);

// True for an APP2 payload that is a chunk of an ICC profile: "ICC_PROFILE", NUL, then the chunk
// number and count.
bool IsIccChunk(std::span<const uint8_t> payload);

// The payloads' buffers come from and go back to the thread's spare buffers (SpareBuffers.h): a
// parameters-only read of every file of a folder keeps the same few buffers.
class TMarkerList
{
public:
    TMarkerList() = default;
    ~TMarkerList();
    TMarkerList(const TMarkerList&) = default;
    TMarkerList(TMarkerList&&) = default;
    TMarkerList& operator=(const TMarkerList&) = default;
    TMarkerList& operator=(TMarkerList&&) = default;

    // A segment's 2-byte length counts itself, so a payload above this cannot be written without
    // the length wrapping; Add and SetMarker refuse it.
    static constexpr size_t MaxPayload = 65533;

    int Count() const { return int(markers_.size()); }
    uint8_t GetType(int index) const { return markers_[size_t(index)].Type; }
    const uint8_t* GetData(int index) const { return markers_[size_t(index)].Data.data(); }
    int GetLength(int index) const { return int(markers_[size_t(index)].Data.size()); }
    std::span<const uint8_t> GetPayload(int index) const { return markers_[size_t(index)].Data; }

    // Index of the first marker of that type, -1 when none.
    int IndexOf(int type) const;

    // Appends a copy of the payload with the type's low byte. False (and nothing added) for a payload
    // longer than MaxPayload or a missing buffer with a non-zero length.
    bool Add(int type, const uint8_t* data, size_t length);
    bool Add(int type, std::span<const uint8_t> payload) { return Add(type, payload.data(), payload.size()); }
    // Takes the buffer over instead of copying it.
    bool Add(int type, std::vector<uint8_t>&& payload);
    // Replaces one marker's type and payload; false (marker unchanged) on the same conditions as Add.
    bool SetMarker(int index, int type, size_t length, const uint8_t* data);
    void Delete(int index);
    void Clear();
    // Nothing for a null source; else this list becomes a copy of it.
    void Assign(const TMarkerList* source);
    void Exchange(int i, int j);

    // Type order, ICC profile chunks by chunk number; see Sort.
    int CompareMarkers(int i, int j) const;
    // Orders the markers for writing. Not stable: the order of markers of one type follows from the
    // quicksort below and is visible in the files we write, so keep it as it is.
    void Sort();

private:
    struct TMarker
    {
        uint8_t Type = 0;
        std::vector<uint8_t> Data;
    };
    static bool Fits(const uint8_t* data, size_t length);
    void QuickSort(int l, int r);

    std::vector<TMarker> markers_;
};
