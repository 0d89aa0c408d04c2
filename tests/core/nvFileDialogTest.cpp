/*
 * Tests TnvFileDialog, a save dialog. The static rules, which split a filter, compose a file name
 * with the default extension and decide which entries are listed, are checked without a window.
 * The GUI tests run the dialog modally through ExecuteWith and drive it with clicks and key
 * presses from a zero-delay timer. They answer message boxes by polling for the active modal
 * TfmDlg, then read the result from Execute's return value and from GetFileName once the modal
 * loop has ended. REQUIRE_GUI_APP in the fixture's SetUp guards every GUI test.
 */
#include "core/nvFileDialog.h"

#include "GuiTestApp.h"
#include "TestSupport.h"
#include "core/MesssagDlg.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

std::unique_ptr<TnvFileDialog> MakeDialog()
{
    // Each dialog is owned by its test through unique_ptr and uses the same RTF filter with ".rtf"
    // as its default extension.
    auto dialog = std::unique_ptr<TnvFileDialog>(TfmParent::Create<TnvFileDialog>());
    dialog->Filter = QStringLiteral("Rich Text Format|*.rtf");
    dialog->DefaultExt = QStringLiteral(".rtf");
    return dialog;
}

// Runs the dialog's Execute and act once the dialog is up; a watchdog ends any modal window left
// open so that a failing step cannot hang the run.
bool ExecuteWith(TnvFileDialog& dialog, const std::function<void()>& act)
{
    bool acted = false;
    // A zero-delay timer with the dialog as context runs act only once Execute's event loop is
    // spinning, that is, once the dialog is up. Called directly, act would run before Execute
    // started.
    QTimer::singleShot(0, &dialog, [&] {
        acted = true;
        act();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Rejects the innermost modal window, then the next, until none is left, so Execute returns
    // even if act never closes the dialog or a message box.
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        while (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            modal->reject();
    });
    watchdog.start(20000);
    const bool result = dialog.Execute();
    // If acted is false here, Execute returned before its event loop ran the timer.
    EXPECT_TRUE(acted);
    return result;
}

// Presses the button at index (in the box's left-to-right order) of the next message box that comes
// up while the returned timer lives.
std::unique_ptr<QTimer> AnswerNextBox(int button, bool& asked)
{
    // A message box runs its own modal loop that the caller cannot hook, so a timer polls every 5
    // ms for it. The timer stops after the first box so that later boxes are left alone, and
    // destroying the returned pointer ends the polling.
    auto poll = std::make_unique<QTimer>();
    poll->setInterval(5);
    QTimer* timer = poll.get();
    QObject::connect(timer, &QTimer::timeout, [timer, button, &asked] {
        auto* box = qobject_cast<TfmDlg*>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked = true;
        timer->stop();
        box->Buttons.at(button)->click();
    });
    poll->start();
    return poll;
}

QStringList ListedNames(const TnvFileDialog& dialog)
{
    QStringList names;
    const QAbstractItemModel* model = dialog.VelFiles->model();
    const QModelIndex root = dialog.VelFiles->rootIndex();
    // Only rows directly under the view's root are read. The names are sorted so that comparisons
    // do not depend on the order the view lists them in.
    for (int row = 0; row < model->rowCount(root); ++row)
        names.append(model->index(row, 0, root).data().toString());
    names.sort();
    return names;
}

QModelIndex Listed(const TnvFileDialog& dialog, const QString& name)
{
    const QAbstractItemModel* model = dialog.VelFiles->model();
    const QModelIndex root = dialog.VelFiles->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row) {
        if (model->index(row, 0, root).data().toString() == name)
            return model->index(row, 0, root);
    }
    // An invalid index means no row has that name.
    return {};
}

void Click(QTreeView* view, const QModelIndex& index, bool twice = false)
{
    // Clicks in the middle of the item's rectangle inside the viewport, where the view takes mouse
    // input.
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    if (!twice)
        return;
    // What the system delivers for the second click: QTest::mouseDClick leaves out the first release,
    // and the view ignores a double click while it is still selecting.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &dbl);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
}

void Touch(const fs::path& path)
{
    // Creates, or overwrites, a file holding a single byte.
    std::ofstream(path) << "x";
}

class NvFileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { REQUIRE_GUI_APP(); }
};

} // namespace

TEST(NvFileDialogRules, SplitFilter)
{
    struct Row
    {
        const char* Filter;
        const char* Description;
        const char* Mask;
    };
    const Row rows[] = {
        {"Rich Text Format|*.rtf", "Rich Text Format", "*.rtf"},
        {"Spreadsheet|*.x|ls", "Spreadsheet", "*.xls"},
        {"|*.rtf", "", "*.rtf"},
        {"No mask", "No mask", ""},
        {"", "", ""},
    };
    // Text before the first '|' is the description, and further pipes are taken out of the mask,
    // so "*.x|ls" gives "*.xls". Without a pipe the whole text is the description and the mask is
    // empty.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Filter);
        const TFileFilter filter = TnvFileDialog::SplitFilter(QString::fromUtf8(row.Filter));
        EXPECT_EQ(filter.Description, QString::fromUtf8(row.Description));
        EXPECT_EQ(filter.Mask, QString::fromUtf8(row.Mask));
    }
}

TEST(NvFileDialogRules, FileNameGetsTheDefaultExtensionUnlessItHasIt)
{
    struct Row
    {
        const char* Folder;
        const char* Name;
        const char* Expected;
    };
    const Row rows[] = {
        {"/tmp/out", "report", "/tmp/out/report.rtf"},
        {"/tmp/out", "report.txt", "/tmp/out/report.txt.rtf"},
        {"/tmp/out", "Report.RTF", "/tmp/out/Report.RTF"},
        {"/tmp/out", "report.rtf", "/tmp/out/report.rtf"},
        {"/tmp/out", "my.report.rtf", "/tmp/out/my.report.rtf"},
        {"/tmp/out/", "report", "/tmp/out/report.rtf"},
        {"/", "report", "/report.rtf"},
    };
    // The extension is compared without regard to case and only at the end of the name, so
    // "report.txt" still gets ".rtf" added. A trailing slash on the folder does not double the
    // separator.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(TnvFileDialog::ComposeFileName(row.Folder, row.Name, ".rtf"), QString(row.Expected));
    }
}

TEST(NvFileDialogRules, ListShowsFoldersAndFilesOfTheMask)
{
    struct Row
    {
        bool Folder;
        const char* Name;
        bool Shown;
    };
    const Row rows[] = {
        {true, "Photos", true},           {true, "old.rtf", true},     {true, "archive.zip", true},
        {false, "letter.rtf", true},      {false, "LETTER.RTF", true}, {false, "letter.txt", false},
        {false, "letter.rtf.bak", false}, {false, "rtf", false},       {false, "noext", false},
    };
    // Folders are listed whatever their name. A file is listed only when its name ends in ".rtf"
    // in any case; "rtf" alone and "letter.rtf.bak" are not.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(TnvFileDialog::ShowsInList(row.Folder, row.Name, "*.rtf"), row.Shown);
    }
}

TEST_F(NvFileDialogTest, OkOnlyForANameThatCanBeTakenUp)
{
    const auto dialog = MakeDialog();
    struct Row
    {
        const char* Name;
        bool Enabled;
    };
    // A blank name would save the hidden file ".rtf"; paths are taken up when OK is pressed.
    const Row rows[] = {{"", false}, {"   ", false}, {"report", true}, {"sub/report", true}, {"/tmp", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        dialog->edFileName->setText(QString::fromUtf8(row.Name));
        // The OK button follows the name box at once after setText, with no event loop in between.
        EXPECT_EQ(dialog->gbtnOk->isEnabled(), row.Enabled);
    }
}

// A path typed into the name box and Enter: a file saves there, a folder opens, anything refused says
// why; the dialog stays open for the last two.
TEST_F(NvFileDialogTest, TypedPathsSaveThereOpenTheFolderOrSayWhy)
{
    testsupport::TempDir dir;
    const fs::path shown = dir / "shown";
    const fs::path home = dir / "home";
    // old.rtf is created as a folder whose name carries the mask's extension, and creating
    // shown/sub also creates shown.
    for (const fs::path& folder : {shown / "sub", dir / "other", home / "out", shown / "old.rtf"})
        fs::create_directories(folder);
    const QByteArray savedHome = qgetenv("HOME");
    // HOME is redirected so that "~" expands inside the test folder. It is put back after the
    // loop.
    qputenv("HOME", QByteArray::fromStdString(home.string()));

    enum TOutcome
    {
        Saved,
        Opened,
        Refused,
    };
    const struct
    {
        QString Typed;
        TOutcome Outcome;
        QString Expected; // the file saved, the folder opened or a part of the reason
    } rows[] = {
        {"report", Saved, Q(shown / "report.rtf")},
        {"sub/report", Saved, Q(shown / "sub" / "report.rtf")},
        {Q(dir / "other" / "list.rtf"), Saved, Q(dir / "other" / "list.rtf")},
        {"~/out/note", Saved, Q(home / "out" / "note.rtf")},
        {"~draft", Saved, Q(shown / "~draft.rtf")},
        {Q(dir / "other"), Opened, Q(dir / "other")},
        {Q(dir / "other") + "/", Opened, Q(dir / "other")},
        {"sub", Opened, Q(shown / "sub")},
        {"..", Opened, Q(dir.path())},
        {"~", Opened, Q(home)},
        {"old", Opened, Q(shown / "old.rtf")},
        {Q(dir / "gone" / "list"), Refused, Q(dir / "gone")},
        {"~/gone/", Refused, Q(home / "gone")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Typed.toStdString());
        const auto dialog = MakeDialog();
        // Every row starts from the same proposed file in shown, so relative names resolve against
        // shown and "draft.rtf" is the name that should remain in the box.
        dialog->FileName = Q(shown / "draft.rtf");
        QStringList boxes;
        const bool accepted = ExecuteWith(*dialog, [&] {
            // This timer lives only while act runs. It records the text of any message box and
            // presses the box's first button.
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (auto* box = qobject_cast<TfmDlg*>(QApplication::activeModalWidget())) {
                    boxes.append(box->Label1->text());
                    box->Buttons.first()->click();
                }
            });
            poll.start(5);
            dialog->edFileName->setText(row.Typed);
            dialog->edFileName->setFocus();
            QTest::keyClick(dialog->edFileName, Qt::Key_Return);
            // A short wait lets queued events run before the dialog's state is checked.
            QTest::qWait(20);
            if (row.Outcome == Saved)
                return;
            EXPECT_TRUE(dialog->isVisible());
            if (row.Outcome == Opened) {
                EXPECT_EQ(dialog->CurrentFolder(), row.Expected);
                EXPECT_EQ(dialog->edFileName->text(), "draft.rtf") << "the name typed before";
            }
            // Cancel closes the dialogs that stayed open, so Execute returns false for those rows.
            dialog->gbtnCancel->click();
        });
        EXPECT_EQ(accepted, row.Outcome == Saved);
        if (row.Outcome == Saved) {
            EXPECT_EQ(dialog->GetFileName(), row.Expected);
        }
        if (row.Outcome == Refused) {
            // A refused row must raise exactly one box, and its text must name the missing folder.
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_TRUE(boxes[0].contains(row.Expected)) << boxes[0].toStdString();
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
        }
    }
    qputenv("HOME", savedHome);
}

TEST_F(NvFileDialogTest, ClickedFileGivesItsNameAndReplacingItIsAsked)
{
    testsupport::TempDir dir;
    Touch(dir / "a.rtf");
    Touch(dir / "b.txt");
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "old.rtf");
    Touch(dir / "sub" / "inner.rtf");

    const auto dialog = MakeDialog();
    dialog->FileName = Q(dir / "draft");
    const bool accepted = ExecuteWith(*dialog, [&] {
        EXPECT_EQ(dialog->edFileName->text(), "draft");
        EXPECT_EQ(dialog->CurrentFolder(), Q(dir.path()));
        EXPECT_EQ(dialog->cbFileType->currentText(), "Rich Text Format");
        EXPECT_EQ(dialog->vecFolder->currentText(), Q(dir.path()));
        // b.txt is hidden by the mask, while the folders sub and old.rtf are listed. The listing
        // is waited for with qWaitFor, for up to 5 s, rather than read at once.
        const QStringList expected{"a.rtf", "old.rtf", "sub"};
        ASSERT_TRUE(QTest::qWaitFor([&] { return ListedNames(*dialog) == expected; }, 5000))
            << ListedNames(*dialog).join(',').toStdString();

        // Into a folder and back: the typed name stays.
        Click(dialog->VelFiles, Listed(*dialog, "sub"), true);
        EXPECT_EQ(dialog->CurrentFolder(), Q(dir / "sub"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ListedNames(*dialog) == QStringList{"inner.rtf"}; }, 5000));
        // GoToFolder brings the view back without touching the name box.
        dialog->GoToFolder(Q(dir.path()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ListedNames(*dialog) == expected; }, 5000));
        EXPECT_EQ(dialog->edFileName->text(), "draft");

        Click(dialog->VelFiles, Listed(*dialog, "a.rtf"));
        EXPECT_EQ(dialog->edFileName->text(), "a.rtf");
        // Clicking a folder, even one whose name fits the mask, does not copy its name into the
        // box.
        Click(dialog->VelFiles, Listed(*dialog, "old.rtf"));
        EXPECT_EQ(dialog->edFileName->text(), "a.rtf") << "a folder's name was taken";

        bool asked = false;
        // a.rtf exists, so OK asks whether to replace it. Assigning answer a second time destroys
        // the first timer before the next box is polled for.
        auto answer = AnswerNextBox(1, asked); // No
        dialog->gbtnOk->click();
        EXPECT_TRUE(asked);
        EXPECT_TRUE(dialog->isVisible()) << "closed although replacing was refused";
        asked = false;
        answer = AnswerNextBox(0, asked); // Yes
        dialog->gbtnOk->click();
        EXPECT_TRUE(asked);
    });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(dialog->GetFileName(), Q(dir / "a.rtf"));
}

// The dialog opens with the keyboard in the name field and the proposed name selected: a path typed
// at once replaces it and Return saves there.
TEST_F(NvFileDialogTest, TypingAtOnceGoesIntoTheNameField)
{
    testsupport::TempDir dir;
    fs::create_directory(dir / "sub");
    const auto dialog = MakeDialog();
    dialog->FileName = Q(dir / "draft.rtf");
    const QString typed = Q(dir / "sub" / "typed");
    const bool accepted = ExecuteWith(*dialog, [&] {
        // The test waits for the window to become active so that keyboard focus is real and the
        // typed keys reach the focused widget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        EXPECT_EQ(dialog->focusWidget(), dialog->edFileName);
        ASSERT_EQ(QApplication::focusWidget(), dialog->edFileName);
        QTest::keyClicks(QApplication::focusWidget(), typed);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_TRUE(accepted);
    // The typed path went into a subfolder, and the default extension was still added.
    EXPECT_EQ(dialog->GetFileName(), typed + ".rtf");
}

TEST_F(NvFileDialogTest, NewNameClosesWithoutAQuestion)
{
    testsupport::TempDir dir;
    const auto dialog = MakeDialog();
    // Neither report.txt nor report.txt.rtf exists in the fresh folder, so there is nothing to ask
    // about.
    dialog->FileName = Q(dir / "report.txt");
    bool asked = false;
    const bool accepted = ExecuteWith(*dialog, [&] {
        // The answering timer stays alive while OK is pressed. If a box came up, asked would
        // become true.
        const auto answer = AnswerNextBox(0, asked);
        dialog->gbtnOk->click();
        QTest::qWait(50);
    });
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(asked);
    EXPECT_EQ(dialog->GetFileName(), Q(dir / "report.txt.rtf"));
}

TEST_F(NvFileDialogTest, MissingProposedFolderShowsItsNearestParentAndKeepsTheName)
{
    testsupport::TempDir dir;
    const auto dialog = MakeDialog();
    // Neither gone nor deeper exists, so the dialog shows dir, the nearest existing ancestor, and
    // keeps only the file name in the box.
    dialog->FileName = Q(dir / "gone" / "deeper" / "report.rtf");
    const bool accepted = ExecuteWith(*dialog, [&] {
        EXPECT_EQ(dialog->CurrentFolder(), Q(dir.path()));
        EXPECT_EQ(dialog->edFileName->text(), "report.rtf");
        dialog->gbtnCancel->click();
    });
    EXPECT_FALSE(accepted);
}
