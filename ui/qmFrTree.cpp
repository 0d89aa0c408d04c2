#include "ui/qmFrTree.h"

#include "core/KeepInView.h"
#include "core/MainWindowIntf.h"
#include "core/ParentForm.h"
#include "ui/FileActions.h"
#include "ui/FolderTreeModel.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QSet>
#include <QTreeView>
#include <QVBoxLayout>
#include <utility>

namespace {

// The delay before a folder the drag rests on opens.
constexpr int DragExpandMs = 700;

} // namespace

TFrTree::TFrTree(QWidget* owner) : TFrParent(owner)
{
    setObjectName(QStringLiteral("FrTree"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    plTree = new QFrame(this);
    plTree->setObjectName(QStringLiteral("plTree"));
    layout->addWidget(plTree);
    auto* panel = new QVBoxLayout(plTree);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);

    plTreeCaption = new QLabel(QStringLiteral("<B>Folders</B>"), plTree);
    plTreeCaption->setObjectName(QStringLiteral("plTreeCaption"));
    plTreeCaption->setTextFormat(Qt::RichText);
    plTreeCaption->setContentsMargins(6, 3, 6, 3);
    QFont captionFont(QStringLiteral("Tahoma"));
    captionFont.setPixelSize(13);
    plTreeCaption->setFont(captionFont);
    panel->addWidget(plTreeCaption);
    SetCaptionColors(OfficeColors(TOfficeStyle::Office2003Blue));

    // Folders only: files, and archives that other shells present as folders, are not listed. The
    // model's renames, drags and drops go through the file actions: they ask and follow the catalogue.
    model_ = new TFolderTreeModel(this);
    actions_ = new TFileActions(this);

    VET = new QTreeView(plTree);
    VET->setObjectName(QStringLiteral("VET"));
    // Before the view's selection model hears of it: that moves the current row to a neighbour.
    connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TFrTree::RowsGoing);
    VET->setModel(model_);
    VET->setHeaderHidden(true);
    VET->setSortingEnabled(true);
    VET->sortByColumn(0, Qt::AscendingOrder);
    VET->setUniformRowHeights(true);
    VET->setAutoScroll(true);
    VET->viewport()->setMouseTracking(true);
    VET->viewport()->installEventFilter(this);
    // F2 or a second, slow click on the selected name renames it.
    VET->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    VET->setSelectionMode(QAbstractItemView::ExtendedSelection);
    VET->setDragEnabled(true);
    VET->setDragDropMode(QAbstractItemView::DragDrop);
    VET->viewport()->setAcceptDrops(true);
    VET->setContextMenuPolicy(Qt::CustomContextMenu);
    panel->addWidget(VET);

    keepInView_ = new TKeepInView(VET);

    connect(VET, &QTreeView::clicked, this, [this] { VETClick(); });
    connect(VET->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (!holding_)
            Announce();
    });
    connect(VET->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TFrTree::KeepSiblings);
    connect(VET, &QWidget::customContextMenuRequested, this, &TFrTree::ShowContextMenu);
    expandTimer_.setSingleShot(true);
    expandTimer_.setInterval(DragExpandMs);
    connect(&expandTimer_, &QTimer::timeout, this, [this] {
        if (dragOver_.isValid())
            VET->expand(dragOver_);
    });
    if (auto* clipboard = QApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, &TFrTree::MarkClipboard);
    SetFileActions(actions_);
    MarkClipboard();

    LastPath = SelectedPath();
}

TFrTree::~TFrTree()
{
    // No more file-system watching or change reports while the base frame goes.
    VET->selectionModel()->disconnect(this);
    if (auto* clipboard = QApplication::clipboard())
        clipboard->disconnect(this);
    VET->setModel(nullptr);
    delete model_;
    model_ = nullptr;
}

void TFrTree::ApplyLanguage()
{
    plTreeCaption->setText(QStringLiteral("<B>") + LangText("cap_folders") + QStringLiteral("</B>"));
}

QString TFrTree::SelectedPath() const
{
    const QModelIndex index = VET->currentIndex();
    return index.isValid() ? model_->filePath(index) : QString();
}

bool TFrTree::BrowseTo(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    const QModelIndex target = model_->index(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    if (!target.isValid())
        return false;
    VET->collapseAll();
    for (QModelIndex up = target.parent(); up.isValid(); up = up.parent())
        VET->expand(up);
    VET->expand(target);
    VET->setCurrentIndex(target);
    keepInView_->SetTarget(target);
    return true;
}

bool TFrTree::PointInTree(int x, int y) const
{
    const QRect client = VET->viewport()->rect();
    return x >= 0 && x <= client.right() && y >= 0 && y <= client.bottom();
}

void TFrTree::SetCaptionColors(const TOfficeColors& colors)
{
    plTreeCaption->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: qlineargradient(x1:0, y1:0, "
                       "x2:0, y2:1, stop:0 %2, stop:1 %3); }")
            .arg(CssColor(Qt::white), CssColor(colors.CaptionColor), CssColor(colors.CaptionColorTo)));
}

bool TFrTree::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == VET->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
            if (DragEvent(event))
                return true;
            break;
        default:
            break;
        }
    }
    if (watched == VET->viewport() && event->type() == QEvent::MouseMove) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        VETMouseMove(at.x(), at.y());
    }
    return TFrParent::eventFilter(watched, event);
}

void TFrTree::VETClick()
{
    // Exact comparison: a folder whose name differs only in letter case is another folder.
    const QString path = SelectedPath();
    if (path == LastPath) {
        // A click on the folder shown reads it again, as users expect from a file manager.
        emit OnRefresh(path);
        return;
    }
    LastPath = path;
    emit OnFolderChanged(VET);
}

void TFrTree::VETMouseMove(int x, int y)
{
    if (PointInTree(x, y) && VET->focusPolicy() != Qt::NoFocus && VET->isEnabled() && VET->isVisible())
        VET->setFocus(Qt::MouseFocusReason);
}

QStringList TFrTree::SelectedPaths() const
{
    QStringList paths;
    const QString current = SelectedPath();
    if (!current.isEmpty())
        paths.append(current);
    for (const QModelIndex& index : VET->selectionModel()->selectedIndexes()) {
        const QString path = model_->filePath(index);
        if (index.column() == 0 && !paths.contains(path))
            paths.append(path);
    }
    return paths;
}

void TFrTree::SetFileActions(TFileActions* actions)
{
    actions_->disconnect(this);
    if (actions_ != actions && actions_->parent() == this)
        actions_->deleteLater();
    actions_ = actions;
    model_->Actions = actions_;
    // Followed once the operation is over: a rename comes from the tree's own editor, which must
    // close before the tree goes elsewhere.
    connect(actions_, &TFileActions::Moved, this, &TFrTree::FollowMove, Qt::QueuedConnection);
    connect(actions_, &TFileActions::Removed, this, &TFrTree::FollowRemoval, Qt::QueuedConnection);
}

void TFrTree::KeepSiblings()
{
    const QModelIndex current = VET->currentIndex();
    if (!current.isValid())
        return;
    QItemSelection strays;
    for (const QModelIndex& index : VET->selectionModel()->selectedIndexes()) {
        if (index.parent() != current.parent())
            strays.select(index, index);
    }
    if (!strays.isEmpty())
        VET->selectionModel()->select(strays, QItemSelectionModel::Deselect);
}

void TFrTree::MarkClipboard()
{
    bool cut = false;
    const QClipboard* clipboard = QApplication::clipboard();
    const QStringList paths = FilesOf(clipboard ? clipboard->mimeData() : nullptr, &cut);
    model_->SetMarks(paths, cut);
    VET->viewport()->update();
}

namespace {

bool IsAtOrBelow(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// path with the part from replaced by to, when path is from or lies below it; empty otherwise.
QString MovedPath(const QString& path, const QString& from, const QString& to)
{
    if (path == from)
        return to;
    if (path.startsWith(from + u'/'))
        return to + path.mid(from.size());
    return {};
}

} // namespace

void TFrTree::FollowMove(const QString& from, const QString& to)
{
    // The folder shown went elsewhere: the tree, and through it the browser, go with it.
    const QString now = MovedPath(SelectedPath(), from, to);
    if (!now.isEmpty()) {
        LastPath = now;
        BrowseTo(now);
    }
}

void TFrTree::FollowRemoval(const QString& path)
{
    const QString shown = SelectedPath();
    if (shown != path && !shown.startsWith(path + u'/'))
        return;
    QString parent = QFileInfo(path).absolutePath();
    while (!QFileInfo(parent).isDir() && parent != QDir::rootPath())
        parent = QFileInfo(parent).absolutePath();
    LastPath = parent;
    BrowseTo(parent);
}

void TFrTree::Announce()
{
    shown_ = SelectedPath();
    emit OnChange(shown_);
}

void TFrTree::RowsGoing(const QModelIndex& parent, int first, int last)
{
    if (holding_ || shown_.isEmpty())
        return;
    for (int row = first; row <= last; ++row) {
        const QString going = model_->filePath(model_->index(row, 0, parent));
        if (going.isEmpty() || !IsAtOrBelow(shown_, going))
            continue;
        holding_ = true;
        // Once the model and the view are done with the rows.
        QMetaObject::invokeMethod(
            this, [this, going] { FollowGone(going); }, Qt::QueuedConnection);
        return;
    }
}

void TFrTree::FollowGone(const QString& folder)
{
    // Not between a batch's files: the list would show another folder inside it. Followed once the
    // batch has ended, in turn with what else waited for it; a folder back by then is shown on.
    if (MainWindow && MainWindow->BatchRunning())
        return MainWindow->AfterBatch(this, [this, folder] { FollowGone(folder); });
    const bool held = std::exchange(holding_, false);
    if (shown_.isEmpty() || !IsAtOrBelow(shown_, folder)) {
        if (held)
            Announce();
        return;
    }
    const QString gone = shown_;
    // Made again at once under its name (the model saw it go and come back): shown again.
    QString target = gone;
    holding_ = true;
    while (!BrowseTo(target) && target != QDir::rootPath())
        target = QFileInfo(target).absolutePath();
    holding_ = false;
    LastPath = SelectedPath();
    // Told even when the current row is the parent already: the view may have moved it there.
    Announce();
    if (shown_ != gone)
        emit ShownFolderGone(gone, shown_);
}

bool TFrTree::DragEvent(QEvent* event)
{
    if (event->type() == QEvent::DragLeave) {
        expandTimer_.stop();
        dragOver_ = QPersistentModelIndex();
        return false;
    }
    auto* drag = static_cast<QDropEvent*>(event);
    QStringList refused; // named when it falls
    const QStringList sources = FilesOf(drag->mimeData(), nullptr, &refused);
    const QModelIndex index = VET->indexAt(drag->position().toPoint());
    const QString folder = index.isValid() ? model_->filePath(index) : QString();
    if (index != QModelIndex(dragOver_)) {
        dragOver_ = index;
        if (index.isValid() && !VET->isExpanded(index))
            expandTimer_.start();
    }
    if (event->type() == QEvent::DragEnter) {
        // Taken when it carries files; where it may fall is decided as it moves.
        if (sources.isEmpty() && refused.isEmpty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        // The drop may ask questions: no folder opens under them meanwhile.
        expandTimer_.stop();
        dragOver_ = QPersistentModelIndex();
    }
    actions_->TakeDrag(*drag, sources, folder);
    return true;
}

void TFrTree::ShowContextMenu(const QPoint& at)
{
    const QModelIndex index = VET->indexAt(at);
    // A folder whose name is not valid UTF-8 offers nothing: it has no path of its own.
    if (!index.isValid() || !(model_->flags(index) & Qt::ItemIsEnabled))
        return;
    const QString folder = model_->filePath(index);
    // The folders the menu is about: the selection when the click was on it, else that folder.
    QStringList folders = SelectedPaths();
    if (!folders.contains(folder))
        folders = QStringList{folder};
    bool cut = false;
    const QStringList onClipboard = FilesOf(QApplication::clipboard()->mimeData(), &cut);

    QMenu menu(this);
    menu.setObjectName(QStringLiteral("pmTree"));
    const auto add = [&](const char* name, const char* key, const char* english, auto&& run) {
        QAction* action = menu.addAction(LangTextOr(key, english), this, run);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    add("ActOpenInFileManager", "cap_open_file_manager", "Open in the file manager",
        [this, folder] { actions_->OpenInFileManager(folder); });
    menu.addSeparator();
    add("ActNewFolder", "cap_new_folder", "New folder", [this, folder] {
        const QString made = actions_->NewFolder(folder);
        if (made.isEmpty())
            return;
        VET->expand(model_->index(folder));
        const QModelIndex fresh = model_->index(made);
        VET->setCurrentIndex(fresh);
        VET->edit(fresh);
    });
    add("ActRenameFolder", "cap_edit_name", "Rename", [this, index] {
        VET->edit(index);
    })->setEnabled(folders.size() == 1);
    menu.addSeparator();
    add("ActCopyFolder", "cap_copy_to_clipbrd", "Copy",
        [folders] { TFileActions::ToClipboard(folders, false); });
    add("ActCutFolder", "cap_cut_to_clipbrd", "Cut", [folders] { TFileActions::ToClipboard(folders, true); });
    add("ActPasteIntoFolder", "cap_paste_into_folder", "Paste into this folder", [this, folder] {
        actions_->Paste(folder);
    })->setEnabled(!onClipboard.isEmpty());
    menu.addSeparator();
    add("ActTrashFolder", "cap_move_to_trash", "Move to the trash",
        [this, folders] { actions_->Trash(folders); });
    add("ActCopyFolderPath", "cap_copy_path", "Copy the path",
        [folder] { QApplication::clipboard()->setText(folder); });
    menu.exec(VET->viewport()->mapToGlobal(at));
}
