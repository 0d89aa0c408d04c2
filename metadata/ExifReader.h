// The reader library's file object: a small read-only Exif reader, separate from the metadata record.
// It finds the Exif directories of a JPEG, TIFF or TIFF-based raw file, turns every known entry into a
// TTagEntry with a display text and has the maker note decoded (MakerNoteReader). Nothing here writes.
#pragma once

#include "metadata/ByteReader.h"
#include "metadata/TagTable.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

class TFileSource;
class TIPTCdata;
class TimgData;

// Byte order and the bytes the walks index; positions are 1-based.
class TEndInd
{
public:
    bool BigEndian = false;
    std::string Buffer;

    TByteReader Reader() const;
    std::optional<uint16_t> ReadWord(int64_t pos) const;
    std::optional<uint32_t> ReadLong(int64_t pos) const;
};

// One kept JPEG segment: Bytes starts with the two length bytes, so the payload starts at position 3.
struct TSegmentSlot
{
    std::string Bytes;
    int Marker = 0;
    int Length = 0;
    int64_t Position = 0;
};

// One file's entries and what the walk picked up on the way.
class TImageInfo : public TEndInd
{
public:
    TImageInfo(TimgData* owner, int listKind);

    std::vector<TTagEntry> Entries;
    int EntryCount() const { return int(Entries.size()); }
    TimgData* Owner = nullptr;
    std::string MakeText;
    std::string ModelText;
    std::string DateText;
    int PixelHeight = 0;
    int PixelWidth = 0;
    int ListKind = 255;
    std::string MakerNoteBytes;
    bool TiffMode = false;
    bool MakerNoteDecoded = false;
    int64_t MakerNoteStart = 0;
    int CursorIndex = 0;
    // Position in Buffer of the TIFF header's first byte minus one, so that a TIFF offset o lies at
    // position o + TiffBase: 9 in a JPEG, 1 - first IFD offset in a TIFF.
    int64_t TiffBase = 9;
    // The file offset of the first directory in a TIFF (8 in most files, 16 in CR2 files).
    int64_t FirstIfdOffset = 8;
    char DecimalSeparator = '.';

    // Walks one directory. Kind 1 uses the main table, kind 2 the GPS table. False when a formatter
    // failed and so ended the walk of this directory.
    bool ReadIfd(int64_t dirStart, int64_t base, int kind, int64_t dataLength);

    int IndexOfName(std::string_view name) const;
    std::string TextByName(std::string_view name) const;
    std::string TextByTagName(std::string_view name) const;
    TTagEntry EntryByName(std::string_view name) const;
    double NumberByName(std::string_view name) const;
    int IntegerByName(std::string_view name) const;
    uint16_t TagNumberByName(std::string_view name, int kind = 1) const;
    int TableRowIndex(std::string_view name) const;
    int AddEntry(const TTagEntry& entry);
    int AddTextEntry(const std::string& caption, const std::string& text, uint16_t type);
    void RestartTagIteration() { CursorIndex = 0; }
    bool NextTagOfTable(int tableId, TTagEntry& entry);

    int32_t RawToInteger(std::string_view raw) const;
    std::string FormatValue(std::string_view raw, uint16_t type, std::string_view formatText,
                            std::string_view codeList) const;
    double NumericValue(std::string_view raw, uint16_t type) const;
    void Derive35mmFocalLength();
    std::string MakerDisplayName() const;

    // The maker directory walk (MakerNoteReader.cpp). s is the 0-based directory offset in the maker
    // bytes, h the header value; stored offsets o lie at position o + s + 2 - h of the maker bytes.
    void ReadMakerNoteIfd(const std::string& makerBytes, std::span<const TTagRow> table, int64_t s, int64_t h,
                          TFormatContext& ctx);

private:
    std::set<std::pair<int64_t, int64_t>> visited_;
    int depth_ = 0;
};

class TimgData : public TEndInd
{
public:
    explicit TimgData(int listKind = 255);
    ~TimgData();
    TimgData(const TimgData&) = delete;
    TimgData& operator=(const TimgData&) = delete;

    static constexpr int SlotMax = 20;
    std::array<TSegmentSlot, SlotMax> Slots; // slot n is Slots[n - 1]
    bool TiffMode = false;
    int ListKind = 255;
    int SlotCount = 0;
    int ExifSlot = 0; // slot numbers 1..20; 0 when absent
    int IptcSlot = 0;
    int CommentSlot = 0;
    int JfifSlot = 0;
    std::string SourceName;
    timespec SourceTime{}; // the last write
    uint64_t SourceSize = 0;
    std::string Problem;
    std::unique_ptr<TImageInfo> Exif;
    std::unique_ptr<TIPTCdata> Iptc;
    // Used by every number the display texts hold; set by the caller from the user's settings.
    char DecimalSeparator = '.';

    void Reset();
    bool ReadFromFile(const std::filesystem::path& path);
    // The same read over bytes already in memory; name supplies the extension.
    bool ReadFromMemory(std::span<const uint8_t> bytes, const std::string& name);
    bool HasAnyMetadata() const { return ExifSlot || CommentSlot || IptcSlot; }
    bool HasExifSection() const { return ExifSlot != 0; }
    int TagNumberByName(std::string_view name) const;
    TSegmentSlot* Slot(int number)
    {
        return number >= 1 && number <= SlotCount ? &Slots[number - 1] : nullptr;
    }

private:
    bool ReadSource(const TFileSource& file, const std::string& name);
    bool ReadJpegSegments(const TFileSource& file);
    bool ReadExifHeader();
    bool ReadTiffStructure(const TFileSource& file);
};
