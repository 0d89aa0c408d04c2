/*
 * Tests TMarkerList, a list of typed byte payloads, and the Exif helpers that read it. MakeList
 * builds a list through Add, and Contents reads it back by index. Each check then compares whole
 * lists as Describe text. The cases cover Sort order, the payload size limit on Add and SetMarker,
 * editing and copying, the Exif APP1 header test, and how a split Exif block is counted and
 * joined.
 */
#include "metadata/MarkerList.h"

#include "metadata/ExifSegments.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One marker as the tests see it. The payload is a std::string so it can hold NUL bytes.
struct Seg
{
    int type;
    std::string payload;
};

// Adds each segment in order. If Add refuses one, the test fails without stopping, and the list
// holds only the accepted segments.
TMarkerList MakeList(const std::vector<Seg>& segs)
{
    TMarkerList list;
    for (const Seg& s : segs)
        EXPECT_TRUE(list.Add(s.type, reinterpret_cast<const uint8_t*>(s.payload.data()), s.payload.size()));
    return list;
}

// Copies each marker out with GetLength as the byte count, so embedded NULs are kept.
std::vector<Seg> Contents(const TMarkerList& list)
{
    std::vector<Seg> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back({list.GetType(i), std::string(reinterpret_cast<const char*>(list.GetData(i)),
                                                    size_t(list.GetLength(i)))});
    return out;
}

// Type and payload of every marker, non-printing bytes as \xx, for readable failures.
std::string Describe(const std::vector<Seg>& segs)
{
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (const Seg& seg : segs) {
        s += std::to_string(seg.type) + ":";
        for (unsigned char ch : seg.payload) {
            // Bytes 0x20 to 0x7E print as themselves; any other byte, such as 0x00, becomes a
            // backslash and two hex digits.
            if (ch >= 0x20 && ch < 0x7F)
                s += char(ch);
            else
                s += std::string("\\") + hex[ch >> 4] + hex[ch & 15];
        }
        s += " ";
    }
    return s;
}

// The explicit length 9 keeps the embedded NULs. Exif and Exif2 differ only after the two NULs.
const std::string Exif = std::string("Exif\0\0II*", 9);
const std::string Exif2 = std::string("Exif\0\0MM*", 9);
const std::string Xmp = "http://ns.adobe.com/xap/1.0/";
// An ICC chunk payload: the 12-byte tag with its NUL, then the chunk number, then a chunk count of
// 3, then a body.
std::string Icc(int chunk)
{
    return std::string("ICC_PROFILE\0", 12) + char(chunk) + char(3) + "data";
}

} // namespace

TEST(MarkerList, SortOrdersByTypeWithExifFirstAmongApp1AndIccChunksInOrder)
{
    const struct
    {
        const char* name;
        std::vector<Seg> input, sorted;
    } cases[] = {
        {"types",
         {{0xFE, "comment"}, {0xED, "Photoshop 3.0"}, {0xE1, Xmp}, {0xE0, "JFXX"}, {0xE1, Exif}},
         {{0xE0, "JFXX"}, {0xE1, Exif}, {0xE1, Xmp}, {0xED, "Photoshop 3.0"}, {0xFE, "comment"}}},
        {"icc chunks",
         {{0xE2, Icc(2)}, {0xE2, Icc(1)}, {0xE2, Icc(3)}},
         {{0xE2, Icc(1)}, {0xE2, Icc(2)}, {0xE2, Icc(3)}}},
        // Not stable: two APP1 of one kind come out reversed here, and that order reaches the file.
        {"same type reversed",
         {{0xE1, "a"}, {0xE1, "b"}, {0xE0, "j"}},
         {{0xE0, "j"}, {0xE1, "b"}, {0xE1, "a"}}},
        // Each later Exif APP1 is swapped to the first APP1 position in turn.
        {"two exif", {{0xE1, Xmp}, {0xE1, Exif}, {0xE1, Exif2}}, {{0xE1, Exif}, {0xE1, Exif2}, {0xE1, Xmp}}},
        {"empty", {}, {}},
    };
    // Compares Describe text because Seg has no operator==, and a failure then shows both lists in
    // full.
    for (const auto& c : cases) {
        TMarkerList list = MakeList(c.input);
        list.Sort();
        EXPECT_EQ(Describe(Contents(list)), Describe(c.sorted)) << c.name;
    }
}

TEST(MarkerList, RefusesPayloadsWhoseSegmentLengthWouldWrap)
{
    // A JPEG segment length counts its own two bytes. So 65533 payload bytes give a length of
    // 65535, the most 16 bits hold, and 65534 would wrap.
    const struct
    {
        size_t length;
        bool accepted;
    } cases[] = {{0, true}, {65533, true}, {65534, false}, {65535, false}, {70000, false}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> payload(c.length, 0x41);
        TMarkerList list;
        EXPECT_EQ(list.Add(0xE1, payload.data(), payload.size()), c.accepted) << c.length;
        EXPECT_EQ(list.Count(), c.accepted ? 1 : 0) << c.length;

        // A refused SetMarker must leave marker 0 as it was: type 0xFE and the 4 bytes of "keep".
        TMarkerList one = MakeList({{0xFE, "keep"}});
        EXPECT_EQ(one.SetMarker(0, 0xED, payload.size(), payload.data()), c.accepted) << c.length;
        EXPECT_EQ(one.GetType(0), c.accepted ? 0xED : 0xFE) << c.length;
        EXPECT_EQ(size_t(one.GetLength(0)), c.accepted ? c.length : 4u) << c.length;
    }
    TMarkerList list;
    // A null pointer with a nonzero length is refused, while null with length 0 is accepted.
    EXPECT_FALSE(list.Add(0xE1, nullptr, 4));
    EXPECT_TRUE(list.Add(0x1E1, nullptr, 0)); // type taken as its low byte
    EXPECT_EQ(list.GetType(0), 0xE1);
}

TEST(MarkerList, EditingKeepsOrderAndCopies)
{
    TMarkerList list = MakeList({{0xE0, "a"}, {0xE1, "b"}, {0xE2, "c"}});
    EXPECT_EQ(list.IndexOf(0xE1), 1);
    EXPECT_EQ(list.IndexOf(0xED), -1);
    // Swapping 0 and 2 gives c, b, a, and deleting index 1 then drops b.
    list.Exchange(0, 2);
    list.Delete(1);
    EXPECT_EQ(Describe(Contents(list)), Describe({{0xE2, "c"}, {0xE0, "a"}}));

    TMarkerList copy;
    copy.Assign(&list);
    // The copy must survive both the source being cleared and Assign(nullptr).
    list.Clear();
    copy.Assign(nullptr);
    EXPECT_EQ(Describe(Contents(copy)), Describe({{0xE2, "c"}, {0xE0, "a"}}));
}

TEST(MarkerList, ExifApp1NeedsExifAndTwoNulBytes)
{
    const struct
    {
        std::string payload;
        bool exif;
    } cases[] = {
        {Exif, true},
        {std::string("Exif\0\0", 6), true},
        {std::string("Exif\0", 5), false},
        {std::string("Exif\0\xFF", 6), false},
        {"ExifII*", false},
        {Xmp, false},
        {"", false},
    };
    // Only "Exif" followed by two NULs passes; whatever follows those six bytes, even nothing,
    // does not matter.
    for (const auto& c : cases)
        EXPECT_EQ(IsExifApp1(reinterpret_cast<const uint8_t*>(c.payload.data()), c.payload.size()), c.exif)
            << c.payload;
}

namespace {

// An Exif APP1 payload: "Exif", two NULs, then body padded with 'x' to size bytes.
std::string ExifPayload(const std::string& body, size_t size)
{
    std::string payload = std::string("Exif\0\0", 6) + body;
    // Padding only grows a payload; one already longer than size is left as it is.
    payload.resize(std::max(size, payload.size()), 'x');
    return payload;
}

} // namespace

// A block split as exiftool splits it: a full Exif APP1 followed by Exif APP1 segments without a TIFF
// header of their own. Anything else after the first segment is no part of its block.
TEST(MarkerList, ExifContinuationsAreFullSegmentsFollowedByHeaderlessExifSegments)
{
    // Only a segment whose payload reaches MaxPayload can be followed by a continuation.
    const size_t full = TMarkerList::MaxPayload;
    const std::string tiff("II*\0\x08\0\0\0", 8);
    const std::string head = ExifPayload(tiff, full);
    // In "two continuations" the middle segment is full itself, which lets the third follow it.
    const struct
    {
        const char* name;
        std::vector<Seg> segs;
        int count;
    } cases[] = {
        {"one continuation", {{0xE1, head}, {0xE1, ExifPayload("tail", 100)}}, 1},
        {"two continuations",
         {{0xE1, head}, {0xE1, ExifPayload("mid", full)}, {0xE1, ExifPayload("end", 9)}},
         2},
        {"first not full", {{0xE1, ExifPayload(tiff, 5000)}, {0xE1, ExifPayload("tail", 100)}}, 0},
        {"second block with its own header",
         {{0xE1, head}, {0xE1, ExifPayload(std::string("MM\0*", 4), 50)}},
         0},
        {"XMP in between",
         {{0xE1, head}, {0xE1, "http://ns.adobe.com/xap/1.0/"}, {0xE1, ExifPayload("t", 9)}},
         0},
        {"other segment type", {{0xE1, head}, {0xE2, ExifPayload("tail", 100)}}, 0},
        {"alone", {{0xE1, head}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TMarkerList list = MakeList(c.segs);
        // ASSERT ends the case on a wrong count, so the loop below never indexes past segs.
        ASSERT_EQ(ExifContinuationCount(list, 0), c.count);
        // The joined payload is the first segment whole, then each continuation with its six-byte
        // Exif header dropped.
        std::string expected = c.segs[0].payload;
        for (int i = 1; i <= c.count; ++i)
            expected += c.segs[size_t(i)].payload.substr(6);
        const std::vector<uint8_t> joined = JoinedExifPayload(list, 0);
        EXPECT_EQ(std::string(joined.begin(), joined.end()), expected);
    }
}
