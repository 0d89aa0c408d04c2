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

// A text without declared character set (Exif ASCII) is written so that it reads back as typed: Latin-1
// where that holds it and cannot pass for UTF-8, else UTF-8, never a "?". Older files' Latin-1 still
// reads as Latin-1.
TEST(Utf8, UndeclaredTextReadsBackAsWritten)
{
    const struct
    {
        const char* Name;
        std::u16string Text;
        std::string Bytes;
    } cases[] = {
        {"ASCII", u"Anna", "Anna"},
        {"Latin-1", u"Caf\u00E9 K\u00F6ln", "Caf\xE9 K\xF6ln"},
        {"beyond Latin-1", u"Zieli\u0144ska", "Zieli\xC5\x84ska"},
        {"mixed", u"\u0141\u00F3d\u017A", "\xC5\x81\xC3\xB3\x64\xC5\xBA"},
        {"CJK", u"\u6771\u4EAC", "\xE6\x9D\xB1\xE4\xBA\xAC"},
        {"outside the BMP", u"\U0001F600", "\xF0\x9F\x98\x80"},
        // Its Latin-1 bytes C3 A9 would read as one "\u00E9".
        {"Latin-1 that looks like UTF-8", u"\u00C3\u00A9", "\xC3\x83\xC2\xA9"},
        {"NUL between parts", std::u16string(u"\u0141\0x", 3), std::string("\xC5\x81\0x", 4)},
        {"empty", u"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16ToUtf8OrLatin1(c.Text), c.Bytes) << c.Name;
        EXPECT_EQ(Utf8OrLatin1ToUtf16(c.Bytes), c.Text) << c.Name;
    }
}
