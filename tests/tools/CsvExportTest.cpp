// The CSV export: quoting as CSV readers undo it, the fields it keeps, the proposed file name, and
// whole exports of real photos read back by Python's csv module.
#include "LoadingMainWindow.h"
#include "TestSupport.h"
#include "WriteFaults.h"
#include "base/qmIniRegistry.h"
#include "core/InfoLines.h"
#include "core/MesssagDlg.h"
#include "core/qmDm.h"
#include "tools/qmCSVexport.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "ui/qmFrMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

namespace fs = std::filesystem;

using TRows = std::vector<QStringList>;

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// The rows of a CSV file as Python's csv reader reads them (UTF-8, the given delimiter); none when
// Python is missing or the file cannot be parsed.
std::optional<TRows> ReadWithPython(const fs::path& file, const QString& delimiter)
{
    static const char* script =
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2], strict=True))))\n";
    if (!testsupport::HaveProgram("python3"))
        return std::nullopt;
    std::string out;
    if (testsupport::RunProgram({"python3", "-c", script, file.string(), delimiter.toStdString()}, &out) != 0)
        return std::nullopt;
    TRows rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(QByteArray::fromStdString(out)).array()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells.append(cell.toString());
        rows.push_back(cells);
    }
    return rows;
}

void WriteText(const fs::path& file, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    testsupport::WriteFileBytes(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

struct TQuoteCase
{
    const char* Name;
    const char* Separator;
    QStringList Fields;
    // The line as written; the fields as a CSV reader gives them back are Fields (with a two-part
    // value as two lines).
    const char* Line;
    QStringList ReadBack;
};

class CsvQuoting : public ::testing::TestWithParam<TQuoteCase>
{
};

// The line the export writes for the fields, and what a CSV reader makes of it.
TEST_P(CsvQuoting, ReadersGetTheFieldsBack)
{
    const TQuoteCase& c = GetParam();
    const QString separator = QString::fromUtf8(c.Separator);
    const QString line = TfmExportToCSV::JoinFields(c.Fields, separator);
    EXPECT_EQ(line, QString::fromUtf8(c.Line));
    if (separator.isEmpty())
        return; // nothing a CSV reader can split
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "quoting.csv";
    WriteText(file, line + "\r\n" + line + "\r\n");
    const std::optional<TRows> rows = ReadWithPython(file, separator);
    if (!rows)
        GTEST_SKIP() << "no python3";
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ(rows->at(0), c.ReadBack);
    EXPECT_EQ(rows->at(1), c.ReadBack);
}

const QString Nul = QStringLiteral("Alpha") + QChar(0) + QStringLiteral("Beta");

INSTANTIATE_TEST_SUITE_P(
    Fields, CsvQuoting,
    ::testing::Values(
        TQuoteCase{"Plain", ";", {"Canon", "40D"}, "Canon;40D", {"Canon", "40D"}},
        TQuoteCase{"Blank", ";", {"Canon EOS 5D", "x"}, "\"Canon EOS 5D\";x", {"Canon EOS 5D", "x"}},
        TQuoteCase{"InchMark", ";", {"12\"", "x"}, "\"12\"\"\";x", {"12\"", "x"}},
        TQuoteCase{"SeparatorInside", "|", {"a|b", "c"}, "\"a|b\"|c", {"a|b", "c"}},
        TQuoteCase{"CommaWithOtherSeparator", "|", {"1,5", "c"}, "\"1,5\"|c", {"1,5", "c"}},
        TQuoteCase{"LineBreaks",
                   ";",
                   {"Line one\nLine two", "a\r\nb", "e\rf"},
                   "\"Line one\nLine two\";\"a\nb\";\"e\nf\"",
                   {"Line one\nLine two", "a\nb", "e\nf"}},
        TQuoteCase{
            "QuoteAndLineBreak", ",", {"say \"hi\"\nbye"}, "\"say \"\"hi\"\"\nbye\"", {"say \"hi\"\nbye"}},
        // A NUL inside a text is a blank, as in every export; the NULs that end it are dropped.
        TQuoteCase{"ControlCharacters",
                   ";",
                   {Nul, QStringLiteral("end") + QChar(0) + QChar(0), QStringLiteral("esc") + QChar(0x1B)},
                   "\"Alpha Beta\";end;\"esc \"",
                   {"Alpha Beta", "end", "esc "}},
        TQuoteCase{"EmptyFields", ";", {"", "", "z"}, ";;z", {"", "", "z"}},
        // Texts a spreadsheet would run as formulas are written as texts; numbers stay numbers.
        TQuoteCase{"Formulas",
                   ";",
                   {"=cmd|' /C calc'!A0", "@SUM(1+1)", "+1+1", "-2+3", "=A1&\"x\""},
                   "\"'=cmd|' /C calc'!A0\";\"'@SUM(1+1)\";\"'+1+1\";\"'-2+3\";\"'=A1&\"\"x\"\"\"",
                   {"'=cmd|' /C calc'!A0", "'@SUM(1+1)", "'+1+1", "'-2+3", "'=A1&\"x\""}},
        TQuoteCase{"TabAndReturnFirst",
                   ",",
                   {"\t=1+1", "\r=1+1", "\n=1+1", "-x", "a=1"},
                   "\"'\t=1+1\",\"'\n=1+1\",\"'\n=1+1\",\"'-x\",a=1",
                   {"'\t=1+1", "'\n=1+1", "'\n=1+1", "'-x", "a=1"}},
        TQuoteCase{"SignedNumbers",
                   ";",
                   {"-0.3", "-2/3", "+1", "-1e-05", "-12,5"},
                   "-0.3;-2/3;+1;-1e-05;\"-12,5\"",
                   {"-0.3", "-2/3", "+1", "-1e-05", "-12,5"}},
        TQuoteCase{"NoSeparator", "", {"ab", "c|d"}, "abc|d", {}},
        TQuoteCase{"NoSeparatorStillQuotesBlanks", "", {"a b", "c"}, "\"a b\"c", {}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TAlignCase
{
    const char* Name;
    QStringList Header; // the fields of the image current at the start
    std::vector<TfmExportToCSV::TCsvRow> Rows;
    TRows Expected; // as Python reads the file
};

class CsvColumns : public ::testing::TestWithParam<TAlignCase>
{
};

// Every value stands under its own name, whatever fields each file has.
TEST_P(CsvColumns, ValuesStandUnderTheirNames)
{
    const TAlignCase& c = GetParam();
    const QByteArray text = TfmExportToCSV::CsvText(c.Header, c.Rows, ";");
    EXPECT_TRUE(text.endsWith("\r\n"));
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "columns.csv";
    testsupport::WriteFileBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
    const std::optional<TRows> rows = ReadWithPython(file, ";");
    if (!rows)
        GTEST_SKIP() << "no python3";
    EXPECT_EQ(*rows, c.Expected) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CsvColumns,
    ::testing::Values(
        TAlignCase{"SameFields",
                   {"Width=1", "Model=x"},
                   {{"a.jpg", {"Width=640", "Model=Canon EOS 5D"}}},
                   {{"Filename", "Width", "Model"}, {"a.jpg", "640", "Canon EOS 5D"}}},
        TAlignCase{"FileLacksAField",
                   {"Marker 0=", "Marker 1=", "Model="},
                   {{"a.jpg", {"Marker 0=APP1", "Model=P1"}}},
                   {{"Filename", "Marker 0", "Marker 1", "Model"}, {"a.jpg", "APP1", "", "P1"}}},
        TAlignCase{"FileHasMoreFields",
                   {"Width=", "Model="},
                   {{"a.tif", {"Width=9", "Compression=LZW", "Model=T"}}, {"b.jpg", {"Width=3", "Model=J"}}},
                   {{"Filename", "Width", "Model", "Compression"},
                    {"a.tif", "9", "T", "LZW"},
                    {"b.jpg", "3", "J", ""}}},
        TAlignCase{"NameTwiceIsTwoColumns",
                   {"Date=", "Date=", "Model="},
                   {{"a.jpg", {"Date=d1", "Model=M", "Date=d2"}}},
                   {{"Filename", "Date", "Date", "Model"}, {"a.jpg", "d1", "d2", "M"}}},
        TAlignCase{"FormulaLikeFileName",
                   {"Artist="},
                   {{"=1+1.jpg", {"Artist=@SUM(1)"}}},
                   {{"Filename", "Artist"}, {"'=1+1.jpg", "'@SUM(1)"}}},
        TAlignCase{"NoFieldsLeft", {}, {{"a b.jpg", {}}}, {{"Filename"}, {"a b.jpg"}}},
        TAlignCase{"NoFiles", {"Model=x"}, {}, {{"Filename", "Model"}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Which lines of the panels become fields.
TEST(CsvFields, HiddenFilenameAndHeadingsAreLeftOut)
{
    const QStringList lines = {"Filename=a.jpg",     "Filesize=12 KB", "JPEG=*",    "Make=Canon",
                               "Model=Canon EOS 5D", "Comment=a=b",    "ISO Speed="};
    const struct
    {
        const char* Name;
        QStringList Hidden;
        QStringList Expected;
    } cases[] = {
        {"NothingHidden",
         {},
         {"Filesize=12 KB", "Make=Canon", "Model=Canon EOS 5D", "Comment=a=b", "ISO Speed="}},
        {"HiddenWithoutRegardToCase",
         {"make", "ISO SPEED"},
         {"Filesize=12 KB", "Model=Canon EOS 5D", "Comment=a=b"}},
        {"OnlyWholeNames",
         {"Mod", "Comment=a"},
         {"Filesize=12 KB", "Make=Canon", "Model=Canon EOS 5D", "Comment=a=b", "ISO Speed="}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QStringList fields = {"Earlier=kept"};
        TfmExportToCSV::AddVisibleFields(lines, c.Hidden, fields);
        EXPECT_EQ(fields, QStringList{"Earlier=kept"} + c.Expected);
    }
}

// The proposed name never holds a folder separator of the date, and never an existing file.
TEST(CsvFileName, DateSeparatorsBecomeUnderscoresAndTakenNamesAreSkipped)
{
    testsupport::TempDir dir;
    const QLocale saved;
    const QDate day(2025, 12, 13);
    const struct
    {
        QLocale::Language Language;
        QLocale::Territory Territory;
        int Existing; // names #1.. already there
        const char* Expected;
    } cases[] = {
        {QLocale::English, QLocale::UnitedStates, 0, "12_13_25__#1.csv"},
        {QLocale::German, QLocale::Germany, 0, "13_12_25__#1.csv"},
        {QLocale::German, QLocale::Germany, 2, "13_12_25__#3.csv"},
        {QLocale::Chinese, QLocale::China, 0, nullptr}, // letters of the date stay
    };
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(c.Language, c.Territory));
        const QString date = QLocale().toString(day, QLocale::ShortFormat);
        SCOPED_TRACE(date.toStdString());
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        QString stem;
        for (QChar ch : date)
            stem += ch.isLetterOrNumber() ? ch : u'_';
        for (int n = 1; n <= c.Existing; ++n)
            WriteText(dir.path() / (stem + "__#" + QString::number(n) + ".csv").toStdString(), "x");
        const QString proposed = MakeCsvFileName(Q(dir.path()), day);
        const QFileInfo info(proposed);
        EXPECT_EQ(info.absolutePath(), Q(dir.path()));
        EXPECT_FALSE(info.exists());
        EXPECT_FALSE(info.fileName().contains(u'/'));
        if (c.Expected)
            EXPECT_EQ(info.fileName(), QString::fromUtf8(c.Expected));
        else
            EXPECT_EQ(info.fileName(), stem + "__#1.csv");
    }
    QLocale::setDefault(saved);
}

class CsvExportTest : public testsupport::TToolPanelsTest
{
protected:
    void SetUp() override
    {
        TToolPanelsTest::SetUp();
        const TRegestrySettings settings;
        settings.WriteExportMain(true);
        settings.WriteExportExif(true);
        settings.WriteExportIPTC(true);
    }

    void TearDown() override
    {
        dialog_.reset();
        TToolPanelsTest::TearDown();
    }

    // A copy of a corpus photo under name with the given exiftool assignments; empty without the
    // corpus or exiftool.
    QString Photo(const std::string& name, const std::vector<std::string>& assignments,
                  const std::string& corpusName = "Canon_40D.jpg")
    {
        if (!testsupport::HaveProgram("exiftool"))
            return {};
        const fs::path copy = testsupport::CopyCorpusFile(corpusName, dir_.path());
        if (copy.empty())
            return {};
        fs::rename(copy, dir_ / name);
        std::vector<std::string> args = {"exiftool", "-q", "-q", "-overwrite_original"};
        args.insert(args.end(), assignments.begin(), assignments.end());
        args.push_back((dir_ / name).string());
        if (testsupport::RunProgram(args) != 0)
            return {};
        return Q(dir_ / name);
    }

    // Runs step with every message box it shows declined, and gives the text of the last one.
    static QString BoxTextDuring(const std::function<void()>& step)
    {
        QString shown;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<TfmDlg*>(QApplication::activeModalWidget())) {
                shown = box->Label1->text();
                static_cast<QDialog*>(box)->reject();
            }
        });
        poll.start(5);
        step();
        return shown;
    }

    TfmExportToCSV& Dialog(const QStringList& files, const QString& separator)
    {
        dialog_.reset(TfmParent::Create<TfmExportToCSV>(nullptr));
        dialog_->Files = files;
        dialog_->edSeparator->setText(separator);
        return *dialog_;
    }

    QStringList IptcValues() const
    {
        QStringList lines;
        iptc_->GetValues(lines, true);
        return lines;
    }

    std::unique_ptr<TfmExportToCSV> dialog_;
};

struct TExportCase
{
    const char* Name;
    int Missing;           // index of a file that is gone, -1 for none
    int Unreadable;        // index of a file that cannot be read, -1 for none
    int CancelAt;          // the wait form's step at which Cancel is pressed, 0 for never
    std::vector<int> Rows; // the files that get a line, in order
};

class CsvExportFiles : public CsvExportTest, public ::testing::WithParamInterface<TExportCase>
{
};

// Three photos with different keywords and texts that need quoting, exported with "|" while a
// fourth is current; "Make" is hidden. Their main information differs from the current photo's (a
// JPEG with other markers, a TIFF). Python's csv reader gets every field back under its name.
TEST_P(CsvExportFiles, PythonReadsEveryFileBack)
{
    const TExportCase& c = GetParam();
    const QStringList names = {"a.jpg", "b b.jpg", "c.tif"};
    const char* corpus[] = {"Canon_40D.jpg", "Nikon_COOLPIX_P1.jpg", "Arbitro.tiff"};
    const std::vector<std::vector<std::string>> tags = {
        {"-Model=Canon EOS 5D", "-Keywords=alpha", "-ImageDescription=12\""},
        {"-Model=Pipe|Cam", "-Keywords=beta", "-Keywords=gamma", "-Caption-Abstract=Line one\nLine two",
         "-ImageDescription=b desc"},
        {"-Model=Plain", "-Keywords=delta", "-ImageDescription=semi;colon"},
    };
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files.append(Photo(names[i].toStdString(), tags[size_t(i)], corpus[i]));
    const QString shown = Photo("shown.jpg", {"-Keywords=shown"});
    if (files.contains(QString()) || shown.isEmpty())
        GTEST_SKIP() << "no corpus or exiftool";
    if (c.Missing >= 0)
        fs::remove(files[c.Missing].toStdString());
    if (c.Unreadable >= 0)
        testsupport::WriteFileBytes(files[c.Unreadable].toStdString(), {'n', 'o', 't'});
    ASSERT_TRUE(main_.LoadFile(shown));
    iptc_->ReadFromParams(0);
    const QStringList shownIptc = IptcValues();
    main_.Hidden = {"make"};
    main_.CancelAt = c.CancelAt;

    TfmExportToCSV& dialog = Dialog(files, "|");
    const fs::path target = dir_ / "out.csv";
    ASSERT_TRUE(dialog.ExportTo(Q(target)));

    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(target);
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_EQ(text.rfind("Filename|", 0), 0u) << "no byte-order mark, the header first";
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::optional<TRows> rows = ReadWithPython(target, "|");
    if (!rows)
        GTEST_SKIP() << "no python3";
    ASSERT_EQ(rows->size(), c.Rows.size() + 1);
    const QStringList& header = rows->front();
    EXPECT_FALSE(header.contains("Make", Qt::CaseInsensitive));
    EXPECT_EQ(header.count("Filename"), 1);
    const qsizetype model = header.indexOf("Model");
    const qsizetype keywords = header.indexOf("Keywords");
    const qsizetype description = header.indexOf("Imagedescription");
    const qsizetype caption = header.indexOf("Caption/Abstract");
    ASSERT_TRUE(model > 0 && keywords > 0 && description > 0 && caption > 0)
        << header.join(',').toStdString();

    const QStringList expectedModel = {"Canon EOS 5D", "Pipe|Cam", "Plain"};
    const QStringList expectedCaption = {"", "Line one\nLine two", ""};
    const QStringList expectedDescription = {"12\"", "b desc", "semi;colon"};
    for (size_t r = 0; r < c.Rows.size(); ++r) {
        const int i = c.Rows[r];
        SCOPED_TRACE(names[i].toStdString());
        const QStringList& row = rows->at(r + 1);
        ASSERT_EQ(row.size(), header.size());
        EXPECT_EQ(row[0], names[i]);
        EXPECT_EQ(row[model], expectedModel[i]);
        EXPECT_EQ(row[description], expectedDescription[i]);
        EXPECT_EQ(row[caption], expectedCaption[i]);
        const QString& words = row[keywords];
        EXPECT_EQ(words.contains(QStringLiteral("alpha")), i == 0) << words.toStdString();
        EXPECT_EQ(words.contains(QStringLiteral("beta")) && words.contains(QStringLiteral("gamma")), i == 1)
            << words.toStdString();
        EXPECT_EQ(words.contains(QStringLiteral("delta")), i == 2) << words.toStdString();
    }
    EXPECT_EQ(main_.Errors.size(), c.Unreadable >= 0 ? 1 : 0) << main_.Errors.join('\n').toStdString();
    // The photo shown before is current again, its IPTC values in the panel's table.
    EXPECT_EQ(CurrentName(), shown);
    EXPECT_EQ(IptcValues(), shownIptc);
}

INSTANTIATE_TEST_SUITE_P(Files, CsvExportFiles,
                         ::testing::Values(TExportCase{"AllThere", -1, -1, 0, {0, 1, 2}},
                                           TExportCase{"MissingSkipped", 1, -1, 0, {0, 2}},
                                           TExportCase{"UnreadableGetsNoLine", -1, 0, 0, {1, 2}},
                                           TExportCase{"CancelKeepsLinesWritten", -1, -1, 1, {0}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// One file: no wait form is made, the header and one line; the groups unticked leave their fields
// out, and the choice is kept for the next dialog.
TEST_F(CsvExportTest, SingleFileWithOnlyTheIptcGroup)
{
    const QString photo = Photo("one.jpg", {"-Keywords=solo", "-Model=Canon EOS 5D"});
    if (photo.isEmpty())
        GTEST_SKIP() << "no corpus or exiftool";
    TfmExportToCSV& dialog = Dialog({photo}, ";");
    dialog.cbMain->setChecked(false);
    dialog.cbExif->setChecked(false);
    const fs::path target = dir_ / "one.csv";
    ASSERT_TRUE(dialog.ExportTo(Q(target)));
    const std::optional<TRows> rows = ReadWithPython(target, ";");
    if (!rows)
        GTEST_SKIP() << "no python3";
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_FALSE(rows->front().contains("Model"));
    EXPECT_EQ(rows->front().size(), rows->back().size());
    EXPECT_EQ(rows->back().front(), "one.jpg");
    EXPECT_TRUE(rows->back().contains("solo"));
    // Read into a record of its own: the window's current image was never replaced.
    EXPECT_TRUE(main_.Loaded.isEmpty());

    dialog_.reset();
    TfmExportToCSV& next = Dialog({}, ";");
    EXPECT_FALSE(next.cbMain->isChecked());
    EXPECT_FALSE(next.cbExif->isChecked());
    EXPECT_TRUE(next.cbIptc->isChecked());
}

// Exif that exiftool split over two APP1 segments (a user comment over 64 KB) is read whole, and IPTC
// texts holding a NUL or a lone CR are written by the exports' one rule: a blank, a line break.
TEST_F(CsvExportTest, SplitExifAndControlCharactersReadBack)
{
    const std::string comment(70000, 'U');
    const std::string nul("Alpha\0Beta", 10);
    const fs::path commentFile = dir_ / "comment.txt";
    const fs::path nulFile = dir_ / "nul.txt";
    testsupport::WriteFileBytes(commentFile, std::vector<uint8_t>(comment.begin(), comment.end()));
    testsupport::WriteFileBytes(nulFile, std::vector<uint8_t>(nul.begin(), nul.end()));
    const QString photo = Photo("split.jpg", {"-UserComment<=" + commentFile.string(), "-Artist=Ann Artist",
                                              "-Copyright=Cy Right", "-Caption-Abstract<=" + nulFile.string(),
                                              "-Headline=Eagle\rFalcon"});
    if (photo.isEmpty())
        GTEST_SKIP() << "no corpus or exiftool";
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(photo.toStdString());
    int exifSegments = 0;
    for (size_t at = 2; at + 10 < bytes.size() && bytes[at] == 0xFF && bytes[at + 1] != 0xDA;) {
        const size_t length = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        exifSegments += bytes[at + 1] == 0xE1 && std::memcmp(&bytes[at + 4], "Exif\0\0", 6) == 0;
        at += 2 + length;
    }
    ASSERT_EQ(exifSegments, 2) << "exiftool no longer splits the block: the case does not arise";

    TfmExportToCSV& dialog = Dialog({photo}, ";");
    const fs::path target = dir_ / "split.csv";
    ASSERT_TRUE(dialog.ExportTo(Q(target)));
    const std::optional<TRows> rows = ReadWithPython(target, ";");
    if (!rows)
        GTEST_SKIP() << "no python3";
    ASSERT_EQ(rows->size(), 2u);
    const QStringList& header = rows->front();
    const QStringList& row = rows->back();
    ASSERT_EQ(row.size(), header.size());
    const auto value = [&](const QString& name) {
        for (qsizetype i = 0; i < header.size(); ++i)
            if (header[i].compare(name, Qt::CaseInsensitive) == 0)
                return row[i];
        ADD_FAILURE() << "no column " << name.toStdString();
        return QString();
    };
    EXPECT_EQ(value("Artist"), "Ann Artist");
    EXPECT_EQ(value("Copyright"), "Cy Right");
    EXPECT_EQ(value("UserComment"), QString::fromStdString(comment));
    EXPECT_EQ(value("Caption/Abstract"), "Alpha Beta");
    EXPECT_EQ(value("Headline"), "Eagle\nFalcon");
}

// A target that cannot be created: the user is told, and no file is loaded for nothing.
TEST_F(CsvExportTest, TargetThatCannotBeWrittenIsReported)
{
    const QString photo = Photo("one.jpg", {"-Keywords=solo"});
    if (photo.isEmpty())
        GTEST_SKIP() << "no corpus or exiftool";
    TfmExportToCSV& dialog = Dialog({photo}, ";");
    const QString shownText =
        BoxTextDuring([&] { EXPECT_FALSE(dialog.ExportTo(Q(dir_ / "no such folder" / "out.csv"))); });
    EXPECT_EQ(shownText, LangText("mess_write_err"));
    EXPECT_TRUE(main_.Loaded.isEmpty());
}

// An export onto a full disk (every write of the file fails): the user is told, an earlier CSV of
// that name stays byte for byte, and no file is left, empty or in part.
TEST_F(CsvExportTest, ExportOntoAFullDiskLeavesWhatWasThere)
{
    const std::vector<uint8_t> earlier = {'F', 'i', 'l', 'e', 'n', 'a', 'm', 'e', '\r', '\n'};
    for (const bool overEarlier : {true, false}) {
        SCOPED_TRACE(overEarlier ? "over an earlier CSV" : "under a new name");
        const fs::path folder = dir_ / (overEarlier ? "earlier" : "new");
        fs::create_directories(folder);
        const fs::path target = folder / "out.csv";
        if (overEarlier)
            testsupport::WriteFileBytes(target, earlier);
        TfmExportToCSV& dialog = Dialog({}, ";");
        testsupport::SetSafeWriteFailureHook([](int) { return false; });
        const QString shownText = BoxTextDuring([&] { EXPECT_FALSE(dialog.ExportTo(Q(target))); });
        testsupport::SetSafeWriteFailureHook({});
        EXPECT_EQ(shownText, LangText("mess_write_err"));
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, overEarlier ? std::vector<std::string>{"out.csv"} : std::vector<std::string>{});
        if (overEarlier) {
            EXPECT_EQ(testsupport::ReadFileBytes(target), earlier);
        }
    }
}

} // namespace
