// The main window's scanner command: offered once a scanner is found, and its scan made the
// current file.
#include "PhotoFolderFixture.h"
#include "tools/qmTwain.h"
#include "widgets/GlowButton.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

class TScanMain : public TfmMain
{
public:
    TScanMain() : TfmMain(nullptr) {}
    using TfmMain::AfterConstruction;
};

using ScannerMainTest = TPhotoFolderTest<TScanMain>;

} // namespace

TEST_F(ScannerMainTest, ScanLandsInTheFolderAsTheCurrentFile)
{
    if (!CopyCorpus({"DSCN0010.jpg"}, photos_))
        GTEST_SKIP() << "corpus not available";
    OpenWindow(1);
    // The test backend's scanners are found off the window thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->ActTwain->isEnabled(); }, 10000));
    Select(List(), {Q(photos_ / "DSCN0010.jpg")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QString::fromStdU16String(DM->ImageMain.Params.FILENAME) == Q(photos_ / "DSCN0010.jpg");
        },
        5000));

    // The dialog scans into the folder shown once it has listed the scanners (before the browser's
    // folder watch has started: the window tells the browser of the new file itself).
    QString target;
    bool clicked = false;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TFmTwain*>(QApplication::activeModalWidget());
        if (!dialog || clicked || !dialog->GbtnAcquire->isEnabled())
            return;
        clicked = true;
        target = dialog->TargetFolder;
        dialog->edFileName->setText(QStringLiteral("scan"));
        dialog->GbtnAcquire->click();
    });
    drive.start(10);
    window_->ActTwain->trigger();
    drive.stop();

    EXPECT_EQ(target, Q(photos_));
    const QString scan = Q(photos_ / "scan.jpg");
    ASSERT_TRUE(fs::exists(photos_ / "scan.jpg"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->Browser->FirstSelectedPath() == scan; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QString::fromStdU16String(DM->ImageMain.Params.FILENAME) == scan; }, 5000));
    EXPECT_EQ(window_->CurrentPath, scan);
}
