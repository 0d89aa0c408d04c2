// The IPTC panel over real files: reading fixtures exiftool made, saving with and without edits and
// checking with exiv2, the batch order of calls, read-only files, display texts and information sheets.
#include "PanelFixture.h"
#include "TestSupport.h"
#include "base/qmIniRegistry.h"
#include "core/ParentFrame.h"
#include "core/SaveService.h"
#include "core/ViewState.h"
#include "imaging/ImageIO.h"
#include "ui/qmFrIPTC.h"
#include "widgets/MetaGrid.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Runs exiv2 -pi on the file and returns its IPTC listing, which the tests compare before and
// after a save.
std::string Exiv2Iptc(const fs::path& file)
{
    std::string out;
    testsupport::RunProgram({"exiv2", "-pi", file.string()}, &out);
    return out;
}

// Rereads the file with a fresh TImageIO and collects the texts of every record:dataset entry in
// file order. For example, (2, 25) gives one string per keyword.
std::vector<std::string> Datasets(const fs::path& file, int record, int dataset)
{
    TImageIO io;
    io.ReadParamsFromFile(QString::fromStdString(file.string()));
    std::vector<std::string> texts;
    const TIPTCInfoList& list = io.Params.IPTC_INFO;
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetRecord(i) == record && list.GetDataset(i) == dataset)
            texts.push_back(list.GetText(i));
    return texts;
}

class FrIptcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MainWindow = &main_;
        // The stored code page is reset to 0 before the panel is built, so the tests that write 1
        // or 9 do not decide what the next test reads.
        TRegestrySettings().WriteIptcCodePage(0);
        panel_.reset(TFrParent::Create<TfrIPTC>(nullptr, &image_));
        panel_->SetViewState(&view_);
        panel_->SetFormats(LocaleFormats::Of(QLocale::c()));
        panel_->resize(560, 700);
        panel_->show();
    }

    void TearDown() override
    {
        panel_.reset();
        MainWindow = nullptr;
    }

    // A copy of a sample without IPTC, given IPTC by exiftool.
    fs::path Fixture(const std::string& name, const std::vector<std::string>& exiftoolArgs)
    {
        // Returns an empty path when a tool or the sample is missing; NEED_FIXTURE then skips the
        // test instead of failing it.
        if (!testsupport::HaveProgram("exiftool") || !testsupport::HaveProgram("exiv2"))
            return {};
        const fs::path file = testsupport::CopyCorpusFile("DSCN0010.jpg", dir_.path());
        if (file.empty())
            return {};
        // Each copy is renamed to its own name, so several fixtures can live side by side in dir_.
        const fs::path target = dir_ / name;
        fs::rename(file, target);
        std::vector<std::string> args = {"exiftool", "-q", "-overwrite_original"};
        args.insert(args.end(), exiftoolArgs.begin(), exiftoolArgs.end());
        args.push_back(target.string());
        // -overwrite_original makes exiftool change the file itself, so target is the file that
        // gets the IPTC.
        EXPECT_EQ(testsupport::RunProgram(args), 0);
        return target;
    }

    fs::path Utf8Fixture(const std::string& name = "utf8.jpg")
    {
        // Declares UTF-8 as the coded character set and gives three Keywords as separate datasets,
        // plus a date, a time with a zone offset, and non-ASCII text in the caption and city.
        return Fixture(name, {"-IPTC:CodedCharacterSet=UTF8", "-IPTC:Keywords=sea", "-IPTC:Keywords=sun",
                              "-IPTC:Keywords=sand", "-IPTC:DateCreated=2008:03:15",
                              "-IPTC:TimeCreated=14:30:00+01:00",
                              "-IPTC:Caption-Abstract=Str\xC3\xB6m; am Abend", "-IPTC:City=K\xC3\xB6ln"});
    }

    void Open(const fs::path& file)
    {
        // An ASSERT here only leaves this helper; the calling test goes on unless it checks for
        // failure itself.
        ASSERT_TRUE(image_.ReadParamsFromFile(QString::fromStdString(file.string())));
        panel_->ShowCurrent();
    }

    TMetaGridModel& Model() const { return *panel_->StrGrid->Model(); }
    int Row(const char* name) const { return Model().FindRow(name); }
    QString Value(const char* name) const { return panel_->Value(name); }
    void Edit(const char* name, const QString& text)
    {
        // Column 1 is the value cell; a successful setData also marks the row, so the edit takes
        // part in the next save.
        ASSERT_TRUE(Model().setData(Model().index(Row(name), 1), text));
    }

    // What the window does on Save: the marked rows as an edit, saved into file; the file is then shown
    // again as it now is.
    bool SaveInto(const fs::path& file)
    {
        TMetaEdit edit;
        edit.Formats = panel_->Formats();
        // Code page 1 is used when the panel reports UTF-8 and 0 otherwise. AddEdits then turns
        // the marked rows into the edit.
        edit.IptcCodePage = TfrIPTC::IsUtf8() ? 1 : 0;
        panel_->AddEdits(edit);
        QString why;
        // The reason text of a failed save is dropped; callers only see false.
        return SaveEdit(QString::fromStdString(file.string()), edit, why);
    }
    bool Save()
    {
        const fs::path file = QString::fromStdU16String(image_.Params.FILENAME).toStdString();
        if (!SaveInto(file))
            return false;
        // The file is read again after saving, so the table and later checks reflect what was
        // written, not what was typed.
        Open(file);
        return true;
    }

    EnglishTexts texts_;
    FakeMainWindow main_;
    // The main window's display state as the panel sees it.
    TViewState view_;
    TImageIO image_;
    std::unique_ptr<TfrIPTC> panel_;
    testsupport::TempDir dir_;
};

} // namespace

// The if has no braces and GTEST_SKIP returns from the test, so use it only as a statement of its
// own.
#define NEED_FIXTURE(file)                                                                                   \
    if ((file).empty())                                                                                      \
    GTEST_SKIP() << "exiftool, exiv2 or the samples are missing"

TEST_F(FrIptcTest, Utf8FixtureReadsAlikeUnderBothCodePages)
{
    const fs::path file = Utf8Fixture();
    NEED_FIXTURE(file);
    // The file declares UTF-8 itself, so both stored code pages must give the same values.
    for (int codePage : {0, 1}) {
        SCOPED_TRACE(codePage);
        TRegestrySettings().WriteIptcCodePage(uint8_t(codePage));
        Open(file);
        EXPECT_EQ(Value("Keywords"), "sea; sun; sand");
        // Keywords are stored one per line. Value joins them with "; " and the display cell with
        // ", ".
        EXPECT_EQ(Model().Row(Row("Keywords")).Value, "sea\nsun\nsand");
        EXPECT_EQ(Model().index(Row("Keywords"), 1).data().toString(), "sea, sun, sand");
        EXPECT_EQ(Value("Caption/Abstract"), QString::fromUtf8("Str\u00F6m; am Abend"));
        EXPECT_EQ(Value("City"), QString::fromUtf8("K\u00F6ln"));
        EXPECT_EQ(Value("DateCreated"), "15 Mar 2008");
        // The time shows as hhmmss followed by the zone offset, taken from "14:30:00+01:00".
        EXPECT_EQ(Value("TimeCreated"), "143000+0100");
        EXPECT_FALSE(panel_->IsEmpty());
        EXPECT_FALSE(Model().ReadOnly());
    }
}

TEST_F(FrIptcTest, SaveWithoutEditsKeepsEveryDatasetByteForByte)
{
    const fs::path utf8 = Utf8Fixture();
    NEED_FIXTURE(utf8);
    // A second fixture written with exiftool's cp1252 IPTC charset, with two By-line datasets, so
    // the byte-for-byte check also covers non-UTF-8 text and repeated datasets.
    const fs::path ansi = Fixture("ansi.jpg", {"-charset", "iptc=cp1252", "-IPTC:City=K\xC3\xB6ln",
                                               "-IPTC:Headline=Gr\xC3\xBC\xC3\x9F"
                                               "e",
                                               "-IPTC:By-line=Ann", "-IPTC:By-line=Bo"});
    const fs::path blue = testsupport::CopyCorpusFile("BlueSquare.jpg", dir_.path());
    for (const fs::path& file : {utf8, ansi, blue}) {
        // Each of the three files is saved under code pages 0, 1 and 9. Each round compares
        // exiv2's listing before and after.
        for (int codePage : {0, 1, 9}) {
            SCOPED_TRACE(file.filename().string() + " code page " + std::to_string(codePage));
            TRegestrySettings().WriteIptcCodePage(uint8_t(codePage));
            const std::string before = Exiv2Iptc(file);
            Open(file);
            // Every field marked, as a template of the file's own values would leave them.
            QStringList lines;
            // Reading every raw line and feeding it back marks every field with its own value, so
            // the save rewrites all fields and must reproduce the same datasets.
            panel_->GetValues(lines, true);
            panel_->SetValuesAndMark(lines);
            EXPECT_TRUE(panel_->HasModifiedRows());
            ASSERT_TRUE(Save());
            EXPECT_EQ(Exiv2Iptc(file), before);
        }
    }
}

TEST_F(FrIptcTest, EditsReachTheFileAsSeparateDatasets)
{
    const fs::path file = Utf8Fixture();
    NEED_FIXTURE(file);
    Open(file);
    // The empty line between the keywords gives no dataset: four lines become the three keywords
    // checked below.
    Edit("Keywords", "harbour\n\nboats\nevening");
    // The shown date "20 Apr 2009" is written as the dataset text 20090420.
    Edit("DateCreated", "20 Apr 2009");
    Edit("Caption/Abstract", "Boats; at dusk");
    Edit("ObjectName", "Harbour");
    ASSERT_TRUE(Save());
    panel_->ClearModified();

    EXPECT_EQ(Datasets(file, 2, 25), (std::vector<std::string>{"harbour", "boats", "evening"}));
    EXPECT_EQ(Datasets(file, 2, 55), (std::vector<std::string>{"20090420"}));
    EXPECT_EQ(Datasets(file, 2, 120), (std::vector<std::string>{"Boats; at dusk"}));
    // City was not edited, so its dataset keeps the fixture's UTF-8 bytes.
    EXPECT_EQ(Datasets(file, 2, 90), (std::vector<std::string>{"K\xC3\xB6ln"}));
    // Record 1 dataset 90 keeps the character-set declaration the fixture was given.
    EXPECT_EQ(Datasets(file, 1, 90), (std::vector<std::string>{"\x1B%G"}));
    const std::string shown = Exiv2Iptc(file);
    EXPECT_NE(shown.find("Iptc.Application2.Keywords                   String      7  harbour\n"
                         "Iptc.Application2.Keywords                   String      5  boats\n"
                         "Iptc.Application2.Keywords                   String      7  evening"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Iptc.Application2.DateCreated                Date        8  2009-04-20"),
              std::string::npos)
        << shown;
    // The table holds what the file holds now.
    EXPECT_EQ(Value("Keywords"), "harbour; boats; evening");
}

// A template applied after typing names its own fields only: the typed ones stay shown, marked and saved.
TEST_F(FrIptcTest, TypedValuesOutliveALaterTemplate)
{
    const fs::path file = Utf8Fixture();
    NEED_FIXTURE(file);
    Open(file);
    Edit("Keywords", "harbour\nboats");
    Edit("ObjectName", "Typed");
    // The template names only ObjectName and Headline. Keywords keeps the typed lines and its
    // mark, while ObjectName takes the template value.
    panel_->SetValuesAndMark({"ObjectName=Template", "Headline=Template Headline"});
    EXPECT_EQ(Model().Row(Row("Keywords")).Value, "harbour\nboats");
    EXPECT_TRUE(Model().Row(Row("Keywords")).Modified);
    ASSERT_TRUE(Save());
    EXPECT_EQ(Datasets(file, 2, 25), (std::vector<std::string>{"harbour", "boats"}));
    EXPECT_EQ(Datasets(file, 2, 5), (std::vector<std::string>{"Template"}));
    EXPECT_EQ(Datasets(file, 2, 105), (std::vector<std::string>{"Template Headline"}));
}

TEST_F(FrIptcTest, Utf8TextIsDeclaredAndNotEncodedTwice)
{
    // An ASCII-only fixture under code page 1. The second save edits only Credit and must leave
    // City's bytes as the first save wrote them, encoded once.
    const fs::path file = Fixture("plain.jpg", {"-IPTC:City=Koeln"});
    NEED_FIXTURE(file);
    TRegestrySettings().WriteIptcCodePage(1);
    Open(file);
    Edit("City", QString::fromUtf8("Z\u00FCrich"));
    ASSERT_TRUE(Save());
    panel_->ClearModified();
    Edit("Credit", "Ann");
    ASSERT_TRUE(Save());
    EXPECT_EQ(Datasets(file, 2, 90), (std::vector<std::string>{"Z\xC3\xBCrich"}));
    EXPECT_NE(Exiv2Iptc(file).find("Iptc.Envelope.CharacterSet"), std::string::npos);
}

TEST_F(FrIptcTest, BatchSaveKeepsEachFilesOwnFields)
{
    const fs::path first = Fixture("first.jpg", {"-IPTC:City=Oslo", "-IPTC:Keywords=old"});
    NEED_FIXTURE(first);
    const fs::path second = Fixture("second.jpg", {"-IPTC:City=Bergen", "-IPTC:Headline=Fjord"});
    // Several files selected: empty editable cells; the user types the keywords once.
    panel_->ShowGrid();
    panel_->ClearValues();
    panel_->ClearModified();
    panel_->SetReadOnly(false);
    Edit("Keywords", "sea\nsun");
    // Both files are saved from the same edit without reopening. Each keeps its own City and
    // Headline, and the first gets no Headline from the second.
    for (const fs::path& file : {first, second})
        ASSERT_TRUE(SaveInto(file));
    for (const fs::path& file : {first, second})
        EXPECT_EQ(Datasets(file, 2, 25), (std::vector<std::string>{"sea", "sun"}));
    EXPECT_EQ(Datasets(first, 2, 90), (std::vector<std::string>{"Oslo"}));
    EXPECT_EQ(Datasets(second, 2, 90), (std::vector<std::string>{"Bergen"}));
    EXPECT_EQ(Datasets(second, 2, 105), (std::vector<std::string>{"Fjord"}));
    EXPECT_TRUE(Datasets(first, 2, 105).empty());
}

TEST_F(FrIptcTest, TiffFilesAreSavedWhole)
{
    const fs::path file = testsupport::CopyCorpusFile("Arbitro.tiff", dir_.path());
    if (file.empty() || !testsupport::HaveProgram("exiv2"))
        GTEST_SKIP() << "no samples or exiv2";
    Open(file);
    // A TIFF is editable, and the save rewrites it so that exiv2 finds the new keyword.
    EXPECT_FALSE(Model().ReadOnly());
    Edit("Keywords", "referee");
    ASSERT_TRUE(Save());
    EXPECT_EQ(Datasets(file, 2, 25), (std::vector<std::string>{"referee"}));
    EXPECT_NE(Exiv2Iptc(file).find("referee"), std::string::npos);
}

TEST_F(FrIptcTest, FilesWithoutAnIptcWriterAreReadOnly)
{
    const struct
    {
        const char16_t* Name;
        int Type;
        bool ReadOnly;
    } cases[] = {
        {u"/photos/a.jpg", 3, false}, {u"/photos/a.tif", 1, false},
        {u"/photos/a.jp2", 13, true},                              // no writer for JPEG 2000
        {u"/photos/a.png", 8, true},  {u"/photos/a.jpg", 0, true}, // unreadable
    };
    // For each pair of name and type code, ShowCurrent sets the model's read-only state, which is
    // checked against the expected flag.
    for (const auto& c : cases) {
        image_.Params.FILENAME = c.Name;
        image_.Params.FILETYPE = c.Type;
        panel_->ShowCurrent();
        EXPECT_EQ(Model().ReadOnly(), c.ReadOnly) << c.Type;
    }
    image_.Params.FILENAME = u"/photos/a.jp2";
    image_.Params.FILETYPE = 13;
    // JPEG 2000 is read-only because MetaWriterOf gives no writer for its type code.
    EXPECT_EQ(MetaWriterOf(image_.Params.FILETYPE), TMetaWriter::None);
}

TEST_F(FrIptcTest, DisplayTextsHintsAndEditors)
{
    const struct
    {
        const char* Name;
        QString Value;
        QString Shown;
    } cases[] = {
        {"ActionAdvised", "2", "Object Replace"},
        {"ActionAdvised", "01", "Object Kill"},
        {"AudioType", "9Z", "9Z"},
        {"AudioType", "1A", "Mono Actuality"},
        {"ObjectCycle", "p", "Evening"},
        {"ObjectPreviewFileFormat", "11", "JPEG File Interchange (JFIF)"},
        {"Keywords", "a\nb\nc", "a, b, c"},
        {"City", "Oslo", "Oslo"},
    };
    // Coded fields show their caption: "2" and "01" are both found, while an unknown code such as
    // "9Z" is shown as it stands. Keywords lines are joined with ", ", and plain text is
    // unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(panel_->DisplayText(c.Name, c.Value, 1), c.Shown) << c.Name;
    EXPECT_EQ(panel_->DisplayText("cap_iptc_desc", {}, 0), "IPTC fields");
    // DatasetText gives record:dataset, or an empty string for an unknown name. KindOfField falls
    // back to edNormal.
    EXPECT_EQ(TfrIPTC::DatasetText("Keywords"), "2:25");
    EXPECT_EQ(TfrIPTC::DatasetText("Nothing"), "");
    EXPECT_EQ(TfrIPTC::KindOfField("DateCreated"), TEditorKind::edDateEdit);
    EXPECT_EQ(TfrIPTC::KindOfField("Nothing"), TEditorKind::edNormal);

    const QString hint = Model().index(Row("Keywords"), 0).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(hint.contains("Tag : 2:25. ")) << hint.toStdString();

    TGridEditor editor;
    TfrIPTC::FillEditLink("Keywords", editor);
    EXPECT_TRUE(editor.Memo);
    EXPECT_EQ(editor.MemoSize, QSize(200, 200));
    // The same editor is reused: filling it for AudioType clears the Memo flag that Keywords set,
    // and gives 17 choices starting with code "0T".
    TfrIPTC::FillEditLink("AudioType", editor);
    EXPECT_FALSE(editor.Memo);
    ASSERT_EQ(editor.Choices.size(), 17u);
    EXPECT_EQ(editor.Choices[0].Code, "0T");
}

TEST_F(FrIptcTest, ValueLinesAndInformationSheets)
{
    image_.Params.FILENAME = u"/photos/none.jpg";
    image_.Params.FILETYPE = 3;
    FakePrintGrid empty;
    // With no IPTC the sheet gets nothing. Column mode still writes a title row plus all 68
    // fields, which gives 69 rows on an empty grid.
    panel_->AppendToPrintGrid(empty, "Title");
    EXPECT_EQ(empty.RowCount(), 0); // no IPTC: nothing
    panel_->AppendToPrintGridColumn(empty, "Title", 0);
    EXPECT_EQ(empty.RowCount(), 69);

    // Two entries for 2:25 make two keywords, and ReadFromParams loads them into the table without
    // going through a file.
    image_.Params.IPTC_INFO.AddText(2, 25, "sea");
    image_.Params.IPTC_INFO.AddText(2, 25, "sun");
    image_.Params.IPTC_INFO.AddText(2, 90, "Oslo");
    panel_->ReadFromParams(0);
    QStringList raw, shown, nonEmpty;
    panel_->GetValues(raw, true);
    panel_->GetValues(shown, false);
    panel_->GetNonEmptyValues(nonEmpty);
    ASSERT_EQ(raw.size(), 68);
    EXPECT_EQ(raw[10], "Keywords=sea; sun");
    EXPECT_EQ(shown[10], "Keywords=sea; sun");
    // Only rows with values are listed, in table order.
    EXPECT_EQ(nonEmpty, (QStringList{"Keywords=sea; sun", "City=Oslo"}));

    view_.HiddenFields = {"keywords"};
    panel_->ApplyHiddenFields();
    EXPECT_TRUE(Model().Row(Row("Keywords")).Hidden);
    FakePrintGrid sheet;
    panel_->AppendToPrintGrid(sheet, "Title");
    // Keywords is hidden by the lower-case name, so the sheet holds the two title rows, the
    // heading and City.
    ASSERT_EQ(sheet.RowCount(), 4); // title (two rows), heading, City
    EXPECT_EQ(sheet.Cell(0, 3), "City");
    EXPECT_EQ(sheet.Cell(1, 3), "Oslo");

    // SetValues matches "city" to City regardless of case and skips the unknown name.
    // SetValueByName below matches case exactly, so "city" changes nothing.
    panel_->SetValues({"city=Bergen", "Nothing=1"});
    EXPECT_EQ(Value("City"), "Bergen");
    panel_->SetValueByName("city", "Trondheim"); // case-sensitive: no row
    EXPECT_EQ(Value("City"), "Bergen");
}
