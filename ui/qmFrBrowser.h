// The thumbnail browser: the folder list, which shows the folder chosen in the folder tree, and the
// result list, which shows the files a search found; one is visible at a time. Thumbnails are made
// off the window thread and kept in the catalogue (folder list only); the shown folder is watched
// so that files changed by other programs get new thumbnails.
#pragma once

#include "core/ParentFrame.h"
#include "ui/ThumbLoader.h"

#include <QImage>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

class QItemSelection;
class QStackedLayout;
class TBrowserModel;
class TFileActions;
class TDirWatch;
class TThumbListView;
struct TViewState;

// What Step looks at of one item.
struct TStepItem
{
    bool IsDir = false;   // an existing folder
    bool IsImage = false; // has a thumbnail extension
};

// The row Step goes to in the folder list from the focused row (direction 0 previous, 1 next);
// -1 when nothing changes.
int StepFolderRow(const std::vector<TStepItem>& items, int focused, int direction, bool wrap);
// The row Step goes to in the result list from the first selected row; -1 when nothing changes.
int StepResultRow(const std::vector<TStepItem>& items, int first, int direction, bool wrap);

// Whether path names a file that can be shown now; false with the reason (gone, not a file, cannot
// be reached) otherwise.
bool IsShowableFile(const QString& path, QString& reason);

class TFrBrowser : public TFrParent
{
    Q_OBJECT

public:
    explicit TFrBrowser(QWidget* owner = nullptr);
    ~TFrBrowser() override;

    // The browser has no captions of its own.
    void ApplyLanguage() override {}

    TThumbListView* LVEx; // the folder list
    TThumbListView* VEEL; // the result list
    QTimer* TimerRotate;
    // 0 folder list, 1 result list: the mode without a view of the main window's state.
    uint8_t ListMode = 0;
    // The main window's display state, read for its browser mode; not owned.
    void SetViewState(const TViewState* view) { view_ = view; }
    std::unique_ptr<TDirWatch> Watch;

    // Shows folder in the folder list; the one shown is read again (names differ by case).
    void SetFolder(const QString& folder);
    // Reads the shown folder again, taking in files added, removed or changed by others.
    void Refresh();
    QString Folder() const { return folder_; }
    // Selects the file once its folder is shown in the folder list and the file is listed there; a
    // file that is gone by then is reported through ShowFileFailed instead.
    void ShowFile(const QString& path);
    // The result list's files (the search fills it); AddResultFiles appends.
    void SetResultFiles(const QStringList& paths);
    void AddResultFiles(const QStringList& paths);
    // The result list's files in list order (a saved search list writes them).
    QStringList ResultFiles() const;
    // Looks at every entry of the result list on the disk: the gone ones are dropped, those that
    // became a folder or a file (or were rewritten) are shown as they are now.
    void CheckResultFiles();

    void SetListMode(uint8_t mode);
    void GetCounts(int& total, int& selected) const;
    int SelectedCount() const;
    QString FirstSelectedPath() const;
    // The selected items of the active list, in row order.
    QStringList SelectedPaths() const;
    // The thumbnail the active list keeps for path; null when it has none (yet).
    QImage CachedThumbnail(const QString& path) const;
    void ClearSelection();
    void SelectAll();
    void InvertSelection();
    // The selected files of the active list to the clipboard, to be copied (or moved, cut) on paste.
    void CopySelection(bool cut = false);
    void PasteFiles();
    void RemoveResultItem(const QString& path);
    void SetWatchEnabled(bool flag);
    void Step(int direction, bool wrap);
    void FolderWatchNotify(QObject* sender, int action, const QString& fileName);

    // The file operations of the lists' menus, drops and renames; the browser's own until the main
    // window gives the one it shares with the folder tree (not owned then).
    TFileActions* FileActions() const { return actions_; }
    void SetFileActions(TFileActions* actions);

    // Thumbnails made from files since the browser was created.
    int ThumbnailsMade() const { return thumbnailsMade_; }
    // No thumbnail of the active list's items is waiting to be made or decoded.
    bool ThumbnailsIdle() const;
    // The folder list's items whose thumbnail is made or loaded.
    int ThumbnailsReady() const;

signals:
    // The selection of list (LVEx or VEEL) is about to change.
    void OnSelectionChanging(QWidget* list);
    // Selection changed; the folder list's focused item (empty from the result list).
    void OnSelect(const QString& focusedPath);
    // An image item was opened.
    void OnOpen(const QString& path);
    // The number of items or of selected items may have changed.
    void OnCount(QWidget* list);
    // No item is selected.
    void OnCleared(const QStringList& selectedPaths);
    // The folder list went into a folder by itself (double click or Enter on a folder).
    void FolderBrowsed(const QString& folder);
    // Files of the folder list written since they were last seen (their size or last write differs):
    // another program may have put other contents, or another file, in their place.
    void FilesRewritten(const QStringList& paths);
    // The file ShowFile was asked for cannot be selected: it went, or is no file any more.
    void ShowFileFailed(const QString& path, const QString& reason);
    // The folder shown is no longer a folder (removed, renamed away, replaced by a file); its
    // list was emptied. Said once per folder shown.
    void FolderGone(const QString& folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TList;
    const TViewState* view_ = nullptr;

    TList& ActiveList() const;
    int ActiveMode() const;
    QStringList SelectedPaths(const TList& list) const;
    void LVExChange();
    void VEELItemSelectionsChanged(const QItemSelection& selected);
    // Looks at the result rows on the disk: those whose kind or contents changed are shown anew; the
    // paths of those that went are returned.
    QStringList LookAtResults(const std::vector<int>& rows);
    // Drops the result rows of paths; true when a selected one went.
    bool DropResults(const QStringList& paths);
    // The same once the event under way is through, then the selection is reported.
    void DropResultsLater(const QStringList& paths);
    void SelectionChanging(const TList& list);
    void NotifySelection(const TList& list, const QString& focused);
    void LVExDblClick(const TList& list);
    void TimerRotateTimer();
    void ShowContextMenu(TList& list, const QPoint& at);
    // Handles a drag over a list or a drop on it; true when the event was taken.
    bool DragEvent(const TList& list, QEvent* event);
    void FollowMove(const QString& from, const QString& to);
    void FollowRemoval(const QString& path);
    // Reads the shown folder again soon when path lies in it.
    void RelistFor(const QString& path);

    void StartListing(bool merge);
    void FolderListed(uint64_t generation, bool merge, bool present, const std::vector<TListEntry>& entries);
    void LoadStoredThumbnails(const std::vector<TListEntry>& entries);
    void MergeListing(const std::vector<TListEntry>& entries);
    void ApplyPendingShow();
    void QueueMake(TList& list, int row);
    void RequestVisible(TList& list);
    void ThumbnailReady(TList& list, const TThumbResult& result);
    // The encoded thumbnail of a ready row: kept by the list, else read from the catalogue; empty
    // when neither has it.
    QByteArray StoredStream(const TList& list, int row) const;

    TFileActions* actions_;
    std::unique_ptr<TList> folderList_;
    std::unique_ptr<TList> resultList_;
    QStackedLayout* stack_;
    QString folder_;
    QString pendingShow_;
    bool listed_ = false;
    // The watch lost the folder it was opened on (removed or renamed away): the next listing
    // watches what stands under the name now, if a folder does.
    bool watchLost_ = false;
    // The window paused the watch (saves): nothing starts it meanwhile.
    bool watchPaused_ = false;
    bool goneSaid_ = false;
    QTimer relistTimer_;
    int thumbnailsMade_ = 0;
    bool leftDown_ = false;
    bool droppingResults_ = false; // the result list removes rows whose entries went
    QThreadPool listPool_;
};
