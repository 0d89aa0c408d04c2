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
    if (options.KeepForSave) {
        TRawExifTags& raw = rec.RawTags();
        raw.Clear();
        uint64_t budget = stream.Size();
        KeepRawEntries(ifd, TTiffDir::Ifd0, raw.Ifd0, budget);
        KeepRawEntries(exif, TTiffDir::Exif, raw.Exif, budget);
        KeepRawEntries(gps, TTiffDir::Gps, raw.Gps, budget);
        KeepRawEntries(interop, TTiffDir::Interop, raw.Interop, budget);
        if (const TTIFFEntry* note = FindEntry(exif, TagMakerNote)) {
            if (const auto bytes = ValueBytes(exif, *note)) {
                raw.MakerNote.assign(bytes->begin(), bytes->end());
                raw.MakerNoteType = note->Type;
                raw.MakerNoteOrder = exif.Order();
                raw.MakerNoteOffset = note->Size() > 4 ? note->Value : 0;
            }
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
        rec.SetExifReadValues(ExifFieldValues(rec));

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

const TExifBlockRereader& ExifBlockRereader()
{
    static const TExifBlockRereader rereader{
        [](std::span<const uint8_t> tiff, TIOParamsVals& read) { return ReadTiffStream(tiff, read); },
        &ExifFieldValues};
    return rereader;
}
