// "Export to CSV" and the spreadsheet sheets from the main window: the selection goes through the
// dialog and the file dialog into a file that Python's csv module reads, and the window keeps its
// current image, its panels and a pending edit.
#include "PhotoFolderFixture.h"
#include "base/LocaleFormats.h"
#include "core/MesssagDlg.h"
#include "core/SheetLines.h"
#include "core/nvFileDialog.h"
#include "core/qmDm.h"
#include "tools/qmCSVexport.h"
#include "tools/qmPrintInfo.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "widgets/MetaGrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

class TCsvMain : public TfmMain
{
public:
    TCsvMain() : TfmMain(nullptr) {}
    using TfmMain::AfterConstruction;
};

// Presses OK on the export dialog and on the file dialog (keeping the proposed name), and the first
// button of any message box, keeping its text. The press is queued: the dialog it opens runs its
// own event loop, and a timer does not fire again while its slot is still running.
class TAnswers
{
public:
    TAnswers()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (auto* form = qobject_cast<TfmExportToCSV*>(modal)) {
                ++Dialogs;
                Press(form->gbtnOk);
            } else if (auto* sheets = qobject_cast<TfmPrintInfo*>(modal)) {
                ++Dialogs;
                sheets->cbSingleFile->setChecked(true);
                Press(sheets->gbtnOk);
            } else if (auto* files = qobject_cast<TnvFileDialog*>(modal)) {
                Proposed = files->edFileName->text();
                Target = files->CurrentFolder() + u'/' + Proposed;
                Press(files->gbtnOk);
            } else if (auto* box = qobject_cast<TfmDlg*>(modal); box && !box->Buttons.isEmpty()) {
                Boxes.append(box->Label1->text());
                Press(box->Buttons.first());
            }
        });
        timer_.start(5);
    }
    int Dialogs = 0;
    QString Proposed;
    QString Target;
    QStringList Boxes;

private:
    void Press(QPushButton* button)
    {
        // Once per window: the poll sees it again until the queued press has closed it.
        if (pressed_.contains(button))
            return;
        pressed_.append(button);
        QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
    }

    QTimer timer_;
    QList<QPointer<QPushButton>> pressed_;
};

// What an export must leave as it was: the current image's record, the panels' rows with their
// marks, and whether Save is offered.
struct TWindowState
{
    QString File;
    QStringList Record;
    std::vector<std::pair<QString, bool>> ExifRows;
    QStringList Iptc;
    bool SaveEnabled = false;
    bool operator==(const TWindowState&) const = default;
};

class CsvActionTest : public TPhotoFolderTest<TCsvMain>
{
protected:
    TWindowState State() const
    {
        TWindowState state;
        state.File = QString::fromStdU16String(DM->ImageMain.Params.FILENAME);
        state.Record =
            FieldLines(ExifSectionsOf(&DM->ImageMain.Params, LocaleFormats::Of(QLocale::c())), true);
        const TMetaGridModel* model = ExifOf(*window_)->StrGrid->Model();
        for (int row = 0; row < model->Count(); ++row)
            state.ExifRows.emplace_back(model->Row(row).Value, model->Row(row).Modified);
        IptcOf(*window_)->GetValues(state.Iptc, true);
        state.SaveEnabled = ActionOf(*window_, "ActSave")->isEnabled();
        return state;
    }
};

TEST_F(CsvActionTest, ThreeSelectedPhotosBecomeThreeLines)
{
    const char* names[] = {"Canon_40D.jpg", "Nikon_COOLPIX_P1.jpg", "Pentax_K10D.jpg"};
    if (!CopyCorpus({names[0], names[1], names[2]}, photos_))
        GTEST_SKIP() << "no corpus";
    if (!testsupport::HaveProgram("python3"))
        GTEST_SKIP() << "no python3";
    OpenWindow(3);
    QStringList paths;
    for (const char* name : names)
        paths.append(Q(photos_ / name));
    Select(List(), {paths[1]});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QString::fromStdU16String(DM->ImageMain.Params.FILENAME) == paths[1]; }, 5000));
    Select(List(), paths);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->GetSelectedFiles() == paths; }, 5000));
    const QString before = QString::fromStdU16String(DM->ImageMain.Params.FILENAME);

    TAnswers answers;
    ActionOf(*window_, "ActExportToCSV")->trigger();

    EXPECT_EQ(answers.Dialogs, 1);
    EXPECT_TRUE(answers.Boxes.isEmpty()) << answers.Boxes.join('|').toStdString();
    EXPECT_TRUE(answers.Proposed.endsWith("__#1.csv")) << answers.Proposed.toStdString();
    const QStringList written = QDir(Q(photos_)).entryList({"*.csv"}, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.front(), answers.Proposed);
    std::string out;
    const char* script =
        "import csv, sys\n"
        "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), delimiter=';'))\n"
        "print(len(rows), len(set(len(r) for r in rows)), *[r[0] for r in rows])\n";
    ASSERT_EQ(testsupport::RunProgram(
                  {"python3", "-c", script, (photos_ / written.front().toStdString()).string()}, &out),
              0);
    // Four rows of one length: the header and the photos in list order.
    EXPECT_EQ(out, "4 1 Filename Canon_40D.jpg Nikon_COOLPIX_P1.jpg Pentax_K10D.jpg\n");
    EXPECT_EQ(QString::fromStdU16String(DM->ImageMain.Params.FILENAME), before);
}

// An edit is pending on the three selected photos while one of them is current: the CSV export and
// the spreadsheet of the same files read them without asking about the edit and without touching
// the current image or the panels.
TEST_F(CsvActionTest, ExportsLeaveThePendingEditAndTheCurrentImageAsTheyWere)
{
    const char* names[] = {"Canon_40D.jpg", "Nikon_COOLPIX_P1.jpg", "Pentax_K10D.jpg"};
    if (!CopyCorpus({names[0], names[1], names[2]}, photos_))
        GTEST_SKIP() << "no corpus";
    OpenWindow(3);
    QStringList paths;
    for (const char* name : names)
        paths.append(Q(photos_ / name));
    Select(List(), {paths[2]});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QString::fromStdU16String(DM->ImageMain.Params.FILENAME) == paths[2]; }, 5000));
    Select(List(), paths);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->GetSelectedFiles() == paths; }, 5000));
    TMetaGridModel* exif = ExifOf(*window_)->StrGrid->Model();
    const int artist = exif->FindRow(QStringLiteral("Artist"));
    ASSERT_GE(artist, 0);
    ASSERT_TRUE(exif->setData(exif->index(artist, 1), QStringLiteral("Pending Artist"), Qt::EditRole));
    const TWindowState before = State();
    ASSERT_TRUE(before.SaveEnabled);

    const struct
    {
        const char* name;
        QAction* action;
    } exports[] = {
        {"csv", ActionOf(*window_, "ActExportToCSV")},
        {"spreadsheet", ActionOf(*window_, "ActExportToExel")},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(e.name);
        TAnswers answers;
        e.action->trigger();
        EXPECT_EQ(answers.Dialogs, 1);
        EXPECT_TRUE(answers.Boxes.isEmpty()) << answers.Boxes.join('|').toStdString();
        EXPECT_TRUE(QFileInfo(answers.Target).size() > 0) << answers.Target.toStdString();
        EXPECT_TRUE(State() == before);
        EXPECT_EQ(exif->Row(artist).Value, QStringLiteral("Pending Artist"));
    }
}

} // namespace
