// The folder tree of the main window's Folders page: the folders of the file system from the root
// down, files left out. A click on another folder is reported to the main window; moving through the
// tree with the keyboard only changes the folder (which the browser follows through OnChange).
#pragma once

#include "core/ParentFrame.h"
#include "widgets/OfficeStyles.h"

#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>
#include <QTimer>

class QFrame;
class QLabel;
class QTreeView;
class TFileActions;
class TFolderTreeModel;
class TKeepInView;

class TFrTree : public TFrParent
{
    Q_OBJECT

public:
    explicit TFrTree(QWidget* owner = nullptr);
    ~TFrTree() override;

    void ApplyLanguage() override;

    // The panel with its caption bar, and the tree below it.
    QFrame* plTree;
    QLabel* plTreeCaption;
    QTreeView* VET;

    // The folder last reported through OnFolderChanged.
    QString LastPath;

    // The selected folder; empty when none.
    QString SelectedPath() const;
    // The folder shown: the one last told through OnChange, which the browser lists.
    QString ShownPath() const { return shown_; }
    // Collapses the tree, then opens it down to folder, selects and shows it; false (nothing
    // changed) when folder does not exist. Reports nothing through OnFolderChanged.
    bool BrowseTo(const QString& folder);
    // Whether (x, y) of the tree's client area lies inside it, edges included.
    bool PointInTree(int x, int y) const;
    // The caption bar's colours (the main window's panel styler).
    void SetCaptionColors(const TOfficeColors& colors);
    // The selected folders (siblings), the current one first.
    QStringList SelectedPaths() const;

    // The file operations of the menu, drops and renames; the tree's own until the main window
    // gives the one it shares with the browser (not owned then).
    TFileActions* FileActions() const { return actions_; }
    void SetFileActions(TFileActions* actions);
    // The context menu of the folder at (x, y) of the tree's client area, shown by a right click.
    void ShowContextMenu(const QPoint& at);
    // folder, or a folder above it, is no longer a folder (removed, renamed away, replaced by a
    // file) by another program: when it held the folder shown, the tree shows the nearest parent
    // that exists and says so through ShownFolderGone. A folder back under the name is shown again.
    // While a batch of the main window runs, this waits until it has ended.
    void FollowGone(const QString& folder);

signals:
    // After a click that selected another folder; the argument is the tree.
    void OnFolderChanged(QWidget* sender);
    // Whenever the selected folder changes, by click, keyboard or BrowseTo (the browser's folder
    // list and the history follow it).
    void OnChange(const QString& folder);
    // A click on the folder that was selected already.
    void OnRefresh(const QString& folder);
    // The folder shown went; the tree shows shown, the nearest parent that exists.
    void ShownFolderGone(const QString& gone, const QString& shown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void VETClick();
    void VETMouseMove(int x, int y);
    // Keeps the selection to folders of one parent, the current folder's.
    void KeepSiblings();
    // Handles a drag over the tree or a drop on it; true when the event was taken.
    bool DragEvent(QEvent* event);
    void MarkClipboard();
    void FollowMove(const QString& from, const QString& to);
    void FollowRemoval(const QString& path);
    // Rows of the model are about to go: the folder shown may be among them.
    void RowsGoing(const QModelIndex& parent, int first, int last);
    // The folder shown now, told through OnChange.
    void Announce();

    TFolderTreeModel* model_;
    TFileActions* actions_;
    // A folder the drag rests on is opened after a moment.
    QTimer expandTimer_;
    QPersistentModelIndex dragOver_;
    // Keeps the folder BrowseTo went to in view until the user takes over the tree.
    TKeepInView* keepInView_;
    // The folder last told through OnChange.
    QString shown_;
    // While the folder shown is followed after it went (after the batch running then, if any), the
    // current row moves without being told: the view would otherwise take a neighbour of the row gone
    // for the folder to show.
    bool holding_ = false;
};
