// IPTC blocks against independent readers: exiftool and exiv2 must read what we write, and we must
// read what exiftool writes.
#include "metadata/IptcList.h"
#include "metadata/MarkerList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An 8x8 grey baseline JPEG: quantisation table of ones, one-code Huffman tables, one block whose DC
// difference and AC end-of-block both take the single code.
Bytes MinimalJpeg()
{
    // Starts with SOI and a DQT header whose length 0x43 = 67 counts the two length bytes, the
    // table-id byte and the 64 entries of one appended next.
    Bytes b = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    b.insert(b.end(), 64, 1);
    // Baseline frame header; its length 0x0B = 11 covers every byte after the marker.
    const Bytes frame = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00};
    b.insert(b.end(), frame.begin(), frame.end());
    // One DHT for DC (class 0x00) and one for AC (class 0x10); the length 0x14 = 20 is two length
    // bytes, the class byte, sixteen code counts and one symbol, and the count of 1 for length 1
    // gives the single one-bit code.
    for (uint8_t tableClass : {0x00, 0x10}) {
        const Bytes dht = {0xFF, 0xC4, 0x00, 0x14, tableClass, 1};
        b.insert(b.end(), dht.begin(), dht.end());
        b.insert(b.end(), 15, 0); // code counts of lengths 2..16
        b.push_back(0x00);        // the one symbol
    }
    // After the SOS header (length 8) comes one entropy byte, 0x3F: a 0 bit as the DC code for
    // symbol 0, a 0 bit as the AC code for symbol 0 (end of block), and six 1 bits of padding;
    // then EOI.
    const Bytes scan = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x3F, 0xFF, 0xD9};
    b.insert(b.end(), scan.begin(), scan.end());
    return b;
}

// The JPEG with an APP13 segment holding payload right after SOI.
Bytes WithApp13(const Bytes& payload)
{
    const Bytes jpeg = MinimalJpeg();
    // The length counts its own two bytes and is big-endian: a 300-byte payload gives 302 =
    // 0x012E, written 0x01 0x2E; callers keep the payload within TMarkerList::MaxPayload first.
    Bytes out = {0xFF, 0xD8, 0xFF, 0xED, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
    out.insert(out.end(), payload.begin(), payload.end());
    // Copying from begin() + 2 drops MinimalJpeg's own SOI, so the output holds only one.
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// The APPn and COM segments before the scan, as the JPEG reader keeps them.
TMarkerList Markers(const Bytes& jpeg)
{
    TMarkerList list;
    // Walks segment by segment from just after SOI and stops at SOS, at a length under 2 (the
    // length counts its own two bytes) or at a segment running past the end; DQT, DHT and SOF are
    // stepped over, and only APPn and COM are kept, each without its length bytes.
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const uint8_t marker = jpeg[pos + 1];
        const size_t length = size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
        if (marker == 0xDA || length < 2 || pos + 2 + length > jpeg.size())
            break;
        if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
            // A refusal by Add fails the test but the walk goes on.
            EXPECT_TRUE(list.Add(marker, jpeg.data() + pos + 4, length - 2));
        }
        pos += 2 + length;
    }
    return list;
}

// Encodes a code point as 1 to 4 UTF-8 bytes chosen by its range; U+00FC gives 0xC0 | 3 = 0xC3 and
// 0x80 | 0x3C = 0xBC, the two bytes of the u-umlaut in Zurich.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Reads one JSON string starting at the opening quote; pos ends after the closing quote.
std::string JsonString(const std::string& json, size_t& pos)
{
    std::string out;
    // pos enters on the opening quote; this skips it.
    ++pos;
    while (pos < json.size() && json[pos] != '"') {
        char c = json[pos++];
        if (c != '\\') {
            out += c;
            continue;
        }
        // The character after a backslash picks the escape; the default keeps it as it is, which
        // covers the quote, backslash and slash escapes.
        c = json[pos++];
        switch (c) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'u': {
            uint32_t cp = std::stoul(json.substr(pos, 4), nullptr, 16);
            pos += 4;
            if (cp >= 0xD800 && cp < 0xDC00 && json.compare(pos, 2, "\\u") == 0) {
                cp = 0x10000 + ((cp - 0xD800) << 10) +
                     (std::stoul(json.substr(pos + 2, 4), nullptr, 16) - 0xDC00);
                pos += 6;
            }
            AppendUtf8(out, cp);
            break;
        }
        default:
            out += c;
        }
    }
    // Steps past the closing quote so the caller resumes right after the string.
    ++pos;
    return out;
}

// The string values of one key of exiftool's -j output (a list gives all its strings in order).
std::vector<std::string> JsonValues(const std::string& json, const std::string& key)
{
    std::vector<std::string> out;
    // The search includes the surrounding quotes and the colon, so a key never matches inside a
    // longer one; only the first occurrence counts.
    size_t pos = json.find("\"" + key + "\":");
    if (pos == std::string::npos)
        return out;
    // key.size() + 3 steps over the two quotes and the colon; spaces are then skipped to the
    // value's first character.
    pos = json.find_first_not_of(' ', pos + key.size() + 3);
    // A single string gives one element; a list gives each quoted item in order, commas and other
    // characters being stepped over; any other value gives an empty vector.
    if (json[pos] == '"') {
        out.push_back(JsonString(json, pos));
        return out;
    }
    if (json[pos] == '[') {
        ++pos;
        while (pos < json.size() && json[pos] != ']') {
            if (json[pos] == '"')
                out.push_back(JsonString(json, pos));
            else
                ++pos;
        }
    }
    return out;
}

// exiv2 -pi lines: "Iptc.Application2.Keywords   String   5  alpha" -> key and value.
std::multimap<std::string, std::string> Exiv2Values(const std::string& text)
{
    std::multimap<std::string, std::string> out;
    std::istringstream lines(text);
    std::string line;
    // Lines whose first three fields are not a key, a type and a number are skipped; the rest of
    // the line, leading spaces removed, is the value.
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key, type;
        size_t size = 0;
        if (!(fields >> key >> type >> size))
            continue;
        std::string value;
        std::getline(fields, value);
        // std::multimap places an equal key after those already there, so repeated keywords keep
        // the order exiv2 printed them in.
        out.emplace(key, value.substr(value.find_first_not_of(' ')));
    }
    return out;
}

std::vector<std::string> All(const std::multimap<std::string, std::string>& m, const std::string& key)
{
    std::vector<std::string> out;
    // equal_range yields the key's values in insertion order, the order compared against the
    // written keywords.
    for (auto [it, end] = m.equal_range(key); it != end; ++it)
        out.push_back(it->second);
    return out;
}

std::vector<std::string> Values(const TIPTCInfoList& list, int record, int dataset)
{
    std::vector<std::string> out;
    // Collects the text of every entry with the given record and dataset, in list order, so
    // repeated datasets stay separate.
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetRecord(i) == record && list.GetDataset(i) == dataset)
            out.push_back(list.GetText(i));
    return out;
}

// The size of the IPTC resource in an APP13 payload, and where its "8BIM" starts.
std::pair<size_t, uint32_t> IptcResource(std::span<const uint8_t> payload)
{
    const std::string s(payload.begin(), payload.end());
    // The pattern is "8BIM", resource id 0x0404 and an empty name padded to two bytes; the size
    // follows as four big-endian bytes, which the at + 12 check makes sure are present.
    const size_t at = s.find(std::string("8BIM\x04\x04\x00\x00", 8));
    if (at == std::string::npos || at + 12 > s.size())
        return {std::string::npos, 0};
    return {at, uint32_t(payload[at + 8]) << 24 | uint32_t(payload[at + 9]) << 16 |
                    uint32_t(payload[at + 10]) << 8 | payload[at + 11]};
}

std::string LongCaption()
{
    std::string caption;
    // Appends numbered sentences until there are at least 40000 bytes, then cuts to exactly 40000,
    // a size that still fits one dataset's two-byte length.
    for (int i = 0; caption.size() < 40000; ++i)
        caption += "line " + std::to_string(i) + " of a long caption. ";
    caption.resize(40000);
    return caption;
}

const std::string Zurich = "Z\xC3\xBCrich"; // UTF-8
const std::string Headline = "Gr\xC3\xBC\xC3\x9F"
                             "e aus \xE6\x9D\xB1\xE4\xBA\xAC"; // Grüße aus Tokyo in kanji

} // namespace

TEST(IptcOracle, ExiftoolAndExiv2ReadTheBlocksWeWrite)
{
    // Each tool is checked on its own; the test skips only when both are absent.
    const bool exiftool = testsupport::HaveProgram("exiftool");
    const bool exiv2 = testsupport::HaveProgram("exiv2");
    if (!exiftool && !exiv2)
        GTEST_SKIP() << "neither exiftool nor exiv2 installed";

    const std::string caption = LongCaption();
    // "boats" appears twice: both readers must report the repeat and keep the order.
    const std::vector<std::string> keywords = {"harbour", "boats", Zurich, "boats", "evening"};
    TIPTCInfoList list;
    list.AddText(1, 90, "\x1B%G"); // UTF-8
    for (const std::string& k : keywords)
        list.AddText(2, 25, k);
    list.AddText(2, 105, Headline);
    list.AddText(2, 120, caption);
    const Bytes payload = list.SaveToApp13Buffer(true);
    // The block must fit one segment, since WithApp13 writes a single two-byte length.
    ASSERT_LE(payload.size(), TMarkerList::MaxPayload);

    testsupport::TempDir dir;
    const auto path = dir / "iptc.jpg";
    testsupport::WriteFileBytes(path, WithApp13(payload));

    if (exiftool) {
        std::string json;
        // exiftool -j prints the IPTC tags as JSON; a non-zero exit fails the test before any
        // parsing.
        ASSERT_EQ(testsupport::RunProgram({"exiftool", "-j", "-IPTC:all", path.string()}, &json), 0);
        EXPECT_EQ(JsonValues(json, "Keywords"), keywords);
        EXPECT_EQ(JsonValues(json, "Headline"), std::vector<std::string>{Headline});
        EXPECT_EQ(JsonValues(json, "Caption-Abstract"), std::vector<std::string>{caption});
        // exiftool names the coded character set UTF8 instead of printing the bytes written in
        // record 1.
        EXPECT_EQ(JsonValues(json, "CodedCharacterSet"), std::vector<std::string>{"UTF8"});
    }
    if (exiv2) {
        std::string text;
        ASSERT_EQ(testsupport::RunProgram({"exiv2", "-pi", path.string()}, &text), 0);
        const auto values = Exiv2Values(text);
        EXPECT_EQ(All(values, "Iptc.Application2.Keywords"), keywords);
        EXPECT_EQ(All(values, "Iptc.Application2.Headline"), std::vector<std::string>{Headline});
        // exiv2 calls dataset 2:120 Caption, where exiftool says Caption-Abstract.
        EXPECT_EQ(All(values, "Iptc.Application2.Caption"), std::vector<std::string>{caption});
    }
}

TEST(IptcOracle, WeReadTheApp13ExiftoolWrites)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool not installed";

    // 104 keywords of 64 bytes and the record version make 7183 bytes of IPTC data: the resource size's
    // third byte is 0x1C.
    std::vector<std::string> many;
    // The number prefix keeps all 104 keywords distinct, and resize pads each to exactly 64 bytes
    // with a letter cycling through the alphabet: keyword 0 with 'a', keyword 27 with 'b'.
    for (int i = 0; i < 104; ++i) {
        std::string k = "keyword " + std::to_string(i) + " ";
        k.resize(64, char('a' + i % 26));
        many.push_back(k);
    }

    const struct
    {
        const char* name;
        std::vector<std::string> steps; // exiftool runs, arguments separated by "|"
        std::vector<std::string> keywords;
        std::vector<std::string> captions;
        // True when the IPTC resource is expected behind another one, checked as its "8BIM" lying
        // past offset 14, the end of the "Photoshop 3.0" header and its NUL.
        bool otherResourceFirst;
        // True when the IPTC size is expected in 7168..7423 (0x1C00..0x1CFF), making its third
        // size byte 0x1C, the same byte that opens every IPTC dataset.
        bool sizeByte1C;
    } cases[] = {
        {"keywords and caption",
         {"-IPTC:Keywords=alpha|-IPTC:Keywords=beta|-IPTC:Keywords=alpha|-IPTC:Caption-Abstract=Hello there"},
         {"alpha", "beta", "alpha"},
         {"Hello there"},
         false,
         false},
        {"7183 bytes of IPTC", {""}, many, {}, false, true},
        {"other Photoshop resources first",
         {"-Photoshop:CopyrightFlag=True|-Photoshop:URL=http://example.org/a",
          "-IPTC:Keywords=one|-IPTC:Keywords=two"},
         {"one", "two"},
         {},
         true,
         false},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const auto path = dir / "in.jpg";
        // Every case starts from a fresh minimal JPEG in its own temporary directory.
        testsupport::WriteFileBytes(path, MinimalJpeg());
        for (const std::string& step : c.steps) {
            // -q quiets output, -m lets exiftool go past minor errors and -overwrite_original
            // edits the file in place without a backup copy; each step is one run, so the third
            // case writes the Photoshop resources before adding IPTC to them.
            std::vector<std::string> args = {"exiftool", "-q", "-m", "-overwrite_original"};
            std::istringstream parts(step);
            std::string arg;
            while (std::getline(parts, arg, '|'))
                args.push_back(arg);
            // An empty step splits into no arguments and stands for the 104 long keywords, too
            // many to spell out in the table.
            if (step.empty())
                for (const std::string& k : many)
                    args.push_back("-IPTC:Keywords=" + k);
            args.push_back(path.string());
            ASSERT_EQ(testsupport::RunProgram(args), 0) << c.name;
        }

        // The written file is read back the way the JPEG reader keeps its segments.
        const TMarkerList markers = Markers(testsupport::ReadFileBytes(path));
        const int app13 = markers.IndexOf(0xED);
        // A negative index means exiftool wrote no APP13.
        ASSERT_GE(app13, 0) << c.name;
        const auto [at, size] = IptcResource(markers.GetPayload(app13));
        ASSERT_NE(at, std::string::npos) << c.name;
        EXPECT_EQ(at > 14, c.otherResourceFirst) << c.name << " at " << at;
        EXPECT_EQ(size >= 7168 && size <= 7423, c.sizeByte1C) << c.name << " size " << size;

        TIPTCInfoList list;
        EXPECT_TRUE(list.LoadFromApp13Markers(markers)) << c.name;
        EXPECT_EQ(Values(list, 2, 25), c.keywords) << c.name;
        EXPECT_EQ(Values(list, 2, 120), c.captions) << c.name;
        // exiftool writes the record version 2:0 as the two bytes 0 and 4, and the list keeps it
        // as an entry with that text.
        EXPECT_EQ(Values(list, 2, 0), std::vector<std::string>{std::string("\0\4", 2)}) << c.name;
        EXPECT_FALSE(list.UserChanged()) << c.name;
    }
}
