#include "metadata/TiffMerge.h"

#include "metadata/ExifFields.h"
#include "metadata/IOParams.h"
#include "metadata/TiffReader.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace {

constexpr uint16_t TagExifIfd = 34665;
constexpr uint16_t TagGpsIfd = 34853;
constexpr uint16_t TagMakerNote = 37500;
constexpr uint16_t TagOrientation = 274;
// Offsets and byte counts of image data: the data they point at belongs to no entry.
constexpr std::pair<uint16_t, uint16_t> DataAreas[] = {{273, 279}, {324, 325}, {513, 514}};

bool StartsWith(const std::vector<uint8_t>& bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Maker notes whose offsets count from the note itself or from a TIFF header of their own: they can
// move as they are.
bool IsPositionIndependent(const std::vector<uint8_t>& note)
{
    using namespace std::string_view_literals;
    for (std::string_view prefix : {"Nikon\0\x02"sv, "OLYMPUS\0"sv, "OM SYSTEM"sv, "FUJIFILM"sv, "GENERALE"sv,
                                    "Apple iOS"sv, "LEICA CAMERA AG"sv})
        if (StartsWith(note, prefix))
            return true;
    return false;
}

TTiffTree NewTree(TByteOrder order)
{
    TTiffTree t;
    t.Order = order;
    t.Dirs.push_back(TTiffTreeDir{});
    t.Dirs[0].Changed = true;
    t.ChainLength = 1;
    t.Main = 0;
    return t;
}

void PutEntry(TTiffTreeDir& dir, TTiffTreeEntry entry)
{
    dir.Changed = true;
    if (TTiffTreeEntry* old = dir.Find(entry.Tag)) {
        // A pointer made anew (its old directory was empty or out of reach) leads to its new directory.
        if (entry.SubDirs.empty())
            entry.SubDirs = old->SubDirs;
        *old = std::move(entry);
        return;
    }
    // In tag order among the stored entries, which stay in the order they had.
    const auto at = std::find_if(dir.Entries.begin(), dir.Entries.end(),
                                 [&](const TTiffTreeEntry& e) { return e.Tag > entry.Tag; });
    dir.Entries.insert(at, std::move(entry));
}

void RemoveEntry(TTiffTreeDir& dir, uint16_t tag)
{
    const auto it = std::find_if(dir.Entries.begin(), dir.Entries.end(),
                                 [tag](const TTiffTreeEntry& e) { return e.Tag == tag; });
    if (it == dir.Entries.end())
        return;
    dir.Entries.erase(it);
    dir.Changed = true;
}

// Tags of the saved directory whose values the record holds outside the Exif field table.
constexpr uint16_t TagDocumentName = 269, TagPageName = 285, TagXmp = 700, TagIptc = 33723;

// Sets (or, for empty bytes, removes) one entry of a merged directory; a new entry goes in tag order.
void SetEntry(TTiffTreeDir& dir, uint16_t tag, uint16_t type, std::vector<uint8_t> bytes)
{
    dir.Changed = true;
    if (bytes.empty()) {
        RemoveEntry(dir, tag);
        return;
    }
    TTiffTreeEntry e;
    e.Tag = tag;
    e.Type = type;
    e.Count = uint32_t(bytes.size() / TIFFTypeSize(type));
    e.Value = std::move(bytes);
    e.Changed = true;
    PutEntry(dir, std::move(e));
}

std::vector<uint8_t> AsciiBytes(const std::string& text)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    if (!bytes.empty())
        bytes.push_back(0);
    return bytes;
}

std::string StoredText(const TTiffTreeEntry* e)
{
    std::string text = e ? std::string(e->Value.begin(), e->Value.end()) : std::string();
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// The directory that takes a field, made (with its pointer entry) when create is set. A pointer whose
// directory is empty or out of reach leads to none: a new directory takes its place.
int DirectoryOf(TTiffTree& t, TTiffDir dir, bool create)
{
    if (dir == TTiffDir::Ifd0)
        return t.Main;
    const uint16_t pointer = dir == TTiffDir::Exif ? TagExifIfd : TagGpsIfd;
    const int found = t.SubDir(t.Main, pointer);
    if (found >= 0 || !create)
        return found;
    TTiffTreeDir sub;
    sub.Kind = dir == TTiffDir::Exif ? TTiffDirKind::Exif : TTiffDirKind::Gps;
    sub.Changed = true;
    t.Dirs.push_back(std::move(sub));
    TTiffTreeEntry e;
    e.Tag = pointer;
    e.Type = TiffLong;
    e.Count = 1;
    e.Value.assign(4, 0);
    e.SubDirs = {int(t.Dirs.size()) - 1};
    e.Changed = true;
    PutEntry(t.Dirs[size_t(t.Main)], std::move(e));
    return int(t.Dirs.size()) - 1;
}

// A first directory made anew gets what the Exif standard requires of it (the table's Required rows):
// readers and validators expect them, as in any camera file. The orientation alone is what a metadata
// deletion keeps of a turned photograph, and stays alone (test JpegKeepsOnlyWhatDescribesThePixels).
void AddRequiredIfd0(TTiffTree& t, const TIOParamsVals& r)
{
    TTiffTreeDir& ifd0 = t.Dirs[size_t(t.Main)];
    if (ifd0.Entries.empty() || (ifd0.Entries.size() == 1 && ifd0.Entries[0].Tag == TagOrientation))
        return;
    for (TTiffTreeEntry& entry : RequiredFirstDirectoryEntries(r, t.Order))
        if (!ifd0.Find(entry.Tag))
            PutEntry(ifd0, std::move(entry));
}

// Puts the row's current value into the tree: replaced, added in tag order (with its directory when
// that is new), or removed when the value is empty.
void MergeField(TTiffTree& t, const TExifField& f, const TIOParamsVals& r, bool zeroWritten)
{
    int dir = DirectoryOf(t, f.Dir, false);
    const TTiffTreeEntry* old = dir >= 0 ? t.Dirs[size_t(dir)].Find(f.Tag) : nullptr;
    std::optional<TTiffTreeEntry> entry = EncodeExifField(f, r, t.Order, old, zeroWritten);
    if (!entry) {
        if (old)
            RemoveEntry(t.Dirs[size_t(dir)], f.Tag);
        return;
    }
    // Edited back to the stored value: the entry stays as it was.
    if (old && old->Type == entry->Type && old->Value == entry->Value)
        return;
    dir = DirectoryOf(t, f.Dir, true);
    PutEntry(t.Dirs[size_t(dir)], std::move(*entry));
}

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

// Some cameras write a GPS directory without a version: its position must not be lost.
bool WritesGpsIfd(const TIOParamsVals& r)
{
    return !r.EXIF_GPSVERSIONID.empty() || HasGpsData(r);
}

} // namespace

// A maker note whose values sit at offsets from the outer TIFF header (Canon, Pentax, Panasonic, Sony,
// old Olympus and others) is moved from oldPos to newPos by shifting those offsets. The directory is
// looked for at the places the makers put it; only a directory all of whose values lie inside the note
// at its old place is shifted. Gives whether the note's offsets are now right.
bool RebaseMakerNote(std::vector<uint8_t>& note, TByteOrder order, uint64_t oldPos, uint64_t newPos)
{
    if (IsPositionIndependent(note))
        return true;
    const int64_t delta = int64_t(newPos) - int64_t(oldPos);
    for (TByteOrder o :
         {order, order == TByteOrder::LittleEndian ? TByteOrder::BigEndian : TByteOrder::LittleEndian}) {
        for (uint64_t start : {0, 6, 8, 10, 12, 14}) {
            const TByteReader r(note, o);
            const auto count = r.U16(start);
            if (!count || *count == 0 || *count > 512 || !r.InRange(start + 2, 12ull * *count))
                continue;
            bool plausible = true, any = false;
            for (uint32_t i = 0; i < *count && plausible; ++i) {
                const uint64_t at = start + 2 + 12ull * i;
                const uint16_t type = *r.U16(at + 2);
                const uint64_t size = uint64_t(*r.U32(at + 4)) * TIFFTypeSize(type);
                if (type == 0 || type > 13) {
                    plausible = false;
                } else if (size > 4) {
                    const uint64_t v = *r.U32(at + 8);
                    any = true;
                    plausible =
                        v >= oldPos && v - oldPos <= note.size() && size <= note.size() - (v - oldPos);
                }
            }
            if (!plausible)
                continue;
            if (!any || delta == 0)
                return true;
            for (uint32_t i = 0; i < *count; ++i) {
                const uint64_t at = start + 2 + 12ull * i;
                const uint64_t size = uint64_t(*r.U32(at + 4)) * TIFFTypeSize(*r.U16(at + 2));
                if (size <= 4)
                    continue;
                const uint32_t v = uint32_t(int64_t(*r.U32(at + 8)) + delta);
                for (int b = 0; b < 4; ++b)
                    note[size_t(at + 8 + uint64_t(b))] =
                        uint8_t(o == TByteOrder::LittleEndian ? v >> (8 * b) : v >> (8 * (3 - b)));
            }
            // Canon ends its note with the byte order, 42 and the note's own offset.
            const size_t n = note.size();
            if (n >= 8 &&
                ((note[n - 8] == 'I' && note[n - 7] == 'I') || (note[n - 8] == 'M' && note[n - 7] == 'M'))) {
                const TByteReader tail(note,
                                       note[n - 8] == 'I' ? TByteOrder::LittleEndian : TByteOrder::BigEndian);
                if (tail.U16(n - 6) == 42 && tail.U32(n - 4) == oldPos) {
                    const uint32_t v = uint32_t(newPos);
                    for (int b = 0; b < 4; ++b)
                        note[n - 4 + size_t(b)] = uint8_t(
                            tail.Order() == TByteOrder::LittleEndian ? v >> (8 * b) : v >> (8 * (3 - b)));
                }
            }
            return true;
        }
    }
    return false;
}

TTiffTree MergeRecordIntoTree(const TIOParamsVals& r)
{
    const auto table = ExifFieldTable();
    const TTiffTree& stored = r.ExifTreeAsRead();
    const bool read = !stored.Empty() && stored.Main >= 0 && r.ExifReadValues().size() == table.size();
    TTiffTree t = read ? stored : NewTree(TByteOrder::LittleEndian);
    for (size_t i = 0; i < table.size(); ++i) {
        const TExifField& f = table[i];
        // A 0 an edit set reads as the absent tag it may replace, so it is not left to the comparison.
        if (read && !ExifZeroEdited(f, r) && ExifFieldValue(f, r) == r.ExifReadValues()[i])
            continue;
        MergeField(t, f, r, false);
    }
    if (stored.Empty())
        AddRequiredIfd0(t, r);
    // An Exif or GPS directory whose last entry went is dropped with its pointer. One read without
    // entries (its table cut off by the end of a damaged block) stays as stored.
    for (uint16_t pointer : {TagGpsIfd, TagExifIfd}) {
        const int sub = t.SubDir(t.Main, pointer);
        if (sub >= 0 && t.Dirs[size_t(sub)].Entries.empty() && t.Dirs[size_t(sub)].Changed)
            RemoveEntry(t.Dirs[size_t(t.Main)], pointer);
    }
    return t;
}

TTiffTree MergeRecordIntoNewTree(const TIOParamsVals& record, TByteOrder order)
{
    TIOParamsVals values;
    NewDirectoryValues(record, record.EXIF_HASEXIF, values);
    const bool gps = WritesGpsIfd(record);
    TTiffTree t = NewTree(order);
    for (const TExifField& f : ExifFieldTable())
        if ((f.Dir != TTiffDir::Exif || record.EXIF_HASEXIF) && (f.Dir != TTiffDir::Gps || gps))
            MergeField(t, f, values, NewDirectoryWritesZero(f, values));
    return t;
}

namespace {

struct TRange
{
    uint64_t Start = 0;
    uint64_t End = 0;
};

bool Overlaps(const TRange& a, const std::vector<TRange>& list)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const TRange& b) { return a.Start < b.End && b.Start < a.End; });
}

uint64_t TableSize(size_t entries)
{
    return 2 + 12 * uint64_t(entries) + 4;
}

class TBlockWriter
{
public:
    TBlockWriter(const TTiffTree& tree, std::vector<uint8_t> out) : t_(tree), out_(std::move(out))
    {
        order_ = tree.Order;
    }

    std::vector<uint8_t> Take() { return std::move(out_); }

    uint32_t Append(std::span<const uint8_t> bytes)
    {
        if (out_.size() % 2)
            out_.push_back(0);
        const uint32_t at = uint32_t(out_.size());
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return at;
    }

    // A slot past the end (a stored table cut short by the end of the block) grows the block.
    void Reserve(uint64_t at, uint64_t n)
    {
        if (out_.size() < at + n)
            out_.resize(size_t(at + n), 0);
    }

    void Put16(uint64_t at, uint16_t v)
    {
        Reserve(at, 2);
        const bool little = order_ == TByteOrder::LittleEndian;
        out_[at] = uint8_t(little ? v : v >> 8);
        out_[at + 1] = uint8_t(little ? v >> 8 : v);
    }
    void Put32(uint64_t at, uint32_t v)
    {
        Reserve(at, 4);
        for (int i = 0; i < 4; ++i)
            out_[at + uint64_t(i)] =
                uint8_t(order_ == TByteOrder::LittleEndian ? v >> (8 * i) : v >> (8 * (3 - i)));
    }
    std::array<uint8_t, 4> Field32(uint32_t v) const
    {
        std::vector<uint8_t> b(4);
        for (int i = 0; i < 4; ++i)
            b[size_t(i)] = uint8_t(order_ == TByteOrder::LittleEndian ? v >> (8 * i) : v >> (8 * (3 - i)));
        return {b[0], b[1], b[2], b[3]};
    }

    // The directory table at pos (count, entries, next pointer), growing the block when needed.
    void WriteTable(uint64_t pos,
                    const std::vector<std::pair<const TTiffTreeEntry*, std::array<uint8_t, 4>>>& entries,
                    uint32_t next)
    {
        Reserve(pos, TableSize(entries.size()));
        Put16(pos, uint16_t(entries.size()));
        uint64_t at = pos + 2;
        for (const auto& [e, field] : entries) {
            Put16(at, e->Tag);
            Put16(at + 2, e->Type);
            Put32(at + 4, e->Count);
            std::copy(field.begin(), field.end(), out_.begin() + ptrdiff_t(at + 8));
            at += 12;
        }
        Put32(at, next);
    }

    // The pointer entries' fields, from where their directories went.
    std::array<uint8_t, 4> PointerField(const TTiffTreeEntry& e, const std::vector<uint32_t>& placed)
    {
        return Field32(placed[size_t(e.SubDirs.front())]);
    }

protected:
    const TTiffTree& t_;
    std::vector<uint8_t> out_;
    TByteOrder order_ = TByteOrder::LittleEndian;
};

// A pointer entry whose directories the writer places: one directory, one LONG.
bool PlacesPointer(const TTiffTreeEntry& e)
{
    return e.SubDirs.size() == 1 && e.Count == 1 && (e.Type == TiffLong || e.Type == 13);
}

// --- Keeping the block ----------------------------------------------------------------------------

class TInPlaceWriter : public TBlockWriter
{
public:
    TInPlaceWriter(const TTiffTree& original, const TTiffTree& merged)
        : TBlockWriter(merged, merged.Source), orig_(original), placed_(merged.Dirs.size(), 0),
          done_(merged.Dirs.size(), false), forced_(merged.Dirs.size(), false),
          crowded_(merged.Dirs.size(), false)
    {
    }

    std::vector<uint8_t> Write()
    {
        CollectKept();
        for (size_t i = 0; i < t_.Dirs.size(); ++i)
            crowded_[i] = Crowded(i);
        // Readers expect each page after the one before it (exiftool sizes IFD1 by what follows IFD0):
        // once a page moves to the end, the tables of the pages after it follow it there.
        for (int i = 0, moved = 0; i < t_.ChainLength; ++i) {
            forced_[size_t(i)] = moved;
            moved = moved || Moves(i);
        }
        CollectRanges();
        ClearFreed();
        for (int i = 0; i < t_.ChainLength; ++i)
            Place(i);
        for (int i = 0; i + 1 < t_.ChainLength; ++i) {
            const TTiffTreeDir& d = t_.Dirs[size_t(i)];
            if (placed_[size_t(i + 1)] != d.NextOffset)
                Put32(placed_[size_t(i)] + 2 + 12ull * (Rewritten(i) ? d.Entries.size() : StoredCount(d)),
                      placed_[size_t(i + 1)]);
        }
        if (placed_[0] != t_.Dirs[0].Offset)
            Put32(4, placed_[0]);
        ClearFreed();
        return Take();
    }

private:
    uint16_t StoredCount(const TTiffTreeDir& d) const
    {
        const TByteReader r(t_.Source, order_);
        return d.Offset == 0 ? 0 : r.U16(d.Offset).value_or(0);
    }

    // Whether the directory moves: it is new, it no longer fits its stored table, or its table is
    // rewritten and shares its stored bytes with what stays.
    bool Moves(int i) const
    {
        const TTiffTreeDir& d = t_.Dirs[size_t(i)];
        return d.Offset == 0 || forced_[size_t(i)] || (d.Changed && d.Entries.size() > StoredCount(d)) ||
               (crowded_[size_t(i)] && Rewritten(i));
    }

    TRange StoredTable(const TTiffTreeDir& d) const
    {
        return {d.Offset, d.Offset + TableSize(StoredCount(d))};
    }

    // A damaged file may store values (or another directory) inside the bytes its entry count claims
    // for a table: a table written there would overwrite them.
    bool Crowded(size_t i) const
    {
        const TTiffTreeDir& d = t_.Dirs[i];
        if (d.Offset == 0)
            return false;
        const TRange table = StoredTable(d);
        if (Overlaps(table, kept_))
            return true;
        for (size_t j = 0; j < t_.Dirs.size(); ++j)
            if (j != i && t_.Dirs[j].Offset != 0 && Overlaps(table, {StoredTable(t_.Dirs[j])}))
                return true;
        return false;
    }

    bool Rewritten(int i) const
    {
        const TTiffTreeDir& d = t_.Dirs[size_t(i)];
        if (d.Changed || d.Offset == 0 || forced_[size_t(i)])
            return true;
        for (const TTiffTreeEntry& e : d.Entries)
            for (int sub : e.SubDirs)
                if (Rewritten(sub) && Moves(sub))
                    return true;
        return false;
    }

    // What stays where it is whatever moves: the header, the values no edit changed, the image data
    // and the maker note.
    void CollectKept()
    {
        kept_.push_back({0, 8});
        for (const TTiffTreeDir& d : t_.Dirs) {
            for (const TTiffTreeEntry& e : d.Entries)
                if (!e.Changed && !e.Inline())
                    kept_.push_back({e.Offset, e.Offset + e.Size()});
            for (auto [offsets, counts] : DataAreas) {
                const TTiffTreeEntry* o = d.Find(offsets);
                const TTiffTreeEntry* n = d.Find(counts);
                // The counts hold only as far as the values were read: a damaged count claims billions.
                for (uint32_t k = 0; o && n && k < o->Count && k < n->Count; ++k) {
                    const auto at = EntryNumber(t_, *o, k), size = EntryNumber(t_, *n, k);
                    if (!at || !size)
                        break;
                    kept_.push_back({*at, uint64_t(*at) + *size});
                }
            }
        }
        if (t_.MakerNote.Dir >= 0)
            kept_.push_back({t_.MakerNote.Offset, t_.MakerNote.Offset + t_.MakerNote.Reach.size()});
    }

    // What stays where it is, and what the edit leaves behind.
    void CollectRanges()
    {
        used_ = kept_;
        for (size_t i = 0; i < t_.Dirs.size(); ++i) {
            const TTiffTreeDir& d = t_.Dirs[i];
            if (d.Offset != 0 && !Moves(int(i)))
                used_.push_back(StoredTable(d));
            else if (d.Offset != 0)
                freed_.push_back(StoredTable(d));
        }
        // The stored values that no entry of the merged tree refers to any more.
        for (size_t i = 0; i < orig_.Dirs.size() && i < t_.Dirs.size(); ++i)
            for (const TTiffTreeEntry& e : orig_.Dirs[i].Entries) {
                if (e.Inline() || e.Offset == 0)
                    continue;
                const TTiffTreeEntry* now = t_.Dirs[i].Find(e.Tag);
                if (!now || now->Changed)
                    freed_.push_back({e.Offset, e.Offset + e.Size()});
            }
    }

    // Clears what the edit left behind (an old GPS position must not stay readable in the file), and
    // gives back the end of the block when it is left over: repeated edits do not grow it.
    void ClearFreed()
    {
        for (const TRange& f : freed_) {
            const uint64_t end = std::min<uint64_t>(f.End, out_.size());
            for (uint64_t at = f.Start; at < end; ++at)
                if (!Overlaps({at, at + 1}, used_) && !Overlaps({at, at + 1}, written_))
                    out_[at] = 0;
        }
        bool cut = true;
        while (cut) {
            cut = false;
            for (const TRange& f : freed_) {
                if (f.Start < out_.size() && f.End >= out_.size() && f.Start >= 8 &&
                    !Overlaps({f.Start, out_.size()}, used_) && !Overlaps({f.Start, out_.size()}, written_)) {
                    out_.resize(size_t(f.Start));
                    cut = true;
                }
            }
        }
    }

    uint32_t Place(int i)
    {
        if (done_[size_t(i)])
            return placed_[size_t(i)];
        done_[size_t(i)] = true;
        const TTiffTreeDir& d = t_.Dirs[size_t(i)];
        for (const TTiffTreeEntry& e : d.Entries)
            for (int sub : e.SubDirs)
                Place(sub);
        placed_[size_t(i)] = d.Offset;
        if (!Rewritten(i))
            return d.Offset;
        std::vector<std::pair<const TTiffTreeEntry*, std::array<uint8_t, 4>>> entries;
        for (const TTiffTreeEntry& e : d.Entries) {
            std::array<uint8_t, 4> field = e.Field;
            if (PlacesPointer(e)) {
                field = PointerField(e, placed_);
            } else if (e.Changed && e.Inline()) {
                field = {};
                std::copy(e.Value.begin(), e.Value.end(), field.begin());
            } else if (e.Changed) {
                const uint32_t at = PlaceValue(i, e);
                written_.push_back({at, at + e.Value.size()});
                field = Field32(at);
            }
            entries.emplace_back(&e, field);
        }
        uint64_t pos = d.Offset;
        if (Moves(i)) {
            if (out_.size() % 2)
                out_.push_back(0);
            pos = out_.size();
        } else if (entries.size() < StoredCount(d)) {
            freed_.push_back({pos + TableSize(entries.size()), pos + TableSize(StoredCount(d))});
        }
        WriteTable(pos, entries, d.NextOffset);
        written_.push_back({pos, pos + TableSize(entries.size())});
        placed_[size_t(i)] = uint32_t(pos);
        return uint32_t(pos);
    }

    // A changed value goes where the tag's old value was when it fits there and nothing else uses
    // that place, else to the end.
    uint32_t PlaceValue(int dir, const TTiffTreeEntry& e)
    {
        const TTiffTreeEntry* old =
            size_t(dir) < orig_.Dirs.size() ? orig_.Dirs[size_t(dir)].Find(e.Tag) : nullptr;
        if (old && !old->Inline() && old->Offset % 2 == 0 && e.Value.size() <= old->Size() &&
            old->Offset + old->Size() <= out_.size() &&
            !Overlaps({old->Offset, old->Offset + old->Size()}, used_) &&
            !Overlaps({old->Offset, old->Offset + old->Size()}, written_)) {
            std::copy(e.Value.begin(), e.Value.end(), out_.begin() + ptrdiff_t(old->Offset));
            return old->Offset;
        }
        return Append(e.Value);
    }

    const TTiffTree& orig_;
    std::vector<uint32_t> placed_;
    std::vector<bool> done_;
    std::vector<bool> forced_;
    std::vector<bool> crowded_;
    std::vector<TRange> kept_, used_, freed_, written_;
};

// --- A new block ----------------------------------------------------------------------------------

class TCompactWriter : public TBlockWriter
{
public:
    explicit TCompactWriter(const TTiffTree& tree)
        : TBlockWriter(tree, std::vector<uint8_t>(8, 0)), placed_(tree.Dirs.size(), 0)
    {
        const bool little = order_ == TByteOrder::LittleEndian;
        out_[0] = out_[1] = little ? 'I' : 'M';
        Put16(2, 42);
    }

    std::vector<uint8_t> Write()
    {
        if (t_.Main >= 0)
            Put32(4, Place(t_.Main, 0));
        return Take();
    }

private:
    // In the record's directory only what describes the photograph: the image structure of a TIFF
    // page (strips, sizes, colour map) stays with its pixels.
    bool Keeps(int dir, const TTiffTreeEntry& e) const
    {
        if (!e.Inline() && e.Value.empty())
            return false; // its value lay outside the stream
        if (dir != t_.Main)
            return true;
        return e.Tag == TagExifIfd || e.Tag == TagGpsIfd || FindExifField(TTiffDir::Ifd0, e.Tag) ||
               KeepsAsRawEntry(TTiffDir::Ifd0, e.Tag);
    }

    uint32_t Place(int i, uint32_t next)
    {
        const TTiffTreeDir& d = t_.Dirs[size_t(i)];
        for (const TTiffTreeEntry& e : d.Entries)
            if (Keeps(i, e))
                for (int sub : e.SubDirs)
                    placed_[size_t(sub)] = Place(sub, 0);
        std::vector<std::pair<const TTiffTreeEntry*, std::array<uint8_t, 4>>> entries;
        for (const TTiffTreeEntry& e : d.Entries) {
            if (!Keeps(i, e) || (!e.SubDirs.empty() && !PlacesPointer(e)))
                continue;
            std::array<uint8_t, 4> field{};
            if (PlacesPointer(e)) {
                field = PointerField(e, placed_);
            } else if (e.Tag == TagMakerNote && t_.MakerNote.Dir == i && !e.Changed) {
                // The note with what its offsets reach; offsets that count from the header follow it.
                std::vector<uint8_t> note = t_.MakerNote.Reach;
                if (out_.size() % 2)
                    out_.push_back(0);
                RebaseMakerNote(note, order_, t_.MakerNote.Offset, out_.size());
                field = Field32(Append(note));
            } else if (e.Inline()) {
                std::copy(e.Value.begin(), e.Value.end(), field.begin());
            } else {
                field = Field32(Append(e.Value));
            }
            entries.emplace_back(&e, field);
        }
        if (out_.size() % 2)
            out_.push_back(0);
        const uint64_t pos = out_.size();
        WriteTable(pos, entries, next);
        return uint32_t(pos);
    }

    std::vector<uint32_t> placed_;
};

} // namespace

std::vector<uint8_t> WriteExifBlock(const TTiffTree& original, const TTiffTree& merged)
{
    if (merged.Empty())
        return {};
    if (!merged.Source.empty())
        return TInPlaceWriter(original, merged).Write();
    return TCompactWriter(merged).Write();
}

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

// IPTC, XMP and the document and page names of the saved directory: each entry is replaced only when
// the record's value differs from the stored one, so an unedited block keeps its bytes.
void MergeTiffTextFields(TTiffTreeDir& dir, const TIOParamsVals& r)
{
    const std::vector<uint8_t> iptc = r.IPTC_INFO.SaveToTiffTagBuffer(false);
    const TTiffTreeEntry* stored = dir.Find(TagIptc);
    TIPTCInfoList storedIptc;
    if (stored)
        storedIptc.LoadFromBuffer(stored->Value.data(), stored->Value.size());
    if (storedIptc.SaveToTiffTagBuffer(false) != iptc) {
        // A block stored as bytes stays bytes; LONG is what readers expect of a new one.
        const uint16_t type = stored && TIFFTypeSize(stored->Type) == 1 ? stored->Type : uint16_t(TiffLong);
        SetEntry(dir, TagIptc, type, iptc);
    }
    stored = dir.Find(TagXmp);
    if (std::string(stored ? std::string(stored->Value.begin(), stored->Value.end()) : "") != r.XMP_INFO)
        SetEntry(dir, TagXmp, stored ? stored->Type : uint16_t(TiffByte),
                 std::vector<uint8_t>(r.XMP_INFO.begin(), r.XMP_INFO.end()));
    for (auto [tag, text] :
         {std::pair{TagDocumentName, &r.TIFF_DOCUMENTNAME}, std::pair{TagPageName, &r.TIFF_PAGENAME}})
        if (StoredText(dir.Find(tag)) != *text)
            SetEntry(dir, tag, TiffAscii, AsciiBytes(*text));
}
