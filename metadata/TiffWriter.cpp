#include "metadata/TiffWriter.h"

#include "metadata/IOParams.h"
#include "metadata/TiffMerge.h"

#include <algorithm>
#include <unordered_set>

namespace {

constexpr uint16_t TagExifIfd = 34665;
constexpr uint16_t TagGpsIfd = 34853;
constexpr uint16_t TagInteropIfd = 40965;
constexpr uint16_t TagMakerNote = 37500;
constexpr uint16_t TagIptc = 33723;
constexpr uint16_t TagXmp = 700;
constexpr uint32_t MakerNoteLimit = 1024;
// A maker note is put back at its old offset only when that costs at most this much padding.
constexpr uint64_t MaxMakerNotePadding = 65536;
// Offsets are 32-bit: a stream that would pass this cannot take another directory.
constexpr uint64_t MaxStreamSize = 0xFFFF0000ull;

bool HasTag(const TTagList& list, uint16_t tag)
{
    return std::any_of(list.begin(), list.end(), [tag](const TTagListEntry& e) { return e.Tag == tag; });
}

void PutU32(TTagListEntry& e, const TTiffOutStream& stream, uint32_t v)
{
    e.Value = stream.U32Bytes(v);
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

void AddShortArrayEntry(TTagSink sink, uint16_t tag, std::span<const int32_t> values)
{
    std::vector<uint8_t> bytes;
    for (int32_t v : values) {
        const auto b = sink.Stream.U16Bytes(uint16_t(v));
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    AddEntry(sink, tag, TiffShort, uint32_t(values.size()), bytes);
}

void AddAsciiEntry(TTagSink sink, uint16_t tag, std::string_view text)
{
    if (text.empty())
        return;
    // The count includes the NUL, also for a text short enough to stand inline.
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    AddEntry(sink, tag, TiffAscii, uint32_t(bytes.size()), bytes);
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

// The entries of a directory of the record's new tree, in tag order; its pointers are the caller's.
void AddTreeEntries(TTagSink sink, const TTiffTreeDir& dir)
{
    for (const TTiffTreeEntry& e : dir.Entries)
        if (e.SubDirs.empty())
            AddEntry(sink, e.Tag, e.Type, e.Count, e.Value);
}

// The record's directories made anew (MergeRecordIntoNewTree): the first directory's fields into ifd0;
// the Exif directory (with the maker note, the kept entries and the interoperability directory) and
// the GPS directory into the stream, with their pointer entries in ifd0.
void AddNewDirectories(TTagList& ifd0, TTiffOutStream& stream, const TIOParamsVals& r,
                       const TPlacedNote& note)
{
    const TTiffTree tree = MergeRecordIntoNewTree(r, stream.Order());
    AddTreeEntries(TTagSink{ifd0, stream}, tree.Dirs[size_t(tree.Main)]);
    if (const int exif = tree.SubDir(tree.Main, TagExifIfd); exif >= 0) {
        TTagList list;
        const TTagSink s{list, stream};
        AddTreeEntries(s, tree.Dirs[size_t(exif)]);
        if (!r.RawTags().MakerNote.empty())
            AddRawMakerNote(s, r, note);
        else
            AddMakerNoteEntry(s, TagMakerNote, MakerNoteLimit, r.EXIF_MAKERNOTE.Block);
        AddRawEntries(s, r.RawTags().Exif);
        if (!r.RawTags().Interop.empty()) {
            TTagList interop;
            AddRawEntries(TTagSink{interop, stream}, r.RawTags().Interop);
            AddLongEntry(s, TagInteropIfd, WriteDirectory(stream, interop, 0));
        }
        AddLongEntry(TTagSink{ifd0, stream}, TagExifIfd, WriteDirectory(stream, list, 0));
    }
    if (const int gps = tree.SubDir(tree.Main, TagGpsIfd); gps >= 0) {
        TTagList list;
        AddTreeEntries(TTagSink{list, stream}, tree.Dirs[size_t(gps)]);
        AddRawEntries(TTagSink{list, stream}, r.RawTags().Gps);
        AddLongEntry(TTagSink{ifd0, stream}, TagGpsIfd, WriteDirectory(stream, list, 0));
    }
}

} // namespace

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
    AddNewDirectories(list, stream, r, note);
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
