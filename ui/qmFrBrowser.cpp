#include "ui/qmFrBrowser.h"

#include "core/DirWatch.h"
#include "core/ParentForm.h"
#include "core/ViewState.h"
#include "core/qmDm.h"
#include "core/qmProgram.h"
#include "platform/FileOps.h"
#include "platform/FolderNames.h"
#include "platform/LocalPath.h"
#include "platform/ShellOpen.h"
#include "ui/BrowserModel.h"
#include "ui/FileActions.h"
#include "widgets/AskingSelectionModel.h"
#include "widgets/ThumbListView.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <algorithm>
#include <numeric>

namespace {

constexpr int TimerRotateMs = 400;
// Changes come in bursts (a program writing a file, a copy of many): the folder is read again once
// it has been quiet this long.
constexpr int RelistMs = 250;
// The watcher's action of a removal; without a name, the folder watched itself went.
constexpr int WatchActionRemoved = 2;

QString FolderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// The key of an entry's item: its path, or for a name that is not valid UTF-8 (whose shown name may
// be another entry's) a key of its own that names no file.
QString KeyOf(const QString& folder, const TListEntry& entry)
{
    const QString path = PathIn(folder, entry.Name);
    return entry.RawName.isEmpty() ? path : path + u'\n' + QString::fromLatin1(entry.RawName.toHex());
}

TBrowserItem ItemOf(const QString& folder, const TListEntry& entry)
{
    TBrowserItem item;
    item.Path = KeyOf(folder, entry);
    // A name that is not valid UTF-8 is shown with its bytes escaped, apart from its look-alike.
    item.Name = entry.RawName.isEmpty() ? entry.Name
                                        : QString::fromUtf8(platform::ShownName(std::string_view(
                                              entry.RawName.constData(), size_t(entry.RawName.size()))));
    item.IsDir = entry.IsDir;
    item.Undecodable = !entry.RawName.isEmpty();
    item.IsImage = !entry.IsDir && !item.Undecodable && HasThumbnailExtension(entry.Name);
    item.Size = entry.Size;
    item.Write = entry.Write;
    return item;
}

// The path the window is told of for the focused item; none for an item that cannot be selected
// (its name is not valid UTF-8): its key names no file.
QString FocusedPath(const QModelIndex& current)
{
    if (!current.isValid() || !(current.flags() & Qt::ItemIsSelectable))
        return {};
    return current.data(TBrowserModel::PathRole).toString();
}

// Hands a name typed into a list's editor to the model once the editor has closed. A rename may ask
// about pending edits or report a refused name in a box; run inside the editor's commit, that box
// takes the editor's focus, the editor is closed and deleted under it, and the commit goes on with
// an editor and an index that are gone.
class TRenameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        auto* browserModel = qobject_cast<TBrowserModel*>(model);
        if (!line || !browserModel)
            return;
        // By path: rows may have moved by the time the rename runs.
        const QString path = index.data(TBrowserModel::PathRole).toString();
        const QString name = line->text();
        QMetaObject::invokeMethod(
            browserModel,
            [browserModel, path, name] {
                const int row = browserModel->RowOf(path);
                if (row >= 0)
                    browserModel->setData(browserModel->index(row), name, Qt::EditRole);
            },
            Qt::QueuedConnection);
    }
};

// Whether a name is being typed into view: its editor is a line edit on the viewport.
bool Renaming(const QAbstractItemView& view)
{
    const auto editors = view.viewport()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
    return std::ranges::any_of(editors, [](const QLineEdit* editor) { return editor->isVisible(); });
}

// Brings a result entry up to what the disk holds now; false when it is gone, or neither a file nor
// a folder. changed tells that its thumbnail no longer shows it: it became a folder or a file, or
// was rewritten. One look at the entry (two for a file's time), never a read of its contents.
bool FollowDisk(TBrowserItem& item, bool& changed)
{
    const QFileInfo info(item.Path);
    const bool isDir = info.isDir();
    if (!isDir && !info.isFile())
        return false;
    changed = isDir != item.IsDir;
    item.IsDir = isDir;
    item.IsImage = !isDir && HasThumbnailExtension(item.Name);
    if (!isDir) {
        const TFileTime write = ReadFileTimes(item.Path).Write;
        changed = changed || write != item.Write || info.size() != item.Size;
        item.Write = write;
        item.Size = info.size();
    }
    return true;
}

std::vector<TStepItem> StepItemsOf(const TBrowserModel& model)
{
    std::vector<TStepItem> items;
    items.reserve(model.Items().size());
    for (const TBrowserItem& item : model.Items())
        items.push_back({item.IsDir, item.IsImage});
    return items;
}

} // namespace

bool IsShowableFile(const QString& path, QString& reason)
{
    platform::TEntryKind kind = platform::TEntryKind::Missing;
    std::string error;
    if (!platform::EntryKindOf(platform::LocalPath(path), kind, error)) {
        reason = LangTextOr("mess_cannot_reach", "it cannot be reached: %s")
                     .replace(QStringLiteral("%s"), QString::fromLocal8Bit(error));
        return false;
    }
    if (kind == platform::TEntryKind::File)
        return true;
    reason = kind == platform::TEntryKind::Missing ? LangTextOr("mess_file_gone", "it no longer exists.")
                                                   : LangTextOr("mess_not_a_file", "it is not a file.");
    return false;
}

int StepFolderRow(const std::vector<TStepItem>& items, int focused, int direction, bool wrap)
{
    const int count = int(items.size());
    if (focused < 0 || focused >= count)
        return -1;
    const int delta = direction == 0 ? -1 : 1;
    int start = focused + delta;
    if (start < 0 || start >= count || items[size_t(start)].IsDir) {
        if (!wrap)
            return -1;
        start = direction == 0 ? count - 1 : 0;
    }
    for (int row = start; row >= 0 && row < count; row += delta) {
        if (items[size_t(row)].IsImage)
            return row;
    }
    return -1;
}

int StepResultRow(const std::vector<TStepItem>& items, int first, int direction, bool wrap)
{
    const int count = int(items.size());
    if (first < 0 || first >= count)
        return -1;
    int row = 0;
    if (direction == 1)
        row = first == count - 1 ? (wrap ? 0 : -1) : first + 1;
    else
        row = first == 0 ? (wrap ? count - 1 : -1) : first - 1;
    if (row < 0)
        return -1;
    if (items[size_t(row)].IsDir) {
        // The first item after the folder that is not one; the folder itself when there is none.
        for (int next = row + 1; next < count; ++next) {
            if (!items[size_t(next)].IsDir)
                return next;
        }
    }
    return row;
}

struct TFrBrowser::TList
{
    TThumbListView* View = nullptr;
    TBrowserModel* Model = nullptr;
    TThumbLoader* Loader = nullptr;
    uint64_t Generation = 0;
    QSet<QString> Decoding; // rows whose stored thumbnail is being decoded
    bool IsFolderList = false;
};

TFrBrowser::TFrBrowser(QWidget* owner)
    : TFrParent(owner), actions_(new TFileActions(this)), folderList_(std::make_unique<TList>()),
      resultList_(std::make_unique<TList>())
{
    setObjectName(QStringLiteral("FrBrowser"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    const auto makeList = [this](TList& list, const char* name, bool folder) {
        list.IsFolderList = folder;
        list.View = new TThumbListView(this);
        list.View->setObjectName(QString::fromLatin1(name));
        list.Model = new TBrowserModel(list.View);
        list.View->setModel(list.Model);
        list.View->setItemDelegate(new TRenameDelegate(list.View));
        // Items are dragged out as files; files dropped go into the folder under the mouse.
        list.View->setDragEnabled(true);
        list.View->setDragDropMode(QAbstractItemView::DragDrop);
        list.View->viewport()->setAcceptDrops(true);
        // Pending edits are asked about before the selection changes, not after.
        QItemSelectionModel* standard = list.View->selectionModel();
        auto* selection = new TAskingSelectionModel(list.Model, list.View);
        list.View->setSelectionModel(selection);
        delete standard;
        connect(selection, &TAskingSelectionModel::Changing, this,
                [this, &list] { SelectionChanging(list); });
        list.Loader = new TThumbLoader(this);
        stack_->addWidget(list.View);
        list.View->installEventFilter(this);
        list.View->viewport()->installEventFilter(this);
        connect(list.Loader, &TThumbLoader::Ready, this,
                [this, &list](const TThumbResult& result) { ThumbnailReady(list, result); });
        connect(list.View, &TThumbListView::VisibleRowsChanged, this,
                [this, &list] { RequestVisible(list); });
        connect(list.View, &TThumbListView::DesignChanged, this, [this, &list] {
            list.Model->SetBackground(list.View->palette().color(QPalette::Base));
            list.Model->ClearPictures();
            list.Decoding.clear();
            RequestVisible(list);
        });
        connect(list.View, &QAbstractItemView::doubleClicked, this, [this, &list] { LVExDblClick(list); });
        connect(list.View, &QWidget::customContextMenuRequested, this,
                [this, &list](const QPoint& at) { ShowContextMenu(list, at); });
        connect(list.Model, &QAbstractItemModel::rowsInserted, this,
                [this, &list] { emit OnCount(list.View); });
        connect(list.Model, &QAbstractItemModel::rowsRemoved, this,
                [this, &list] { emit OnCount(list.View); });
        connect(list.Model, &QAbstractItemModel::modelReset, this,
                [this, &list] { emit OnCount(list.View); });
    };
    makeList(*folderList_, "LVEx", true);
    makeList(*resultList_, "VEEL", false);
    LVEx = folderList_->View;
    VEEL = resultList_->View;
    connect(LVEx->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TFrBrowser::LVExChange);
    connect(VEEL->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) { VEELItemSelectionsChanged(selected); });

    TimerRotate = new QTimer(this);
    TimerRotate->setObjectName(QStringLiteral("TimerRotate"));
    TimerRotate->setInterval(TimerRotateMs);
    connect(TimerRotate, &QTimer::timeout, this, &TFrBrowser::TimerRotateTimer);
    TimerRotate->start();

    relistTimer_.setSingleShot(true);
    relistTimer_.setInterval(RelistMs);
    connect(&relistTimer_, &QTimer::timeout, this, [this] { StartListing(true); });
    listPool_.setMaxThreadCount(1);

    Watch = std::make_unique<TDirWatch>();
    // Sub-folders are not shown: watching them would only cost a walk of the tree on every resume.
    QString unused; // not watching yet: nothing to restart
    Watch->SetWatchSubTree(false, unused);
    connect(Watch.get(), &TDirWatch::OnNotify, this, &TFrBrowser::FolderWatchNotify);
    connect(Watch.get(), &TDirWatch::OnError, this,
            [](QObject*, const QString& reason) { ShowApplicationError(reason); });
    SetFileActions(actions_);
    SetListMode(0);
}

void TFrBrowser::SetFileActions(TFileActions* actions)
{
    actions_->disconnect(this);
    if (actions_ != actions && actions_->parent() == this)
        actions_->deleteLater();
    actions_ = actions;
    for (TList* list : {folderList_.get(), resultList_.get()})
        list->Model->SetFileActions(actions_);
    connect(actions_, &TFileActions::Moved, this, &TFrBrowser::FollowMove);
    connect(actions_, &TFileActions::Removed, this, &TFrBrowser::FollowRemoval);
    connect(actions_, &TFileActions::Copied, this,
            [this](const QString&, const QString& to) { RelistFor(to); });
    connect(actions_, &TFileActions::Created, this, &TFrBrowser::RelistFor);
}

TFrBrowser::~TFrBrowser()
{
    Watch.reset();
    TimerRotate->stop();
    relistTimer_.stop();
    listPool_.clear();
    listPool_.waitForDone();
    // The loaders wait for their running jobs before the lists they report to go; the views (with
    // their models) go before the list records that their handlers use.
    // A view going still sends events and clears its selection; none of it may reach a browser
    // half gone.
    for (TList* list : {folderList_.get(), resultList_.get()}) {
        delete list->Loader;
        list->View->removeEventFilter(this);
        list->View->viewport()->removeEventFilter(this);
        list->View->selectionModel()->disconnect(this);
        list->Model->disconnect(this);
    }
    delete LVEx;
    delete VEEL;
}

// ---- Lists and modes ----

int TFrBrowser::ActiveMode() const
{
    return view_ ? view_->BrowserMode : ListMode;
}

TFrBrowser::TList& TFrBrowser::ActiveList() const
{
    return ActiveMode() == 1 ? *resultList_ : *folderList_;
}

void TFrBrowser::SetListMode(uint8_t mode)
{
    ListMode = mode;
    if (mode == 0) {
        stack_->setCurrentWidget(LVEx);
    } else if (mode == 1) {
        // Files may have gone while the results were not shown.
        CheckResultFiles();
        stack_->setCurrentWidget(VEEL);
    }
}

QStringList TFrBrowser::SelectedPaths(const TList& list) const
{
    QModelIndexList rows = list.View->selectionModel()->selectedIndexes();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList paths;
    for (const QModelIndex& index : rows)
        paths.append(index.data(TBrowserModel::PathRole).toString());
    return paths;
}

void TFrBrowser::GetCounts(int& total, int& selected) const
{
    const TList& list = ActiveList();
    total = list.Model->rowCount();
    selected = int(list.View->selectionModel()->selectedIndexes().size());
}

int TFrBrowser::SelectedCount() const
{
    if (ActiveMode() > 1)
        return 0;
    return int(ActiveList().View->selectionModel()->selectedIndexes().size());
}

QStringList TFrBrowser::SelectedPaths() const
{
    if (ActiveMode() > 1)
        return {};
    return SelectedPaths(ActiveList());
}

QString TFrBrowser::FirstSelectedPath() const
{
    if (ListMode > 1)
        return {};
    const QStringList paths = SelectedPaths(ListMode == 1 ? *resultList_ : *folderList_);
    return paths.isEmpty() ? QString() : paths.first();
}

QImage TFrBrowser::CachedThumbnail(const QString& path) const
{
    if (ActiveMode() > 1)
        return {};
    const TList& list = ActiveList();
    const int row = list.Model->RowOf(path);
    if (row < 0)
        return {};
    if (list.Model->Item(row).Thumb != TBrowserItem::TThumb::Ready)
        return {};
    const QByteArray stream = StoredStream(list, row);
    return stream.isEmpty() ? QImage() : DecodeThumbnail(stream);
}

void TFrBrowser::ClearSelection()
{
    // Through select(), which says beforehand that the selection changes; clearSelection() does not.
    if (ActiveMode() <= 1)
        ActiveList().View->selectionModel()->select(QItemSelection(), QItemSelectionModel::Clear);
}

void TFrBrowser::SelectAll()
{
    if (ActiveMode() <= 1)
        ActiveList().View->selectAll();
}

void TFrBrowser::InvertSelection()
{
    if (ActiveMode() > 1)
        return;
    const TList& list = ActiveList();
    const int rows = list.Model->rowCount();
    if (rows == 0)
        return;
    const QItemSelection all(list.Model->index(0), list.Model->index(rows - 1));
    list.View->selectionModel()->select(all, QItemSelectionModel::Toggle);
}

// ---- Selection and opening ----

void TFrBrowser::LVExChange()
{
    TimerRotate->start();
    emit OnCount(LVEx);
    // A click or a drag selection is in progress: the mouse release reports it.
    if (leftDown_)
        return;
    const QModelIndex current = LVEx->currentIndex();
    NotifySelection(*folderList_, FocusedPath(current));
}

void TFrBrowser::VEELItemSelectionsChanged(const QItemSelection& selected)
{
    // Rows that DropResults removes change the selection again: it is reported once they went.
    if (droppingResults_)
        return;
    TimerRotate->start();
    emit OnCount(VEEL);
    // A newly selected entry that went is dropped instead of being shown: once the view is through
    // with this change, which it is still making.
    std::vector<int> rows;
    for (const QModelIndex& index : selected.indexes())
        rows.push_back(index.row());
    const QStringList gone = LookAtResults(rows);
    if (!gone.isEmpty()) {
        DropResultsLater(gone);
        return;
    }
    NotifySelection(*resultList_, QString());
}

void TFrBrowser::DropResultsLater(const QStringList& paths)
{
    QMetaObject::invokeMethod(
        this,
        [this, paths] {
            DropResults(paths);
            NotifySelection(*resultList_, QString());
        },
        Qt::QueuedConnection);
}

void TFrBrowser::SelectionChanging(const TList& list)
{
    emit OnSelectionChanging(list.View);
    // A question shown meanwhile took the button's release: the change is reported now, not at a
    // release that will not come.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
        leftDown_ = false;
}

void TFrBrowser::NotifySelection(const TList& list, const QString& focused)
{
    const QStringList paths = SelectedPaths(list);
    if (!paths.isEmpty()) {
        emit OnSelect(focused);
        // The timer would stop before it pointed the watcher at a folder shown a moment ago (a
        // file selected at start-up): the watcher is moved now instead.
        if (TimerRotate->isActive())
            TimerRotateTimer();
        TimerRotate->stop();
    } else {
        emit OnCleared(paths);
    }
}

void TFrBrowser::LVExDblClick(const TList& list)
{
    // An item that cannot be selected may still be the one clicked or focused: it is refused, and
    // the selection (another item) is not opened in its place.
    const QModelIndex current = list.View->currentIndex();
    if (current.isValid() && list.Model->Item(current.row()).Undecodable) {
        actions_->ReportFailures(
            TFileActions::TOperation::Show,
            {list.Model->Item(current.row()).Name + QStringLiteral(": ") + UndecodableReason()});
        return;
    }
    const QStringList paths = SelectedPaths(list);
    if (paths.isEmpty())
        return;
    const QString path = paths.first();
    const QFileInfo info(path);
    if (info.isDir()) {
        // Folders are browsed into; the result list leaves them to the folder tree.
        if (list.IsFolderList) {
            SetFolder(path);
            emit FolderBrowsed(path);
        }
        return;
    }
    if (!info.isFile())
        return;
    // Images are opened by the program; the desktop opens everything else.
    if (HasThumbnailExtension(path))
        emit OnOpen(path);
    else
        platform::ShellOpen(path);
}

bool TFrBrowser::eventFilter(QObject* watched, QEvent* event)
{
    for (TList* list : {folderList_.get(), resultList_.get()}) {
        if (watched == list->View->viewport()) {
            const QEvent::Type type = event->type();
            if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::DragLeave ||
                type == QEvent::Drop)
                return DragEvent(*list, event);
            if (event->type() == QEvent::MouseButtonPress &&
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && list->IsFolderList) {
                leftDown_ = true;
            } else if (event->type() == QEvent::MouseButtonRelease && list->IsFolderList) {
                // Also when the click did not change the selection: the file is made current again.
                leftDown_ = false;
                const QModelIndex current = LVEx->currentIndex();
                NotifySelection(*folderList_, FocusedPath(current));
            } else if (event->type() == QEvent::MouseButtonRelease) {
                // A click on a result selected already changes no selection: its entry is looked
                // at here.
                const QModelIndex at = VEEL->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
                const QStringList gone = at.isValid() ? LookAtResults({at.row()}) : QStringList();
                if (!gone.isEmpty())
                    DropResultsLater(gone);
            } else if (event->type() == QEvent::MouseMove) {
                // A drag took the button's release: no click is in progress any more.
                if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
                    leftDown_ = false;
                // Focus follows the mouse.
                const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
                if (list->View->viewport()->rect().contains(at) && !list->View->hasFocus())
                    list->View->setFocus(Qt::MouseFocusReason);
            }
        } else if (watched == list->View && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // The Enter that ends a rename comes here too, passed on by the name's editor: it only
            // renames.
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !Renaming(*list->View)) {
                LVExDblClick(*list);
                return true;
            }
        }
    }
    return TFrParent::eventFilter(watched, event);
}

void TFrBrowser::Step(int direction, bool wrap)
{
    const int mode = ActiveMode();
    if (mode == 0) {
        const QModelIndex focused = LVEx->currentIndex();
        if (!focused.isValid())
            return;
        const int row = StepFolderRow(StepItemsOf(*folderList_->Model), focused.row(), direction, wrap);
        if (row < 0)
            return;
        const QModelIndex target = folderList_->Model->index(row);
        LVEx->scrollTo(target);
        LVEx->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    } else if (mode == 1) {
        const QModelIndexList selected = VEEL->selectionModel()->selectedIndexes();
        if (selected.isEmpty())
            return;
        int first = selected.first().row();
        for (const QModelIndex& index : selected)
            first = std::min(first, index.row());
        const int row = StepResultRow(StepItemsOf(*resultList_->Model), first, direction, wrap);
        if (row < 0)
            return;
        const QModelIndex target = resultList_->Model->index(row);
        VEEL->scrollTo(target);
        VEEL->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    }
}

// ---- Clipboard and context menu ----

void TFrBrowser::CopySelection(bool cut)
{
    if (ActiveMode() <= 1)
        TFileActions::ToClipboard(SelectedPaths(ActiveList()), cut);
}

void TFrBrowser::PasteFiles()
{
    if (ActiveMode() == 0 && !folder_.isEmpty())
        actions_->Paste(folder_);
}

namespace {

bool IsAtOrBelow(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + u'/');
}

} // namespace

void TFrBrowser::RelistFor(const QString& path)
{
    if (!folder_.isEmpty() && FolderOf(path) == folder_)
        relistTimer_.start();
}

void TFrBrowser::FollowMove(const QString& from, const QString& to)
{
    // A selected item that stays in its list under its new name is made current again, so that the
    // window shows the file where it is now.
    const auto moved = [&](const TList& list) {
        return list.Model->MovePath(from, to) > 0 &&
               std::ranges::any_of(SelectedPaths(list),
                                   [&](const QString& path) { return IsAtOrBelow(path, to); });
    };
    const bool folderItem = moved(*folderList_) && FolderOf(to) == folder_;
    const bool resultItem = moved(*resultList_);
    if (folderItem) {
        const QModelIndex current = LVEx->currentIndex();
        NotifySelection(*folderList_, FocusedPath(current));
    }
    if (resultItem)
        NotifySelection(*resultList_, QString());
    if (!folder_.isEmpty() && IsAtOrBelow(folder_, from)) {
        SetFolder(to + folder_.mid(from.size()));
        return;
    }
    RelistFor(from);
    RelistFor(to);
}

void TFrBrowser::FollowRemoval(const QString& path)
{
    TBrowserModel& results = *resultList_->Model;
    for (int row = results.rowCount() - 1; row >= 0; --row) {
        if (IsAtOrBelow(results.Item(row).Path, path))
            results.RemoveRow(row);
    }
    RelistFor(path);
}

bool TFrBrowser::DragEvent(const TList& list, QEvent* event)
{
    if (event->type() == QEvent::DragLeave)
        return true;
    auto* drag = static_cast<QDropEvent*>(event);
    QStringList refused; // named when it falls
    const QStringList sources = FilesOf(drag->mimeData(), nullptr, &refused);
    if (event->type() == QEvent::DragEnter) {
        // Taken when it carries files; where it may fall is decided as it moves.
        if (sources.isEmpty() && refused.isEmpty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    // Onto a folder item: into it; elsewhere in the folder list: into the folder shown.
    const QModelIndex index = list.View->indexAt(drag->position().toPoint());
    QString folder;
    if (index.isValid() && index.data(TBrowserModel::IsDirRole).toBool())
        folder = index.data(TBrowserModel::PathRole).toString();
    else if (list.IsFolderList)
        folder = folder_;
    actions_->TakeDrag(*drag, sources, folder);
    return true;
}

void TFrBrowser::ShowContextMenu(TList& list, const QPoint& at)
{
    const QModelIndex index = list.View->indexAt(at);
    const bool onItem = index.isValid() && !list.Model->Item(index.row()).Undecodable;
    QMenu menu(this);
    QAction* open = menu.addAction(LangText("menu_open"), this, [this, &list] { LVExDblClick(list); });
    open->setEnabled(onItem);
    menu.addSeparator();
    QAction* copy = menu.addAction(LangText("cap_copy_to_clipbrd"), this, [this] { CopySelection(false); });
    QAction* cut = menu.addAction(LangText("cap_cut_to_clipbrd"), this, [this] { CopySelection(true); });
    QAction* paste = menu.addAction(LangText("cap_paste_from_clipbrd"), this, [this] { PasteFiles(); });
    menu.addSeparator();
    QAction* rename =
        menu.addAction(LangText("cap_edit_name"), this, [&list, index] { list.View->edit(index); });
    QAction* trash = menu.addAction(LangTextOr("cap_move_to_trash", "Move to the trash"), this,
                                    [this, &list] { actions_->Trash(SelectedPaths(list)); });
    trash->setObjectName(QStringLiteral("ActTrashFiles"));
    copy->setEnabled(onItem);
    cut->setEnabled(onItem);
    rename->setEnabled(onItem);
    trash->setEnabled(onItem);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    paste->setEnabled(list.IsFolderList && data && data->hasUrls());
    menu.exec(list.View->viewport()->mapToGlobal(at));
}

// ---- Folder list ----

void TFrBrowser::SetFolder(const QString& folder)
{
    // Exact comparison: names that differ in letter case are other folders here.
    if (folder == folder_) {
        Refresh();
        return;
    }
    folder_ = folder;
    listed_ = false;
    watchLost_ = false;
    goneSaid_ = false;
    TList& list = *folderList_;
    list.Loader->Reset(++list.Generation);
    list.Decoding.clear();
    list.Model->SetItems({});
    relistTimer_.stop();
    StartListing(false);
    TimerRotate->start();
}

void TFrBrowser::Refresh()
{
    // A folder still being read for the first time shows its current state anyway.
    if (!listed_)
        return;
    relistTimer_.stop();
    StartListing(true);
}

void TFrBrowser::ShowFile(const QString& path)
{
    pendingShow_ = path;
    if (listed_ && FolderOf(path) == folder_)
        ApplyPendingShow();
}

void TFrBrowser::ApplyPendingShow()
{
    if (pendingShow_.isEmpty())
        return;
    // Another folder was shown meanwhile: the file is not selected, nor reported, when the user
    // comes back to its folder later.
    if (FolderOf(pendingShow_) != folder_) {
        pendingShow_.clear();
        return;
    }
    const int row = folderList_->Model->RowOf(pendingShow_);
    if (row < 0) {
        // A file just written (a scan) is not listed until the folder watch has seen it: it is
        // selected when the listing takes it in. One that went before it was listed is not waited
        // for.
        QString reason;
        if (IsShowableFile(pendingShow_, reason))
            return;
        const QString path = pendingShow_;
        pendingShow_.clear();
        emit ShowFileFailed(path, reason);
        return;
    }
    pendingShow_.clear();
    const QModelIndex target = folderList_->Model->index(row);
    LVEx->scrollTo(target, QAbstractItemView::PositionAtCenter);
    LVEx->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
}

void TFrBrowser::StartListing(bool merge)
{
    if (folder_.isEmpty())
        return;
    // Watched before it is read, so that no change falls between the two.
    if (watchLost_ && !watchPaused_ && QFileInfo(folder_).isDir()) {
        QString unused; // an unreadable folder is listed empty and not watched, as when first shown
        watchLost_ = !Watch->SetEnabled(true, unused);
    }
    const QString folder = folder_;
    const uint64_t generation = folderList_->Generation;
    listPool_.start([this, folder, generation, merge] {
        std::vector<TListEntry> entries = ListFolder(folder);
        // Looked at after the listing: a folder gone meanwhile is not taken for an empty one.
        const bool present = QFileInfo(folder).isDir();
        // The browser waits for this pool before it goes.
        QMetaObject::invokeMethod(
            this,
            [this, generation, merge, present, entries = std::move(entries)] {
                FolderListed(generation, merge, present, entries);
            },
            Qt::QueuedConnection);
    });
}

void TFrBrowser::FolderListed(uint64_t generation, bool merge, bool present,
                              const std::vector<TListEntry>& entries)
{
    TList& list = *folderList_;
    if (generation != list.Generation)
        return;
    if (!present) {
        // Its rows named files that are not there: nothing may stay selected or act on them.
        list.Loader->Reset(++list.Generation);
        list.Decoding.clear();
        list.Model->SetItems({});
        listed_ = true;
        if (!goneSaid_) {
            goneSaid_ = true;
            emit FolderGone(folder_);
        }
        return;
    }
    if (merge) {
        MergeListing(entries);
        ApplyPendingShow();
        return;
    }
    std::vector<TBrowserItem> items;
    items.reserve(entries.size());
    for (const TListEntry& entry : entries)
        items.push_back(ItemOf(folder_, entry));
    list.Model->SetBackground(list.View->palette().color(QPalette::Base));
    list.Model->SetItems(std::move(items));
    listed_ = true;
    LoadStoredThumbnails(entries);
    // Stored thumbnails are decoded as their rows come on screen (the view says when it has laid
    // them out); the others are made from the top.
    for (int row = 0; row < list.Model->rowCount(); ++row)
        QueueMake(list, row);
    ApplyPendingShow();
}

void TFrBrowser::LoadStoredThumbnails(const std::vector<TListEntry>& entries)
{
    if (!DM || !DM->Connected)
        return;
    TFileWriteTimes times;
    times.reserve(qsizetype(entries.size()));
    for (const TListEntry& entry : entries) {
        if (entry.IsFile && entry.RawName.isEmpty())
            times.insert(entry.Name, entry.Write);
    }
    TThumbsCache cache;
    // An unreadable catalogue only costs the thumbnails being made again. The bytes are read as rows
    // come on screen: a large folder's would fill the memory.
    QString unused;
    if (!DM->LoadThumbnails(cache, folder_, times, false, unused))
        return;
    TBrowserModel& model = *folderList_->Model;
    for (TThumbInfo& info : cache) {
        const int row = model.RowOf(info.FileName);
        if (row < 0)
            continue;
        TBrowserItem& item = model.Item(row);
        // Items shown already keep what they have.
        if (item.Thumb != TBrowserItem::TThumb::None)
            continue;
        item.Thumb = TBrowserItem::TThumb::Ready;
        // Matched against the listed time, which may be the stored one's local-time reading.
        item.ThumbTime = item.Write;
        item.CatalogId = info.ID;
    }
}

void TFrBrowser::MergeListing(const std::vector<TListEntry>& entries)
{
    TList& list = *folderList_;
    TBrowserModel& model = *list.Model;
    QHash<QString, TBrowserItem> listed;
    for (const TListEntry& entry : entries)
        listed.insert(KeyOf(folder_, entry), ItemOf(folder_, entry));
    // A name whose kind changed (a photo replaced by a folder of that name, or the reverse) is
    // another item: its row goes and comes back at its place, and a selection that held it is
    // told.
    for (int row = model.rowCount() - 1; row >= 0; --row) {
        const TBrowserItem& item = model.Item(row);
        const auto now = listed.constFind(item.Path);
        if (now == listed.cend() || now->IsDir != item.IsDir || now->IsImage != item.IsImage)
            model.RemoveRow(row);
    }
    // Rows left are in the listing's order; new entries go in at their place in it.
    QStringList added;
    QStringList rewritten;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TListEntry& entry = entries[i];
        const int row = model.RowOf(KeyOf(folder_, entry));
        if (row < 0) {
            model.InsertItem(int(i), ItemOf(folder_, entry));
            added.append(KeyOf(folder_, entry));
            continue;
        }
        TBrowserItem& item = model.Item(row);
        if (!item.IsDir && (item.Size != entry.Size || item.Write != entry.Write))
            rewritten.append(item.Path);
        item.Size = entry.Size;
        item.Write = entry.Write;
        // A file whose time was put back after a write (our own saves) keeps its thumbnail.
        if (item.IsImage && item.Thumb != TBrowserItem::TThumb::Queued && item.ThumbTime != entry.Write) {
            model.DropThumbnail(row);
            QueueMake(list, row);
        }
    }
    // A file moved or copied in by the program brought its stored thumbnail along.
    if (!added.isEmpty())
        LoadStoredThumbnails(entries);
    for (const QString& path : added)
        QueueMake(list, model.RowOf(path));
    RequestVisible(list);
    if (!rewritten.isEmpty())
        emit FilesRewritten(rewritten);
}

void TFrBrowser::FolderWatchNotify(QObject*, int action, const QString& fileName)
{
    if (fileName.isEmpty() && action == WatchActionRemoved) {
        // Of a folder shown before: the watch timer points the watch at the one shown now.
        if (Watch->GetDirectory() != folder_)
            return;
        // The folder itself went: the watch followed it, and a folder made again under the name
        // needs a watch of its own. The listing says which it is.
        QString unused; // stopping cannot fail
        Watch->SetEnabled(false, unused);
        watchLost_ = true;
        relistTimer_.start();
        return;
    }
    // A lost-changes notice (no name) checks every item; the others are read in one go once the
    // burst is over, which also takes in added, removed and renamed files.
    if (!fileName.isEmpty() && FolderOf(fileName) != folder_)
        return;
    relistTimer_.start();
}

void TFrBrowser::TimerRotateTimer()
{
    const QFileInfo info(folder_);
    if (folder_.isEmpty() || !info.isDir() || info.isSymLink())
        return;
    if (Watch->GetDirectory() != folder_) {
        // An unreadable folder is not watched; its thumbnails are checked when it is opened.
        QString unused;
        if (Watch->SetDirectory(folder_, unused) && !Watch->Enabled() && !watchPaused_)
            Watch->SetEnabled(true, unused);
    }
    TimerRotate->stop();
}

void TFrBrowser::SetWatchEnabled(bool flag)
{
    watchPaused_ = !flag;
    // The folder may have gone while the watch was paused: then it is not watched, and the
    // listing says so.
    QString unused;
    if (!Watch->SetEnabled(flag, unused)) {
        watchLost_ = true;
        relistTimer_.start();
    } else if (flag) {
        // Watching again what stands under the name now. Nothing that changed while the watch rested
        // was told (files gone, added, replaced, a file become a folder): the list is compared with
        // the disk again.
        if (watchLost_ && Watch->Enabled())
            watchLost_ = false;
        relistTimer_.start();
    }
}

// ---- Result list ----

void TFrBrowser::SetResultFiles(const QStringList& paths)
{
    TList& list = *resultList_;
    list.Loader->Reset(++list.Generation);
    list.Decoding.clear();
    list.Model->SetItems({});
    AddResultFiles(paths);
}

void TFrBrowser::AddResultFiles(const QStringList& paths)
{
    TList& list = *resultList_;
    std::vector<TBrowserItem> items;
    QSet<QString> added;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        TListEntry entry;
        entry.Name = info.fileName();
        TBrowserItem item = ItemOf(info.absolutePath(), entry);
        bool unused = false;
        // Only what is there now, and each once.
        if (list.Model->RowOf(item.Path) >= 0 || added.contains(item.Path) || !FollowDisk(item, unused))
            continue;
        added.insert(item.Path);
        items.push_back(std::move(item));
    }
    const int first = list.Model->rowCount();
    list.Model->AppendItems(std::move(items));
    for (int row = first; row < list.Model->rowCount(); ++row)
        QueueMake(list, row);
    RequestVisible(list);
}

QStringList TFrBrowser::ResultFiles() const
{
    const TBrowserModel& model = *resultList_->Model;
    QStringList paths;
    paths.reserve(model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row)
        paths.append(model.index(row).data(TBrowserModel::PathRole).toString());
    return paths;
}

void TFrBrowser::CheckResultFiles()
{
    std::vector<int> rows(size_t(resultList_->Model->rowCount()));
    std::iota(rows.begin(), rows.end(), 0);
    if (DropResults(LookAtResults(rows)) && ActiveMode() == 1)
        NotifySelection(*resultList_, QString());
}

QStringList TFrBrowser::LookAtResults(const std::vector<int>& rows)
{
    TList& list = *resultList_;
    TBrowserModel& model = *list.Model;
    QStringList gone;
    for (const int row : rows) {
        if (row < 0 || row >= model.rowCount())
            continue;
        TBrowserItem& item = model.Item(row);
        bool changed = false;
        if (!FollowDisk(item, changed)) {
            gone.append(item.Path);
        } else if (changed) {
            list.Decoding.remove(item.Path);
            model.DropThumbnail(row);
            QueueMake(list, row);
        }
    }
    return gone;
}

bool TFrBrowser::DropResults(const QStringList& paths)
{
    TList& list = *resultList_;
    TBrowserModel& model = *list.Model;
    std::vector<int> rows;
    bool selectedGone = false;
    for (const QString& path : paths) {
        const int row = model.RowOf(path);
        if (row < 0)
            continue;
        rows.push_back(row);
        // Its decode never comes back to a row: it would keep the list busy for good.
        list.Decoding.remove(path);
        selectedGone = selectedGone || VEEL->selectionModel()->isSelected(model.index(row));
    }
    if (rows.empty())
        return false;
    droppingResults_ = true;
    model.RemoveRows(std::move(rows));
    droppingResults_ = false;
    RequestVisible(list);
    return selectedGone;
}

void TFrBrowser::RemoveResultItem(const QString& path)
{
    if (ActiveMode() != 1)
        return;
    resultList_->Model->RemoveRow(resultList_->Model->RowOf(path));
}

// ---- Thumbnails ----

void TFrBrowser::QueueMake(TList& list, int row)
{
    TBrowserItem& item = list.Model->Item(row);
    if (!item.IsImage || item.Thumb != TBrowserItem::TThumb::None)
        return;
    item.Thumb = TBrowserItem::TThumb::Queued;
    list.Loader->Enqueue({item.Path, {}});
}

void TFrBrowser::RequestVisible(TList& list)
{
    auto [first, last] = list.View->VisibleRows();
    if (first < 0)
        return;
    // The screen after this one comes next: it is where the user is most likely to go.
    last = std::min(list.Model->rowCount() - 1, last + (last - first + 1));
    QStringList urgent;
    for (int row = first; row <= last; ++row) {
        TBrowserItem& item = list.Model->Item(row);
        if (!item.IsImage)
            continue;
        if (item.Thumb == TBrowserItem::TThumb::Ready && !list.Model->HasPicture(row) &&
            !list.Decoding.contains(item.Path)) {
            const QByteArray stream = StoredStream(list, row);
            if (stream.isEmpty()) {
                // Neither kept nor stored any more: made again.
                list.Model->DropThumbnail(row);
                QueueMake(list, row);
            } else {
                list.Decoding.insert(item.Path);
                list.Loader->Enqueue({item.Path, stream});
            }
        }
        urgent.append(item.Path);
    }
    list.Loader->Prioritise(urgent);
}

void TFrBrowser::ThumbnailReady(TList& list, const TThumbResult& result)
{
    if (result.Generation != list.Generation)
        return;
    const int row = list.Model->RowOf(result.Path);
    if (row < 0)
        return;
    TBrowserItem& item = list.Model->Item(row);
    if (result.Decoded) {
        // The answer of a stored thumbnail's decode; a remake asked for since makes it stale.
        if (!list.Decoding.remove(result.Path) || item.Thumb != TBrowserItem::TThumb::Ready)
            return;
        if (result.Image.isNull()) {
            // The stored bytes are no picture: made anew.
            list.Model->DropThumbnail(row);
            QueueMake(list, row);
            return;
        }
        list.Model->SetPicture(row, result.Image);
        return;
    }
    if (item.Thumb != TBrowserItem::TThumb::Queued)
        return;
    if (result.Image.isNull()) {
        list.Model->SetRefused(row, result.Reason);
        return;
    }
    ++thumbnailsMade_;
    item.Thumb = TBrowserItem::TThumb::Ready;
    item.ThumbTime = result.Write;
    if (list.IsFolderList && DM && DM->Connected) {
        TThumbInfo info;
        info.FileName = result.Path;
        info.FileDateTime = result.Write;
        info.ImageWidth = result.ImageWidth;
        info.ImageHeight = result.ImageHeight;
        info.ThumbStream = result.Stream;
        item.CatalogId = DM->SaveThumbnail(info, false);
    }
    // Pictures and bytes of rows far from the screen would only push the ones on it out of the
    // caches; the catalogue gives back what it stores when it is wanted.
    const auto [first, last] = list.View->VisibleRows();
    const int screen = std::max(1, last - first + 1);
    const bool near = first < 0 || (row >= first - screen && row <= last + screen);
    if (near || item.CatalogId == 0)
        list.Model->SetStream(row, result.Stream);
    if (near)
        list.Model->SetPicture(row, result.Image);
}

QByteArray TFrBrowser::StoredStream(const TList& list, int row) const
{
    QByteArray stream = list.Model->Stream(row);
    const TBrowserItem& item = list.Model->Item(row);
    if (!stream.isEmpty() || item.CatalogId == 0 || !DM || !DM->Connected)
        return stream;
    QString reason;
    // A row gone from the catalogue (another instance found it stale) only costs a remake.
    if (DM->ReadThumbnail(item.CatalogId, item.Path, stream, reason))
        list.Model->SetStream(row, stream);
    return stream;
}

bool TFrBrowser::ThumbnailsIdle() const
{
    const TList& list = ActiveList();
    if (!list.Loader->Idle() || !list.Decoding.isEmpty())
        return false;
    for (const TBrowserItem& item : list.Model->Items()) {
        if (item.Thumb == TBrowserItem::TThumb::Queued)
            return false;
    }
    return ActiveMode() != 0 || listed_;
}

int TFrBrowser::ThumbnailsReady() const
{
    int ready = 0;
    for (const TBrowserItem& item : folderList_->Model->Items())
        ready += item.Thumb == TBrowserItem::TThumb::Ready ? 1 : 0;
    return ready;
}
