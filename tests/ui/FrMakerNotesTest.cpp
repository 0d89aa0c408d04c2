// The maker-notes panel: Canon settings from the record's block in the user's number format, other
// makers' notes re-read with the reader library, the hidden grid when there is nothing, and the
// information-sheet section.
#include "MakerNoteFixture.h"
#include "PanelFixture.h"
#include "TestSupport.h"
#include "core/ParentFrame.h"
#include "imaging/ImageIO.h"
#include "metadata/ExifReader.h"
#include "metadata/IOParams.h"
#include "ui/qmFrMakerNotes.h"
#include "widgets/MetaGrid.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace {

class FrMakerNotesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The panel is built over io_.Params and reader_, so a test sets what it shows by writing
        // those params, and can check reader_ afterwards to see whether a file was handed to it.
        panel_.reset(TFrParent::Create<TFrMakerNotes>(nullptr, &io_.Params, &reader_));
        // Fixed C-locale formats keep decimal output predictable; the first test swaps in German
        // formats to see the decimal comma.
        panel_->SetFormats(LocaleFormats::Of(QLocale::c()));
        panel_->resize(330, 600);
        panel_->show();
    }

    // A Canon record of a file that does not exist: its lines can only come from the block.
    void SetCanonRecord(const TTagsHandler& note)
    {
        // FILENAME points at a path never created in dir_, so every line the panel shows must come
        // from EXIF_MAKERNOTE and not from a re-read of the file.
        io_.Params.FILENAME = dir_.path().u16string() + u"/missing.jpg";
        io_.Params.EXIF_MAKE = "Canon";
        io_.Params.EXIF_MAKERNOTE = note;
    }

    static TTagsHandler SampleCanonNote()
    {
        // Tag 1 gets 46 shorts, and unset entries stay 0; tag 6 carries the image type.
        std::vector<uint16_t> settings(46, 0);
        settings[1] = 1;           // macro
        // Stored in tenths of a second: 15 / 10 gives the 1.5 that the German test expects as "1,5
        // s".
        settings[2] = 15;          // self-timer 1.5 s
        settings[29] = 16384 | 16; // flash details
        return testsupport::NoteBuilder()
            .Shorts(1, settings)
            .Ascii(6, "IMG:PowerShot S40 JPEG")
            .Build(); // no owner name: an empty value
    }

    // Returns false when the corpus file could not be copied (empty path) or its params could not
    // be read; callers turn that into a skip.
    bool LoadCorpusFile(const std::string& name)
    {
        const fs::path copy = testsupport::CopyCorpusFile(name, dir_.path());
        return !copy.empty() && io_.ReadParamsFromFile(QString::fromStdString(copy.string()));
    }

    TMetaGridModel& Model() const { return *panel_->StrGrid->Model(); }
    // Collects the value of each non-heading row with this caption, in row order. A caption that
    // yields several lines, such as FlashDetails, gives several entries, and an absent caption
    // gives an empty vector.
    std::vector<QString> ValuesOf(const QString& caption) const
    {
        std::vector<QString> values;
        for (int row = 0; row < Model().Count(); ++row)
            if (Model().Row(row).Name == caption && !Model().Row(row).Heading)
                values.push_back(Model().Row(row).Value);
        return values;
    }

    EnglishTexts texts_;
    testsupport::TempDir dir_;
    TImageIO io_;
    TimgData reader_{255};
    std::unique_ptr<TFrMakerNotes> panel_;
};

TEST_F(FrMakerNotesTest, CanonBlockIsShownInTheUsersNumberFormatWithoutReadingTheFile)
{
    SetCanonRecord(SampleCanonNote());
    // The formats are changed after the record is set and before ShowCurrent, so numbers are
    // formatted when the panel shows them.
    panel_->SetFormats(LocaleFormats::Of(QLocale(QLocale::German, QLocale::Germany)));
    // Not empty before anything is shown: the block alone decides this.
    EXPECT_FALSE(panel_->IsEmpty());
    panel_->ShowCurrent();

    ASSERT_TRUE(panel_->StrGrid->isVisible());
    EXPECT_TRUE(Model().Row(0).Heading);
    EXPECT_EQ(Model().Row(0).Name, "Canon compatible Maker Notes");
    // The heading row spans both columns of the grid.
    EXPECT_EQ(panel_->StrGrid->columnSpan(0, 0), 2);
    EXPECT_EQ(Model().index(0, 0).data().toString(), "Canon compatible Maker Notes");
    EXPECT_EQ(ValuesOf("SelfTimer"), std::vector<QString>{"1,5 s"});
    EXPECT_EQ(ValuesOf("FlashDetails"), (std::vector<QString>{"External E-TTL", "FP sync enabled"}));
    EXPECT_EQ(ValuesOf("OwnerName"), std::vector<QString>{""}); // shown, though empty
    // The reader never got a source name, so the missing file was never opened.
    EXPECT_TRUE(reader_.SourceName.empty());
    // Value cells are read-only.
    EXPECT_FALSE(Model().flags(Model().index(1, 1)) & Qt::ItemIsEditable);

    QStringList list;
    panel_->BuildList(list);
    // BuildList writes "caption=value" lines, with the heading marked by "=*".
    EXPECT_EQ(list.first(), "Canon compatible Maker Notes=*");
    EXPECT_TRUE(list.contains("SelfTimer=1,5 s"));
    EXPECT_TRUE(list.contains("ImageType=IMG:PowerShot S40 JPEG"));

    // Clearing empties the values but keeps the captions and the heading.
    panel_->ClearValueColumn();
    EXPECT_EQ(ValuesOf("SelfTimer"), std::vector<QString>{""});
    EXPECT_EQ(Model().Row(0).Name, "Canon compatible Maker Notes");
}

// German showed the English names: the captions are language texts, English keeping the names.
TEST_F(FrMakerNotesTest, CanonCaptionsAreLanguageTexts)
{
    // These settings and shot-info values give the 30 distinct captions counted below.
    std::vector<uint16_t> settings(46, 0), shot(20, 0);
    settings[1] = 1;      // macro
    settings[3] = 2;      // normal quality
    settings[16] = 15;    // ISO auto
    settings[17] = 3;     // evaluative metering
    settings[19] = 12288; // no AF point
    settings[20] = 1;     // program
    settings[23] = 200;   // focal range 50 - 200
    settings[24] = 50;
    settings[25] = 1;
    settings[29] = 16; // FP sync enabled
    shot[14] = 2;      // centre AF point
    SetCanonRecord(testsupport::NoteBuilder()
                       .Shorts(1, settings)
                       .Shorts(4, shot)
                       .Ascii(6, "IMG:PowerShot S40 JPEG")
                       .Ascii(7, "Firmware 1.10")
                       .Long(8, 1001234)
                       .Ascii(9, "Owner")
                       .Long(12, 560012345)
                       .Build());
    // The German texts come from the Languages folder beside the test binary. LangObj is global,
    // so it is set back to English at the end, or later tests would see German captions.
    const QString folder = QCoreApplication::applicationDirPath() + "/Languages/";
    TMultiLangObj* const english = LangObj;
    TMultiLangObj german;
    german.ScanFolder(folder);
    german.SelectLanguage("German");

    for (TMultiLangObj* lang : {english, &german}) {
        LangObj = lang;
        panel_->ShowCurrent();
        std::set<QString> captions;
        // Row 0 is the heading. Name holds the key, and the display role holds the caption in the
        // current language.
        for (int row = 1; row < Model().Count(); ++row) {
            const QString name = Model().Row(row).Name;
            const QString shown = Model().index(row, 0).data().toString();
            captions.insert(name);
            if (lang == english)
                EXPECT_EQ(shown, name);
            else
                EXPECT_NE(shown, name) << name.toStdString();
        }
        // A set, so a caption repeated over several rows counts once.
        EXPECT_EQ(captions.size(), 30u); // every caption of the camera settings
    }
    LangObj = english;
}

TEST_F(FrMakerNotesTest, NothingToShowHidesTheGridAndPrintsNothing)
{
    io_.Params.FILENAME = dir_.path().u16string() + u"/missing.jpg";
    io_.Params.EXIF_MAKE = "Canon";
    // The grid is made visible first, so a hidden grid afterwards can only come from ShowCurrent.
    panel_->ShowGrid();
    panel_->ShowCurrent();
    EXPECT_FALSE(panel_->StrGrid->isVisible());
    // Only the heading row remains in the model.
    EXPECT_EQ(Model().Count(), 1);
    EXPECT_TRUE(panel_->IsEmpty());
    FakePrintGrid grid;
    // Nothing is added to the print grid when the panel is empty.
    panel_->AppendToPrintGrid(grid, "Maker Notes");
    EXPECT_EQ(grid.RowCount(), 0);
}

TEST_F(FrMakerNotesTest, PrintedSectionLeavesOutEmptyValues)
{
    FakePrintGrid grid;
    // A file without maker notes, then one with them: the second still gets its section.
    io_.Params.FILENAME = dir_.path().u16string() + u"/missing.jpg";
    panel_->AppendToPrintGrid(grid, "Maker Notes");
    ASSERT_EQ(grid.RowCount(), 0);
    SetCanonRecord(SampleCanonNote());
    panel_->AppendToPrintGrid(grid, "Maker Notes");

    // Row 0 carries the section title and row 2 the maker heading, each with its merge; data rows
    // start at row 3, with the caption in column 0 and the value in column 1.
    ASSERT_GE(grid.RowCount(), 4);
    EXPECT_EQ(grid.Cell(0, 0), "Maker Notes");
    EXPECT_EQ(grid.Merges.at(0), (std::array<int, 4>{0, 0, 2, 2}));
    EXPECT_EQ(grid.Cell(0, 2), "Canon compatible Maker Notes");
    EXPECT_EQ(grid.Merges.at(1), (std::array<int, 4>{0, 2, 2, 1}));
    EXPECT_EQ(grid.Cell(0, 3), "MacroMode");
    EXPECT_EQ(grid.Cell(1, 3), "Macro");
    QStringList captions;
    for (int row = 3; row < grid.RowCount(); ++row) {
        captions << grid.Cell(0, row);
        // Each printed row has a value, so the empty OwnerName that the screen grid shows is left
        // out here.
        EXPECT_FALSE(grid.Cell(1, row).isEmpty()) << grid.Cell(0, row).toStdString();
    }
    // Each of the two flash-detail lines gets its own row.
    EXPECT_EQ(captions.count("FlashDetails"), 2);
    EXPECT_FALSE(captions.contains("OwnerName"));
    EXPECT_TRUE(captions.contains("ImageType"));
}

TEST_F(FrMakerNotesTest, NikonFileShowsTheLibrarysEntriesInFileOrder)
{
    if (!LoadCorpusFile("DSCN0010.jpg"))
        GTEST_SKIP() << "no corpus";
    EXPECT_TRUE(panel_->IsEmpty()); // nothing read yet
    panel_->ShowCurrent();
    EXPECT_FALSE(panel_->IsEmpty());
    ASSERT_TRUE(panel_->StrGrid->isVisible());
    EXPECT_EQ(Model().Row(0).Name, "Nikon compatible Maker Notes");

    std::vector<TTagEntry> entries;
    TTagEntry entry;
    // Walking table 1 from a restarted iteration gives the entries that the panel's rows must
    // match one for one after the heading.
    reader_.Exif->RestartTagIteration();
    while (reader_.Exif->NextTagOfTable(1, entry))
        entries.push_back(entry);
    ASSERT_EQ(size_t(Model().Count()), entries.size() + 1);
    for (size_t i = 0; i < entries.size(); ++i) {
        const TMetaGridRow& row = Model().Row(int(i) + 1);
        EXPECT_FALSE(row.Heading);
        EXPECT_EQ(row.Name, QString::fromLatin1(entries[i].Caption));
        // The text is cut at its first NUL, as the panel's value is.
        EXPECT_EQ(row.Value, QString::fromLatin1(entries[i].Text.substr(0, entries[i].Text.find('\0'))));
    }
}

TEST_F(FrMakerNotesTest, KonicaMinoltaNoteInTheBlockIsNotShownAsCanon)
{
    if (!LoadCorpusFile("Konica_Minolta_DiMAGE_Z3.jpg"))
        GTEST_SKIP() << "no corpus";
    // The block holds entries, yet the grid stays hidden and the panel reports empty: a filled
    // block alone does not produce the maker's lines.
    ASSERT_FALSE(io_.Params.EXIF_MAKERNOTE.Entries().empty());
    panel_->ShowCurrent();
    EXPECT_FALSE(panel_->StrGrid->isVisible());
    EXPECT_TRUE(panel_->IsEmpty());
}

} // namespace
