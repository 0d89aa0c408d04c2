// The data module: created first at start-up and alive until the program ends. It owns the catalogue
// (thumbnail cache and metadata backups), the current image with its metadata record, and builds the
// summary line, title and version texts.
#pragma once

#include "core/SqliteDb.h"
#include "core/qmUtils.h"
#include "imaging/Histogram.h"
#include "imaging/ImageIO.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TimgData;
struct TViewState;

// One thumbnail of the browser's cache with the fields the catalogue keeps for it.
struct TThumbInfo
{
    QString FileName;           // full path
    TFileTime FileDateTime = 0; // the file's last-write time (UTC) when the thumbnail was stored
    int ImageWidth = 0;         // of the thumbnail's source
    int ImageHeight = 0;
    QString ExifText;
    QString Comment;
    bool Compressed = false;
    int64_t ID = 0; // catalogue row; 0 for an item not read from it
    bool HasInfo = false;
    QByteArray ThumbStream; // the encoded thumbnail image
};

using TThumbsCache = std::vector<TThumbInfo>;

// The last-write times (UTC) of a folder's files by file name, as the caller read them.
using TFileWriteTimes = QHash<QString, TFileTime>;

// Fixed English start-up errors: shown before any language file is read.
inline constexpr const char* MsgDatabaseNotFound = "Error. Database file not found";
inline constexpr const char* MsgCanNotCreateDatabase = "Error. Can not create database file";
inline constexpr const char* MsgCanNotReadDatabase = "Error. Can not read database file";
inline constexpr const char* MsgCanNotWriteDatabase = "The catalogue cannot be written";

class TDM : public QObject
{
    Q_OBJECT

public:
    // programFolder: where the template "qm.dat" lies; empty for the program's own folder.
    explicit TDM(QObject* owner = nullptr, const QString& programFolder = {});
    ~TDM() override;

    // Shows a fatal start-up message. Settable before the module is created (tests collect the
    // messages); by default a message box when there is a widget application, else standard error.
    static std::function<void(const QString&)> ShowFatalMessage;
    // Asks, with the start-up error of a damaged catalogue, whether to keep that file aside and go
    // on with a new one: true for yes. Settable like ShowFatalMessage; by default a question box
    // with No preselected when there is a widget application, else no.
    static std::function<bool(const QString&)> AskStartAnew;
    // Tells, at start, of a catalogue that can be read but not written; the program goes on. Settable
    // like ShowFatalMessage; by default a warning box when there is a widget application, else
    // standard error.
    static std::function<void(const QString&)> ShowStartNotice;

    // The catalogue, for every access but the thumbnail rows': pending thumbnail rows are written
    // first, so that no reader misses them and a failing statement rolls back only its own work.
    TSqliteDb& Catalog();

    bool Connected = false;
    // The current image; its record is what the metadata panels read and write.
    TImageIO ImageMain;
    // The histogram of the current image or its thumbnail, for the information panel.
    TImageProcessor ImageProc1;
    // The reader library's file object for the maker-notes panel; none after a failed start.
    std::unique_ptr<TimgData> MetaReader;
    // Set with a fatal start-up error: the program must end without a main window.
    bool TerminateRequested = false;

    QString GetTemplatePath() const;
    QString GetCatalogPath() const;
    bool OpenDatabase();
    void CloseDatabase();
    void SetConnected(bool value);
    // Brings the catalogue schema to the current version; false when it cannot be read or upgraded.
    bool CheckDatabaseVersion();

    // Appends the item's row to FILES (not for folders or in search-result mode); MODIFIED is the
    // item's FileDateTime (the time the file had when its thumbnail was made), the file's current
    // one when that is 0. Rows are written in batches: at most a second or 500 rows later, and
    // before any other catalogue access. The row's ID; 0 when nothing was stored.
    int64_t SaveThumbnail(const TThumbInfo& item, bool isFolder);
    // The main window's display state, read for its browser mode; not owned (none: mode 0).
    void SetViewState(const TViewState* view) { view_ = view; }
    // Writes the pending thumbnail rows.
    void FlushThumbnails();
    // Fills cache from the rows of folder whose file has the stored time in writeTimes (in UTC, or
    // in local time as older rows hold it); the other rows are deleted. The files themselves are
    // not looked at: the caller read their times, off the window thread. Without streams, ThumbStream
    // stays empty: a large folder's thumbnails are then read one by one with ReadThumbnail as they are
    // shown. False with the engine's text when the catalogue cannot be read.
    bool LoadThumbnails(TThumbsCache& cache, const QString& folder, const TFileWriteTimes& writeTimes,
                        bool withStreams, QString& reason);
    // The thumbnail stored in row id, when the row is still the one of the file path (full path);
    // false with the reason otherwise (the row went, or the catalogue cannot be read).
    bool ReadThumbnail(int64_t id, const QString& path, QByteArray& stream, QString& reason);

    // The summary line of the current image.
    QString GetStatusText() const;
    QString GetTitle() const;
    QString GetVersion(int n) const;

    // How far the current image's load has come (only loads long enough to notice report), and
    // its end: the status bar's progress display follows.
    void ImageMainProgress(int percentage);
    void ImageMainFinishWork();
    // Sends the progress of a whole-image load to the handlers above, as the current image's: the
    // current image, copy and print, the viewer's and the histogram's decodes. Called by the thread
    // that loads, before the load; from a worker the reports arrive queued.
    void FollowLoad(TLoadProgress& progress);
    // How long a followed load runs before its progress shows (tests shorten it).
    void SetLoadShowAfterMs(int milliseconds);

signals:
    // Progress of reading a folder's thumbnail rows, in percent; reset before and after.
    void StatusProgress(int percentage);
    void StatusProgressReset();
    // Reading a folder's thumbnail rows starts (true) or ends (false).
    void BusyChanged(bool busy);

private:
    enum class TCatalogFault
    {
        None,
        NotAFile, // a folder, a FIFO, a device or a socket in its place
        Held,     // another program keeps it locked
        Damaged,  // not a database, cut short or corrupt
        Other,    // cannot be read for another reason (rights, input/output)
    };

    // Makes the catalogue's folder and copies the template there; false with the cause in a user's
    // words.
    bool CreateCatalog(const QString& catalog, const QString& templ, QString& reason);
    // Connects qmDatabase's file, takes its write lock once, checks every page and brings the schema
    // to the current version; otherwise the fault with its reason, not connected. Nothing that could
    // block (a FIFO in its place) is opened.
    TCatalogFault ConnectCatalog(QString& reason);
    // Reads the schema and every page of the catalogue, writing nothing; Damaged with the finding,
    // or the fault of the engine's error.
    TCatalogFault CheckPages(QString& reason) const;
    // The fault an engine error stands for, with its cause in a user's words where one is known.
    TCatalogFault FaultOf(int code, const QString& engineText, QString& reason) const;
    // False, with the cause, when the connected catalogue can be read but not written.
    bool CatalogWritable(QString& reason) const;
    // The damaged catalogue is kept aside and a new one made from the template and connected: false
    // when the user declined or that failed (then shown).
    bool StartAnew(const QString& failure);
    // LoadThumbnails; engine errors raise ESqliteError.
    void ReadThumbnailRows(TThumbsCache& cache, const QString& folder, const TFileWriteTimes& writeTimes,
                           bool withStreams);
    // The main window's browser mode; 0 without a view of its state.
    int BrowserMode() const;
    const TViewState* view_ = nullptr;
    // Read by the workers that follow their loads.
    std::atomic<int> loadShowAfterMs_{TLoadProgress::DefaultShowAfterMs};

    TSqliteDb qmDatabase;
    QString programFolder_;
    QTimer flushTimer_;
    std::optional<TSqliteStatement> insertThumb_;
    int pendingRows_ = 0;
};

extern TDM* DM;

// The summary line of an image (the ribbon's caption), from its record; tr gives the language texts.
QString StatusTextOf(const TIOParamsVals& params, const std::function<QString(const QString&)>& tr);
// The version text cut before its n-th "."; the whole text when it has fewer dots.
QString VersionPrefix(const QString& version, int n);
