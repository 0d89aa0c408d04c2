// The IPTC field texts without a window: charsets, the read into display form, the ";" pieces, the
// date and time conversions and the write back into the list.
#include "core/AnsiText.h"
#include "core/qmIptcFields.h"
#include "core/qmIptcText.h"
#include "metadata/IptcList.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

struct Item
{
    int Record;
    int Dataset;
    std::string Bytes;
    bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Item& item)
{
    return os << item.Record << ':' << item.Dataset << " \"" << item.Bytes << '"';
}

TIPTCInfoList MakeList(const std::vector<Item>& items)
{
    TIPTCInfoList list;
    for (const Item& item : items)
        list.AddText(item.Record, item.Dataset, item.Bytes);
    return list;
}

std::vector<Item> Items(const TIPTCInfoList& list)
{
    std::vector<Item> items;
    for (int i = 0; i < list.Count(); ++i)
        items.push_back({list.GetRecord(i), list.GetDataset(i), list.GetText(i)});
    return items;
}

const LocaleFormats C = LocaleFormats::Of(QLocale::c());

// The values as a read of list gives them, as the panel holds them.
TIptcValues ReadTable(const TIPTCInfoList& list, int codePage, const LocaleFormats& formats = C)
{
    return ReadIptcValues(list, codePage, formats);
}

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
    EXPECT_EQ(TextToAnsi(AnsiToText(all)), all);
    EXPECT_EQ(AnsiToText("\x80\x9F\xE9"), QString::fromUtf8("\u20AC\u0178\u00E9"));
    EXPECT_EQ(TextToAnsi(QString::fromUtf8("\u0141\u00F3d\u017A \U0001F600")), "?\xF3"
                                                                               "d? ?");

    // Bytes that are no UTF-8 (an 8-bit caption in a file read as UTF-8) read in the 8-bit code page.
    EXPECT_EQ(IptcBytesToText("K\xC3\xB6ln", TIptcCharset::Utf8), QString::fromUtf8("K\u00F6ln"));
    EXPECT_EQ(IptcBytesToText("K\xF6ln", TIptcCharset::Utf8), QString::fromUtf8("K\u00F6ln"));
    EXPECT_EQ(IptcBytesToText("K\xC3\xB6ln", TIptcCharset::Ansi), QString::fromUtf8("K\u00C3\u00B6ln"));
    EXPECT_EQ(IptcBytesToText("\xEF\xBB\xBFx", TIptcCharset::Utf8), QChar(0xFEFF) + QString("x"));

    const TIPTCInfoList declared = MakeList({{1, 90, "\x1B%G"}});
    EXPECT_EQ(IptcCharsetOf(declared, 0), TIptcCharset::Utf8);
    EXPECT_EQ(IptcCharsetOf(TIPTCInfoList(), 1), TIptcCharset::Utf8);
    EXPECT_EQ(IptcCharsetOf(TIPTCInfoList(), 0), TIptcCharset::Ansi);
    EXPECT_EQ(IptcCharsetOf(TIPTCInfoList(), 7), TIptcCharset::Ansi);
}

TEST(IptcText, ReadJoinsRepeatedDatasetsAndShowsDatesInTheUsersFormat)
{
    const TIPTCInfoList list = MakeList(Sample);
    for (int codePage : {0, 1}) {
        SCOPED_TRACE(codePage);
        TIptcValues table = ReadTable(list, codePage);
        EXPECT_EQ(Field(table, "Keywords"), "sea; sun; sand");
        EXPECT_EQ(Field(table, "City"), QString::fromUtf8("K\u00F6ln")); // 1:90 says UTF-8
        EXPECT_EQ(Field(table, "Caption/Abstract"), QString::fromUtf8("Str\u00F6m; am Abend"));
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
    for (const LocaleFormats* formats : {&C, &us, &german}) {
        const QString date = formats->DateText(QDate(2008, 3, 15));
        const QString time = formats->TimeText(QTime(14, 30, 5));
        EXPECT_EQ(DisplayDateToIptc(date, *formats), "20080315") << date.toStdString();
        EXPECT_EQ(DisplayTimeToIptc(time, *formats), "143005") << time.toStdString();
    }
    EXPECT_EQ(DisplayDateToIptc("soon", C), "soon");
    EXPECT_EQ(DisplayTimeToIptc("143000+0100", C), "143000+0100");

    QString text = "15 Mar 2008";
    EXPECT_TRUE(DateTimeToStorage("ReferenceDate", text, C));
    EXPECT_EQ(text, "20080315");
    text = "15 Mar 2008";
    EXPECT_FALSE(DateTimeToStorage("City", text, C));
    EXPECT_EQ(text, "15 Mar 2008");
}

TEST(IptcText, UnchangedTableWritesTheListAsItWas)
{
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
    Field(table, "Keywords") = "shore;; sky ; ";
    Field(table, "Caption/Abstract") = "Harbour; evening";
    Field(table, "DateCreated") = "20 Apr 2009";
    Field(table, "ObjectName") = "Boats";
    Field(table, "Credit") = "Ann";
    WriteIptcFields(list, table, 0, C);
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
    TIptcValues table = ReadTable(list, 1);
    EXPECT_EQ(Field(table, "Headline"), QString::fromUtf8("Gr\u00FC\u00DFe"));
    Field(table, "City") = QString::fromUtf8("Z\u00FCrich");
    WriteIptcFields(list, table, 1, C);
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
    EXPECT_EQ(list.GetText(list.IndexOf(2, 90)), "Z\xC3\xBCrich");
    EXPECT_EQ(list.GetText(list.IndexOf(2, 105)), "Gr\xC3\xBC\xC3\x9F"
                                                  "e");

    // The same edit under code page 0 stays 8-bit and undeclared.
    list = MakeList({{2, 90, "Koeln"}});
    table = ReadTable(list, 0);
    Field(table, "City") = QString::fromUtf8("Z\u00FCrich");
    WriteIptcFields(list, table, 0, C);
    EXPECT_EQ(Items(list), (std::vector<Item>{{2, 90, "Z\xFCrich"}}));
}

TEST(IptcText, FirstDatasetsOfAFileStartWithTheRecordVersion)
{
    TIPTCInfoList list;
    TIptcValues table = ReadTable(list, 0);
    Field(table, "Keywords") = "a; b";
    WriteIptcFields(list, table, 0, C);
    EXPECT_EQ(Items(list), (std::vector<Item>{{2, 0, std::string("\0\2", 2)}, {2, 25, "a"}, {2, 25, "b"}}));
}
