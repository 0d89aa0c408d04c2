#include "core/qmDataHelper.h"

#include "CatalogFixture.h"
#include "core/CatalogPaths.h"
#include "platform/FileStamp.h"
#include "platform/LocalPath.h"

#include <QFile>
#include <cstring>

using namespace catalogtest;

namespace {

// A catalogue upgraded to the current schema.
fs::path MakeCatalog(const fs::path& dir)
{
    const fs::path file = CopyTemplate(dir);
    TSqliteDb db;
    db.FileName = Q(file);
    QString reason;
    EXPECT_TRUE(db.Connect(reason) && TDataBaseVersion(db).Upgrade(reason)) << reason.toStdString();
    return file;
}

struct Catalog
{
    testsupport::TempDir dir;
    fs::path file = MakeCatalog(dir.path());
    TSqliteDb db;
    Catalog() { db.FileName = Q(file); }
};

std::string Upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

TEST(PathHash, EqualsMd5sumOfThePathExactlyAsGiven)
{
    if (!testsupport::HaveProgram("md5sum"))
        GTEST_SKIP() << "md5sum not installed";
    testsupport::TempDir dir;
    const QString paths[] = {
        QStringLiteral("/home/anna/Photos/A.jpg"),
        QStringLiteral("/home/anna/Photos/a.jpg"),
        QStringLiteral("/home/anna/Fotos/Ärger €.JPG"),
        QStringLiteral(""),
    };
    for (const QString& path : paths) {
        const QByteArray bytes = QFile::encodeName(path);
        testsupport::WriteFileBytes(dir / "path", std::vector<uint8_t>(bytes.begin(), bytes.end()));
        std::string out;
        ASSERT_EQ(testsupport::RunProgram({"md5sum", (dir / "path").string()}, &out), 0);
        EXPECT_EQ(PathHash(path).toStdString(), Upper(out.substr(0, 32))) << path.toStdString();
    }
    // Linux names are case-sensitive: one key per file.
    EXPECT_NE(PathHash(QStringLiteral("/p/A.jpg")), PathHash(QStringLiteral("/p/a.jpg")));
}

TEST(Backup, StoredBytesAreUtf16WithMarkAndCrLf)
{
    REQUIRE_SQLITE3();
    Catalog c;
    TDataHelper helper(c.db);
    QString reason;
    ASSERT_TRUE(helper.StoreBackup(QStringLiteral("/p/x.jpg"),
                                   {QStringLiteral("A=1"), QString::fromUtf8("Ä=€")}, reason))
        << reason.toStdString();
    c.db.Disconnect();
    const std::string key = PathHash(QStringLiteral("/p/x.jpg")).toStdString();
    EXPECT_EQ(Sql(c.file, "SELECT hex(BACKUP) FROM IMAGES WHERE PATHHASH = '" + key + "'"),
              "FFFE"
              "41003D0031000D000A00"
              "C4003D00AC200D000A00");
}

TEST(Backup, StoringTwiceKeepsOneRowWithTheLastLines)
{
    REQUIRE_SQLITE3();
    Catalog c;
    const QString path = QStringLiteral("/p/x.jpg");
    {
        TDataHelper helper(c.db);
        QString reason;
        EXPECT_TRUE(helper.StoreBackup(path, {QStringLiteral("Make=Old")}, reason));
        EXPECT_TRUE(helper.StoreBackup(path, {QStringLiteral("Make=New"), QStringLiteral("Model=")}, reason));
        QStringList lines;
        EXPECT_TRUE(helper.LoadBackup(path, lines, reason));
        EXPECT_EQ(lines, QStringList({QStringLiteral("Make=New"), QStringLiteral("Model=")}));
    }
    c.db.Disconnect();
    EXPECT_EQ(Sql(c.file, "SELECT count(*) FROM IMAGES"), "1");
}

TEST(Backup, PathsDifferingByCaseDoNotShareABackup)
{
    Catalog c;
    TDataHelper helper(c.db);
    QString reason;
    ASSERT_TRUE(helper.StoreBackup(QStringLiteral("/p/A.jpg"), {QStringLiteral("Make=A")}, reason));
    EXPECT_TRUE(helper.HasBackup(QStringLiteral("/p/A.jpg"), reason));
    EXPECT_FALSE(helper.HasBackup(QStringLiteral("/p/a.jpg"), reason));

    QStringList lines{QStringLiteral("untouched")};
    EXPECT_FALSE(helper.LoadBackup(QStringLiteral("/p/a.jpg"), lines, reason));
    EXPECT_EQ(lines, QStringList{QStringLiteral("untouched")});
}

TEST(Backup, LoadDetectsByteOrderMark)
{
    REQUIRE_SQLITE3();
    struct Row
    {
        const char* name;
        const char* hex; // BACKUP as stored by an older or foreign writer
        QStringList lines;
    };
    const Row rows[] = {
        {"Utf16LE", "FFFE41003D00C4000D000A00", {QString::fromUtf8("A=Ä")}},
        {"Utf16BE", "FEFF0041003D00C4000D000A", {QString::fromUtf8("A=Ä")}},
        {"Utf8WithMark", "EFBBBF413DC3840D0A423D32", {QString::fromUtf8("A=Ä"), QStringLiteral("B=2")}},
        {"Utf8", "413DC3840A423D32", {QString::fromUtf8("A=Ä"), QStringLiteral("B=2")}},
        {"Latin1", "413DC40D423D320D0A", {QString::fromUtf8("A=Ä"), QStringLiteral("B=2")}},
        {"Empty", "", {}},
    };
    Catalog c;
    for (const Row& row : rows) {
        const std::string key = PathHash(QString::fromLatin1(row.name)).toStdString();
        Sql(c.file, "INSERT INTO IMAGES (PATHHASH, BACKUP) VALUES ('" + key + "', X'" + row.hex + "')");
        QStringList lines{QStringLiteral("old")};
        TDataHelper helper(c.db);
        QString reason;
        EXPECT_TRUE(helper.LoadBackup(QString::fromLatin1(row.name), lines, reason)) << row.name;
        EXPECT_EQ(lines, row.lines) << row.name;
    }
}

TEST(Backup, StoreReportsFailure)
{
    testsupport::TempDir dir;
    // Not upgraded: no IMAGES table.
    TSqliteDb db;
    db.FileName = Q(CopyTemplate(dir.path()));
    TDataHelper helper(db);
    EXPECT_TRUE(db.Connected());
    QString reason;
    EXPECT_FALSE(helper.StoreBackup(QStringLiteral("/p/x.jpg"), {QStringLiteral("A=1")}, reason));
    EXPECT_FALSE(db.InTransaction());
    reason.clear();
    EXPECT_FALSE(helper.HasBackup(QStringLiteral("/p/x.jpg"), reason));
    EXPECT_TRUE(reason.contains(QStringLiteral("IMAGES"))) << reason.toStdString();
}

TEST(Backup, SecondInstanceHoldingTheWriteLock)
{
    Catalog c;
    TSqliteDb other;
    other.FileName = c.db.FileName;
    QString reason;
    ASSERT_TRUE(other.Connect(reason)) << reason.toStdString();
    other.Exec("BEGIN IMMEDIATE");

    c.db.BusyTimeoutMs = 50;
    TDataHelper helper(c.db);
    // Readers are not blocked by the other writer (write-ahead log); a store waits, then fails.
    EXPECT_FALSE(helper.HasBackup(QStringLiteral("/p/x.jpg"), reason));
    EXPECT_FALSE(helper.StoreBackup(QStringLiteral("/p/x.jpg"), {QStringLiteral("A=1")}, reason));

    other.Exec("COMMIT");
    EXPECT_TRUE(helper.StoreBackup(QStringLiteral("/p/x.jpg"), {QStringLiteral("A=1")}, reason));
    EXPECT_TRUE(helper.HasBackup(QStringLiteral("/p/x.jpg"), reason));
}

// A backup names the file it was made of; a save (a new file in the old one's place) keeps it with
// the new file; a move or a copy by the program carries it to the file's new place, also to another
// inode when size and write time came along; a file another program put at that path is not taken for it.
TEST(Backup, NamesTheFileItWasMadeOfAndFollowsItWhereTheProgramTakesIt)
{
    REQUIRE_SQLITE3();
    Catalog c;
    const fs::path photos = c.dir / "photos";
    fs::create_directories(photos / "sub");
    const auto path = [&](const char* name) { return Q(photos / name); };
    const auto write = [&](const char* name, const char* text) {
        const fs::path temp = photos / "temp";
        testsupport::WriteFileBytes(temp, std::vector<uint8_t>(text, text + std::strlen(text)));
        fs::rename(temp, photos / name); // a new inode, as a safe write makes
    };
    const auto owner = [&](const char* name) {
        QString reason;
        const std::optional<TBackupInfo> info = TDataHelper(c.db).BackupInfo(path(name), reason);
        EXPECT_TRUE(info) << name << reason.toStdString();
        return info ? info->Owner : std::nullopt;
    };
    write("a.jpg", "first");
    TDataHelper helper(c.db);
    QString reason;
    ASSERT_TRUE(helper.StoreBackup(path("a.jpg"), {QStringLiteral("Make=Old")}, reason))
        << reason.toStdString();
    EXPECT_EQ(owner("a.jpg"), BackupOwnerOf(path("a.jpg")));
    QString unused;
    ASSERT_TRUE(helper.BackupInfo(path("a.jpg"), unused)->Stored);

    // Our save: a new file; once kept, the backup is its own again.
    write("a.jpg", "second");
    EXPECT_NE(owner("a.jpg"), BackupOwnerOf(path("a.jpg")));
    ASSERT_TRUE(helper.KeepBackupOwner(path("a.jpg"), reason)) << reason.toStdString();
    EXPECT_EQ(owner("a.jpg"), BackupOwnerOf(path("a.jpg")));

    // Copied with its times (as to another disk): the copy is a new inode of the same size and time.
    fs::copy_file(photos / "a.jpg", photos / "sub" / "a.jpg");
    platform::WriteFileStamp(platform::LocalPath(path("sub/a.jpg")),
                             *platform::ReadFileStamp(platform::LocalPath(path("a.jpg"))));
    ASSERT_TRUE(TCatalogPaths(c.db).Copied(path("a.jpg"), path("sub/a.jpg"), reason)) << reason.toStdString();
    EXPECT_EQ(owner("sub/a.jpg"), BackupOwnerOf(path("sub/a.jpg")));
    EXPECT_EQ(owner("a.jpg"), BackupOwnerOf(path("a.jpg")));

    // Replaced by another program, then moved by ours: the backup moves along, still not this file's.
    write("a.jpg", "another program's");
    fs::rename(photos / "a.jpg", photos / "b.jpg");
    ASSERT_TRUE(TCatalogPaths(c.db).Moved(path("a.jpg"), path("b.jpg"), reason)) << reason.toStdString();
    ASSERT_TRUE(owner("b.jpg"));
    EXPECT_NE(owner("b.jpg"), BackupOwnerOf(path("b.jpg")));
    EXPECT_FALSE(helper.BackupInfo(path("a.jpg"), unused));
}
