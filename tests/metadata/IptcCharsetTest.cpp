/*
 * Tests the Windows-1252 helpers and the UTF-8 declaration of an IPTC list. Every byte must map to
 * a character and back, and must convert to valid UTF-8. DeclareUtf8 must add or replace the
 * declaration while re-encoding only the application-record texts.
 */
#include "metadata/IptcCharset.h"

#include "metadata/IptcList.h"
#include "metadata/Utf8.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(IptcCharset, EveryCodePageByteComesBack)
{
    // All 256 byte values, so each one round-trips through Windows1252Char and Windows1252Byte.
    for (int b = 0; b < 256; ++b) {
        const char16_t c = Windows1252Char(uint8_t(b));
        EXPECT_EQ(Windows1252Byte(c), uint8_t(b)) << b;
        const std::string utf8 = Windows1252ToUtf8(std::string(1, char(b)));
        EXPECT_TRUE(IsUtf8(utf8)) << b;
    }
    EXPECT_EQ(Windows1252ToUtf8("\x80 \x96 \xFC"), "\xE2\x82\xAC \xE2\x80\x93 \xC3\xBC");
    // A character outside the code page has no byte and gives nullopt.
    EXPECT_EQ(Windows1252Byte(U'\u0141'), std::nullopt);
}

// Declaring UTF-8 re-encodes the texts of the application record only: the envelope and binary
// datasets stay as stored, UTF-8 text is not encoded twice, and the declaration stands with the
// envelope datasets.
TEST(IptcCharset, DeclaringUtf8ReencodesTheTextsKept)
{
    struct Item
    {
        int Record, Dataset;
        std::string Bytes;
        bool operator==(const Item&) const = default;
    };
    // Binary bytes stored under 2:202. Expected keeps them unchanged, although the same byte 0xFC
    // is re-encoded in 2:99.
    const std::string preview("\x01\xFC", 2);
    const struct
    {
        const char* Name;
        std::vector<Item> Stored, Expected;
    } cases[] = {
        {"no declaration",
         {{1, 0, std::string("\0\4", 2)},
          {1, 100, "U\xFC"},
          {2, 0, std::string("\0\2", 2)},
          {2, 99, "Gr\xFC\xDF"},
          {2, 120, "\xC3\xBC"},
          {2, 202, preview}},
         {{1, 0, std::string("\0\4", 2)},
          {1, 90, "\x1B%G"},
          {1, 100, "U\xFC"},
          {2, 0, std::string("\0\2", 2)},
          {2, 99, "Gr\xC3\xBC\xC3\x9F"},
          {2, 120, "\xC3\xBC"},
          {2, 202, preview}}},
        {"another declaration replaced in place",
         {{1, 90, "\x1B.A"}, {2, 25, "caf\xE9"}},
         {{1, 90, "\x1B%G"}, {2, 25, "caf\xC3\xA9"}}},
        {"empty list", {}, {{1, 90, "\x1B%G"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case builds a new list, so the check before DeclareUtf8 sees only the stored items.
        TIPTCInfoList list;
        for (const Item& i : c.Stored)
            list.AddText(i.Record, i.Dataset, i.Bytes);
        EXPECT_FALSE(DeclaresUtf8(list));
        DeclareUtf8(list);
        EXPECT_TRUE(DeclaresUtf8(list));
        std::vector<Item> got;
        for (int i = 0; i < list.Count(); ++i)
            got.push_back({list.GetRecord(i), list.GetDataset(i), list.GetText(i)});
        EXPECT_TRUE(got == c.Expected);
    }
}
