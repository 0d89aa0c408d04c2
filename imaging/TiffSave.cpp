#include "imaging/TiffSave.h"

#include "metadata/ExifFields.h"
#include "metadata/IOParams.h"
#include "metadata/TiffCompact.h"
#include "metadata/TiffInject.h"
#include "metadata/TiffMerge.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffTree.h"
#include "metadata/TiffWriter.h"
#include "platform/LocalPath.h"
#include "platform/ReadOnlyFile.h"
#include "platform/SafeWrite.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <optional>

namespace {

// Tags the record's writer puts into the directory besides the field table's first-directory fields:
// document and page name, XMP, IPTC and the Exif and GPS pointers. The source's entries of all of them
// are replaced.
constexpr uint16_t WriterOwnTags[] = {269, 285, 700, 33723, 34665, 34853};

bool WrittenFromRecord(uint16_t tag)
{
    return FindExifField(TTiffDir::Ifd0, tag) ||
           std::find(std::begin(WriterOwnTags), std::end(WriterOwnTags), tag) != std::end(WriterOwnTags);
}
constexpr uint16_t TagStripOffsets = 273, TagTileOffsets = 324;

// The file's bytes and which file they were read from; nullopt with the reason when the file cannot be
// read or its name no longer leads where earlier (when given) found it.
std::optional<std::vector<uint8_t>> ReadAll(const std::string& path, const platform::TFileIdentity* earlier,
                                            std::optional<platform::TFileIdentity>& identity,
                                            std::string& why)
{
    platform::TOpenFailure failure;
    const auto file = platform::TReadOnlyFile::Open(path, nullptr, &failure);
    if (!file) {
        why = platform::UnreachableReason(failure);
        return std::nullopt;
    }
    why = "the file cannot be read";
    std::vector<uint8_t> bytes(size_t(file->Size()));
    if (file->ReadAt(0, bytes.data(), bytes.size()) != bytes.size())
        return std::nullopt;
    identity = file->Identity(&why, earlier);
    if (!identity)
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
            if (KeepsAsRawEntry(TTiffDir::Ifd0, e.Tag) || WrittenFromRecord(e.Tag))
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

// Appends the directories of a merged tree that changed to the file's bytes. Entries nobody changed keep
// their stored value field, which still points at their value in the old bytes; directories nobody
// changed stay where they are. The compaction afterwards copies what the chain reaches.
class TTreeAppender
{
public:
    TTreeAppender(TTiffOutStream& stream, const TTiffTree& tree) : stream_(stream), tree_(tree) {}

    bool NeedsWriting(int index) const
    {
        const TTiffTreeDir& d = tree_.Dirs[size_t(index)];
        if (d.Changed || d.Offset == 0)
            return true;
        for (const TTiffTreeEntry& e : d.Entries)
            for (int sub : e.SubDirs)
                if (NeedsWriting(sub))
                    return true;
        return false;
    }

    // The offset of the directory, written at the end of the stream when it needs writing.
    uint32_t Directory(int index)
    {
        const TTiffTreeDir& d = tree_.Dirs[size_t(index)];
        if (!NeedsWriting(index))
            return d.Offset;
        std::vector<std::array<uint8_t, 4>> fields;
        for (const TTiffTreeEntry& e : d.Entries)
            fields.push_back(Field(e));
        // Appended after everything else: when every value stood inline, nothing has moved the stream
        // to its end yet, and the directory would overwrite the file's header.
        stream_.SeekEnd();
        AlignStream(stream_);
        const uint32_t at = uint32_t(stream_.Position);
        stream_.WriteU16(uint16_t(d.Entries.size()));
        for (size_t i = 0; i < d.Entries.size(); ++i) {
            stream_.WriteU16(d.Entries[i].Tag);
            stream_.WriteU16(d.Entries[i].Type);
            stream_.WriteU32(d.Entries[i].Count);
            stream_.Write(fields[i]);
        }
        stream_.WriteU32(d.NextOffset);
        return at;
    }

private:
    std::array<uint8_t, 4> Field(const TTiffTreeEntry& e)
    {
        bool children = false;
        for (int sub : e.SubDirs)
            children |= NeedsWriting(sub);
        if (children && e.SubDirs.size() == e.Count) {
            std::vector<uint8_t> offsets;
            for (int sub : e.SubDirs) {
                const auto bytes = stream_.U32Bytes(Directory(sub));
                offsets.insert(offsets.end(), bytes.begin(), bytes.end());
            }
            return Place(offsets);
        }
        if (!e.Changed)
            return e.Field;
        return Place(e.Value);
    }

    // A value inline when it fits, else at the end of the stream.
    std::array<uint8_t, 4> Place(const std::vector<uint8_t>& value)
    {
        std::array<uint8_t, 4> field{};
        if (value.size() <= 4) {
            std::copy(value.begin(), value.end(), field.begin());
            return field;
        }
        stream_.SeekEnd();
        AlignStream(stream_);
        field = stream_.U32Bytes(uint32_t(stream_.Position));
        stream_.Write(value);
        return field;
    }

    TTiffOutStream& stream_;
    const TTiffTree& tree_;
};

// True when the tree the record was read from describes the file as it is now: the same directories
// at the same places with the same entries. Otherwise another program changed the file since.
bool SameStructure(const TTiffTree& read, const TTiffTree& now)
{
    if (read.Dirs.size() != now.Dirs.size() || read.Order != now.Order || read.Main != now.Main)
        return false;
    for (size_t d = 0; d < read.Dirs.size(); ++d) {
        const auto& a = read.Dirs[d].Entries;
        const auto& b = now.Dirs[d].Entries;
        if (read.Dirs[d].Offset != now.Dirs[d].Offset || a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].Tag != b[i].Tag || a[i].Type != b[i].Type || a[i].Count != b[i].Count ||
                a[i].Field != b[i].Field)
                return false;
    }
    return true;
}

bool PatchFile(const TIOParamsVals& record, const std::function<bool(std::vector<uint8_t>&)>& patch,
               const platform::TFileIdentity* earlier, QString& reason)
{
    const std::string path = platform::LocalPath(QString::fromStdU16String(record.FILENAME));
    std::optional<platform::TFileIdentity> identity;
    std::string why;
    auto bytes = ReadAll(path, earlier, identity, why);
    if (bytes) {
        const std::vector<uint8_t> before = *bytes;
        if (!patch(*bytes))
            why = "the file's directories cannot take the new values in place; nothing was written";
        else if (*bytes == before || platform::ReplaceFileContents(*identity, *bytes, &why))
            return true;
    }
    reason = QString::fromStdString(why);
    return false;
}

// The Exif values go where the directories stand as read, then the IPTC block, which may move one:
// both go into one replacement of the file, so the second never finds the file replaced by the first.
bool WritePatches(const TIOParamsVals& record, bool exif, bool iptc, const platform::TFileIdentity* read,
                  QString& cut, QString& reason)
{
    std::string texts;
    const auto patch = [&](std::vector<uint8_t>& bytes) {
        return (!exif || PatchExifIntoTiff(bytes, record, &texts)) && (!iptc || PatchIptcIntoTiff(bytes, record));
    };
    const bool written = PatchFile(record, patch, read, reason);
    cut = written ? QString::fromStdString(texts) : QString();
    return written;
}

} // namespace

bool SaveTiffFile(TIOParamsVals& record, const QString& qpath, const platform::TFileIdentity* earlier,
                  QString& reason)
{
    const auto fail = [&](const std::string& why) {
        reason = QString::fromStdString(why);
        return false;
    };
    std::optional<platform::TFileIdentity> identity;
    std::string why;
    const auto bytes = ReadAll(platform::LocalPath(qpath), earlier, identity, why);
    if (!bytes)
        return fail(why);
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
    if (!record.ExifTreeAsRead().Empty() && record.ExifReadValues().size() == ExifFieldTable().size()) {
        // The directories as read, with only the edited entries changed.
        TTiffTree now;
        if (!ReadTiffTree(reader, 0, {record.TIFF_IMAGEINDEX, record.TIFF_SUBINDEX, false}, now) ||
            !SameStructure(record.ExifTree, now))
            return fail("the file was changed by another program since it was read");
        TTiffTree merged = MergeRecordIntoTree(record);
        MergeTiffTextFields(merged.Dirs[size_t(merged.Main)], record);
        const uint32_t at = TTreeAppender(stream, merged).Directory(merged.Main);
        stream.Seek(*slot);
        stream.WriteU32(at);
    } else {
        // A record not read from this file, or one whose metadata was all deleted: the directory gets
        // what the record holds beside the image tags as stored, linked in place of the old one.
        TProgressRec progress;
        TCopiedImageTags image(dir);
        WriteTiffStream(stream, true, &image, progress, record);
        if (progress.Aborting)
            return fail("the page's metadata cannot be written");
        const TByteReader written(stream.Data, order);
        const auto newDir = written.U32(*slot);
        const auto newCount = newDir ? written.U16(*newDir) : std::nullopt;
        if (!newCount || *written.U32(*newDir + 2 + 12ull * *newCount) != oldDir)
            return fail("the page's metadata cannot be written");
        stream.Seek(*newDir + 2 + 12ull * *newCount);
        stream.WriteU32(*oldNext);
    }
    // The old directory and the values only it pointed at are left behind: the new file is written
    // from what the directories reach, so a removed value is gone from the file, not just unlinked.
    std::vector<uint8_t> compact;
    if (!CompactTiff(stream.Data, compact, why))
        return fail(why);
    if (!platform::ReplaceFileContents(*identity, compact, &why))
        return fail(why);
    // The record now describes the new file: the next save merges against it, not against offsets
    // that the compaction moved.
    ReadTiffTree(TByteReader(compact), 0, {record.TIFF_IMAGEINDEX, record.TIFF_SUBINDEX, false},
                 record.ExifTree);
    record.SetExifReadValues(ExifFieldValues(record));
    return true;
}

bool WriteExifIntoTiffFile(const TIOParamsVals& record, const platform::TFileIdentity* read, QString& cut,
                           QString& reason)
{
    return WritePatches(record, true, false, read, cut, reason);
}

bool WriteIptcIntoTiffFile(const TIOParamsVals& record, const platform::TFileIdentity* read, QString& reason)
{
    QString cut;
    return WritePatches(record, false, true, read, cut, reason);
}

bool WriteExifAndIptcIntoTiffFile(const TIOParamsVals& record, const platform::TFileIdentity* read, QString& cut,
                                  QString& reason)
{
    return WritePatches(record, true, true, read, cut, reason);
}
