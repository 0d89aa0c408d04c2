#include "metadata/Utf8.h"

#include <gtest/gtest.h>
#include <string>

// Well-formed UTF-8 comes back unchanged through UTF-16; every byte of an ill-formed sequence reads
// as one U+FFFD, so what follows it is still read.
TEST(Utf8, WellFormedOnlyAndEachBadByteIsOneReplacement)
{
    const struct
    {
        const char* Name;
        std::string Bytes;
        bool Utf8;
        std::u16string Wide;
    } cases[] = {
        {"ASCII", "Koeln", true, u"Koeln"},
        {"two, three and four bytes", "\xC3\xB6 \xE6\x9D\xB1 \xF0\x9F\x98\x80", true,
         u"\u00F6 \u6771 \U0001F600"},
        {"empty", "", true, u""},
        {"NUL inside", std::string("a\0b", 3), true, std::u16string(u"a\0b", 3)},
        {"code page byte", "K\xF6ln", false, u"K\uFFFDln"},
        {"stray continuation", "a\x80", false, u"a\uFFFD"},
        {"overlong NUL", "\xC0\x80", false, u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", false, u"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", false, u"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut short", "\xE6\x9D", false, u"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsUtf8(c.Bytes), c.Utf8) << c.Name;
        EXPECT_EQ(Utf8ToUtf16(c.Bytes), c.Wide) << c.Name;
        if (c.Utf8) {
            EXPECT_EQ(Utf16ToUtf8(c.Wide), c.Bytes) << c.Name;
        }
    }
}

TEST(Utf8, SurrogatesWithoutTheirPartnerAreReplaced)
{
    const struct
    {
        const char* Name;
        std::u16string Wide;
        std::string Utf8;
    } cases[] = {
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"high alone at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
        {"low alone", u"\xDE00z", "\xEF\xBF\xBDz"},
        {"two highs", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf16ToUtf8(c.Wide), c.Utf8) << c.Name;
}
