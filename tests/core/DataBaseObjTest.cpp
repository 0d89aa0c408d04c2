/*
 * Tests the catalogue database: TDataBaseVersion raising a catalogue to version 4 from several
 * starting states, reading and writing the version when SETTINGS is gone, connecting to a file
 * that is no database or does not exist, and the switch to the write-ahead log. Each test works on
 * a fresh copy of the template in a temporary directory, opens it through TSqliteDb, and after
 * Disconnect inspects the file with the sqlite3 tool. Tests that query through the tool skip when
 * it is not installed.
 */
#include "core/DataBaseObj.h"

#include "CatalogFixture.h"

#include <cstring>

using namespace catalogtest;

namespace {

// One starting state of a catalogue and what Upgrade must leave behind.
struct UpgradeCase
{
    const char* name;
    const char* setup; // run with sqlite3 on a fresh template copy first; empty for none
    bool result;
    const char* version; // the version row(s) afterwards
    bool images;         // IMAGES is a table afterwards
};

// The template is upgraded to 4 and gains IMAGES, while a version already at 4 gets no IMAGES, so
// Upgrade adds the table only while upgrading. A view named IMAGES blocks the table and leaves the
// template's version, 2, in place.
const UpgradeCase upgradeCases[] = {
    {"FreshTemplate", "", true, "4", true},
    {"MissingVersionRowIsInserted", "DELETE FROM SETTINGS", true, "4", true},
    {"UnreadableVersionCountsAsMissing", "UPDATE SETTINGS SET VALUE = 'x'", true, "4", true},
    {"CurrentVersionLeftAlone", "UPDATE SETTINGS SET VALUE = 4", true, "4", false},
    // IMAGES already there (a catalogue of version 3, or an older one that has it): it gets the
    // columns that name each backup's file, its backups are kept.
    {"OldVersionWithImages",
     "CREATE TABLE IMAGES (PATHHASH VARCHAR(32) PRIMARY KEY, BACKUP BLOB); INSERT INTO IMAGES VALUES ('A', "
     "x'01')",
     true, "4", true},
    {"VersionThree",
     "CREATE TABLE IMAGES (PATHHASH VARCHAR(32) PRIMARY KEY, BACKUP BLOB); INSERT INTO IMAGES VALUES ('A', "
     "x'01'); "
     "UPDATE SETTINGS SET VALUE = 3",
     true, "4", true},
    // IMAGES cannot be made: the version would skip the upgrade for good, so it is not recorded.
    {"ImagesNotCreatedKeepsOldVersion", "CREATE VIEW IMAGES AS SELECT 1 AS PATHHASH", false, "2", false},
};

class UpgradeTest : public ::testing::TestWithParam<UpgradeCase>
{
};

} // namespace

TEST_P(UpgradeTest, ReachesTheCurrentVersionOnlyWithImages)
{
    REQUIRE_SQLITE3();
    const UpgradeCase& c = GetParam();
    testsupport::TempDir dir;
    const fs::path file = CopyTemplate(dir.path());
    // A case with an empty setup string runs no SQL before opening.
    if (*c.setup)
        Sql(file, c.setup);

    TSqliteDb db;
    db.FileName = Q(file);
    QString reason;
    ASSERT_TRUE(db.Connect(reason)) << reason.toStdString();
    TDataBaseVersion version(db);
    EXPECT_EQ(version.Upgrade(reason), c.result);
    // A failure says why.
    EXPECT_EQ(reason.isEmpty(), c.result) << reason.toStdString();
    db.Disconnect();

    EXPECT_EQ(Sql(file, "SELECT VALUE FROM SETTINGS WHERE PARAM = 'version'"), c.version);
    EXPECT_EQ(Sql(file, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'IMAGES'"),
              c.images ? "1" : "0");
    // Old backups stay, the file each was made of unknown.
    if (std::strstr(c.setup, "x'01'")) {
        EXPECT_EQ(
            Sql(file,
                "SELECT PATHHASH || ' ' || hex(BACKUP) || ' ' || coalesce(OWNERINODE, 'unknown') || ' ' "
                "|| coalesce(STORED, 'unknown') FROM IMAGES"),
            "A 01 unknown unknown");
    }
}

INSTANTIATE_TEST_SUITE_P(Catalog, UpgradeTest, ::testing::ValuesIn(upgradeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// After the upgrade IMAGES has seven columns in this order and PATHHASH as its unique primary key,
// and one version row; a second Connect reads 4, and another Upgrade leaves the dump unchanged.
TEST(Upgrade, CreatesImagesWithPrimaryKeyAndSecondStartChangesNothing)
{
    REQUIRE_SQLITE3();
    testsupport::TempDir dir;
    const fs::path file = CopyTemplate(dir.path());
    TSqliteDb db;
    db.FileName = Q(file);
    QString reason;
    ASSERT_TRUE(db.Connect(reason));
    ASSERT_TRUE(TDataBaseVersion(db).Upgrade(reason));
    db.Disconnect();

    EXPECT_EQ(Sql(file, "SELECT name, type FROM pragma_table_info('IMAGES') ORDER BY cid"),
              "PATHHASH|VARCHAR(32)\nBACKUP|BLOB\nOWNERDEVICE|BIGINT\nOWNERINODE|BIGINT\nOWNERSIZE|BIGINT\n"
              "OWNERWRITTEN|BIGINT\nSTORED|BIGINT");
    EXPECT_EQ(Sql(file, "SELECT origin, \"unique\" FROM pragma_index_list('IMAGES')"), "pk|1");
    EXPECT_EQ(Sql(file, "SELECT count(*) FROM SETTINGS WHERE PARAM = 'version'"), "1");
    const std::string before = Sql(file, ".dump");

    ASSERT_TRUE(db.Connect(reason));
    EXPECT_EQ(TDataBaseVersion(db).ReadVersion(reason), 4);
    EXPECT_TRUE(TDataBaseVersion(db).Upgrade(reason));
    db.Disconnect();
    EXPECT_EQ(Sql(file, ".dump"), before);
}

// Needs no sqlite3 tool: with SETTINGS dropped, ReadVersion yields no value and WriteVersion
// fails, both naming the table, and no transaction is left open.
TEST(Upgrade, CatalogueWithoutSettingsReachesCaller)
{
    testsupport::TempDir dir;
    const fs::path file = CopyTemplate(dir.path());
    TSqliteDb db;
    db.FileName = Q(file);
    QString reason;
    ASSERT_TRUE(db.Connect(reason));
    db.Exec("DROP TABLE SETTINGS");
    EXPECT_EQ(TDataBaseVersion(db).ReadVersion(reason), std::nullopt);
    EXPECT_TRUE(reason.contains(QStringLiteral("SETTINGS"))) << reason.toStdString();
    reason.clear();
    EXPECT_FALSE(TDataBaseVersion(db).WriteVersion(3, reason));
    EXPECT_TRUE(reason.contains(QStringLiteral("SETTINGS"))) << reason.toStdString();
    EXPECT_FALSE(db.InTransaction());
}

TEST(Connect, FileThatIsNoDatabaseOrMissingFailsWithReason)
{
    testsupport::TempDir dir;
    // 4096 bytes of 'x' are not a database; the missing file must fail too and must not be created
    // by the attempt.
    testsupport::WriteFileBytes(dir / "junk.cch", std::vector<uint8_t>(4096, 'x'));
    for (const char* name : {"junk.cch", "missing.cch"}) {
        TSqliteDb db;
        db.FileName = Q(dir / name);
        QString reason;
        EXPECT_FALSE(db.Connect(reason)) << name;
        EXPECT_FALSE(reason.isEmpty()) << name;
        EXPECT_FALSE(db.Connected()) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "missing.cch"));
}

TEST(Connect, UsesWriteAheadLog)
{
    REQUIRE_SQLITE3();
    testsupport::TempDir dir;
    const fs::path file = CopyTemplate(dir.path());
    // The template is already in WAL mode; the tool turns it back to rollback mode so that Connect
    // has something to switch.
    EXPECT_EQ(Sql(file, "PRAGMA journal_mode"), "wal");
    // An older catalogue in rollback mode is switched.
    EXPECT_EQ(Sql(file, "PRAGMA journal_mode=DELETE"), "delete");
    TSqliteDb db;
    db.FileName = Q(file);
    QString reason;
    ASSERT_TRUE(db.Connect(reason)) << reason.toStdString();
    db.Disconnect();
    EXPECT_EQ(Sql(file, "PRAGMA journal_mode"), "wal");
}
