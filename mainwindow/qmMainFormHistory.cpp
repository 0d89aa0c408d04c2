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
        state_.VirtualShellHistory.Add(folder);
        UpdateHistoryButtons();
    });
    // Folders renamed, moved or trashed by the program are followed by their entries.
    connect(FolderTree->FileActions(), &TFileActions::Moved, this,
            [this](const QString& from, const QString& to) {
                state_.VirtualShellHistory.Moved(from, to);
                UpdateHistoryButtons();
            });
    connect(FolderTree->FileActions(), &TFileActions::Removed, this, [this](const QString& path) {
        state_.VirtualShellHistory.Removed(path);
        UpdateHistoryButtons();
    });
    UpdateHistoryButtons();
}

void TfmMain::UpdateHistoryButtons()
{
    ribbon_.btnPrev->setEnabled(state_.VirtualShellHistory.CanBack());
    ribbon_.btnNext->setEnabled(state_.VirtualShellHistory.CanForward());
}

void TfmMain::GoToHistoryEntry(int index)
{
    const QString folder = state_.VirtualShellHistory.Folder(index);
    if (folder.isEmpty())
        return;
    // Leaving the folder is the same as clicking another one in the tree: pending edits are asked
    // about while their file is still shown.
    FolderChanged();
    state_.VirtualShellHistory.GoTo(index);
    FolderTree->BrowseTo(folder);
    UpdateHistoryButtons();
}

void TfmMain::btnPrevClick()
{
    GoToHistoryEntry(state_.VirtualShellHistory.ItemIndex() - 1);
}

void TfmMain::btnNextClick()
{
    GoToHistoryEntry(state_.VirtualShellHistory.ItemIndex() + 1);
}

void TfmMain::FillHistoryMenu(QMenu* menu, int from, int to)
{
    menu->clear();
    const int step = from <= to ? 1 : -1;
    for (int index = from; index >= 0 && index < state_.VirtualShellHistory.Count() && index != to + step;
         index += step) {
        QAction* item = menu->addAction(QDir::toNativeSeparators(state_.VirtualShellHistory.Folder(index)));
        connect(item, &QAction::triggered, this, [this, index] { GoToHistoryEntry(index); });
    }
}

void TfmMain::btnPrevDropDown()
{
    // The nearest folder first.
    FillHistoryMenu(pmPrev, state_.VirtualShellHistory.ItemIndex() - 1, 0);
}

void TfmMain::btnNextDropDown()
{
    FillHistoryMenu(pmNext, state_.VirtualShellHistory.ItemIndex() + 1,
                    state_.VirtualShellHistory.Count() - 1);
}
