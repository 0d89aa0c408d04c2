// The browser's work off the window thread: listing a folder, and making thumbnails (from a file,
// or from the bytes the catalogue stored) on a pool of workers that take the rows on screen first.
#pragma once

#include "core/qmUtils.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// One entry of a folder as the lister saw it.
struct TListEntry
{
    QString Name;
    bool IsDir = false;  // a folder, or a link to one
    bool IsFile = false; // a regular file, or a link to one
    int64_t Size = 0;
    TFileTime Write = 0; // last write, UTC
    // Only for a name that is not valid UTF-8: its bytes on disk. Name then shows it with
    // replacement characters, and names another file or none: nothing may act on the entry.
    QByteArray RawName;
};

// The folder list shows folders and the files whose format the imaging layer reads (by extension);
// other files, sockets, pipes, devices and dangling links are left out.
bool IncludeInFolderList(const TListEntry& entry);
// Whether the imaging layer reads files of this name's extension.
bool HasThumbnailExtension(const QString& name);

// The entries of folder that the folder list shows, sorted by type: folders first, then files by
// extension, each by name. Empty when the folder cannot be read. What a killed save, copy or replace
// of this program's left in the folder is removed (platform::RemoveLeftover); nothing else is.
// Names that are not valid UTF-8 are listed with their RawName.
std::vector<TListEntry> ListFolder(const QString& folder);

struct TThumbResult
{
    QString Path;
    QImage Image;       // fitted into the list's thumbnail box, upright; null when none was made
    QByteArray Stream;  // the encoded thumbnail the catalogue keeps; empty for a decoded one
    int ImageWidth = 0; // of the picture the thumbnail shows
    int ImageHeight = 0;
    TFileTime Write = 0; // the file's last write when it was read (made thumbnails)
    uint64_t Generation = 0;
    bool Decoded = false; // answers a stored thumbnail's decode, not a make
    // No thumbnail, because of a limit shared with other work (every decoder busy, memory while
    // others decoded, the deadline on a busy machine): one more try alone, when the machine is
    // idle, may make it.
    bool SharedLimit = false;
    bool MachineBusy = false; // the shared limit was the machine's load: the try waits for it
    QString Reason;           // why there is no thumbnail
};

// Makes the thumbnail of an image file: the Exif thumbnail when it has the picture's shape, else
// a DCT-scaled decode of a JPEG, else the imaging layer's reduced load; turned upright by the Exif
// orientation. Image is null when the file cannot be read.
TThumbResult MakeThumbnail(const QString& path);
// The picture of a stored thumbnail; null when the bytes are not one.
QImage DecodeThumbnail(const QByteArray& stream);

// A queue of thumbnail jobs worked off by a pool of its own; results come back on the window
// thread through Ready, tagged with the generation of the list they were queued for.
class TThumbLoader : public QObject
{
    Q_OBJECT

public:
    struct TJob
    {
        QString Path;
        QByteArray Stream; // stored thumbnail to decode; empty: make one from the file
    };

    explicit TThumbLoader(QObject* owner = nullptr);
    // Drops what is queued and waits for the jobs that are running.
    ~TThumbLoader() override;

    // Drops every queued job; results of jobs still running carry the old generation.
    void Reset(uint64_t generation);
    void Enqueue(TJob job);
    // Moves the queued jobs of these paths to the front, in this order.
    void Prioritise(const QStringList& paths);
    bool Idle() const;

signals:
    void Ready(const TThumbResult& result);

private:
    struct TShared
    {
        mutable std::mutex Lock;
        std::deque<TJob> Queue;
        uint64_t Generation = 0;
        int Running = 0;
        // Results on their way to the window thread; workers wait while too many are (Room).
        int Posted = 0;
        std::condition_variable Room;
        bool Stopping = false;
    };

    void StartWorker();
    static void Work(const std::shared_ptr<TShared>& shared, TThumbLoader* loader);

    std::shared_ptr<TShared> shared_;
    QThreadPool pool_;
};
