#include "metadata/TiffCompact.h"

#include "TiffFixture.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffTree.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <tuple>

using namespace tifffixture;

namespace {

bool Contains(const Bytes& bytes, std::string_view text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// A one-page file whose single strip ("PIXELS") is appended after the directories.
Bytes OnePage(TiffBuilder b, bool withLengths = true)
{
    const auto build = [&](uint32_t at) {
        TiffBuilder c = b;
        c.Long(0, 256, {6}).Long(0, 257, {1}).AtOffset(0, 273, TiffLong, 1, at);
        if (withLengths)
            c.Long(0, 279, {6});
        return c.Build();
    };
    Bytes file = build(uint32_t(build(0).size()));
    Append(file, ToBytes("PIXELS"));
    return file;
}

} // namespace

TEST(TiffCompactTest, RefusesWhatItCannotLayOutAgain)
{
    TiffBuilder loop;
    loop.Long(0, 256, {1}).Next(0, 0);
    TiffBuilder outside;
    outside.AtOffset(0, 270, TiffAscii, 20, 0xFFF0);
    TiffBuilder unknownType;
    unknownType.Add(0, 50000, 99, 1, {1, 2, 3, 4});
    Bytes bigTiff = {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    const struct
    {
        const char* Name;
        Bytes File;
        const char* Reason;
    } cases[] = {
        {"chain loop", loop.Build(), "a directory of the file is reached twice (a loop)"},
        {"value outside", outside.Build(), "the value of tag 270 lies outside the file"},
        {"unknown type", unknownType.Build(), "tag 50000 has a type this program does not know"},
        {"strips without lengths", OnePage(TiffBuilder(), false),
         "the lengths of the image data of tag 273 are missing or damaged"},
        {"BigTIFF", bigTiff, "BigTIFF files are not supported"},
        {"not a TIFF", ToBytes("GIF89a and more"), "not a TIFF file"},
        {"no directory", {'I', 'I', 42, 0, 0, 0, 0, 0}, "the file has no image directory"},
    };
    for (const auto& c : cases) {
        Bytes out = {1};
        std::string error;
        EXPECT_FALSE(CompactTiff(c.File, out, error)) << c.Name;
        EXPECT_EQ(error, c.Reason) << c.Name;
        EXPECT_TRUE(out.empty()) << c.Name;
    }
}

// Bytes no directory reaches (an old directory, free space as the writer left it) do not come along;
// what is reached keeps its bytes, and a compact file compacts to itself.
TEST(TiffCompactTest, OnlyWhatDirectoriesReachIsWritten)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        TiffBuilder b(big);
        const int exif = b.AddIfd();
        b.Ascii(0, 270, "kept caption").SubIfd(0, 34665, exif).Ascii(exif, 36867, "2024:01:02 03:04:05");
        Bytes file = OnePage(b);
        const uint32_t secret = uint32_t(file.size());
        Append(file, ToBytes("SECRET GPS POSITION"));
        // FreeOffsets pointing at the dead bytes: a compact file has no free space.
        TiffBuilder withFree = b;
        withFree.AtOffset(0, 288, TiffLong, 1, secret).Long(0, 289, {19});
        Bytes freeFile = OnePage(withFree);
        Append(freeFile, ToBytes("SECRET GPS POSITION"));
        for (const Bytes& input : {file, freeFile}) {
            Bytes once, twice;
            std::string error;
            ASSERT_TRUE(CompactTiff(input, once, error)) << error;
            EXPECT_FALSE(Contains(once, "SECRET"));
            EXPECT_TRUE(Contains(once, "PIXELS"));
            EXPECT_LT(once.size(), input.size());
            TTiffTree tree;
            ASSERT_TRUE(ReadTiffTree(TByteReader(once), 0, {}, tree));
            EXPECT_EQ(tree.Dirs[0].Find(288), nullptr);
            const TTiffTreeEntry* date = tree.Dirs[size_t(tree.SubDir(0, 34665))].Find(36867);
            ASSERT_NE(date, nullptr);
            EXPECT_EQ(std::string(date->Value.begin(), date->Value.end()),
                      std::string("2024:01:02 03:04:05\0", 20));
            const uint32_t strip = *EntryNumber(tree, *tree.Dirs[0].Find(273));
            EXPECT_EQ(std::string(once.begin() + strip, once.begin() + strip + 6), "PIXELS");
            ASSERT_TRUE(CompactTiff(once, twice, error)) << error;
            EXPECT_EQ(twice, once);
        }
    }
}

// TIFF allows SHORT as well as LONG for the strip offsets and byte counts; the values fit the entry's
// field when there are one or two of them.
TEST(TiffCompactTest, ShortStripOffsetsAndCounts)
{
    const struct
    {
        const char* Name;
        uint16_t OffsetType, CountType;
        int Strips;
    } cases[] = {
        {"SHORT offset, LONG count", TiffShort, TiffLong, 1},
        {"LONG offset, SHORT count", TiffLong, TiffShort, 1},
        {"both SHORT", TiffShort, TiffShort, 1},
        {"two SHORT strips", TiffShort, TiffShort, 2},
        {"three SHORT strips out of line", TiffShort, TiffShort, 3},
    };
    for (const auto& c : cases) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (big ? " MM" : " II"));
            const uint32_t strip = 6 / uint32_t(c.Strips);
            const auto build = [&](uint32_t at) {
                TiffBuilder b(big);
                b.Ascii(0, 270, "short strips").Long(0, 256, {6}).Long(0, 257, {1});
                std::vector<uint32_t> offsets, counts;
                for (int i = 0; i < c.Strips; ++i) {
                    offsets.push_back(at + uint32_t(i) * strip);
                    counts.push_back(strip);
                }
                for (const auto& [tag, type, values] : {std::tuple{uint16_t(273), c.OffsetType, offsets},
                                                        std::tuple{uint16_t(279), c.CountType, counts}}) {
                    if (type == TiffShort)
                        b.Short(0, tag, std::vector<uint16_t>(values.begin(), values.end()));
                    else
                        b.Long(0, tag, values);
                }
                return b.Build();
            };
            Bytes file = build(uint32_t(build(0).size()));
            Append(file, ToBytes("PIXELS"));
            Append(file, ToBytes("unreached"));
            Bytes out;
            std::string error;
            ASSERT_TRUE(CompactTiff(file, out, error)) << error;
            EXPECT_FALSE(Contains(out, "unreached"));
            TTiffTree tree;
            ASSERT_TRUE(ReadTiffTree(TByteReader(out), 0, {}, tree));
            const TTiffTreeEntry* offsets = tree.Dirs[0].Find(273);
            ASSERT_NE(offsets, nullptr);
            EXPECT_EQ(offsets->Type, c.OffsetType);
            std::string pixels;
            for (int i = 0; i < c.Strips; ++i) {
                const uint32_t at = *EntryNumber(tree, *offsets, uint32_t(i));
                pixels.append(out.begin() + at, out.begin() + at + strip);
            }
            EXPECT_EQ(pixels, "PIXELS");
        }
    }
}

// A maker note whose offsets count from the TIFF header keeps its place, whatever went before it, and so
// does the data its offsets reach past its byte count, and a second compaction changes nothing. Also
// when another entry claims most of the file's bytes as its value, so that a reader's value budget
// leaves the note's value out: how far the note reaches does not depend on that.
TEST(TiffCompactTest, MakerNoteKeepsItsOffset)
{
    for (bool overBudget : {false, true}) {
        SCOPED_TRACE(overBudget ? "values over the budget" : "plain");
        TiffBuilder b;
        const int exif = b.AddIfd();
        b.Long(0, 256, {1}).SubIfd(0, 34665, exif);
        if (overBudget)
            b.AtOffset(0, 50001, TiffShort, 50, 8);
        b.Deferred(exif, 37500, TiffUndefined, 38, [](uint32_t where) {
            TiffBuilder note;
            Bytes n = note.U16(2);
            // Tag 1: 8 bytes at an absolute offset inside the note; tag 2: 8 bytes right after the note.
            for (auto [tag, at] : {std::pair{1u, where + 30}, std::pair{2u, where + 38}}) {
                Append(n, note.U16(uint16_t(tag)));
                Append(n, note.U16(TiffAscii));
                Append(n, note.U32(8));
                Append(n, note.U32(at));
            }
            Append(n, note.U32(0));
            Append(n, ToBytes("absolute"));
            return n;
        });
        // The note is the file's last value: what follows it is reached only from inside the note.
        Bytes file = b.Build();
        Append(file, ToBytes("OUTSIDE!"));
        TTiffTree before;
        ASSERT_TRUE(ReadTiffTree(TByteReader(file), 0, {}, before));
        ASSERT_NE(before.MakerNote.Dir, -1);
        Bytes out, twice;
        std::string error;
        ASSERT_TRUE(CompactTiff(file, out, error)) << error;
        TTiffTree after;
        ASSERT_TRUE(ReadTiffTree(TByteReader(out), 0, {}, after));
        ASSERT_NE(after.MakerNote.Dir, -1);
        EXPECT_EQ(after.MakerNote.Offset, before.MakerNote.Offset);
        const auto text = [&](uint32_t at) { return std::string(out.begin() + at, out.begin() + at + 8); };
        EXPECT_EQ(text(before.MakerNote.Offset + 30), "absolute");
        EXPECT_EQ(text(before.MakerNote.Offset + 38), "OUTSIDE!");
        ASSERT_TRUE(CompactTiff(out, twice, error)) << error;
        EXPECT_EQ(twice, out);
    }
}

// A note whose entry count claims more entries than its byte count holds: what follows the note (here
// an old value no directory reaches, which happens to read like an entry) is no part of it. Taken as
// the note's, it would be carried into the saved file, and a second save would find other bytes there.
TEST(TiffCompactTest, MakerNoteTableCutShortDoesNotReachPastTheNote)
{
    TiffBuilder b;
    const int exif = b.AddIfd();
    b.Long(0, 256, {1}).SubIfd(0, 34665, exif);
    Bytes note = b.U16(2);
    Append(note, {1, 0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    b.Undefined(exif, 37500, note);
    Bytes file = b.Build();
    // Tag 2, ASCII, 4 characters inline.
    Append(file, {2, 0, 2, 0, 4, 0, 0, 0, 'G', 'P', 'S', '!', 0, 0, 0, 0});
    TTiffTree tree;
    ASSERT_TRUE(ReadTiffTree(TByteReader(file), 0, {}, tree));
    EXPECT_EQ(tree.MakerNote.Reach, note);
    Bytes once, twice;
    std::string error;
    ASSERT_TRUE(CompactTiff(file, once, error)) << error;
    EXPECT_FALSE(Contains(once, "GPS!"));
    ASSERT_TRUE(CompactTiff(once, twice, error)) << error;
    EXPECT_EQ(twice, once);
}
