// The IPTC field texts without a window: charsets, the read into display form, the ";" pieces, the
// date and time conversions and the write back into the list.
#include "TestSupport.h"
#include "core/AnsiText.h"
#include "imaging/ImageIO.h"
#include "core/qmIptcFields.h"
#include "core/qmIptcText.h"
#include "metadata/IptcList.h"

#include <QImage>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Lets gtest print QString values as quoted text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// One dataset as record, dataset number and raw bytes. The defaulted == compares all three, so
// whole lists compare in order.
struct Item
{
    int Record;
    int Dataset;
    std::string Bytes;
    bool operator==(const Item&) const = default;
};

// Prints an Item in failure messages as record:dataset followed by the quoted bytes.
std::ostream& operator<<(std::ostream& os, const Item& item)
{
    return os << item.Record << ':' << item.Dataset << " \"" << item.Bytes << '"';
}

// Adds the items in the given order, repeats included. The unchanged-table test reads them back in
// that same order.
TIPTCInfoList MakeList(const std::vector<Item>& items)
{
    TIPTCInfoList list;
    for (const Item& item : items)
        list.AddText(item.Record, item.Dataset, item.Bytes);
    return list;
}

// Reads every dataset of the list back in list order, so a test can compare both the content and
// the position of each dataset.
std::vector<Item> Items(const TIPTCInfoList& list)
{
    std::vector<Item> items;
    for (int i = 0; i < list.Count(); ++i)
        items.push_back({list.GetRecord(i), list.GetDataset(i), list.GetText(i)});
    return items;
}

// C-locale formats, which show dates such as "15 Mar 2008"; tests use them unless they pass
// formats of their own.
const LocaleFormats C = LocaleFormats::Of(QLocale::c());

// The values as a read of list gives them, as the panel holds them.
TIptcValues ReadTable(const TIPTCInfoList& list, int codePage, const LocaleFormats& formats = C)
{
    return ReadIptcValues(list, codePage, formats);
}

// An unknown name gives index -1, which becomes the largest size_t, so at() throws
// std::out_of_range instead of reading a wrong row.
QString& Field(TIptcValues& table, const char* name)
{
    return table.at(size_t(IptcFieldIndex(name)));
}

// A file's IPTC as exiftool writes it, with the datasets the table does not cover.
const std::vector<Item> Sample = {
    {1, 0, std::string("\0\4", 2)},
    {1, 90, "\x1B%G"},
    {2, 0, std::string("\0\4", 2)},
    {2, 25, "sea"},
    {2, 25, "sun"},
    {2, 55, "20080315"},
    {2, 60, "143000+0100"},
    {2, 99, "no row for this one"},
    {2, 25, "sand"},
    {2, 90, "K\xC3\xB6ln"},
    {2, 120, "Str\xC3\xB6m; am Abend"},
};

} // namespace

TEST(IptcText, TableRowsAsWritten)
{
    EXPECT_EQ(IptcFieldIndex("ObjectTypeReference"), 0);
    EXPECT_EQ(IptcFieldIndex("Keywords"), 10);
    EXPECT_EQ(IptcFields[10].Dataset, 25);
    EXPECT_EQ(IptcFields[10].Kind, TEditorKind::edCustom);
    EXPECT_EQ(IptcFieldIndex("ExifCameraInfo"), 67);
    EXPECT_EQ(IptcFieldIndex("keywords"), -1); // names are keys, compared case-sensitively
    EXPECT_EQ(IptcFieldIndexOf(2, 120), IptcFieldIndex("Caption/Abstract"));
    // Every row is in record 2 and the datasets strictly increase, so a written block comes out
    // sorted by dataset.
    int previous = 0;
    for (const TIptc_item& field : IptcFields) {
        EXPECT_EQ(field.Record, 2);
        EXPECT_GT(field.Dataset, previous) << field.Name; // the write adds datasets in this order
        previous = field.Dataset;
    }
}

TEST(IptcText, CharsetsReadEveryByteBack)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(char(b));
    // Each of the 256 byte values survives the trip to text and back, so the 8-bit page maps every
    // byte to one character and back again.
    EXPECT_EQ(TextToAnsi(AnsiToText(all)), all);
    EXPECT_EQ(AnsiToText("\x80\x9F\xE9"), QString::fromUtf8("\u20AC\u0178\u00E9"));
    // Characters the 8-bit page lacks become one "?" each, including the emoji, which takes two
    // UTF-16 units: "Łódź" followed by the emoji gives "?", 0xF3, "d", "?", space, "?".
    EXPECT_EQ(TextToAnsi(QString::fromUtf8("\u0141\u00F3d\u017A \U0001F600")), "?\xF3"
                                                                               "d? ?");

    // Bytes that are no UTF-8 (an 8-bit caption in a file read as UTF-8) read in the 8-bit code page.
    EXPECT_EQ(IptcBytesToText("K\xC3\xB6ln", TIptcCharset::Utf8), QString::fromUtf8("K\u00F6ln"));
    // Bytes that are not valid UTF-8 fall back to the 8-bit page, so 0xF6 still reads as ö.
    EXPECT_EQ(IptcBytesToText("K\xF6ln", TIptcCharset::Utf8), QString::fromUtf8("K\u00F6ln"));
    // Under the 8-bit charset, UTF-8 bytes are read one at a time, giving two characters for ö.
    EXPECT_EQ(IptcBytesToText("K\xC3\xB6ln", TIptcCharset::Ansi), QString::fromUtf8("K\u00C3\u00B6ln"));
    // A leading byte-order mark is kept as U+FEFF and is not stripped.
    EXPECT_EQ(IptcBytesToText("\xEF\xBB\xBFx", TIptcCharset::Utf8), QChar(0xFEFF) + QString("x"));

    const TIPTCInfoList declared = MakeList({{1, 90, "\x1B%G"}});
    // A 1:90 declaration gives UTF-8 even under code page 0. Without one the code page decides: 1
    // gives UTF-8, while 0 and 7 give the 8-bit charset.
    EXPECT_EQ(IptcCharsetOf(declared, 0), TIptcCharset::Utf8);
    EXPECT_EQ(IptcCharsetOf(TIPTCInfoList(), 1), TIptcCharset::Utf8);
    EXPECT_EQ(IptcCharsetOf(TIPTCInfoList(), 0), TIptcCharset::Ansi);
    EXPECT_EQ(IptcCharsetOf(TIPTCInfoList(), 7), TIptcCharset::Ansi);
}

TEST(IptcText, ReadJoinsRepeatedDatasetsAndShowsDatesInTheUsersFormat)
{
    // Both code pages give the same result, since the sample's 1:90 declares UTF-8.
    const TIPTCInfoList list = MakeList(Sample);
    for (int codePage : {0, 1}) {
        SCOPED_TRACE(codePage);
        TIptcValues table = ReadTable(list, codePage);
        // Repeated 2:25 datasets are joined with "; " in stored order, including "sand", which is
        // stored after other datasets.
        EXPECT_EQ(Field(table, "Keywords"), "sea; sun; sand");
        EXPECT_EQ(Field(table, "City"), QString::fromUtf8("K\u00F6ln")); // 1:90 says UTF-8
        EXPECT_EQ(Field(table, "Caption/Abstract"), QString::fromUtf8("Str\u00F6m; am Abend"));
        // "20080315" is shown in the user's date format; under C that is "15 Mar 2008".
        EXPECT_EQ(Field(table, "DateCreated"), "15 Mar 2008");
        EXPECT_EQ(Field(table, "TimeCreated"), "143000+0100"); // a zone: as stored
        EXPECT_EQ(Field(table, "Headline"), "");
    }

    const struct
    {
        const char* Name;
        std::vector<Item> Datasets;
        QString Expected;
    } cases[] = {
        {"DateCreated", {{2, 55, "2008-03-15"}}, "2008-03-15"},
        {"DateCreated", {{2, 55, "20081315"}}, "20081315"},
        {"DateCreated", {{2, 55, "20080315"}, {2, 55, "20090101"}}, "20080315; 20090101"},
        {"ReferenceDate", {{2, 47, "20080315"}}, "15 Mar 2008"},
        {"TimeCreated", {{2, 60, "143000"}}, "14:30:00"},
        {"ReleaseTime", {{2, 35, "250000"}}, "250000"},
    };
    for (const auto& c : cases) {
        TIptcValues table = ReadTable(MakeList(c.Datasets), 0);
        EXPECT_EQ(Field(table, c.Name), c.Expected) << c.Name;
    }

    const LocaleFormats german = LocaleFormats::Of(QLocale(QLocale::German, QLocale::Germany));
    TIptcValues table = ReadTable(list, 0, german);
    // The same date shown under German formats.
    EXPECT_EQ(Field(table, "DateCreated"), "15.03.2008");
}

TEST(IptcText, SplitAtSemicolonsTrimsAndKeepsInnerEmptyPieces)
{
    const struct
    {
        QString Text;
        QStringList Pieces;
    } cases[] = {
        {"a; b;", {"a", "b"}}, {";a", {"", "a"}}, {" sea ;; sun", {"sea", "", "sun"}}, {"", {}},
        {"one", {"one"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitAtSemicolons(c.Text), c.Pieces) << c.Text.toStdString();
}

TEST(IptcText, DisplayDatesAndTimesGoBackToStorage)
{
    const LocaleFormats us = LocaleFormats::Of(QLocale(QLocale::English, QLocale::UnitedStates));
    const LocaleFormats german = LocaleFormats::Of(QLocale(QLocale::German, QLocale::Germany));
    // Whatever each locale shows for a date and a time converts back to the stored forms, YYYYMMDD
    // and HHMMSS.
    for (const LocaleFormats* formats : {&C, &us, &german}) {
        const QString date = formats->DateText(QDate(2008, 3, 15));
        const QString time = formats->TimeText(QTime(14, 30, 5));
        EXPECT_EQ(DisplayDateToIptc(date, *formats), "20080315") << date.toStdString();
        EXPECT_EQ(DisplayTimeToIptc(time, *formats), "143005") << time.toStdString();
    }
    // Text that is no date or time passes through unchanged, so a time with a zone stays as
    // stored.
    EXPECT_EQ(DisplayDateToIptc("soon", C), "soon");
    EXPECT_EQ(DisplayTimeToIptc("143000+0100", C), "143000+0100");

    QString text = "15 Mar 2008";
    // Converts in place and returns true only for a date or time field; for City it returns false
    // and leaves the text alone.
    EXPECT_TRUE(DateTimeToStorage("ReferenceDate", text, C));
    EXPECT_EQ(text, "20080315");
    text = "15 Mar 2008";
    EXPECT_FALSE(DateTimeToStorage("City", text, C));
    EXPECT_EQ(text, "15 Mar 2008");
}

TEST(IptcText, UnchangedTableWritesTheListAsItWas)
{
    // Covers the sample, undeclared 8-bit text, and text with an inner NUL next to a date that
    // does not parse. Read and then written with no edit under code pages 0, 1 and 5, every
    // dataset stays byte for byte and in place.
    for (const auto& items : {Sample,
                              std::vector<Item>{{2, 90, "K\xF6ln"},
                                                {2, 105,
                                                 "Gr\xFC\xDF"
                                                 "e"}},
                              std::vector<Item>{{2, 120, std::string("nul\0in", 6)}, {2, 55, "2008-3-5"}}}) {
        for (int codePage : {0, 1, 5}) {
            TIPTCInfoList list = MakeList(items);
            WriteIptcFields(list, ReadTable(list, codePage), codePage, C);
            EXPECT_EQ(Items(list), items) << "code page " << codePage;
        }
    }
}

TEST(IptcText, ChangedFieldsReplaceTheirDatasetsWhereTheyStood)
{
    TIPTCInfoList list = MakeList(Sample);
    TIptcValues table = ReadTable(list, 0);
    // Empty pieces from the split are not written: "shore;; sky ; " gives the two keywords shore
    // and sky.
    Field(table, "Keywords") = "shore;; sky ; ";
    Field(table, "Caption/Abstract") = "Harbour; evening";
    Field(table, "DateCreated") = "20 Apr 2009";
    Field(table, "ObjectName") = "Boats";
    Field(table, "Credit") = "Ann";
    WriteIptcFields(list, table, 0, C);
    // Keywords replace the first 2:25 where it stood, and the later "sand" is gone. The new 2:5
    // goes right after the record version, and the new 2:110 goes before 2:120. The date is stored
    // as 20090420.
    const std::vector<Item> expected = {
        {1, 0, std::string("\0\4", 2)},
        {1, 90, "\x1B%G"},
        {2, 0, std::string("\0\4", 2)},
        {2, 5, "Boats"},
        {2, 25, "shore"},
        {2, 25, "sky"},
        {2, 55, "20090420"},
        {2, 60, "143000+0100"},
        {2, 99, "no row for this one"},
        {2, 90, "K\xC3\xB6ln"},
        {2, 110, "Ann"},
        {2, 120, "Harbour; evening"},
    };
    EXPECT_EQ(Items(list), expected);

    // A cleared field loses its datasets, and nothing else moves.
    table = ReadTable(list, 0);
    Field(table, "Keywords").clear();
    WriteIptcFields(list, table, 0, C);
    // Clearing Keywords removes both 2:25 datasets, so the count drops by 2.
    EXPECT_EQ(list.IndexOf(2, 25), -1);
    EXPECT_EQ(list.Count(), int(expected.size()) - 2);
}

TEST(IptcText, TextWrittenAsUtf8IsDeclaredInDataset1_90)
{
    // An 8-bit headline and a city edited under code page 1: both end up in UTF-8, declared.
    TIPTCInfoList list = MakeList({{2, 0, std::string("\0\2", 2)},
                                   {2, 90, "Koeln"},
                                   {2, 105,
                                    "Gr\xFC\xDF"
                                    "e"}});
    // Under code page 1, the undeclared 8-bit headline is not valid UTF-8 and so reads through the
    // 8-bit fallback.
    TIptcValues table = ReadTable(list, 1);
    EXPECT_EQ(Field(table, "Headline"), QString::fromUtf8("Gr\u00FC\u00DFe"));
    Field(table, "City") = QString::fromUtf8("Z\u00FCrich");
    WriteIptcFields(list, table, 1, C);
    // The declaration goes first, and the untouched headline is re-encoded along with the edited
    // city.
    const std::vector<Item> expected = {
        {1, 90, "\x1B%G"},
        {2, 0, std::string("\0\2", 2)},
        {2, 90, "Z\xC3\xBCrich"},
        {2, 105,
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
    };
    EXPECT_EQ(Items(list), expected);

    // Read again and saved again, nothing is encoded a second time.
    table = ReadTable(list, 1);
    Field(table, "Credit") = "Ann";
    WriteIptcFields(list, table, 1, C);
    // The block is now declared, so it reads as UTF-8 and is written back with the same bytes.
    EXPECT_EQ(list.GetText(list.IndexOf(2, 90)), "Z\xC3\xBCrich");
    EXPECT_EQ(list.GetText(list.IndexOf(2, 105)), "Gr\xC3\xBC\xC3\x9F"
                                                  "e");

    // The same edit under code page 0 stays 8-bit and undeclared.
    list = MakeList({{2, 90, "Koeln"}});
    table = ReadTable(list, 0);
    Field(table, "City") = QString::fromUtf8("Z\u00FCrich");
    WriteIptcFields(list, table, 0, C);
    // ü fits the 8-bit page, so it is stored as the single byte 0xFC and no 1:90 is added.
    EXPECT_EQ(Items(list), (std::vector<Item>{{2, 90, "Z\xFCrich"}}));
}

// A typed character that the 8-bit code page lacks makes the block UTF-8, declared in 1:90, instead of
// a "?"; the texts the block keeps, those without a row included, are re-encoded with it. Binary
// datasets stay as stored, and text the code page holds keeps the block 8-bit.
TEST(IptcText, CharactersOutsideTheCodePageMakeTheBlockUtf8)
{
    // The record version and the 2:202 bytes are binary; every case expects them back unchanged.
    const std::string version("\0\2", 2), preview("\x01\xFC\x00\xFF", 4);
    const std::vector<Item> stored = {
        {2, 0, version},
        {2, 90, "Koeln"},
        {2, 99,
         "Gr\xFC\xDF"
         "e"},
        {2, 105, "Caf\xE9 \x96 1"},
        {2, 202, preview},
    };
    const struct
    {
        const char* Name;
        int CodePage;
        const char* City;
        const char* Caption;
        std::vector<Item> Expected;
    } cases[] = {
        {"Polish and Japanese",
         0,
         "\u0141\u00F3d\u017A",
         "Z\u00FCrich \u2013 \u6771\u4EAC caf\u00E9",
         {{1, 90, "\x1B%G"},
          {2, 0, version},
          {2, 90,
           "\xC5\x81\xC3\xB3"
           "d\xC5\xBA"},
          {2, 99,
           "Gr\xC3\xBC\xC3\x9F"
           "e"},
          {2, 105, "Caf\xC3\xA9 \xE2\x80\x93 1"},
          {2, 120, "Z\xC3\xBCrich \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC caf\xC3\xA9"},
          {2, 202, preview}}},
        {"an emoji outside the basic plane",
         0,
         "Ulm",
         "\U0001F600",
         {{1, 90, "\x1B%G"},
          {2, 0, version},
          {2, 90, "Ulm"},
          {2, 99,
           "Gr\xC3\xBC\xC3\x9F"
           "e"},
          {2, 105, "Caf\xC3\xA9 \xE2\x80\x93 1"},
          {2, 120, "\xF0\x9F\x98\x80"},
          {2, 202, preview}}},
        {"the code page holds it",
         0,
         "K\u00F6ln",
         "Z\u00FCrich \u2013 \u20AC 5",
         {{2, 0, version},
          {2, 90, "K\xF6ln"},
          {2, 99,
           "Gr\xFC\xDF"
           "e"},
          {2, 105, "Caf\xE9 \x96 1"},
          {2, 120, "Z\xFCrich \x96 \x80 5"},
          {2, 202, preview}}},
        {"UTF-8 by the setting",
         1,
         "K\u00F6ln",
         "",
         {{1, 90, "\x1B%G"},
          {2, 0, version},
          {2, 90, "K\xC3\xB6ln"},
          {2, 99,
           "Gr\xC3\xBC\xC3\x9F"
           "e"},
          {2, 105, "Caf\xC3\xA9 \xE2\x80\x93 1"},
          {2, 202, preview}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TIPTCInfoList list = MakeList(stored);
        TIptcValues table = ReadTable(list, c.CodePage);
        Field(table, "City") = QString::fromUtf8(c.City);
        Field(table, "Caption/Abstract") = QString::fromUtf8(c.Caption);
        WriteIptcFields(list, table, c.CodePage, C);
        EXPECT_EQ(Items(list), c.Expected);
        // Read again, the panel shows what was typed and what was kept.
        table = ReadTable(list, 0);
        EXPECT_EQ(Field(table, "City"), QString::fromUtf8(c.City));
        EXPECT_EQ(Field(table, "Caption/Abstract"), QString::fromUtf8(c.Caption));
        // The 2:105 text, stored with an 8-bit dash byte, reads as an en dash whether the block
        // stayed 8-bit or became UTF-8.
        EXPECT_EQ(Field(table, "Headline"), QString::fromUtf8("Caf\u00E9 \u2013 1"));
    }
}

// The same through a file, read back by exiv2 and exiftool: a JPEG whose IPTC is 8-bit and undeclared takes a
// city and a caption the code page cannot hold; every text of the block, the dataset without a row included,
// then reads right under the new declaration.
TEST(IptcText, Exiv2ReadsTheBlockMadeUtf8)
{
    if (!testsupport::HaveProgram("exiv2"))
        GTEST_SKIP() << "exiv2 not installed";
    testsupport::TempDir dir;
    const std::filesystem::path path = dir.path() / "p.jpg";
    // A small JPEG only to carry the IPTC block.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPEG"));
    const QString file = QString::fromStdString(path.string());
    TImageIO io;
    ASSERT_TRUE(io.ReadParamsFromFile(file));
    const TIPTCInfoList stored = MakeList({{2, 0, std::string("\0\2", 2)},
                                           {2, 90, "Koeln"},
                                           {2, 99,
                                            "Gr\xFC\xDF"
                                            "e"},
                                           {2, 105, "Caf\xE9"}});
    // The first block written is undeclared 8-bit text.
    io.Params.IPTC_INFO.Assign(&stored);
    ASSERT_TRUE(io.ReplaceJpegIptc(file));

    TImageIO again;
    ASSERT_TRUE(again.ReadParamsFromFile(file));
    // Reread from the file under code page 0, as the panel would read it.
    TIptcValues table = ReadTable(again.Params.IPTC_INFO, 0);
    Field(table, "City") = QString::fromUtf8("\u0141\u00F3d\u017A");
    Field(table, "Caption/Abstract") = QString::fromUtf8("Z\u00FCrich \u2013 \u6771\u4EAC caf\u00E9");
    WriteIptcFields(again.Params.IPTC_INFO, table, 0, C);
    ASSERT_TRUE(again.ReplaceJpegIptc(file));

    std::string out;
    ASSERT_EQ(testsupport::RunProgram({"exiv2", "-q", "-pi", path.string()}, &out), 0);
    std::map<std::string, std::string> values;
    std::istringstream lines(out);
    // Each exiv2 -pi line is parsed as key, type and size followed by the value. The leading
    // spaces are cut, and std::min keeps substr in range when the value is all spaces and
    // find_first_not_of returns npos.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string key, type, size;
        fields >> key >> type >> size;
        std::string value;
        std::getline(fields, value);
        values[key] = value.substr(std::min(value.find_first_not_of(' '), value.size()));
    }
    EXPECT_EQ(values["Iptc.Envelope.CharacterSet"], "\x1B%G");
    EXPECT_EQ(values["Iptc.Application2.City"], "\xC5\x81\xC3\xB3"
                                                "d\xC5\xBA");
    EXPECT_EQ(values["Iptc.Application2.Caption"],
              "Z\xC3\xBCrich \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC caf\xC3\xA9");
    EXPECT_EQ(values["Iptc.Application2.Headline"], "Caf\xC3\xA9");
    // exiv2 does not list a dataset it has no name for; exiftool does, decoded by the declaration.
    if (testsupport::HaveProgram("exiftool")) {
        // -u lists unknown tags and -s3 prints the value alone, so the output is just the 2:99
        // text and a newline.
        ASSERT_EQ(testsupport::RunProgram(
                      {"exiftool", "-u", "-s3", "-IPTC:IPTC_ApplicationRecord_99", path.string()}, &out),
                  0);
        EXPECT_EQ(out, "Gr\xC3\xBC\xC3\x9F"
                       "e\n");
    }
}

TEST(IptcText, FirstDatasetsOfAFileStartWithTheRecordVersion)
{
    // Starting from an empty list, the first write puts the two-byte record version 2:0 before the
    // new keywords.
    TIPTCInfoList list;
    TIptcValues table = ReadTable(list, 0);
    Field(table, "Keywords") = "a; b";
    WriteIptcFields(list, table, 0, C);
    EXPECT_EQ(Items(list), (std::vector<Item>{{2, 0, std::string("\0\2", 2)}, {2, 25, "a"}, {2, 25, "b"}}));
}
