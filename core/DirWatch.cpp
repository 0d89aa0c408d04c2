/*
 * Watches one folder for changes. TDirWatch holds the settings and, while enabled, owns one
 * TDirWatchThread. Its worker blocks in the platform notifier and posts each change or failure as
 * an event to a TDirWatchReceiver, which lives on the watcher's thread. Each start raises a
 * generation number that travels with every event, so events still queued from a stopped or
 * restarted watch are dropped. The setters restart a running watch by disabling and enabling it
 * again, and an error event disables the watch before OnError is emitted.
 */
#include "core/DirWatch.h"

#include "platform/DirNotify.h"
#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>
#include <vector>

namespace {

// One change, travelling from the worker to the receiver; the name is freed with the event.
class TDirWatchNotifyEvent : public QEvent
{
public:
    TDirWatchNotifyEvent(uint64_t generation, int action, std::string name)
        : QEvent(WM_DIRWATCH_NOTIFY), Generation(generation), Action(action), Name(std::move(name))
    {
    }
    const uint64_t Generation;
    const int Action;
    const std::string Name;
};

class TDirWatchErrorEvent : public QEvent
{
public:
    TDirWatchErrorEvent(uint64_t generation, QString text)
        : QEvent(WM_DIRWATCH_ERROR), Generation(generation), Text(std::move(text))
    {
    }
    const uint64_t Generation;
    const QString Text;
};

} // namespace

// Lives on the watcher's thread and hands the worker's events to it.
class TDirWatchReceiver : public QObject
{
public:
    explicit TDirWatchReceiver(TDirWatch* owner) : QObject(owner), owner_(owner) {}

    bool event(QEvent* e) override
    {
        // The loaded value is unused. The load only pairs with the release fetch_add in
        // TDirWatchThread::Post.
        owner_->handover_.load(std::memory_order_acquire);
        if (e->type() == WM_DIRWATCH_NOTIFY) {
            const auto* notice = static_cast<const TDirWatchNotifyEvent*>(e);
            owner_->ReceiveNotify(notice->Generation, notice->Action,
                                  QFile::decodeName(QByteArray::fromStdString(notice->Name)));
            return true;
        }
        if (e->type() == WM_DIRWATCH_ERROR) {
            const auto* error = static_cast<const TDirWatchErrorEvent*>(e);
            owner_->ReceiveError(error->Generation, error->Text);
            return true;
        }
        return QObject::event(e);
    }

private:
    TDirWatch* owner_;
};

// ---- TDirWatchThread ----

std::unique_ptr<TDirWatchThread> TDirWatchThread::Start(const QString& directory, bool subTree,
                                                        uint32_t filter, QObject* receiver,
                                                        uint64_t generation, std::atomic<uint64_t>* handover,
                                                        QString& reason)
{
    auto notify = std::make_unique<platform::TDirNotify>();
    int error = 0;
    // The folder is opened on the calling thread before any worker exists, so a failure returns
    // nullptr with the reason and starts no thread.
    if (!notify->Open(platform::LocalPath(directory), subTree, filter, error)) {
        reason =
            QStringLiteral("Could not open directory \"%1\"\r\nError code: %2").arg(directory).arg(error);
        return nullptr;
    }
    return std::unique_ptr<TDirWatchThread>(
        new TDirWatchThread(std::move(notify), receiver, generation, handover));
}

// thread_ is declared last, so Execute starts only after notify_, receiver_, generation_ and
// handover_ are initialised.
TDirWatchThread::TDirWatchThread(std::unique_ptr<platform::TDirNotify> notify, QObject* receiver,
                                 uint64_t generation, std::atomic<uint64_t>* handover)
    : notify_(std::move(notify)), receiver_(receiver), generation_(generation), handover_(handover),
      thread_(&TDirWatchThread::Execute, this)
{
}

TDirWatchThread::~TDirWatchThread()
{
    // Stop wakes the worker from Wait or WaitForStop. The join must follow it, so that the worker
    // has finished before notify_ is destroyed with this object.
    notify_->Stop();
    thread_.join();
}

void TDirWatchThread::Execute()
{
    notify_->WatchSubFolders();
    std::vector<platform::TDirChange> changes;
    for (;;) {
        switch (notify_->Wait(changes)) {
        case platform::TDirNotify::TWaitResult::Stopped:
            return;
        case platform::TDirNotify::TWaitResult::Changes:
            for (platform::TDirChange& change : changes) {
                // Each name is moved into its event, and the event is then responsible for it.
                Post(new TDirWatchNotifyEvent(generation_, change.Action, std::move(change.Name)));
            }
            continue;
        case platform::TDirNotify::TWaitResult::ReadFailed:
            Post(new TDirWatchErrorEvent(generation_, QStringLiteral("ReadDirectoryChanges call failed.")));
            break;
        case platform::TDirNotify::TWaitResult::WaitFailed:
            Post(new TDirWatchErrorEvent(generation_, QStringLiteral("GetOverlappedResult call failed")));
            break;
        }
        // Failed: idle until the watcher, told by the error event, stops us.
        notify_->WaitForStop();
        return;
    }
}

void TDirWatchThread::Post(QEvent* event)
{
    // The counter is raised before the event is posted, so the release comes before the receiver's
    // acquire at delivery.
    handover_->fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(receiver_, event);
}

// ---- TDirWatch ----

TDirWatch::TDirWatch(QObject* owner) : QObject(owner), receiver_(new TDirWatchReceiver(this)) {}

TDirWatch::~TDirWatch()
{
    // Stopped without OnChange: the owner running the handler may be half destroyed by now.
    StopWatch();
}

bool TDirWatch::SetEnabled(bool value, QString& reason)
{
    // An unchanged value returns true without emitting OnChange.
    if (value == Enabled())
        return true;
    if (value) {
        // A watcher nobody pointed at a folder would watch whatever the current folder is.
        if (!directorySet_)
            return true;
        if (!StartWatch(reason))
            return false;
    } else {
        StopWatch();
    }
    Change();
    return true;
}

bool TDirWatch::SetOptions(TDirWatchOptions value, QString& reason)
{
    if (value == options_)
        return true;
    options_ = value;
    // options_ keeps the new value even when the restart fails; the watcher is then left disabled.
    if (Enabled() && !Restart(reason))
        return false;
    Change();
    return true;
}

bool TDirWatch::SetWatchSubTree(bool value, QString& reason)
{
    if (value == watchSubTree_)
        return true;
    watchSubTree_ = value;
    if (Enabled() && !Restart(reason))
        return false;
    Change();
    return true;
}

QString TDirWatch::GetDirectory() const
{
    // An empty directory_, the initial state, reads as "./".
    return directory_.isEmpty() ? QStringLiteral("./") : directory_;
}

bool TDirWatch::SetDirectory(const QString& value, QString& reason)
{
    // Linux file names differ by letter case, so the comparison is exact.
    const QString directory = value.trimmed();
    // Values are trimmed first, so "  /tmp " after "/tmp" counts as unchanged and does not restart
    // the watch.
    if (directory == directory_)
        return true;
    directory_ = directory;
    directorySet_ = true;
    if (Enabled() && !Restart(reason))
        return false;
    Change();
    return true;
}

uint32_t TDirWatch::NotifyFilter() const
{
    static constexpr uint32_t bits[] = {
        platform::FILE_NOTIFY_CHANGE_FILE_NAME,  platform::FILE_NOTIFY_CHANGE_DIR_NAME,
        platform::FILE_NOTIFY_CHANGE_ATTRIBUTES, platform::FILE_NOTIFY_CHANGE_SIZE,
        platform::FILE_NOTIFY_CHANGE_LAST_WRITE, platform::FILE_NOTIFY_CHANGE_LAST_ACCESS,
        platform::FILE_NOTIFY_CHANGE_CREATION,   platform::FILE_NOTIFY_CHANGE_SECURITY,
    };
    uint32_t filter = 0;
    // The enumerator doubles as the index into bits. For example, the default set leaves out
    // dw_file_access_date (5), so FILE_NOTIFY_CHANGE_LAST_ACCESS stays out of the filter.
    for (int option = dw_file_name; option <= dw_file_security; ++option) {
        if (options_.Contains(TDirWatchOption(option)))
            filter |= bits[option];
    }
    return filter;
}

bool TDirWatch::Restart(QString& reason)
{
    // Stopping cannot fail, so only the start's result and reason come back. Each of the two calls
    // emits OnChange, and the calling setter emits it once more.
    SetEnabled(false, reason);
    return SetEnabled(true, reason);
}

bool TDirWatch::StartWatch(QString& reason)
{
    // A relative folder (the empty one is ".") is reported by its real path: names joined to
    // "./" would not lead back to the file once the current folder changes.
    QString path = GetDirectory();
    if (QDir::isRelativePath(path)) {
        // canonicalFilePath is empty for a path that does not exist; the relative path is then
        // kept, and Open reports the error.
        const QString real = QFileInfo(path).canonicalFilePath();
        if (!real.isEmpty())
            path = real;
    }
    // The generation rises even when the start fails. A later watch always has a larger number
    // than every earlier one, so stale events never match.
    ++generation_;
    thread_ = TDirWatchThread::Start(path, watchSubTree_, NotifyFilter(), receiver_, generation_, &handover_,
                                     reason);
    if (!thread_)
        return false;
    watchedPath_ = path;
    return true;
}

void TDirWatch::StopWatch()
{
    // Resetting the pointer joins the worker. Events it has already posted stay queued, and
    // ReceiveNotify discards them because Enabled() is now false.
    thread_.reset();
}

void TDirWatch::Change()
{
    emit OnChange(this);
}

void TDirWatch::Notify(int action, const QString& fileName)
{
    if (fileName.isEmpty()) {
        emit OnNotify(this, action, QString());
        return;
    }
    // For example, watchedPath_ "/home/u/docs" with name "a.txt" gives "/home/u/docs/a.txt", while
    // "/" stays "/" and gives "/a.txt".
    const QString folder = watchedPath_.endsWith(u'/') ? watchedPath_ : watchedPath_ + u'/';
    emit OnNotify(this, action, folder + fileName);
}

void TDirWatch::ReceiveNotify(uint64_t generation, int action, const QString& name)
{
    // Changes queued before a stop or a restart belong to a watch that no longer exists.
    if (!Enabled() || generation != generation_)
        return;
    Notify(action, name);
}

void TDirWatch::ReceiveError(uint64_t generation, const QString& text)
{
    if (!Enabled() || generation != generation_)
        return;
    QString unused; // stopping cannot fail
    // The watch is disabled before OnError, so a handler sees Enabled() false and may enable the
    // watch again.
    SetEnabled(false, unused);
    emit OnError(this, text);
}
