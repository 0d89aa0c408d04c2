#include "../mainwindow/BoxAnswer.h"
#include "FakeMainWindow.h"
#include "SaneTestBackend.h"
#include "core/qmDm.h"
#include "core/qmGougeForm.h"
#include "imaging/ImageIO.h"
#include "tools/qmTwain.h"
#include "widgets/GlowButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using mainform_test::AnswerNextBox;
using mainform_test::TSeenBox;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

class TwainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MainWindow = &main_;
        Dialog = TfmParent::Create<TFmTwain>();
        Dialog->TargetFolder = Q(Dir.path());
        ShowAndList();
    }

    // Shows the dialog (again, after it closed) and waits until it lists the scanners; the first
    // is open then, with the test backend's settings of every test.
    void ShowAndList()
    {
        QSignalSpy listed(Dialog, &TFmTwain::SourcesListed);
        Dialog->show();
        ASSERT_TRUE(listed.wait(20000));
        ASSERT_TRUE(Dialog->Scanner().IsOpen());
        for (const auto& [name, value] : testsupport::TestBackendBaseline)
            ASSERT_TRUE(Dialog->Scanner().SetValue(name, value)) << name;
        Dialog->ReadSourceParams();
    }

    void TearDown() override
    {
        delete Dialog;
        MainWindow = nullptr;
    }

    // The stand-in backend's device, for failures and slow or hanging scans, with options over its
    // baseline.
    void UseStandin(const testsupport::TSaneOptions& options)
    {
        const int index =
            Dialog->cbSelect->findText(QString::fromLatin1(testsupport::StandinDevice), Qt::MatchContains);
        ASSERT_GE(index, 0);
        Dialog->cbSelect->setCurrentIndex(index);
        Dialog->cbSelectChange(index);
        ASSERT_TRUE(Dialog->Scanner().IsOpen());
        for (const auto& [name, value] : testsupport::StandinBaseline)
            ASSERT_TRUE(Dialog->Scanner().SetValue(name, value)) << name;
        for (const auto& [name, value] : options)
            ASSERT_TRUE(Dialog->Scanner().SetValue(name, value)) << name;
        Dialog->ReadSourceParams();
        Dialog->edFileName->setText(QStringLiteral("standin"));
    }

    void Choose(QComboBox* box, const QString& text)
    {
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
    }

    // Colour at 75 dpi, the given picture, saved under name with the given file type.
    void Prepare(const char* picture, const QString& type, const QString& name)
    {
        ASSERT_TRUE(Dialog->Scanner().SetValue("test-picture", picture));
        Choose(Dialog->cbColors, QStringLiteral("RGB"));
        Dialog->cbDpiX->setEditText(QStringLiteral("75"));
        Dialog->cbDpiY->setEditText(QStringLiteral("75"));
        Choose(Dialog->cbFileType, type);
        Dialog->edFileName->setText(name);
    }

    // Clicks Acquire and waits for the scan to end; false when no scan started.
    bool Acquire()
    {
        QSignalSpy finished(Dialog, &TFmTwain::ScanFinished);
        Dialog->GbtnAcquire->click();
        return finished.count() > 0 || finished.wait(20000);
    }

    // Clicks Acquire where the dialog refuses before scanning: true when no scan started (each scan
    // opens a progress window as it starts).
    bool AcquireRefused()
    {
        const qsizetype progress = Dialog->findChildren<TfmGouge*>().size();
        Dialog->GbtnAcquire->click();
        return Dialog->findChildren<TfmGouge*>().size() == progress;
    }

    // Clicks Refresh and waits until the scanners are listed again.
    void Refresh()
    {
        QSignalSpy listed(Dialog, &TFmTwain::SourcesListed);
        Dialog->GbtnRefresh->click();
        ASSERT_TRUE(listed.wait(20000));
    }

    size_t FilesInFolder() const
    {
        return size_t(std::distance(fs::directory_iterator(Dir.path()), fs::directory_iterator()));
    }

    testsupport::TempDir Dir;
    testsupport::TFakeMainWindow main_;
    TFmTwain* Dialog = nullptr;
};

} // namespace

TEST_F(TwainTest, ShowListsTheScannersAndReadsTheFirst)
{
    ASSERT_EQ(Dialog->cbSelect->count(), 3); // the test backend's two and the stand-in
    EXPECT_EQ(Dialog->cbSelect->currentIndex(), 0);
    EXPECT_TRUE(Dialog->cbSelect->itemText(0).contains(QStringLiteral("test:0")));
    EXPECT_EQ(Dialog->lbPath->text(),
              QStringLiteral("text_scann_to: ") + QDir::toNativeSeparators(Q(Dir.path())));
    // Year first and every part two digits: two scans of one day never share a name.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d$"))
                    .match(Dialog->edFileName->text())
                    .hasMatch())
        << Dialog->edFileName->text().toStdString();
    // The test backend's modes, in its order, by their TWAIN names.
    ASSERT_EQ(Dialog->cbColors->count(), 2);
    EXPECT_EQ(Dialog->cbColors->itemText(0), QStringLiteral("GrayScale"));
    EXPECT_EQ(Dialog->cbColors->itemText(1), QStringLiteral("RGB"));
    EXPECT_EQ(Dialog->cbColors->currentText(), QStringLiteral("GrayScale"));
    EXPECT_EQ(Dialog->cbDpiX->currentText(), QStringLiteral("50"));
}

// The test backend's second device starts with its resolution as a tiny fraction (its settings are
// fixed-point numbers): shown whole, it negotiates and scans without a conversion error.
TEST_F(TwainTest, ResolutionIsShownAsAWholeNumber)
{
    Dialog->cbSelect->setCurrentIndex(1);
    Dialog->cbSelectChange(1);
    ASSERT_TRUE(Dialog->Scanner().IsOpen());
    bool whole = false;
    Dialog->cbDpiX->currentText().toInt(&whole);
    EXPECT_TRUE(whole) << Dialog->cbDpiX->currentText().toStdString();
    QString error;
    EXPECT_TRUE(Dialog->WriteSourceParams(error)) << error.toStdString();
}

TEST_F(TwainTest, NegotiateSetsWhatTheControlsSay)
{
    Choose(Dialog->cbColors, QStringLiteral("RGB"));
    Dialog->cbDpiX->setEditText(QStringLiteral("300"));
    Dialog->cbDpiY->setEditText(QStringLiteral("300"));
    Dialog->GbtnNegotiate->click();
    EXPECT_EQ(Dialog->Scanner().Value("mode"), "Color");
    EXPECT_EQ(Dialog->Scanner().Value("resolution"), "300");
    // A resolution beyond the device's range is shown as the device took it.
    Dialog->cbDpiX->setEditText(QStringLiteral("19200"));
    Dialog->GbtnNegotiate->click();
    EXPECT_EQ(Dialog->cbDpiX->currentText(), QStringLiteral("1200"));
    EXPECT_EQ(Dialog->cbColors->currentText(), QStringLiteral("RGB"));
}

TEST_F(TwainTest, FrameFollowsTheCheckBox)
{
    const QList<QLineEdit*> edits{Dialog->EdLeft, Dialog->EdTop, Dialog->EdRight, Dialog->EdBottom};
    for (QLineEdit* edit : edits)
        EXPECT_FALSE(edit->isEnabled());
    Dialog->chkFrame->click();
    for (QLineEdit* edit : edits)
        EXPECT_TRUE(edit->isEnabled());
    Dialog->EdLeft->setText(QStringLiteral("1"));
    Dialog->EdTop->setText(QStringLiteral("0.5"));
    Dialog->EdRight->setText(QStringLiteral("2"));
    Dialog->EdBottom->setText(QStringLiteral("3"));
    Dialog->GbtnNegotiate->click();
    EXPECT_EQ(Dialog->Scanner().Value("tl-x"), "25");
    EXPECT_EQ(Dialog->Scanner().Value("br-y"), "76");
    EXPECT_EQ(Dialog->EdLeft->text(), QString::number(25 / 25.4, 'g', 6));

    // Unchecked: the edits are off and the whole area is scanned.
    Dialog->chkFrame->click();
    for (QLineEdit* edit : edits)
        EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(Dialog->Scanner().Value("tl-x"), "0");
    EXPECT_EQ(Dialog->Scanner().Value("br-x"), "200");
    EXPECT_EQ(Dialog->EdRight->text(), QString::number(200 / 25.4, 'g', 6));
}

// The scan saved as TIFF holds exactly what scanimage gets with the same settings; it becomes the
// current file and the dialog closes.
TEST_F(TwainTest, AcquiredTiffHasScanimagesPixels)
{
    Prepare("Color pattern", QStringLiteral("TIFF"), QStringLiteral("12_13_17_59"));
    ASSERT_TRUE(Acquire());
    const QString path = Q(Dir / "12_13_17_59.tif");
    EXPECT_EQ(main_.Acquired, QStringList{path});
    EXPECT_EQ(Dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(Dialog->isVisible());

    // Without a frame the dialog scans the whole area, 200 by 200 mm.
    const auto pnm = testsupport::ScanimagePnm("test:0", {{"mode", "Color"},
                                                          {"resolution", "75"},
                                                          {"test-picture", "Color pattern"},
                                                          {"x", "200"},
                                                          {"y", "200"}});
    ASSERT_TRUE(pnm);
    TImageIO saved;
    ASSERT_TRUE(saved.LoadFromFile(path));
    const QImage image = saved.Bitmap.convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(image.width(), pnm->Width);
    ASSERT_EQ(image.height(), pnm->Height);
    bool same = true;
    for (int y = 0; y < image.height() && same; ++y)
        same = std::memcmp(image.constScanLine(y), pnm->Pixels.data() + size_t(y) * size_t(pnm->Width) * 3,
                           size_t(pnm->Width) * 3) == 0;
    EXPECT_TRUE(same);
}

// The photograph that was current before leaves nothing in the scan: only its resolution.
TEST_F(TwainTest, ScanCarriesNoMetadataOfThePreviousPhoto)
{
    const testsupport::TempDir photoDir;
    const fs::path photo = testsupport::CopyCorpusFile("DSCN0010.jpg", photoDir.path());
    if (photo.empty())
        GTEST_SKIP() << "corpus not available";
    TDM dm(nullptr, QString());
    TDM* const savedDm = DM;
    DM = &dm;
    ASSERT_TRUE(dm.ImageMain.LoadFromFile(Q(photo)));
    ASSERT_TRUE(dm.ImageMain.Params.EXIF_HASEXIF);

    for (const QString& type : {QStringLiteral("JPEG"), QStringLiteral("TIFF")}) {
        SCOPED_TRACE(type.toStdString());
        if (!Dialog->isVisible())
            ShowAndList();
        Prepare("Grid", type, QStringLiteral("scan"));
        ASSERT_TRUE(Acquire());
        ASSERT_EQ(main_.Acquired.size(), type == QStringLiteral("JPEG") ? 1 : 2);
        const auto tags = testsupport::ExiftoolTags(main_.Acquired.last().toStdString());
        if (tags.empty())
            GTEST_SKIP() << "exiftool missing";
        for (const auto& [tag, value] : tags) {
            for (const char* group : {"[ExifIFD]", "[GPS]", "[IPTC]", "[XMP", "[Nikon]", "[IFD1]"})
                EXPECT_NE(tag.rfind(group, 0), 0u) << tag << " = " << value;
            EXPECT_EQ(tag.find("Make"), std::string::npos) << tag << " = " << value;
        }
        const char* resolution = type == QStringLiteral("JPEG") ? "[JFIF] XResolution" : "[IFD0] XResolution";
        EXPECT_EQ(tags.at(resolution), "75");
    }
    DM = savedDm;
}

// The colours chosen decide the file's components, whatever the sheet looks like: a colour scan of a
// black sheet is a colour file, a grey scan of a colour pattern a grey one.
TEST_F(TwainTest, ChosenColoursGiveTheFilesComponents)
{
    const struct
    {
        const char* Colours;
        const char* Picture;
        const char* Type;
        const char* Mode; // what the device is set to
        const char* Components;
    } cases[] = {
        {"RGB", "Solid black", "JPEG", "Color", "3"},
        {"RGB", "Solid black", "TIFF", "Color", "3"},
        {"RGB", "Color pattern", "JPEG", "Color", "3"},
        {"GrayScale", "Color pattern", "JPEG", "Gray", "1"},
        {"GrayScale", "Color pattern", "TIFF", "Gray", "1"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Colours) + " " + c.Picture + " " + c.Type);
        if (!Dialog->isVisible())
            ShowAndList();
        Prepare(c.Picture, QString::fromLatin1(c.Type), QStringLiteral("scan%1").arg(++n));
        Choose(Dialog->cbColors, QString::fromLatin1(c.Colours));
        ASSERT_TRUE(Acquire());
        EXPECT_EQ(Dialog->Scanner().Value("mode"), c.Mode);
        ASSERT_EQ(main_.Acquired.size(), n);
        const auto tags = testsupport::ExiftoolTags(main_.Acquired.last().toStdString());
        if (tags.empty())
            GTEST_SKIP() << "exiftool missing";
        const char* tag = c.Type == std::string("JPEG") ? "[File] ColorComponents" : "[IFD0] SamplesPerPixel";
        ASSERT_EQ(tags.count(tag), 1u) << tag;
        EXPECT_EQ(tags.at(tag), c.Components);
    }
}

TEST_F(TwainTest, DeviceFailureShowsTheScanErrorAndWritesNothing)
{
    const struct
    {
        const char* Button;
        bool StaysOpen;
    } cases[] = {{"cap_cancel", true}, {"cap_ok", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Button);
        if (!Dialog->isVisible())
            ShowAndList();
        UseStandin({{"read-status", "SANE_STATUS_JAMMED"}});
        TSeenBox seen;
        AnswerNextBox(Dialog, QString::fromLatin1(c.Button), seen);
        ASSERT_TRUE(Acquire());
        EXPECT_EQ(seen.Count, 1);
        EXPECT_TRUE(seen.Text.startsWith(QStringLiteral("mess_scann_err"))) << seen.Text.toStdString();
        EXPECT_TRUE(seen.Text.contains(QStringLiteral("jammed"))) << seen.Text.toStdString();
        EXPECT_EQ(Dialog->isVisible(), c.StaysOpen);
        EXPECT_EQ(FilesInFolder(), 0u);
        EXPECT_TRUE(main_.Acquired.isEmpty());
    }
}

// With no scanner switched on the dialog lists none, and Acquire says that nothing can be
// scanned; a scanner switched on while the dialog is open is found by Refresh, with its settings.
TEST_F(TwainTest, RefreshFindsAScannerSwitchedOnLater)
{
    testsupport::TSaneConfig config({});
    Refresh();
    EXPECT_EQ(Dialog->cbSelect->count(), 0);
    EXPECT_FALSE(Dialog->Scanner().IsOpen());
    EXPECT_TRUE(Dialog->GbtnAcquire->isEnabled());
    TSeenBox seen;
    AnswerNextBox(Dialog, QStringLiteral("cap_cancel"), seen);
    Dialog->GbtnAcquire->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.Count == 1; }, 5000));
    EXPECT_TRUE(seen.Text.startsWith(QStringLiteral("mess_scann_err")));
    EXPECT_TRUE(Dialog->isVisible());
    EXPECT_EQ(FilesInFolder(), 0u);

    config.Enable({"test"});
    Refresh();
    ASSERT_EQ(Dialog->cbSelect->count(), 2);
    ASSERT_TRUE(Dialog->Scanner().IsOpen());
    // The device's own resolution, never the placeholder of a dialog without a scanner.
    const QString dpi = QString::number(std::lround(Dialog->Scanner().XResolution()));
    EXPECT_NE(dpi, QStringLiteral("0"));
    EXPECT_EQ(Dialog->cbDpiX->currentText(), dpi);
    EXPECT_EQ(Dialog->cbDpiY->currentText(), QString::number(std::lround(Dialog->Scanner().YResolution())));
    EXPECT_EQ(Dialog->cbColors->currentText(), QStringLiteral("GrayScale"));
    Prepare("Grid", QStringLiteral("JPEG"), QStringLiteral("later"));
    ASSERT_TRUE(Acquire());
    EXPECT_EQ(main_.Acquired, QStringList{Q(Dir / "later.jpg")});
}

// Every block after the first takes a minute: only the cancel ends these scans in time.
const testsupport::TSaneOptions SlowScan = {{"resolution", "600"}, {"read-delay", "60000"}};

TEST_F(TwainTest, CancelDuringTheScanLeavesTheDialogOpen)
{
    UseStandin(SlowScan);
    QSignalSpy finished(Dialog, &TFmTwain::ScanFinished);
    Dialog->GbtnAcquire->click();
    auto* progress = Dialog->findChild<TfmGouge*>();
    ASSERT_TRUE(progress);
    EXPECT_TRUE(Dialog->Scanning());
    progress->BtnCancel->click();
    ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
    EXPECT_TRUE(Dialog->isVisible());
    EXPECT_EQ(FilesInFolder(), 0u);
    EXPECT_TRUE(main_.Acquired.isEmpty());
}

TEST_F(TwainTest, ClosingDuringTheScanCancelsItAndCloses)
{
    UseStandin(SlowScan);
    QSignalSpy finished(Dialog, &TFmTwain::ScanFinished);
    Dialog->GbtnAcquire->click();
    ASSERT_TRUE(Dialog->Scanning());
    static_cast<QDialog*>(Dialog)->reject(); // Esc or the close button
    EXPECT_TRUE(Dialog->isVisible());        // until the scanner has stopped
    ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_EQ(Dialog->result(), QDialog::Rejected);
    EXPECT_EQ(FilesInFolder(), 0u);
}

// A driver that never returns from sane_read or sane_cancel: closing the dialog (or cancelling) gives
// the scan up within seconds with word that the scanner did not answer, and the program still ends.
// Each case runs in a child process, as SANE stays unusable in one after this.
TEST_F(TwainTest, HungScannerDoesNotHoldTheDialogOrTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        const char* Hang;
        bool Close; // else the progress window's Cancel
    } cases[] = {{"read", true}, {"cancel", true}, {"cancel", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Hang) + (c.Close ? " / close" : " / cancel"));
        const auto hang = [this, &c] {
            UseStandin({{"resolution", "600"}, {"read-delay", "60000"}, {"hang", c.Hang}});
            Dialog->GbtnAcquire->click();
            // The first block comes at once; then the driver stalls.
            auto* gauge = Dialog->findChild<TfmGouge*>();
            if (!gauge || !QTest::qWaitFor([gauge] { return gauge->GaugeProgress->value() > 0; }, 10000))
                std::_Exit(2);
            TSeenBox seen;
            AnswerNextBox(Dialog, QStringLiteral("cap_ok"), seen);
            QElapsedTimer clock;
            clock.start();
            if (c.Close)
                static_cast<QDialog*>(Dialog)->reject();
            else
                gauge->BtnCancel->click();
            if (!QTest::qWaitFor([&] { return seen.Count == 1 && !Dialog->isVisible(); }, 5000))
                std::_Exit(3);
            if (clock.elapsed() > 5000 || !seen.Text.startsWith(QStringLiteral("mess_scann_err")) ||
                !seen.Text.contains(QStringLiteral("did not answer")) || FilesInFolder() != 0)
                std::_Exit(4);
            delete Dialog; // closes the scanner it could not stop
            Dialog = nullptr;
            if (clock.elapsed() > 5000)
                std::_Exit(5);
            std::exit(0); // the program ends although a thread is still in the driver
        };
        EXPECT_EXIT(hang(), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(TwainTest, TextsThatAreNoNumbersStopBeforeScanning)
{
    const struct
    {
        const char* DpiX;
        const char* Left;
        bool Frame;
    } cases[] = {{"abc", "0", false}, {"1.5", "0", false}, {"75", "one", true}, {"75", "", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.DpiX) + "/" + c.Left);
        Dialog->chkFrame->setChecked(c.Frame);
        Dialog->cbDpiX->setEditText(QString::fromLatin1(c.DpiX));
        Dialog->EdLeft->setText(QString::fromLatin1(c.Left));
        QSignalSpy finished(Dialog, &TFmTwain::ScanFinished);
        TSeenBox seen;
        AnswerNextBox(Dialog, QStringLiteral("cap_ok"), seen);
        Dialog->GbtnAcquire->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.Count == 1; }, 5000));
        EXPECT_TRUE(seen.Text.startsWith(QStringLiteral("mess_error")));
        EXPECT_FALSE(Dialog->Scanning());
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(Dialog->isVisible());
    }
}

// An existing file is replaced only after the user said yes, asked before the sheet is scanned: a
// no costs no scan, and the next Acquire scans under another name.
TEST_F(TwainTest, ExistingFileIsNotOverwrittenUnasked)
{
    const fs::path existing = Dir / "taken.jpg";
    testsupport::WriteFileBytes(existing, {1, 2, 3});
    Prepare("Grid", QStringLiteral("JPEG"), QStringLiteral("taken"));
    TSeenBox seen;
    AnswerNextBox(Dialog, QStringLiteral("cap_no"), seen);
    EXPECT_TRUE(AcquireRefused());
    EXPECT_EQ(seen.Count, 1);
    EXPECT_TRUE(seen.Text.startsWith(QStringLiteral("mess_file_exists")) || seen.Text.contains(Q(existing)));
    EXPECT_EQ(testsupport::ReadFileBytes(existing), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(Dialog->isVisible());

    Dialog->edFileName->setText(QStringLiteral("free"));
    ASSERT_TRUE(Acquire());
    EXPECT_EQ(main_.Acquired, QStringList{Q(Dir / "free.jpg")});
    EXPECT_TRUE(fs::exists(Dir / "free.jpg"));

    // Yes replaces it.
    ShowAndList();
    Prepare("Grid", QStringLiteral("JPEG"), QStringLiteral("taken"));
    AnswerNextBox(Dialog, QStringLiteral("cap_yes"), seen);
    ASSERT_TRUE(Acquire());
    EXPECT_GT(fs::file_size(existing), 3u);
    EXPECT_EQ(main_.Acquired.size(), 2);
}

// A save that fails says so and keeps the dialog open; once the cause is gone, Acquire scans the
// sheet now on the glass, not the one before.
TEST_F(TwainTest, AfterAFailedSaveAcquireScansTheNewSheet)
{
    Dialog->TargetFolder = Q(Dir / "gone");
    Prepare("Solid black", QStringLiteral("TIFF"), QStringLiteral("scan"));
    TSeenBox seen;
    AnswerNextBox(Dialog, QStringLiteral("cap_ok"), seen);
    ASSERT_TRUE(Acquire());
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.Count == 1; }, 5000));
    EXPECT_TRUE(seen.Text.startsWith(QStringLiteral("mess_error")));
    EXPECT_TRUE(Dialog->isVisible());
    EXPECT_TRUE(main_.Acquired.isEmpty());

    fs::create_directory(Dir / "gone");
    ASSERT_TRUE(Dialog->Scanner().SetValue("test-picture", "Solid white"));
    ASSERT_TRUE(Acquire());
    const QString path = Q(Dir / "gone" / "scan.tif");
    ASSERT_EQ(main_.Acquired, QStringList{path});
    TImageIO saved;
    ASSERT_TRUE(saved.LoadFromFile(path));
    EXPECT_EQ(saved.Bitmap.pixelColor(0, 0), QColor(Qt::white));
}

TEST_F(TwainTest, WithoutATargetFolderNothingIsSaved)
{
    Dialog->TargetFolder.clear();
    Prepare("Grid", QStringLiteral("JPEG"), QStringLiteral("nowhere"));
    TSeenBox seen;
    AnswerNextBox(Dialog, QStringLiteral("cap_ok"), seen);
    EXPECT_TRUE(AcquireRefused());
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.Count == 1; }, 5000));
    EXPECT_TRUE(seen.Text.startsWith(QStringLiteral("mess_error")));
    EXPECT_FALSE(fs::exists(fs::current_path() / "nowhere.jpg"));
    EXPECT_TRUE(main_.Acquired.isEmpty());
}

TEST_F(TwainTest, FileNamesThatLeaveTheFolderAreRefused)
{
    for (const char* name : {"../outside", "sub/scan", "..", ""}) {
        SCOPED_TRACE(name);
        Prepare("Grid", QStringLiteral("JPEG"), QString::fromLatin1(name));
        TSeenBox seen;
        AnswerNextBox(Dialog, QStringLiteral("cap_ok"), seen);
        EXPECT_TRUE(AcquireRefused());
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.Count == 1; }, 10000));
        EXPECT_TRUE(seen.Text.startsWith(QStringLiteral("mess_error")));
        EXPECT_EQ(FilesInFolder(), 0u);
        EXPECT_FALSE(fs::exists(Dir.path().parent_path() / "outside.jpg"));
    }
}
