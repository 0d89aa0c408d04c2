// The main window's scanner command: always offered, finding a scanner switched on after the start,
// scanning into a folder a file can be saved in, and making its scan the current file everywhere:
// panels, headline, title and the target of the next save.
#include "BoxAnswer.h"
#include "PhotoFolderFixture.h"
#include "SaneTestBackend.h"
#include "platform/XdgFolders.h"
#include "tools/qmTwain.h"
#include "ui/qmFrExif.h"
#include "widgets/GlowButton.h"
#include "widgets/MetaGrid.h"
#include "widgets/ToolBarPager.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

class TScanMain : public TfmMain
{
public:
    TScanMain() : TfmMain(nullptr) {}
    using TfmMain::AfterConstruction;
};

class ScannerMainTest : public TPhotoFolderTest<TScanMain>
{
protected:
    // Triggers Scan and runs body on the dialog once it has listed the scanners; the dialog is
    // closed afterwards when body left it open.
    void WithDialog(const std::function<void(TFmTwain&)>& body)
    {
        bool ran = false;
        QTimer drive;
        QObject::connect(&drive, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<TFmTwain*>(QApplication::activeModalWidget());
            if (!dialog || ran || !dialog->GbtnAcquire->isEnabled())
                return;
            ran = true;
            body(*dialog);
            if (dialog->isVisible())
                dialog->done(QDialog::Rejected);
        });
        drive.start(10);
        ActionOf(*window_, "ActTwain")->trigger();
        drive.stop();
        EXPECT_TRUE(ran);
    }

    // Scans the test backend's grid as name.jpg; the path the dialog saved to.
    QString Scan(const QString& name)
    {
        WithDialog([&](TFmTwain& dialog) {
            dialog.edFileName->setText(name);
            QSignalSpy finished(&dialog, &TFmTwain::ScanFinished);
            dialog.GbtnAcquire->click();
            EXPECT_TRUE(finished.count() > 0 || finished.wait(20000));
        });
        return QDir(TreeOf(*window_)->SelectedPath()).filePath(name + QStringLiteral(".jpg"));
    }
};

} // namespace

// Without a scanner at the start Scan is offered all the same; the dialog finds none and says so on
// Acquire, and finds a scanner switched on since with Refresh, showing its resolution.
TEST_F(ScannerMainTest, ScanFindsAScannerSwitchedOnAfterTheStart)
{
    testsupport::TSaneConfig config({});
    OpenWindow(0);
    EXPECT_TRUE(ActionOf(*window_, "ActTwain")->isEnabled());
    WithDialog([&](TFmTwain& dialog) {
        EXPECT_EQ(dialog.cbSelect->count(), 0);
        TSeenBox seen;
        AnswerNextBox(&dialog, LangObj->Translate(QStringLiteral("cap_cancel")), seen);
        dialog.GbtnAcquire->click();
        EXPECT_EQ(seen.Count, 1);
        EXPECT_TRUE(seen.Text.startsWith(LangObj->Translate(QStringLiteral("mess_scann_err"))))
            << seen.Text.toStdString();
        EXPECT_TRUE(dialog.isVisible());

        config.Enable({"test"});
        QSignalSpy listed(&dialog, &TFmTwain::SourcesListed);
        dialog.GbtnRefresh->click();
        ASSERT_TRUE(listed.wait(20000));
        EXPECT_EQ(dialog.cbSelect->count(), 2);
        EXPECT_TRUE(dialog.Scanner().IsOpen());
        EXPECT_EQ(dialog.cbDpiX->currentText(), QString::number(std::lround(dialog.Scanner().XResolution())));
        EXPECT_NE(dialog.cbDpiX->currentText(), QStringLiteral("0"));
    });
}

// In folder mode and with the search results shown alike, the scan becomes the file the window
// shows: headline, title, the folder list's selection, and the file the next edit is saved into.
TEST_F(ScannerMainTest, ScanBecomesTheCurrentFileInEitherMode)
{
    if (!CopyCorpus({"DSCN0010.jpg"}, photos_))
        GTEST_SKIP() << "corpus not available";
    const QString photo = Q(photos_ / "DSCN0010.jpg");
    const auto photoBytes = testsupport::ReadFileBytes(photos_ / "DSCN0010.jpg");
    const struct
    {
        const char* Name;
        int Mode; // the list the photo was selected in: 0 the folder list, 1 the search results
    } rows[] = {{"folder mode", 0}, {"result mode", 1}};
    OpenWindow(1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        window_->LeaveViewerMode();
        BrowserOf(*window_)->SetResultFiles({photo});
        Part<QTabWidget>(*window_, "opMain")->setCurrentIndex(row.Mode);
        Select(row.Mode == 1 ? *BrowserOf(*window_)->VEEL : List(), {photo});
        ASSERT_TRUE(QTest::qWaitFor([&] { return Current() == photo; }, 5000));
        ASSERT_TRUE(Part<TAdvToolBarPager>(*window_, "tbPager")->Caption().contains(QStringLiteral("ISO")));

        const QString scan = Scan(QString::fromLatin1(row.Name).replace(u' ', u'_'));
        ASSERT_TRUE(QFileInfo::exists(scan));
        EXPECT_TRUE(QTest::qWaitFor([&] { return BrowserOf(*window_)->FirstSelectedPath() == scan; }, 10000));
        EXPECT_EQ(window_->GetBrowserMode(), 0);
        EXPECT_EQ(Current(), scan);
        EXPECT_EQ(window_->GetCurrentPath(), scan);
        EXPECT_EQ(window_->windowTitle(), DM->GetTitle());
        EXPECT_EQ(Part<TAdvToolBarPager>(*window_, "tbPager")->Caption(), DM->GetStatusText());
        TImageIO scanned;
        ASSERT_TRUE(scanned.ReadParamsFromFile(scan));
        EXPECT_TRUE(
            Part<TAdvToolBarPager>(*window_, "tbPager")
                ->Caption()
                .contains(QStringLiteral("%1x%2").arg(scanned.Params.WIDTH).arg(scanned.Params.HEIGHT)))
            << Part<TAdvToolBarPager>(*window_, "tbPager")->Caption().toStdString();
        EXPECT_FALSE(Part<TAdvToolBarPager>(*window_, "tbPager")->Caption().contains(QStringLiteral("ISO")));

        // An edit made now goes into the scan, not into the photograph shown before it.
        TMetaGridModel* exif = ExifOf(*window_)->StrGrid->Model();
        const int artist = exif->FindRow(QStringLiteral("Artist"));
        ASSERT_GE(artist, 0);
        ASSERT_TRUE(exif->setData(exif->index(artist, 1), QStringLiteral("Scanned"), Qt::EditRole));
        ActionOf(*window_, "ActSave")->trigger();
        TImageIO saved;
        ASSERT_TRUE(saved.ReadParamsFromFile(scan));
        EXPECT_EQ(saved.Params.EXIF_ARTIST, "Scanned");
        EXPECT_EQ(testsupport::ReadFileBytes(photos_ / "DSCN0010.jpg"), photoBytes);
        BrowserOf(*window_)->SetResultFiles({});
    }
}

// The scan goes to the folder shown when a file can be made there; otherwise the tree is sent to
// the documents folder first and the scan goes there.
TEST_F(ScannerMainTest, ScanFolderIsOneAFileCanBeSavedIn)
{
    OpenWindow(0);
    const fs::path trash = dir_ / "data" / "Trash" / "files";
    const fs::path locked = dir_ / "locked";
    fs::create_directories(trash);
    fs::create_directories(locked);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const QString documents = platform::ExistingDocumentsFolder();
    const struct
    {
        const char* Name;
        QString Folder;
        bool Kept;
        bool AsRootToo; // root may write into any folder
    } rows[] = {
        {"photo folder", Q(photos_), true, true},
        {"the root of the file system", QStringLiteral("/"), false, true},
        {"the trash", Q(trash), false, true},
        {"read-only folder", Q(locked), false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        if (!row.AsRootToo && ::geteuid() == 0)
            continue;
        ASSERT_TRUE(TreeOf(*window_)->BrowseTo(row.Folder));
        QString target;
        WithDialog([&](TFmTwain& dialog) { target = dialog.TargetFolder; });
        EXPECT_EQ(target, row.Kept ? row.Folder : documents);
        EXPECT_EQ(TreeOf(*window_)->SelectedPath(), target);
    }
    ::chmod(locked.c_str(), 0755);
}
