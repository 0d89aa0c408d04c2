// A non-visual component that watches one folder, optionally with its sub-folders, and reports
// every change on the thread that created it. A worker thread waits for the system's change
// notices and posts one event per change to a receiver object; the events run OnNotify there.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <thread>

namespace platform {
class TDirNotify;
}

enum TDirWatchOption
{
    dw_file_name,
    dw_dir_name,
    dw_file_attr,
    dw_file_size,
    dw_file_write_date,
    dw_file_access_date,
    dw_file_creation_date,
    dw_file_security,
};

// A set of TDirWatchOption.
class TDirWatchOptions
{
public:
    constexpr TDirWatchOptions() = default;
    constexpr TDirWatchOptions(std::initializer_list<TDirWatchOption> options)
    {
        for (TDirWatchOption option : options)
            bits_ |= 1u << option;
    }
    constexpr bool Contains(TDirWatchOption option) const { return bits_ & (1u << option); }
    constexpr bool operator==(const TDirWatchOptions&) const = default;

private:
    uint32_t bits_ = 0;
};

inline constexpr TDirWatchOptions DefaultDirWatchOptions{
    dw_file_name,       dw_dir_name,           dw_file_attr,    dw_file_size,
    dw_file_write_date, dw_file_creation_date, dw_file_security};

// Event types the worker posts to the watcher's receiver.
inline constexpr QEvent::Type WM_DIRWATCH_ERROR = QEvent::Type(QEvent::User + 137);
inline constexpr QEvent::Type WM_DIRWATCH_NOTIFY = QEvent::Type(QEvent::User + 138);

// Waits for changes of one folder and posts them to a receiver; the folder is opened before the
// worker starts, so that an open error reaches the code that enabled the watch. A plain joinable
// thread: the worker needs no event loop, and its end is seen by ThreadSanitizer.
class TDirWatchThread
{
public:
    // None, with the reason, when the folder cannot be watched.
    static std::unique_ptr<TDirWatchThread> Start(const QString& directory, bool subTree, uint32_t filter,
                                                  QObject* receiver, uint64_t generation,
                                                  std::atomic<uint64_t>* handover, QString& reason);
    // Stops the worker and waits for it; it notices at once, also while it is waiting.
    ~TDirWatchThread();
    TDirWatchThread(const TDirWatchThread&) = delete;
    TDirWatchThread& operator=(const TDirWatchThread&) = delete;

private:
    TDirWatchThread(std::unique_ptr<platform::TDirNotify> notify, QObject* receiver, uint64_t generation,
                    std::atomic<uint64_t>* handover);
    void Execute();
    void Post(QEvent* event);

    std::unique_ptr<platform::TDirNotify> notify_;
    QObject* receiver_;
    uint64_t generation_;
    std::atomic<uint64_t>* handover_;
    std::thread thread_;
};

class TDirWatch : public QObject
{
    Q_OBJECT

public:
    explicit TDirWatch(QObject* owner = nullptr);
    ~TDirWatch() override;

    bool Enabled() const { return thread_ != nullptr; }
    // Starts or stops the watch. Starting gives false with the reason when the folder cannot be
    // opened (the watcher stays disabled); it does nothing while no folder has been set.
    bool SetEnabled(bool value, QString& reason);

    // The setters below restart a running watch: false with the reason when that fails, and the
    // watcher is then disabled.
    TDirWatchOptions Options() const { return options_; }
    bool SetOptions(TDirWatchOptions value, QString& reason);

    bool WatchSubTree() const { return watchSubTree_; }
    bool SetWatchSubTree(bool value, QString& reason);

    // The folder as set, "./" when empty (an empty folder set on purpose watches the current
    // folder, reported by its real path).
    QString GetDirectory() const;
    bool SetDirectory(const QString& value, QString& reason);

    // The change-notify filter of the chosen options.
    uint32_t NotifyFilter() const;

signals:
    // After every change of the component's state.
    void OnChange(QObject* sender);
    // Once per change of the folder: action 1 added, 2 removed, 3 modified, 4 renamed (old name),
    // 5 renamed (new name); fileName is the entry's full path. An empty fileName is about the
    // folder as a whole: with action 3 changes were lost (the system's queue overflowed) and every
    // entry has to be checked again; with action 2 the folder itself was removed or renamed away,
    // and nothing more comes from this watch (a folder made again under the name needs a new one).
    void OnNotify(QObject* sender, int action, const QString& fileName);
    // The watch failed while running and has stopped.
    void OnError(QObject* sender, const QString& reason);

protected:
    virtual void Change();
    virtual void Notify(int action, const QString& fileName);

private:
    friend class TDirWatchReceiver;

    bool StartWatch(QString& reason);
    void StopWatch();
    bool Restart(QString& reason);
    void ReceiveNotify(uint64_t generation, int action, const QString& name);
    void ReceiveError(uint64_t generation, const QString& text);

    std::unique_ptr<TDirWatchThread> thread_;
    QObject* receiver_; // the worker's events go here; a child, so it lives as long as we do
    TDirWatchOptions options_ = DefaultDirWatchOptions;
    bool watchSubTree_ = true;
    QString directory_;
    bool directorySet_ = false;
    QString watchedPath_; // the folder names are joined to, fixed when the watch starts
    uint64_t generation_ = 0;
    // Counts posted events. Qt's event queue orders each event's creation before its delivery,
    // but with locks ThreadSanitizer cannot see; this release/acquire pair states it openly.
    std::atomic<uint64_t> handover_{0};
};
