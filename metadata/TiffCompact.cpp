#include "metadata/TiffCompact.h"

#include "metadata/ByteReader.h"
#include "metadata/TiffPointerTags.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffTree.h"
#include "metadata/TiffWalkBudget.h"
#include "metadata/TiffWriter.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <unordered_set>

namespace {

constexpr size_t None = std::numeric_limits<size_t>::max();
constexpr int MaxDepth = 8;
constexpr size_t MaxDirectories = 65536;
constexpr uint64_t MaxOutput = 0xFFFFFFFFull;
constexpr uint16_t TypeIfd = 13;
constexpr uint16_t TagMakerNote = 37500;

// Tags whose values are the offsets of blocks of image data, with the tag that holds each block's length.
struct TBlockTags
{
    uint16_t Offsets;
    uint16_t Lengths;
};
constexpr TBlockTags BlockTags[] = {
    {273, 279}, // strips
    {324, 325}, // tiles
    {513, 514}, // the JPEG stream of old-style JPEG images and of thumbnails
};
// Old-style JPEG tables: offsets of quantisation tables (64 bytes) and Huffman tables (16 counts, then
// as many values as they add up to).
constexpr uint16_t TagQTables = 519, TagDcTables = 520, TagAcTables = 521;
// Free space as the old layout left it: a compact file has none, and the old bytes there may be the very
// metadata that was removed.
constexpr uint16_t FreeSpaceTags[] = {288, 289};

template <size_t N> bool In(const uint16_t (&tags)[N], uint16_t tag)
{
    return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

enum class TKind
{
    Stored,      // value bytes as stored, moved when out of line
    Blocks,      // offsets of blocks copied as stored (Targets: old offsets, None for an empty block)
    Directories, // offsets of directories (Targets: directory indices, None for a zero offset)
};

struct TEntry
{
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    std::array<uint8_t, 4> Field{};
    TKind Kind = TKind::Stored;
    uint64_t ValueAt = 0; // Stored, out of line: old offset of the value
    std::vector<uint64_t> Targets;
    uint64_t ArrayAt = 0; // Blocks and Directories that do not fit the field: new offset of the array

    uint64_t Size() const { return uint64_t(Count) * TiffValueSize(Type); }
};

struct TDirectory
{
    std::vector<TEntry> Entries;
    uint64_t OldNext = 0;
    size_t Next = None;
    uint64_t NewAt = 0;
};

// A run of old bytes copied as one piece; a pinned run keeps its offset.
struct TExtent
{
    uint64_t Start = 0;
    uint64_t Length = 0;
    bool Pinned = false;
    uint64_t NewStart = 0;

    uint64_t End() const { return Start + Length; }
};

class TCompactor
{
public:
    TCompactor(std::span<const uint8_t> file, TByteOrder order)
        : in_(file, order), out_(order), budget_(file.size())
    {
    }

    std::string Error;

    bool Run(std::vector<uint8_t>& result)
    {
        const auto first = in_.U32(4);
        if (!first || *first == 0)
            return Fail("the file has no image directory");
        const auto head = LoadChain(*first, 0, "a page directory");
        if (!head)
            return false;
        // Some makers keep data past the note's byte count (a Nikon NikonScanIFD): it keeps its place too.
        TTiffTree tree;
        if (ReadTiffTree(in_, 0, {}, tree) && tree.MakerNote.Dir >= 0 &&
            in_.InRange(tree.MakerNote.Offset, tree.MakerNote.Reach.size()))
            AddRegion(tree.MakerNote.Offset, tree.MakerNote.Reach.size(), true);
        out_.Write(in_.Bytes(0, 4).value());
        out_.WriteU32(0);
        if (!CopyExtents() || !PlaceDirectories())
            return false;
        WriteDirectories();
        out_.Seek(4);
        out_.WriteU32(uint32_t(dirs_[*head].NewAt));
        if (!Error.empty())
            return false;
        result = std::move(out_.Data);
        return true;
    }

private:
    bool Fail(std::string why)
    {
        if (Error.empty())
            Error = std::move(why);
        return false;
    }

    // The pages of a chain from first; the index of the first. what names the chain's directories
    // in a refusal.
    std::optional<size_t> LoadChain(uint64_t first, int depth, const std::string& what)
    {
        size_t head = None, previous = None;
        for (uint64_t at = first; at != 0;) {
            const auto index = LoadDirectory(at, depth, what);
            if (!index)
                return std::nullopt;
            (previous == None ? head : dirs_[previous].Next) = *index;
            previous = *index;
            at = dirs_[*index].OldNext;
        }
        return head;
    }

    std::optional<size_t> LoadDirectory(uint64_t at, int depth, const std::string& what)
    {
        if (depth > MaxDepth || dirs_.size() >= MaxDirectories) {
            Fail("the file has too many directories");
            return std::nullopt;
        }
        if (!seen_.insert(at).second) {
            Fail("a directory of the file is reached twice (a loop)");
            return std::nullopt;
        }
        const auto count = in_.U16(at);
        if (count == 0) {
            Fail(what + " is empty");
            return std::nullopt;
        }
        if (!count || !in_.InRange(at + 2, 12ull * *count + 4)) {
            Fail(what + " lies outside the file");
            return std::nullopt;
        }
        if (!budget_.Enter(at, at + 2, *count)) {
            Fail("the directories of the file hold more entries than it has room for");
            return std::nullopt;
        }
        const size_t index = dirs_.size();
        dirs_.emplace_back();
        dirs_[index].OldNext = *in_.U32(at + 2 + 12ull * *count);

        std::vector<TEntry> entries(*count);
        for (uint32_t i = 0; i < *count; ++i) {
            const uint64_t pos = at + 2 + 12ull * i;
            TEntry& e = entries[i];
            e.Tag = *in_.U16(pos);
            e.Type = *in_.U16(pos + 2);
            e.Count = *in_.U32(pos + 4);
            std::copy_n(in_.Data() + pos + 8, 4, e.Field.begin());
        }
        std::erase_if(entries, [](const TEntry& e) { return In(FreeSpaceTags, e.Tag); });
        if (entries.empty()) {
            Fail("a directory of the file holds nothing but free space");
            return std::nullopt;
        }
        for (TEntry& e : entries)
            if (!Classify(e, entries, depth))
                return std::nullopt;
        dirs_[index].Entries = std::move(entries);
        return index;
    }

    bool Classify(TEntry& e, const std::vector<TEntry>& siblings, int depth)
    {
        if (TiffValueSize(e.Type) == 0)
            return Fail("tag " + std::to_string(e.Tag) + " has a type this program does not know");
        if (FindTiffPointerTag(e.Tag) || e.Type == TypeIfd) {
            // A pointer the save cannot follow would be left leading into the rearranged file.
            const std::string what = PointedDirectoryName(e.Tag);
            const auto offsets = Integers(e);
            if (!offsets || !LeadsToDirectories(e.Tag, e.Type))
                return Fail("the pointer to " + what + " is damaged");
            e.Kind = TKind::Directories;
            for (uint64_t offset : *offsets) {
                if (offset == 0) {
                    e.Targets.push_back(None);
                    continue;
                }
                const auto child = LoadChain(offset, depth + 1, what);
                if (!child)
                    return false;
                e.Targets.push_back(*child);
            }
            return true;
        }
        if (const auto blocks = Blocks(e, siblings)) {
            e.Kind = TKind::Blocks;
            for (auto [offset, length] : *blocks) {
                if (length == 0) {
                    e.Targets.push_back(None);
                    continue;
                }
                if (!in_.InRange(offset, length))
                    return Fail("the image data of tag " + std::to_string(e.Tag) + " lies outside the file");
                AddRegion(offset, length, false);
                e.Targets.push_back(offset);
            }
            return true;
        }
        if (!Error.empty())
            return false;
        if (e.Size() <= 4)
            return true;
        e.ValueAt = *TByteReader(e.Field, in_.Order()).U32(0);
        if (!in_.InRange(e.ValueAt, e.Size()))
            return Fail("the value of tag " + std::to_string(e.Tag) + " lies outside the file");
        AddRegion(e.ValueAt, e.Size(), e.Tag == TagMakerNote);
        return true;
    }

    // The (offset, length) blocks an entry points at; none for an entry that points at no block (and
    // a reason in Error when it should but cannot be read).
    std::optional<std::vector<std::pair<uint64_t, uint64_t>>> Blocks(const TEntry& e,
                                                                     const std::vector<TEntry>& siblings)
    {
        const bool table = e.Tag == TagQTables || e.Tag == TagDcTables || e.Tag == TagAcTables;
        const auto pair = std::find_if(std::begin(BlockTags), std::end(BlockTags),
                                       [&](const TBlockTags& t) { return t.Offsets == e.Tag; });
        if (!table && pair == std::end(BlockTags))
            return std::nullopt;
        const auto offsets = Integers(e);
        if (!offsets) {
            Fail("the offsets of tag " + std::to_string(e.Tag) + " are damaged");
            return std::nullopt;
        }
        std::vector<std::pair<uint64_t, uint64_t>> blocks;
        if (table) {
            for (uint64_t offset : *offsets) {
                uint64_t length = 64;
                if (e.Tag != TagQTables) {
                    const auto counts = in_.Bytes(offset, 16);
                    length = 16;
                    for (uint8_t n : counts.value_or(std::span<const uint8_t>()))
                        length += n;
                }
                blocks.emplace_back(offset, length);
            }
            return blocks;
        }
        const auto lengths = std::find_if(siblings.begin(), siblings.end(),
                                          [&](const TEntry& s) { return s.Tag == pair->Lengths; });
        const auto sizes = lengths == siblings.end() ? std::nullopt : Integers(*lengths);
        if (!sizes || sizes->size() != offsets->size()) {
            Fail("the lengths of the image data of tag " + std::to_string(e.Tag) + " are missing or damaged");
            return std::nullopt;
        }
        for (size_t i = 0; i < offsets->size(); ++i)
            blocks.emplace_back((*offsets)[i], (*sizes)[i]);
        return blocks;
    }

    // The elements of a SHORT, LONG or IFD entry.
    std::optional<std::vector<uint64_t>> Integers(const TEntry& e) const
    {
        const uint32_t size = TiffValueSize(e.Type);
        if (e.Type != TiffShort && e.Type != TiffLong && e.Type != TypeIfd)
            return std::nullopt;
        TByteReader values(e.Field, in_.Order());
        if (e.Size() > 4)
            values = in_.Sub(*values.U32(0), e.Size());
        // A value of fewer than four bytes (one SHORT) fills only the front of the entry's field.
        if (values.Size() < e.Size())
            return std::nullopt;
        std::vector<uint64_t> result(e.Count);
        for (uint32_t i = 0; i < e.Count; ++i)
            result[i] = size == 2 ? *values.U16(2ull * i) : *values.U32(4ull * i);
        return result;
    }

    void AddRegion(uint64_t start, uint64_t length, bool pinned)
    {
        extents_.push_back({start, length, pinned, 0});
    }

    // The old bytes that directories point at, in their old order, overlapping runs as one.
    bool CopyExtents()
    {
        std::sort(extents_.begin(), extents_.end(),
                  [](const TExtent& a, const TExtent& b) { return a.Start < b.Start; });
        std::vector<TExtent> merged;
        for (const TExtent& x : extents_) {
            if (!merged.empty() && x.Start < merged.back().End()) {
                merged.back().Length = std::max(merged.back().End(), x.End()) - merged.back().Start;
                merged.back().Pinned |= x.Pinned;
            } else {
                merged.push_back(x);
            }
        }
        extents_ = std::move(merged);
        for (TExtent& x : extents_) {
            uint64_t pos = out_.Size();
            if (x.Pinned) {
                // Everything before it came from before it in the old file: it never has to move back.
                if (pos > x.Start)
                    return Fail("the maker note cannot keep its place");
                pos = x.Start;
            } else if (pos % 2 && pos != x.Start) {
                ++pos;
            }
            if (pos + x.Length > MaxOutput)
                return Fail("the saved file would be 4 GiB or larger");
            out_.Data.resize(size_t(pos), 0);
            x.NewStart = pos;
            out_.SeekEnd();
            out_.Write(*in_.Bytes(x.Start, x.Length));
        }
        return true;
    }

    uint64_t NewOffset(uint64_t old) const
    {
        const auto it = std::upper_bound(extents_.begin(), extents_.end(), old,
                                         [](uint64_t v, const TExtent& x) { return v < x.Start; });
        const TExtent& x = *std::prev(it);
        return x.NewStart + (old - x.Start);
    }

    // Offsets of the directories and of the arrays of offsets they hold, after the copied bytes.
    bool PlaceDirectories()
    {
        uint64_t pos = out_.Size();
        const auto even = [](uint64_t v) { return v + v % 2; };
        for (TDirectory& d : dirs_) {
            for (TEntry& e : d.Entries) {
                if (e.Kind != TKind::Stored && e.Size() > 4) {
                    e.ArrayAt = pos = even(pos);
                    pos += e.Size();
                }
            }
            d.NewAt = pos = even(pos);
            pos += 2 + 12 * d.Entries.size() + 4;
        }
        if (pos > MaxOutput)
            return Fail("the saved file would be 4 GiB or larger");
        out_.Data.resize(size_t(pos), 0);
        return true;
    }

    void WriteDirectories()
    {
        for (const TDirectory& d : dirs_) {
            out_.Seek(d.NewAt);
            out_.WriteU16(uint16_t(d.Entries.size()));
            for (const TEntry& e : d.Entries) {
                out_.WriteU16(e.Tag);
                out_.WriteU16(e.Type);
                out_.WriteU32(e.Count);
                const uint64_t field = out_.Position;
                if (e.Kind == TKind::Stored) {
                    if (e.Size() <= 4)
                        out_.Write(e.Field);
                    else
                        out_.WriteU32(uint32_t(NewOffset(e.ValueAt)));
                    continue;
                }
                out_.WriteU32(e.Size() > 4 ? uint32_t(e.ArrayAt) : 0);
                WriteTargets(e, e.Size() > 4 ? e.ArrayAt : field);
                out_.Seek(field + 4);
            }
            out_.WriteU32(d.Next == None ? 0 : uint32_t(dirs_[d.Next].NewAt));
        }
    }

    void WriteTargets(const TEntry& e, uint64_t at)
    {
        out_.Seek(at);
        for (uint64_t target : e.Targets) {
            uint64_t offset = 0;
            if (target != None)
                offset = e.Kind == TKind::Directories ? dirs_[target].NewAt : NewOffset(target);
            if (e.Type == TiffShort) {
                if (offset > 0xFFFF)
                    Fail("the offsets of tag " + std::to_string(e.Tag) + " no longer fit their type");
                out_.WriteU16(uint16_t(offset));
            } else {
                out_.WriteU32(uint32_t(offset));
            }
        }
    }

    TByteReader in_;
    TTiffOutStream out_;
    std::vector<TDirectory> dirs_;
    std::unordered_set<uint64_t> seen_;
    TTiffWalkBudget budget_;
    std::vector<TExtent> extents_;
};

} // namespace

bool CompactTiff(std::span<const uint8_t> file, std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    TByteReader header(file);
    if (header.Matches(0, "MM"))
        header.SetOrder(TByteOrder::BigEndian);
    else if (!header.Matches(0, "II")) {
        error = "not a TIFF file";
        return false;
    }
    const auto magic = header.U16(2);
    if (magic == 43) {
        error = "BigTIFF files are not supported";
        return false;
    }
    if (magic != 42) {
        error = "not a TIFF file";
        return false;
    }
    TCompactor compactor(file, header.Order());
    if (!compactor.Run(out)) {
        error = compactor.Error;
        out.clear();
        return false;
    }
    return true;
}
