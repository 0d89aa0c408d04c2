// The maker-note block: a maker's directory copied into one little-endian block with its values
// moved in, read back by tag; notes that are no directory, unknown types and hostile entries.
#include "metadata/TagsHandler.h"

#include "metadata/IOParams.h"
#include "TiffFixture.h"
#include "metadata/TiffReader.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

using tifffixture::Append;
using tifffixture::Bytes;
using tifffixture::TiffBuilder;

// One entry of the hand-built maker-note directory; tag, type and count are written in the chosen
// byte order, and Value must already be in that order.
struct TNoteEntry
{
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    Bytes Value;                    // inline when 4 bytes or fewer, else placed after the table
    std::optional<uint32_t> Offset; // a value field written as it is
};

// Writes v as two bytes, high byte first when big is set and low byte first otherwise, e.g. 0x0102
// gives 01 02 or 02 01; Be32 does the same with four bytes.
Bytes Be16(uint16_t v, bool big)
{
    return big ? Bytes{uint8_t(v >> 8), uint8_t(v)} : Bytes{uint8_t(v), uint8_t(v >> 8)};
}
Bytes Be32(uint32_t v, bool big)
{
    return big ? Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}
               : Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// A maker-note directory that will stand at offset where from the TIFF header: count, entries, a
// zero next offset, then the out-of-line values.
Bytes MakerDirectory(bool big, uint32_t where, const std::vector<TNoteEntry>& entries)
{
    Bytes table = Be16(uint16_t(entries.size()), big), values;
    // Out-of-line values start after the count, the 12-byte entries and the 4-byte next offset,
    // counted from the header: at where 8 with two entries, 8 + 2 + 24 + 4 = 38.
    uint32_t valueAt = where + 2 + 12 * uint32_t(entries.size()) + 4;
    for (const TNoteEntry& e : entries) {
        Append(table, Be16(e.Tag, big));
        Append(table, Be16(e.Type, big));
        Append(table, Be32(e.Count, big));
        if (e.Offset) {
            Append(table, Be32(*e.Offset, big));
        } else if (e.Value.size() <= 4) {
            // Inline values are zero-padded to the 4-byte field, so a single SHORT fills only its
            // first two bytes.
            Bytes v = e.Value;
            v.resize(4);
            Append(table, v);
        } else {
            // Each longer value gets the next offset in the value area, and valueAt moves past it,
            // so values never overlap.
            Append(table, Be32(valueAt, big));
            Append(values, e.Value);
            valueAt += uint32_t(e.Value.size());
        }
    }
    // A zero next-directory offset ends the table, and the value area follows directly, so the
    // returned bytes are the whole note.
    Append(table, Bytes(4, 0));
    Append(table, values);
    return table;
}

Bytes Shorts(const std::vector<uint16_t>& v, bool big)
{
    Bytes out;
    for (uint16_t x : v)
        Append(out, Be16(x, big));
    return out;
}

// A stream of base junk bytes, an 8-byte header place and the note at header offset 8, with the Exif
// context that points at it.
struct TNoteStream
{
    // Stream holds the filler, the header slot and the note; Base is where the header starts in
    // Stream, so the note lies at Stream offset Base + 8.
    Bytes Stream;
    uint32_t Base = 0;
    uint32_t NoteSize = 0;
    bool Big = false;

    // Builds an Exif directory context holding only the maker-note entry, tag 37500, UNDEFINED,
    // count NoteSize; valueField is the note's offset from the header, 8 where NoteStream put it,
    // and cases pass other values to point elsewhere.
    TTIFFDirContext Exif(uint32_t valueField = 8) const
    {
        TTIFFDirContext c;
        c.LittleEndian = !Big;
        c.Stream = TByteReader(Stream);
        c.Base = Base;
        TTIFFEntry e;
        e.Tag = 37500;
        e.Type = TiffUndefined;
        e.Count = NoteSize;
        e.Value = valueField;
        c.Entries.push_back(e);
        return c;
    }
};

TNoteStream NoteStream(bool big, const std::vector<TNoteEntry>& entries, uint32_t base = 0)
{
    TNoteStream s;
    s.Big = big;
    s.Base = base;
    // Base + 8 filler bytes put the note at header offset 8, the place MakerDirectory was told it
    // would stand.
    s.Stream.assign(base + 8, 0xEE);
    const Bytes note = MakerDirectory(big, 8, entries);
    s.NoteSize = uint32_t(note.size());
    Append(s.Stream, note);
    return s;
}

TEST(TagsHandlerTest, CanonNoteIsCopiedWholeInEitherOrder)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        // Element i is 3i + 1, so element 0 is 1 and element 39 is 118.
        std::vector<uint16_t> settings(40);
        for (size_t i = 0; i < settings.size(); ++i)
            settings[i] = uint16_t(3 * i + 1);
        double two = 2.5;
        uint64_t twoBits;
        // The double's 64 bits are written as two halves so that the 8 bytes are the double in the
        // file's order: MM writes the high half first, II the low half first, each half in its own
        // order.
        std::memcpy(&twoBits, &two, 8);
        Bytes twoBytes;
        Append(twoBytes, Be32(uint32_t(big ? twoBits >> 32 : twoBits), big));
        Append(twoBytes, Be32(uint32_t(big ? twoBits : twoBits >> 32), big));

        // The directory content does not depend on the position argument; position only changes
        // the offsets MakerDirectory writes.
        const auto entries = [&](uint32_t) {
            std::vector<TNoteEntry> e{
                {1, TiffShort, 40, Shorts(settings, big), {}},
                {6, TiffAscii, 14, tifffixture::ToBytes(std::string_view("Canon EOS 40D\0", 14)), {}},
                {7, TiffShort, 2, Shorts({11, 22}, big), {}},
                {8,
                 TiffLong,
                 3,
                 [&] {
                     Bytes b;
                     for (uint32_t x : {100000u, 200000u, 300000u})
                         Append(b, Be32(x, big));
                     return b;
                 }(),
                 {}},
                {9,
                 TiffRational,
                 1,
                 [&] {
                     Bytes b = Be32(1, big);
                     Append(b, Be32(3, big));
                     return b;
                 }(),
                 {}},
                {10, TiffDouble, 1, twoBytes, {}},
            };
            // Tags 11 to 24 add 14 one-SHORT entries worth tag × 10, bringing the count to 20; tag
            // 24 holds 240.
            for (uint16_t tag = 11; tag <= 24; ++tag)
                e.push_back({tag, TiffShort, 1, Shorts({uint16_t(tag * 10)}, big), {}});
            return e;
        };
        TiffBuilder t(big);
        t.Ascii(0, 271, "Canon");
        const int exif = t.AddIfd();
        t.SubIfd(0, 34665, exif);
        // Measured at position 0, because where changes offset values but not the size; Deferred
        // later calls back with the note's real place, so its out-of-line offsets count from the
        // real header.
        const uint32_t noteSize = uint32_t(MakerDirectory(big, 0, entries(0)).size());
        t.Deferred(exif, 37500, TiffUndefined, noteSize,
                   [&](uint32_t where) { return MakerDirectory(big, where, entries(where)); });
        TIOParamsVals rec;
        TProgressRec progress;
        const Bytes file = t.Build();
        // Reading the whole file fills the record's maker-note block along the way.
        ReadTiffStream(TByteReader(file), {}, progress, rec);

        const TTagsHandler& note = rec.EXIF_MAKERNOTE;
        ASSERT_FALSE(note.Block.empty());
        // The block's first two bytes are its entry count read little-endian even for the MM file,
        // as the block is rebuilt in one order.
        EXPECT_EQ(note.Block[0] | note.Block[1] << 8, 20);
        ASSERT_EQ(note.Entries().size(), 20u);
        EXPECT_EQ(note.ReadIntegerAt(1, 0), 1);
        EXPECT_EQ(note.ReadIntegerAt(1, 39), 118);
        // Index 40 lies past the 40 stored SHORTs and reads 0, just as a tag the note lacks does.
        EXPECT_EQ(note.ReadIntegerAt(1, 40), 0);
        EXPECT_EQ(note.ReadText(6), "Canon EOS 40D");
        EXPECT_EQ(note.ReadIntegerAt(7, 1), 22);
        EXPECT_EQ(note.ReadIntegerAt(8, 2), 300000);
        EXPECT_EQ(note.ReadInteger(24), 240);
        EXPECT_EQ(note.ReadInteger(99), 0);
        // Rationals are two LONGs and a DOUBLE one 8-byte number: each turned as such.
        TTIFFDirContext block;
        // A context over the block lets the ordinary tag readers run on it; ReadTagRational
        // divides the two LONGs 1 and 3.
        block.Stream = TByteReader(note.Block);
        block.Entries = note.Entries();
        EXPECT_DOUBLE_EQ(ReadTagRational(block, 9), 1.0 / 3.0);
        const int at = FindTag(10, block);
        ASSERT_GE(at, 0);
        double read = 0;
        // For a value over 4 bytes, Value is its offset inside Block, so the double can be copied
        // straight out of it.
        std::memcpy(&read, note.Block.data() + block.Entries[size_t(at)].Value, 8);
        EXPECT_EQ(read, 2.5);
        // Every value lies inside the block, after the table.
        for (const TTIFFEntry& e : note.Entries())
            if (e.Size() > 4) {
                EXPECT_LE(e.Value + e.Size(), note.Block.size());
            }

        // Copying the record carries the block and its table.
        TIOParamsVals copy;
        // The copy must read the same array element as the source record.
        CopyExifFields(rec, copy);
        EXPECT_EQ(copy.EXIF_MAKERNOTE.ReadIntegerAt(1, 39), 118);
    }
}

struct TBlockCase
{
    // Name labels the case, Make builds the stream for one byte order, Check inspects the handler
    // afterwards and ValueField is the note offset written into the Exif entry.
    const char* Name;
    std::function<TNoteStream(bool big)> Make;
    std::function<void(const TTagsHandler&)> Check;
    uint32_t ValueField = 8;
};

// Lets googletest print a parameter by its name instead of as raw bytes.
void PrintTo(const TBlockCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Passes only when both the block and its entry table are empty.
void ExpectEmpty(const TTagsHandler& h)
{
    EXPECT_TRUE(h.Block.empty());
    EXPECT_TRUE(h.Entries().empty());
}

const std::vector<TBlockCase> BlockCases = {
    {"SignatureTextIsNoDirectory",
     [](bool big) {
         TNoteStream s = NoteStream(big, {});
         const Bytes text = tifffixture::ToBytes(
             std::string_view("Nikon\0\x02\x10\0\0MM\0*\0\0\0\x08\0\x01\0\x01\0\x07", 24));
         // The stream is cut back to the 8 bytes before the note, and 24 bytes of signature text
         // stand where the directory would start.
         s.Stream.resize(8);
         Append(s.Stream, text);
         s.NoteSize = uint32_t(text.size());
         return s;
     },
     ExpectEmpty},
    {"UnknownTypeEmptiesTheBlock",
     [](bool big) {
         // Entry 2 has type 13, which the reader rejects, and that empties the whole block, valid
         // entry 1 included.
         return NoteStream(big, {{1, TiffShort, 1, Shorts({5}, big), {}}, {2, 13, 1, Be32(1, big), {}}});
     },
     ExpectEmpty},
    // Only kept entries are written: the count says 1 and no zero slot follows.
    {"InlineZeroIsLeftOut",
     [](bool big) {
         return NoteStream(
             big, {{1, TiffShort, 1, Shorts({0}, big), {}}, {2, TiffShort, 1, Shorts({5}, big), {}}});
     },
     [](const TTagsHandler& h) {
         // The count plus one 12-byte entry and no next offset; the dropped tag still reads 0
         // through ReadInteger.
         ASSERT_EQ(h.Block.size(), 2u + 12u);
         EXPECT_EQ(h.Block[0], 1);
         ASSERT_EQ(h.Entries().size(), 1u);
         EXPECT_EQ(h.ReadInteger(1), 0);
         EXPECT_EQ(h.ReadInteger(2), 5);
     }},
    // Two entries need 26 bytes; with 25 the second entry would be read past the note.
    {"DirectoryShorterThanItsCount",
     [](bool big) {
         // 2 + 2 × 12 = 26 bytes hold the count and both entries.
         TNoteStream s = NoteStream(
             big, {{1, TiffShort, 1, Shorts({5}, big), {}}, {2, TiffShort, 1, Shorts({6}, big), {}}});
         s.Stream.resize(8 + 25);
         s.NoteSize = 25;
         return s;
     },
     ExpectEmpty},
    {"ValueOutsideTheStreamIsLeftOut",
     [](bool big) {
         // Entry 1 is four LONGs, 16 bytes at an offset far past the stream's end, so it is
         // dropped while entry 2 stays.
         return NoteStream(big, {{1, TiffLong, 4, {}, 0x7FFFFFF0u}, {2, TiffShort, 1, Shorts({6}, big), {}}});
     },
     [](const TTagsHandler& h) {
         ASSERT_EQ(h.Entries().size(), 1u);
         EXPECT_EQ(h.ReadInteger(2), 6);
     }},
    // 0x40000001 LONGs wrap to 4 bytes in 32 bits and would pass as an inline value.
    {"CountTimesSizeWrapIsLeftOut",
     [](bool big) {
         return NoteStream(
             big, {{1, TiffLong, 0x40000001u, Be32(7, big), {}}, {2, TiffShort, 1, Shorts({6}, big), {}}});
     },
     [](const TTagsHandler& h) {
         ASSERT_EQ(h.Entries().size(), 1u);
         EXPECT_EQ(h.Entries()[0].Tag, 2);
     }},
    // The header lies 100 bytes into the stream: a value that fits seen from the header but not from
    // the stream's start is outside.
    {"ValueCheckedAtItsAbsolutePosition",
     [](bool big) {
         // The probe only measures: its stream is 108 + 26 = 134 bytes, so relativeEnd is 34 and
         // the offset below is 84; the real stream has 138 bytes, and 84 + 8 = 92 fits them, but
         // from Base the value spans 184 to 192.
         TNoteStream probe = NoteStream(big, {{1, TiffShort, 4, Shorts({1, 2, 3, 4}, big), {}}}, 100);
         const uint32_t relativeEnd = uint32_t(probe.Stream.size()) - 100;
         return NoteStream(
             big, {{1, TiffShort, 4, {}, relativeEnd + 50}, {2, TiffShort, 1, Shorts({6}, big), {}}}, 100);
     },
     [](const TTagsHandler& h) {
         ASSERT_EQ(h.Entries().size(), 1u);
         EXPECT_EQ(h.ReadInteger(2), 6);
     }},
    {"NegativeNoteOffset",
     [](bool big) {
         // A note offset with the top bit set leaves the block empty.
         return NoteStream(big, {{2, TiffShort, 1, Shorts({6}, big), {}}});
     },
     ExpectEmpty, 0x80000000u},
    {"NoteOutsideTheStream",
     [](bool big) {
         // The note offset lies far past the stream's end, so no note is read.
         return NoteStream(big, {{2, TiffShort, 1, Shorts({6}, big), {}}});
     },
     ExpectEmpty, 0x7FFFFFF0u},
    {"NoEntries", [](bool big) { return NoteStream(big, {}); },
     [](const TTagsHandler& h) {
         // A note without entries keeps just its two-byte zero count.
         EXPECT_EQ(h.Block, (Bytes{0, 0}));
         EXPECT_TRUE(h.Entries().empty());
     }},
    // Many entries sharing one large value could make the block far larger than the file.
    {"SharedValuesCannotMultiply",
     [](bool big) {
         std::vector<TNoteEntry> entries;
         for (uint16_t tag = 1; tag <= 200; ++tag)
             entries.push_back({tag, TiffUndefined, 2000, {}, 8 + 2 + 12 * 200 + 4});
         TNoteStream s = NoteStream(big, entries);
         Append(s.Stream, Bytes(2000, 1));
         s.NoteSize += 2000;
         return s;
     },
     ExpectEmpty},
};

class TagsHandlerBlockTest : public testing::TestWithParam<std::tuple<TBlockCase, bool>>
{
};

TEST_P(TagsHandlerBlockTest, Block)
{
    // Each case comes paired with a byte order from the combined parameters.
    const auto& [c, big] = GetParam();
    const TNoteStream s = c.Make(big);
    TTagsHandler h;
    h.Block = {9, 9, 9}; // a previous note is always replaced
    // The context's only entry is the maker note, and the same tag 37500 is asked for.
    ReadMakerNote(s.Exif(c.ValueField), 37500, h);
    c.Check(h);
}

// Every block case runs in both byte orders, named with an _MM or _II suffix.
INSTANTIATE_TEST_SUITE_P(Cases, TagsHandlerBlockTest,
                         testing::Combine(testing::ValuesIn(BlockCases), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) ? "_MM" : "_II");
                         });

TEST(TagsHandlerTest, MissingNoteGivesAnEmptyBlock)
{
    TTIFFDirContext exif;
    TTagsHandler h;
    // A prefilled block, indexed by Update, stands for a note left from an earlier read.
    h.Block = {1, 0, 1, 0, 3, 0, 1, 0, 0, 0, 7, 0, 0, 0};
    h.Update();
    // The context has no entries, so there is no note to find and the old block and table must
    // both go.
    ReadMakerNote(exif, 37500, h);
    EXPECT_TRUE(h.Block.empty());
    EXPECT_TRUE(h.Entries().empty());
    EXPECT_EQ(h.ReadInteger(1), 0);
    EXPECT_EQ(h.ReadText(1), "");
}

} // namespace
