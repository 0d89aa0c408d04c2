#include "core/qmDm.h"

#include "base/MultiLang.h"
#include "core/AnsiText.h"
#include "core/DataBaseObj.h"
#include "core/ExeInfo.h"
#include "core/ViewState.h"
#include "core/qmExifValueLists.h"
#include "core/qmUtils.h"
#include "metadata/ExifReader.h"
#include "metadata/IOParams.h"
#include "platform/FileOps.h"
#include "platform/LocalPath.h"
#include "platform/ReadOnlyFile.h"
#include "platform/Volumes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sqlite3.h>

TDM* DM = nullptr;

namespace {

constexpr int ThumbBatchRows = 500;
constexpr int ThumbBatchMs = 1000;

void DefaultFatalMessage(const QString& text)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(), text);
    else
        qCritical("%s", qUtf8Printable(text));
}

void Fatal(const char* text)
{
    if (TDM::ShowFatalMessage)
        TDM::ShowFatalMessage(QString::fromLatin1(text));
}

void DefaultStartNotice(const QString& text)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMessageBox::warning(nullptr, QCoreApplication::applicationName(), text);
    else
        qWarning("%s", qUtf8Printable(text));
}

bool DefaultAskStartAnew(const QString& text)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    return QMessageBox::question(nullptr, QCoreApplication::applicationName(), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// The start-up error for a catalogue that cannot be used: the fixed first line, the file, the cause.
QString CanNotUseText(const char* first, const QString& catalog, const QString& cause)
{
    return QString::fromLatin1(first) + u'\n' + catalog + u'\n' + cause;
}

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool Taken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Looks at the file's header before the engine opens it. A catalogue cut short reads well until a
// missing page is needed, perhaps much later, so the size its header records is compared with the
// file's (not while a write-ahead log beside it may hold the pages). With the reason unless whole.
enum class THeader
{
    Whole,
    Damaged,
    Unreadable
};

THeader CheckHeader(const QString& path, QString& reason)
{
    std::string error;
    const auto file = platform::TReadOnlyFile::Open(platform::LocalPath(path), &error);
    if (!file) {
        reason = QString::fromLocal8Bit(error);
        return THeader::Unreadable;
    }
    uint8_t head[100];
    const size_t n = file->ReadAt(0, head, sizeof head);
    const uint64_t size = file->Size();
    if (size == 0) {
        reason = QStringLiteral("the file is empty");
        return THeader::Damaged;
    }
    if (n < 16 || std::memcmp(head, "SQLite format 3", 16) != 0) {
        reason = QStringLiteral("its first bytes are not those of a database");
        return THeader::Damaged;
    }
    if (n < sizeof head) {
        reason = QStringLiteral("it is cut short (%1 bytes)").arg(size);
        return THeader::Damaged;
    }
    const uint32_t pageSize =
        (uint32_t(head[16]) << 8 | head[17]) == 1 ? 65536 : uint32_t(head[16]) << 8 | head[17];
    const uint64_t pages = BigEndian32(head + 28);
    // The recorded page count holds only when written by the change the header counts.
    const bool countValid = BigEndian32(head + 24) == BigEndian32(head + 92);
    if (countValid && pages > 0 && QFileInfo(path + QStringLiteral("-wal")).size() == 0 &&
        size < pages * pageSize) {
        reason = QStringLiteral("it is cut short (%1 of %2 bytes)").arg(size).arg(pages * pageSize);
        return THeader::Damaged;
    }
    return THeader::Whole;
}

// A disk with less room than this counts as full: the engine and the copy need a few pages.
constexpr qint64 FullDiskBytes = 64 * 1024;

bool DiskFull(const QString& path, const QString& error)
{
    if (error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        return true;
    const std::optional<qint64> available = platform::AvailableBytes(path);
    return available && *available < FullDiskBytes;
}

// What a path to be made or written is to be.
enum class TPlace
{
    File,
    Folder
};

// Why path, a file or folder to be made or written, cannot be, in the words of a user: the first
// thing in its way (a file where a folder must be, a read-only folder or file, a full disk); the
// error as it was told otherwise.
QString CauseInWords(const QString& path, const QString& error, TPlace place = TPlace::File,
                     bool full = false)
{
    QString at = QDir::cleanPath(path);
    while (!Taken(at) && at != QFileInfo(at).absolutePath())
        at = QFileInfo(at).absolutePath();
    const QFileInfo found(at);
    if ((at != QDir::cleanPath(path) || place == TPlace::Folder) && !found.isDir())
        return QStringLiteral("a file stands where a folder must be: %1").arg(at);
    if (full || DiskFull(at, error))
        return QStringLiteral("the disk is full");
    if (!found.isWritable())
        return (found.isDir() ? QStringLiteral("the folder %1 is read-only")
                              : QStringLiteral("the file %1 is read-only"))
            .arg(at);
    if (at == QDir::cleanPath(path) && !QFileInfo(found.absolutePath()).isWritable())
        return QStringLiteral("the folder %1 is read-only").arg(found.absolutePath());
    return error;
}

// A free name beside the catalogue, with today's date, for keeping a damaged one aside.
QString AsideName(const QString& catalog)
{
    const QString base =
        catalog + QStringLiteral(".damaged-") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    for (int n = 2;; ++n) {
        const QString aside = n == 2 ? base : base + u'-' + QString::number(n - 1);
        if (!Taken(aside) && !Taken(aside + QStringLiteral("-wal")) && !Taken(aside + QStringLiteral("-shm")))
            return aside;
    }
}

// Gives the catalogue and its write-ahead files the name aside: nothing is deleted, and no log of
// the old file is left for a new one to read. On a failure all stays as it was.
bool KeepAside(const QString& catalog, const QString& aside, QString& reason)
{
    static const char* const suffixes[] = {"", "-wal", "-shm"};
    std::vector<const char*> moved;
    for (const char* suffix : suffixes) {
        const QString from = catalog + QLatin1String(suffix);
        if (*suffix && !Taken(from))
            continue;
        std::string error;
        if (!platform::RenameNoReplace(platform::LocalPath(from),
                                       platform::LocalPath(aside + QLatin1String(suffix)), &error)) {
            reason = QString::fromLocal8Bit(error);
            for (const char* back : moved)
                platform::RenameNoReplace(platform::LocalPath(aside + QLatin1String(back)),
                                          platform::LocalPath(catalog + QLatin1String(back)));
            return false;
        }
        moved.push_back(suffix);
    }
    return true;
}

// The local-time reading of a UTC file time, as a file time: older rows hold the time either way.
TFileTime LocalFileTime(TFileTime utc)
{
    return utc + TFileTime(int64_t(FileTimeToDateTimeEx(utc, false).offsetFromUtc()) * 10000000LL);
}

QString WithTrailingSeparator(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

std::function<void(const QString&)> TDM::ShowFatalMessage = DefaultFatalMessage;
std::function<bool(const QString&)> TDM::AskStartAnew = DefaultAskStartAnew;
std::function<void(const QString&)> TDM::ShowStartNotice = DefaultStartNotice;

TDM::TDM(QObject* owner, const QString& programFolder) : QObject(owner), programFolder_(programFolder)
{
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(ThumbBatchMs);
    QObject::connect(&flushTimer_, &QTimer::timeout, this, [this] { FlushThumbnails(); });
    FollowLoad(ImageMain.Progress);

    const QString catalog = GetCatalogPath();
    QString reason;
    if (!QFileInfo::exists(catalog) && !CreateCatalog(catalog, GetTemplatePath(), reason)) {
        if (ShowFatalMessage)
            ShowFatalMessage(CanNotUseText(MsgCanNotCreateDatabase, catalog,
                                           QStringLiteral("It cannot be made: %1.").arg(reason)));
        TerminateRequested = true;
        return;
    }
    qmDatabase.FileName = catalog;
    SetConnected(true);
    if (!Connected) {
        TerminateRequested = true;
        return;
    }
    // Found now rather than by the first save that it refuses.
    if (!CatalogWritable(reason) && ShowStartNotice)
        ShowStartNotice(CanNotUseText(MsgCanNotWriteDatabase, catalog,
                                      QStringLiteral("It cannot be written: %1. Backups cannot be stored, "
                                                     "so saves are refused until it can be written.")
                                          .arg(reason)));
    MetaReader = std::make_unique<TimgData>(255);
}

TDM::~TDM()
{
    CloseDatabase();
    if (DM == this)
        DM = nullptr;
}

QString TDM::GetTemplatePath() const
{
    QString folder = programFolder_;
    if (folder.isEmpty() && QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath();
    return WithTrailingSeparator(folder) + QStringLiteral("qm.dat");
}

QString TDM::GetCatalogPath() const
{
    return GetSpecialFolder(CSIDL_LOCAL_APPDATA) + QStringLiteral("/Norvale/Quillon/Common/qmdata.cch");
}

bool TDM::CreateCatalog(const QString& catalog, const QString& templ, QString& reason)
{
    const QString folder = QFileInfo(catalog).absolutePath();
    std::string error;
    if (!platform::MakeFolders(platform::LocalPath(folder), &error)) {
        reason = CauseInWords(folder, QString::fromLocal8Bit(error), TPlace::Folder);
        return false;
    }
    if (!QFileInfo(templ).isFile()) {
        reason = QStringLiteral("the template %1 is missing").arg(templ);
        return false;
    }
    // The copy appears whole or not at all and never replaces a catalogue: of two first starts at
    // once the second finds the first one's file and uses it. The catalogue is the user's alone.
    const std::string to = platform::LocalPath(catalog);
    if (!platform::CopyFile(platform::LocalPath(templ), to, &error)) {
        if (QFileInfo::exists(catalog))
            return true;
        reason = CauseInWords(catalog, QString::fromLocal8Bit(error));
        return false;
    }
    if (!platform::SetFileMode(to, 0600, &error)) {
        reason = QString::fromLocal8Bit(error);
        return false;
    }
    return true;
}

bool TDM::CatalogWritable(QString& reason) const
{
    if (!qmDatabase.ReadOnly() && QFileInfo(qmDatabase.FileName).isWritable())
        return true;
    reason = CauseInWords(qmDatabase.FileName, QStringLiteral("the engine opened it for reading only"));
    return false;
}

TSqliteDb& TDM::Catalog()
{
    FlushThumbnails();
    return qmDatabase;
}

bool TDM::OpenDatabase()
{
    if (!QFileInfo::exists(qmDatabase.FileName)) {
        Fatal(MsgDatabaseNotFound);
        return false;
    }
    QString reason;
    const TCatalogFault fault = ConnectCatalog(reason);
    if (fault == TCatalogFault::None)
        return true;
    QString cause;
    switch (fault) {
    case TCatalogFault::NotAFile:
        cause = QStringLiteral("The catalogue is not a file: %1.").arg(reason);
        break;
    case TCatalogFault::Held:
        cause =
            QStringLiteral("Another program holds the catalogue (%1). Close that program and start again.")
                .arg(reason);
        break;
    case TCatalogFault::Damaged:
        cause = QStringLiteral("The catalogue is damaged: %1.").arg(reason);
        break;
    default:
        cause = QStringLiteral("The catalogue cannot be read: %1.").arg(reason);
        break;
    }
    const QString failure = CanNotUseText(MsgCanNotReadDatabase, qmDatabase.FileName, cause);
    if (fault == TCatalogFault::Damaged)
        return StartAnew(failure);
    if (ShowFatalMessage)
        ShowFatalMessage(failure);
    return false;
}

TDM::TCatalogFault TDM::ConnectCatalog(QString& reason)
{
    const QString& path = qmDatabase.FileName;
    // The engine would open a FIFO and wait for a writer for good: the kind is looked at by name.
    if (!platform::IsRegularFile(platform::LocalPath(path))) {
        reason = QFileInfo(path).isDir() ? QStringLiteral("a folder is in its place")
                                         : QStringLiteral("a FIFO, a device or a socket is in its place");
        return TCatalogFault::NotAFile;
    }
    switch (CheckHeader(path, reason)) {
    case THeader::Damaged:
        return TCatalogFault::Damaged;
    case THeader::Unreadable:
        return TCatalogFault::Other;
    case THeader::Whole:
        break;
    }
    const TCatalogFault checked = CheckPages(reason);
    if (checked != TCatalogFault::None)
        return checked;
    int code = SQLITE_OK;
    QString engineText;
    if (!qmDatabase.Open(code, engineText))
        return FaultOf(code, engineText, reason);
    // Taking the write lock once shows, within the busy timeout, a program that holds the catalogue
    // here rather than at some later write.
    try {
        qmDatabase.Exec("BEGIN IMMEDIATE");
        qmDatabase.Exec("COMMIT");
    } catch (const ESqliteError& e) {
        TDataBaseObj(qmDatabase).RollbackQuietly();
        qmDatabase.Disconnect();
        return FaultOf(e.Code, QString::fromUtf8(e.what()), reason);
    }
    // Only now is anything written: a damaged file is kept aside as it was found.
    if (!qmDatabase.UseWriteAheadLog(code, engineText))
        return FaultOf(code, engineText, reason);
    TDataBaseVersion version(qmDatabase);
    QString failure;
    if (!version.Upgrade(failure)) {
        qmDatabase.Disconnect();
        return FaultOf(version.ErrorCode, failure, reason);
    }
    return TCatalogFault::None;
}

TDM::TCatalogFault TDM::CheckPages(QString& reason) const
{
    // Read through a connection that cannot write: the engine folds a write-ahead log into the file
    // when the last connection that may write closes, and a damaged catalogue stays as it was found,
    // file and log, until the user has answered. Only a write cut short in the old journal mode
    // needs a connection that may write: the engine undoes it before the file can be read at all.
    TSqliteDb reader;
    reader.FileName = qmDatabase.FileName;
    reader.BusyTimeoutMs = qmDatabase.BusyTimeoutMs;
    for (const bool forReading : {true, false}) {
        int code = SQLITE_OK;
        QString engineText;
        if (!(forReading ? reader.OpenForReading(code, engineText) : reader.Open(code, engineText)))
            return FaultOf(code, engineText, reason);
        // The schema, then every page of the file: a damaged catalogue shows here rather than at some
        // later read that would end the program.
        try {
            TSqliteStatement schema = reader.Prepare("SELECT count(*) FROM sqlite_master");
            schema.Step();
            schema.Reset();
            TSqliteStatement check = reader.Prepare("PRAGMA quick_check(1)");
            const QString verdict = check.Step() ? check.Text(0) : QString();
            if (verdict == QLatin1String("ok"))
                return TCatalogFault::None;
            reason = QStringLiteral("the check of the whole file found: %1").arg(verdict);
            return TCatalogFault::Damaged;
        } catch (const ESqliteError& e) {
            if (!forReading || e.Code != SQLITE_READONLY_ROLLBACK)
                return FaultOf(e.Code, QString::fromUtf8(e.what()), reason);
        }
        reader.Disconnect();
    }
    return TCatalogFault::None;
}

TDM::TCatalogFault TDM::FaultOf(int code, const QString& engineText, QString& reason) const
{
    reason = engineText;
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return TCatalogFault::Held;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return TCatalogFault::Damaged;
    case SQLITE_CANTOPEN: {
        // The engine makes its lock and log files beside the catalogue, also to read it.
        const QString folder = QFileInfo(qmDatabase.FileName).absolutePath();
        reason = QFileInfo(folder).isWritable() ? CauseInWords(qmDatabase.FileName, engineText)
                                                : QStringLiteral("the folder %1 is read-only").arg(folder);
        break;
    }
    case SQLITE_FULL:
        reason = CauseInWords(qmDatabase.FileName, engineText, TPlace::File, true);
        break;
    case SQLITE_IOERR:
        reason = DiskFull(qmDatabase.FileName, engineText)
                     ? QStringLiteral("the disk is full")
                     : QStringLiteral("the disk reported an error while reading or writing it (%1)").arg(engineText);
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        reason = CauseInWords(qmDatabase.FileName, engineText);
        break;
    default:
        break;
    }
    return TCatalogFault::Other;
}

bool TDM::StartAnew(const QString& failure)
{
    const QString catalog = qmDatabase.FileName;
    const QString aside = AsideName(catalog);
    // The path goes in last: a "%1" in the failure's text is not a place for it.
    const QString question = failure + QStringLiteral("\n\nKeep the damaged catalogue aside as\n") + aside +
                             QStringLiteral("\nand start with a new, empty one? The backups it holds stay in "
                                            "the kept file. No ends the program.");
    if (!AskStartAnew || !AskStartAnew(question))
        return false;
    QString reason;
    const bool keptAside = KeepAside(catalog, aside, reason);
    if (!keptAside) {
        if (ShowFatalMessage)
            ShowFatalMessage(CanNotUseText(
                MsgCanNotCreateDatabase, catalog,
                QStringLiteral("The damaged catalogue cannot be kept aside: %1.")
                    .arg(CauseInWords(aside, reason))));
        return false;
    }
    if (!CreateCatalog(catalog, GetTemplatePath(), reason)) {
        if (ShowFatalMessage)
            ShowFatalMessage(CanNotUseText(MsgCanNotCreateDatabase, catalog,
                                           QStringLiteral("The damaged catalogue is kept aside as %1; a new "
                                                          "one cannot be made: %2.")
                                               .arg(aside, reason)));
        return false;
    }
    const TCatalogFault fault = ConnectCatalog(reason);
    if (fault != TCatalogFault::None) {
        if (ShowFatalMessage)
            ShowFatalMessage(
                CanNotUseText(MsgCanNotReadDatabase, catalog,
                              QStringLiteral("The new catalogue cannot be read: %1.").arg(reason)));
        return false;
    }
    return true;
}

void TDM::CloseDatabase()
{
    FlushThumbnails();
    flushTimer_.stop();
    insertThumb_.reset();
    qmDatabase.Disconnect();
}

void TDM::SetConnected(bool value)
{
    if (value) {
        Connected = OpenDatabase();
    } else {
        Connected = false;
        CloseDatabase();
    }
}

bool TDM::CheckDatabaseVersion()
{
    if (!qmDatabase.Connected())
        return false;
    QString unused; // a failed check shows the start's own message
    return TDataBaseVersion(qmDatabase).Upgrade(unused);
}

int64_t TDM::SaveThumbnail(const TThumbInfo& item, bool isFolder)
{
    if (BrowserMode() == 1 || isFolder || !qmDatabase.Connected())
        return 0;
    const qsizetype slash = item.FileName.lastIndexOf(u'/');
    const QString folder = item.FileName.left(slash + 1);
    TFolderKeys keys;
    FolderHash(folder, keys);
    TDataBaseObj db(qmDatabase);
    try {
        if (!qmDatabase.InTransaction())
            pendingRows_ = 0;
        db.StartTransaction();
        if (!insertThumb_)
            insertThumb_ = qmDatabase.Prepare(
                "INSERT INTO FILES (FOLDERNAME, FILENAME, FOLDERHASH, MODIFIED, TAGS, STARS, IMAGEWIDTH, "
                "IMAGEHEIGHT, THUMBNAIL, COMMENTS) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?7, ?8, '')");
        TSqliteStatement& insert = *insertThumb_;
        insert.Reset();
        insert.Bind(1, folder).Bind(2, item.FileName.mid(slash + 1)).Bind(3, int64_t(keys.Min));
        // The time the thumbnail was made from: a file rewritten meanwhile must not be stored as
        // current with the old picture.
        const TFileTime written =
            item.FileDateTime != 0 ? item.FileDateTime : ReadFileTimes(item.FileName).Write;
        insert.Bind(4, int64_t(written)).Bind(5, item.ExifText);
        insert.Bind(6, int64_t(item.ImageWidth)).Bind(7, int64_t(item.ImageHeight));
        insert.BindBlob(8, item.ThumbStream);
        insert.Step();
        insert.Reset();
    } catch (const ESqliteError&) {
        // A thumbnail that cannot be stored is made again next time; nothing to report.
        db.RollbackQuietly();
        pendingRows_ = 0;
        return 0;
    }
    const int64_t id = qmDatabase.LastInsertRowId();
    if (++pendingRows_ >= ThumbBatchRows)
        FlushThumbnails();
    else if (!flushTimer_.isActive() && QCoreApplication::instance())
        flushTimer_.start();
    return id;
}

void TDM::FlushThumbnails()
{
    flushTimer_.stop();
    if (pendingRows_ == 0)
        return;
    pendingRows_ = 0;
    TDataBaseObj db(qmDatabase);
    try {
        db.Commit();
    } catch (const ESqliteError&) {
        db.RollbackQuietly();
    }
}

int TDM::BrowserMode() const
{
    return view_ ? view_->BrowserMode : 0;
}

bool TDM::LoadThumbnails(TThumbsCache& cache, const QString& folder, const TFileWriteTimes& writeTimes,
                         bool withStreams, QString& reason)
{
    try {
        ReadThumbnailRows(cache, folder, writeTimes, withStreams);
        return true;
    } catch (const ESqliteError& e) {
        reason = QString::fromUtf8(e.what());
        return false;
    }
}

void TDM::ReadThumbnailRows(TThumbsCache& cache, const QString& folder, const TFileWriteTimes& writeTimes,
                            bool withStreams)
{
    if (BrowserMode() == 1 || !qmDatabase.Connected())
        return;
    FlushThumbnails();
    const QString dir = WithTrailingSeparator(folder);
    TFolderKeys keys;
    FolderHash(dir, keys);

    // The folder key alone is shared by anagram and deep folders: the name decides.
    TSqliteStatement count =
        qmDatabase.Prepare("SELECT COUNT(*) FROM FILES WHERE FOLDERHASH = ?1 AND FOLDERNAME = ?2");
    count.Bind(1, int64_t(keys.Min)).Bind(2, dir);
    const int64_t rows = count.Step() ? count.Int64(0) : 0;
    const double step = rows > 0 ? 100.0 / double(rows) : 0.0;

    emit StatusProgressReset();
    emit BusyChanged(true);
    struct Restore
    {
        TDM* dm;
        ~Restore()
        {
            emit dm->BusyChanged(false);
            emit dm->StatusProgressReset();
        }
    } restore{this};

    TSqliteStatement query = qmDatabase.Prepare(
        "SELECT ID, FILENAME, MODIFIED, TAGS, STARS, IMAGEWIDTH, IMAGEHEIGHT, THUMBNAIL, COMMENTS, "
        "INFO IS NOT NULL, ISFOLDER FROM FILES WHERE FOLDERHASH = ?1 AND FOLDERNAME = ?2");
    query.Bind(1, int64_t(keys.Min)).Bind(2, dir);
    std::vector<int64_t> stale;
    int counter = 1;
    while (query.Step()) {
        if (!query.IsNull(10) && query.Int64(10) != 0)
            continue;
        const QString name = query.Text(1);
        const TFileTime stored = TFileTime(query.Int64(2));
        const auto written = writeTimes.constFind(name);
        const bool current = !query.IsNull(2) && written != writeTimes.cend() &&
                             (stored == *written || stored == LocalFileTime(*written));
        if (!current) {
            stale.push_back(query.Int64(0));
        } else {
            TThumbInfo item;
            item.FileName = dir + name;
            item.FileDateTime = stored;
            item.ImageWidth = int(query.Int64(5));
            item.ImageHeight = int(query.Int64(6));
            if (!query.IsNull(3))
                item.ExifText = query.Text(3);
            if (!query.IsNull(8))
                item.Comment = query.Text(8);
            item.Compressed = query.Int64(4) != 0;
            item.ID = query.Int64(0);
            item.HasInfo = query.Int64(9) != 0;
            if (withStreams)
                item.ThumbStream = query.Blob(7);
            cache.push_back(std::move(item));
        }
        emit StatusProgress(int(std::nearbyint(counter * step)));
        ++counter;
    }
    if (stale.empty())
        return;

    // Stale rows of the folder go in one transaction.
    TDataBaseObj db(qmDatabase);
    // On an error the rows stay and are found stale again next time.
    QString unused;
    db.RunInTransaction(
        [&] {
            TSqliteStatement remove = qmDatabase.Prepare("DELETE FROM FILES WHERE ID = ?1");
            for (int64_t id : stale) {
                remove.Reset();
                remove.Bind(1, id);
                remove.Step();
            }
        },
        unused);
}

bool TDM::ReadThumbnail(int64_t id, const QString& path, QByteArray& stream, QString& reason)
{
    stream.clear();
    if (!qmDatabase.Connected()) {
        reason = QStringLiteral("The catalogue is not open");
        return false;
    }
    // No flush first: rows still pending are in this connection's own transaction, and it sees them.
    const qsizetype slash = path.lastIndexOf(u'/');
    try {
        TSqliteStatement query = qmDatabase.Prepare(
            "SELECT THUMBNAIL FROM FILES WHERE ID = ?1 AND FOLDERNAME = ?2 AND FILENAME = ?3");
        query.Bind(1, id).Bind(2, path.left(slash + 1)).Bind(3, path.mid(slash + 1));
        if (query.Step())
            stream = query.Blob(0);
    } catch (const ESqliteError& e) {
        reason = QString::fromUtf8(e.what());
        return false;
    }
    if (stream.isEmpty()) {
        reason = QStringLiteral("No thumbnail of %1 is stored").arg(path);
        return false;
    }
    return true;
}

QString VersionPrefix(const QString& version, int n)
{
    int dots = 0;
    for (qsizetype i = 0; i < version.size(); ++i) {
        if (version[i] == u'.' && ++dots == n)
            return version.left(i);
    }
    return version;
}

QString TDM::GetVersion(int n) const
{
    return VersionPrefix(TExeInfo::FileVersion(), n);
}

QString TDM::GetTitle() const
{
    return QStringLiteral("Quillon Rozo ") + GetVersion(2);
}

void TDM::ImageMainProgress(int percentage)
{
    emit StatusProgress(percentage);
}

void TDM::ImageMainFinishWork()
{
    emit StatusProgressReset();
}

void TDM::FollowLoad(TLoadProgress& progress)
{
    progress.ShowAfterMs = loadShowAfterMs_;
    // The load may run on any thread: from another one the calls arrive queued, in order.
    QObject::connect(&progress, &TLoadProgress::Progress, this, &TDM::ImageMainProgress);
    QObject::connect(&progress, &TLoadProgress::FinishWork, this, &TDM::ImageMainFinishWork);
}

void TDM::SetLoadShowAfterMs(int milliseconds)
{
    loadShowAfterMs_ = milliseconds;
    ImageMain.Progress.ShowAfterMs = milliseconds;
}

QString TDM::GetStatusText() const
{
    return StatusTextOf(ImageMain.Params,
                        [](const QString& key) { return LangObj ? LangObj->Translate(key) : key; });
}

QString StatusTextOf(const TIOParamsVals& params, const std::function<QString(const QString&)>& tr)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const QString path = QString::fromStdU16String(params.FILENAME);
    const QFileInfo info(path);

    TFileDateTimes times;
    GetFileTimes(path, false, times);
    // Not every file system records a creation time; the write time stands in then.
    const QDateTime created = times.Creation.isValid() ? times.Creation : times.Write;
    QString filePart = locale.toString(created.date(), QLocale::ShortFormat) + QStringLiteral("; ") +
                       locale.toString(double(params.WIDTH) * double(params.HEIGHT) / 1000000.0, 'f', 1) +
                       QStringLiteral("Mpx ") + QString::number(params.WIDTH) + u'x' +
                       QString::number(params.HEIGHT) + QStringLiteral("; ") + FileSizeToText(path) + u' ' +
                       info.suffix().toUpper();
    filePart.replace(u',', u'.');

    // The Exif part names only what the file holds: a 0 is a value the camera did not record, and its
    // ISO or shortest exposure time would describe another photograph.
    QStringList exif;
    if (params.EXIF_HASEXIF) {
        if (params.EXIF_ISOSPEEDRATINGS[0] != 0)
            exif.append(QStringLiteral("ISO ") + QString::number(params.EXIF_ISOSPEEDRATINGS[0]));
        if (params.EXIF_EXPOSURETIME > 0)
            exif.append(NearestListValue(ExposureTimeValues, params.EXIF_EXPOSURETIME) + u' ' +
                        tr(QStringLiteral("cap_sec")));
        if (params.EXIF_FNUMBER != 0)
            exif.append(u'F' + locale.toString(params.EXIF_FNUMBER, 'g', 15));
        if (params.EXIF_FOCALLENGTH != 0)
            exif.append(locale.toString(params.EXIF_FOCALLENGTH, 'g', 15) + u' ' +
                        tr(QStringLiteral("cap_mm")));
        if (params.EXIF_EXPOSUREBIASVALUE != 0)
            exif.append(locale.toString(params.EXIF_EXPOSUREBIASVALUE, 'f', 2) + QStringLiteral(" EV;"));
    }
    const QString exifPart =
        exif.isEmpty() ? QString() : QStringLiteral("EXIF: ") + exif.join(QStringLiteral("; "));

    QString text = tr(QStringLiteral("cap_file")) + QStringLiteral(":(") + info.fileName() +
                   QStringLiteral(") ") + filePart + QStringLiteral(". ") + exifPart;
    // The camera follows the Exif part, or the file part directly when the file has no exposure data.
    const QString separator = exifPart.isEmpty() ? QString() : QStringLiteral("; ");
    const QString model = TrimControls(WideStrUpToNul(ExifAsciiToText(params.EXIF_MODEL)));
    const QString make = TrimControls(WideStrUpToNul(ExifAsciiToText(params.EXIF_MAKE)));
    if (!params.EXIF_MODEL.empty())
        text += separator + tr(QStringLiteral("camera_model")) + QStringLiteral(": ") + model;
    if (!params.EXIF_MAKE.empty())
        text += (params.EXIF_MODEL.empty() ? separator : QStringLiteral("; ")) +
                tr(QStringLiteral("camera_make")) + QStringLiteral(": ") + make + u' ';
    return text;
}
