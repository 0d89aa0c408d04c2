// The IPTC datasets of an image as an ordered list, and the two byte forms that carry them: the
// Photoshop image-resource block of a JPEG APP13 segment and the bare dataset block of the TIFF tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TMarkerList;

class TIPTCInfoList
{
public:
    int Count() const { return int(items_.size()); }
    int GetRecord(int index) const { return items_[size_t(index)].Record; }
    int GetDataset(int index) const { return items_[size_t(index)].Dataset; }
    // The item's bytes unchanged (the panels decide the character set); empty outside the list.
    std::string GetText(int index) const;
    // Index of the first item with both numbers, -1 when none.
    int IndexOf(int record, int dataset) const;

    // Both append one item (repeated datasets stay separate items) and return its index.
    int AddText(int record, int dataset, std::string_view text);
    int AddBuffer(int record, int dataset, size_t count, const uint8_t* bytes);
    void Clear();
    // Nothing for a null source; else this list becomes a copy of it.
    void Assign(const TIPTCInfoList* source);

    // True after any add, clear or assign: the list, not the file, holds the IPTC to write.
    // False after construction and after parsing a non-empty buffer.
    bool UserChanged() const { return userChanged_; }

    // The APP13 payload ("Photoshop 3.0" and one 8BIM 0x0404 resource) with the header, else the bare
    // block (record version 2:00 first) padded to even length. Empty when the list is empty.
    std::vector<uint8_t> SaveToApp13Buffer(bool withHeader) const;
    // The same padded to a multiple of 4, for the TIFF tag 33723.
    std::vector<uint8_t> SaveToTiffTagBuffer(bool withHeader) const;

    // Clears the list and reads the datasets of a Photoshop resource block (only inside resource
    // 0x0404) or of a bare block. True when at least one dataset was taken; a malformed block keeps
    // the datasets before the fault.
    bool LoadFromBuffer(const uint8_t* data, size_t length);
    // The IPTC of a JPEG from its APP13 segments in list order: a Photoshop resource block that runs
    // on over consecutive APP13 segments is joined first; otherwise the first APP13 that holds
    // datasets wins. False, with an empty list, when none does.
    bool LoadFromApp13Markers(const TMarkerList& markers);

private:
    struct TItem
    {
        int Record = 0;
        int Dataset = 0;
        std::string Data;
    };
    std::vector<uint8_t> Serialize(bool withHeader, size_t padTo) const;

    std::vector<TItem> items_;
    bool userChanged_ = false;
};
