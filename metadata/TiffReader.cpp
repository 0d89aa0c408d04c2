#include "metadata/TiffReader.h"

#include "metadata/ExifFields.h"
#include "metadata/IOParams.h"
#include "metadata/TagsHandler.h"
#include "metadata/TiffTree.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <unordered_set>

namespace {

// Longer texts are ignored rather than read: no real tag holds a megabyte of text.
constexpr uint32_t MaxTextCount = 1048575;
// A chain longer than this is hostile; real files have a handful of pages.
constexpr int MaxDirectories = 65535;
constexpr size_t ShortChain = 32;
constexpr int32_t MaxThumbnailSide = 400;
// An Exif APP1 holds at most 65533 bytes.
constexpr uint64_t MaxKeptBlock = 65536;

constexpr uint16_t TagExifIfd = 34665;
constexpr uint16_t TagGpsIfd = 34853;
constexpr uint16_t TagInteropIfd = 40965;
constexpr uint16_t TagSubIfds = 330;
constexpr uint16_t TagMakerNote = 37500;
constexpr uint16_t TagIptc = 33723;
constexpr uint16_t TagXmp = 700;

// The bytes of an entry's value: the value field when count x size fits in it, else size bytes at
// base + offset. None for an unknown type or a value that does not lie wholly inside the stream.
std::optional<std::span<const uint8_t>> ValueBytes(const TTIFFDirContext& c, const TTIFFEntry& e)
{
    if (TIFFTypeSize(e.Type) == 0)
        return std::nullopt;
    const uint64_t size = e.Size();
    if (size <= 4)
        return std::span<const uint8_t>(e.Inline.data(), size_t(size));
    return c.Stream.Bytes(c.Base + e.Value, size);
}

// The count bytes at base + offset (or of the value field when count <= 4), whatever the type.
std::optional<std::span<const uint8_t>> CountBytes(const TTIFFDirContext& c, const TTIFFEntry& e)
{
    if (e.Count <= 4)
        return std::span<const uint8_t>(e.Inline.data(), e.Count);
    return c.Stream.Bytes(c.Base + e.Value, e.Count);
}

std::string AsText(std::span<const uint8_t> bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

const TTIFFEntry* Find(const TTIFFDirContext& c, uint16_t tag)
{
    const int i = FindTag(tag, c);
    return i < 0 ? nullptr : &c.Entries[size_t(i)];
}

// Element index of a SHORT or LONG value (inline or out of line); none outside the value.
std::optional<uint32_t> IntegerElement(const TTIFFDirContext& c, const TTIFFEntry& e, uint32_t index)
{
    if (index >= e.Count)
        return std::nullopt;
    const auto bytes = ValueBytes(c, e);
    if (!bytes)
        return std::nullopt;
    const TByteReader r(*bytes, c.Order());
    switch (e.Type) {
    case TiffByte:
        return r.U8(index);
    case TiffShort:
        return r.U16(2ull * index);
    case TiffLong:
    case TiffSLong:
        return r.U32(4ull * index);
    default:
        return std::nullopt;
    }
}

} // namespace

uint32_t TIFFTypeSize(uint16_t type)
{
    static constexpr uint32_t Sizes[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? Sizes[type] : 0;
}

uint32_t TIFFSwapUnit(uint16_t type)
{
    switch (type) {
    case TiffShort:
    case TiffSShort:
        return 2;
    case TiffLong:
    case TiffSLong:
    case TiffFloat:
    case TiffRational:
    case TiffSRational:
        return 4;
    case TiffDouble:
        return 8;
    default:
        return 1;
    }
}

bool LoadIfd(int chainIndex, uint64_t firstOffset, TTIFFDirContext& context, int& walked)
{
    context.Entries.clear();
    context.SortedByTag = false;
    walked = 0;
    TByteReader r = context.Stream;
    r.SetOrder(context.Order());
    const uint64_t size = r.Size();
    bool loaded = false;
    // Chains are a page or two as a rule: the offsets seen go into a set only for long ones.
    std::vector<uint64_t> seen;
    std::unordered_set<uint64_t> seenMany;
    const auto firstVisit = [&](uint64_t offset) {
        if (seen.size() < ShortChain) {
            if (std::find(seen.begin(), seen.end(), offset) != seen.end())
                return false;
            seen.push_back(offset);
            return true;
        }
        if (seenMany.empty())
            seenMany.insert(seen.begin(), seen.end());
        return seenMany.insert(offset).second;
    };
    uint64_t current = firstOffset;
    while (current != 0 && walked < MaxDirectories && firstVisit(current)) {
        const uint64_t pos = context.Base + current;
        const auto count = r.U16(pos);
        if (!count || *count == 0)
            break;
        const uint64_t table = pos + 2;
        if (walked == chainIndex) {
            // A table that runs past the end keeps the entries that are there.
            const uint64_t fit = std::min<uint64_t>(*count, table < size ? (size - table) / 12 : 0);
            context.Entries.resize(size_t(fit));
            for (uint64_t i = 0; i < fit; ++i) {
                const uint64_t at = table + 12 * i;
                TTIFFEntry& e = context.Entries[size_t(i)];
                e.Tag = *r.U16(at);
                e.Type = *r.U16(at + 2);
                e.Count = *r.U32(at + 4);
                e.Value = *r.U32(at + 8);
                std::copy_n(r.Data() + at + 8, 4, e.Inline.begin());
            }
            context.EntryTablePos = table;
            context.SortedByTag =
                std::is_sorted(context.Entries.begin(), context.Entries.end(),
                               [](const TTIFFEntry& a, const TTIFFEntry& b) { return a.Tag < b.Tag; });
            loaded = true;
        }
        ++walked;
        const auto next = r.U32(table + 12ull * *count);
        if (!next || int32_t(*next) < 0 || *next < 8 || context.Base + *next >= size)
            break;
        current = *next;
    }
    return loaded;
}

int FindTag(uint16_t tag, const TTIFFDirContext& context)
{
    if (context.SortedByTag) {
        // The first of equal tags, as the walk below finds it.
        const auto it = std::lower_bound(context.Entries.begin(), context.Entries.end(), tag,
                                         [](const TTIFFEntry& e, uint16_t t) { return e.Tag < t; });
        return it != context.Entries.end() && it->Tag == tag ? int(it - context.Entries.begin()) : -1;
    }
    for (size_t i = 0; i < context.Entries.size(); ++i)
        if (context.Entries[i].Tag == tag)
            return int(i);
    return -1;
}

int32_t ReadTagInteger(const TTIFFDirContext& context, uint16_t tag, int32_t defaultValue)
{
    const TTIFFEntry* e = Find(context, tag);
    if (!e || e->Count == 0)
        return defaultValue;
    switch (e->Type) {
    case TiffByte:
    case TiffShort:
    case TiffLong:
    case TiffSLong: {
        const auto v = IntegerElement(context, *e, 0);
        return v ? int32_t(*v) : defaultValue;
    }
    default:
        return int32_t(e->Value);
    }
}

namespace {

int32_t IntegerAt(const TTIFFDirContext& context, const TTIFFEntry& e, uint32_t index)
{
    if (e.Type != TiffShort && e.Type != TiffLong)
        return 0;
    return int32_t(IntegerElement(context, e, index).value_or(0));
}

} // namespace

int32_t ReadTagIntegerAt(const TTIFFDirContext& context, uint16_t tag, int index)
{
    const TTIFFEntry* e = Find(context, tag);
    // A single ISO value has no second one: index past the count reads 0, not the first value again.
    if (!e || index < 0)
        return 0;
    return IntegerAt(context, *e, uint32_t(index));
}

double ReadTagRationalAt(const TTIFFDirContext& context, uint16_t tag, int index)
{
    const TTIFFEntry* e = Find(context, tag);
    if (!e || index < 0 || uint32_t(index) >= e->Count)
        return 0.0;
    TByteReader r = context.Stream;
    r.SetOrder(context.Order());
    const uint64_t at = context.Base + e->Value + 8ull * uint32_t(index);
    const auto num = r.U32(at), den = r.U32(at + 4);
    if (!num || !den)
        return 0.0;
    // RATIONAL is unsigned: 0xFFFFFFFF / 1 is the standard's "infinity" for SubjectDistance.
    if (e->Type == TiffSRational)
        return double(int32_t(*num)) / double(*den == 0 ? 1 : int32_t(*den));
    return double(*num) / double(*den == 0 ? 1u : *den);
}

double ReadTagRational(const TTIFFDirContext& context, uint16_t tag)
{
    return ReadTagRationalAt(context, tag, 0);
}

std::vector<int32_t> ReadTagIntegerArray(const TTIFFDirContext& context, uint16_t tag)
{
    const TTIFFEntry* e = Find(context, tag);
    if (!e || e->Count == 0)
        return {};
    if (e->Count == 1)
        return {ReadTagInteger(context, tag, 0)};
    // The count is only believed as far as the value lies inside the stream.
    if (!ValueBytes(context, *e))
        return {};
    // Element by element of the entry found once: a long array in a long table stays linear.
    std::vector<int32_t> values(e->Count);
    for (uint32_t i = 0; i < e->Count; ++i)
        values[i] = IntegerAt(context, *e, i);
    return values;
}

std::string ReadTagBytes(const TTIFFDirContext& context, uint16_t tag)
{
    const TTIFFEntry* e = Find(context, tag);
    if (!e)
        return {};
    const auto bytes = ValueBytes(context, *e);
    return bytes ? AsText(*bytes) : std::string();
}

std::string ReadTagInlineBytes(const TTIFFDirContext& context, uint16_t tag)
{
    const TTIFFEntry* e = Find(context, tag);
    if (!e || e->Count < 1 || e->Count > MaxTextCount)
        return {};
    const auto bytes = CountBytes(context, *e);
    return bytes ? AsText(*bytes) : std::string();
}

std::string ReadTagAscii(const TTIFFDirContext& context, uint16_t tag)
{
    const TTIFFEntry* e = Find(context, tag);
    if (!e || e->Count > MaxTextCount)
        return {};
    if (e->Count <= 4)
        return ReadTagInlineBytes(context, tag);
    const auto bytes = CountBytes(context, *e);
    if (!bytes)
        return {};
    std::string text = AsText(*bytes);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

std::u16string ReadTagWideText(const TTIFFDirContext& context, uint16_t tag)
{
    const TTIFFEntry* e = Find(context, tag);
    if (!e || e->Count > MaxTextCount)
        return {};
    const auto bytes = CountBytes(context, *e);
    if (!bytes)
        return {};
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes->size(); i += 2) {
        const char16_t c = char16_t((*bytes)[i] | (*bytes)[i + 1] << 8);
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

std::string BytesToDotted(std::string_view bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += '.';
        text += std::to_string(uint8_t(bytes[i]));
    }
    return text;
}

std::string DottedToBytes(std::string_view text)
{
    std::string bytes;
    if (text.empty())
        return bytes;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        const std::string_view part =
            text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        long value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (ec != std::errc() || end != part.data() + part.size())
            value = 0;
        bytes.push_back(char(uint8_t(value)));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return bytes;
}

namespace {

// Pointers to other data: the writers make them anew.
constexpr uint16_t Pointers[] = {TagSubIfds,   TagExifIfd, TagGpsIfd, TagInteropIfd,
                                 TagMakerNote, TagIptc,    TagXmp};
// Tags outside the baseline range that belong to the image data and travel with the pixels.
constexpr uint16_t ImageTags[] = {32781, 32932, 33550, 33922, 34264, 34377,
                                  34675, 34732, 34735, 34736, 34737, 37724};

template <size_t N> bool In(const uint16_t (&tags)[N], uint16_t tag)
{
    return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

} // namespace

bool KeepsAsRawEntry(TTiffDir dir, uint16_t tag)
{
    if (In(Pointers, tag))
        return false;
    switch (dir) {
    case TTiffDir::Ifd0:
        // 254..532 is the TIFF range of image-structure tags (size, samples, strips, tiles, colour
        // map, JPEG tables); HostComputer is the one descriptive tag there without a field.
        if (tag >= 254 && tag <= 532 && tag != 316)
            return false;
        return !FindExifField(dir, tag) && !In(ImageTags, tag);
    case TTiffDir::Exif:
    case TTiffDir::Gps:
        return !FindExifField(dir, tag);
    case TTiffDir::Interop:
        return true;
    }
    return false;
}

namespace {

// Keeps the entries of a directory that the record has no field for, first of each tag only, and no
// more bytes in all than the stream holds (many entries may point at one big value).
void KeepRawEntries(const TTIFFDirContext& c, TTiffDir dir, std::vector<TRawTiffEntry>& out, uint64_t& budget)
{
    // Directories are stored in ascending tag order as a rule: while they are, a tag cannot have been
    // seen before, and the set of seen tags is only made for a directory that breaks the order.
    std::unordered_set<uint16_t> seen;
    bool ascending = true;
    for (size_t i = 0; i < c.Entries.size(); ++i) {
        const TTIFFEntry& e = c.Entries[i];
        if (ascending && i > 0 && e.Tag <= c.Entries[i - 1].Tag) {
            ascending = false;
            for (size_t k = 0; k < i; ++k)
                seen.insert(c.Entries[k].Tag);
        }
        if ((!ascending && !seen.insert(e.Tag).second) || !KeepsAsRawEntry(dir, e.Tag) || e.Type == 0)
            continue;
        const auto bytes = ValueBytes(c, e);
        if (!bytes || bytes->size() > budget)
            continue;
        budget -= bytes->size();
        out.push_back(
            {e.Tag, e.Type, e.Count, std::vector<uint8_t>(bytes->begin(), bytes->end()), c.Order()});
    }
}

// A sub-directory (Exif, GPS, interoperability) of the same stream, empty when the pointer is
// absent or leads nowhere.
bool LoadSubDirectory(const TTIFFDirContext& parent, uint16_t pointerTag, TTIFFDirContext& sub)
{
    sub.LittleEndian = parent.LittleEndian;
    sub.Stream = parent.Stream;
    sub.Base = parent.Base;
    sub.Entries.clear();
    sub.SortedByTag = false;
    const int32_t offset = ReadTagInteger(parent, pointerTag, 0);
    if (offset <= 0)
        return false;
    int walked = 0;
    LoadIfd(0, uint32_t(offset), sub, walked);
    return true;
}

// The stored JPEG bytes of a thumbnail directory (JPEGInterchangeFormat and its length).
void ReadThumbnailBytes(const TTIFFDirContext& c, TIOParamsVals& rec)
{
    const int32_t offset = ReadTagInteger(c, 513, 0);
    const int32_t length = ReadTagInteger(c, 514, 0);
    if (offset <= 0 || length <= 0)
        return;
    if (const auto bytes = c.Stream.Bytes(c.Base + uint32_t(offset), uint32_t(length)))
        rec.EXIF_BITMAP.Data.assign(bytes->begin(), bytes->end());
}

} // namespace

void ReadTiffStream(const TByteReader& stream, const TTiffReadOptions& options, TProgressRec& progress,
                    TIOParamsVals& rec)
{
    TTIFFDirContext ifd;
    ifd.Stream = stream;
    ifd.Base = options.HeaderAtPosition ? options.Position : 0;

    // Header: byte order and the first directory.
    if (stream.Matches(ifd.Base, "II"))
        ifd.LittleEndian = true;
    else if (stream.Matches(ifd.Base, "MM"))
        ifd.LittleEndian = false;
    else {
        progress.Aborting = true;
        return;
    }
    TByteReader header = stream;
    header.SetOrder(ifd.Order());
    const auto first = header.U32(ifd.Base + 4);
    if (!first || *first == 0) {
        progress.Aborting = true;
        return;
    }
    int walked = 0;
    if (!LoadIfd(rec.TIFF_IMAGEINDEX, *first, ifd, walked)) {
        progress.Aborting = true;
        return;
    }
    if (rec.TIFF_SUBINDEX >= 0) {
        const int32_t sub = ReadTagIntegerAt(ifd, TagSubIfds, rec.TIFF_SUBINDEX);
        if (sub > 0) {
            int subWalked = 0;
            TTIFFDirContext subIfd = ifd;
            if (LoadIfd(0, uint32_t(sub), subIfd, subWalked))
                ifd = std::move(subIfd);
        }
    }

    TTIFFDirContext exif, gps, interop;
    if (LoadSubDirectory(ifd, TagExifIfd, exif))
        rec.EXIF_HASEXIF = true;
    LoadSubDirectory(ifd, TagGpsIfd, gps);
    LoadSubDirectory(exif, TagInteropIfd, interop);

    // The codec cannot decode samples of differing depths; nothing more is read from such a file.
    const std::vector<int32_t> bits = ReadTagIntegerArray(ifd, 258);
    if (std::adjacent_find(bits.begin(), bits.end(), std::not_equal_to<>()) != bits.end()) {
        progress.Aborting = true;
        return;
    }

    if (FindTag(TagIptc, ifd) < 0) {
        rec.IPTC_INFO.Clear();
    } else {
        const std::string iptc = ReadTagBytes(ifd, TagIptc);
        rec.IPTC_INFO.LoadFromBuffer(reinterpret_cast<const uint8_t*>(iptc.data()), iptc.size());
    }
    rec.XMP_INFO.clear();
    if (const int i = FindTag(TagXmp, ifd); i >= 0) {
        const uint16_t type = ifd.Entries[size_t(i)].Type;
        if (type == TiffByte || type == TiffUndefined)
            rec.XMP_INFO = ReadTagBytes(ifd, TagXmp);
    }

    rec.TIFF_DOCUMENTNAME = ReadTagAscii(ifd, 269);
    rec.TIFF_IMAGEDESCRIPTION = ReadTagAscii(ifd, 270);
    rec.TIFF_PAGENAME = ReadTagAscii(ifd, 285);
    rec.TIFF_BYTEORDER = ifd.LittleEndian ? 1 : 0;
    rec.SetImageCount(walked);
    rec.SetTiffOrientation(ReadTagInteger(ifd, 274, 1));

    ReadExifDirectoryFields(ifd, TTiffDir::Ifd0, rec);
    rec.SetExifOrientation(rec.EXIF_ORIENTATION);
    ReadExifDirectoryFields(exif, TTiffDir::Exif, rec);
    ReadMakerNote(exif, TagMakerNote, rec.EXIF_MAKERNOTE);
    ReadExifDirectoryFields(gps, TTiffDir::Gps, rec);

    // What has no field is kept as it is stored, so that a save can put it back.
    rec.RawTags.Clear();
    uint64_t budget = stream.Size();
    KeepRawEntries(ifd, TTiffDir::Ifd0, rec.RawTags.Ifd0, budget);
    KeepRawEntries(exif, TTiffDir::Exif, rec.RawTags.Exif, budget);
    KeepRawEntries(gps, TTiffDir::Gps, rec.RawTags.Gps, budget);
    KeepRawEntries(interop, TTiffDir::Interop, rec.RawTags.Interop, budget);
    if (const TTIFFEntry* note = Find(exif, TagMakerNote)) {
        if (const auto bytes = ValueBytes(exif, *note)) {
            rec.RawTags.MakerNote.assign(bytes->begin(), bytes->end());
            rec.RawTags.MakerNoteType = note->Type;
            rec.RawTags.MakerNoteOrder = exif.Order();
            rec.RawTags.MakerNoteOffset = note->Size() > 4 ? note->Value : 0;
        }
    }

    // The structure as stored, for writers that change only what was edited. An Exif block keeps its
    // bytes too (it is at most one JPEG segment); a TIFF file keeps only its directories.
    const uint64_t blockSize = stream.Size() > ifd.Base ? stream.Size() - ifd.Base : 0;
    if (options.KeepForSave)
        ReadTiffTree(stream, ifd.Base, {rec.TIFF_IMAGEINDEX, rec.TIFF_SUBINDEX, blockSize <= MaxKeptBlock},
                     rec.ExifTree);

    // Resolutions in pixels per inch whatever unit the file uses; the unit stays as stored.
    const double factor = rec.EXIF_RESOLUTIONUNIT == 3 ? 2.54 : 1.0;
    rec.SetExifXResolution(rec.EXIF_XRESOLUTION * factor);
    rec.SetExifYResolution(rec.EXIF_YRESOLUTION * factor);
    if (options.KeepForSave)
        rec.ExifReadValues = ExifFieldValues(rec);

    const int32_t width = ReadTagInteger(ifd, 256, 0);
    const int32_t height = ReadTagInteger(ifd, 257, 0);
    if (options.ThumbnailMode) {
        if (width > MaxThumbnailSide || height > MaxThumbnailSide)
            progress.Aborting = true;
        else
            ReadThumbnailBytes(ifd, rec);
    } else if (width == 0 || height == 0) {
        progress.Aborting = true;
    }
}

bool ReadTiffStream(std::span<const uint8_t> tiff, TIOParamsVals& record, const TTiffReadOptions& options)
{
    TProgressRec progress;
    ReadTiffStream(TByteReader(tiff), options, progress, record);
    return !progress.Aborting;
}
