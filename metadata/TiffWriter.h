// Writing TIFF structures: a growing output stream, the tag list of one directory with its entry
// adders, and WriteTiffStream, which writes a new TIFF (or the TIFF block of an Exif APP1) or links one
// more directory into an existing stream. The record's fields come from the field table's encoder
// (MergeRecordIntoNewTree); the writer adds what is no field: the maker note, the kept raw entries, the
// interoperability directory, the directory pointers and the image's own tags.
//
// New streams are little-endian. The stream carries its byte order so that a directory linked into an
// existing big-endian file (whose pixel data cannot change order) is written in that file's order.
#pragma once

#include "metadata/ByteReader.h"
#include "metadata/ExifFields.h"
#include "metadata/TiffMerge.h"
#include "metadata/TiffReader.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TIOParamsVals;

// A byte stream written at a position that may lie anywhere up to its end; writing past the end
// grows it.
class TTiffOutStream
{
public:
    explicit TTiffOutStream(TByteOrder order = TByteOrder::LittleEndian) : order_(order) {}
    // Over existing bytes (insert mode), positioned at 0.
    TTiffOutStream(std::vector<uint8_t> bytes, TByteOrder order) : Data(std::move(bytes)), order_(order) {}

    std::vector<uint8_t> Data;
    uint64_t Position = 0;

    TByteOrder Order() const { return order_; }
    uint64_t Size() const { return Data.size(); }
    void Seek(uint64_t position) { Position = position; }
    void SeekEnd() { Position = Data.size(); }

    void Write(std::span<const uint8_t> bytes);
    void WriteU8(uint8_t v) { Write(std::span<const uint8_t>(&v, 1)); }
    void WriteU16(uint16_t v);
    void WriteU32(uint32_t v);
    // The 16- or 32-bit number in the stream's order, as bytes.
    std::array<uint8_t, 2> U16Bytes(uint16_t v) const;
    std::array<uint8_t, 4> U32Bytes(uint32_t v) const;

private:
    TByteOrder order_;
};

// One 12-byte entry waiting for its directory: the value field holds the value itself (left-aligned,
// stream order) or the stream position of the value.
struct TTagListEntry
{
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    std::array<uint8_t, 4> Value{};
};

using TTagList = std::vector<TTagListEntry>;

// A directory under construction: its entries and the stream that takes their out-of-line values.
struct TTagSink
{
    TTagList& List;
    TTiffOutStream& Stream;
};

// Makes the stream position even with one zero byte; every directory and out-of-line value starts
// at an even position.
void AlignStream(TTiffOutStream& stream);
void SortTagList(TTagList& list);

// Any entry: the value bytes (already in stream order) inline when they fit in 4 bytes, else out of
// line at the next even position.
void AddEntry(TTagSink sink, uint16_t tag, uint16_t type, uint32_t count, std::span<const uint8_t> bytes);
void AddShortEntry(TTagSink sink, uint16_t tag, int32_t value);
void AddLongEntry(TTagSink sink, uint16_t tag, uint32_t value);
void AddShortArrayEntry(TTagSink sink, uint16_t tag, std::span<const int32_t> values);
void AddAsciiEntry(TTagSink sink, uint16_t tag, std::string_view text);
void AddIptcEntry(TTagSink sink, const TIOParamsVals& record);
void AddXmpEntry(TTagSink sink, const TIOParamsVals& record);
// The record's maker-note block (a self-contained little-endian directory) rebuilt so that its value
// offsets count from the stream's header; values of limit bytes or more and entries of unknown type
// are left out.
void AddMakerNoteEntry(TTagSink sink, uint16_t tag, uint32_t limit, const std::vector<uint8_t>& block);

// The pieces of a directory that the image writer contributes (image tags, pixel data). The metadata
// tags come from the record.
class TTiffImageTags
{
public:
    virtual void AddImageTags(TTagSink sink, TProgressRec& progress) = 0;

protected:
    ~TTiffImageTags() = default;
};

// Writes the directory of the record into the stream. New mode writes a TIFF from position 0 and gives
// 1. Insert mode needs a stream holding a TIFF in the stream's byte order: the directory is linked in at
// the chain slot TIFF_IMAGEINDEX (or at the end of a shorter chain), before the directory that stood
// there, and the result is the number of directories afterwards. A stream of the other order, or one
// without a TIFF header, sets the abort flag and gives 0. Without image the directory carries metadata
// only (the Exif APP1 block).
int WriteTiffStream(TTiffOutStream& stream, bool insert, TTiffImageTags* image, TProgressRec& progress,
                    const TIOParamsVals& record);

// The metadata-only TIFF block of an Exif APP1: the record merged into the tree it was read from
// (MergeRecordIntoTree, WriteExifBlock), so only edited fields change.
std::vector<uint8_t> BuildExifTiffBlock(const TIOParamsVals& record);
