/*
 * Checks the folder dialog's rule for which paths may be chosen, and how the dialog behaves when
 * it runs. SetUp builds a temporary tree: a folder with a subfolder, a plain file, a link to the
 * folder, and a link into the trash's files folder under the test's data location. Each test makes
 * a dialog and sets Folder before running it. It then drives the dialog through ExecuteWith, whose
 * queued callback runs while Execute's event loop is live and rejects the dialog if the callback
 * left it open.
 */
#include "core/nvFolderDialog.h"

#include "GuiTestApp.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

class NvFolderDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_GUI_APP();
        fs::create_directory(dir_ / "Photos");
        fs::create_directory(dir_ / "Photos" / "2024");
        std::ofstream(dir_ / "note.txt") << "x";
        // A link to a real folder; the rows expect it to be choosable under its own path, not the
        // path it points to.
        fs::create_directory_symlink(dir_ / "Photos", dir_ / "link");
        // The test run's XDG_DATA_HOME is a fresh folder of its own.
        trash_ =
            fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) /
            "Trash";
        fs::create_directories(trash_ / "files" / "deleted");
        // Reaches the trash's files folder through a link; the rows expect this path to be refused
        // just like the trash folders themselves.
        fs::create_directory_symlink(trash_ / "files", dir_ / "to-trash");
    }

    testsupport::TempDir dir_;
    fs::path trash_;
};

// Executes dialog, runs act once it is up and closes it with OK when act left it open.
bool ExecuteWith(TnvFolderDialog& dialog, const std::function<void()>& act)
{
    // A zero-delay timer fires only once Execute's own event loop is running, so act sees the
    // dialog shown; a dialog left open would block the test, hence the reject.
    QTimer::singleShot(0, &dialog, [&] {
        act();
        if (dialog.isVisible())
            dialog.reject();
    });
    return dialog.Execute();
}

} // namespace

TEST_F(NvFolderDialogTest, OkIsOnExactlyForARealFolder)
{
    struct Row
    {
        QString Path;
        bool Ok;
    };
    const Row rows[] = {
        {Q(dir_ / "Photos"), true},
        {Q(dir_ / "Photos" / "2024"), true},
        {Q(dir_ / "link"), true},
        {Q(dir_ / "note.txt"), false},
        {Q(dir_ / "missing"), false},
        {QString(), false},
        {Q(trash_), false},
        {Q(trash_ / "files" / "deleted"), false},
        {Q(dir_ / "to-trash"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Path.toStdString());
        // The static rule and the live OK button must agree for every row, and an accepted folder
        // must come back from GetFolder exactly as set, a link path included.
        EXPECT_EQ(TnvFolderDialog::IsChoosableFolder(row.Path), row.Ok);

        // The dialog's own state after the same folder was chosen in the tree.
        std::unique_ptr<TnvFolderDialog> dialog(TfmParent::Create<TnvFolderDialog>());
        dialog->Folder = row.Path;
        ExecuteWith(*dialog, [&] {
            EXPECT_EQ(dialog->gbtnOk->isEnabled(), row.Ok);
            if (row.Ok) {
                EXPECT_EQ(dialog->GetFolder(), row.Path);
            }
        });
    }
}

// The folder tree has the keyboard when the dialog opens.
TEST_F(NvFolderDialogTest, TreeHasTheKeyboardWhenShown)
{
    std::unique_ptr<TnvFolderDialog> dialog(TfmParent::Create<TnvFolderDialog>());
    dialog->Folder = Q(dir_.path());
    ExecuteWith(*dialog, [&] {
        // The application gives keyboard focus only once the window is active; checking focus any
        // earlier would depend on timing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        EXPECT_EQ(dialog->focusWidget(), dialog->vetFolders);
        EXPECT_EQ(QApplication::focusWidget(), dialog->vetFolders);
    });
}

TEST_F(NvFolderDialogTest, SelectionChangesTheFolderAndOkReturnsIt)
{
    std::unique_ptr<TnvFolderDialog> dialog(TfmParent::Create<TnvFolderDialog>());
    dialog->Folder = Q(dir_.path());
    const bool accepted = ExecuteWith(*dialog, [&] {
        EXPECT_EQ(dialog->vetFolders->currentIndex().data().toString(),
                  QString::fromStdString(dir_.path().filename()));
        dialog->BrowseTo(Q(dir_ / "Photos" / "2024"));
        EXPECT_TRUE(dialog->gbtnOk->isEnabled());
        // BrowseTo must also expand the chosen folder's parent so the selection is visible.
        EXPECT_TRUE(dialog->vetFolders->isExpanded(dialog->vetFolders->currentIndex().parent()));
        dialog->gbtnOk->click();
    });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(dialog->GetFolder(), Q(dir_ / "Photos" / "2024"));
}
