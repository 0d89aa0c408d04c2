/*
 * Builds small TIFF and JPEG files with maker notes of several makes, reads them through TimgData
 * and checks the maker-table entries by caption, text, order and raw value. TMakerFile describes
 * one file; BuildTiff writes the make into IFD0 and the note into the Exif directory, handing the
 * note's generator the offset where the note lands so that offsets inside it can count from the
 * outer TIFF header, from the note's start or from a nested header. MakerEntries and TextOf pick
 * the decoded entries back out of the reader. When exiv2, exiftool or the corpus are present,
 * their printed values are parsed and compared with our raw bytes through OracleText; otherwise
 * those tests skip or stop early.
 */
#include "metadata/MakerNoteReader.h"

#include "TestSupport.h"
#include "TiffFixture.h"
#include "metadata/ExifReader.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>

using namespace tifffixture;

namespace {

// Everything one synthetic file needs: the make text, the outer byte order, how to produce the
// note's bytes and how many there are, extra IFD0 entries and where IFD0 starts.
struct TMakerFile
{
    std::string make;
    bool bigEndian = false;
    std::function<Bytes(uint32_t where)> note; // the maker note, given its TIFF offset
    // Passed as the note's count; the helpers below set it to the exact length that note returns.
    uint32_t noteSize = 0;
    std::function<void(TiffBuilder&)> extra; // more IFD0 entries
    // Offset of IFD0 from the TIFF header; tests move it to 16 or 40 to check that note offsets
    // still count from the header.
    uint32_t firstIfd = 8;
    uint32_t declaredNoteSize = 0; // the maker note's count when it should differ from its bytes
};

// IFD0 holds the make (0x010F), any extra entries and the Exif pointer (0x8769); the Exif
// directory holds an exposure time of 1/60 and the maker note (0x927C, type 7), whose bytes come
// from f.note given their offset.
Bytes BuildTiff(const TMakerFile& f)
{
    TiffBuilder t(f.bigEndian);
    const int exif = t.AddIfd();
    t.Ascii(0, 0x010F, f.make);
    if (f.extra)
        f.extra(t);
    t.SubIfd(0, 0x8769, exif);
    t.Rational(exif, 0x829A, {{1, 60}});
    t.Deferred(exif, 0x927C, 7, f.noteSize, f.note);
    return t.Build(f.firstIfd);
}

// With tiffMode the bare TIFF is read under a .cr2 name; otherwise ExifJpeg wraps it and the name
// ends in .jpg, so each layout can run through both paths.
std::unique_ptr<TimgData> ReadMaker(const TMakerFile& f, bool tiffMode = false)
{
    auto r = std::make_unique<TimgData>(255);
    const Bytes tiff = BuildTiff(f);
    r->ReadFromMemory(tiffMode ? tiff : ExifJpeg(tiff), tiffMode ? "maker.cr2" : "maker.jpg");
    return r;
}

// Entries with TableId 1 are the maker-note ones; a reader without Exif yields an empty list.
std::vector<TTagEntry> MakerEntries(const TimgData& r)
{
    std::vector<TTagEntry> out;
    if (r.Exif)
        for (const auto& e : r.Exif->Entries)
            if (e.TableId == 1)
                out.push_back(e);
    return out;
}

// Returns the marker "<absent>" when no entry has the caption, so a test can tell a missing entry
// from one whose text is empty; the first match wins.
std::string TextOf(const TimgData& r, const std::string& caption)
{
    for (const auto& e : MakerEntries(r))
        if (e.Caption == caption)
            return e.Text;
    return "<absent>";
}

// A maker directory whose offsets count from origin (the outer TIFF header, or the note itself).
Bytes MakerIfd(const std::function<void(TiffBuilder&)>& fill, bool big, uint32_t origin)
{
    // The origin goes to BuildAt so out-of-line values are addressed as if the directory began
    // origin bytes from where offsets count.
    TiffBuilder m(big);
    fill(m);
    return m.BuildAt(origin);
}

uint32_t MakerIfdSize(const std::function<void(TiffBuilder&)>& fill, bool big)
{
    // Built at origin 0 only to measure; the length becomes the note's size before the real origin
    // is known.
    return uint32_t(MakerIfd(fill, big, 0).size());
}

// The whole note is the directory, built at the offset it lands on, so its offsets count from the
// outer TIFF header; the lambda copies fill so it outlives the caller's variable.
TMakerFile CanonFile(const std::function<void(TiffBuilder&)>& fill, bool big = false)
{
    TMakerFile f;
    f.make = "Canon";
    f.bigEndian = big;
    f.noteSize = MakerIfdSize(fill, big);
    f.note = [fill, big](uint32_t where) { return MakerIfd(fill, big, where); };
    return f;
}

// A prefix, then a directory whose offsets count from the outer TIFF header.
TMakerFile PrefixedFile(const std::string& make, const Bytes& prefix,
                        const std::function<void(TiffBuilder&)>& fill, bool big = false)
{
    TMakerFile f;
    f.make = make;
    f.bigEndian = big;
    f.noteSize = uint32_t(prefix.size()) + MakerIfdSize(fill, big);
    // The directory follows the prefix, so its origin is where plus the prefix length: with the
    // note at 100 and an 8-byte prefix, the directory is built at 108.
    f.note = [prefix, fill, big](uint32_t where) {
        Bytes b = prefix;
        Append(b, MakerIfd(fill, big, where + uint32_t(prefix.size())));
        return b;
    };
    return f;
}

// exiv2 -pv lines of some groups: tag, type name, value as exiv2 prints it (right-trimmed).
struct TOracleTag
{
    // The tag number, parsed from the leading hex cell.
    uint16_t tag;
    // exiv2's group cell, such as "Canon", "CanonCs" or "Nikon3".
    std::string group;
    std::string value;
};

// Runs exiv2 -pv and keeps only rows whose first cell starts with "0x"; five cells are read as
// tag, group, name, type and count, and the rest of the line, trimmed, becomes the value, so
// spaces inside values are kept.
std::vector<TOracleTag> Exiv2Tags(const std::filesystem::path& file)
{
    std::string out;
    testsupport::RunProgram({"exiv2", "-pv", file.string()}, &out);
    std::vector<TOracleTag> tags;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream cells(line);
        std::string tag, group, name, type, count;
        if (!(cells >> tag >> group >> name >> type >> count) || tag.rfind("0x", 0) != 0)
            continue;
        std::string value;
        std::getline(cells, value);
        // On an all-space remainder find_first_not_of gives npos; min clamps it to the size, so
        // the whole string is erased.
        value.erase(0, std::min(value.find_first_not_of(' '), value.size()));
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        // Base 16 accepts the "0x" prefix, so "0x0017" becomes 23.
        tags.push_back({uint16_t(std::stoul(tag, nullptr, 16)), group, value});
    }
    return tags;
}

// Our raw bytes printed the way exiv2 prints values.
std::string OracleText(const TTagEntry& e, bool big)
{
    const std::string& raw = e.RawValue;
    // Reads n bytes at offset at as an unsigned number in the given byte order: little-endian
    // bytes 2C 01 give 300, and so do big-endian 01 2C.
    auto u = [&](size_t at, size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v = v << 8 | uint8_t(raw[at + (big ? i : n - 1 - i)]);
        return v;
    };
    // Type 2 is TIFF ASCII: it is cut at the first NUL and trailing spaces are dropped, as in
    // exiv2's trimmed value.
    if (e.ValueType == 2) {
        std::string s = raw.substr(0, raw.find('\0'));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    const size_t size = TypeSize(e.ValueType);
    std::string out;
    // One value per whole element; a trailing partial element is ignored, and a type whose
    // TypeSize is 0 prints nothing.
    for (size_t at = 0; size && at + size <= raw.size(); at += size) {
        if (!out.empty())
            out += ' ';
        switch (e.ValueType) {
        // TIFF types 3 and 4 are unsigned SHORT and LONG, 8 and 9 their signed forms read through
        // int16_t and int32_t, and 5 and 10 are rationals printed as numerator/denominator.
        case 3:
            out += std::to_string(u(at, 2));
            break;
        case 8:
            out += std::to_string(int16_t(u(at, 2)));
            break;
        case 4:
            out += std::to_string(u(at, 4));
            break;
        case 9:
            out += std::to_string(int32_t(u(at, 4)));
            break;
        case 5:
            out += std::to_string(u(at, 4)) + "/" + std::to_string(u(at + 4, 4));
            break;
        case 10:
            out += std::to_string(int32_t(u(at, 4))) + "/" + std::to_string(int32_t(u(at + 4, 4)));
            break;
        // Any other type, such as BYTE or UNDEFINED, prints each byte as a number.
        default:
            out += std::to_string(u(at, 1));
            break;
        }
    }
    return out;
}

// An empty path tells the caller to skip: no corpus directory, or the file is not in it.
std::filesystem::path CorpusFile(const std::string& name)
{
    const auto dir = testsupport::CorpusDir();
    if (dir.empty() || !std::filesystem::exists(dir / name))
        return {};
    return dir / name;
}

} // namespace

TEST(MakerNoteReader, TablesHoldTheirRows)
{
    const std::pair<std::span<const TTagRow>, size_t> tables[] = {
        {NikonType1Table, 29}, {NikonType3Table, 63}, {OlympusTable, 101}, {CasioType1Table, 26},
        {CasioQvcTable, 45},   {FujifilmTable, 18},   {CanonTable, 16},    {SeikoTable, 12},
        {SanyoTable, 6},       {MinoltaTable, 2},
    };
    // table[0].Name labels a failure with the table's first row.
    for (const auto& [table, rows] : tables)
        EXPECT_EQ(table.size(), rows) << table[0].Name;
    // CasioQvc rows are not sorted by tag: 0x2013 sits just before 0x2012.
    EXPECT_EQ(IndexOfTag(CasioQvcTable, 0x2013) + 1, IndexOfTag(CasioQvcTable, 0x2012));
    // Code lists map raw text to shown text; an unlisted code such as 65533 gives an empty string.
    EXPECT_EQ(LookupCode(CodeListOfTag(NikonType1Table, 0x0094), "65534"), "-2");
    EXPECT_EQ(LookupCode(CodeListOfTag(NikonType1Table, 0x0094), "65533"), "");
}

// Our maker entries of a file, in order, are among exiv2's tags of the group with the same raw values.
// Returns how many were compared.
static size_t CompareWithExiv2(const std::filesystem::path& path, const std::string& group)
{
    TimgData reader;
    EXPECT_TRUE(reader.ReadFromFile(path)) << path;
    // Without Exif nothing is compared and 0 is returned, which fails any atLeast above zero.
    if (!reader.Exif)
        return 0;
    EXPECT_TRUE(reader.Exif->MakerNoteDecoded) << path;
    // exiv2 splits Canon's three arrays into groups of their own, numbered by element.
    const std::map<uint16_t, std::string> arrays =
        group == "Canon" ? std::map<uint16_t, std::string>{{1, "CanonCs"}, {4, "CanonSi"}, {15, "CanonCf"}}
                         : std::map<uint16_t, std::string>{};
    std::vector<TOracleTag> oracle;
    std::map<std::string, std::vector<TOracleTag>> elements;
    // Rows of the maker's group go into oracle in exiv2's order; the first row of an array group
    // also inserts one placeholder with the array's tag and the value "array" at that place, and
    // all its rows are kept in elements for the per-element check.
    for (auto& t : Exiv2Tags(path)) {
        if (t.group == group)
            oracle.push_back(t);
        for (const auto& [tag, arrayGroup] : arrays) {
            if (t.group != arrayGroup)
                continue;
            if (elements[arrayGroup].empty())
                oracle.push_back({tag, group, "array"});
            elements[arrayGroup].push_back(t);
        }
    }
    const std::string& note = reader.Exif->MakerNoteBytes;
    bool big = reader.Exif->BigEndian;
    // A type 3 Nikon note carries its own TIFF header at byte 10, and that header's order mark
    // decides how its numbers read.
    if (group == "Nikon3")
        big = note.compare(10, 2, "MM") == 0;
    // Fujifilm notes are little-endian whatever the file's order.
    if (group == "Fujifilm")
        big = false;
    // next keeps the search moving forward, so our entries must appear in exiv2's order, while
    // exiv2 rows we do not decode are passed over.
    size_t next = 0;
    size_t compared = 0;
    for (const auto& e : MakerEntries(reader)) {
        if (e.Tag == 0)
            continue; // Canon sub-entries
        const auto it = std::find_if(oracle.begin() + std::ptrdiff_t(next), oracle.end(),
                                     [&](const TOracleTag& t) { return t.tag == e.Tag; });
        if (it == oracle.end()) {
            ADD_FAILURE() << path << " tag " << e.Tag << " missing or out of order";
            return compared;
        }
        // For an array, our printed values are indexed by element: an exiv2 row for element 23
        // with three values checks ours[23], ours[24] and ours[25].
        if (it->value == "array") {
            const auto ours = SplitText(OracleText(e, big), " ");
            for (const auto& element : elements[arrays.at(e.Tag)]) {
                const auto values = SplitText(element.value, " ");
                for (size_t k = 0; k < values.size(); ++k) {
                    // An element past the end of our array ends the comparison with one failure
                    // instead of indexing out of range.
                    if (element.tag + k >= ours.size()) {
                        ADD_FAILURE() << path << " array " << e.Tag << " too short";
                        return compared;
                    }
                    EXPECT_EQ(ours[element.tag + k], values[k])
                        << path << " array " << e.Tag << "." << element.tag;
                }
            }
        } else {
            EXPECT_EQ(OracleText(e, big), it->value) << path << " tag " << e.Tag;
        }
        next = size_t(it - oracle.begin()) + 1;
        ++compared;
    }
    return compared;
}

// The decoded tags, their order and raw values agree with exiv2 for every decoded maker in the corpus.
TEST(MakerNoteReader, CorpusMakerNotesAgreeWithExiv2)
{
    if (!testsupport::HaveProgram("exiv2"))
        GTEST_SKIP() << "no exiv2";
    const struct
    {
        const char* file;
        const char* group;
        // A floor on the count CompareWithExiv2 returns for that file.
        size_t atLeast;
    } files[] = {
        {"Canon_DIGITAL_IXUS_400.jpg", "Canon", 5}, {"Canon_PowerShot_S40.jpg", "Canon", 5},
        {"Nikon_COOLPIX_P1.jpg", "Nikon3", 14},     {"DSCN0010.jpg", "Nikon3", 14},
        {"Casio_EX-M2.jpg", "Casio2", 15},          {"Fujifilm_FinePix_E500.jpg", "Fujifilm", 14},
    };
    // Files missing from the corpus are passed over; the test is skipped only when none was found.
    int seen = 0;
    for (const auto& f : files) {
        const auto path = CorpusFile(f.file);
        if (path.empty())
            continue;
        ++seen;
        EXPECT_GE(CompareWithExiv2(path, f.group), f.atLeast) << f.file;
    }
    if (seen == 0)
        GTEST_SKIP() << "no corpus";
}

// Maker notes that exiv2 writes into a plain JPEG read back with the tags and values exiv2 sees.
TEST(MakerNoteReader, MakerNotesWrittenByExiv2AgreeWithIt)
{
    if (!testsupport::HaveProgram("exiv2"))
        GTEST_SKIP() << "no exiv2";
    const struct
    {
        const char* make;
        const char* group;
        // exiv2 -M commands that write a note into a file that has none.
        std::vector<std::string> sets;
        // The exact number of our entries expected to match.
        size_t compared;
    } cases[] = {
        {"Canon",
         "Canon",
         {"set Exif.Canon.OwnerName Ascii Someone", "set Exif.CanonCs.Macro Short 1",
          "set Exif.CanonCs.Selftimer Short 3", "set Exif.CanonCs.FlashDetails Short 5",
          "set Exif.CanonSi.Sequence Short 4", "set Exif.CanonSi.SubjectDistance Short 250",
          "set Exif.Canon.ImageType Ascii IMG:X"},
         4},
        {"NIKON CORPORATION",
         "Nikon3",
         {"set Exif.Nikon3.Quality Ascii FINE", "set Exif.Nikon3.ISOSpeed Short 0 400",
          "set Exif.Nikon3.LensType Byte 14", "set Exif.Nikon3.ShutterCount Long 777"},
         4},
        {"Minolta Co., Ltd.",
         "Minolta",
         {"set Exif.Minolta.Quality Long 2", "set Exif.Minolta.PrintIM Undefined 4 80 73 77 0"},
         1},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        TiffBuilder t;
        const int exif = t.AddIfd();
        // A minimal file: make, Exif pointer and an exposure time, with no maker note until exiv2
        // adds one.
        t.Ascii(0, 0x010F, c.make).SubIfd(0, 0x8769, exif).Rational(exif, 0x829A, {{1, 60}});
        const auto path = dir / (std::string(c.group) + ".jpg");
        testsupport::WriteFileBytes(path, ExifJpeg(t.Build()));
        std::vector<std::string> args{"exiv2"};
        for (const auto& set : c.sets)
            args.push_back("-M" + set);
        args.push_back(path.string());
        // exiv2 rewrites the file in place; a nonzero exit stops the test before an unchanged file
        // is compared.
        ASSERT_EQ(testsupport::RunProgram(args), 0) << c.make;
        EXPECT_EQ(CompareWithExiv2(path, c.group), c.compared) << c.make;
    }
}

// The Canon elements that are read by their place in the array agree with exiv2's CanonCs and CanonSi.
TEST(MakerNoteReader, CanonElementsAreNumberedAsTheFilesStoreThem)
{
    const auto path = CorpusFile("Canon_PowerShot_S40.jpg");
    if (path.empty() || !testsupport::HaveProgram("exiv2"))
        GTEST_SKIP() << "no corpus or exiv2";
    std::map<std::pair<std::string, uint16_t>, std::string> oracle;
    for (const auto& t : Exiv2Tags(path))
        oracle[{t.group, t.tag}] = t.value;
    TimgData reader;
    ASSERT_TRUE(reader.ReadFromFile(path));
    // exiv2 prints CanonCs 0x0017 as three numbers, elements 23 to 25: long end, short end and
    // units.
    const auto lens = SplitText(oracle[{"CanonCs", 0x0017}], " ");
    ASSERT_EQ(lens.size(), 3u);
    const struct
    {
        const char* caption;
        std::string expected;
    } plain[] = {
        {"Self Timer", oracle[{"CanonCs", 0x0002}]},
        {"Flash Details", oracle[{"CanonCs", 0x001D}]},
        {"Long focal", lens[0]},
        {"Short focal", lens[1]},
        {"Focal Units", lens[2]},
        {"Sequence Number", oracle[{"CanonSi", 0x0009}]},
        {"AF point", oracle[{"CanonSi", 0x000E}]},
        {"Distance", oracle[{"CanonSi", 0x0013}]},
    };
    // Our text is trimmed before it is compared with exiv2's trimmed value.
    for (const auto& p : plain)
        EXPECT_EQ(TrimText(TextOf(reader, p.caption)), p.expected) << p.caption;
    // Coded elements: the captions of the codes exiv2 reads at the same places.
    EXPECT_EQ((oracle[{"CanonCs", 0x0001}]), "2");
    EXPECT_EQ(TextOf(reader, "Macro mode"), "Normal");
    EXPECT_EQ((oracle[{"CanonCs", 0x0013}]), "12291");
    EXPECT_EQ(TextOf(reader, "AF Point"), "Center");

    // The sub-entries come before the tag's own entry, whose text is the element list.
    const auto entries = MakerEntries(reader);
    const auto own =
        std::find_if(entries.begin(), entries.end(), [](const TTagEntry& e) { return e.Tag == 1; });
    ASSERT_NE(own, entries.end());
    // The first maker entry is the first sub-entry, the one just before tag 1's own entry is
    // "Focus Mode", and the own entry's text begins with elements 0 to 3.
    EXPECT_EQ(entries.front().Caption, "Macro mode");
    EXPECT_EQ(own->Text.rfind("80, 2, 0, 5", 0), 0u);
    EXPECT_EQ((own - 1)->Caption, "Focus Mode");
}

TEST(MakerNoteReader, CanonCustomFunctionsReadEveryFunctionTheFileHolds)
{
    // Element 0 is the byte length; the last element is a function like any other.
    const auto fill = [](TiffBuilder& m) {
        // Four shorts, so element 0 is 8; tag 6 sits beside it so the note also has a text entry.
        m.Short(0, 0x000F, {8, 0x0101, 0x0200, 0x0F01});
        m.Ascii(0, 0x0006, "IMG:Test JPEG");
    };
    const auto r = ReadMaker(CanonFile(fill));
    EXPECT_EQ(TextOf(*r, "Noise Reduction"), " On");
    EXPECT_EQ(TextOf(*r, "Shutter AE Lock Button"), "AF/AE lock");
    EXPECT_EQ(TextOf(*r, "Shutter Release w/o CF Card"), "Disable");
    EXPECT_EQ(TextOf(*r, "ImageType"), "\"IMG:Test JPEG\"");

    if (!testsupport::HaveProgram("exiv2"))
        return;
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "cf.jpg", ExifJpeg(BuildTiff(CanonFile(fill))));
    // Only tag 15 has sub-entries here, so every Tag 0 entry is a custom function and their count
    // must match exiv2's CanonCf rows.
    int functions = 0;
    for (const auto& t : Exiv2Tags(dir / "cf.jpg"))
        functions += t.group == "CanonCf";
    int ours = 0;
    for (const auto& e : MakerEntries(*r))
        ours += e.Tag == 0;
    EXPECT_EQ(ours, functions);
}

// Canon offsets count from the file's TIFF header; in a TIFF the data held starts at the first
// directory, which a CR2 file puts at 16.
TEST(MakerNoteReader, MakerNoteOffsetsFollowTheRealFirstDirectory)
{
    const auto fill = [](TiffBuilder& m) {
        m.Ascii(0, 0x0006, "IMG:PowerShot JPEG");
        m.Ascii(0, 0x0009, "Owner Name");
        m.Long(0, 0x0008, {1171771});
    };
    // Six layouts: IFD0 at 8, 16 or 40, each read as a JPEG and as a bare TIFF.
    for (const uint32_t first : {8u, 16u, 40u}) {
        for (const bool tiffMode : {false, true}) {
            TMakerFile f = CanonFile(fill);
            f.firstIfd = first;
            const auto r = ReadMaker(f, tiffMode);
            ASSERT_TRUE(r->Exif) << first;
            EXPECT_TRUE(r->Exif->MakerNoteDecoded);
            EXPECT_EQ(TextOf(*r, "ImageType"), "\"IMG:PowerShot JPEG\"") << first << tiffMode;
            EXPECT_EQ(TextOf(*r, "OwnerName"), "\"Owner Name\"") << first << tiffMode;
            EXPECT_EQ(TextOf(*r, "ImageNumber"), "1171771") << first << tiffMode;
        }
    }
}

TEST(MakerNoteReader, ValuesAtTheEdgeOfTheMakerNoteAreReadFromTheirRealPlace)
{
    // The owner name is the note's last value and ends on its last byte.
    const auto fill = [](TiffBuilder& m) { m.Ascii(0, 0x0009, "Owner"); };
    // Entry count 2, one 12-byte entry, a 4-byte next-directory offset and 6 bytes of "Owner" plus
    // NUL after the directory, so the value ends on the note's last byte.
    ASSERT_EQ(MakerIfdSize(fill, false), 2 + 12 + 4 + 6u);
    for (const bool tiffMode : {false, true}) {
        const auto r = ReadMaker(CanonFile(fill), tiffMode);
        EXPECT_EQ(TextOf(*r, "OwnerName"), "\"Owner\"") << tiffMode;
    }

    // An Olympus value that lies outside the maker note, elsewhere in the Exif data, is read there.
    const Bytes outside = ToBytes("CAMERA-ID-OUTSIDE");
    TMakerFile f;
    f.make = "OLYMPUS OPTICAL CO.,LTD";
    // IFD0 tag 0x010E holds the bytes that the note's Camera ID entry points at.
    f.extra = [&](TiffBuilder& t) { t.Undefined(0, 0x010E, outside); };
    // at is captured by reference: each layout first builds the file to find where the outside
    // bytes land, stores that offset in at, and ReadMaker then builds the same layout again with
    // the note pointing there.
    uint32_t at = 0;
    const auto note = [&](TiffBuilder& m) {
        m.Short(0, 0x0202, {1});
        m.AtOffset(0, 0x0209, 7, uint32_t(outside.size()), at);
    };
    const Bytes prefix = ToBytes(std::string("OLYMP\0\x01\0", 8));
    for (const uint32_t first : {8u, 16u}) {
        for (const bool tiffMode : {false, true}) {
            TMakerFile probe = PrefixedFile(f.make, prefix, note);
            probe.extra = f.extra;
            probe.firstIfd = first;
            const Bytes tiff = BuildTiff(probe);
            // Found by searching the built bytes, since their place moves with firstIfd.
            const auto found = std::search(tiff.begin(), tiff.end(), outside.begin(), outside.end());
            ASSERT_NE(found, tiff.end());
            at = uint32_t(found - tiff.begin());
            const auto r = ReadMaker(probe, tiffMode);
            // Tag 0x0202 with value 1 shows as "Macro".
            EXPECT_EQ(TextOf(*r, "Macro"), "Macro") << first << tiffMode;
            EXPECT_EQ(TextOf(*r, "Camera ID"), "\"CAMERA-ID-OUTSIDE\"") << first << tiffMode;
        }
    }
}

TEST(MakerNoteReader, OlympusOldAndNewLayouts)
{
    const auto note = [](TiffBuilder& m) {
        // Five tags; the rational 20/10 shows as "2x" and the camera-ID text keeps its quotes.
        m.Long(0, 0x0200, {0, 3, 1});
        m.Short(0, 0x0201, {2});
        m.Rational(0, 0x0204, {{20, 10}});
        m.Ascii(0, 0x0209, "OLYMPUS DIGITAL CAMERA");
        m.Short(0, 0x1015, {2, 4});
    };
    // The older layout: a prefix, then a directory whose offsets count from the outer header,
    // tried in both byte orders.
    for (const bool big : {false, true}) {
        const auto r = ReadMaker(
            PrefixedFile("OLYMPUS IMAGING CORP.", ToBytes(std::string("OLYMP\0\x01\0", 8)), note, big));
        ASSERT_TRUE(r->Exif);
        EXPECT_TRUE(r->Exif->MakerNoteDecoded);
        EXPECT_EQ(TextOf(*r, "Digital Zoom Ratio"), "2x") << big;
        EXPECT_EQ(TextOf(*r, "Jpeg Qualility"), "HQ");
        EXPECT_EQ(TextOf(*r, "Camera ID"), "\"OLYMPUS DIGITAL CAMERA\"");
        EXPECT_EQ(TextOf(*r, "White Balance"), "Manual - 4000K");
        EXPECT_EQ(
            TextOf(*r, "SpecialMode"),
            "Shooting mode = Normal;Sequence Number = No sequence number;Panorama Direction = Left-Right");
        EXPECT_EQ(r->Exif->MakerDisplayName(), "Olympus");
    }

    // The layout of every Olympus camera since about 2003: "OLYMPUS", NUL, the note's own byte order
    // (whatever the file's), version 3, the directory at byte 12 and offsets counted from the note's
    // first byte.
    const auto newer = [&](bool fileBig, bool noteBig) {
        TMakerFile f;
        f.make = "OLYMPUS IMAGING CORP.";
        f.bigEndian = fileBig;
        Bytes bytes =
            ToBytes(std::string("OLYMPUS\0", 8) + (noteBig ? "MM" : "II") + std::string("\x03\0", 2));
        // Built at 12, the directory's place in the note, because offsets here count from the
        // note's first byte; the 12 bytes are 8 of name, 2 of order mark and 2 of version.
        Append(bytes, MakerIfd(note, noteBig, 12));
        f.noteSize = uint32_t(bytes.size());
        // The bytes do not depend on where the note lands, so the offset is ignored.
        f.note = [bytes](uint32_t) { return bytes; };
        return f;
    };
    const struct
    {
        const char* Name;
        bool FileBig, NoteBig;
    } layouts[] = {{"II in II", false, false},
                   {"MM in II", false, true},
                   {"II in MM", true, false},
                   {"MM in MM", true, true}};
    for (const auto& c : layouts) {
        SCOPED_TRACE(c.Name);
        const auto r = ReadMaker(newer(c.FileBig, c.NoteBig));
        ASSERT_TRUE(r->Exif);
        EXPECT_TRUE(r->Exif->MakerNoteDecoded);
        // Five tags written, five entries read.
        EXPECT_EQ(MakerEntries(*r).size(), 5u);
        EXPECT_EQ(TextOf(*r, "Digital Zoom Ratio"), "2x");
        EXPECT_EQ(TextOf(*r, "Jpeg Qualility"), "HQ");
        EXPECT_EQ(TextOf(*r, "Camera ID"), "\"OLYMPUS DIGITAL CAMERA\"");
        EXPECT_EQ(TextOf(*r, "White Balance"), "Manual - 4000K");
        EXPECT_EQ(r->Exif->BigEndian, c.FileBig); // the file's order back after the note
    }
    // exiv2 reads the fixture as the same Olympus note (it takes the new layout in Intel order only).
    if (testsupport::HaveProgram("exiv2")) {
        testsupport::TempDir dir;
        testsupport::WriteFileBytes(dir / "olympus.jpg", ExifJpeg(BuildTiff(newer(false, false))));
        std::map<uint16_t, std::string> olympus;
        for (const auto& t : Exiv2Tags(dir / "olympus.jpg"))
            if (t.group == "Olympus2")
                olympus[t.tag] = t.value;
        EXPECT_EQ(olympus[0x0209], "OLYMPUS DIGITAL CAMERA");
        EXPECT_EQ(olympus[0x0201], "2");
        EXPECT_EQ(olympus[0x0204], "20/10");
    }
    // A header too short for its directory, or without a byte order: decoded, nothing walked.
    for (const std::string& header : {std::string("OLYMPUS\0II", 10), std::string("OLYMPUS\0XX\x03\0", 12)}) {
        TMakerFile f;
        f.make = "OLYMPUS IMAGING CORP.";
        const Bytes bytes = ToBytes(header);
        f.noteSize = uint32_t(bytes.size());
        f.note = [bytes](uint32_t) { return bytes; };
        const auto r = ReadMaker(f);
        // MakerNoteDecoded stays true though nothing is walked, so the flag and an empty entry
        // list hold together.
        EXPECT_TRUE(r->Exif->MakerNoteDecoded);
        EXPECT_TRUE(MakerEntries(*r).empty());
    }
}

TEST(MakerNoteReader, NikonNotesPickTheirTableByVersion)
{
    // Type 3: its own TIFF header at byte 10, offsets counted from there, its own byte order.
    const auto fill3 = [](TiffBuilder& m) {
        // Two shorts; type 3 shows them raw as "0, 200".
        m.Short(0, 0x0002, {0, 200});
        m.Ascii(0, 0x0004, "FINE");
        m.Byte(0, 0x0083, {14});
        m.Rational(0, 0x0084, {{180, 10}, {550, 10}, {35, 10}, {56, 10}});
        m.Short(0, 0x0087, {9});
        m.Long(0, 0x0089, {3});
        m.Ascii(0, 0x008D, "MODE2");
        m.Long(0, 0x0091, {1}); // skipped row
        m.Short(0, 0x00A7, {1234});
    };
    for (const bool outerBig : {false, true}) {
        for (const bool innerBig : {false, true}) {
            TiffBuilder inner(innerBig);
            fill3(inner);
            // Ten bytes of header, then a full TIFF of its own built from offset 0, so the note's
            // offsets count from byte 10.
            Bytes note = ToBytes(std::string("Nikon\0\x02\x10\0\0", 10));
            Append(note, inner.Build());
            TMakerFile f;
            f.make = "NIKON CORPORATION";
            f.bigEndian = outerBig;
            f.noteSize = uint32_t(note.size());
            f.note = [note](uint32_t) { return note; };
            for (const char sep : {'.', ','}) {
                // The separator is set before reading, and the lens text must carry it: 18.0-55.0
                // with '.', 18,0-55,0 with ','.
                auto r = std::make_unique<TimgData>();
                r->DecimalSeparator = sep;
                r->ReadFromMemory(ExifJpeg(BuildTiff(f)), "nikon.jpg");
                ASSERT_TRUE(r->Exif);
                EXPECT_EQ(TextOf(*r, "ISO Speed"), "0, 200")
                    << outerBig << innerBig; // type 3 has no ISO formatter
                EXPECT_EQ(TextOf(*r, "Quality"), "\"FINE\"");
                EXPECT_EQ(TextOf(*r, "Lens Type"), "D, G, VR");
                EXPECT_EQ(TextOf(*r, "Lens information"),
                          sep == '.' ? "18.0-55.0(mm)  F3.5-F5.6" : "18,0-55,0(mm)  F3,5-F5,6");
                EXPECT_EQ(TextOf(*r, "Flash Used"), "Fired TTL Mode");
                EXPECT_EQ(TextOf(*r, "Shooting mode"), "Continuous, Delay");
                EXPECT_EQ(TextOf(*r, "Color Mode"), "Mode 2 (Adobe RGB)");
                EXPECT_EQ(TextOf(*r, "ShotInfo"), "<absent>");
                EXPECT_EQ(TextOf(*r, "Shutter Count"), "1234");
                EXPECT_EQ(r->Exif->BigEndian, outerBig); // the file's order is back
            }
        }
    }

    // Type 1 behind a "Nikon" header: offsets from the outer TIFF header; ISO gets its formatter.
    const auto fill1 = [](TiffBuilder& m) {
        m.Short(0, 0x0002, {0, 200});
        m.Ascii(0, 0x0003, "COLOR");
        m.Short(0, 0x000A, {1}); // skipped row
    };
    // Type 1 behind an 8-byte prefix, its offsets counting from the outer header.
    auto r = ReadMaker(PrefixedFile("NIKON", ToBytes(std::string("Nikon\0\x01\0", 8)), fill1));
    EXPECT_EQ(TextOf(*r, "ISO Speed"), "ISO 200");
    EXPECT_EQ(TextOf(*r, "Color Mode"), "\"COLOR\"");
    // Three tags written, two entries read: 0x000A has no row.
    EXPECT_EQ(MakerEntries(*r).size(), 2u);

    // Any other version: decoded, nothing walked.
    r = ReadMaker(PrefixedFile("NIKON", ToBytes(std::string("Nikon\0\x03\0", 8)), fill1));
    EXPECT_TRUE(r->Exif->MakerNoteDecoded);
    EXPECT_TRUE(MakerEntries(*r).empty());

    // Without a header the directory starts the note.
    TMakerFile bare = CanonFile(fill1);
    // CanonFile's layout is just the directory, so only the make changes.
    bare.make = "NIKON";
    r = ReadMaker(bare);
    EXPECT_EQ(TextOf(*r, "ISO Speed"), "ISO 200");
}

TEST(MakerNoteReader, FujifilmNotesAreLittleEndianInAnyFile)
{
    for (const bool big : {false, true}) {
        // Built little-endian even when the file around it is big-endian.
        TiffBuilder m(false);
        m.Undefined(0, 0x0000, ToBytes("0130"));
        m.Ascii(0, 0x1000, "NORMAL ");
        m.Short(0, 0x1001, {3});
        m.Short(0, 0x1031, {256});
        Bytes note = ToBytes("FUJIFILM");
        // After the 8-byte name, a 4-byte little-endian 12 gives the directory's place, which is
        // where BuildAt puts it.
        Append(note, m.U32(12));
        Append(note, m.BuildAt(12)); // offsets count from the note's start
        TMakerFile f;
        f.make = "FUJIFILM";
        f.bigEndian = big;
        f.noteSize = uint32_t(note.size());
        f.note = [note](uint32_t) { return note; };
        const auto r = ReadMaker(f);
        EXPECT_EQ(TextOf(*r, "Sharpness"), "Normal") << big;
        EXPECT_EQ(TextOf(*r, "PictureMode"), "Aperture prior AE") << big;
        EXPECT_EQ(TextOf(*r, "Quality"), "\"NORMAL \"") << big;
        EXPECT_EQ(TextOf(*r, "Version"), "<absent>"); // tag 0 is never kept
        EXPECT_EQ(r->Exif->MakerDisplayName(), "Fujifiln");
    }
}

TEST(MakerNoteReader, OtherMakersAndBrokenNotes)
{
    // Casio type 1 and Sanyo use the directory as stored.
    auto r = ReadMaker([] {
        // Casio type 1 reuses CanonFile for a bare directory with offsets from the outer header.
        TMakerFile f = CanonFile([](TiffBuilder& m) { m.Short(0, 0x0002, {3}).Long(0, 0x000A, {65537}); });
        f.make = "CASIO";
        return f;
    }());
    EXPECT_EQ(TextOf(*r, "Quality"), "Fine");
    EXPECT_EQ(TextOf(*r, "DigitalZoom"), "2X Digital Zoom");

    r = ReadMaker(
        PrefixedFile("SANYO Electric Co.,Ltd.", ToBytes(std::string("SANYO\0\x01\0", 8)), [](TiffBuilder& m) {
            m.Long(0, 0x0200, {0, 0, 0}).Short(0, 0x0201, {2});
        }));
    // Sanyo values are printed raw, with no code lists.
    EXPECT_EQ(TextOf(*r, "Special Mode"), "0, 0, 0");
    EXPECT_EQ(TextOf(*r, "JpegQuality"), "2");

    // An unknown make is not decoded.
    TMakerFile other = CanonFile([](TiffBuilder& m) { m.Short(0, 0x0002, {3}); });
    other.make = "KONICA MINOLTA";
    r = ReadMaker(other);
    // An unknown make leaves the note undecoded, with no entries and no display name.
    EXPECT_FALSE(r->Exif->MakerNoteDecoded);
    EXPECT_TRUE(MakerEntries(*r).empty());
    EXPECT_EQ(r->Exif->MakerDisplayName(), "");

    // A directory that claims more entries than the note holds keeps what was read and says why.
    TimgData owner;
    // The reader objects are driven directly: the note is built at origin 0, its entry count is
    // declared as 500 while one entry follows, and the note bytes also serve as the buffer.
    TImageInfo info(&owner, 255);
    info.MakeText = "Canon";
    TiffBuilder m;
    m.Short(0, 0x0008, {7}).DeclareCount(0, 500);
    const Bytes note = m.BuildAt(0);
    info.MakerNoteBytes.assign(note.begin(), note.end());
    info.Buffer = info.MakerNoteBytes;
    info.MakerNoteStart = 1;
    TmsInfo ms(false, &info);
    // Reading still succeeds, the one real entry is kept, and the owner's Problem records the
    // error with the prefix "Error Detected = ".
    EXPECT_TRUE(ms.ReadMakerNote());
    EXPECT_EQ(info.TextByName("ImageNumber"), "7");
    EXPECT_EQ(owner.Problem.rfind("Error Detected = ", 0), 0u) << owner.Problem;
}

// The corpus Konica Minolta note stays undecoded, though its bytes are kept.
TEST(MakerNoteReader, KonicaMinoltaInTheCorpusIsNotDecoded)
{
    const auto path = CorpusFile("Konica_Minolta_DiMAGE_Z3.jpg");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    TimgData reader;
    ASSERT_TRUE(reader.ReadFromFile(path));
    EXPECT_FALSE(reader.Exif->MakerNoteDecoded);
    EXPECT_FALSE(reader.Exif->MakerNoteBytes.empty());
    EXPECT_TRUE(MakerEntries(reader).empty());
}

TEST(MakerNoteReader, SanyoCorpusFileAgreesWithExiftool)
{
    const auto path = CorpusFile("sanyo-vpcg250.jpg");
    if (path.empty() || !testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "no corpus or exiftool";
    std::string out;
    // -n prints numbers, -H adds the tag id and -G1 the group; each line holding "0x" and ": "
    // yields a six-character hex id and the text after the colon.
    testsupport::RunProgram({"exiftool", "-a", "-u", "-n", "-H", "-G1", "-MakerNotes:all", path.string()},
                            &out);
    std::map<uint16_t, std::string> oracle;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t hex = line.find("0x");
        const size_t colon = line.find(": ");
        if (hex == std::string::npos || colon == std::string::npos)
            continue;
        oracle[uint16_t(std::stoul(line.substr(hex, 6), nullptr, 16))] = line.substr(colon + 2);
    }
    TimgData reader;
    ASSERT_TRUE(reader.ReadFromFile(path));
    const auto entries = MakerEntries(reader);
    // The first three entries are checked in order, so at least three are needed.
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[0].Tag, 0x0200);
    EXPECT_EQ(OracleText(entries[0], reader.Exif->BigEndian), oracle[0x0200]);
    EXPECT_EQ(entries[1].Tag, 0x0201);
    EXPECT_EQ(OracleText(entries[1], reader.Exif->BigEndian), oracle[0x0201]);
    EXPECT_EQ(entries[2].Tag, 0x0F00);
    std::string dump;
    // The third entry is checked against exiftool's -b output of DataDump.
    testsupport::RunProgram({"exiftool", "-n", "-b", "-Sanyo:DataDump", path.string()}, &dump);
    EXPECT_EQ(OracleText(entries[2], reader.Exif->BigEndian), dump);
}

TEST(MakerNoteReader, FormattersOfNikonAndOlympus)
{
    TFormatContext ctx;
    // Nikon ISO takes the second of two numbers, and 0 shows as Auto; quoted text passes through
    // unchanged.
    EXPECT_EQ(FormatNikonIso("0, 200", ctx), "ISO 200");
    EXPECT_EQ(FormatNikonIso("0, 0", ctx), "Auto");
    EXPECT_EQ(FormatNikonIso("\"AUTO\"", ctx), "\"AUTO\"");
    EXPECT_EQ(FormatNikonShootingMode("0", ctx), "");
    // 255 has all eight bits set and names each one; 0 gives empty text, and a list of two numbers
    // is returned as given.
    EXPECT_EQ(
        FormatNikonShootingMode("255", ctx),
        "Continuous, Delay, PC Control, Unused, Exposure Bracketing, Auto ISO, White-Balance Bracketing, IR "
        "Control");
    EXPECT_EQ(FormatNikonShootingMode("1, 2", ctx), "1, 2");
    // Quotes and trailing spaces are removed before the lookup; an unknown mode is shown without
    // its quotes.
    EXPECT_EQ(FormatNikonColorMode("\"MODE1   \"", ctx), "Mode1 (sRGB)");
    EXPECT_EQ(FormatNikonColorMode("\"COLOR\"", ctx), "COLOR");
    EXPECT_EQ(FormatOlympusWhiteBalance("3, 0", ctx), "One-touch");
    // An unlisted white-balance pair gives empty text.
    EXPECT_EQ(FormatOlympusWhiteBalance("9, 9", ctx), "");
    EXPECT_EQ(FormatOlympusSpecialMode("2, 7, 9", ctx),
              "Shooting mode = Fast;Sequence Number = No sequence number;Panorama Direction = Non-panoramic");
    // Text that is not a list of numbers still yields all three parts, with Normal, no sequence
    // number and non-panoramic.
    EXPECT_EQ(
        FormatOlympusSpecialMode("x", ctx),
        "Shooting mode = Normal;Sequence Number = No sequence number;Panorama Direction = Non-panoramic");
}
