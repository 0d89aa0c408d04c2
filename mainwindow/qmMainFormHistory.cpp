// The back and forward buttons of the quick-access bar over the folders the tree went through.
#include "mainwindow/qmMainForm.h"
#include "ui/FileActions.h"
#include "ui/qmFrTree.h"
#include "widgets/GlowButton.h"

#include <QDir>
#include <QMenu>

void TfmMain::ConnectHistory()
{
    connect(ribbon_.btnPrev, &QToolButton::clicked, this, &TfmMain::btnPrevClick);
    connect(ribbon_.btnNext, &QToolButton::clicked, this, &TfmMain::btnNextClick);
    connect(pmPrev, &QMenu::aboutToShow, this, &TfmMain::btnPrevDropDown);
    connect(pmNext, &QMenu::aboutToShow, this, &TfmMain::btnNextDropDown);
    connect(FolderTree, &TFrTree::OnChange, this, [this](const QString& folder) {
        VirtualShellHistory.Add(folder);
        UpdateHistoryButtons();
    });
    // Folders renamed, moved or trashed by the program are followed by their entries.
    connect(FolderTree->FileActions(), &TFileActions::Moved, this,
            [this](const QString& from, const QString& to) {
                VirtualShellHistory.Moved(from, to);
                UpdateHistoryButtons();
            });
    connect(FolderTree->FileActions(), &TFileActions::Removed, this, [this](const QString& path) {
        VirtualShellHistory.Removed(path);
        UpdateHistoryButtons();
    });
    UpdateHistoryButtons();
}

void TfmMain::UpdateHistoryButtons()
{
    ribbon_.btnPrev->setEnabled(VirtualShellHistory.CanBack());
    ribbon_.btnNext->setEnabled(VirtualShellHistory.CanForward());
}

void TfmMain::GoToHistoryEntry(int index)
{
    const QString folder = VirtualShellHistory.Folder(index);
    if (folder.isEmpty())
        return;
    // Leaving the folder is the same as clicking another one in the tree: pending edits are asked
    // about while their file is still shown.
    FolderChanged();
    VirtualShellHistory.GoTo(index);
    FolderTree->BrowseTo(folder);
    UpdateHistoryButtons();
}

void TfmMain::btnPrevClick()
{
    GoToHistoryEntry(VirtualShellHistory.ItemIndex() - 1);
}

void TfmMain::btnNextClick()
{
    GoToHistoryEntry(VirtualShellHistory.ItemIndex() + 1);
}

void TfmMain::FillHistoryMenu(QMenu* menu, int from, int to)
{
    menu->clear();
    const int step = from <= to ? 1 : -1;
    for (int index = from; index >= 0 && index < VirtualShellHistory.Count() && index != to + step;
         index += step) {
        QAction* item = menu->addAction(QDir::toNativeSeparators(VirtualShellHistory.Folder(index)));
        connect(item, &QAction::triggered, this, [this, index] { GoToHistoryEntry(index); });
    }
}

void TfmMain::btnPrevDropDown()
{
    // The nearest folder first.
    FillHistoryMenu(pmPrev, VirtualShellHistory.ItemIndex() - 1, 0);
}

void TfmMain::btnNextDropDown()
{
    FillHistoryMenu(pmNext, VirtualShellHistory.ItemIndex() + 1, VirtualShellHistory.Count() - 1);
}
