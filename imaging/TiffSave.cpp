#include "imaging/TiffSave.h"

#include "metadata/IOParams.h"
#include "platform/LocalPath.h"
#include "platform/SafeWrite.h"
#include "metadata/TiffInject.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffWriter.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <unordered_set>

namespace {

// Tags the record's writer puts into the directory; the source's entries of these are replaced.
constexpr uint16_t MetadataTags[] = {269,   270,   271,   272,   274,   282,   283,   285,  296,   305,
                                     306,   315,   318,   319,   529,   531,   532,   700,  18246, 33432,
                                     33723, 34665, 34853, 40091, 40092, 40093, 40094, 40095};
constexpr uint16_t TagStripOffsets = 273, TagStripByteCounts = 279;
constexpr uint16_t TagTileOffsets = 324, TagTileByteCounts = 325;

std::optional<std::vector<uint8_t>> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// The values of a SHORT or LONG array entry (strip and tile offsets and counts).
std::optional<std::vector<uint64_t>> Integers(const TTIFFDirContext& c, const TTIFFEntry& e)
{
    if (e.Type != TiffShort && e.Type != TiffLong)
        return std::nullopt;
    const uint32_t size = TIFFTypeSize(e.Type);
    TByteReader r = c.Stream;
    r.SetOrder(c.Order());
    const uint64_t at =
        e.Size() <= 4 ? c.EntryTablePos + 12ull * uint64_t(&e - c.Entries.data()) + 8 : e.Value;
    if (!r.InRange(at, e.Size()))
        return std::nullopt;
    std::vector<uint64_t> values(e.Count);
    for (uint32_t i = 0; i < e.Count; ++i)
        values[i] = size == 2 ? *r.U16(at + 2ull * i) : *r.U32(at + 4ull * i);
    return values;
}

// True when the directory's strips or tiles all lie inside the file: the pixel data it keeps pointing
// at must be there.
bool ImageDataInside(const TTIFFDirContext& c)
{
    for (auto [offsetsTag, countsTag] :
         {std::pair{TagStripOffsets, TagStripByteCounts}, std::pair{TagTileOffsets, TagTileByteCounts}}) {
        const int o = FindTag(offsetsTag, c), n = FindTag(countsTag, c);
        if (o < 0 || n < 0)
            continue;
        const auto offsets = Integers(c, c.Entries[size_t(o)]);
        const auto counts = Integers(c, c.Entries[size_t(n)]);
        if (!offsets || !counts || offsets->empty() || offsets->size() != counts->size())
            return false;
        for (size_t i = 0; i < offsets->size(); ++i)
            if (!c.Stream.InRange((*offsets)[i], (*counts)[i]))
                return false;
        return true;
    }
    return false;
}

// The image tags of the old directory, entry for entry as stored: their out-of-line values and the
// pixel data stay where they are in the file, which the new directory is linked into.
class TCopiedImageTags : public TTiffImageTags
{
public:
    explicit TCopiedImageTags(const TTIFFDirContext& dir) : dir_(dir) {}

    void AddImageTags(TTagSink sink, TProgressRec& progress) override
    {
        for (const TTIFFEntry& e : dir_.Entries) {
            if (KeepsAsRawEntry(TTiffDir::Ifd0, e.Tag) ||
                std::find(std::begin(MetadataTags), std::end(MetadataTags), e.Tag) != std::end(MetadataTags))
                continue;
            if (e.Size() > 4 && !dir_.Stream.InRange(e.Value, e.Size())) {
                // An image tag whose value is not in the file cannot be carried over.
                progress.Aborting = true;
                return;
            }
            TTagListEntry copy;
            copy.Tag = e.Tag;
            copy.Type = e.Type;
            copy.Count = e.Count;
            copy.Value = e.Inline;
            sink.List.push_back(copy);
        }
    }

private:
    const TTIFFDirContext& dir_;
};

// The chain slot that points at directory index (header or the previous directory's next offset).
std::optional<uint64_t> ChainSlot(const TByteReader& r, int index)
{
    uint64_t slot = 4;
    std::unordered_set<uint64_t> seen;
    for (int i = 0; i < index; ++i) {
        const auto at = r.U32(slot);
        if (!at || *at == 0 || !seen.insert(*at).second)
            return std::nullopt;
        const auto count = r.U16(*at);
        if (!count)
            return std::nullopt;
        slot = *at + 2 + 12ull * *count;
    }
    const auto at = r.U32(slot);
    if (!at || *at == 0)
        return std::nullopt;
    return slot;
}

bool PatchFile(const TIOParamsVals& record, bool (*patch)(std::vector<uint8_t>&, const TIOParamsVals&))
{
    const std::string path = platform::LocalPath(QString::fromStdU16String(record.FILENAME));
    auto bytes = ReadAll(path);
    if (!bytes)
        return false;
    const std::vector<uint8_t> before = *bytes;
    if (!patch(*bytes, record))
        return false;
    if (*bytes == before)
        return true;
    return platform::ReplaceFileContents(path, *bytes);
}

} // namespace

bool SaveTiffFile(const TIOParamsVals& record, const QString& qpath)
{
    const std::string path = platform::LocalPath(qpath);
    const auto bytes = ReadAll(path);
    if (!bytes || bytes->size() < 8)
        return false;
    TByteOrder order;
    if (std::equal(bytes->begin(), bytes->begin() + 2, "II"))
        order = TByteOrder::LittleEndian;
    else if (std::equal(bytes->begin(), bytes->begin() + 2, "MM"))
        order = TByteOrder::BigEndian;
    else
        return false;
    // A metadata directory inside SubIFDs would need its parent's entry re-pointed; not done here.
    if (record.TIFF_SUBINDEX >= 0 || record.TIFF_IMAGEINDEX < 0)
        return false;
    const TByteReader reader(*bytes, order);
    const auto slot = ChainSlot(reader, record.TIFF_IMAGEINDEX);
    if (!slot)
        return false;
    const uint32_t oldDir = *reader.U32(*slot);
    TTIFFDirContext dir;
    dir.Stream = reader;
    dir.LittleEndian = order == TByteOrder::LittleEndian;
    int walked = 0;
    if (!LoadIfd(0, oldDir, dir, walked) || !ImageDataInside(dir))
        return false;
    const auto oldCount = reader.U16(oldDir);
    const auto oldNext = oldCount ? reader.U32(oldDir + 2 + 12ull * *oldCount) : std::nullopt;
    if (!oldCount || !oldNext || dir.Entries.size() != *oldCount)
        return false;

    TTiffOutStream stream(*bytes, order);
    TProgressRec progress;
    TCopiedImageTags image(dir);
    WriteTiffStream(stream, true, &image, progress, record);
    if (progress.Aborting)
        return false;
    // The new directory was linked in before the old one; it takes the old one's place instead.
    const TByteReader written(stream.Data, order);
    const auto newDir = written.U32(*slot);
    const auto newCount = newDir ? written.U16(*newDir) : std::nullopt;
    if (!newCount || *written.U32(*newDir + 2 + 12ull * *newCount) != oldDir)
        return false;
    stream.Seek(*newDir + 2 + 12ull * *newCount);
    stream.WriteU32(*oldNext);
    return platform::ReplaceFileContents(path, stream.Data);
}

bool WriteExifIntoTiffFile(const TIOParamsVals& record)
{
    return PatchFile(record, PatchExifIntoTiff);
}

bool WriteIptcIntoTiffFile(const TIOParamsVals& record)
{
    return PatchFile(record, PatchIptcIntoTiff);
}
