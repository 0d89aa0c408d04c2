/*
 * Builds and reads the maker-note block. ReadMakerNote copies the kept entries of the note's
 * directory, with their out-of-line values, from the Exif stream into the handler's Block in
 * little-endian order, then calls Update to parse that block back into the entry list. The readers
 * go through Context, which re-points the shared mutable context at the block on every call. Block
 * may therefore be rebuilt or moved between reads, as long as Update runs after each change.
 */
#include "metadata/TagsHandler.h"

#include "metadata/ByteReader.h"

#include <algorithm>
#include <cstdint>
#include <optional>

// Entries are cleared first, so an empty block leaves none. Entry i starts at 2 + 12 i: with a
// count of 3 the entries sit at 2, 14 and 26 and need a 38-byte block, and a count the block
// cannot hold stops at the last whole entry.
void TTagsHandler::Update()
{
    context_.Entries.clear();
    const TByteReader r(Block, TByteOrder::LittleEndian);
    const auto count = r.U16(0);
    if (!count)
        return;
    for (uint64_t i = 0; i < *count; ++i) {
        const uint64_t at = 2 + 12 * i;
        if (!r.InRange(at, 12))
            break;
        TTIFFEntry e;
        e.Tag = *r.U16(at);
        e.Type = *r.U16(at + 2);
        e.Count = *r.U32(at + 4);
        e.Value = *r.U32(at + 8);
        std::copy_n(r.Data() + at + 8, 4, e.Inline.begin());
        context_.Entries.push_back(e);
    }
}

const TTIFFDirContext& TTagsHandler::Context() const
{
    context_.LittleEndian = true;
    context_.Base = 0;
    context_.Stream = TByteReader(Block, TByteOrder::LittleEndian);
    return context_;
}

std::string TTagsHandler::ReadText(uint16_t tag) const
{
    return ReadTagAscii(Context(), tag);
}

int32_t TTagsHandler::ReadInteger(uint16_t tag) const
{
    return ReadTagInteger(Context(), tag, 0);
}

int32_t TTagsHandler::ReadIntegerAt(uint16_t tag, int index) const
{
    return ReadTagIntegerAt(Context(), tag, index);
}

namespace {

constexpr uint32_t MaxMakerNoteEntries = 256;

// Reverses each unit-sized element in place. A trailing piece shorter than a unit is left as is,
// and a unit of 1 needs nothing. Example: with a unit of 2, the bytes AB CD EF become BA DC FE.
void ToLittleEndian(uint8_t* data, uint64_t size, uint16_t type)
{
    const uint32_t unit = TIFFSwapUnit(type);
    if (unit == 1)
        return;
    for (uint64_t at = 0; at + unit <= size; at += unit)
        std::reverse(data + at, data + at + unit);
}

void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

struct TKept
{
    TTIFFEntry Entry;
    uint64_t Size = 0;
    uint64_t Source = 0; // stream position of an out-of-line value
};

} // namespace

void ReadMakerNote(const TTIFFDirContext& exif, uint16_t tag, TTagsHandler& makerNote)
{
    // Clearing the block first makes every early return leave it empty, and finish still calls
    // Update so the entry list matches the block.
    makerNote.Block.clear();
    const auto finish = [&makerNote] { makerNote.Update(); };
    const auto empty = [&makerNote] {
        makerNote.Block.clear();
        makerNote.Update();
    };

    const int index = FindTag(tag, exif);
    if (index < 0)
        return finish();
    const TTIFFEntry& note = exif.Entries[size_t(index)];
    // A value field that is negative as an int32 is treated as having no offset.
    if (int32_t(note.Value) < 0)
        return finish();

    // The note's bytes, as far as the stream holds them.
    const TByteReader& stream = exif.Stream;
    const uint64_t streamSize = stream.Size();
    std::span<const uint8_t> work;
    const uint64_t noteSize = note.Size();
    // A note of at most four bytes lives in the entry's field, and a longer one is cut at the
    // stream's end. One whose offset lies past the end leaves work empty, so the count read below
    // fails.
    if (noteSize <= 4) {
        work = std::span<const uint8_t>(note.Inline.data(), size_t(noteSize));
    } else if (exif.Base + note.Value < streamSize) {
        const uint64_t at = exif.Base + note.Value;
        work = *stream.Bytes(at, std::min(noteSize, streamSize - at));
    }
    const TByteReader r(work, exif.Order());
    const auto count = r.U16(0);
    // A directory of N entries needs 2 + 12 N bytes; a note with a signature text of its own reads as
    // a count far above 256 and is left out.
    if (!count || *count > MaxMakerNoteEntries || !r.InRange(2, 12ull * *count))
        return empty();

    std::vector<TKept> kept;
    uint64_t dataSize = 0;
    for (uint32_t i = 0; i < *count; ++i) {
        const uint64_t at = 2 + 12ull * i;
        TTIFFEntry e;
        e.Tag = *r.U16(at);
        e.Type = *r.U16(at + 2);
        e.Count = *r.U32(at + 4);
        e.Value = *r.U32(at + 8);
        std::copy_n(work.data() + at + 8, 4, e.Inline.begin());
        // An unknown type refuses the whole note, not only this entry.
        if (e.Type > TiffDouble)
            return empty();
        const uint64_t size = e.Size();
        const uint64_t source = exif.Base + e.Value;
        const bool fits = size <= 4 || stream.InRange(source, size);
        // Skipped entries are those with an out-of-line value outside the stream, with a count no
        // smaller than the stream size, or with a value field of 0 or negative as an int32; the
        // value-field test applies to inline values too.
        if (!fits || e.Count >= streamSize || int32_t(e.Value) <= 0)
            continue;
        if (size > 4) {
            dataSize += size;
            // Values shared between entries could multiply the stream; an honest note never needs
            // more bytes than the stream holds.
            if (dataSize > streamSize || dataSize > UINT32_MAX / 2)
                return empty();
        }
        kept.push_back({e, size, source});
    }

    // Only kept entries are written, so the count and the table agree and no empty slot reads as an
    // entry of tag 0.
    const size_t tableEnd = 2 + 12 * kept.size();
    std::vector<uint8_t>& block = makerNote.Block;
    // The kept entries' out-of-line values follow the table in the same order, each at the offset
    // written into its slot.
    block.assign(tableEnd + size_t(dataSize), 0);
    PutU16(block, 0, uint16_t(kept.size()));
    size_t slot = 2, data = tableEnd;
    for (const TKept& k : kept) {
        PutU16(block, slot, k.Entry.Tag);
        PutU16(block, slot + 2, k.Entry.Type);
        PutU32(block, slot + 4, k.Entry.Count);
        if (k.Size > 4) {
            std::copy_n(stream.Data() + k.Source, size_t(k.Size), block.data() + data);
            if (!exif.LittleEndian)
                ToLittleEndian(block.data() + data, k.Size, k.Entry.Type);
            PutU32(block, slot + 8, uint32_t(data));
            data += size_t(k.Size);
        } else {
            std::copy_n(k.Entry.Inline.begin(), 4, block.data() + slot + 8);
            // Only the value's own bytes are swapped: a big-endian SHORT of count 1 has size 2, so
            // those two bytes are reversed and the field's other two stay as read.
            if (!exif.LittleEndian)
                ToLittleEndian(block.data() + slot + 8, k.Size, k.Entry.Type);
        }
        slot += 12;
    }
    finish();
}
