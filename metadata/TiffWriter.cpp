#include "metadata/TiffWriter.h"

#include "metadata/IOParams.h"
#include "metadata/TiffMerge.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace {

constexpr uint16_t TagExifIfd = 34665;
constexpr uint16_t TagGpsIfd = 34853;
constexpr uint16_t TagInteropIfd = 40965;
constexpr uint16_t TagMakerNote = 37500;
constexpr uint16_t TagUserComment = 37510;
constexpr uint16_t TagIptc = 33723;
constexpr uint16_t TagXmp = 700;
constexpr uint32_t MakerNoteLimit = 1024;
// A maker note is put back at its old offset only when that costs at most this much padding.
constexpr uint64_t MaxMakerNotePadding = 65536;
// Offsets are 32-bit: a stream that would pass this cannot take another directory.
constexpr uint64_t MaxStreamSize = 0xFFFF0000ull;

// The three APEX values that the Exif standard types SRATIONAL: they are negative in dim light, at
// fast shutter speeds and with minus compensation.
bool IsSignedRational(uint16_t tag)
{
    return tag == 37377 || tag == 37379 || tag == 37380;
}

bool AllZero(std::span<const double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; });
}

bool HasTag(const TTagList& list, uint16_t tag)
{
    return std::any_of(list.begin(), list.end(), [tag](const TTagListEntry& e) { return e.Tag == tag; });
}

void PutU32(TTagListEntry& e, const TTiffOutStream& stream, uint32_t v)
{
    e.Value = stream.U32Bytes(v);
}

// The rational pair in stream order.
void AppendPair(std::vector<uint8_t>& out, const TTiffOutStream& stream, uint32_t num, uint32_t den)
{
    const auto n = stream.U32Bytes(num), d = stream.U32Bytes(den);
    out.insert(out.end(), n.begin(), n.end());
    out.insert(out.end(), d.begin(), d.end());
}

void AddRawRational(TTagSink sink, uint16_t tag, uint32_t num, uint32_t den)
{
    std::vector<uint8_t> bytes;
    AppendPair(bytes, sink.Stream, num, den);
    AddEntry(sink, tag, TiffRational, 1, bytes);
}

// Writes the directory at the next even position and gives that position.
uint32_t WriteDirectory(TTiffOutStream& stream, TTagList& list, uint32_t next)
{
    SortTagList(list);
    AlignStream(stream);
    const uint32_t at = uint32_t(stream.Position);
    stream.WriteU16(uint16_t(list.size()));
    for (const TTagListEntry& e : list) {
        stream.WriteU16(e.Tag);
        stream.WriteU16(e.Type);
        stream.WriteU32(e.Count);
        stream.Write(e.Value);
    }
    stream.WriteU32(next);
    return at;
}

// The entries that the last read kept without a field, in the stream's order; tags already written
// from the record win.
void AddRawEntries(TTagSink sink, const std::vector<TRawTiffEntry>& raw)
{
    for (const TRawTiffEntry& r : raw) {
        if (HasTag(sink.List, r.Tag) || TIFFTypeSize(r.Type) == 0)
            continue;
        std::vector<uint8_t> bytes = r.Value;
        ConvertOrder(bytes, r.Type, r.Order, sink.Stream.Order());
        AddEntry(sink, r.Tag, r.Type, r.Count, bytes);
    }
}

void AddUserComment(TTagSink sink, const TIOParamsVals& rec)
{
    const std::vector<uint8_t> bytes = UserCommentBytes(rec, sink.Stream.Order());
    if (!bytes.empty())
        AddEntry(sink, TagUserComment, TiffUndefined, uint32_t(bytes.size()), bytes);
}

// --- Raw maker notes -----------------------------------------------------------------------------------

// Where the raw maker note went, when it was written before the directories that point at it.
struct TPlacedNote
{
    bool Placed = false;
    uint32_t Position = 0;
};

// A maker note as stored is put back at its old offset from the header whenever the stream has not
// yet passed it: then every offset inside it stays right whatever its maker's convention.
TPlacedNote PlaceRawMakerNote(TTiffOutStream& stream, const TIOParamsVals& rec)
{
    const TRawExifTags& raw = rec.RawTags();
    if (raw.MakerNote.empty() || raw.MakerNoteOffset < stream.Position ||
        raw.MakerNoteOffset - stream.Position > MaxMakerNotePadding ||
        raw.MakerNoteOffset + raw.MakerNote.size() > MaxStreamSize)
        return {};
    // Padding of zeros up to the old place; the old directories filled it.
    stream.Write(std::vector<uint8_t>(size_t(raw.MakerNoteOffset - stream.Position), 0));
    const uint32_t at = uint32_t(stream.Position);
    std::vector<uint8_t> note = raw.MakerNote;
    // Numbers in a note of the other order stay as the maker wrote them: readers find the note's order
    // from its own entries.
    stream.Write(note);
    return {true, at};
}

void AddRawMakerNote(TTagSink sink, const TIOParamsVals& rec, const TPlacedNote& placed)
{
    const TRawExifTags& raw = rec.RawTags();
    const uint32_t typeSize = TIFFTypeSize(raw.MakerNoteType);
    const uint16_t type =
        typeSize == 0 || raw.MakerNote.size() % typeSize ? uint16_t(TiffUndefined) : raw.MakerNoteType;
    const uint32_t count = uint32_t(raw.MakerNote.size() / TIFFTypeSize(type));
    TTagListEntry e;
    e.Tag = TagMakerNote;
    e.Type = type;
    e.Count = count;
    if (placed.Placed) {
        PutU32(e, sink.Stream, placed.Position);
        sink.List.push_back(e);
        return;
    }
    // Linked into the file it was read from, the note may still stand where it stood: then it stays.
    const std::vector<uint8_t>& data = sink.Stream.Data;
    if (raw.MakerNoteOffset >= 8 && raw.MakerNoteOffset <= data.size() &&
        raw.MakerNote.size() <= data.size() - raw.MakerNoteOffset &&
        std::equal(raw.MakerNote.begin(), raw.MakerNote.end(),
                   data.begin() + ptrdiff_t(raw.MakerNoteOffset))) {
        PutU32(e, sink.Stream, uint32_t(raw.MakerNoteOffset));
        sink.List.push_back(e);
        return;
    }
    std::vector<uint8_t> note = raw.MakerNote;
    AlignStream(sink.Stream);
    RebaseMakerNote(note, raw.MakerNoteOrder, raw.MakerNoteOffset, sink.Stream.Position);
    AddEntry(sink, TagMakerNote, type, count, note);
}

} // namespace

// --- Stream ------------------------------------------------------------------------------------------

void TTiffOutStream::Write(std::span<const uint8_t> bytes)
{
    if (Position > Data.size())
        Data.resize(size_t(Position), 0);
    const size_t overlap = std::min<size_t>(bytes.size(), Data.size() - size_t(Position));
    std::copy_n(bytes.begin(), overlap, Data.begin() + ptrdiff_t(Position));
    Data.insert(Data.end(), bytes.begin() + ptrdiff_t(overlap), bytes.end());
    Position += bytes.size();
}

std::array<uint8_t, 2> TTiffOutStream::U16Bytes(uint16_t v) const
{
    if (order_ == TByteOrder::LittleEndian)
        return {uint8_t(v), uint8_t(v >> 8)};
    return {uint8_t(v >> 8), uint8_t(v)};
}

std::array<uint8_t, 4> TTiffOutStream::U32Bytes(uint32_t v) const
{
    if (order_ == TByteOrder::LittleEndian)
        return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

void TTiffOutStream::WriteU16(uint16_t v)
{
    Write(U16Bytes(v));
}

void TTiffOutStream::WriteU32(uint32_t v)
{
    Write(U32Bytes(v));
}

void AlignStream(TTiffOutStream& stream)
{
    if (stream.Position % 2)
        stream.WriteU8(0);
}

void SortTagList(TTagList& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const TTagListEntry& a, const TTagListEntry& b) { return a.Tag < b.Tag; });
}

// --- Adders ------------------------------------------------------------------------------------------

void AddEntry(TTagSink sink, uint16_t tag, uint16_t type, uint32_t count, std::span<const uint8_t> bytes)
{
    TTagListEntry e;
    e.Tag = tag;
    e.Type = type;
    e.Count = count;
    if (bytes.size() <= 4) {
        std::copy(bytes.begin(), bytes.end(), e.Value.begin());
    } else {
        AlignStream(sink.Stream);
        PutU32(e, sink.Stream, uint32_t(sink.Stream.Position));
        sink.Stream.Write(bytes);
    }
    sink.List.push_back(e);
}

void AddShortEntry(TTagSink sink, uint16_t tag, int32_t value)
{
    AddEntry(sink, tag, TiffShort, 1, sink.Stream.U16Bytes(uint16_t(value)));
}

void AddLongEntry(TTagSink sink, uint16_t tag, uint32_t value)
{
    AddEntry(sink, tag, TiffLong, 1, sink.Stream.U32Bytes(value));
}

void AddByteEntry(TTagSink sink, uint16_t tag, int32_t value)
{
    const uint8_t b = uint8_t(value);
    AddEntry(sink, tag, TiffByte, 1, std::span<const uint8_t>(&b, 1));
}

void AddRationalArrayEntry(TTagSink sink, uint16_t tag, std::span<const double> values)
{
    std::vector<uint8_t> bytes;
    const bool isSigned = IsSignedRational(tag);
    for (double v : values) {
        uint32_t den = 1;
        const uint32_t num = isSigned ? uint32_t(ToRational(v, den)) : ToUnsignedRational(v, den);
        AppendPair(bytes, sink.Stream, num, den);
    }
    AddEntry(sink, tag, isSigned ? TiffSRational : TiffRational, uint32_t(values.size()), bytes);
}

void AddRationalEntry(TTagSink sink, uint16_t tag, double value)
{
    AddRationalArrayEntry(sink, tag, std::span<const double>(&value, 1));
}

void AddShortArrayEntry(TTagSink sink, uint16_t tag, std::span<const int32_t> values)
{
    std::vector<uint8_t> bytes;
    for (int32_t v : values) {
        const auto b = sink.Stream.U16Bytes(uint16_t(v));
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    AddEntry(sink, tag, TiffShort, uint32_t(values.size()), bytes);
}

void AddInlineAscii(TTagSink sink, uint16_t tag, std::string_view text)
{
    text = text.substr(0, 4);
    AddEntry(sink, tag, TiffAscii, uint32_t(text.size()),
             std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void AddAsciiEntry(TTagSink sink, uint16_t tag, std::string_view text)
{
    if (text.empty())
        return;
    if (text.size() <= 4)
        return AddInlineAscii(sink, tag, text);
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    AddEntry(sink, tag, TiffAscii, uint32_t(bytes.size()), bytes);
}

void AddInlineBytes(TTagSink sink, uint16_t tag, std::string_view bytes)
{
    bytes = bytes.substr(0, 4);
    AddEntry(sink, tag, TiffByte, uint32_t(bytes.size()),
             std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void AddWideTextEntry(TTagSink sink, uint16_t tag, std::u16string_view text)
{
    if (text.empty())
        return;
    // Always UTF-16LE: the XP tags are defined that way whatever the file's order.
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    // One character and its NUL make 4 bytes: they stand inline like any other 4-byte value.
    AddEntry(sink, tag, TiffByte, uint32_t(bytes.size()), bytes);
}

void AddIptcEntry(TTagSink sink, const TIOParamsVals& record)
{
    const std::vector<uint8_t> block = record.IPTC_INFO.SaveToTiffTagBuffer(false);
    if (block.empty())
        return;
    // The block as LONGs: bytes, not numbers, so no order conversion.
    AddEntry(sink, TagIptc, TiffLong, uint32_t(block.size() / 4), block);
}

void AddXmpEntry(TTagSink sink, const TIOParamsVals& record)
{
    if (record.XMP_INFO.empty())
        return;
    AddEntry(sink, TagXmp, TiffByte, uint32_t(record.XMP_INFO.size()),
             std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(record.XMP_INFO.data()),
                                      record.XMP_INFO.size()));
}

void AddMakerNoteEntry(TTagSink sink, uint16_t tag, uint32_t limit, const std::vector<uint8_t>& block)
{
    if (block.size() < 12)
        return;
    const TByteReader r(block, TByteOrder::LittleEndian);
    const uint16_t declared = *r.U16(0);
    struct TKeep
    {
        uint64_t At;
        uint64_t Size;
    };
    std::vector<TKeep> keep;
    for (uint64_t i = 0; i < declared && r.InRange(2 + 12 * i, 12); ++i) {
        const uint64_t at = 2 + 12 * i;
        const uint16_t type = *r.U16(at + 2);
        const uint64_t size = uint64_t(*r.U32(at + 4)) * TIFFTypeSize(type);
        if (type == 0 || type > 12 || size >= limit)
            continue;
        // A value outside the block cannot be copied; the entry would point at nothing.
        if (size > 4 && !r.InRange(*r.U32(at + 8), size))
            continue;
        keep.push_back({at, size});
    }
    AlignStream(sink.Stream);
    const uint64_t base = sink.Stream.Position;
    const TByteOrder order = sink.Stream.Order();
    std::vector<uint8_t> out;
    const auto put16 = [&](uint16_t v) {
        const auto b = sink.Stream.U16Bytes(v);
        out.insert(out.end(), b.begin(), b.end());
    };
    const auto put32 = [&](uint32_t v) {
        const auto b = sink.Stream.U32Bytes(v);
        out.insert(out.end(), b.begin(), b.end());
    };
    put16(uint16_t(keep.size()));
    // Table first, data area after it and after a zero next-directory offset.
    std::vector<uint8_t> data;
    const uint64_t dataStart = 2 + 12 * keep.size() + 4;
    for (const TKeep& k : keep) {
        const uint16_t entryTag = *r.U16(k.At);
        const uint16_t type = *r.U16(k.At + 2);
        const uint32_t count = *r.U32(k.At + 4);
        put16(entryTag);
        put16(type);
        put32(count);
        std::vector<uint8_t> value;
        if (k.Size > 4) {
            const auto bytes = *r.Bytes(*r.U32(k.At + 8), k.Size);
            value.assign(bytes.begin(), bytes.end());
        } else {
            const auto bytes = *r.Bytes(k.At + 8, 4);
            value.assign(bytes.begin(), bytes.begin() + ptrdiff_t(k.Size));
        }
        ConvertOrder(value, type, TByteOrder::LittleEndian, order);
        if (k.Size > 4) {
            if (data.size() % 2)
                data.push_back(0);
            put32(uint32_t(base + dataStart + data.size()));
            data.insert(data.end(), value.begin(), value.end());
        } else {
            value.resize(4, 0);
            out.insert(out.end(), value.begin(), value.end());
        }
    }
    put32(0);
    out.insert(out.end(), data.begin(), data.end());
    TTagListEntry e;
    e.Tag = tag;
    e.Type = TiffUndefined;
    e.Count = uint32_t(out.size());
    PutU32(e, sink.Stream, uint32_t(base));
    sink.Stream.Write(out);
    sink.List.push_back(e);
}

// --- Directories -------------------------------------------------------------------------------------

namespace {

void AddDimension(TTagSink sink, uint16_t tag, int32_t value)
{
    // Beyond 65535 the SHORT form would wrap: such sizes need LONG.
    if (value == 0)
        return; // the record's absent size
    if (value < 0 || value > 65535)
        AddLongEntry(sink, tag, uint32_t(value));
    else
        AddShortEntry(sink, tag, value);
}

void AddUndefined4(TTagSink sink, uint16_t tag, std::string_view bytes)
{
    bytes = bytes.substr(0, 4);
    AddEntry(sink, tag, TiffUndefined, uint32_t(bytes.size()),
             std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void BuildExifDirectory(TTagList& ifd0, TTiffOutStream& stream, const TIOParamsVals& r,
                        const TPlacedNote& note)
{
    TTagList list;
    const TTagSink s{list, stream};
    // Rationals for which 0 is no possible value: the record's 0 means the file lacked them.
    const auto AddMeasure = [&s](uint16_t tag, double value) {
        if (value != 0.0)
            AddRationalEntry(s, tag, value);
    };
    AddMeasure(33434, r.EXIF_EXPOSURETIME);
    AddMeasure(33437, r.EXIF_FNUMBER);
    AddShortEntry(s, 34850, r.EXIF_EXPOSUREPROGRAM);
    // A single ISO value is stored with count 1; "100, 0" would read back as two values. ISO 0 is the
    // record's absent value.
    if (const int32_t iso[2] = {r.GetIsoSpeedRating(0), r.GetIsoSpeedRating(1)}; iso[0] != 0)
        AddShortArrayEntry(s, 34855, std::span<const int32_t>(iso, iso[1] == 0 ? 1 : 2));
    // The version tags are UNDEFINED in the standard; readers flag an ASCII one.
    if (!r.EXIF_EXIFVERSION.empty())
        AddUndefined4(s, 36864, r.EXIF_EXIFVERSION);
    AddAsciiEntry(s, 36867, r.EXIF_DATETIMEORIGINAL);
    AddAsciiEntry(s, 36868, r.EXIF_DATETIMEDIGITIZED);
    AddMeasure(37122, r.EXIF_COMPRESSEDBITSPERPIXEL);
    AddRationalEntry(s, 37377, r.EXIF_SHUTTERSPEEDVALUE);
    AddRationalEntry(s, 37378, r.EXIF_APERTUREVALUE);
    AddRationalEntry(s, 37379, r.EXIF_BRIGHTNESSVALUE);
    AddRationalEntry(s, 37380, r.EXIF_EXPOSUREBIASVALUE);
    AddRationalEntry(s, 37381, r.EXIF_MAXAPERTUREVALUE);
    AddRationalEntry(s, 37382, r.EXIF_SUBJECTDISTANCE);
    AddShortEntry(s, 37383, r.EXIF_METERINGMODE);
    AddShortEntry(s, 37384, r.EXIF_LIGHTSOURCE);
    AddShortEntry(s, 37385, r.EXIF_FLASH);
    AddMeasure(37386, r.EXIF_FOCALLENGTH);
    AddAsciiEntry(s, 37520, r.EXIF_SUBSECTIME);
    AddAsciiEntry(s, 37521, r.EXIF_SUBSECTIMEORIGINAL);
    AddAsciiEntry(s, 37522, r.EXIF_SUBSECTIMEDIGITIZED);
    if (!r.EXIF_FLASHPIXVERSION.empty())
        AddUndefined4(s, 40960, r.EXIF_FLASHPIXVERSION);
    // 0 is no value of ColorSpace, FocalPlaneResolutionUnit, SensingMethod, FileSource or SceneType:
    // the record holds it for an absent tag, and readers flag it.
    if (r.EXIF_COLORSPACE != 0)
        AddShortEntry(s, 40961, r.EXIF_COLORSPACE);
    AddDimension(s, 40962, r.EXIF_EXIFIMAGEWIDTH);
    AddDimension(s, 40963, r.EXIF_EXIFIMAGEHEIGHT);
    AddAsciiEntry(s, 40964, r.EXIF_RELATEDSOUNDFILE);
    AddMeasure(41486, r.EXIF_FOCALPLANEXRESOLUTION);
    AddMeasure(41487, r.EXIF_FOCALPLANEYRESOLUTION);
    if (r.EXIF_FOCALPLANERESOLUTIONUNIT != 0)
        AddShortEntry(s, 41488, r.EXIF_FOCALPLANERESOLUTIONUNIT);
    AddMeasure(41493, r.EXIF_EXPOSUREINDEX);
    if (r.EXIF_SENSINGMETHOD != 0)
        AddShortEntry(s, 41495, r.EXIF_SENSINGMETHOD);
    // FileSource and SceneType are one UNDEFINED byte: a SHORT reads as 0 in a big-endian block.
    {
        const std::string fileSource(1, char(uint8_t(r.EXIF_FILESOURCE)));
        const std::string sceneType(1, char(uint8_t(r.EXIF_SCENETYPE)));
        if (r.EXIF_FILESOURCE != 0)
            AddUndefined4(s, 41728, fileSource);
        if (r.EXIF_SCENETYPE != 0)
            AddUndefined4(s, 41729, sceneType);
    }
    const std::pair<uint16_t, int32_t> optional[] = {
        {41986, r.EXIF_EXPOSUREMODE},     {41987, r.EXIF_WHITEBALANCE}, {41989, r.EXIF_FOCALLENGTHIN35MMFILM},
        {41990, r.EXIF_SCENECAPTURETYPE}, {41991, r.EXIF_GAINCONTROL},  {41992, r.EXIF_CONTRAST},
        {41993, r.EXIF_SATURATION},       {41994, r.EXIF_SHARPNESS},    {41996, r.EXIF_SUBJECTDISTANCERANGE},
    };
    // FocalLengthIn35mmFilm 0 means "unknown"; written, readers would take it over the focal-plane
    // values.
    for (auto [tag, value] : optional)
        if (value != -1 && !(value == 0 && tag == 41989))
            AddShortEntry(s, tag, value);
    if (r.EXIF_DIGITALZOOMRATIO != -1.0)
        AddRationalEntry(s, 41988, r.EXIF_DIGITALZOOMRATIO);
    AddAsciiEntry(s, 42016, r.EXIF_IMAGEUNIQUEID);
    AddUserComment(s, r);
    if (!r.RawTags().MakerNote.empty())
        AddRawMakerNote(s, r, note);
    else
        AddMakerNoteEntry(s, TagMakerNote, MakerNoteLimit, r.EXIF_MAKERNOTE.Block);
    AddRawEntries(s, r.RawTags().Exif);
    if (!r.RawTags().Interop.empty()) {
        TTagList interop;
        AddRawEntries(TTagSink{interop, stream}, r.RawTags().Interop);
        const uint32_t at = WriteDirectory(stream, interop, 0);
        AddLongEntry(s, TagInteropIfd, at);
    }
    const uint32_t at = WriteDirectory(stream, list, 0);
    AddLongEntry(TTagSink{ifd0, stream}, TagExifIfd, at);
}

// The first-directory fields after the description and the resolution.
void AddIfd0Fields(TTagSink s, const TIOParamsVals& r)
{
    AddShortEntry(s, 274, r.TIFF_ORIENTATION);
    AddShortEntry(s, 296, 2);
    AddAsciiEntry(s, 305, r.EXIF_SOFTWARE);
    if (r.EXIF_XPRATING >= 0)
        AddShortEntry(s, 18246, r.EXIF_XPRATING);
    AddWideTextEntry(s, 40091, r.EXIF_XPTITLE);
    AddWideTextEntry(s, 40092, r.EXIF_XPCOMMENT);
    AddWideTextEntry(s, 40093, r.EXIF_XPAUTHOR);
    AddWideTextEntry(s, 40094, r.EXIF_XPKEYWORDS);
    AddWideTextEntry(s, 40095, r.EXIF_XPSUBJECT);
    AddAsciiEntry(s, 315, r.EXIF_ARTIST);
    AddAsciiEntry(s, 271, r.EXIF_MAKE);
    AddAsciiEntry(s, 272, r.EXIF_MODEL);
    AddAsciiEntry(s, 306, r.EXIF_DATETIME);
    // All zeros (and YCbCrPositioning 0) are what a record holds for an absent tag; no reader accepts
    // them as values.
    if (!AllZero(r.EXIF_WHITEPOINT))
        AddRationalArrayEntry(s, 318, r.EXIF_WHITEPOINT);
    if (r.EXIF_YCBCRPOSITIONING != 0)
        AddShortEntry(s, 531, r.EXIF_YCBCRPOSITIONING);
    if (!AllZero(r.EXIF_PRIMARYCHROMATICITIES))
        AddRationalArrayEntry(s, 319, r.EXIF_PRIMARYCHROMATICITIES);
    if (!AllZero(r.EXIF_YCBCRCOEFFICIENTS))
        AddRationalArrayEntry(s, 529, r.EXIF_YCBCRCOEFFICIENTS);
    if (!AllZero(r.EXIF_REFERENCEBLACKWHITE))
        AddRationalArrayEntry(s, 532, r.EXIF_REFERENCEBLACKWHITE);
    AddAsciiEntry(s, 33432, r.EXIF_COPYRIGHT);
}

void BuildExifIfdsPlaced(TTagList& list, TTiffOutStream& stream, const TIOParamsVals& r,
                         const TPlacedNote& note)
{
    const TTagSink s{list, stream};
    AddAsciiEntry(s, 270, r.EXIF_IMAGEDESCRIPTION);
    if (r.EXIF_XRESOLUTION != 0.0)
        AddRawRational(s, 282, uint32_t(std::max(0, RoundToEven(r.EXIF_XRESOLUTION))), 1);
    if (r.EXIF_YRESOLUTION != 0.0)
        AddRawRational(s, 283, uint32_t(std::max(0, RoundToEven(r.EXIF_YRESOLUTION))), 1);
    AddIfd0Fields(s, r);
    BuildExifDirectory(list, stream, r, note);
    if (WritesGpsIfd(r))
        BuildGpsIfd(list, stream, r);
}

} // namespace

void BuildExifIfds(TTagList& list, TTiffOutStream& stream, const TIOParamsVals& record)
{
    BuildExifIfdsPlaced(list, stream, record, TPlacedNote{});
}

namespace {

bool HasGpsData(const TIOParamsVals& r)
{
    for (const auto& f : ExifTextFields())
        if (f.Group == TExifGroup::Gps && f.Member != &TIOParamsVals::EXIF_GPSALTITUDEREF &&
            !(r.*f.Member).empty())
            return true;
    for (const auto& f : ExifRealFields())
        if (f.Group == TExifGroup::Gps && r.*f.Member != 0.0)
            return true;
    return !r.RawTags().Gps.empty();
}

} // namespace

bool WritesGpsIfd(const TIOParamsVals& r)
{
    // Some cameras write a GPS directory without a version: its position must not be lost.
    return !r.EXIF_GPSVERSIONID.empty() || HasGpsData(r);
}

void BuildGpsIfd(TTagList& ifd0, TTiffOutStream& stream, const TIOParamsVals& r)
{
    TTagList list;
    const TTagSink s{list, stream};
    // The record reads 0 and an empty text for an absent GPS tag. A value whose reference is empty and
    // whose numbers are all 0 is absent; written, it would put the image at 0 N 0 E.
    // A reference typed without its NUL gets one: the standard's count is 2, and libtiff ignores a
    // reference of count 1. One read from a file keeps the count it had.
    const auto AddInlineAscii = [](TTagSink sink, uint16_t tag, std::string_view text) {
        if (text.empty())
            return;
        std::string ref(text);
        if (ref.size() < 4 && ref.back() != '\0')
            ref.push_back('\0');
        ::AddInlineAscii(sink, tag, ref);
    };
    const auto AddValue = [&s](uint16_t tag, std::string_view ref, std::initializer_list<double> values) {
        const bool zero = std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; });
        if (zero && ref.empty())
            return;
        AddRationalArrayEntry(s, tag, std::span<const double>(values.begin(), values.size()));
    };
    if (!r.EXIF_GPSVERSIONID.empty())
        AddInlineBytes(s, 0, DottedToBytes(r.EXIF_GPSVERSIONID));
    AddInlineAscii(s, 1, r.EXIF_GPSLATITUDEREF);
    AddValue(2, r.EXIF_GPSLATITUDEREF,
             {r.EXIF_GPSLATITUDEDEGREES, r.EXIF_GPSLATITUDEMINUTES, r.EXIF_GPSLATITUDESECONDS});
    AddInlineAscii(s, 3, r.EXIF_GPSLONGITUDEREF);
    AddValue(4, r.EXIF_GPSLONGITUDEREF,
             {r.EXIF_GPSLONGITUDEDEGREES, r.EXIF_GPSLONGITUDEMINUTES, r.EXIF_GPSLONGITUDESECONDS});
    int32_t altitudeRef = 0;
    const std::string& refText = r.EXIF_GPSALTITUDEREF;
    if (std::from_chars(refText.data(), refText.data() + refText.size(), altitudeRef).ec != std::errc())
        altitudeRef = 0;
    AddByteEntry(s, 5, altitudeRef);
    if (altitudeRef != 0 || r.EXIF_GPSALTITUDE != 0.0)
        AddRationalEntry(s, 6, r.EXIF_GPSALTITUDE);
    AddValue(7, r.EXIF_GPSDATESTAMP,
             {r.EXIF_GPSTIMESTAMPHOUR, r.EXIF_GPSTIMESTAMPMINUTE, r.EXIF_GPSTIMESTAMPSECOND});
    AddAsciiEntry(s, 8, r.EXIF_GPSSATELLITES);
    AddInlineAscii(s, 9, r.EXIF_GPSSTATUS);
    AddInlineAscii(s, 10, r.EXIF_GPSMEASUREMODE);
    AddValue(11, "", {r.EXIF_GPSDOP});
    AddInlineAscii(s, 12, r.EXIF_GPSSPEEDREF);
    AddValue(13, r.EXIF_GPSSPEEDREF, {r.EXIF_GPSSPEED});
    AddInlineAscii(s, 14, r.EXIF_GPSTRACKREF);
    AddValue(15, r.EXIF_GPSTRACKREF, {r.EXIF_GPSTRACK});
    AddInlineAscii(s, 16, r.EXIF_GPSIMGDIRECTIONREF);
    AddValue(17, r.EXIF_GPSIMGDIRECTIONREF, {r.EXIF_GPSIMGDIRECTION});
    AddAsciiEntry(s, 18, r.EXIF_GPSMAPDATUM);
    AddInlineAscii(s, 19, r.EXIF_GPSDESTLATITUDEREF);
    AddValue(20, r.EXIF_GPSDESTLATITUDEREF,
             {r.EXIF_GPSDESTLATITUDEDEGREES, r.EXIF_GPSDESTLATITUDEMINUTES, r.EXIF_GPSDESTLATITUDESECONDS});
    AddInlineAscii(s, 21, r.EXIF_GPSDESTLONGITUDEREF);
    AddValue(
        22, r.EXIF_GPSDESTLONGITUDEREF,
        {r.EXIF_GPSDESTLONGITUDEDEGREES, r.EXIF_GPSDESTLONGITUDEMINUTES, r.EXIF_GPSDESTLONGITUDESECONDS});
    AddInlineAscii(s, 23, r.EXIF_GPSDESTBEARINGREF);
    AddValue(24, r.EXIF_GPSDESTBEARINGREF, {r.EXIF_GPSDESTBEARING});
    AddInlineAscii(s, 25, r.EXIF_GPSDESTDISTANCEREF);
    AddValue(26, r.EXIF_GPSDESTDISTANCEREF, {r.EXIF_GPSDESTDISTANCE});
    AddAsciiEntry(s, 29, r.EXIF_GPSDATESTAMP);
    AddRawEntries(s, r.RawTags().Gps);
    const uint32_t at = WriteDirectory(stream, list, 0);
    AddLongEntry(TTagSink{ifd0, stream}, TagGpsIfd, at);
}

int WriteTiffStream(TTiffOutStream& stream, bool insert, TTiffImageTags* image, TProgressRec& progress,
                    const TIOParamsVals& r)
{
    uint64_t slot = 4;
    uint32_t oldPointer = 0;
    int result = 1;
    TPlacedNote note;
    if (insert) {
        const TByteReader in(stream.Data, stream.Order());
        const bool little = stream.Order() == TByteOrder::LittleEndian;
        if (!in.Matches(0, little ? "II" : "MM") || in.U16(2) != 42 || stream.Size() > MaxStreamSize) {
            progress.Aborting = true;
            return 0;
        }
        std::unordered_set<uint64_t> visited;
        bool found = false;
        int walked = 0;
        uint64_t at = 4;
        for (;;) {
            const auto pointer = in.U32(at);
            const auto count = pointer && *pointer ? in.U16(*pointer) : std::nullopt;
            if (!pointer || (*pointer && (!count || !visited.insert(*pointer).second))) {
                // A chain that leads outside the stream or loops gives no place to link into.
                progress.Aborting = true;
                return 0;
            }
            if (!found && (walked == r.TIFF_IMAGEINDEX || *pointer == 0)) {
                found = true;
                slot = at;
                oldPointer = *pointer;
            }
            if (*pointer == 0)
                break;
            at = *pointer + 2 + 12ull * *count;
            ++walked;
        }
        result = walked + 1;
        stream.SeekEnd();
    } else {
        stream.Data.clear();
        stream.Seek(0);
        stream.Write(std::vector<uint8_t>(8, 0));
        if (r.EXIF_HASEXIF)
            note = PlaceRawMakerNote(stream, r);
    }

    TTagList list;
    const TTagSink s{list, stream};
    if (r.EXIF_HASEXIF) {
        BuildExifIfdsPlaced(list, stream, r, note);
    } else {
        AddAsciiEntry(s, 270, r.TIFF_IMAGEDESCRIPTION);
        // A resolution of 0 is the record's "unknown"; readers divide by it.
        if (r.DPIX > 0)
            AddRawRational(s, 282, uint32_t(r.DPIX), 1);
        if (r.DPIY > 0)
            AddRawRational(s, 283, uint32_t(r.DPIY), 1);
        // A TIFF without Exif directory still has orientation, artist, software and the other
        // first-directory fields; a save must not drop them.
        AddIfd0Fields(s, r);
        if (WritesGpsIfd(r))
            BuildGpsIfd(list, stream, r);
    }
    AddRawEntries(s, r.RawTags().Ifd0);

    if (image) {
        // The page's own PageNumber comes with its image tags; the record's, when it has one, goes
        // first so that it is the entry kept below.
        if (r.TIFF_PAGENUMBER >= 0 || r.TIFF_PAGECOUNT >= 0) {
            const int32_t page[2] = {std::max(0, r.TIFF_PAGENUMBER), std::max(0, r.TIFF_PAGECOUNT)};
            AddShortArrayEntry(s, 297, page);
        }
        image->AddImageTags(s, progress);
        AddAsciiEntry(s, 269, r.TIFF_DOCUMENTNAME);
        AddAsciiEntry(s, 285, r.TIFF_PAGENAME);
        AddIptcEntry(s, r);
        AddXmpEntry(s, r);
    }
    if (progress.Aborting || stream.Size() > MaxStreamSize) {
        progress.Aborting = true;
        return result;
    }

    // Entries with a tag the list already has (an image tag also kept raw) would make two entries.
    TTagList unique;
    for (const TTagListEntry& e : list)
        if (!HasTag(unique, e.Tag))
            unique.push_back(e);
    stream.SeekEnd();
    AlignStream(stream);
    const uint32_t at = uint32_t(stream.Position);
    if (insert) {
        stream.Seek(slot);
        stream.WriteU32(at);
    } else {
        stream.Seek(0);
        const bool little = stream.Order() == TByteOrder::LittleEndian;
        stream.Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(little ? "II" : "MM"), 2));
        stream.WriteU16(42);
        stream.WriteU32(at);
    }
    stream.Seek(at);
    WriteDirectory(stream, unique, oldPointer);
    return result;
}

std::vector<uint8_t> BuildExifTiffBlock(const TIOParamsVals& record)
{
    if (record.EXIF_HASEXIF)
        return WriteExifBlock(record.ExifTreeAsRead(), MergeRecordIntoTree(record));
    TTiffOutStream stream;
    TProgressRec progress;
    WriteTiffStream(stream, false, nullptr, progress, record);
    return progress.Aborting ? std::vector<uint8_t>() : std::move(stream.Data);
}
