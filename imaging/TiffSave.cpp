#include "imaging/TiffSave.h"

#include "metadata/IOParams.h"
#include "platform/LocalPath.h"
#include "platform/SafeWrite.h"
#include "metadata/TiffCompact.h"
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
constexpr uint16_t TagStripOffsets = 273, TagTileOffsets = 324;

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

bool SaveTiffFile(const TIOParamsVals& record, const QString& qpath, std::string* error)
{
    std::string ignored;
    std::string& reason = error ? *error : ignored;
    const auto fail = [&](std::string why) {
        reason = std::move(why);
        return false;
    };
    const std::string path = platform::LocalPath(qpath);
    const auto bytes = ReadAll(path);
    if (!bytes)
        return fail("the file cannot be read");
    TByteReader reader(*bytes);
    if (reader.Matches(0, "MM"))
        reader.SetOrder(TByteOrder::BigEndian);
    else if (!reader.Matches(0, "II"))
        return fail("not a TIFF file");
    if (reader.U16(2) == 43)
        return fail("BigTIFF files are not supported");
    if (reader.U16(2) != 42)
        return fail("not a TIFF file");
    const TByteOrder order = reader.Order();
    // A metadata directory inside SubIFDs would need its parent's entry re-pointed; not done here.
    if (record.TIFF_SUBINDEX >= 0 || record.TIFF_IMAGEINDEX < 0)
        return fail("only a page of the main chain can be saved");
    const auto slot = ChainSlot(reader, record.TIFF_IMAGEINDEX);
    if (!slot)
        return fail("the file has no page " + std::to_string(record.TIFF_IMAGEINDEX));
    const uint32_t oldDir = *reader.U32(*slot);
    TTIFFDirContext dir;
    dir.Stream = reader;
    dir.LittleEndian = order == TByteOrder::LittleEndian;
    int walked = 0;
    if (!LoadIfd(0, oldDir, dir, walked))
        return fail("the page's directory is damaged");
    if (FindTag(TagStripOffsets, dir) < 0 && FindTag(TagTileOffsets, dir) < 0)
        return fail("the page has no image data");
    const auto oldCount = reader.U16(oldDir);
    const auto oldNext = oldCount ? reader.U32(oldDir + 2 + 12ull * *oldCount) : std::nullopt;
    if (!oldCount || !oldNext || dir.Entries.size() != *oldCount)
        return fail("the page's directory is damaged");

    TTiffOutStream stream(*bytes, order);
    TProgressRec progress;
    TCopiedImageTags image(dir);
    WriteTiffStream(stream, true, &image, progress, record);
    if (progress.Aborting)
        return fail("the page's metadata cannot be written");
    // The new directory was linked in before the old one; it takes the old one's place instead.
    const TByteReader written(stream.Data, order);
    const auto newDir = written.U32(*slot);
    const auto newCount = newDir ? written.U16(*newDir) : std::nullopt;
    if (!newCount || *written.U32(*newDir + 2 + 12ull * *newCount) != oldDir)
        return fail("the page's metadata cannot be written");
    stream.Seek(*newDir + 2 + 12ull * *newCount);
    stream.WriteU32(*oldNext);
    // The old directory and the values only it pointed at are left behind: the new file is written
    // from what the directories reach, so a removed value is gone from the file, not just unlinked.
    std::vector<uint8_t> compact;
    if (!CompactTiff(stream.Data, compact, reason))
        return false;
    if (!platform::ReplaceFileContents(path, compact))
        return fail("the file cannot be replaced");
    return true;
}

bool WriteExifIntoTiffFile(const TIOParamsVals& record)
{
    return PatchFile(record, PatchExifIntoTiff);
}

bool WriteIptcIntoTiffFile(const TIOParamsVals& record)
{
    return PatchFile(record, PatchIptcIntoTiff);
}
