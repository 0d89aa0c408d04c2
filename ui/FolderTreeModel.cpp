#include "ui/FolderTreeModel.h"

#include "platform/FileIdentity.h"
#include "platform/FolderNames.h"
#include "platform/LocalPath.h"
#include "ui/BrowserModel.h"
#include "ui/FileActions.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFont>
#include <QHash>
#include <QPalette>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <utility>

namespace {

// A folder that keeps changing is read again at most this often: the first change starts the wait,
// later ones join it.
constexpr int CoalesceMs = 300;

// A folder whose name is not valid UTF-8 is listed under a key that no name on disk can have: a
// NUL, the name as shown (its bytes escaped, platform::ShownName), a NUL and the bytes in hex.
// Nothing acts on it: no text leads back to its name.
QString UndecodableKey(const std::string& bytes)
{
    return QChar(0) + QString::fromUtf8(platform::ShownName(bytes)) + QChar(0) +
           QString::fromLatin1(QByteArray::fromStdString(bytes).toHex());
}

bool IsUndecodable(const QString& name)
{
    return name.startsWith(QChar(0));
}

QString Shown(const QString& name)
{
    return IsUndecodable(name) ? name.section(QChar(0), 1, 1) : name;
}

// The order of the tree's keys: by the names shown, then by the bytes of undecodable ones.
bool KeyLess(const QString& a, const QString& b)
{
    const QString shownA = Shown(a);
    const QString shownB = Shown(b);
    if (shownA != shownB)
        return FolderNameLess(shownA, shownB);
    return a < b;
}

// The sub-folders of path, sorted as the tree lists them; hidden ones left out, links to folders
// taken. Empty when it cannot be read.
QStringList SubFolders(const QString& path)
{
    QStringList names;
    std::vector<platform::TNamedEntry> entries;
    // A key is never a path: encoded, it would end at its NUL and name the folder above.
    if (path.contains(QChar(0)) || !platform::ReadFolderNames(platform::LocalPath(path), entries))
        return names;
    for (const platform::TNamedEntry& entry : entries) {
        if (!entry.IsDir || entry.Name.starts_with('.'))
            continue;
        names.append(entry.ValidUtf8 ? QString::fromUtf8(entry.Name) : UndecodableKey(entry.Name));
    }
    std::sort(names.begin(), names.end(), KeyLess);
    return names;
}

QString ChildPath(const QString& parent, const QString& name)
{
    return parent.endsWith(u'/') ? parent + name : parent + u'/' + name;
}

} // namespace

bool FolderNameLess(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            // Numbers by value: leading zeros aside, the longer run is the larger.
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            qsizetype si = i;
            qsizetype sj = j;
            while (si < ei - 1 && a[si] == u'0')
                ++si;
            while (sj < ej - 1 && b[sj] == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            const int order = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
            if (order != 0)
                return order < 0;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a[i].toCaseFolded();
        const QChar cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b;
}

// Lives on the model's worker thread: watches the folders read and reads a changed one's
// sub-folders again, handing them to the model only when they differ from what it has.
class TFolderWorker : public QObject
{
public:
    explicit TFolderWorker(TFolderTreeModel* model) : model_(model) {}

    // Called on the worker thread.
    void Watch(const QString& path, const QStringList& names)
    {
        if (!watcher_) {
            watcher_ = new QFileSystemWatcher(this);
            connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& path) {
                pending_.insert(path);
                if (!timer_->isActive())
                    timer_->start();
            });
            timer_ = new QTimer(this);
            timer_->setSingleShot(true);
            timer_->setInterval(CoalesceMs);
            connect(timer_, &QTimer::timeout, this, [this] { ReadPending(); });
        }
        known_.insert(path, names);
        watcher_->addPath(path);
        NoteIdentity(path);
    }

    // What the model shows of a watched folder now that it read it itself (a folder just made):
    // a later change compares with this.
    void Known(const QString& path, const QStringList& names)
    {
        if (auto known = known_.find(path); known != known_.end())
            *known = names;
    }

    void Unwatch(const QStringList& paths)
    {
        if (!watcher_)
            return;
        for (const QString& path : paths) {
            known_.remove(path);
            pending_.remove(path);
            identities_.remove(path);
        }
        watcher_->removePaths(paths);
    }

private:
    void NoteIdentity(const QString& path)
    {
        if (auto identity = platform::IdentityOf(platform::LocalPath(path)))
            identities_.insert(path, *identity);
        else
            identities_.remove(path);
    }

    // A folder watched that was removed or renamed away, and made again under its name: the watch
    // went with the folder that was there (a folder renamed away is not even reported). Watched
    // again before it is read, so that no change falls between the two; true when it was.
    bool WatchAgainIfMadeAgain(const QString& path)
    {
        const auto now = platform::IdentityOf(platform::LocalPath(path));
        const auto then = identities_.constFind(path);
        // A folder removed leaves the watcher's list; its number may go to the new one.
        if (!now || (then != identities_.cend() && then->SameFile(*now) && watched_.contains(path)))
            return false;
        if (watched_.contains(path))
            watcher_->removePath(path);
        watcher_->addPath(path);
        watched_.insert(path);
        identities_.insert(path, *now);
        return true;
    }

    void ReadPending()
    {
        const QSet<QString> paths = std::exchange(pending_, {});
        const QStringList folders = watcher_->directories();
        watched_ = QSet<QString>(folders.begin(), folders.end());
        for (const QString& path : paths) {
            auto known = known_.find(path);
            if (known == known_.end())
                continue;
            // A folder gone is taken out by its parent's change.
            if (!QFileInfo(path).isDir())
                continue;
            WatchAgainIfMadeAgain(path);
            QStringList names = SubFolders(path);
            // A sub-folder read before that was replaced by one of its name is read again soon.
            for (const QString& name : names) {
                const QString child = ChildPath(path, name);
                if (known_.contains(child) && WatchAgainIfMadeAgain(child))
                    pending_.insert(child);
            }
            if (!pending_.isEmpty() && !timer_->isActive())
                timer_->start();
            if (names == *known)
                continue;
            *known = names;
            // The model reads the folder itself: what it shows is never older than what it read
            // last (a folder it made a moment ago).
            QMetaObject::invokeMethod(
                model_, [model = model_, path] { model->Changed(path); }, Qt::QueuedConnection);
        }
    }

    TFolderTreeModel* model_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* timer_ = nullptr;
    QHash<QString, QStringList> known_;
    QHash<QString, platform::TFileIdentity> identities_; // of the folders watched, when watched
    QSet<QString> watched_;                              // the watcher's folders as a read began
    QSet<QString> pending_;
};

struct TFolderTreeModel::TNode
{
    QString Name;
    TNode* Parent = nullptr;
    std::vector<std::unique_ptr<TNode>> Children;
    bool Read = false; // the sub-folders were read (and are watched)
};

TFolderTreeModel::TFolderTreeModel(QObject* owner)
    : QAbstractItemModel(owner), top_(std::make_unique<TNode>()), worker_(new TFolderWorker(this))
{
    auto root = std::make_unique<TNode>();
    root->Name = QStringLiteral("/");
    root->Parent = top_.get();
    top_->Children.push_back(std::move(root));
    top_->Read = true;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        const QFileIconProvider icons;
        folderIcon_ = icons.icon(QFileIconProvider::Folder);
        driveIcon_ = icons.icon(QFileIconProvider::Drive);
    }
    worker_->moveToThread(&thread_);
    // The worker and its watcher go on their own thread as it ends.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("FolderTreeWatch"));
    thread_.start();
}

TFolderTreeModel::~TFolderTreeModel()
{
    thread_.quit();
    thread_.wait();
}

TFolderTreeModel::TNode* TFolderTreeModel::NodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<TNode*>(index.internalPointer()) : top_.get();
}

QModelIndex TFolderTreeModel::IndexOf(TNode* node) const
{
    if (!node || node == top_.get() || !node->Parent)
        return {};
    const auto& siblings = node->Parent->Children;
    const auto at = std::find_if(siblings.begin(), siblings.end(),
                                 [node](const std::unique_ptr<TNode>& n) { return n.get() == node; });
    if (at == siblings.end())
        return {};
    return createIndex(int(at - siblings.begin()), 0, node);
}

QString TFolderTreeModel::PathOf(const TNode* node) const
{
    if (!node || node == top_.get())
        return {};
    if (node->Parent == top_.get())
        return node->Name;
    return ChildPath(PathOf(node->Parent), node->Name);
}

TFolderTreeModel::TNode* TFolderTreeModel::FindNode(const QString& path) const
{
    if (!path.startsWith(u'/'))
        return nullptr;
    TNode* node = top_->Children.front().get();
    for (const QString& name : path.split(u'/', Qt::SkipEmptyParts)) {
        const auto at = std::find_if(node->Children.begin(), node->Children.end(),
                                     [&](const std::unique_ptr<TNode>& n) { return n->Name == name; });
        if (at == node->Children.end())
            return nullptr;
        node = at->get();
    }
    return node;
}

QModelIndex TFolderTreeModel::index(const QString& path) const
{
    auto* self = const_cast<TFolderTreeModel*>(this);
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(u'/') || !QFileInfo(clean).isDir())
        return {};
    TNode* node = top_->Children.front().get();
    for (const QString& name : clean.split(u'/', Qt::SkipEmptyParts)) {
        if (name.startsWith(u'.'))
            return {}; // hidden folders are not listed
        if (!node->Read)
            self->Read(node);
        const auto find = [&] {
            return std::find_if(node->Children.begin(), node->Children.end(),
                                [&](const std::unique_ptr<TNode>& n) { return n->Name == name; });
        };
        auto at = find();
        if (at == node->Children.end()) {
            // Made a moment ago (a new folder, a rename): the worker has not seen it yet.
            self->Read(node);
            at = find();
            if (at == node->Children.end())
                return {};
        }
        node = at->get();
    }
    return IndexOf(node);
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const TNode* node = NodeOf(parent);
    if (column != 0 || row < 0 || row >= int(node->Children.size()))
        return {};
    return createIndex(row, 0, node->Children[size_t(row)].get());
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    return IndexOf(NodeOf(child)->Parent);
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(NodeOf(parent)->Children.size());
}

int TFolderTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool TFolderTreeModel::hasChildren(const QModelIndex& parent) const
{
    // A folder not read yet may have sub-folders: it shows the sign that opens it.
    const TNode* node = NodeOf(parent);
    if (parent.isValid() && IsUndecodable(node->Name))
        return false;
    return !node->Read || !node->Children.empty();
}

bool TFolderTreeModel::canFetchMore(const QModelIndex& parent) const
{
    const TNode* node = NodeOf(parent);
    return !node->Read && !(parent.isValid() && IsUndecodable(node->Name));
}

void TFolderTreeModel::fetchMore(const QModelIndex& parent)
{
    TNode* node = NodeOf(parent);
    if (canFetchMore(parent))
        Read(node);
}

void TFolderTreeModel::Read(TNode* node)
{
    if (node != top_->Children.front().get() && IsUndecodable(node->Name))
        return;
    const QString path = PathOf(node);
    const QStringList names = SubFolders(path);
    const bool first = !node->Read;
    node->Read = true;
    Apply(node, names);
    QMetaObject::invokeMethod(
        worker_,
        [worker = worker_, path, names, first] {
            if (first)
                worker->Watch(path, names);
            else
                worker->Known(path, names);
        },
        Qt::QueuedConnection);
}

void TFolderTreeModel::Apply(TNode* node, const QStringList& names)
{
    const QSet<QString> wanted(names.begin(), names.end());
    const QModelIndex parent = IndexOf(node);
    for (int row = int(node->Children.size()) - 1; row >= 0; --row) {
        TNode* child = node->Children[size_t(row)].get();
        if (wanted.contains(child->Name))
            continue;
        Unwatch(child);
        beginRemoveRows(parent, row, row);
        node->Children.erase(node->Children.begin() + row);
        endRemoveRows();
    }
    for (const QString& name : names) {
        const auto at = std::lower_bound(
            node->Children.begin(), node->Children.end(), name,
            [](const std::unique_ptr<TNode>& n, const QString& key) { return KeyLess(n->Name, key); });
        if (at != node->Children.end() && (*at)->Name == name)
            continue;
        const int row = int(at - node->Children.begin());
        auto child = std::make_unique<TNode>();
        child->Name = name;
        child->Parent = node;
        beginInsertRows(parent, row, row);
        node->Children.insert(node->Children.begin() + row, std::move(child));
        endInsertRows();
    }
}

void TFolderTreeModel::Unwatch(TNode* node)
{
    QStringList paths;
    const std::function<void(TNode*, const QString&)> collect = [&](TNode* n, const QString& path) {
        if (!n->Read)
            return;
        paths.append(path);
        for (const auto& child : n->Children)
            collect(child.get(), ChildPath(path, child->Name));
    };
    collect(node, PathOf(node));
    if (!paths.isEmpty()) {
        QMetaObject::invokeMethod(
            worker_, [worker = worker_, paths] { worker->Unwatch(paths); }, Qt::QueuedConnection);
    }
}

void TFolderTreeModel::Rewatch(TNode* node)
{
    const std::function<void(TNode*)> watch = [&](TNode* n) {
        if (!n->Read)
            return;
        QStringList names;
        for (const auto& child : n->Children) {
            names.append(child->Name);
            watch(child.get());
        }
        QMetaObject::invokeMethod(
            worker_, [worker = worker_, path = PathOf(n), names] { worker->Watch(path, names); },
            Qt::QueuedConnection);
    };
    watch(node);
}

void TFolderTreeModel::Changed(const QString& path)
{
    TNode* node = FindNode(path);
    if (node && node->Read)
        Read(node);
}

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const TNode* node = NodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return Shown(node->Name);
    case Qt::ToolTipRole:
        return IsUndecodable(node->Name) ? UndecodableReason() : QVariant();
    case Qt::DecorationRole:
        return node->Parent == top_.get() ? driveIcon_ : folderIcon_;
    case Qt::ForegroundRole:
    case Qt::FontRole:
        if (marks_.isEmpty() || !marks_.contains(PathOf(node)))
            return {};
        if (role == Qt::ForegroundRole && cut_)
            return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        if (role == Qt::FontRole && !cut_) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& index) const
{
    // A folder whose shown name may be another's is shown greyed and cannot be chosen, renamed,
    // dragged or dropped on.
    if (!index.isValid() || IsUndecodable(NodeOf(index)->Name))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
           Qt::ItemIsDropEnabled;
}

bool TFolderTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !Actions || IsUndecodable(NodeOf(index)->Name))
        return false;
    const QString path = filePath(index);
    const QString name = value.toString();
    Unwatch(NodeOf(index));
    const bool renamed = Actions->Rename(path, name);
    // A question may have let changes in meanwhile: the folder is looked up again.
    TNode* node = FindNode(path);
    if (!renamed || !node) {
        if (node)
            Rewatch(node);
        else if (TNode* parent = FindNode(QFileInfo(path).absolutePath()); parent && parent->Read)
            Read(parent);
        return renamed;
    }
    // The item keeps its place in the view's selection and goes to its place in the order.
    TNode* parent = node->Parent;
    const QModelIndex parentIndex = IndexOf(parent);
    const int from = IndexOf(node).row();
    auto& siblings = parent->Children;
    // The row among the other folders that the new name sorts to.
    int to = 0;
    for (int row = 0; row < int(siblings.size()); ++row) {
        if (row != from && KeyLess(siblings[size_t(row)]->Name, name))
            ++to;
    }
    const bool moves = to != from;
    if (moves)
        beginMoveRows(parentIndex, from, from, parentIndex, to > from ? to + 1 : to);
    std::unique_ptr<TNode> item = std::move(siblings[size_t(from)]);
    siblings.erase(siblings.begin() + from);
    item->Name = name;
    siblings.insert(siblings.begin() + to, std::move(item));
    if (moves)
        endMoveRows();
    const QModelIndex now = IndexOf(node);
    emit dataChanged(now, now);
    Rewatch(node);
    return true;
}

QStringList TFolderTreeModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list"), QStringLiteral("x-special/gnome-copied-files")};
}

QMimeData* TFolderTreeModel::mimeData(const QModelIndexList& indexes) const
{
    QStringList paths;
    for (const QModelIndex& index : indexes) {
        if (index.column() == 0)
            paths.append(filePath(index));
    }
    return FileMimeData(paths);
}

QString TFolderTreeModel::filePath(const QModelIndex& index) const
{
    if (!index.isValid() || IsUndecodable(NodeOf(index)->Name))
        return {};
    return PathOf(NodeOf(index));
}

QString TFolderTreeModel::fileName(const QModelIndex& index) const
{
    return index.isValid() ? Shown(NodeOf(index)->Name) : QString();
}

void TFolderTreeModel::SetMarks(const QStringList& paths, bool cut)
{
    marks_ = QSet<QString>(paths.begin(), paths.end());
    cut_ = cut;
}
