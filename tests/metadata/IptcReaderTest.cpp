/*
 * Checks the IPTC reader: the dataset table and its name lookup, parsing of APP13 slots into
 * merged named entries, tolerance of missing headers and truncated data, the editing rules of the
 * list, and reading a file through an owning TimgData. Inputs are built bottom-up: Dataset makes
 * one 0x1C-tagged dataset, Photoshop wraps datasets in a single 0x0404 image resource after the
 * "Photoshop 3.0" header, and App13Bytes prefixes the two length bytes an APP13 slot keeps ahead
 * of its payload. Each test then compares ReadByName, Count and EntryAt with what those bytes must
 * yield.
 */
#include "metadata/IptcReader.h"

#include "metadata/ExifReader.h"
#include "TestSupport.h"
#include "TiffFixture.h"

#include <gtest/gtest.h>

using namespace tifffixture;

namespace {

Bytes Dataset(uint8_t record, uint8_t dataset, const std::string& data)
{
    // Dataset(2, 90, "Town") gives 0x1C 0x02 0x5A 0x00 0x04 and the four letters: tag byte,
    // record, dataset number and a big-endian two-byte length.
    Bytes out{0x1C, record, dataset, uint8_t(data.size() >> 8), uint8_t(data.size())};
    Append(out, ToBytes(data));
    return out;
}

// An APP13 slot's bytes: two length bytes, then the payload.
std::string App13Bytes(const Bytes& payload)
{
    // The length counts its own two bytes: a 20-byte payload is prefixed 0x00 0x16.
    const size_t len = payload.size() + 2;
    std::string out{char(len >> 8), char(len)};
    out.append(payload.begin(), payload.end());
    return out;
}

// A Photoshop image resource block holding the datasets.
Bytes Photoshop(const std::vector<Bytes>& datasets)
{
    Bytes iptc;
    for (const auto& d : datasets)
        Append(iptc, d);
    // The 14-byte header includes its NUL, hence the explicit length; the one resource has id
    // 0x0404, an empty name (two zero bytes) and a four-byte size, with no pad byte after
    // odd-sized data.
    Bytes out = ToBytes(std::string("Photoshop 3.0\0", 14));
    Append(out, ToBytes("8BIM"));
    Append(out, Bytes{0x04, 0x04, 0, 0, uint8_t(iptc.size() >> 24), uint8_t(iptc.size() >> 16),
                      uint8_t(iptc.size() >> 8), uint8_t(iptc.size())});
    Append(out, iptc);
    return out;
}

} // namespace

TEST(IptcReader, DatasetTableHasItsRows)
{
    ASSERT_EQ(IptcDatasetTable.size(), 49u);
    // Name lookup ignores case: "keywords" finds the Keywords row, and an unknown name gives -1.
    EXPECT_EQ(TIPTCdata::TableIndexOfName("keywords"), 11);
    EXPECT_EQ(IptcDatasetTable[11].Tag, 25);
    EXPECT_EQ(IptcDatasetTable[48].IptcRecord, 8);
    EXPECT_EQ(IptcDatasetTable[43].Length, 2000); // ImageCaption
    EXPECT_EQ(TIPTCdata::TableIndexOfName("Nothing"), -1);
}

TEST(IptcReader, ParsesDatasetsAndMergesRepeatedOnes)
{
    TIPTCdata list(nullptr);
    list.ParseApp13(App13Bytes(Photoshop({
        Dataset(2, 0, "\x00\x02"),
        Dataset(2, 25, "a"),
        Dataset(2, 5, "Title"),
        Dataset(2, 25, "b"),
        Dataset(2, 25, "A"),
        Dataset(2, 200, "custom"),
        Dataset(3, 10, "other record"),
        Dataset(2, 20, "Blue Square"),
        Dataset(2, 90, "Town"),
    })));
    // Nine datasets give five entries in order of first appearance: the version 2:0 and the
    // record-3 dataset make none, and the three 2:25 datasets merge into one Keywords entry, "A"
    // dropped as a repeat of "a" by case.
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(list.EntryAt(0).Name, "Keywords");
    EXPECT_EQ(list.ReadByName("keywords"), "a,b"); // compared without regard to case
    EXPECT_EQ(list.ReadByName("ObjectName"), "Title");
    // Dataset 200 has no table row, so it gets a Custom_ name and caption and a length of 64.
    EXPECT_EQ(list.EntryAt(2).Name, "Custom_200");
    EXPECT_EQ(list.EntryAt(2).Caption, "Custom_200");
    EXPECT_EQ(list.EntryAt(2).Length, 64);
    EXPECT_EQ(list.ReadByName("Custom_200"), "custom");
    EXPECT_EQ(list.ReadByName("SuppCategory"), "Blue Square");
    EXPECT_EQ(list.ReadByName("City"), "Town");
    EXPECT_EQ(list.EntryAt(4).IptcRecord, 2);
    EXPECT_EQ(list.ReadByName("Missing", "default"), "default");
}

TEST(IptcReader, ScansWithoutAPhotoshopHeaderAndStopsAtTheEnd)
{
    struct Case
    {
        const char* name;
        Bytes payload;
        const char* city;
        int count;
    };
    Bytes bare(11, 0x00); // datasets scanned from position 13: two length bytes and eleven more
    Append(bare, Dataset(2, 90, "Bare"));
    // "Title runs past" is 15 bytes; cutting 6 off the end leaves 9, so the last dataset keeps
    // "Title run" and still counts as an entry.
    Bytes cut = Photoshop({Dataset(2, 90, "Town"), Dataset(2, 5, "Title runs past")});
    cut.resize(cut.size() - 6);
    // The appended dataset lies outside the resource's declared size and claims 65535 bytes with
    // only one present; the expected count of 2 shows it still yields an entry beside City.
    Bytes huge = Photoshop({Dataset(2, 90, "Town")});
    Append(huge, Bytes{0x1C, 2, 5, 0xFF, 0xFF, 'x'});
    const Case cases[] = {
        {"no photoshop header", bare, "Bare", 1},
        {"dataset cut by the end", cut, "Town", 2},
        {"length past the end", huge, "Town", 2},
        {"no dataset marker", ToBytes("Photoshop 3.0\0 nothing here"), "", 0},
        {"empty", Bytes{}, "", 0},
    };
    // Each case parses into a fresh list; ReadByName gives an empty string for an absent field.
    for (const Case& c : cases) {
        TIPTCdata list(nullptr);
        list.ParseApp13(App13Bytes(c.payload));
        EXPECT_EQ(list.ReadByName("City"), c.city) << c.name;
        EXPECT_EQ(list.Count(), c.count) << c.name;
    }
    TIPTCdata list(nullptr);
    list.ParseApp13(App13Bytes(cut));
    EXPECT_EQ(list.ReadByName("ObjectName"), "Title run");
}

TEST(IptcReader, ListOperationsKeepTheTableRules)
{
    TIPTCdata list(nullptr);
    // WriteByName returns -1 for a name outside the table and 0 once the field is written.
    EXPECT_EQ(list.WriteByName("NotAField", "x"), -1);
    EXPECT_EQ(list.WriteByName("City", "Bern"), 0);
    EXPECT_EQ(list.WriteByName("City", ""), 0); // an empty value leaves the text
    EXPECT_EQ(list.ReadByName("City"), "Bern");
    // Keyword writes merge into the old value: "SKY" repeats "sky" by case and is dropped, while
    // the quoted "a, b" stays one item with its comma.
    list.WriteByName("Keywords", "Blue Square, sky");
    list.WriteByName("Keywords", "SKY,\"a, b\",sea");
    EXPECT_EQ(list.ReadByName("Keywords"), "Blue Square,sky,\"a, b\",sea");
    list.SetOrAdd("SKIP", "1"); // the version row has tag 0: never an entry
    // Two entries remain, City and Keywords.
    EXPECT_EQ(list.Count(), 2);
    // Delete finds the name without regard to case; an absent name leaves the list as it is.
    list.Delete("city");
    EXPECT_EQ(list.IndexOfName("City"), -1);
    EXPECT_EQ(list.Count(), 1);
    list.Delete("absent");
    EXPECT_EQ(list.Count(), 1);

    EXPECT_EQ(MergeCommaLists("", "Blue Square"), "Blue Square");
    // Items are trimmed and compared without regard to case, so " B " repeats "b" and only "c" is
    // added.
    EXPECT_EQ(MergeCommaLists("a,b", " B , c "), "a,b,c");
    // Doubled quotes inside a quoted item pass through the merge untouched.
    EXPECT_EQ(MergeCommaLists("\"x \"\"y\"\"\"", "z"), "\"x \"\"y\"\"\",z");
}

// The list reads a file through its owner; the owner's reset must not free the list it runs on.
TEST(IptcReader, ReadFromFileOnTheOwnersOwnList)
{
    testsupport::TempDir dir;
    const Bytes jpeg = JpegWithSegments({{0xED, Photoshop({Dataset(2, 25, "one"), Dataset(2, 25, "two")})}});
    testsupport::WriteFileBytes(dir / "iptc.jpg", jpeg);
    testsupport::WriteFileBytes(dir / "plain.jpg", JpegWithSegments({{0xFE, ToBytes("comment")}}));

    TimgData owner;
    ASSERT_TRUE(owner.ReadFromFile(dir / "iptc.jpg"));
    ASSERT_TRUE(owner.Iptc);
    EXPECT_FALSE(owner.Iptc->HasData()); // the scan does not parse
    TIPTCdata* list = owner.Iptc.get();
    EXPECT_TRUE(list->ReadFromFile(dir / "iptc.jpg"));
    EXPECT_EQ(owner.Iptc.get(), list);
    // The keywords of both datasets are joined in one entry.
    EXPECT_EQ(list->ReadByName("Keywords"), "one,two");

    // A file without APP13 makes the read fail and leaves the list empty, the earlier keywords
    // gone.
    EXPECT_FALSE(list->ReadFromFile(dir / "plain.jpg"));
    EXPECT_EQ(list->Count(), 0);

    // An empty path means the corpus file is absent, and the rest of the test is skipped.
    const auto blue = testsupport::CopyCorpusFile("BlueSquare.jpg", dir.path());
    if (blue.empty())
        return;
    TimgData reader;
    // This list has its own reader as owner, unlike the one read through the owner above.
    TIPTCdata separate(&reader);
    EXPECT_TRUE(separate.ReadFromFile(blue));
    EXPECT_FALSE(separate.ReadByName("Keywords").empty());
    if (!testsupport::HaveProgram("exiftool"))
        return;
    std::string name, keywords;
    testsupport::RunProgram({"exiftool", "-s3", "-IPTC:ObjectName", blue.string()}, &name);
    // -s3 prints bare values and -sep joins list items with a comma, so exiftool's line matches
    // the list's joined text plus the newline ending it.
    testsupport::RunProgram({"exiftool", "-s3", "-sep", ",", "-IPTC:Keywords", blue.string()}, &keywords);
    EXPECT_EQ(separate.ReadByName("ObjectName") + "\n", name);
    EXPECT_EQ(separate.ReadByName("Keywords") + "\n", keywords); // "Blue Square" stays one keyword
}
