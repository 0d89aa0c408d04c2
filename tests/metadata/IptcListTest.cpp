/*
 * Tests TIPTCInfoList: writing its datasets to the APP13 and TIFF-tag buffers, reading them back
 * from image-resource blocks, bare dataset runs and APP13 markers, and the UserChanged flag. The
 * helpers build the expected bytes by hand. Dataset writes one short-form dataset, Resource writes
 * one image resource, and PhotoshopHeader is the header that precedes them, so each test compares
 * the list's output with an independent encoding. Items turns a list into comparable records, and
 * operator<< prints at most 20 data bytes of an item in failure messages.
 */
#include "metadata/IptcList.h"

#include "metadata/MarkerList.h"

#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Item
{
    int record, dataset;
    std::string data;
    bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Item& i)
{
    return os << i.record << ":" << i.dataset << "[" << i.data.size() << "]" << i.data.substr(0, 20);
}

TIPTCInfoList MakeList(const std::vector<Item>& items)
{
    TIPTCInfoList list;
    for (const Item& i : items)
        list.AddText(i.record, i.dataset, i.data);
    return list;
}

std::vector<Item> Items(const TIPTCInfoList& list)
{
    std::vector<Item> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back({list.GetRecord(i), list.GetDataset(i), list.GetText(i)});
    return out;
}

// Takes a by value and appends b, so each chained sum below builds a new buffer.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Str(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Big-endian, the order in which the resource sizes and extended lengths are written.
Bytes BE32(uint32_t v)
{
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// One encoded dataset with the short length form.
Bytes Dataset(int record, int dataset, const std::string& data)
{
    // The length is written as two big-endian bytes, so 23 bytes of text give 0x00 0x17.
    return Bytes{0x1C, uint8_t(record), uint8_t(dataset), uint8_t(data.size() >> 8), uint8_t(data.size())} +
           Str(data);
}

// One Photoshop image resource: "8BIM", id, Pascal name padded to even, size, data padded to even.
Bytes Resource(uint16_t id, const std::string& name, const Bytes& data)
{
    // The name is a length byte followed by its characters. Counting the length byte, an odd total
    // gets one zero, so "" and "ab" are padded and "x" is not.
    Bytes out = Str("8BIM") + Bytes{uint8_t(id >> 8), uint8_t(id), uint8_t(name.size())} + Str(name);
    if ((1 + name.size()) % 2)
        out.push_back(0);
    out = out + BE32(uint32_t(data.size())) + data;
    // The size field holds the unpadded length; the pad byte is not counted.
    if (data.size() % 2)
        out.push_back(0);
    return out;
}

// Fourteen bytes: the text and its terminating NUL, kept by the length argument.
const Bytes PhotoshopHeader = Str(std::string("Photoshop 3.0\0", 14));

bool Load(TIPTCInfoList& list, const Bytes& b)
{
    return list.LoadFromBuffer(b.data(), b.size());
}

} // namespace

// With the header, 26 bytes come before the datasets: 14 of header, 4 of signature, 2 of id, 2 of
// empty name and 4 of size. small's datasets take 7 + 6 + 7 = 20, giving 46. The TIFF form pads 22
// bytes to 24 and keeps 20 as 20, while the APP13 form keeps 22. An empty list writes nothing,
// header included.
TEST(IptcList, SerialisesBothFormsWithPadding)
{
    const std::vector<Item> small = {{2, 0, std::string("\0\2", 2)}, {2, 25, "a"}, {2, 25, "ab"}};
    const std::vector<Item> twentyTwo = {{2, 25, "0123456789"}}; // bare: 7 + 15 bytes
    const struct
    {
        const char* name;
        std::vector<Item> items;
        bool tiff, header;
        size_t length;
    } cases[] = {
        {"app13 header", small, false, true, 46},
        {"app13 bare", small, false, false, 20},
        {"tiff bare", small, true, false, 20},
        {"tiff bare padded", twentyTwo, true, false, 24},
        {"app13 bare even", twentyTwo, false, false, 22},
        {"empty", {}, false, true, 0},
        {"empty tiff", {}, true, false, 0},
    };
    for (const auto& c : cases) {
        const TIPTCInfoList list = MakeList(c.items);
        const Bytes out = c.tiff ? list.SaveToTiffTagBuffer(c.header) : list.SaveToApp13Buffer(c.header);
        EXPECT_EQ(out.size(), c.length) << c.name;
    }

    // Without a record version the header form adds none: 6 + 7 = 13 bytes of data, which is odd,
    // so one zero byte follows.
    const Bytes expected = PhotoshopHeader + Str("8BIM") + Bytes{4, 4, 0, 0} + BE32(13) +
                           Dataset(2, 25, "a") + Dataset(2, 25, "ab") + Bytes{0};
    // The list's record version goes with it.
    const Bytes withVersion = PhotoshopHeader + Str("8BIM") + Bytes{4, 4, 0, 0} + BE32(20) +
                              Dataset(2, 0, std::string("\0\2", 2)) + Dataset(2, 25, "a") +
                              Dataset(2, 25, "ab");
    EXPECT_EQ(MakeList(small).SaveToApp13Buffer(true), withVersion);
    EXPECT_EQ(MakeList({{2, 25, "a"}, {2, 25, "ab"}}).SaveToApp13Buffer(true), expected);
    // small's own 2:0 comes out once at the start, and the bare form adds no padding byte: 7 + 6 +
    // 7 = 20.
    const Bytes bare = Bytes{0x1C, 2, 0, 0, 2, 0, 2} + Dataset(2, 25, "a") + Dataset(2, 25, "ab");
    EXPECT_EQ(MakeList(small).SaveToApp13Buffer(false), bare);
}

// A 40000-byte caption does not fit the short form, so its length is written as 0x80 0x04 followed
// by four big-endian bytes. That makes 9 bytes of dataset header and a resource size of 40009,
// which is odd, hence one pad byte. The size field starts at offset 22, after 14 header, 4
// signature, 2 id and 2 name bytes.
TEST(IptcList, LongDatasetUsesTheExtendedLength)
{
    const std::string caption(40000, 'c');
    const Bytes out = MakeList({{2, 120, caption}}).SaveToApp13Buffer(true);
    ASSERT_EQ(out.size(), 26u + 9 + 40000 + 1); // odd: one pad byte
    EXPECT_EQ(Bytes(out.begin() + 22, out.begin() + 35),
              (BE32(40009) + Bytes{0x1C, 2, 120, 0x80, 0x04} + BE32(40000)));

    TIPTCInfoList back;
    ASSERT_TRUE(Load(back, out));
    EXPECT_EQ(Items(back), (std::vector<Item>{{2, 120, caption}}));

    // 32767 still fits the short form.
    const Bytes edge = MakeList({{2, 120, std::string(32767, 'e')}}).SaveToApp13Buffer(false);
    // Offset 7 skips the record version that the bare form puts first; 0x7FFF has its top bit
    // clear, so this is still the short form.
    EXPECT_EQ(Bytes(edge.begin() + 7, edge.begin() + 12), (Bytes{0x1C, 2, 120, 0x7F, 0xFF}));
}

// Each buffer states whether LoadFromBuffer finds datasets and which items it keeps. Resources are
// walked by their sizes and padding, and the first 0x0404 resource with data is the one read. A
// bare run of datasets may start after other bytes and hold any record. An extended length is read
// with two or four length bytes. A count of 0 or 5 length bytes, a huge count, or data running
// past the end stops the parse and keeps the earlier datasets.
TEST(IptcList, ParsesResourceBlocksAndBareBlocks)
{
    const Bytes kw = Dataset(2, 25, "harbour") + Dataset(2, 25, "boats");
    const std::vector<Item> kwItems = {{2, 25, "harbour"}, {2, 25, "boats"}};
    // A caption that makes the IPTC resource 28 bytes (last size byte 0x1C) or 7200 bytes (0x00001C20,
    // third size byte 0x1C): a search for the first 0x1C byte would start inside the size field.
    const Bytes size28 = Dataset(2, 120, std::string(23, 'x'));
    const Bytes size7200 = Dataset(2, 120, std::string(7195, 'y'));
    ASSERT_EQ(size28.size(), 28u);
    ASSERT_EQ(size7200.size(), 7200u);
    const Bytes resolution = Bytes{0, 0x48, 0, 0, 0, 1, 0, 1, 0, 0x48, 0, 0, 0, 1, 0, 1};

    const struct
    {
        const char* name;
        Bytes buffer;
        bool found;
        std::vector<Item> items;
    } cases[] = {
        {"size 28", PhotoshopHeader + Resource(0x0404, "", size28), true, {{2, 120, std::string(23, 'x')}}},
        {"size 7200",
         PhotoshopHeader + Resource(0x0404, "", size7200),
         true,
         {{2, 120, std::string(7195, 'y')}}},
        {"other resources first",
         PhotoshopHeader + Resource(0x03ED, "", resolution) + Resource(0x0425, "dig", Str("\x1C\x1C\x02")) +
             Resource(0x0404, "", kw),
         true, kwItems},
        {"odd name and odd data before",
         PhotoshopHeader + Resource(0x0BB7, "ab", Bytes{0x1C}) + Resource(0x0404, "x", kw), true, kwItems},
        {"datasets outside 0x0404 are not read", PhotoshopHeader + Resource(0x0425, "", kw), false, {}},
        {"resources after the IPTC are ignored",
         PhotoshopHeader + Resource(0x0404, "", kw) + Resource(0x0404, "", Dataset(2, 5, "late")), true,
         kwItems},
        {"empty IPTC resource, later one holds data",
         PhotoshopHeader + Resource(0x0404, "", {}) + Resource(0x0404, "", Dataset(2, 5, "t")),
         true,
         {{2, 5, "t"}}},
        {"resource cut short keeps whole datasets",
         PhotoshopHeader + Str("8BIM") + Bytes{4, 4, 0, 0} + BE32(500) + kw + Bytes{0x1C, 2, 120, 0, 50, 'a'},
         true, kwItems},
        {"unknown signature ends the walk",
         PhotoshopHeader + Str("XXXX") + Resource(0x0404, "", kw),
         false,
         {}},
        {"bare with record version",
         Bytes{0x1C, 2, 0, 0, 2, 0, 4} + kw,
         true,
         {{2, 0, std::string("\0\4", 2)}, {2, 25, "harbour"}, {2, 25, "boats"}}},
        {"bare after leading bytes, any record",
         Bytes{0, 0, 7} + Dataset(1, 90, "\x1B%G") + Dataset(3, 10, "z"),
         true,
         {{1, 90, "\x1B%G"}, {3, 10, "z"}}},
        {"extended length with 2 length bytes",
         Bytes{0x1C, 2, 120, 0x80, 0x02, 0x00, 0x03} + Str("abc"),
         true,
         {{2, 120, "abc"}}},
        {"extended length of 5 bytes stops", kw + Bytes{0x1C, 2, 120, 0x80, 0x05, 0, 0, 0, 0, 1, 'q'}, true,
         kwItems},
        {"extended length of 0 bytes stops", kw + Bytes{0x1C, 2, 120, 0x80, 0x00}, true, kwItems},
        {"huge extended count stops", kw + Bytes{0x1C, 2, 120, 0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 'q'}, true,
         kwItems},
        {"count past the end keeps earlier datasets", kw + Bytes{0x1C, 2, 120, 0x00, 0x09, 'a', 'b'}, true,
         kwItems},
        {"trailing zero-byte dataset",
         kw + Dataset(2, 40, ""),
         true,
         {{2, 25, "harbour"}, {2, 25, "boats"}, {2, 40, ""}}},
        {"padding after the datasets", kw + Bytes{0, 0, 0}, true, kwItems},
        {"no dataset", Str("plain text"), false, {}},
        {"header only", PhotoshopHeader, false, {}},
    };
    // Loading a file's datasets is not a user edit, so UserChanged stays false in every case.
    for (const auto& c : cases) {
        TIPTCInfoList list;
        EXPECT_EQ(Load(list, c.buffer), c.found) << c.name;
        EXPECT_EQ(Items(list), c.items) << c.name;
        EXPECT_FALSE(list.UserChanged()) << c.name;
    }
}

// An empty 2:25 in a file was lost on the next save of any other field.
TEST(IptcList, SavedFormsReadBackWithTheirRecordVersionAndEmptyItems)
{
    // The items cover an envelope dataset, the record version, an empty dataset, a caption over
    // 32767 bytes that needs the extended length, a NUL inside data and a repeated value.
    const std::vector<Item> items = {
        {1, 90, "\x1B%G"},
        {2, 0, std::string("\0\2", 2)},
        {2, 25, "one"},
        {2, 25, ""},
        {2, 25, "two"},
        {2, 120, std::string(33000, 'L')},
        {2, 5, std::string("nul\0inside", 10)},
        {2, 25, "one"},
    };
    // The bare form starts the application record with the record version: after the envelope.
    std::vector<Item> bareKept = {items[0], {2, 0, std::string("\0\2", 2)}};
    // Record 2 datasets other than 2:0 follow in list order; the list's own 2:0 is written once,
    // at the start of record 2.
    for (const Item& i : items)
        if (i.record == 2 && i.dataset != 0)
            bareKept.push_back(i);

    const TIPTCInfoList list = MakeList(items);
    const struct
    {
        const char* name;
        Bytes buffer;
        const std::vector<Item>& expected;
    } cases[] = {
        {"app13 header", list.SaveToApp13Buffer(true), items},
        {"app13 bare", list.SaveToApp13Buffer(false), bareKept},
        {"tiff bare", list.SaveToTiffTagBuffer(false), bareKept},
    };
    // The header form returns all eight items as listed, while both bare forms return bareKept.
    for (const auto& c : cases) {
        TIPTCInfoList back;
        EXPECT_TRUE(Load(back, c.buffer)) << c.name;
        EXPECT_EQ(Items(back), c.expected) << c.name;
    }
}

// Records go out in ascending number whatever order the list holds them in; the datasets of a
// record keep their order, and the bare form's record version starts the application record.
TEST(IptcList, RecordsAreWrittenInAscendingOrder)
{
    // The bare form writes v2 when the list has no 2:0 of its own, and keeps a v4 taken from the
    // list.
    const std::string v2("\0\2", 2), v4("\0\4", 2);
    const struct
    {
        const char* name;
        std::vector<Item> items;
        std::vector<Item> header, bare;
    } cases[] = {
        {"envelope after the application record",
         {{2, 0, v4}, {2, 25, "b"}, {1, 90, "\x1B%G"}, {2, 25, "a"}},
         {{1, 90, "\x1B%G"}, {2, 0, v4}, {2, 25, "b"}, {2, 25, "a"}},
         {{1, 90, "\x1B%G"}, {2, 0, v4}, {2, 25, "b"}, {2, 25, "a"}}},
        {"no record version, record 7 before 2",
         {{7, 10, "x"}, {2, 120, "c"}, {1, 90, "\x1B%G"}},
         {{1, 90, "\x1B%G"}, {2, 120, "c"}, {7, 10, "x"}},
         {{1, 90, "\x1B%G"}, {2, 0, v2}, {2, 120, "c"}, {7, 10, "x"}}},
        {"envelope only", {{1, 90, "\x1B%G"}}, {{1, 90, "\x1B%G"}}, {{1, 90, "\x1B%G"}, {2, 0, v2}}},
        {"record 3 without record 2",
         {{3, 5, "p"}, {1, 20, "f"}},
         {{1, 20, "f"}, {3, 5, "p"}},
         {{1, 20, "f"}, {2, 0, v2}, {3, 5, "p"}}},
    };
    // Both forms are loaded into the same list; each Load replaces what the previous one read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TIPTCInfoList list = MakeList(c.items);
        TIPTCInfoList back;
        ASSERT_TRUE(Load(back, list.SaveToApp13Buffer(true)));
        EXPECT_EQ(Items(back), c.header);
        ASSERT_TRUE(Load(back, list.SaveToTiffTagBuffer(false)));
        EXPECT_EQ(Items(back), c.bare);
    }
}

// AddText returns the new index and sets UserChanged, and a parse clears it. IndexOf gives the
// first match or -1, and GetText gives "" for an index outside the list.
TEST(IptcList, UserChangedFollowsEditsAndParses)
{
    TIPTCInfoList list;
    EXPECT_FALSE(list.UserChanged());
    EXPECT_EQ(list.AddText(2, 25, "k"), 0);
    EXPECT_TRUE(list.UserChanged());

    const Bytes block = MakeList({{2, 25, "a"}, {2, 25, "b"}}).SaveToApp13Buffer(true);
    EXPECT_TRUE(Load(list, block));
    EXPECT_FALSE(list.UserChanged());
    EXPECT_EQ(list.IndexOf(2, 25), 0);
    EXPECT_EQ(list.IndexOf(2, 120), -1);
    EXPECT_EQ(list.GetText(1), "b");
    EXPECT_EQ(list.GetText(2), "");
    EXPECT_EQ(list.GetText(-1), "");

    // An empty buffer leaves the flag set by the clear; a non-empty one without datasets clears it.
    EXPECT_FALSE(list.LoadFromBuffer(nullptr, 0));
    EXPECT_TRUE(list.UserChanged());
    EXPECT_FALSE(Load(list, Str("no datasets")));
    EXPECT_FALSE(list.UserChanged());

    TIPTCInfoList copy;
    // Assign from nullptr leaves the flag false, while assigning another list copies its items and
    // sets the flag.
    copy.Assign(nullptr);
    EXPECT_FALSE(copy.UserChanged());
    Load(list, block);
    copy.Assign(&list);
    EXPECT_TRUE(copy.UserChanged());
    EXPECT_EQ(Items(copy), Items(list));
    const uint8_t raw[] = {'x', 0, 'y'};
    // AddBuffer keeps all three bytes, the NUL included, and returns index 2 after the two copied
    // items.
    EXPECT_EQ(copy.AddBuffer(2, 5, 3, raw), 2);
    EXPECT_EQ(copy.GetText(2), std::string("x\0y", 3));
    copy.Clear();
    EXPECT_EQ(copy.Count(), 0);
    EXPECT_TRUE(copy.UserChanged());
}

// The stale 9:9 item is gone in every case, so LoadFromApp13Markers clears the list before reading
// the APP13 markers among the others. A block split over consecutive APP13 segments, where the
// second repeats the header, is joined before parsing. A segment without IPTC data, or with a
// broken resource, gives way to a later one, and a bare dataset run inside APP13 is read as well.
TEST(IptcList, App13MarkersJoinSplitBlocksAndSkipEmptyOnes)
{
    const Bytes caption = Dataset(2, 120, std::string(3000, 'p'));
    const Bytes whole = PhotoshopHeader + Resource(0x03ED, "", Bytes(16, 1)) +
                        Resource(0x0404, "", caption + Dataset(2, 25, "end"));
    const std::vector<Item> wholeItems = {{2, 120, std::string(3000, 'p')}, {2, 25, "end"}};
    // 1500 falls inside the 3000-byte caption, so the caption is whole only in the joined block.
    const size_t cut = 1500;
    const Bytes part1(whole.begin(), whole.begin() + cut);
    const Bytes part2 = PhotoshopHeader + Bytes(whole.begin() + cut, whole.end());
    const Bytes otherOnly = PhotoshopHeader + Resource(0x03ED, "", Bytes(16, 1));
    const Bytes second = PhotoshopHeader + Resource(0x0404, "", Dataset(2, 25, "second"));
    // Declares 900 bytes of data but holds three.
    const Bytes truncated = PhotoshopHeader + Str("8BIM") + Bytes{4, 4, 0, 0} + BE32(900) + Bytes{1, 2, 3};

    const struct
    {
        const char* name;
        std::vector<std::pair<int, Bytes>> markers;
        bool found;
        std::vector<Item> items;
    } cases[] = {
        {"split over two segments",
         {{0xE1, Str("Exif")}, {0xED, part1}, {0xED, part2}, {0xFE, Str("c")}},
         true,
         wholeItems},
        {"only the second holds datasets",
         {{0xED, otherOnly}, {0xE2, Str("x")}, {0xED, second}},
         true,
         {{2, 25, "second"}}},
        {"consecutive, first without IPTC", {{0xED, otherOnly}, {0xED, second}}, true, {{2, 25, "second"}}},
        {"broken first segment", {{0xED, truncated}, {0xED, second}}, true, {{2, 25, "second"}}},
        {"bare block in APP13", {{0xED, Dataset(2, 25, "bare")}}, true, {{2, 25, "bare"}}},
        {"no APP13", {{0xE1, Str("Exif")}}, false, {}},
    };
    for (const auto& c : cases) {
        TMarkerList markers;
        for (const auto& [type, payload] : c.markers)
            ASSERT_TRUE(markers.Add(type, payload)) << c.name;
        TIPTCInfoList list;
        list.AddText(9, 9, "stale");
        EXPECT_EQ(list.LoadFromApp13Markers(markers), c.found) << c.name;
        EXPECT_EQ(Items(list), c.items) << c.name;
    }
}
