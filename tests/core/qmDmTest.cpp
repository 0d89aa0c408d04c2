/*
 * Tests the data module TDM: how its start finds, creates, checks and reports on the catalogue
 * below the XDG data home, how it saves and loads thumbnail rows, its status-line texts, and the
 * progress signals of an image load. Fatal messages and the damaged-catalogue question go through
 * TDM's static hooks, which MessageTrap and QuestionTrap swap for recorders and restore when
 * destroyed; DataHome points XDG_DATA_HOME at a temporary folder. Module bundles these so the
 * environment and traps are in place before TDM is built and outlive it on the way out. The tests
 * check catalogue contents with Sql on the file itself.
 */
#include "core/qmDm.h"

#include "CatalogFixture.h"
#include "core/DataBaseObj.h"
#include "LocaleScope.h"
#include "base/MultiLang.h"
#include "core/ViewState.h"
#include "core/qmDataHelper.h"
#include "imaging/JpegMetaReader.h"
#include "metadata/IOParams.h"

#include <QImage>
#include <QLocale>
#include <QProcess>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <sys/mount.h>
#include <thread>

using namespace catalogtest;

namespace {

// Collects the fatal start-up messages instead of showing them.
class MessageTrap
{
public:
    MessageTrap()
    {
        // Keeps the previous hook so the destructor can put it back; traps in nested scopes
        // restore in reverse order.
        saved_ = TDM::ShowFatalMessage;
        TDM::ShowFatalMessage = [this](const QString& text) {
            // Locked because several modules started on threads at once may report at the same
            // time.
            std::lock_guard lock(mutex_);
            messages_.append(text);
        };
    }
    ~MessageTrap() { TDM::ShowFatalMessage = saved_; }
    QStringList Messages()
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    std::function<void(const QString&)> saved_;
    std::mutex mutex_;
    QStringList messages_;
};

// Points XDG_DATA_HOME at a new folder for one test.
class DataHome
{
public:
    explicit DataHome(const fs::path& path) : saved_(std::getenv("XDG_DATA_HOME"))
    {
        // Must be set before any TDM is built; the tests expect the catalogue under this folder,
        // as CatalogOf gives it.
        setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~DataHome() { setenv("XDG_DATA_HOME", saved_.c_str(), 1); }

private:
    std::string saved_;
};

QString ProgramFolder()
{
    return Q(TemplatePath().parent_path());
}

fs::path CatalogOf(const fs::path& dataHome)
{
    // Where the tests expect the module to place its catalogue below a given data home.
    return dataHome / "Norvale/Quillon/Common/qmdata.cch";
}

void WriteFile(const fs::path& path, const char* text = "image")
{
    testsupport::WriteFileBytes(path, std::vector<uint8_t>(text, text + std::strlen(text)));
}

void Touch(const fs::path& path, const char* when)
{
    // Runs touch so that a time with nanoseconds, or one long past, can be set; a nonzero exit
    // fails the test.
    ASSERT_EQ(testsupport::RunProgram({"touch", "-d", when, path.string()}), 0);
}

TThumbInfo Item(const fs::path& path)
{
    TThumbInfo item;
    item.FileName = Q(path);
    item.ImageWidth = 4000;
    item.ImageHeight = 3000;
    item.ExifText = QStringLiteral("exif");
    // Starts with the JPEG start-of-image bytes and ends with the file's name, so each item's
    // bytes differ and a round trip can be matched to its file.
    item.ThumbStream = QByteArray("\xFF\xD8thumb of ") + QByteArray(path.filename().c_str());
    return item;
}

// The times the browser's folder listing hands to LoadThumbnails.
TFileWriteTimes WriteTimesOf(const fs::path& folder)
{
    TFileWriteTimes times;
    // Only regular files count, keyed by bare name, so subfolders are never offered as thumbnails.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            times.insert(QString::fromStdString(entry.path().filename().string()),
                         ReadFileTimes(Q(entry.path())).Write);
    return times;
}

QStringList Names(const TThumbsCache& cache)
{
    QStringList names;
    for (const TThumbInfo& item : cache)
        names.append(QString::fromStdString(fs::path(item.FileName.toStdString()).filename().string()));
    // Sorted so that comparisons do not depend on the order in which the cache was filled.
    names.sort();
    return names;
}

// A data module on a fresh catalogue in its own data folder.
struct Module
{
    testsupport::TempDir dir;
    // Members are built top to bottom: the data home and the trap exist before dm starts, and are
    // torn down only after dm has closed.
    DataHome home{dir / "data"};
    MessageTrap trap;
    // The folder that holds the template is passed as the program folder.
    TDM dm{nullptr, ProgramFolder()};
    fs::path catalog = CatalogOf(dir / "data");
    fs::path photos = dir / "photos";
    Module() { fs::create_directories(photos); }
};

} // namespace

TEST(DataModuleStart, FirstRunCopiesTemplateAndUpgrades)
{
    REQUIRE_SQLITE3();
    testsupport::TempDir dir;
    DataHome home(dir / "data");
    MessageTrap trap;
    {
        TDM dm(nullptr, ProgramFolder());
        EXPECT_TRUE(dm.Connected);
        EXPECT_FALSE(dm.TerminateRequested);
        EXPECT_EQ(dm.GetCatalogPath(), Q(CatalogOf(dir / "data")));
    }
    EXPECT_TRUE(trap.Messages().isEmpty());
    // First start copies and upgrades the template; SETTINGS must then hold schema version 4.
    EXPECT_EQ(Sql(CatalogOf(dir / "data"), "SELECT VALUE FROM SETTINGS WHERE PARAM = 'version'"), "4");
    // Only the catalogue itself is left in the folder (no temporary copy).
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(CatalogOf(dir / "data").parent_path()))
        names.push_back(entry.path().filename().string());
    // rfind at position 0 is a starts-with test: companions such as the write-ahead files pass,
    // and any other leftover name fails.
    for (const std::string& name : names)
        EXPECT_EQ(name.rfind("qmdata.cch", 0), 0u) << name;
}

// A catalogue that cannot be made is named with the cause; the program ends without a window.
TEST(DataModuleStart, CatalogueThatCannotBeMadeIsNamedWithTheCause)
{
    struct Row
    {
        const char* name;
        bool withTemplate;
        const char* fileAt; // a file stands where one of the catalogue's folders must be made
        const char* cause;  // followed by the path in question
        const char* where;
    };
    // In the first row the template is missing; in the others a plain file blocks the data home
    // itself or the catalogue's own folder.
    const Row rows[] = {
        {"TemplateMissing", false, nullptr, "the template ", "no-program/qm.dat"},
        {"FileWhereAFolderMustBe", true, "data", "a file stands where a folder must be: ", "data"},
        {"FileWhereItsOwnFolderMustBe", true, "data/Norvale/Quillon/Common",
         "a file stands where a folder must be: ", "data/Norvale/Quillon/Common"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempDir dir;
        if (row.fileAt) {
            // For the data-home row the parent is the temporary folder itself, so only the
            // blocking file is new.
            fs::create_directories((dir / row.fileAt).parent_path());
            WriteFile(dir / row.fileAt);
        }
        DataHome home(dir / "data");
        MessageTrap trap;
        TDM dm(nullptr, row.withTemplate ? ProgramFolder() : Q(dir / "no-program"));
        EXPECT_FALSE(dm.Connected);
        EXPECT_TRUE(dm.TerminateRequested);
        // Exactly one message: the cause must be neither reported twice nor split over several
        // messages.
        ASSERT_EQ(trap.Messages().size(), 1);
        const QString text = trap.Messages().front();
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(MsgCanNotCreateDatabase))) << text.toStdString();
        EXPECT_TRUE(text.contains(Q(CatalogOf(dir / "data")))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(row.cause) + Q(dir / row.where))) << text.toStdString();
        // No partial catalogue may be left behind.
        EXPECT_FALSE(fs::exists(CatalogOf(dir / "data")));
    }
}

TEST(DataModuleStart, MissingCatalogueWhenConnecting)
{
    Module m;
    ASSERT_TRUE(m.dm.Connected);
    // Disconnecting, repointing and reconnecting tests the connect path on its own, apart from the
    // first start.
    m.dm.SetConnected(false);
    m.dm.Catalog().FileName = Q(m.dir / "gone.cch");
    m.dm.SetConnected(true);
    EXPECT_FALSE(m.dm.Connected);
    // Only the not-found text is expected, with nothing added to it.
    EXPECT_EQ(m.trap.Messages(), QStringList{QString::fromLatin1(MsgDatabaseNotFound)});
}

// Answers the question about a damaged catalogue instead of showing it, and keeps what was asked.
class QuestionTrap
{
public:
    // atQuestion runs while the question is shown, before it is answered.
    explicit QuestionTrap(bool answer, std::function<void()> atQuestion = {})
    {
        saved_ = TDM::AskStartAnew;
        TDM::AskStartAnew = [this, answer, atQuestion](const QString& text) {
            // Recorded before the callback runs, so the count covers every question asked.
            questions_.append(text);
            if (atQuestion)
                atQuestion();
            return answer;
        };
    }
    ~QuestionTrap() { TDM::AskStartAnew = saved_; }
    QStringList Questions() const { return questions_; }

private:
    std::function<bool(const QString&)> saved_;
    QStringList questions_;
};

fs::path LogOf(const fs::path& catalog)
{
    // The write-ahead log name the engine uses beside this file.
    return catalog.string() + "-wal";
}

// The files beside the catalogue kept aside as damaged (their write-ahead files go with them).
std::vector<fs::path> KeptAside(const fs::path& catalog)
{
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(catalog.parent_path())) {
        const std::string name = entry.path().filename().string();
        // Logs moved along with a kept file are skipped, so each kept catalogue is counted once.
        const bool writeAheadFile = name.ends_with("-wal") || name.ends_with("-shm");
        if (name.rfind("qmdata.cch.damaged-", 0) == 0 && !writeAheadFile)
            kept.push_back(entry.path());
    }
    return kept;
}

std::vector<uint8_t> RandomBytes(size_t n)
{
    // The seed is fixed: equal n gives equal bytes, and a shorter call gives a prefix of a longer
    // one.
    std::mt19937 gen(69);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = uint8_t(gen());
    return bytes;
}

// A catalogue of a few hundred kilobytes whose header and first pages are whole and whose pages
// 3 to 12 hold random bytes: it opens, and only reading those pages shows the damage. With log, in
// write-ahead-log mode as a crash leaves it: a table made after the switch is committed to the log
// (given in log) and was never folded into the file.
std::vector<uint8_t> InteriorPagesDamaged(const fs::path& scratch, std::vector<uint8_t>* log = nullptr)
{
    // Distinct names keep the plain and the logged copies apart within one scratch folder.
    const fs::path db = CopyTemplate(scratch, log ? "logged.cch" : "interior.cch");
    // Rollback journal mode keeps every page in the main file; 60 rows of 4000 random bytes make
    // it about 240 kilobytes, well past 13 pages.
    Sql(db, "PRAGMA journal_mode=DELETE; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
            "WHERE i < 60) INSERT INTO FILES (FOLDERNAME, FILENAME, FOLDERHASH, THUMBNAIL) SELECT '/p/', "
            "'f' || i, 7, randomblob(4000) FROM n;");
    if (log) {
        // With checkpoint on close turned off, the sqlite3 shell exits with LATER only in the log,
        // as a crash would leave it.
        EXPECT_EQ(testsupport::RunProgram(
                      {"sqlite3", db.string(), ".dbconfig no_ckpt_on_close on", "PRAGMA journal_mode=WAL;",
                       "CREATE TABLE LATER (X); INSERT INTO LATER VALUES (randomblob(100));"}),
                  0);
        *log = testsupport::ReadFileBytes(LogOf(db));
        EXPECT_FALSE(log->empty());
    }
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(db);
    // The page size sits big-endian in header bytes 16 and 17; a file too short for the header
    // gives 0.
    const size_t pageSize = bytes.size() > 17 ? (size_t(bytes[16]) << 8 | bytes[17]) : 0;
    EXPECT_GT(bytes.size(), 13 * pageSize);
    // Ten pages of noise from byte 2*pageSize cover pages 3 to 12; with 4096-byte pages that is
    // bytes 8192 to 49151, so the header and the first pages stay whole.
    const std::vector<uint8_t> noise = RandomBytes(10 * pageSize);
    std::copy(noise.begin(), noise.end(), bytes.begin() + 2 * pageSize);
    return bytes;
}

std::vector<uint8_t> TemplateCut(size_t n)
{
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(TemplatePath());
    // An n past the template's length returns the whole file.
    bytes.resize(std::min(n, bytes.size()));
    return bytes;
}

TEST(DataModuleStart, DamagedCatalogueIsNamedAndMayBeKeptAside)
{
    REQUIRE_SQLITE3();
    struct Row
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* cause;
        std::vector<uint8_t> log = {}; // the write-ahead log beside it; none when empty
    };
    testsupport::TempDir scratch;
    std::vector<uint8_t> log;
    // Made once, before the rows, so the logged row uses this file and log for both answers.
    const std::vector<uint8_t> logged = InteriorPagesDamaged(scratch.path(), &log);
    const Row rows[] = {
        {"InteriorPages", InteriorPagesDamaged(scratch.path()), "damaged"},
        {"InteriorPagesWithCommittedLog", logged, "damaged", log},
        {"RandomBytes", RandomBytes(20000), "not those of a database"},
        {"CutShort", TemplateCut(fs::file_size(TemplatePath()) / 2), "cut short"},
        {"CutInsideHeader", TemplateCut(60), "cut short"},
        {"Empty", {}, "empty"},
    };
    for (const Row& row : rows) {
        // Each row runs twice: once with the question declined, once with the file kept aside.
        for (const bool startAnew : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (startAnew ? " kept aside" : " declined"));
            testsupport::TempDir dir;
            DataHome home(dir / "data");
            const fs::path catalog = CatalogOf(dir / "data");
            fs::create_directories(catalog.parent_path());
            testsupport::WriteFileBytes(catalog, row.bytes);
            if (!row.log.empty())
                testsupport::WriteFileBytes(LogOf(catalog), row.log);
            // The file and its log as they were found, byte for byte.
            const auto asFound = [&](const fs::path& file) {
                EXPECT_EQ(testsupport::ReadFileBytes(file), row.bytes);
                EXPECT_EQ(fs::exists(LogOf(file)), !row.log.empty());
                if (!row.log.empty()) {
                    EXPECT_EQ(testsupport::ReadFileBytes(LogOf(file)), row.log);
                }
            };
            MessageTrap trap;
            QuestionTrap question(startAnew, [&] {
                SCOPED_TRACE("at the question");
                asFound(catalog);
            });
            TDM dm(nullptr, ProgramFolder());

            // Exactly one question, naming the catalogue and the cause, and no fatal message
            // besides it.
            ASSERT_EQ(question.Questions().size(), 1);
            const QString asked = question.Questions().front();
            EXPECT_TRUE(asked.startsWith(QString::fromLatin1(MsgCanNotReadDatabase))) << asked.toStdString();
            EXPECT_TRUE(asked.contains(Q(catalog))) << asked.toStdString();
            EXPECT_TRUE(asked.contains(QStringLiteral("damaged"))) << asked.toStdString();
            EXPECT_TRUE(asked.contains(QString::fromLatin1(row.cause))) << asked.toStdString();
            EXPECT_TRUE(trap.Messages().isEmpty()) << trap.Messages().join(u'|').toStdString();
            // The module connects only when the file was kept aside.
            EXPECT_EQ(dm.Connected, startAnew);
            const std::vector<fs::path> kept = KeptAside(catalog);
            if (!startAnew) {
                EXPECT_TRUE(kept.empty());
                asFound(catalog);
                continue;
            }
            // The old file and its log beside the new one, byte for byte, under the name the question
            // gave; the two still open together.
            ASSERT_EQ(kept.size(), 1u);
            asFound(kept.front());
            EXPECT_TRUE(asked.contains(Q(kept.front()))) << asked.toStdString();
            if (!row.log.empty()) {
                // The kept file still reads the table committed only to its log, so the log went
                // with it under the matching name.
                EXPECT_EQ(Sql(kept.front(), "SELECT count(*) FROM LATER"), "1");
            }
            // A fresh catalogue at the current schema now stands in the old one's place.
            EXPECT_EQ(Sql(catalog, "SELECT VALUE FROM SETTINGS WHERE PARAM = 'version'"),
                      std::to_string(CatalogSchemaVersion));
        }
    }
}

TEST(DataModuleStart, SecondDamagedCatalogueOfTheDayGetsAFreeName)
{
    testsupport::TempDir dir;
    DataHome home(dir / "data");
    const fs::path catalog = CatalogOf(dir / "data");
    fs::create_directories(catalog.parent_path());
    MessageTrap trap;
    QuestionTrap question(true);
    // Because of the fixed seed the first 5000 bytes of both are equal; only their sizes tell them
    // apart below.
    const std::vector<uint8_t> first = RandomBytes(5000);
    const std::vector<uint8_t> second = RandomBytes(7000);
    // Each start finds a damaged file at the same path; the second kept-aside file must not
    // overwrite the first.
    for (const auto* bytes : {&first, &second}) {
        fs::remove(catalog);
        testsupport::WriteFileBytes(catalog, *bytes);
        TDM dm(nullptr, ProgramFolder());
        EXPECT_TRUE(dm.Connected);
    }
    std::vector<std::vector<uint8_t>> kept;
    for (const fs::path& path : KeptAside(catalog))
        kept.push_back(testsupport::ReadFileBytes(path));
    // Sorted by size, since the test relies on no order of the kept names.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    EXPECT_EQ(kept, (std::vector<std::vector<uint8_t>>{first, second}));
    EXPECT_TRUE(trap.Messages().isEmpty()) << trap.Messages().join(u'|').toStdString();
}

TEST(DataModuleStart, CatalogueHeldByAnotherProgramIsNamed)
{
    REQUIRE_SQLITE3();
    struct Row
    {
        const char* name;
        const char* hold; // what the other program runs and keeps running
    };
    // Two ways another sqlite3 process can hold the file: an exclusive locking mode with a
    // transaction, or an open write transaction.
    const Row rows[] = {
        {"ExclusiveLock", "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT 'held';\n"},
        {"OpenWrite", "BEGIN IMMEDIATE; SELECT 'held';\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempDir dir;
        DataHome home(dir / "data");
        const fs::path catalog = CatalogOf(dir / "data");
        fs::create_directories(catalog.parent_path());
        CopyTemplate(catalog.parent_path());
        const std::vector<uint8_t> before = testsupport::ReadFileBytes(catalog);

        QProcess other;
        other.start(QStringLiteral("sqlite3"), {Q(catalog)});
        ASSERT_TRUE(other.waitForStarted(10000));
        other.write(row.hold);
        QByteArray said;
        // Waiting for the echoed word makes sure the hold is in place before the module starts;
        // each wait gives up after 20 seconds.
        while (!said.contains("held") && other.waitForReadyRead(20000))
            said += other.readAllStandardOutput();
        ASSERT_TRUE(said.contains("held")) << other.readAllStandardError().toStdString();

        MessageTrap trap;
        QuestionTrap question(true);
        {
            TDM dm(nullptr, ProgramFolder());
            EXPECT_FALSE(dm.Connected);
        }
        // End of input makes the shell exit and release its hold.
        other.closeWriteChannel();
        EXPECT_TRUE(other.waitForFinished(20000));

        // A held catalogue is not offered for keeping aside: no question, one message, nothing
        // kept and the file unchanged.
        EXPECT_TRUE(question.Questions().isEmpty());
        ASSERT_EQ(trap.Messages().size(), 1);
        const QString text = trap.Messages().front();
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(MsgCanNotReadDatabase))) << text.toStdString();
        EXPECT_TRUE(text.contains(Q(catalog))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Another program holds"))) << text.toStdString();
        EXPECT_TRUE(KeptAside(catalog).empty());
        EXPECT_EQ(testsupport::ReadFileBytes(catalog), before);
    }
}

// A write cut short in the old journal mode (a catalogue beside its hot journal, as a crash of another
// program leaves it) is undone at start, as the engine undoes it for any connection that may write,
// and the start goes on with the catalogue as it was before that write.
TEST(DataModuleStart, WriteCutShortInTheOldJournalModeIsUndone)
{
    REQUIRE_SQLITE3();
    testsupport::TempDir scratch;
    const fs::path source = CopyTemplate(scratch.path());
    Sql(source,
        "PRAGMA journal_mode=DELETE; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < 200) INSERT INTO FILES (FOLDERNAME, FILENAME, FOLDERHASH, THUMBNAIL) SELECT '/p/', "
        "'f' || i, 7, randomblob(4000) FROM n;");
    testsupport::TempDir dir;
    DataHome home(dir / "data");
    const fs::path catalog = CatalogOf(dir / "data");
    fs::create_directories(catalog.parent_path());
    {
        // A writer whose cache is too small to hold its change: changed pages reach the file, the old
        // ones wait in the journal. Copied then, the pair is what a crash at that moment leaves.
        QProcess writer;
        writer.start(QStringLiteral("sqlite3"), {Q(source)});
        ASSERT_TRUE(writer.waitForStarted(10000));
        // The transaction stays open; 'held' comes back only after the UPDATE has run, so the
        // copies below catch the file in the middle of a write.
        writer.write(
            "PRAGMA cache_size=2; BEGIN; UPDATE FILES SET THUMBNAIL = randomblob(3000); SELECT 'held';\n");
        QByteArray said;
        while (!said.contains("held") && writer.waitForReadyRead(20000))
            said += writer.readAllStandardOutput();
        ASSERT_TRUE(said.contains("held")) << writer.readAllStandardError().toStdString();
        // File and journal are copied together while the writer still holds its transaction.
        fs::copy_file(source, catalog);
        fs::copy_file(source.string() + "-journal", catalog.string() + "-journal");
        writer.closeWriteChannel();
        EXPECT_TRUE(writer.waitForFinished(20000));
    }
    MessageTrap trap;
    QuestionTrap question(false);
    {
        TDM dm(nullptr, ProgramFolder());
        EXPECT_TRUE(dm.Connected);
    }
    EXPECT_TRUE(trap.Messages().isEmpty()) << trap.Messages().join(u'|').toStdString();
    EXPECT_TRUE(question.Questions().isEmpty());
    // All 200 thumbnails back at 4000 bytes shows the cut-short update was undone as a whole.
    EXPECT_EQ(Sql(catalog, "SELECT count(*) FROM FILES WHERE length(THUMBNAIL) = 4000"), "200");
}

TEST(DataModuleStart, FolderInPlaceOfTheCatalogueIsNamed)
{
    testsupport::TempDir dir;
    DataHome home(dir / "data");
    const fs::path catalog = CatalogOf(dir / "data");
    // A folder stands at the catalogue's own path.
    fs::create_directories(catalog);
    MessageTrap trap;
    QuestionTrap question(true);
    TDM dm(nullptr, ProgramFolder());
    EXPECT_FALSE(dm.Connected);
    EXPECT_TRUE(question.Questions().isEmpty());
    ASSERT_EQ(trap.Messages().size(), 1);
    const QString text = trap.Messages().front();
    EXPECT_TRUE(text.startsWith(QString::fromLatin1(MsgCanNotReadDatabase))) << text.toStdString();
    EXPECT_TRUE(text.contains(Q(catalog))) << text.toStdString();
    // The folder must be reported, not asked about, and left where it is.
    EXPECT_TRUE(text.contains(QStringLiteral("not a file: a folder"))) << text.toStdString();
    EXPECT_TRUE(fs::is_directory(catalog));
}

// A catalogue on a read-only mount (which stops the superuser too). A file that can be read but not
// written is said at start, and the program goes on with it; a read-only folder, beside which the
// engine cannot make its files, is named as the cause.
TEST(DataModuleStart, ReadOnlyCatalogueIsSaidAtStart)
{
    struct Row
    {
        const char* name;
        bool folder; // the catalogue's folder is mounted read-only, else the file alone
        bool connects;
        const char* said;
    };
    const Row rows[] = {
        {"File", false, true, "It cannot be written: the file "},
        {"Folder", true, false, "the folder "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempDir dir;
        DataHome home(dir / "data");
        const fs::path catalog = CatalogOf(dir / "data");
        {
            MessageTrap trap;
            // A normal first start creates the catalogue before it is made read-only.
            TDM made(nullptr, ProgramFolder());
            ASSERT_TRUE(made.Connected);
        }
        const fs::path readOnly = row.folder ? catalog.parent_path() : catalog;
        const std::vector<uint8_t> before = testsupport::ReadFileBytes(catalog);
        const std::vector<std::string> faults = testsupport::InMountNamespace([&](std::vector<std::string>& faults) {
            // A bind mount onto itself, then a read-only remount: Linux ignores the read-only flag
            // on the first bind, so two calls are needed.
            if (::mount(readOnly.c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                // Problems are gathered as strings and reported with ADD_FAILURE once the call
                // returns.
                faults.push_back(std::string("cannot mount read-only: ") + std::strerror(errno));
                return;
            }
            MessageTrap trap;
            QStringList notices;
            // std::exchange installs the recorder and keeps the previous hook, which is put back
            // below.
            const auto saved = std::exchange(TDM::ShowStartNotice, [&](const QString& t) { notices.append(t); });
            {
                TDM dm(nullptr, ProgramFolder());
                if (dm.Connected != row.connects)
                    faults.push_back(dm.Connected ? "connected" : "not connected");
            }
            TDM::ShowStartNotice = saved;
            // A readable file connects and is told of as a notice; a read-only folder fails and
            // goes to the fatal messages. The other list must stay empty.
            const QStringList said = row.connects ? notices : trap.Messages();
            const QStringList other = row.connects ? trap.Messages() : notices;
            const QString where = Q(row.folder ? catalog.parent_path() : catalog);
            if (said.size() != 1 || !said.front().contains(Q(catalog)) ||
                !said.front().contains(QString::fromLatin1(row.said) + where + QStringLiteral(" is read-only")) ||
                (row.connects && !said.front().contains(QStringLiteral("saves are refused"))) || !other.isEmpty())
                faults.push_back("said: " + said.join(u'|').toStdString() + " / also: " + other.join(u'|').toStdString());
        });
        for (const std::string& fault : faults)
            ADD_FAILURE() << fault;
        // In neither case was anything written to the catalogue.
        EXPECT_EQ(testsupport::ReadFileBytes(catalog), before);
    }
}

TEST(DataModuleStart, SimultaneousFirstStartsAllConnect)
{
    // Five rounds of six threads starting at once on an empty data home run the concurrent making
    // of folders and catalogue several times; every start must connect with no message.
    for (int round = 0; round < 5; ++round) {
        testsupport::TempDir dir;
        DataHome home(dir / "data");
        MessageTrap trap;
        std::atomic<int> connected = 0;
        std::vector<std::thread> starts;
        for (int i = 0; i < 6; ++i)
            starts.emplace_back([&] {
                TDM dm(nullptr, ProgramFolder());
                connected += dm.Connected ? 1 : 0;
            });
        for (auto& t : starts)
            t.join();
        EXPECT_EQ(connected, 6) << "round " << round;
        EXPECT_TRUE(trap.Messages().isEmpty()) << trap.Messages().join(u'|').toStdString();
    }
}

TEST(Thumbnails, RoundTripDropsRowsOfChangedFiles)
{
    REQUIRE_SQLITE3();
    Module m;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        WriteFile(m.photos / name);
    // A time with nanoseconds must still compare equal after the round trip.
    Touch(m.photos / "a.jpg", "2021-03-04 05:06:07.123456789");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        m.dm.SaveThumbnail(Item(m.photos / name), false);
    m.dm.SaveThumbnail(Item(m.photos / "sub"), true); // folders are not stored
    m.dm.FlushThumbnails();
    // Rows keep save order by ID, and the folder is stored with a trailing slash.
    EXPECT_EQ(Sql(m.catalog, "SELECT FOLDERNAME || '|' || FILENAME FROM FILES ORDER BY ID"),
              m.photos.string() + "/|a.jpg\n" + m.photos.string() + "/|b.jpg\n" + m.photos.string() +
                  "/|c.jpg");

    // From here b.jpg's time no longer matches its row, and c.jpg is gone.
    Touch(m.photos / "b.jpg", "2001-02-03 04:05:06");
    fs::remove(m.photos / "c.jpg");
    std::vector<int> progress;
    int resets = 0;
    std::vector<bool> busy;
    QObject::connect(&m.dm, &TDM::StatusProgress, [&](int p) { progress.push_back(p); });
    QObject::connect(&m.dm, &TDM::StatusProgressReset, [&] { ++resets; });
    QObject::connect(&m.dm, &TDM::BusyChanged, [&](bool on) { busy.push_back(on); });
    TThumbsCache cache;
    QString reason;
    // The last argument asks for the thumbnail bytes as well.
    EXPECT_TRUE(m.dm.LoadThumbnails(cache, Q(m.photos), WriteTimesOf(m.photos), true, reason))
        << reason.toStdString();

    ASSERT_EQ(Names(cache), QStringList{QStringLiteral("a.jpg")});
    const TThumbInfo& a = cache.front();
    EXPECT_EQ(a.FileDateTime, ReadFileTimes(Q(m.photos / "a.jpg")).Write);
    EXPECT_EQ(a.ThumbStream, Item(m.photos / "a.jpg").ThumbStream);
    EXPECT_EQ(a.ImageWidth, 4000);
    EXPECT_EQ(a.ExifText, QStringLiteral("exif"));
    // Item sets no info, so HasInfo stays false.
    EXPECT_FALSE(a.HasInfo);
    // Three progress steps, 1/3, 2/3 and 3/3 rounded to 33, 67 and 100, with two resets and one
    // busy on/off pair around the load.
    EXPECT_EQ(progress, (std::vector<int>{33, 67, 100}));
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    // The rows of the changed file and the removed file were deleted.
    EXPECT_EQ(Sql(m.catalog, "SELECT FILENAME FROM FILES"), "a.jpg");
}

TEST(Thumbnails, FolderReadsOnlyItsOwnRows)
{
    REQUIRE_SQLITE3();
    // Both siblings share the folder key: an anagram, and a name differing only by case.
    for (const char* sibling : {"2020-02-01", "Photos"}) {
        Module m;
        // 'photos' differs from 'Photos' only by case, and '2020-01-02' is an anagram of
        // '2020-02-01'.
        const fs::path own = m.photos / (std::string(sibling) == "Photos" ? "photos" : "2020-01-02");
        const fs::path other = m.photos / sibling;
        fs::create_directories(own);
        fs::create_directories(other);
        WriteFile(own / "own.jpg");
        WriteFile(other / "other.jpg");
        WriteFile(other / "changed.jpg");
        m.dm.SaveThumbnail(Item(own / "own.jpg"), false);
        m.dm.SaveThumbnail(Item(other / "other.jpg"), false);
        m.dm.SaveThumbnail(Item(other / "changed.jpg"), false);
        Touch(other / "changed.jpg", "2001-02-03 04:05:06");
        m.dm.FlushThumbnails();
        // Proves that both folders really share one key, so only the stored folder name can keep
        // them apart.
        EXPECT_EQ(Sql(m.catalog, "SELECT count(DISTINCT FOLDERHASH) FROM FILES"), "1") << sibling;

        TThumbsCache cache;
        QString reason;
        EXPECT_TRUE(m.dm.LoadThumbnails(cache, Q(own), WriteTimesOf(own), true, reason))
            << reason.toStdString();
        EXPECT_EQ(Names(cache), QStringList{QStringLiteral("own.jpg")}) << sibling;
        // The sibling's stale row is not this folder's to delete.
        EXPECT_EQ(Sql(m.catalog, "SELECT count(*) FROM FILES"), "3") << sibling;
    }
}

TEST(Thumbnails, RowsMatchedAndSkipped)
{
    REQUIRE_SQLITE3();
    // Local time one hour east of UTC, so that the local reading differs from the UTC one.
    const char* savedTz = std::getenv("TZ");
    const std::string saved = savedTz ? savedTz : "";
    // In POSIX TZ syntax CET-1 is one hour east of UTC; tzset makes the C library take it up.
    setenv("TZ", "CET-1", 1);
    tzset();
    struct RestoreTz
    {
        std::string tz;
        bool had;
        // Restores TZ, or unsets it when there was none, even when an assertion returns early.
        ~RestoreTz()
        {
            had ? setenv("TZ", tz.c_str(), 1) : unsetenv("TZ");
            tzset();
        }
    } restoreTz{saved, savedTz != nullptr};
    Module m;
    WriteFile(m.photos / "local.jpg");
    WriteFile(m.photos / "folder.jpg");
    const TFileTime written = ReadFileTimes(Q(m.photos / "local.jpg")).Write;
    const int64_t offset = FileTimeToDateTimeEx(written, false).offsetFromUtc();
    // MODIFIED below is the write time plus offset times 10,000,000, so the 3600-second offset
    // adds 36,000,000,000, which is the local reading.
    ASSERT_EQ(offset, 3600);
    const std::string folder = m.photos.string() + "/";
    TFolderKeys keys;
    FolderHash(QString::fromStdString(folder), keys);
    // Both rows are filed under the folder's Min key and its name with the trailing slash.
    const std::string common = "'" + folder + "', " + std::to_string(keys.Min) + ", ";
    // Rows of the older program: time stored in local time, a folder row, and extra columns set.
    Sql(m.catalog, "INSERT INTO FILES (FILENAME, FOLDERNAME, FOLDERHASH, MODIFIED, STARS, INFO, COMMENTS) "
                   "VALUES ('local.jpg', " +
                       common + std::to_string(written + offset * 10000000) + ", 1, X'00', 'note')");
    // A folder row under the same key, with MODIFIED 0 and ISFOLDER set.
    Sql(m.catalog, "INSERT INTO FILES (FILENAME, FOLDERNAME, FOLDERHASH, MODIFIED, ISFOLDER) "
                   "VALUES ('folder.jpg', " +
                       common + "0, 1)");

    TThumbsCache cache;
    QString reason;
    EXPECT_TRUE(m.dm.LoadThumbnails(cache, Q(m.photos), WriteTimesOf(m.photos), true, reason))
        << reason.toStdString();
    // Only the file row is returned, its local-time MODIFIED accepted; the folder row is neither
    // returned nor deleted, so two rows remain.
    ASSERT_EQ(Names(cache), QStringList{QStringLiteral("local.jpg")});
    EXPECT_TRUE(cache.front().Compressed);
    // The INFO and COMMENTS set by the older program come through as HasInfo and Comment.
    EXPECT_TRUE(cache.front().HasInfo);
    EXPECT_EQ(cache.front().Comment, QStringLiteral("note"));
    EXPECT_EQ(Sql(m.catalog, "SELECT count(*) FROM FILES"), "2");
}

TEST(Thumbnails, OneIsReadByItsRowOnlyForItsOwnFile)
{
    REQUIRE_SQLITE3();
    Module m;
    for (const char* name : {"a.jpg", "b.jpg"})
        WriteFile(m.photos / name);
    // SaveThumbnail gives the row ID at once, before the batch is written; a folder gets 0.
    const int64_t a = m.dm.SaveThumbnail(Item(m.photos / "a.jpg"), false);
    const int64_t b = m.dm.SaveThumbnail(Item(m.photos / "b.jpg"), false);
    ASSERT_GT(a, 0);
    ASSERT_NE(a, b);
    EXPECT_EQ(m.dm.SaveThumbnail(Item(m.photos / "sub"), true), 0); // folders are not stored

    QByteArray stream;
    QString reason;
    // Rows still waiting for their batch are read as well.
    EXPECT_TRUE(m.dm.ReadThumbnail(a, Q(m.photos / "a.jpg"), stream, reason)) << reason.toStdString();
    EXPECT_EQ(stream, Item(m.photos / "a.jpg").ThumbStream);
    m.dm.FlushThumbnails();

    // The folder listed without the bytes gives each row's ID to read them by.
    TThumbsCache cache;
    // false: rows come without their bytes, each with the ID to read them by.
    ASSERT_TRUE(m.dm.LoadThumbnails(cache, Q(m.photos), WriteTimesOf(m.photos), false, reason));
    ASSERT_EQ(Names(cache), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
    for (const TThumbInfo& info : cache) {
        EXPECT_TRUE(info.ThumbStream.isEmpty());
        EXPECT_TRUE(m.dm.ReadThumbnail(info.ID, info.FileName, stream, reason)) << reason.toStdString();
        EXPECT_EQ(stream, Item(fs::path(info.FileName.toStdString())).ThumbStream);
    }

    // A row is not taken for another file, in the same folder or another one, nor once it went.
    const struct
    {
        int64_t id;
        fs::path path;
    } wrong[] = {{a, m.photos / "b.jpg"}, {a, m.dir / "a.jpg"}, {b + 100, m.photos / "b.jpg"}};
    // Wrong pairs: a's ID with b's path, a's ID with a.jpg in another folder, and an ID past every
    // row. Each read must fail, leave the stream empty and give a reason.
    for (const auto& w : wrong) {
        reason.clear();
        EXPECT_FALSE(m.dm.ReadThumbnail(w.id, Q(w.path), stream, reason)) << w.path;
        EXPECT_TRUE(stream.isEmpty());
        EXPECT_FALSE(reason.isEmpty());
    }
}

TEST(Thumbnails, SearchResultModeTouchesNoRows)
{
    REQUIRE_SQLITE3();
    Module m;
    WriteFile(m.photos / "a.jpg");
    m.dm.SaveThumbnail(Item(m.photos / "a.jpg"), false);
    m.dm.FlushThumbnails();
    Touch(m.photos / "a.jpg", "2001-02-03 04:05:06");

    TViewState view;
    // With BrowserMode 1 neither the save nor the load may touch rows: the changed file's row is
    // neither returned nor deleted.
    view.BrowserMode = 1;
    m.dm.SetViewState(&view);
    m.dm.SaveThumbnail(Item(m.photos / "a.jpg"), false);
    m.dm.FlushThumbnails();
    TThumbsCache cache;
    QString reason;
    EXPECT_TRUE(m.dm.LoadThumbnails(cache, Q(m.photos), WriteTimesOf(m.photos), true, reason))
        << reason.toStdString();
    EXPECT_TRUE(cache.empty());
    EXPECT_EQ(Sql(m.catalog, "SELECT count(*) FROM FILES"), "1");
    // Cleared here because view, declared after m, goes out of scope while dm still exists.
    m.dm.SetViewState(nullptr);
}

TEST(Thumbnails, TimesComeFromTheCallerNotTheFiles)
{
    REQUIRE_SQLITE3();
    Module m;
    WriteFile(m.photos / "a.jpg");
    WriteFile(m.photos / "b.jpg");
    TThumbInfo made = Item(m.photos / "a.jpg");
    made.FileDateTime = 1234567; // the time the file had when its thumbnail was made
    m.dm.SaveThumbnail(made, false);
    m.dm.SaveThumbnail(Item(m.photos / "b.jpg"), false);
    m.dm.FlushThumbnails();
    fs::remove(m.photos / "a.jpg"); // not looked at: the caller's times decide

    TFileWriteTimes times;
    // Only a.jpg is listed, with the time its row was saved with, so it matches even though the
    // file is gone.
    times.insert(QStringLiteral("a.jpg"), 1234567);
    TThumbsCache cache;
    QString reason;
    EXPECT_TRUE(m.dm.LoadThumbnails(cache, Q(m.photos), times, true, reason)) << reason.toStdString();
    EXPECT_EQ(Names(cache), QStringList{QStringLiteral("a.jpg")});
    // b.jpg was not listed: its row goes.
    EXPECT_EQ(Sql(m.catalog, "SELECT FILENAME FROM FILES"), "a.jpg");
}

TEST(Thumbnails, BatchIsWrittenWhenTheModuleCloses)
{
    REQUIRE_SQLITE3();
    testsupport::TempDir dir;
    DataHome home(dir / "data");
    WriteFile(dir / "a.jpg");
    {
        TDM dm(nullptr, ProgramFolder());
        // Not flushed: closing the module must write the pending batch.
        dm.SaveThumbnail(Item(dir / "a.jpg"), false);
    }
    EXPECT_EQ(Sql(CatalogOf(dir / "data"), "SELECT FILENAME FROM FILES"), "a.jpg");
}

TEST(Thumbnails, FailedBackupKeepsPendingRows)
{
    REQUIRE_SQLITE3();
    Module m;
    TDM* savedDm = DM;
    // DM points at this module while the default-made TDataHelper runs, and is put back
    // afterwards.
    DM = &m.dm;
    WriteFile(m.photos / "a.jpg");
    Sql(m.catalog, "DROP TABLE IMAGES"); // makes the store fail
    m.dm.SaveThumbnail(Item(m.photos / "a.jpg"), false);
    {
        QString reason;
        EXPECT_FALSE(TDataHelper().StoreBackup(Q(m.photos / "a.jpg"), {QStringLiteral("A=1")}, reason));
    }
    m.dm.FlushThumbnails();
    DM = savedDm;
    // The failed store did not drop the pending thumbnail row.
    EXPECT_EQ(Sql(m.catalog, "SELECT FILENAME FROM FILES"), "a.jpg");
}

TEST(DataModuleTexts, VersionCutBeforeNthDot)
{
    // Cut before the nth dot; with fewer dots than that the whole string comes back.
    EXPECT_EQ(VersionPrefix(QStringLiteral("1.2.3.4"), 2), QStringLiteral("1.2"));
    EXPECT_EQ(VersionPrefix(QStringLiteral("1.2.3.4"), 3), QStringLiteral("1.2.3"));
    EXPECT_EQ(VersionPrefix(QStringLiteral("12"), 2), QStringLiteral("12"));
    EXPECT_EQ(VersionPrefix(QStringLiteral("1.2"), 2), QStringLiteral("1.2"));
}

namespace {

// The date part of the summary, as the file system gives it.
QString DateOf(const fs::path& path)
{
    TFileDateTimes times;
    GetFileTimes(Q(path), false, times);
    // Creation time when the file system gives one, else the write time; commas in the short date
    // become dots to match the summary.
    const QDateTime created = times.Creation.isValid() ? times.Creation : times.Write;
    return QLocale().toString(created.date(), QLocale::ShortFormat).replace(u',', u'.');
}

} // namespace

TEST(DataModuleTexts, StatusTextOfFileTaggedByExiftool)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    if (!HaveTiffMetadataReader())
        GTEST_SKIP() << "the Exif directory reader is not built yet";
    struct Row
    {
        const char* locale;
        const char* fnumber;
    };
    // The file part always takes "."; the Exif numbers take the user's decimal separator.
    const Row rows[] = {{"en_US", "5.6"}, {"de_DE", "5,6"}};
    Module m;
    TMultiLangObj* savedLang = LangObj;
    LangObj = nullptr; // untranslated: each text is its key
    const fs::path plain = m.photos / "plain.jpg";
    const fs::path tagged = m.photos / "tagged.jpg";
    QImage image(1200, 1000, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(Q(plain), "JPEG"));
    fs::copy_file(plain, tagged);
    // exiftool writes the Exif tags, the make with a trailing space, into the copy only, so plain
    // stays without Exif.
    ASSERT_EQ(
        testsupport::RunProgram({"exiftool", "-q", "-overwrite_original", "-ISO=100", "-ExposureTime=1/125",
                                 "-FNumber=5.6", "-FocalLength=50", "-ExposureCompensation=0", "-Make=Canon ",
                                 "-Model=Canon EOS 5D", tagged.string()}),
        0);
    for (const Row& row : rows) {
        LocaleScope scope{QLocale(QString::fromLatin1(row.locale))};
        // The file is read again inside each locale's scope, so the summary is built under that
        // locale.
        ASSERT_TRUE(m.dm.ImageMain.ReadParamsFromFile(Q(tagged)));
        // The file part uses '.' in every locale, so the expected size text is converted the same
        // way; 1200x1000 gives 1.2Mpx.
        const QString size = FileSizeToText(Q(tagged)).replace(u',', u'.');
        EXPECT_EQ(m.dm.GetStatusText().toStdString(),
                  ("cap_file:(tagged.jpg) " + DateOf(tagged) + "; 1.2Mpx 1200x1000; " + size +
                   " JPG. EXIF: ISO 100; 1/125 cap_sec; F" + row.fnumber +
                   "; 50 cap_mm; camera_model: Canon EOS 5D; camera_make: Canon ")
                      .toStdString())
            << row.locale;

        // Without Exif the line ends after the file part.
        ASSERT_TRUE(m.dm.ImageMain.ReadParamsFromFile(Q(plain)));
        EXPECT_EQ(m.dm.GetStatusText().toStdString(),
                  ("cap_file:(plain.jpg) " + DateOf(plain) + "; 1.2Mpx 1200x1000; " +
                   FileSizeToText(Q(plain)).replace(u',', u'.') + " JPG. ")
                      .toStdString())
            << row.locale;
    }
    LangObj = savedLang;
}

TEST(DataModuleTexts, StatusTextOfRecord)
{
    // The same values as the exiftool case, set in the record directly.
    Module m;
    const fs::path file = m.photos / "x.jpeg";
    WriteFile(file, "0123456789");
    TIOParamsVals params;
    params.FILENAME = file.u16string();
    params.WIDTH = 1200;
    params.HEIGHT = 1000;
    params.EXIF_HASEXIF = true;
    params.EXIF_ISOSPEEDRATINGS[0] = 100;
    params.EXIF_EXPOSURETIME = 1.0 / 125;
    params.EXIF_FNUMBER = 5.6;
    params.EXIF_FOCALLENGTH = 50;
    // The tab and the leading space are expected trimmed from model and make in the text.
    params.EXIF_MODEL = "Canon EOS 5D\t";
    params.EXIF_MAKE = " Canon";
    for (const auto& [locale, fnumber] : {std::pair{"en_US", "5.6"}, std::pair{"de_DE", "5,6"}}) {
        LocaleScope scope{QLocale(QString::fromLatin1(locale))};
        // A translator that returns its key makes each caption appear as that key.
        EXPECT_EQ(StatusTextOf(params, [](const QString& key) { return key; }).toStdString(),
                  ("cap_file:(x.jpeg) " + DateOf(file) +
                   "; 1.2Mpx 1200x1000; 10b JPEG. EXIF: ISO 100; 1/125 cap_sec; F" + fnumber +
                   "; 50 cap_mm; camera_model: Canon EOS 5D; camera_make: Canon ")
                      .toStdString())
            << locale;
    }
}

TEST(DataModuleTexts, HeadlineLeavesOutWhatTheFileLacks)
{
    // 0 is what the record holds for a tag the file does not have.
    struct Row
    {
        const char* name;
        int32_t iso;
        double time;
        double fnumber;
        double bias;
        const char* model;
        const char* make;
        const char* exifPart; // what follows the file part's ". "
    };
    // A bias of -1/3 prints as -0.33 EV, 1/4000 must still print as 1/4000, and 0.5 seconds as
    // 1/2; with no exposure value and no camera the part is empty.
    const Row rows[] = {
        {"all there", 400, 1.0 / 250, 4, -1.0 / 3, "", "", "EXIF: ISO 400; 1/250 cap_sec; F4; -0.33 EV;"},
        {"time near a list entry", 100, 1.0 / 4000, 0, 0, "", "", "EXIF: ISO 100; 1/4000 cap_sec"},
        {"no ISO", 0, 1.0 / 250, 0, 0, "", "", "EXIF: 1/250 cap_sec"},
        {"no exposure time", 200, 0, 2.8, 0, "", "", "EXIF: ISO 200; F2.8"},
        {"no exposure data", 0, 0, 0, 0, "", "", ""},
        {"camera alone", 0, 0, 0, 0, "E-P3", "OLYMPUS", "camera_model: E-P3; camera_make: OLYMPUS "},
        {"make alone", 0, 0, 0, 0, "", "OLYMPUS", "camera_make: OLYMPUS "},
        {"exposure and camera", 0, 0.5, 0, 0, "E-P3", "", "EXIF: 1/2 cap_sec; camera_model: E-P3"},
    };
    LocaleScope scope{QLocale(QStringLiteral("en_US"))};
    for (const Row& row : rows) {
        TIOParamsVals params;
        params.FILENAME = u"/nowhere/x.tif";
        params.EXIF_HASEXIF = true;
        params.EXIF_ISOSPEEDRATINGS[0] = row.iso;
        params.EXIF_EXPOSURETIME = row.time;
        params.EXIF_FNUMBER = row.fnumber;
        params.EXIF_EXPOSUREBIASVALUE = row.bias;
        params.EXIF_MODEL = row.model;
        params.EXIF_MAKE = row.make;
        const QString text = StatusTextOf(params, [](const QString& key) { return key; });
        // Everything after ' TIF. ', six characters long, is the Exif part.
        const qsizetype end = text.indexOf(QStringLiteral(" TIF. "));
        ASSERT_GE(end, 0) << text.toStdString();
        EXPECT_EQ(text.mid(end + 6).toStdString(), row.exifPart) << row.name;
    }
}

// The current image's load reaches the status bar's progress display, which is cleared after it.
TEST(DataModuleProgress, TheCurrentImagesLoadShowsThenClearsTheProgress)
{
    Module m;
    TImageIO writer;
    writer.Bitmap = QImage(200, 300, QImage::Format_RGB32);
    writer.Bitmap.fill(qRgb(20, 140, 160));
    const QString path = QString::fromStdString((m.photos / "scan.tif").string());
    // A 200x300 TIFF written for the load below to read.
    ASSERT_TRUE(writer.SaveNewFile(path, false));
    std::vector<int> shown;
    int resets = 0;
    QObject::connect(&m.dm, &TDM::StatusProgress, &m.dm, [&shown](int percent) { shown.push_back(percent); });
    QObject::connect(&m.dm, &TDM::StatusProgressReset, &m.dm, [&resets] { ++resets; });
    // Zero delay so that the progress display is used even for a quick load.
    m.dm.ImageMain.Progress.ShowAfterMs = 0;
    ASSERT_TRUE(m.dm.ImageMain.LoadFromFile(path));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 100);
    // One reset after the load clears the display.
    EXPECT_EQ(resets, 1);
}
