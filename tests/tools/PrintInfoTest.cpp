// The information-sheet dialog: the layouts it fills from the panels, the files it writes and prints.
#include "FakeMainWindow.h"
#include "LoadingMainWindow.h"
#include "SheetReaders.h"
#include "TestSupport.h"
#include "base/qmIniRegistry.h"
#include "core/MesssagDlg.h"
#include "core/qmDm.h"
#include "core/qmGougeForm.h"
#include "tools/GridPrinter.h"
#include "tools/qmPrintInfo.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "ui/qmFrMain.h"
#include "ui/qmFrMakerNotes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// GoogleTest looks for a PrintTo overload when it prints a value in a failed expectation. This one
// shows a QString as quoted text instead of raw bytes, so QString mismatches can be read in the
// failure output.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

namespace fs = std::filesystem;

// Turns a filesystem path into a QString through the path's narrow string. The path text is read
// as UTF-8.
QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// The panels fixture extended for the information-sheet dialog. It resets the saved dialog
// choices, puts a scripted opener first on PATH, and owns the one dialog a test uses. TearDown
// destroys the dialog before anything else.
class PrintInfoTest : public testsupport::TToolPanelsTest
{
protected:
    void SetUp() override
    {
        // The base setup runs first. The writes below then overwrite whatever it, or an earlier
        // test, left in the settings.
        TToolPanelsTest::SetUp();
        // The choices of an earlier test are not this one's.
        const TRegestrySettings settings;
        // Defaults every test starts from: a document per photo, the vertical layout, and all four
        // sections ticked. Tests that need other choices set the boxes themselves or write these
        // settings again.
        settings.WriteSingFileExp(false);
        settings.WriteVertExp(true);
        settings.WriteExportMain(true);
        settings.WriteExportExif(true);
        settings.WriteExportIPTC(true);
        settings.WriteMakerNotes(true);
        // "Open the file when done" runs the desktop's opener: a stand-in first on the path, which
        // notes its argument and ends with the code it is given, so no program of this machine starts.
        fs::create_directory(bin_);
        // The script starts out ending with 0, so opening succeeds unless a test calls SetOpener
        // again with another code.
        SetOpener(0);
        savedPath_ = qgetenv("PATH");
        // Prepending with the ':' separator makes the shell find bin_ before any folder of the
        // machine's own PATH.
        qputenv("PATH", QByteArray::fromStdString(bin_.string()) + ':' + savedPath_);
    }

    void TearDown() override
    {
        // The dialog goes first, while the base fixture's objects still exist. PATH is then
        // restored so later tests run with the machine's own.
        dialog_.reset();
        qputenv("PATH", savedPath_);
        TToolPanelsTest::TearDown();
    }

    // Writes a shell script named for the desktop opener. It writes its first argument, with no
    // newline added, into opened_ and exits with exitCode, so SetOpener(3) ends it with "exit 3".
    // owner_all sets the owner's read, write and run bits so the shell can start it.
    void SetOpener(int exitCode)
    {
        const std::string script = "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened_.string() + "'\nexit " +
                                   std::to_string(exitCode) + "\n";
        testsupport::WriteFileBytes(bin_ / "xdg-open", {script.begin(), script.end()});
        fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
    }

    // A copy of a corpus photo under name; skips the test without the corpus.
    QString Photo(const std::string& corpusName, const std::string& name)
    {
        // CopyCorpusFile gives an empty path when the corpus is absent. Photo then returns an
        // empty string, and each caller checks for it and skips.
        const fs::path copy = testsupport::CopyCorpusFile(corpusName, dir_.path());
        if (copy.empty())
            return {};
        // The fixed name makes the titles and the target names in the grid predictable.
        fs::rename(copy, dir_ / name);
        return Q(dir_ / name);
    }

    // Replaces any earlier dialog, so a reference from an earlier call is not used after this.
    // Files is set before SetMode, then UpdateOptions, so what shows and what is enabled is worked
    // out from both the mode and the number of files.
    TfmPrintInfo& Dialog(uint8_t mode, const QStringList& files)
    {
        dialog_.reset(TfmParent::Create<TfmPrintInfo>(nullptr));
        dialog_->Files = files;
        dialog_->SetMode(mode);
        dialog_->UpdateOptions();
        return *dialog_;
    }

    // Text for failure messages. It covers at most the first 40 rows, each cell cut to 30
    // characters, with Cell taking the column first and then the row.
    static std::string Dump(const TPrintGridTable& grid)
    {
        std::string out;
        for (int r = 0; r < std::min(grid.RowCount(), 40); ++r) {
            for (int c = 0; c < grid.ColCount(); ++c)
                out += grid.Cell(c, r).left(30).toStdString() + " | ";
            out += "\n";
        }
        return out;
    }

    // Each merge must end inside the grid. For example, a merge at column 0 spanning 2 in a
    // 2-column grid gives 0 + 2 = 2, which is within ColCount.
    static void ExpectMergesInside(const TPrintGridTable& grid)
    {
        for (const TCellMerge& m : grid.Merges()) {
            EXPECT_LE(m.Col + m.ColSpan, grid.ColCount());
            EXPECT_LE(m.Row + m.RowSpan, grid.RowCount());
        }
    }

    // Reads the written spreadsheet back and compares it with what the grid should produce. When
    // ReadXls returns nothing, the comparison is skipped. The sheet may hold fewer rows than
    // expected, but each cell it does hold must match the cell at the same place.
    static void ExpectXlsHolds(const QString& path, const TPrintGridTable& grid)
    {
        const auto sheet = sheets::ReadXls(path.toStdString());
        if (!sheet)
            return;
        const sheets::TXlsSheet expected = sheets::Expected(grid);
        // The version the reader reports must be 80.
        ASSERT_EQ(sheet->BiffVersion, 80);
        ASSERT_LE(sheet->Cells.size(), expected.Cells.size());
        for (size_t r = 0; r < sheet->Cells.size(); ++r)
            for (qsizetype c = 0; c < sheet->Cells[r].size(); ++c)
                EXPECT_EQ(sheet->Cells[r][c], expected.Cells[r][c]) << r << "," << c;
        EXPECT_EQ(sheet->Merged, expected.Merged);
    }

    std::unique_ptr<TfmPrintInfo> dialog_;
    // bin_ and opened_ are built from dir_, a base-class member, which is constructed before these
    // members are initialized.
    fs::path bin_ = dir_ / "bin";
    fs::path opened_ = dir_ / "opened"; // what the stand-in opener was given
    QByteArray savedPath_;
};

// One row of the horizontal-layout table. Indexes point into the list of three files.
struct THorizontalCase
{
    const char* Name;
    int Missing;    // index of a file that is gone, -1 for none
    int Unreadable; // index of a file that cannot be read, -1 for none
};

class HorizontalLayout : public PrintInfoTest, public ::testing::WithParamInterface<THorizontalCase>
{
};

// Three files into one spreadsheet, one column each after the names column; the names column is
// filled by the first file that is written, whichever that is.
TEST_P(HorizontalLayout, NamesColumnAndOneColumnPerFile)
{
    const QStringList names = {"a.jpg", "b.jpg", "c.jpg"};
    QStringList files = {Photo("Canon_40D.jpg", "a.jpg"), Photo("Nikon_COOLPIX_P1.jpg", "b.jpg"),
                         Photo("Pentax_K10D.jpg", "c.jpg")};
    const QString shown = Photo("Sony_HDR-HC3.jpg", "shown.jpg");
    // Any copy that failed leaves an empty string in the list, and the test skips.
    if (files.contains(QString()) || shown.isEmpty())
        GTEST_SKIP() << "no corpus";
    const THorizontalCase& c = GetParam();
    // The name stays in the dialog's list, but there is no file behind it.
    if (c.Missing >= 0)
        fs::remove(files[c.Missing].toStdString());
    // The file still exists but holds only three bytes, so it cannot be read as a photo.
    if (c.Unreadable >= 0)
        testsupport::WriteFileBytes(files[c.Unreadable].toStdString(), {'n', 'o', 't'});
    // Loads a fifth photo as the current image. The test checks at its end that exporting the
    // three files brought this one back.
    ASSERT_TRUE(main_.LoadFile(shown));

    TfmPrintInfo& dialog = Dialog(TfmPrintInfo::ModeSpreadsheet, files);
    dialog.cbSingleFile->setChecked(true);
    dialog.rbHorizontal->setChecked(true);
    // UpdateOptions runs again so the shown and enabled state follows the boxes just ticked.
    dialog.UpdateOptions();
    ASSERT_FALSE(dialog.rbVertical->isHidden());
    // In the horizontal layout the maker-notes box is greyed out.
    EXPECT_FALSE(dialog.cbMakerNotes->isEnabled());
    const QString target = Q(dir_ / "sheet.xls");
    // An empty folder and a target path write one document for all files. The SeparateFiles test
    // passes a folder and an empty target instead.
    dialog.ExportFiles(QString(), target);

    const TPrintGridTable& grid = dialog.PrintGrid;
    // The names column plus one column per listed file. A missing or unreadable file keeps its
    // column, which stays empty.
    ASSERT_EQ(grid.ColCount(), 4);
    // Takes the last row whose name cell is "Filename". It must lie below row 0, which holds the
    // file titles.
    int filenameRow = -1;
    for (int r = 0; r < grid.RowCount(); ++r)
        if (grid.Cell(0, r) == "Filename")
            filenameRow = r;
    ASSERT_GT(filenameRow, 0) << "the names column was not written\n" << Dump(grid);
    for (int i = 0; i < 3; ++i) {
        const bool written = i != c.Missing && i != c.Unreadable;
        // Row 0 and the Filename row of a file's column both hold its name only when the file was
        // written. Otherwise both are empty.
        EXPECT_EQ(grid.Cell(i + 1, 0), written ? names[i] : QString()) << i;
        EXPECT_EQ(grid.Cell(i + 1, filenameRow), written ? names[i] : QString()) << i;
    }
    // Every value lies in a row that has a name.
    for (int r = 1; r < grid.RowCount(); ++r)
        for (int col = 1; col < 4; ++col)
            if (!grid.Cell(col, r).isEmpty()) {
                EXPECT_FALSE(grid.Cell(0, r).isEmpty()) << "row " << r;
            }
    ExpectMergesInside(grid);
    ExpectXlsHolds(target, grid);
    // An unreadable file adds one error, while a missing file adds none.
    EXPECT_EQ(main_.Errors.size(), c.Unreadable >= 0 ? 1 : 0);
    // The photo shown before is the current image again.
    EXPECT_EQ(CurrentName(), shown);
}

// The lambda names each instance by its case, for example
// Files/HorizontalLayout.NamesColumnAndOneColumnPerFile/FirstMissing. GoogleTest accepts only
// letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Files, HorizontalLayout,
                         ::testing::Values(THorizontalCase{"AllThere", -1, -1},
                                           THorizontalCase{"FirstMissing", 0, -1},
                                           THorizontalCase{"FirstUnreadable", -1, 0},
                                           THorizontalCase{"MiddleMissing", 1, -1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Two files, first one gone, into one document in the vertical layout: one block, titled with the
// file whose sections follow.
TEST_F(PrintInfoTest, VerticalLayoutWithTheFirstFileMissing)
{
    const QString gone = Photo("Canon_40D.jpg", "gone.jpg");
    const QString kept = Photo("Nikon_COOLPIX_P1.jpg", "kept.jpg");
    const QString third = Photo("Pentax_K10D.jpg", "third.jpg");
    if (gone.isEmpty() || kept.isEmpty() || third.isEmpty())
        GTEST_SKIP() << "no corpus";
    // The first name is removed from disk after copying, so the dialog still lists it.
    fs::remove(gone.toStdString());
    // The same checks run for both modes. SCOPED_TRACE prints the mode number with any failure,
    // and each pass builds a fresh dialog through Dialog.
    for (const uint8_t mode : {TfmPrintInfo::ModeSpreadsheet, TfmPrintInfo::ModeRichText}) {
        SCOPED_TRACE(int(mode));
        TfmPrintInfo& dialog = Dialog(mode, {gone, kept, third});
        dialog.cbSingleFile->setChecked(true);
        dialog.rbVertical->setChecked(true);
        dialog.UpdateOptions();
        const QString target = Q(dir_ / (mode == TfmPrintInfo::ModeSpreadsheet ? "sheet.xls" : "sheet.rtf"));
        dialog.ExportFiles(QString(), target);

        const TPrintGridTable& grid = dialog.PrintGrid;
        // The vertical layout has two columns: the field names and their values.
        EXPECT_EQ(grid.ColCount(), 2);
        EXPECT_EQ(grid.Cell(0, 0), "kept.jpg");
        QStringList titles;
        // A file's title is a one-row merge across both columns whose text ends in ".jpg". Exactly
        // kept and third, in that order, show that the missing file got no block.
        for (const TCellMerge& m : grid.Merges())
            if (m.RowSpan == 1 && m.ColSpan == 2 && grid.Cell(0, m.Row).endsWith(".jpg"))
                titles.append(grid.Cell(0, m.Row));
        EXPECT_EQ(titles, QStringList({"kept.jpg", "third.jpg"}));
        ExpectMergesInside(grid);
        if (mode == TfmPrintInfo::ModeSpreadsheet) {
            ExpectXlsHolds(target, grid);
        } else if (const auto text = sheets::RtfText(target.toStdString())) {
            EXPECT_TRUE(text->contains("kept.jpg"));
            EXPECT_TRUE(text->contains("third.jpg"));
            EXPECT_TRUE(text->contains("cap_exif_info"));
        }
    }
}

// Which of the four section boxes a case ticks.
struct TSectionCase
{
    const char* Name;
    bool Main, Exif, Iptc, MakerNotes;
};

class Sections : public PrintInfoTest, public ::testing::WithParamInterface<TSectionCase>
{
};

// Each checked box adds its panel's section, the others add nothing.
TEST_P(Sections, CheckedBoxesChooseTheSections)
{
    // A photo with Exif and maker notes, without IPTC.
    const QString photo = Photo("DSCN0010.jpg", "photo.jpg");
    if (photo.isEmpty())
        GTEST_SKIP() << "no corpus";
    ASSERT_TRUE(main_.LoadFile(photo));
    const TSectionCase& c = GetParam();
    TfmPrintInfo& dialog = Dialog(TfmPrintInfo::ModeRichText, {photo});
    dialog.cbMain->setChecked(c.Main);
    dialog.cbExif->setChecked(c.Exif);
    dialog.cbIptc->setChecked(c.Iptc);
    dialog.cbMakerNotes->setChecked(c.MakerNotes);
    // Builds the grid for the first file alone, without writing a document, so the captions can be
    // read straight from PrintGrid.
    dialog.ClearGrid();
    dialog.AddFileToGrid(0);
    QStringList captions;
    // Section captions are the merges two rows high. Their text is taken from the merge's top-left
    // cell.
    for (const TCellMerge& m : dialog.PrintGrid.Merges())
        if (m.RowSpan == 2)
            captions.append(dialog.PrintGrid.Cell(m.Col, m.Row));
    QStringList expected;
    if (c.Main)
        expected.append("cap_main_info");
    if (c.Exif)
        expected.append("cap_exif_info");
    if (c.MakerNotes)
        expected.append("cap_maker_notes_info");
    EXPECT_EQ(captions, expected);
    // With no section, only the title row is left.
    if (expected.isEmpty()) {
        EXPECT_EQ(dialog.PrintGrid.RowCount(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Boxes, Sections,
                         ::testing::Values(TSectionCase{"All", true, true, true, true},
                                           TSectionCase{"IptcOffMakerNotesOn", true, true, false, true},
                                           TSectionCase{"MakerNotesOff", true, true, true, false},
                                           TSectionCase{"None", false, false, false, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// One answer to the overwrite question, and the title the first cell of IMG_1.xls must then hold.
struct TSeparateCase
{
    const char* Name;
    bool Replace;
    const char* Title;
};

class SeparateFiles : public PrintInfoTest, public ::testing::WithParamInterface<TSeparateCase>
{
};

// One file per photo; two photos of one base name meet at one target, and the second asks first.
TEST_P(SeparateFiles, SameBaseNameAsksBeforeReplacing)
{
    const QString jpeg = Photo("Canon_40D.jpg", "IMG_1.jpg");
    // A JPEG and a TIFF with the same base name both map to IMG_1.xls in the output folder.
    const QString tiff = Photo("Arbitro.tiff", "IMG_1.tif");
    const QString other = Photo("Nikon_COOLPIX_P1.jpg", "other.jpg");
    if (jpeg.isEmpty() || tiff.isEmpty() || other.isEmpty())
        GTEST_SKIP() << "no corpus";
    const fs::path out = dir_ / "out";
    fs::create_directory(out);
    TfmPrintInfo& dialog = Dialog(TfmPrintInfo::ModeSpreadsheet, {jpeg, tiff, other});
    // With a document per photo and three files, "Open the file when done" is greyed out.
    EXPECT_FALSE(dialog.cbOpen->isEnabled());
    QStringList questions;
    // Replaces the question box. Each question is recorded and answered with the case's Replace
    // value.
    dialog.AskOverwrite = [&](const QString& question) {
        questions.append(question);
        return GetParam().Replace;
    };
    dialog.ExportFiles(Q(out), QString());

    // Only one question is asked: IMG_1.jpg is written first, and IMG_1.tif then finds its target
    // taken.
    EXPECT_EQ(questions,
              QStringList({"File " + Q(out / "IMG_1.xls") + " already exists\nOk to overwrite ?"}));
    EXPECT_TRUE(fs::exists(out / "other.xls"));
    const auto sheet = sheets::ReadXls((out / "IMG_1.xls").string());
    if (sheet) {
        ASSERT_FALSE(sheet->Cells.empty());
        // With Keep, the sheet still holds the JPEG's title. With Replace, it holds the TIFF's.
        EXPECT_EQ(sheet->Cells[0][0], GetParam().Title);
    }
    // Declining to overwrite is not an error.
    EXPECT_TRUE(main_.Errors.isEmpty()) << main_.Errors.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Answers, SeparateFiles,
                         ::testing::Values(TSeparateCase{"Keep", false, "IMG_1.jpg"},
                                           TSeparateCase{"Replace", true, "IMG_1.tif"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Preview twice, then print: one block, titled with the current image the sections describe, not
// with the first name of the list.
TEST_F(PrintInfoTest, PrintAfterTwoPreviewsHoldsOneBlockOfTheCurrentImage)
{
    const QString listed = Photo("Canon_40D.jpg", "listed.jpg");
    const QString shown = Photo("Nikon_COOLPIX_P1.jpg", "shown.jpg");
    if (listed.isEmpty() || shown.isEmpty())
        GTEST_SKIP() << "no corpus";
    // The current image differs from the one listed. In print mode the sheet describes the current
    // image.
    ASSERT_TRUE(main_.LoadFile(shown));
    TfmPrintInfo& dialog = Dialog(TfmPrintInfo::ModePrint, {listed});
    // The options group is hidden in print mode.
    EXPECT_TRUE(dialog.gbOptions->isHidden());
    const QString pdf = Q(dir_ / "sheet.pdf");
    // Printing goes to a PDF file, so no printer is needed, and the text can be read back.
    dialog.Printer().setOutputFormat(QPrinter::PdfFormat);
    dialog.Printer().setOutputFileName(pdf);

    int previews = 0;
    for (int i = 0; i < 2; ++i) {
        // A zero timer fires once the preview's own modal loop is running. It checks the preview
        // and then closes it. Without a preview it does nothing, and the count below fails.
        QTimer::singleShot(0, [&] {
            if (auto* preview = qobject_cast<TPreviewDlg*>(QApplication::activeModalWidget())) {
                ++previews;
                EXPECT_GE(preview->Preview->pageCount(), 1);
                // Readable: the page fills the width, and the dialog takes most of the screen's
                // height, not a postage stamp of 360 x 300.
                EXPECT_EQ(preview->Preview->zoomMode(), QPrintPreviewWidget::FitToWidth);
                const QRect area = preview->screen()->availableGeometry();
                // The checks use integer arithmetic. With an area 1000 high, the dialog must be at
                // least 800 high. With 1920 wide, it needs min(1536, 600) = 600. With 700 wide, it
                // needs 560.
                EXPECT_GE(preview->height(), area.height() * 8 / 10);
                EXPECT_GE(preview->width(), std::min(area.width() * 8 / 10, 600));
                EXPECT_TRUE(area.contains(preview->frameGeometry().topLeft()));
                preview->btnClose->click();
            }
        });
        dialog.gbtnPreviewClick();
    }
    EXPECT_EQ(previews, 2);
    // OK prints after two previews. The grid must be built afresh for the print, so each caption
    // appears once, not three times.
    dialog.gbtnOkClick();

    EXPECT_EQ(dialog.PrintGrid.Cell(0, 0), "shown.jpg");
    const auto text = sheets::PdfText(pdf.toStdString());
    // Skips when the text cannot be taken from the PDF.
    if (!text)
        GTEST_SKIP() << "pdftotext is not installed";
    EXPECT_EQ(text->count("cap_exif_info"), 1) << text->toStdString();
    EXPECT_EQ(text->count("cap_main_info"), 1);
    EXPECT_TRUE(text->contains("shown.jpg"));
    EXPECT_FALSE(text->contains("listed.jpg"));
}

// Print in the preview with no printer set up (no file named for the PDF): the print dialog asks, and
// the file chosen is written at once. A file that cannot be written is reported with its name, and
// the next try prints: the failed start leaves nothing behind.
TEST_F(PrintInfoTest, PrintFromThePreviewWritesThePdfAtTheFirstAttempt)
{
    const QString photo = Photo("Canon_40D.jpg", "photo.jpg");
    if (photo.isEmpty())
        GTEST_SKIP() << "no corpus";
    ASSERT_TRUE(main_.LoadFile(photo));
    TfmPrintInfo& dialog = Dialog(TfmPrintInfo::ModePrint, {photo});
    dialog.Printer().setOutputFormat(QPrinter::PdfFormat);
    // With no output file named, each Print in the preview opens the print dialog.
    dialog.Printer().setOutputFileName(QString());
    // Records each FileFailed signal. Argument 1 of a signal is the message that is checked below.
    QSignalSpy failures(&MainWindow->BatchProgress(), &TBatchProgress::FileFailed);

    const QString unwritable = Q(dir_ / "missing" / "sheet.pdf");
    const QString pdf = Q(dir_ / "sheet.pdf");
    // Each Print of the preview opens the print dialog, which is given the next file.
    QStringList targets{unwritable, pdf};
    int asked = 0;
    // Answers the print dialog that is modal at the moment. It finds the printer combo and the
    // file field by their object names, picks the last printer, enters the next target and
    // accepts. takeFirst gives the unwritable path first and the PDF second.
    const std::function<void()> answerPrintDialog = [&] {
        auto* print = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(print, nullptr);
        ++asked;
        auto* printers = print->findChild<QComboBox*>(QStringLiteral("printers"));
        auto* file = print->findChild<QLineEdit*>(QStringLiteral("filename"));
        ASSERT_NE(printers, nullptr);
        ASSERT_NE(file, nullptr);
        printers->setCurrentIndex(printers->count() - 1); // "Print to File (PDF)" comes last
        file->setText(targets.takeFirst());
        print->accept();
    };
    bool shown = false;
    // Runs inside the preview's loop. Each attempt queues an answer before clicking Print, because
    // Print opens the print dialog modally and the queued timer then fires inside that dialog's
    // loop.
    QTimer::singleShot(0, [&] {
        auto* preview = qobject_cast<TPreviewDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(preview, nullptr);
        shown = true;
        for (int attempt = 0; attempt < 2; ++attempt) {
            QTimer::singleShot(0, answerPrintDialog);
            preview->btnPrint->click();
        }
        preview->btnClose->click();
    });
    dialog.gbtnPreviewClick();
    ASSERT_TRUE(shown);
    EXPECT_EQ(asked, 2);

    // Only the first attempt fails. Its message must name the path that could not be written.
    ASSERT_EQ(failures.count(), 1);
    EXPECT_TRUE(failures[0][1].toString().contains(unwritable)) << failures[0][1].toString().toStdString();
    const auto text = sheets::PdfText(pdf.toStdString());
    if (!text)
        GTEST_SKIP() << "pdftotext is not installed";
    EXPECT_TRUE(text->contains("photo.jpg")) << text->toStdString();
    EXPECT_TRUE(text->contains("cap_main_info"));
}

// A preview with nothing to show does not open.
TEST_F(PrintInfoTest, PreviewOfTitleAloneDoesNotOpen)
{
    // The file does not exist and every section is unticked, so there is nothing to show but a
    // title.
    TfmPrintInfo& dialog = Dialog(TfmPrintInfo::ModePrint, {"/nowhere/a.jpg"});
    for (QCheckBox* box : {dialog.cbMain, dialog.cbExif, dialog.cbIptc, dialog.cbMakerNotes})
        box->setChecked(false);
    bool opened = false;
    // Closes any modal widget that does appear, so a wrong result fails the test instead of
    // blocking it.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = true;
            modal->close();
        }
    });
    dialog.gbtnPreviewClick();
    // Lets the zero timer fire after gbtnPreviewClick has returned.
    QApplication::processEvents();
    EXPECT_FALSE(opened);
    EXPECT_EQ(dialog.PrintGrid.RowCount(), 1);
}

// Written lists the names expected in the output folder after the cancel.
struct TCancelCase
{
    const char* Name;
    bool Single;
    std::vector<const char*> Written;
};

class CancelledExport : public PrintInfoTest, public ::testing::WithParamInterface<TCancelCase>
{
};

// Cancel while the first of three files is in hand: one document for all is not written; separate
// documents already written stay.
TEST_P(CancelledExport, KeepsOnlyWhatWasFinished)
{
    const QStringList files = {Photo("Canon_40D.jpg", "a.jpg"), Photo("Nikon_COOLPIX_P1.jpg", "b.jpg"),
                               Photo("Pentax_K10D.jpg", "c.jpg")};
    if (files.contains(QString()))
        GTEST_SKIP() << "no corpus";
    const fs::path out = dir_ / "out";
    fs::create_directory(out);
    TfmPrintInfo& dialog = Dialog(TfmPrintInfo::ModeRichText, files);
    dialog.cbSingleFile->setChecked(GetParam().Single);
    dialog.UpdateOptions();
    // With CancelAt set to 1, the fake window cancels the export. The single document is then not
    // written, while separately written documents stay.
    main_.CancelAt = 1;
    if (GetParam().Single)
        dialog.ExportFiles(QString(), Q(out / "all.rtf"));
    else
        dialog.ExportFiles(Q(out), QString());

    std::vector<std::string> written;
    // The order of directory_iterator is unspecified, but each case expects at most one entry, so
    // order does not matter.
    for (const auto& entry : fs::directory_iterator(out))
        written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>(GetParam().Written.begin(), GetParam().Written.end()));
}

INSTANTIATE_TEST_SUITE_P(Outputs, CancelledExport,
                         ::testing::Values(TCancelCase{"OneDocument", true, {}},
                                           TCancelCase{"DocumentPerPhoto", false, {"a.rtf"}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A target that cannot be written is told to the user with the reason; nothing else is written.
TEST_F(PrintInfoTest, UnwritableTargetIsReported)
{
    const QString photo = Photo("Canon_40D.jpg", "photo.jpg");
    if (photo.isEmpty())
        GTEST_SKIP() << "no corpus";
    ASSERT_TRUE(main_.LoadFile(photo));
    TfmPrintInfo& dialog = Dialog(TfmPrintInfo::ModeSpreadsheet, {photo});
    const QString target = Q(dir_ / "no such folder" / "photo.xls");
    // The target's folder does not exist.
    dialog.ExportFiles(QString(), target);
    ASSERT_EQ(main_.Errors.size(), 1);
    // The error has the form "target: reason". The size check below requires a non-empty reason
    // after the ": ".
    EXPECT_TRUE(main_.Errors[0].startsWith(target + ": ")) << main_.Errors[0].toStdString();
    EXPECT_GT(main_.Errors[0].size(), target.size() + 2);
    // A failed export does not create the missing folder.
    EXPECT_FALSE(fs::exists(dir_ / "no such folder"));
}

// One row of the options table: the mode, the number of files and the saved choices, followed by
// what must show or be enabled afterwards.
struct TOptionsCase
{
    const char* Name;
    uint8_t Mode;
    int Files;
    bool Single;
    bool Horizontal;
    // What shows and may be used afterwards.
    bool SingleShown, LayoutShown, OpenEnabled, OpenChecked, MakerNotesEnabled;
};

class Options : public PrintInfoTest, public ::testing::WithParamInterface<TOptionsCase>
{
};

TEST_P(Options, FollowModeFilesAndChoices)
{
    const TOptionsCase& c = GetParam();
    {
        // The block writes the choices before the dialog exists, so the dialog starts from them.
        const TRegestrySettings settings;
        settings.WriteSingFileExp(c.Single);
        settings.WriteVertExp(!c.Horizontal);
    }
    QStringList files;
    // The paths need not exist, because the options depend only on the mode, the count and the
    // saved choices.
    for (int i = 0; i < c.Files; ++i)
        files.append(QString("/photos/%1.jpg").arg(i));
    TfmPrintInfo& dialog = Dialog(c.Mode, files);
    EXPECT_EQ(!dialog.cbSingleFile->isHidden(), c.SingleShown);
    EXPECT_EQ(!dialog.rbVertical->isHidden(), c.LayoutShown);
    EXPECT_EQ(!dialog.rbHorizontal->isHidden(), c.LayoutShown);
    EXPECT_EQ(dialog.cbOpen->isEnabled(), c.OpenEnabled);
    EXPECT_EQ(dialog.cbOpen->isChecked(), c.OpenChecked);
    EXPECT_EQ(dialog.cbMakerNotes->isEnabled(), c.MakerNotesEnabled);
    // In these modes, the settings and preview buttons never show.
    EXPECT_TRUE(dialog.gbtnSettings->isHidden());
    EXPECT_TRUE(dialog.gbtnPreview->isHidden());
}

// For example, SheetSingleHorizontal, with three files, single document and horizontal layout
// saved, shows the single-file box and both layout buttons, enables and ticks Open, and greys out
// maker notes.
INSTANTIATE_TEST_SUITE_P(
    Choices, Options,
    ::testing::Values(TOptionsCase{"SheetOneFile", 1, 1, false, false, false, false, true, false, true},
                      TOptionsCase{"SheetSeparateHorizontalChosen", 1, 3, false, true, true, false, false,
                                   false, false},
                      TOptionsCase{"SheetSingleVertical", 1, 3, true, false, true, true, true, true, true},
                      TOptionsCase{"SheetSingleHorizontal", 1, 3, true, true, true, true, true, true, false},
                      TOptionsCase{"RtfSingleNoLayouts", 2, 3, true, true, true, false, true, true, true},
                      TOptionsCase{"RtfSeparate", 2, 2, false, false, true, false, false, false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// The choices are kept when the dialog goes, also after Cancel.
TEST_F(PrintInfoTest, ChoicesPersist)
{
    TfmPrintInfo& dialog = Dialog(TfmPrintInfo::ModeSpreadsheet, {"/a.jpg", "/b.jpg"});
    dialog.cbSingleFile->setChecked(true);
    dialog.rbHorizontal->setChecked(true);
    dialog.cbExif->setChecked(false);
    dialog.cbMakerNotes->setChecked(false);
    // Cancel, followed by destroying the dialog, must still keep the choices for the next dialog.
    dialog.gbtnCancel->click();
    dialog_.reset();
    TfmPrintInfo& again = Dialog(TfmPrintInfo::ModeSpreadsheet, {"/a.jpg", "/b.jpg"});
    EXPECT_TRUE(again.cbSingleFile->isChecked());
    EXPECT_TRUE(again.rbHorizontal->isChecked());
    EXPECT_FALSE(again.rbVertical->isChecked());
    // cbMain and cbIptc were left untouched, so they keep the ticks SetUp saved.
    EXPECT_TRUE(again.cbMain->isChecked());
    EXPECT_FALSE(again.cbExif->isChecked());
    EXPECT_TRUE(again.cbIptc->isChecked());
    EXPECT_FALSE(again.cbMakerNotes->isChecked());
}

} // namespace

// "Open the file when done": when the desktop's opener finds no program for the sheet's type, the
// user reads why in a message box, not only on the error stream.
TEST_F(PrintInfoTest, OpeningTheWrittenSheetThatFailsIsTold)
{
    const QString photo = Photo("Canon_40D.jpg", "a.jpg");
    if (photo.isEmpty())
        GTEST_SKIP() << "no corpus";
    ASSERT_TRUE(main_.LoadFile(photo));
    // Each case writes a sheet of its own name: no question about replacing one comes between.
    const struct
    {
        uint8_t mode;
        int exitCode;
        const char* reason; // in the box; none when the sheet opened
    } cases[] = {
        {TfmPrintInfo::ModeRichText, 3, "No program is set up to open files of this type."},
        {TfmPrintInfo::ModeSpreadsheet, 3, "No program is set up to open files of this type."},
        {TfmPrintInfo::ModeRichText, 4, "The program for files of this type failed to open it."},
        {TfmPrintInfo::ModeSpreadsheet, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exitCode);
        // Removes the argument an earlier case left, so each check reads only this case's call.
        fs::remove(opened_);
        SetOpener(c.exitCode);
        TfmPrintInfo& dialog = Dialog(c.mode, {photo});
        dialog.cbOpen->setChecked(true);
        // The file name carries the exit code and the extension the mode, such as sheet3.rtf and
        // sheet3.xls. No two cases share a target, so no overwrite question appears.
        const QString target = Q(dir_ / ("sheet" + std::to_string(c.exitCode) +
                                         (c.mode == TfmPrintInfo::ModeRichText ? ".rtf" : ".xls")));

        QStringList boxes;
        // Every 5 ms, any message box that is up is recorded and closed with its first button. The
        // box can appear after ExportFiles returns, since the opener runs as a separate process,
        // so polling goes on during the wait below.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<TfmDlg*>(QApplication::activeModalWidget())) {
                boxes.append(box->Label1->text());
                box->Buttons.first()->click();
            }
        });
        poll.start(5);
        dialog.ExportFiles(QString(), target);
        // The opener has ended once its watch is gone.
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(); }, 10000));
        // One more round of events handles what the finished process left queued.
        QCoreApplication::processEvents();
        EXPECT_TRUE(QFileInfo::exists(target));
        const auto argument = testsupport::ReadFileBytes(opened_);
        // The opener must have been given exactly the written target's path.
        EXPECT_EQ(QString::fromUtf8(
                      QByteArray(reinterpret_cast<const char*>(argument.data()), qsizetype(argument.size()))),
                  target);
        if (!c.reason) {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
            continue;
        }
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains(target)) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(c.reason)) << boxes[0].toStdString();
    }
}

// "Open the file when done" acts only when ticked and usable: a greyed box opens nothing, whatever
// its tick underneath.
TEST_F(PrintInfoTest, OpenBoxUntickedOrGreyedOpensNothing)
{
    const QString photo = Photo("Canon_40D.jpg", "a.jpg");
    if (photo.isEmpty())
        GTEST_SKIP() << "no corpus";
    ASSERT_TRUE(main_.LoadFile(photo));
    const struct
    {
        const char* name;
        bool checked, enabled;
    } cases[] = {{"greyed", true, false}, {"unticked", false, true}, {"unticked and greyed", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(opened_);
        TfmPrintInfo& dialog = Dialog(TfmPrintInfo::ModeSpreadsheet, {photo});
        dialog.cbOpen->setChecked(c.checked);
        // The enabled state is set after the tick, so a greyed box can still be ticked underneath.
        dialog.cbOpen->setEnabled(c.enabled);
        const QString target = Q(dir_ / (std::string(c.name) + ".xls"));
        dialog.ExportFiles(QString(), target);
        EXPECT_TRUE(QFileInfo::exists(target));
        // The opener is started while the sheet is saved, or never.
        EXPECT_TRUE(QCoreApplication::instance()->findChildren<QProcess*>().isEmpty());
        EXPECT_FALSE(fs::exists(opened_));
    }
}
