#include "metadata/TiffTree.h"

#include "metadata/TiffChainGuard.h"
#include "metadata/TiffDirectory.h"
#include "metadata/TiffPointerTags.h"
#include "metadata/TiffWalkBudget.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr uint16_t TagSubIfds = 330;
constexpr uint16_t TagExifIfd = 34665;
constexpr uint16_t TagGpsIfd = 34853;
constexpr uint16_t TagInteropIfd = 40965;
constexpr uint16_t TagMakerNote = 37500;
constexpr uint16_t TypeIfd = 13;
// Directories below the chain: Exif, GPS, interop and a few SubIFDs; more is not a photograph.
constexpr size_t MaxDirs = 4096;
constexpr int MaxNesting = 4;

// The entries whose values say where other directories and the maker note lie.
bool IsStructureEntry(uint16_t tag, uint16_t type)
{
    return tag == TagMakerNote || FindTiffPointerTag(tag) || type == TypeIfd;
}

class TTreeReader
{
public:
    TTreeReader(const TByteReader& stream, uint64_t base, const TTiffTreeOptions& options, TTiffTree& tree)
        : r_(stream), base_(base), tree_(tree), budget_(stream.Size(), options.ValueBudget),
          structureOnly_(options.StructureOnly)
    {
        r_.SetOrder(tree.Order);
    }

    // Reads the directory at offset into tree.Dirs and gives its index, -1 when it cannot be read.
    int ReadDir(uint32_t offset, TTiffDirKind kind, int depth)
    {
        if (offset < 8 || depth > MaxNesting || tree_.Dirs.size() >= MaxDirs)
            return -1;
        const uint64_t pos = base_ + offset;
        const auto count = r_.U16(pos);
        if (!count || *count == 0)
            return -1;
        const uint64_t table = pos + 2;
        const auto fit = budget_.Enter(offset, table, *count);
        if (!fit)
            return -1;
        TTiffTreeDir dir;
        dir.Kind = kind;
        dir.Offset = offset;
        dir.Entries.resize(size_t(*fit));
        for (uint64_t i = 0; i < *fit; ++i) {
            const uint64_t at = table + 12 * i;
            TTiffTreeEntry& e = dir.Entries[size_t(i)];
            e.Tag = *r_.U16(at);
            e.Type = *r_.U16(at + 2);
            e.Count = *r_.U32(at + 4);
            std::copy_n(r_.Data() + at + 8, 4, e.Field.begin());
            const uint64_t size = e.Size();
            if (TiffValueSize(e.Type) == 0)
                continue; // unknown type: only the field is known
            // The budget counts a value whether it is kept or not: the same values come through it.
            const bool keep = !structureOnly_ || IsStructureEntry(e.Tag, e.Type);
            if (size <= 4) {
                if (keep)
                    e.Value.assign(e.Field.begin(), e.Field.begin() + ptrdiff_t(size));
                continue;
            }
            e.Offset = *r_.U32(at + 8);
            const auto bytes = r_.Bytes(base_ + e.Offset, size);
            if (bytes && budget_.TakeValueBytes(bytes->size()) && keep)
                e.Value.assign(bytes->begin(), bytes->end());
        }
        dir.NextOffset = r_.U32(table + 12ull * *count).value_or(0);
        const int index = int(tree_.Dirs.size());
        tree_.Dirs.push_back(std::move(dir));
        ReadSubDirs(index, depth);
        return index;
    }

    void ReadChain(uint32_t first)
    {
        uint32_t next = first;
        while (next != 0) {
            // Chain directories come first in Dirs: their sub-directories are read after the chain.
            const int index = ReadChainDir(next);
            if (index < 0)
                break;
            ++tree_.ChainLength;
            next = tree_.Dirs[size_t(index)].NextOffset;
            if (base_ + next >= r_.Size())
                break;
        }
        for (int i = 0; i < tree_.ChainLength; ++i)
            ReadSubDirs(i, 0);
    }

private:
    int ReadChainDir(uint32_t offset)
    {
        const uint64_t pos = base_ + offset;
        if (tree_.ChainLength > 0 && !chain_.MayFollow(r_, pos))
            return -1;
        deferSubDirs_ = true;
        const int index = ReadDir(offset, TTiffDirKind::Chain, 0);
        deferSubDirs_ = false;
        if (index >= 0)
            chain_.Take(r_, base_, pos, tree_.Dirs[size_t(index)].Entries.size());
        return index;
    }

    void ReadSubDirs(int index, int depth)
    {
        if (deferSubDirs_)
            return;
        for (size_t i = 0; i < tree_.Dirs[size_t(index)].Entries.size(); ++i) {
            // By index, not by reference: reading a sub-directory grows Dirs. Not a copy either: that
            // would copy every entry's value once more.
            const auto entry = [&]() -> const TTiffTreeEntry& {
                return tree_.Dirs[size_t(index)].Entries[i];
            };
            const uint16_t tag = entry().Tag, type = entry().Type;
            const uint32_t count = entry().Count;
            std::optional<TTiffDirKind> kind;
            if (tag == TagExifIfd)
                kind = TTiffDirKind::Exif;
            else if (tag == TagGpsIfd)
                kind = TTiffDirKind::Gps;
            else if (tag == TagInteropIfd)
                kind = TTiffDirKind::Interop;
            else if (tag == TagSubIfds && tree_.Dirs[size_t(index)].Kind == TTiffDirKind::Chain)
                kind = TTiffDirKind::SubIfd;
            else if (tag != TagSubIfds && LeadsToDirectories(tag, type))
                kind = TTiffDirKind::Other;
            if (!kind || !LeadsToDirectories(tag, type))
                continue;
            std::vector<int> subs;
            for (uint32_t k = 0; k < count && k < 256; ++k) {
                const auto offset = EntryNumber(tree_, entry(), k);
                if (!offset)
                    break;
                const int sub = ReadDir(*offset, *kind, depth + 1);
                if (sub >= 0)
                    subs.push_back(sub);
            }
            tree_.Dirs[size_t(index)].Entries[i].SubDirs = std::move(subs);
        }
    }

    TByteReader r_;
    uint64_t base_;
    TTiffTree& tree_;
    TTiffWalkBudget budget_;
    TTiffChainGuard chain_;
    bool deferSubDirs_ = false;
    bool structureOnly_ = false;
};

bool StartsWith(std::span<const uint8_t> bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Where a maker note's directory starts, what its offsets count from and its byte order, by the
// conventions of the makers that use one.
struct TNoteLayout
{
    uint64_t Start = 0; // from the note
    uint64_t Base = 0;  // stream position that offsets count from
    TByteOrder Order = TByteOrder::LittleEndian;
};

std::vector<TNoteLayout> NoteLayouts(std::span<const uint8_t> note, uint64_t notePos, uint64_t outerBase,
                                     TByteOrder outer)
{
    using namespace std::string_view_literals;
    const TByteOrder other =
        outer == TByteOrder::LittleEndian ? TByteOrder::BigEndian : TByteOrder::LittleEndian;
    // Notes with a TIFF header of their own: offsets count from that header.
    if (StartsWith(note, "Nikon\0\x02"sv) && note.size() >= 18) {
        const TByteOrder o = note[10] == 'M' ? TByteOrder::BigEndian : TByteOrder::LittleEndian;
        const auto first = TByteReader(note, o).U32(14);
        return {{10 + first.value_or(8), notePos + 10, o}};
    }
    if (StartsWith(note, "OLYMPUS\0"sv))
        return {{12, notePos,
                 note.size() > 9 && note[8] == 'M' ? TByteOrder::BigEndian : TByteOrder::LittleEndian}};
    if (StartsWith(note, "OM SYSTEM"sv))
        return {{16, notePos,
                 note.size() > 13 && note[12] == 'M' ? TByteOrder::BigEndian : TByteOrder::LittleEndian}};
    if (StartsWith(note, "FUJIFILM"sv) || StartsWith(note, "GENERALE"sv))
        return {{TByteReader(note).U32(8).value_or(12), notePos, TByteOrder::LittleEndian}};
    if (StartsWith(note, "Apple iOS"sv))
        return {{14, notePos, TByteOrder::BigEndian}};
    // The rest count from the outer header; their directory follows a short signature, if any.
    std::vector<TNoteLayout> layouts;
    for (TByteOrder o : {outer, other})
        for (uint64_t start : {0, 6, 8, 10, 12, 14, 18})
            layouts.push_back({start, outerBase, o});
    return layouts;
}

// Entries of a maker note that point at a directory of the note: type IFD, or Nikon's PreviewIFD and
// NikonScanIFD, which are stored as LONG.
bool IsNoteSubDir(uint16_t tag, uint16_t type)
{
    return type == TypeIfd || (type == TiffLong && (tag == 0x0011 || tag == 0x0e10));
}

// The stream bytes that the file's directories hold: their tables and their entries' values.
class TClaimedBytes
{
public:
    void Add(uint64_t start, uint64_t end) { ranges_.push_back({start, end}); }
    void Sort()
    {
        std::sort(ranges_.begin(), ranges_.end());
        for (size_t i = 1; i < ranges_.size(); ++i)
            ranges_[i].second = std::max(ranges_[i].second, ranges_[i - 1].second);
    }
    // After Sort: each range's end is the furthest end of the ranges up to it.
    bool Overlaps(uint64_t start, uint64_t end) const
    {
        const auto it = std::lower_bound(ranges_.begin(), ranges_.end(), std::pair{end, uint64_t(0)});
        return it != ranges_.begin() && std::prev(it)->second > start;
    }

private:
    std::vector<std::pair<uint64_t, uint64_t>> ranges_;
};

// The end (stream position) of the directory at pos and of every value it points to, when it looks
// like a directory: a sane count, known types, its entries before tableEnd, values inside the stream
// and apart from what the file's directories hold (a damaged note's offset may lead anywhere, also
// where a save puts a directory: a second save would then take that for the note's).
std::optional<uint64_t> DirectoryReach(const TByteReader& r, uint64_t pos, uint64_t base, int depth,
                                       uint64_t tableEnd, const TClaimedBytes& claimed)
{
    const auto count = r.U16(pos);
    if (!count || *count == 0 || *count > 512 || !r.InRange(pos + 2, 12ull * *count) ||
        pos + 2 + 12ull * *count > tableEnd)
        return std::nullopt;
    uint64_t end = pos + 2 + 12ull * *count + 4;
    for (uint32_t i = 0; i < *count; ++i) {
        const uint64_t at = pos + 2 + 12ull * i;
        const uint16_t type = *r.U16(at + 2);
        if (type == 0 || type > TypeIfd)
            return std::nullopt;
        const uint64_t size = uint64_t(*r.U32(at + 4)) * TiffValueSize(type);
        const uint64_t value = *r.U32(at + 8);
        if (size > 4) {
            if (!r.InRange(base + value, size) || claimed.Overlaps(base + value, base + value + size))
                return std::nullopt;
            end = std::max(end, base + value + size);
        } else if (depth < 2 && *r.U32(at + 4) == 1 && IsNoteSubDir(*r.U16(at), type)) {
            // A directory of the note's own (Nikon's preview and scan directories): its data belongs to
            // the note even when it lies past the note's byte count.
            if (const auto sub = DirectoryReach(r, base + value, base, depth + 1, r.Size(), claimed))
                end = std::max(end, *sub);
        }
    }
    return end;
}

void ReadMakerNoteReach(const TByteReader& stream, uint64_t base, TTiffTree& tree)
{
    const int exif = tree.Main < 0 ? -1 : tree.SubDir(tree.Main, TagExifIfd);
    if (exif < 0)
        return;
    const TTiffTreeEntry* e = tree.Dirs[size_t(exif)].Find(TagMakerNote);
    if (!e || e->Inline())
        return;
    // The note as stored also when the walk's value budget left its value out: where the note reaches
    // must not depend on how many bytes the other entries took (a save changes those).
    const uint64_t notePos = base + e->Offset;
    const auto note = stream.Bytes(notePos, e->Size());
    if (!note)
        return;
    tree.MakerNote.Dir = exif;
    tree.MakerNote.Offset = e->Offset;
    // What another entry claims of the note's own bytes is that entry's damage, not the note's.
    const uint64_t noteEnd = notePos + note->size();
    TClaimedBytes claimed;
    const auto claim = [&](uint64_t start, uint64_t end) {
        if (end <= notePos || start >= noteEnd)
            claimed.Add(start, end);
    };
    for (const TTiffTreeDir& d : tree.Dirs) {
        claim(base + d.Offset, base + d.Offset + 2 + 12ull * d.Entries.size() + 4);
        for (const TTiffTreeEntry& x : d.Entries)
            if (!x.Inline() && x.Offset != 0 && &x != e)
                claim(base + x.Offset, base + x.Offset + x.Size());
    }
    claimed.Sort();
    uint64_t end = noteEnd;
    for (const TNoteLayout& l : NoteLayouts(*note, notePos, base, tree.Order)) {
        TByteReader r = stream;
        r.SetOrder(l.Order);
        // The note's own table lies within its byte count; entries read past it would be whatever
        // follows the note, which a save does not keep there, so a second save would find others.
        if (const auto reach = DirectoryReach(r, notePos + l.Start, l.Base, 0, end, claimed)) {
            end = std::max(end, *reach);
            break;
        }
    }
    const auto bytes = stream.Bytes(notePos, std::min<uint64_t>(end, stream.Size()) - notePos);
    if (bytes)
        tree.MakerNote.Reach.assign(bytes->begin(), bytes->end());
}

} // namespace

uint64_t TTiffTreeEntry::Size() const
{
    return uint64_t(Count) * TiffValueSize(Type);
}

TTiffTreeEntry* TTiffTreeDir::Find(uint16_t tag)
{
    const auto it =
        std::find_if(Entries.begin(), Entries.end(), [tag](const TTiffTreeEntry& e) { return e.Tag == tag; });
    return it == Entries.end() ? nullptr : &*it;
}

const TTiffTreeEntry* TTiffTreeDir::Find(uint16_t tag) const
{
    return const_cast<TTiffTreeDir*>(this)->Find(tag);
}

int TTiffTree::SubDir(int dir, uint16_t pointerTag) const
{
    if (dir < 0 || size_t(dir) >= Dirs.size())
        return -1;
    const TTiffTreeEntry* e = Dirs[size_t(dir)].Find(pointerTag);
    return e && !e->SubDirs.empty() ? e->SubDirs.front() : -1;
}

std::optional<uint32_t> EntryNumber(const TTiffTree& tree, const TTiffTreeEntry& entry, uint32_t index)
{
    const TByteReader r(entry.Value, tree.Order);
    switch (entry.Type) {
    case TiffShort:
        return r.U16(2ull * index);
    case TiffLong:
    case TypeIfd:
        return r.U32(4ull * index);
    default:
        return std::nullopt;
    }
}

bool ReadTiffTree(const TByteReader& stream, uint64_t base, const TTiffTreeOptions& options, TTiffTree& tree)
{
    tree = TTiffTree();
    if (stream.Matches(base, "II"))
        tree.Order = TByteOrder::LittleEndian;
    else if (stream.Matches(base, "MM"))
        tree.Order = TByteOrder::BigEndian;
    else
        return false;
    TByteReader r = stream;
    r.SetOrder(tree.Order);
    const auto first = r.U32(base + 4);
    if (!first || *first == 0)
        return false;
    TTreeReader reader(stream, base, options, tree);
    reader.ReadChain(*first);
    if (tree.ChainLength == 0) {
        tree = TTiffTree();
        return false;
    }
    tree.Main = options.ChainIndex >= 0 && options.ChainIndex < tree.ChainLength ? options.ChainIndex : -1;
    if (tree.Main >= 0 && options.SubIndex >= 0) {
        const TTiffTreeEntry* subs = tree.Dirs[size_t(tree.Main)].Find(TagSubIfds);
        tree.Main = subs && size_t(options.SubIndex) < subs->SubDirs.size()
                        ? subs->SubDirs[size_t(options.SubIndex)]
                        : tree.Main;
    }
    ReadMakerNoteReach(r, base, tree);
    if (options.KeepSource)
        if (const auto bytes = stream.Bytes(base, stream.Size() - base))
            tree.Source.assign(bytes->begin(), bytes->end());
    return true;
}
