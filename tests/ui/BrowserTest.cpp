#include "../core/CatalogFixture.h"
#include "DecoderStub.h"
#include "core/Design.h"
#include "core/DirWatch.h"
#include "core/qmDm.h"
#include "core/qmUtils.h"
#include "imaging/DecoderClient.h"
#include "imaging/ImageIO.h"
#include "imaging/JpegTransform.h"
#include "platform/Leftovers.h"
#include "platform/LocalPath.h"
#include "ui/BrowserModel.h"
#include "ui/FileActions.h"
#include "ui/ThumbLoader.h"
#include "ui/qmFrBrowser.h"
#include "widgets/ThumbListView.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

using namespace catalogtest;

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// ---- Stepping ----

// "d" a folder, "i" an image, "o" any other item.
std::vector<TStepItem> Items(const char* kinds)
{
    std::vector<TStepItem> items;
    for (const char* k = kinds; *k; ++k)
        items.push_back({*k == 'd', *k == 'i'});
    return items;
}

// From the focused row (folder list) or the first selected row (result list).
struct TStepRow
{
    const char* items;
    int from;
    int direction;
    bool wrap;
    int expected;
};

void CheckSteps(int (*step)(const std::vector<TStepItem>&, int, int, bool), std::span<const TStepRow> rows)
{
    for (const TStepRow& r : rows)
        EXPECT_EQ(step(Items(r.items), r.from, r.direction, r.wrap), r.expected)
            << r.items << " from " << r.from << " dir " << r.direction << " wrap " << r.wrap;
}

TEST(BrowserStep, FolderList)
{
    const TStepRow rows[] = {
        {"ddiii", 2, 1, true, 3},   // next image
        {"ddiii", 4, 1, true, 2},   // next from the last image: the first image, past the folders
        {"ddiii", 2, 0, true, 4},   // previous from the first image: its neighbour is a folder, so the last
        {"ddiii", 4, 1, false, -1}, // no wrap at the end
        {"ddiii", 2, 0, false, -1}, // no wrap into the folders
        {"ddioi", 2, 1, true, 4},   // other items are passed over
        {"ddioo", 2, 1, true, -1},  // no image after it: nothing changes
        {"ddiii", -1, 1, true, -1}, // no focused item
        {"dd", 0, 1, true, -1},     // from a folder, no image anywhere
        {"iii", 0, 0, true, 2},
    };
    CheckSteps(StepFolderRow, rows);
}

TEST(BrowserStep, ResultList)
{
    const TStepRow rows[] =
        {
            {"iii", 0, 1, true, 1},   {"iii", 2, 1, true, 0},   {"iii", 0, 0, true, 2},
            {"iii", 2, 1, false, -1}, {"iii", 0, 0, false, -1}, {"iii", 1, 0, false, 0},
            {"idi", 0, 1, true, 2},   // a folder is skipped forwards
            {"iddi", 3, 0, true, 3},  // also when stepping back: the first non-folder after it
            {"idd", 0, 1, true, 1},   // no non-folder after it: the folder stays
            {"iii", -1, 1, true, -1}, // nothing selected
        };
    CheckSteps(StepResultRow, rows);
}

// ---- The folder list's items ----

TEST(BrowserFolderList, EnumerationFilter)
{
    struct Row
    {
        const char* name;
        bool dir;
        bool file;
        bool shown;
    };
    const Row rows[] = {
        {"Holiday", true, false, true},    {".hidden", true, false, true}, {"album.zip", false, true, false},
        {"a.jpg", false, true, true},      {"B.JPG", false, true, true},   {"scan.tif", false, true, true},
        {"notes.txt", false, true, false}, {"README", false, true, false}, {"pipe.jpg", false, false, false},
        {"folder.jpg", true, false, true},
    };
    for (const Row& r : rows) {
        TListEntry entry;
        entry.Name = QString::fromLatin1(r.name);
        entry.IsDir = r.dir;
        entry.IsFile = r.file;
        EXPECT_EQ(IncludeInFolderList(entry), r.shown) << r.name;
    }
}

TEST(BrowserFolderList, ListingShowsFoldersFirstThenFilesByType)
{
    testsupport::TempDir dir;
    for (const char* folder : {"sub", ".hidden", "Zeta"})
        fs::create_directories(dir / folder);
    for (const char* file : {"b.png", "a.jpg", "C.JPG", "notes.txt", "album.zip", "c.jpg"})
        testsupport::WriteFileBytes(dir / file, {'x'});
    ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    fs::create_symlink(dir / "gone", dir / "dangling.jpg");
    fs::create_directory_symlink(dir / "sub", dir / "link");

    QStringList names;
    for (const TListEntry& entry : ListFolder(Q(dir.path())))
        names.append(entry.Name);
    // Names that differ only in case: upper case first, as the exact comparison orders them.
    EXPECT_EQ(names, (QStringList{".hidden", "link", "sub", "Zeta", "a.jpg", "C.JPG", "c.jpg", "b.png"}));
}

// Showing a folder deletes nothing of other programs': hidden files and folders with numbers in
// their names stay whether or not a process of that number runs, and so does a leftover of ours
// made since the program started (one of its writes may be under way). Which leftovers go is the
// platform's proof (platform::RemoveLeftover).
TEST(BrowserFolderList, ListingLeavesWhatItCannotProveALeftoverOfOurs)
{
    testsupport::TempDir dir;
    for (const char* target : {"x", "notes", "video.mp4", "draft.txt", "a.jpg"})
        testsupport::WriteFileBytes(dir / target, {'t'});
    fs::create_directories(dir / ".x.99999.3.part");
    testsupport::WriteFileBytes(dir / ".x.99999.3.part" / "p1.jpg", {'1'});
    testsupport::WriteFileBytes(dir / ".x.99999.3.part" / "p2.jpg", {'2'});
    for (const std::string& name :
         {std::string(".notes.20240501.1.part"), std::string(".video.mp4.4000000.0.part"),
          std::string(".draft.txt.99998.1.2.tmp"),
          ".a.jpg." + std::to_string(testsupport::EndedProcess()) + ".4.0.tmp",
          platform::LeftoverName("a.jpg", platform::TemporarySuffix)})
        testsupport::WriteFileBytes(dir / name, {'x'});
    const auto names = [&] {
        std::set<std::string> all;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            all.insert(fs::relative(entry.path(), dir.path()).string());
        return all;
    };
    const std::set<std::string> everything = names();

    QStringList listed;
    for (const TListEntry& entry : ListFolder(Q(dir.path())))
        listed.append(entry.Name);
    EXPECT_EQ(names(), everything);
    EXPECT_EQ(listed, (QStringList{".x.99999.3.part", "a.jpg"}));
}

// A name that is not valid UTF-8 is listed by its bytes, apart from the name its replacement
// characters spell.
TEST(BrowserFolderList, UndecodableNamesAreListedApart)
{
    testsupport::TempDir dir;
    fs::create_directories(dir / "d\xff");
    fs::create_directories(dir / "d\xEF\xBF\xBD");
    testsupport::WriteFileBytes(dir / "p\xff.jpg", {'x'});
    testsupport::WriteFileBytes(dir / "p\xEF\xBF\xBD.jpg", {'x'});
    QStringList names;
    QList<QByteArray> raw;
    for (const TListEntry& entry : ListFolder(Q(dir.path()))) {
        names.append(entry.Name);
        raw.append(entry.RawName);
    }
    const QString d = QStringLiteral("d\uFFFD");
    const QString p = QStringLiteral("p\uFFFD.jpg");
    EXPECT_EQ(names, (QStringList{d, d, p, p}));
    EXPECT_EQ(raw, (QList<QByteArray>{{}, "d\xff", {}, "p\xff.jpg"}));
}

// ---- The thumbnail loader ----

TEST(ThumbLoader, AWindowThreadFarBehindLosesNoResult)
{
    // Many more jobs than results may wait for the window thread: the workers hold back until it
    // takes them, and every job still gets its one answer.
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray stream;
    QBuffer buffer(&stream);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPEG"));
    TThumbLoader loader;
    QSignalSpy answers(&loader, &TThumbLoader::Ready);
    constexpr int Jobs = 500;
    for (int i = 0; i < Jobs; ++i)
        loader.Enqueue({QStringLiteral("/photos/%1.jpg").arg(i), stream});
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.count() == Jobs && loader.Idle(); }, 20000));
    QSet<QString> paths;
    for (const QList<QVariant>& answer : answers) {
        const TThumbResult result = answer.at(0).value<TThumbResult>();
        EXPECT_EQ(result.Image.size(), picture.size());
        paths.insert(result.Path);
    }
    EXPECT_EQ(paths.size(), Jobs);
}

// A 64 x 48 PCX picture in dir, made by convert.
fs::path SmallPcx(const testsupport::TempDir& dir)
{
    const fs::path file = dir / "page.pcx";
    EXPECT_EQ(testsupport::RunProgram(
                  {"convert", "-size", "64x48", "gradient:red-blue", "-depth", "8", file.string()}),
              0);
    return file;
}

// A thumbnail refused because every decoder was busy is made once more, alone, when the decoder is
// free: without the second try the file would stay without one.
TEST(ThumbLoader, AThumbnailRefusedForABusyDecoderIsTriedAgainAlone)
{
    if (!testsupport::HaveProgram("convert"))
        GTEST_SKIP() << "convert is not installed";
    testsupport::TempDir dir;
    const fs::path file = SmallPcx(dir);
    TDecoderSettings settings;
    settings.Slots = 1;
    settings.SlotWait = std::chrono::milliseconds(0);
    SetDecoderSettings(settings);
    TThumbLoader loader;
    QSignalSpy answers(&loader, &TThumbLoader::Ready);
    {
        const TDecodeAlone busy;
        loader.Enqueue({QString::fromStdString(file.string()), {}});
        // The first try is refused at once; the second waits for the decoder.
        ASSERT_TRUE(QTest::qWaitFor([] { return DecodesWaitingAlone() == 1; }, 20000));
        EXPECT_EQ(answers.count(), 0);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.count() == 1 && loader.Idle(); }, 20000));
    const TThumbResult result = answers.at(0).at(0).value<TThumbResult>();
    EXPECT_FALSE(result.Image.isNull());
    EXPECT_EQ(result.ImageWidth, 64);
    SetDecoderSettings(TDecoderSettings{});
}

// A machine busy until the program waits for it to be idle; then the file idle names appears.
class TBusyUntilWaitedFor : public TMachineLoad
{
public:
    explicit TBusyUntilWaitedFor(fs::path idle) : idle_(std::move(idle)) {}
    std::atomic<int> Waits = 0;
    bool Busy() override { return Waits == 0; }
    bool WaitIdle(std::chrono::milliseconds) override
    {
        ++Waits;
        testsupport::WriteFileBytes(idle_, {});
        return true;
    }

private:
    fs::path idle_;
};

// A decoder that overruns its deadline while the machine is busy, and answers when tried again: the
// second try waits for the machine to be idle, and the thumbnail appears.
TEST(ThumbLoader, AThumbnailStoppedAtItsDeadlineOnABusyMachineIsTriedAgainWhenIdle)
{
    if (!testsupport::HaveProgram("convert"))
        GTEST_SKIP() << "convert is not installed";
    testsupport::TempDir dir;
    const fs::path file = SmallPcx(dir);
    ASSERT_EQ(::mkfifo((dir / "never").c_str(), 0600), 0);
    testsupport::WriteFileBytes(dir / "answer",
                                testsupport::DecoderAnswer(TDecoderRefusal::None, "", 64, 48));
    // While the machine is busy the decoder waits for a word that never comes; once it is idle it
    // answers.
    testsupport::WriteScript(dir / "decoder", "if [ -e '" + (dir / "idle").string() + "' ]; then cat '" +
                                                  (dir / "answer").string() + "'; else read word < '" +
                                                  (dir / "never").string() + "'; fi");
    TDecoderSettings settings;
    settings.Program = (dir / "decoder").string();
    settings.Deadline = std::chrono::milliseconds(300);
    auto load = std::make_shared<TBusyUntilWaitedFor>(dir / "idle");
    settings.Load = load;
    SetDecoderSettings(settings);
    TThumbLoader loader;
    QSignalSpy answers(&loader, &TThumbLoader::Ready);
    loader.Enqueue({QString::fromStdString(file.string()), {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.count() == 1 && loader.Idle(); }, 20000));
    const TThumbResult result = answers.at(0).at(0).value<TThumbResult>();
    EXPECT_FALSE(result.Image.isNull()) << result.Reason.toStdString();
    EXPECT_EQ(result.ImageWidth, 64);
    EXPECT_EQ(load->Waits, 1);
    SetDecoderSettings(TDecoderSettings{});
}

// A refused thumbnail shows the marked placeholder, not the plain file icon, and says why on hover;
// a change of the file forgets it.
TEST(BrowserModel, ARefusedThumbnailIsMarkedAndSaysWhy)
{
    TBrowserModel model;
    TBrowserItem item;
    item.Path = QStringLiteral("/photos/huge.psd");
    item.Name = QStringLiteral("huge.psd");
    item.IsImage = true;
    model.SetItems({item});
    const QModelIndex at = model.index(0);
    const QIcon plain = model.data(at, Qt::DecorationRole).value<QIcon>();
    model.SetRefused(0, QStringLiteral("larger than the decoder's limit of 128 megapixels"));
    const QIcon marked = model.data(at, Qt::DecorationRole).value<QIcon>();
    EXPECT_NE(marked.pixmap(32).toImage(), plain.pixmap(32).toImage());
    EXPECT_TRUE(model.data(at, Qt::ToolTipRole)
                    .toString()
                    .endsWith(TBrowserModel::RefusalHint(
                        QStringLiteral("larger than the decoder's limit of 128 megapixels"))));
    model.DropThumbnail(0);
    EXPECT_EQ(model.data(at, Qt::ToolTipRole).toString(), item.Path);
}

// ---- The browser over a folder ----

fs::path ProgramFolder()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

bool WaitIdle(TFrBrowser& browser, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&] { return browser.ThumbnailsIdle(); }, timeoutMs);
}

class BrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!testsupport::HaveProgram("sqlite3"))
            GTEST_SKIP() << "sqlite3 not installed";
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        dm_ = std::make_unique<TDM>(nullptr, Q(ProgramFolder()));
        ASSERT_TRUE(dm_->Connected);
        DM = dm_.get();
        fs::create_directories(photos_);
        for (const char* name : {"landscape_6.jpg", "Canon_40D.jpg", "DSCN0010.jpg"}) {
            if (testsupport::CopyCorpusFile(name, photos_).empty())
                GTEST_SKIP() << "corpus not available";
        }
        fs::create_directories(photos_ / "sub");
    }

    void TearDown() override
    {
        browser_.reset();
        DM = nullptr;
        dm_.reset();
    }

    TFrBrowser& Open()
    {
        browser_.reset(TFrParent::Create<TFrBrowser>());
        browser_->resize(700, 500);
        browser_->show();
        browser_->SetFolder(Q(photos_));
        EXPECT_TRUE(WaitIdle(*browser_));
        return *browser_;
    }

    std::string Rows()
    {
        return Sql(catalog_, "SELECT FILENAME || ':' || MODIFIED FROM FILES ORDER BY FILENAME");
    }

    QString Path(const char* name) const { return Q(photos_ / name); }

    testsupport::TempDir dir_;
    fs::path photos_ = dir_ / "photos";
    fs::path catalog_ = dir_ / "data/Norvale/Quillon/Common/qmdata.cch";
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<TFrBrowser> browser_;
};

TEST_F(BrowserTest, ThumbnailsAreUprightAndStored)
{
    TFrBrowser& browser = Open();
    EXPECT_EQ(browser.ThumbnailsMade(), 3);
    EXPECT_EQ(browser.ThumbnailsReady(), 3);
    dm_->FlushThumbnails();
    EXPECT_EQ(Sql(catalog_, "SELECT count(*) FROM FILES"), "3");

    // Stored 450 x 600 and turned by orientation 6: the thumbnail lies on its side.
    const TThumbResult landscape = MakeThumbnail(Path("landscape_6.jpg"));
    ASSERT_FALSE(landscape.Image.isNull());
    EXPECT_GT(landscape.Image.width(), landscape.Image.height());
    EXPECT_LE(landscape.Image.width(), TThumbListView::ThumbBox.width());
    EXPECT_EQ(DecodeThumbnail(landscape.Stream).size(), landscape.Image.size());
}

TEST_F(BrowserTest, ReopeningTakesTheCatalogue)
{
    Open();
    dm_->FlushThumbnails();
    browser_.reset();
    TFrBrowser& again = Open();
    EXPECT_EQ(again.ThumbnailsMade(), 0);
    EXPECT_EQ(again.ThumbnailsReady(), 3);
    // Shown from the stored bytes.
    auto* model = static_cast<TBrowserModel*>(again.LVEx->model());
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->HasPicture(model->RowOf(Path("Canon_40D.jpg"))); }));
}

TEST_F(BrowserTest, RowsScrolledToTakeTheirPicturesFromTheCatalogue)
{
    // More files than a screen shows: the list keeps no bytes of the rows off screen.
    QImage picture(64, 48, QImage::Format_RGB32);
    for (int i = 0; i < 60; ++i) {
        picture.fill(QColor(i * 4, 100, 200));
        ASSERT_TRUE(picture.save(Q(photos_ / ("p" + std::to_string(100 + i) + ".jpg")), "JPEG"));
    }
    Open();
    dm_->FlushThumbnails();
    browser_.reset();
    TFrBrowser& again = Open();
    auto* model = static_cast<TBrowserModel*>(again.LVEx->model());
    const int last = model->rowCount() - 1;
    ASSERT_FALSE(model->HasPicture(last));
    again.LVEx->scrollToBottom();
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->HasPicture(last); }));
    EXPECT_TRUE(WaitIdle(again));
    EXPECT_EQ(again.ThumbnailsMade(), 0);
    EXPECT_FALSE(again.CachedThumbnail(model->Item(last).Path).isNull());
}

TEST_F(BrowserTest, OutsideRewriteMakesAThumbnailAgainButOwnWriteWithTimesDoesNot)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    TFrBrowser& browser = Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.Watch->Enabled(); }, 5000));
    EXPECT_FALSE(browser.Watch->WatchSubTree());
    dm_->FlushThumbnails();
    const std::string before = Rows();

    // Our own write: new bytes, times put back.
    const QString own = Path("Canon_40D.jpg");
    const TFileTimes times = ReadFileTimes(own);
    auto bytes = testsupport::ReadFileBytes(photos_ / "Canon_40D.jpg");
    bytes.insert(bytes.end() - 2,
                 {0xFF, 0xFE, 0x00, 0x04, 'o', 'k'}); // a comment before EOI is ignored by decoders
    testsupport::WriteFileBytes(photos_ / "Canon_40D.jpg", bytes);
    ASSERT_TRUE(WriteFileTimes(own, times));
    // Another program's rewrite of a second file.
    ASSERT_EQ(testsupport::RunProgram({"exiftool", "-q", "-overwrite_original", "-Artist=x",
                                       (photos_ / "DSCN0010.jpg").string()}),
              0);

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return browser.ThumbnailsMade() == 4 && browser.ThumbnailsIdle(); }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(browser.ThumbnailsMade(), 4);
    dm_->FlushThumbnails();
    const std::string written = std::to_string(ReadFileTimes(Path("DSCN0010.jpg")).Write);
    EXPECT_NE(Rows().find("DSCN0010.jpg:" + written), std::string::npos) << Rows();
    EXPECT_NE(before.find("Canon_40D.jpg:" + std::to_string(times.Write)), std::string::npos);
}

TEST_F(BrowserTest, SchemeSwitchDecodesThePicturesAgain)
{
    TFrBrowser& browser = Open();
    auto* model = static_cast<TBrowserModel*>(browser.LVEx->model());
    const int row = model->RowOf(Path("Canon_40D.jpg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->HasPicture(row); }));
    ApplyDesign(&browser);
    EXPECT_FALSE(model->HasPicture(row));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->HasPicture(row); }));
    EXPECT_EQ(browser.ThumbnailsMade(), 3); // from the kept bytes, not the file
}

TEST_F(BrowserTest, LostChangesNoticeChecksEveryItem)
{
    TFrBrowser& browser = Open();
    browser.SetWatchEnabled(false);
    const QString path = Path("Canon_40D.jpg");
    TFileTimes times = ReadFileTimes(path);
    times.Write += 10000000; // a second later
    ASSERT_TRUE(WriteFileTimes(path, times));
    browser.FolderWatchNotify(nullptr, 0, QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser.ThumbnailsMade() == 4; }, 5000));
    // A notice from another folder (a sub-folder) is not looked at.
    browser.FolderWatchNotify(nullptr, 3, Q(photos_ / "sub/x.jpg"));
    QTest::qWait(400);
    EXPECT_EQ(browser.ThumbnailsMade(), 4);
}

TEST_F(BrowserTest, ResultListRunsNoCatalogueQuery)
{
    // Without a main window the data module takes folder mode and would store any row it is
    // given: an empty table shows that the result list gave none.
    browser_.reset(TFrParent::Create<TFrBrowser>());
    browser_->SetListMode(1);
    browser_->SetResultFiles({Path("Canon_40D.jpg"), Path("DSCN0010.jpg")});
    ASSERT_TRUE(WaitIdle(*browser_));
    EXPECT_EQ(browser_->ThumbnailsMade(), 2);
    dm_->FlushThumbnails();
    EXPECT_EQ(Sql(catalog_, "SELECT count(*) FROM FILES"), "0");

    // Removing a deleted file's item works in result mode only.
    browser_->RemoveResultItem(Path("Canon_40D.jpg"));
    EXPECT_EQ(browser_->VEEL->model()->rowCount(), 1);
    browser_->SetListMode(0);
    browser_->RemoveResultItem(Path("DSCN0010.jpg"));
    EXPECT_EQ(browser_->VEEL->model()->rowCount(), 1);
}

// What a search found and went since is dropped when the result list is shown again; an entry that
// became a folder, or a file, is shown as what it is now.
TEST_F(BrowserTest, ResultListDropsWhatWentWhenShown)
{
    const QStringList kept{Path("Canon_40D.jpg"), Path("became_folder.jpg"), Path("became_photo.jpg"),
                           Path("DSCN0010.jpg")};
    const auto prepare = [&] {
        fs::remove_all(photos_ / "deleted_folder");
        fs::remove_all(photos_ / "became_folder.jpg");
        fs::remove_all(photos_ / "became_photo.jpg");
        fs::copy_file(photos_ / "Canon_40D.jpg", photos_ / "deleted.jpg",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(photos_ / "Canon_40D.jpg", photos_ / "became_folder.jpg");
        fs::create_directories(photos_ / "deleted_folder");
        fs::create_directories(photos_ / "became_photo.jpg");
    };
    const auto change = [&] {
        fs::remove(photos_ / "deleted.jpg");
        fs::remove(photos_ / "deleted_folder");
        fs::remove(photos_ / "became_folder.jpg");
        fs::create_directory(photos_ / "became_folder.jpg");
        fs::remove(photos_ / "became_photo.jpg");
        fs::copy_file(photos_ / "DSCN0010.jpg", photos_ / "became_photo.jpg");
    };
    const struct
    {
        const char* name;
        std::function<void(TFrBrowser&)> show;
    } cases[] = {
        {"result list chosen again",
         [](TFrBrowser& browser) {
             browser.SetListMode(0);
             browser.SetListMode(1);
         }},
        // A search that ended looks at all it found.
        {"checked at the end of a search", [](TFrBrowser& browser) { browser.CheckResultFiles(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        browser_.reset(TFrParent::Create<TFrBrowser>());
        browser_->resize(700, 500);
        browser_->show();
        TFrBrowser& browser = *browser_;
        browser.SetListMode(1);
        browser.SetResultFiles({Path("Canon_40D.jpg"), Path("deleted.jpg"), Path("deleted_folder"),
                                Path("became_folder.jpg"), Path("became_photo.jpg"), Path("DSCN0010.jpg")});
        ASSERT_TRUE(WaitIdle(browser));
        auto* model = static_cast<TBrowserModel*>(browser.VEEL->model());
        ASSERT_EQ(model->rowCount(), 6);
        ASSERT_TRUE(model->HasPicture(model->RowOf(Path("became_folder.jpg"))));
        const int made = browser.ThumbnailsMade();

        change();
        QSignalSpy counted(&browser, &TFrBrowser::OnCount);
        c.show(browser);
        EXPECT_EQ(browser.ResultFiles(), kept);
        EXPECT_FALSE(counted.isEmpty());
        const TBrowserItem& folder = model->Item(model->RowOf(Path("became_folder.jpg")));
        EXPECT_TRUE(folder.IsDir);
        EXPECT_FALSE(model->HasPicture(model->RowOf(Path("became_folder.jpg")))) << "old thumbnail kept";
        // The photo that took a folder's place gets its thumbnail; the others keep theirs.
        ASSERT_TRUE(WaitIdle(browser));
        EXPECT_FALSE(model->Item(model->RowOf(Path("became_photo.jpg"))).IsDir);
        EXPECT_TRUE(model->HasPicture(model->RowOf(Path("became_photo.jpg"))));
        EXPECT_EQ(browser.ThumbnailsMade(), made + 1);
        // Added again, a gone entry is not taken either.
        browser.AddResultFiles({Path("deleted.jpg"), Path("DSCN0010.jpg")});
        EXPECT_EQ(browser.ResultFiles(), kept);
    }
}

// A click on a result whose file went drops it, whether the click selects it or it was selected
// already; the window is told that nothing is selected.
TEST_F(BrowserTest, AClickedResultThatWentIsDropped)
{
    browser_.reset(TFrParent::Create<TFrBrowser>());
    browser_->resize(700, 500);
    browser_->show();
    TFrBrowser& browser = *browser_;
    browser.SetListMode(1);
    browser.SetResultFiles({Path("Canon_40D.jpg"), Path("landscape_6.jpg"), Path("DSCN0010.jpg")});
    ASSERT_TRUE(WaitIdle(browser));
    auto* model = static_cast<TBrowserModel*>(browser.VEEL->model());
    const auto click = [&](const QString& path) {
        const QPoint at = browser.VEEL->visualRect(model->index(model->RowOf(path))).center();
        QTest::mouseClick(browser.VEEL->viewport(), Qt::LeftButton, {}, at);
    };
    QSignalSpy cleared(&browser, &TFrBrowser::OnCleared);
    QSignalSpy selected(&browser, &TFrBrowser::OnSelect);
    const struct
    {
        const char* name;
        bool selectedBefore;
    } cases[] = {{"Canon_40D.jpg", false}, {"landscape_6.jpg", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.selectedBefore) {
            click(Path(c.name));
            ASSERT_EQ(browser.FirstSelectedPath(), Path(c.name));
        }
        cleared.clear();
        selected.clear();
        fs::remove(photos_ / c.name);
        click(Path(c.name));
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->RowOf(Path(c.name)) < 0; }, 5000));
        EXPECT_EQ(browser.FirstSelectedPath(), QString());
        EXPECT_FALSE(cleared.isEmpty());
        EXPECT_TRUE(selected.isEmpty()) << "the gone file was reported as selected";
    }
    EXPECT_EQ(browser.ResultFiles(), QStringList{Path("DSCN0010.jpg")});
    // The one left is selected as ever.
    click(Path("DSCN0010.jpg"));
    EXPECT_EQ(browser.FirstSelectedPath(), Path("DSCN0010.jpg"));
    EXPECT_TRUE(WaitIdle(browser));
}

// A file asked for that is not in the shown folder, or that went before the folder was listed, is
// reported instead of being waited for.
TEST_F(BrowserTest, ShowFileOfAGoneFileIsReported)
{
    TFrBrowser& browser = Open();
    QSignalSpy failed(&browser, &TFrBrowser::ShowFileFailed);
    browser.ShowFile(Path("gone.jpg"));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), Path("gone.jpg"));
    EXPECT_FALSE(failed[0][1].toString().isEmpty());
    // Asked for while the folder is still being read.
    browser.SetFolder(Q(photos_ / "sub"));
    browser.ShowFile(Q(photos_ / "sub/gone.jpg"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return failed.count() == 2; }, 5000));
    EXPECT_EQ(failed[1][0].toString(), Q(photos_ / "sub/gone.jpg"));
    // Asked for in a folder that the user left before it was listed: forgotten, not reported when
    // the user comes back to it.
    browser.SetFolder(Q(photos_));
    browser.ShowFile(Path("gone.jpg"));
    browser.SetFolder(Q(photos_ / "sub"));
    ASSERT_TRUE(WaitIdle(browser));
    browser.SetFolder(Q(photos_));
    ASSERT_TRUE(WaitIdle(browser));
    EXPECT_EQ(failed.count(), 2);
}

TEST_F(BrowserTest, ClickSelectsAndShowFileSelects)
{
    TFrBrowser& browser = Open();
    QSignalSpy selected(&browser, &TFrBrowser::OnSelect);
    auto* model = static_cast<TBrowserModel*>(browser.LVEx->model());
    const QModelIndex canon = model->index(model->RowOf(Path("Canon_40D.jpg")));
    const QPoint at = browser.LVEx->visualRect(canon).center();
    QTest::mouseClick(browser.LVEx->viewport(), Qt::LeftButton, {}, at);
    ASSERT_GE(selected.count(), 1);
    EXPECT_EQ(selected.last().at(0).toString(), Path("Canon_40D.jpg"));
    // A click on the selected item reports it again.
    const int count = selected.count();
    QTest::mouseClick(browser.LVEx->viewport(), Qt::LeftButton, {}, at);
    EXPECT_GT(selected.count(), count);

    browser.ShowFile(Path("landscape_6.jpg"));
    EXPECT_EQ(browser.FirstSelectedPath(), Path("landscape_6.jpg"));
    EXPECT_EQ(selected.last().at(0).toString(), Path("landscape_6.jpg"));

    QSignalSpy opened(&browser, &TFrBrowser::OnOpen);
    QTest::keyClick(browser.LVEx, Qt::Key_Return);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.first().at(0).toString(), Path("landscape_6.jpg"));
}

// A file written after the folder was listed (a scan) is selected once the folder watch lists it.
TEST_F(BrowserTest, ShowFileOfANewFileSelectsItOnceListed)
{
    TFrBrowser& browser = Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.Watch->Enabled(); }, 5000));
    fs::copy_file(photos_ / "Canon_40D.jpg", photos_ / "scan.jpg");
    browser.ShowFile(Path("scan.jpg"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser.FirstSelectedPath() == Path("scan.jpg"); }, 10000))
        << browser.FirstSelectedPath().toStdString();
}

TEST_F(BrowserTest, CopyAndPasteFiles)
{
    TFrBrowser& browser = Open();
    browser.ShowFile(Path("Canon_40D.jpg"));
    browser.CopySelection();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    const QString url = QUrl::fromLocalFile(Path("Canon_40D.jpg")).toString();
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(Path("Canon_40D.jpg"))});
    EXPECT_EQ(QString::fromUtf8(data->data("x-special/gnome-copied-files")), "copy\n" + url);

    // Pasted into the same folder, the copy takes a free name.
    browser.PasteFiles();
    EXPECT_TRUE(fs::exists(photos_ / "Canon_40D (2).jpg"));
    EXPECT_EQ(testsupport::ReadFileBytes(photos_ / "Canon_40D (2).jpg"),
              testsupport::ReadFileBytes(photos_ / "Canon_40D.jpg"));
    auto* model = static_cast<TBrowserModel*>(browser.LVEx->model());
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->RowOf(Path("Canon_40D (2).jpg")) >= 0; }, 5000));
}

// A photo the program moves into the folder shown keeps the thumbnail it had, in the list and in
// the catalogue: nothing is made again and no second row appears.
TEST_F(BrowserTest, APhotoMovedInKeepsItsThumbnail)
{
    ASSERT_FALSE(testsupport::CopyCorpusFile("Pentax_K10D.jpg", photos_ / "sub").empty());
    TFrBrowser& browser = Open();
    browser.SetFolder(Path("sub"));
    ASSERT_TRUE(WaitIdle(browser));
    browser.SetFolder(Q(photos_));
    ASSERT_TRUE(WaitIdle(browser));
    const int made = browser.ThumbnailsMade();
    ASSERT_EQ(made, 4);

    const TTransferOutcome outcome = browser.FileActions()->Transfer({Q(photos_ / "sub" / "Pentax_K10D.jpg")},
                                                                     Q(photos_), TTransferKind::Move);
    ASSERT_EQ(outcome.Done.size(), 1u) << outcome.Failures.join(" / ").toStdString();
    auto* model = static_cast<TBrowserModel*>(browser.LVEx->model());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->RowOf(Path("Pentax_K10D.jpg")) >= 0; }, 5000));
    ASSERT_TRUE(WaitIdle(browser));
    EXPECT_EQ(model->Item(model->RowOf(Path("Pentax_K10D.jpg"))).Thumb, TBrowserItem::TThumb::Ready);
    EXPECT_EQ(browser.ThumbnailsMade(), made);
    dm_->FlushThumbnails();
    EXPECT_EQ(Sql(catalog_, "SELECT FOLDERNAME || FILENAME FROM FILES WHERE FILENAME = 'Pentax_K10D.jpg'"),
              (photos_ / "Pentax_K10D.jpg").string());
}

// An item whose name is not valid UTF-8 is shown with its bytes escaped, and no action on it reaches
// the item whose name its replacement characters spell: it cannot be selected, renamed or dragged,
// and opening it is refused with the reason, naming it as it is shown.
TEST_F(BrowserTest, NothingActsOnAnUndecodableName)
{
    fs::create_directories(photos_ / "d\xff");
    fs::create_directories(photos_ / "d\xEF\xBF\xBD");
    fs::copy_file(photos_ / "Canon_40D.jpg", photos_ / "p\xff.jpg");
    fs::copy_file(photos_ / "Canon_40D.jpg", photos_ / "p\xEF\xBF\xBD.jpg");
    const auto bytes = testsupport::ReadFileBytes(photos_ / "p\xff.jpg");
    TFrBrowser& browser = Open();
    auto* model = static_cast<TBrowserModel*>(browser.LVEx->model());
    ASSERT_EQ(model->rowCount(), 8);
    QSignalSpy failed(browser.FileActions(), &TFileActions::Failed);
    QSignalSpy opened(&browser, &TFrBrowser::OnOpen);
    QSignalSpy browsed(&browser, &TFrBrowser::FolderBrowsed);
    int undecodable = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const TBrowserItem& item = model->Item(row);
        const QModelIndex index = model->index(row);
        if (!item.Undecodable) {
            EXPECT_TRUE(fs::exists(platform::LocalPath(item.Path))) << item.Path.toStdString();
            continue;
        }
        ++undecodable;
        SCOPED_TRACE(item.Name.toStdString());
        EXPECT_TRUE(item.Name == QStringLiteral("d\\xFF") || item.Name == QStringLiteral("p\\xFF.jpg"));
        EXPECT_FALSE(fs::exists(platform::LocalPath(item.Path)));
        EXPECT_EQ(model->flags(index) & (Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled),
                  0);
        EXPECT_FALSE(model->setData(index, QStringLiteral("renamed"), Qt::EditRole));
        std::unique_ptr<QMimeData> drag(model->mimeData({index}));
        EXPECT_TRUE(!drag || drag->urls().isEmpty());
        // Focused (a click), with another file selected: Enter opens neither.
        browser.ShowFile(Path("DSCN0010.jpg"));
        browser.LVEx->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        QTest::keyClick(browser.LVEx, Qt::Key_Return);
    }
    EXPECT_EQ(undecodable, 2);
    EXPECT_EQ(failed.count(), 4);
    for (const QList<QVariant>& failure : failed) {
        EXPECT_TRUE(failure.at(0).toStringList().join("").contains(UndecodableReason()));
        EXPECT_TRUE(failure.at(0).toStringList().join("").contains(QStringLiteral("\\xFF")));
    }
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(browsed.count(), 0);
    browser.SelectAll();
    for (const QString& path : browser.SelectedPaths())
        EXPECT_TRUE(fs::exists(platform::LocalPath(path))) << path.toStdString();
    EXPECT_EQ(browser.SelectedPaths().size(), 6);
    EXPECT_TRUE(fs::exists(photos_ / "d\xff"));
    EXPECT_EQ(testsupport::ReadFileBytes(photos_ / "p\xff.jpg"), bytes);
}

TEST_F(BrowserTest, RenameKeepsTheNameInsideTheFolder)
{
    TFrBrowser& browser = Open();
    auto* model = static_cast<TBrowserModel*>(browser.LVEx->model());
    const QModelIndex canon = model->index(model->RowOf(Path("Canon_40D.jpg")));
    for (const char* refused : {"../out.jpg", "", "..", "DSCN0010.jpg"})
        EXPECT_FALSE(model->setData(canon, QString::fromLatin1(refused), Qt::EditRole)) << refused;
    EXPECT_TRUE(fs::exists(photos_ / "Canon_40D.jpg"));
    // The file renamed is the one selected: the window is told where it is now.
    browser.ShowFile(Path("Canon_40D.jpg"));
    ASSERT_EQ(browser.FirstSelectedPath(), Path("Canon_40D.jpg"));
    QSignalSpy selected(&browser, &TFrBrowser::OnSelect);
    EXPECT_TRUE(model->setData(canon, QStringLiteral("renamed.jpg"), Qt::EditRole));
    EXPECT_TRUE(fs::exists(photos_ / "renamed.jpg"));
    EXPECT_EQ(model->RowOf(Path("renamed.jpg")), canon.row());
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.first().at(0).toString(), Path("renamed.jpg"));
    EXPECT_EQ(browser.FirstSelectedPath(), Path("renamed.jpg"));
}

} // namespace

namespace {

// ---- Layout, outside changes and answers ----

// Every cell keeps room for a whole thumbnail and its name under it, whatever the first row (a
// folder here) showed when the view measured it.
void ExpectWholeCells(const TFrBrowser& browser, const char* when)
{
    const QAbstractItemModel& model = *browser.LVEx->model();
    ASSERT_GT(model.rowCount(), 0) << when;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QRect cell = browser.LVEx->visualRect(model.index(row, 0));
        EXPECT_GT(cell.height(), TThumbListView::ThumbBox.height())
            << when << ": " << model.index(row, 0).data().toString().toStdString();
        EXPECT_GE(cell.width(), TThumbListView::ThumbBox.width()) << when;
    }
}

TEST_F(BrowserTest, CellsStayWholeWhenFilesComeAndGo)
{
    TFrBrowser& browser = Open();
    const struct
    {
        const char* name;
        std::function<void()> act;
    } steps[] = {
        {"shown", [] {}},
        {"pasted",
         [&] {
             browser.ShowFile(Path("DSCN0010.jpg"));
             browser.CopySelection();
             browser.PasteFiles();
         }},
        {"added by another program",
         [&] { fs::copy_file(photos_ / "Canon_40D.jpg", photos_ / "other.jpg"); }},
        {"removed by another program", [&] { fs::remove(photos_ / "landscape_6.jpg"); }},
    };
    int rows = browser.LVEx->model()->rowCount();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        const int expected = rows + (step.name[0] == 'r' ? -1 : step.name[0] == 's' ? 0 : 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser.LVEx->model()->rowCount() == expected; }, 5000));
        rows = expected;
        ASSERT_TRUE(WaitIdle(browser));
        QTest::qWait(50); // the view lays the rows out once they are in
        ExpectWholeCells(browser, step.name);
    }
}

TEST_F(BrowserTest, OutsideChangesAppearWhenAFileWasSelectedAtOnce)
{
    browser_.reset(TFrParent::Create<TFrBrowser>());
    browser_->resize(700, 500);
    browser_->show();
    // As at start-up: the folder and its last file are shown before the folder watch could start.
    browser_->SetFolder(Q(photos_));
    browser_->ShowFile(Path("Canon_40D.jpg"));
    ASSERT_TRUE(WaitIdle(*browser_));
    ASSERT_EQ(browser_->FirstSelectedPath(), Path("Canon_40D.jpg"));
    QTest::qWait(500); // past the watch timer
    fs::copy_file(photos_ / "DSCN0010.jpg", photos_ / "added.jpg");
    auto* model = static_cast<TBrowserModel*>(browser_->LVEx->model());
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->RowOf(Path("added.jpg")) >= 0; }, 5000));
}

TEST_F(BrowserTest, ShowingTheShownFolderAgainReadsIt)
{
    TFrBrowser& browser = Open();
    browser.SetWatchEnabled(false);
    fs::copy_file(photos_ / "DSCN0010.jpg", photos_ / "added.jpg");
    auto* model = static_cast<TBrowserModel*>(browser.LVEx->model());
    QTest::qWait(400);
    ASSERT_LT(model->RowOf(Path("added.jpg")), 0) << "the watch was meant to be off";
    browser.SetFolder(Q(photos_));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->RowOf(Path("added.jpg")) >= 0; }, 5000));
}

// A photo turned by a tool that kept its embedded thumbnail as it was: the thumbnail lies the other
// way than the picture and is not taken; one turned with the picture is.
TEST_F(BrowserTest, AThumbnailLyingTheOtherWayIsMadeFromThePicture)
{
    for (const char* program : {"exiftool", "jpegtran", "convert"})
        if (!testsupport::HaveProgram(program))
            GTEST_SKIP() << program << " missing";
    // Red on the left, blue on the right; the embedded thumbnail is all green, so that it shows
    // whether it was taken. Subsampled 4:2:0, its 120 rows are no whole number of blocks: it turns
    // exactly to the left only.
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 320; ++x)
            picture.setPixel(x, y, qRgb(255, 0, 0));
    ASSERT_TRUE(picture.save(Path("taken.jpg"), "JPEG", 95));
    const std::string thumb = (dir_ / "thumb.jpg").string();
    ASSERT_EQ(testsupport::RunProgram({"convert", "-size", "160x120", "xc:lime", "-sampling-factor", "2x2",
                                       "-quality", "95", thumb}),
              0);
    ASSERT_EQ(testsupport::RunProgram({"exiftool", "-q", "-overwrite_original", "-ThumbnailImage<=" + thumb,
                                       (photos_ / "taken.jpg").string()}),
              0);
    ASSERT_EQ(
        testsupport::RunProgram({"jpegtran", "-rotate", "90", "-copy", "all", "-outfile",
                                 (photos_ / "jpegtran.jpg").string(), (photos_ / "taken.jpg").string()}),
        0);
    for (const auto& [name, op] : {std::pair{"left.jpg", TJpegTransformOp::Rotate270},
                                   std::pair{"right.jpg", TJpegTransformOp::Rotate90}}) {
        std::filesystem::copy_file(photos_ / "taken.jpg", photos_ / name);
        TJpegTransformOptions options;
        options.Op = op;
        std::string reason;
        ASSERT_TRUE(TransformJpegFile((photos_ / name).string(), options, reason)) << reason;
    }

    const QColor red(255, 0, 0), green(0, 255, 0);
    const struct
    {
        const char* Name;
        bool Portrait;
        QColor Top; // the colour at the top middle
    } cases[] = {
        {"taken.jpg", false, green},
        {"left.jpg", true, green},   // the thumbnail turned with the picture
        {"right.jpg", true, red},    // left out, as it could not be turned exactly
        {"jpegtran.jpg", true, red}, // kept as it lay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TThumbResult made = MakeThumbnail(Path(c.Name));
        ASSERT_FALSE(made.Image.isNull());
        EXPECT_EQ(made.Image.height() > made.Image.width(), c.Portrait)
            << made.Image.width() << "x" << made.Image.height();
        const QColor top = made.Image.pixelColor(made.Image.width() / 2, 2);
        EXPECT_NEAR(top.red(), c.Top.red(), 40);
        EXPECT_NEAR(top.green(), c.Top.green(), 40);
        EXPECT_NEAR(top.blue(), c.Top.blue(), 40);
    }
}

TEST_F(BrowserTest, AWidePictureIsScaledIntoTheBoxNotCut)
{
    ASSERT_FALSE(testsupport::CopyCorpusFile("Arbitro.tiff", photos_).empty());
    const TThumbResult thumb = MakeThumbnail(Path("Arbitro.tiff"));
    ASSERT_EQ(QSize(thumb.ImageWidth, thumb.ImageHeight), QSize(174, 38));
    EXPECT_EQ(thumb.Image.width(), TThumbListView::ThumbBox.width());
    EXPECT_NEAR(thumb.Image.height(), 38 * TThumbListView::ThumbBox.width() / 174, 1);
    // The whole picture: its right edge is in the thumbnail, scaled, not cut off.
    TImageIO full;
    ASSERT_TRUE(full.LoadFromFile(Path("Arbitro.tiff")));
    const QImage expected =
        full.Bitmap.scaled(thumb.Image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    const QImage got = thumb.Image.convertToFormat(QImage::Format_RGB32);
    int far = 0;
    for (int y = 0; y < got.height(); ++y) {
        for (int x = 0; x < got.width(); ++x) {
            const QRgb a = got.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            far += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                       std::abs(qBlue(a) - qBlue(b)) >
                   90;
        }
    }
    EXPECT_LT(far, got.width() * got.height() / 20);

    // And it is drawn whole in its cell.
    TFrBrowser& browser = Open();
    ExpectWholeCells(browser, "with a wide TIFF");
}

TEST_F(BrowserTest, ALateDecodeAnswerDoesNotTakeTheRemakesPlace)
{
    TFrBrowser& browser = Open();
    auto* model = static_cast<TBrowserModel*>(browser.LVEx->model());
    TThumbLoader* loader = browser.findChildren<TThumbLoader*>().value(0);
    ASSERT_TRUE(loader);
    // A real decode answer, to be sent again late.
    QSignalSpy answers(loader, &TThumbLoader::Ready);
    ApplyDesign(&browser);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.count() > 0; }, 5000));
    ASSERT_TRUE(WaitIdle(browser));
    TThumbResult late = answers.first().at(0).value<TThumbResult>();
    ASSERT_TRUE(late.Decoded);
    const QString path = late.Path;
    const int row = model->RowOf(path);

    // The file changes: when its thumbnail is dropped for a remake, the decode answer that was on
    // its way is delivered before the remake's.
    bool sent = false;
    QObject::connect(model, &QAbstractItemModel::dataChanged, loader, [&](const QModelIndex& at) {
        if (sent || at.row() != row || model->Item(row).Thumb != TBrowserItem::TThumb::None)
            return;
        sent = true;
        QMetaObject::invokeMethod(
            loader, [loader, late] { emit loader->Ready(late); }, Qt::QueuedConnection);
    });
    TFileTimes times = ReadFileTimes(path);
    times.Write += 10000000;
    ASSERT_TRUE(WriteFileTimes(path, times));
    browser.FolderWatchNotify(nullptr, 0, QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent && browser.ThumbnailsMade() == 4; }, 5000));
    ASSERT_TRUE(WaitIdle(browser));
    const TBrowserItem& item = model->Item(row);
    EXPECT_EQ(item.Thumb, TBrowserItem::TThumb::Ready);
    EXPECT_FALSE(model->Stream(row).isEmpty());
    EXPECT_EQ(item.ThumbTime, times.Write);
    dm_->FlushThumbnails();
    EXPECT_EQ(
        Sql(catalog_, "SELECT count(*) FROM FILES WHERE length(THUMBNAIL) IS NULL OR length(THUMBNAIL) = 0"),
        "0");
}

TEST_F(BrowserTest, APasteThatFailsIsReportedPerFile)
{
    TFrBrowser& browser = Open();
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::copy_file(photos_ / "DSCN0010.jpg", elsewhere / "kept.jpg");
    fs::copy_file(photos_ / "DSCN0010.jpg", elsewhere / "gone.jpg");
    const struct
    {
        const char* name;
        std::function<void()> before; // after the files went to the clipboard
        QStringList failed;           // names of the sources reported
        bool skipAsRoot;
    } cases[] = {
        {"a source removed meanwhile", [&] { fs::remove(elsewhere / "gone.jpg"); }, {"gone.jpg"}, false},
        {"a read-only folder shown",
         [&] { fs::permissions(photos_, fs::perms::owner_read | fs::perms::owner_exec); },
         {"kept.jpg", "gone.jpg"},
         true},
        {"the shown folder removed", [&] { fs::remove_all(photos_); }, {"kept.jpg", "gone.jpg"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.skipAsRoot && geteuid() == 0)
            continue; // permissions do not hold the superuser back
        if (!fs::exists(elsewhere / "gone.jpg") && c.failed.contains("gone.jpg"))
            fs::copy_file(elsewhere / "kept.jpg", elsewhere / "gone.jpg");
        auto* data = new QMimeData;
        data->setUrls(
            {QUrl::fromLocalFile(Q(elsewhere / "kept.jpg")), QUrl::fromLocalFile(Q(elsewhere / "gone.jpg"))});
        QApplication::clipboard()->setMimeData(data);
        c.before();
        QSignalSpy reported(browser.FileActions(), &TFileActions::Failed);
        browser.PasteFiles();
        std::error_code gone;
        fs::permissions(photos_, fs::perms::owner_all, fs::perm_options::add, gone);
        ASSERT_EQ(reported.count(), 1);
        const QStringList lines = reported.first().at(0).toStringList();
        ASSERT_EQ(lines.size(), c.failed.size()) << lines.join(" / ").toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(lines.at(i).startsWith(Q(elsewhere / c.failed.at(i).toStdString()) + ": "))
                << lines.at(i).toStdString();
            EXPECT_GT(lines.at(i).size(), Q(elsewhere / c.failed.at(i).toStdString()).size() + 2)
                << "no reason";
        }
    }
}

// Whether the browser's watch is on folder, as the watch timer puts it there.
bool Watched(const TFrBrowser& browser, const QString& folder)
{
    return QTest::qWaitFor(
        [&] { return browser.Watch->Enabled() && browser.Watch->GetDirectory() == folder; }, 5000);
}

// A photo replaced by a folder of its name, and back: the row takes the new kind, its place among
// the folders or the files, and the picture or icon that goes with it; a selection that held the
// photo is told it is gone.
TEST_F(BrowserTest, ANameWhoseKindChangedIsListedAnew)
{
    TFrBrowser& browser = Open();
    ASSERT_TRUE(Watched(browser, Q(photos_)));
    auto* model = static_cast<TBrowserModel*>(browser.LVEx->model());
    const QString canon = Path("Canon_40D.jpg");
    browser.ShowFile(canon);
    ASSERT_EQ(browser.FirstSelectedPath(), canon);
    QSignalSpy cleared(&browser, &TFrBrowser::OnCleared);
    const auto at = [&] { return model->index(model->RowOf(canon)); };
    const auto isDir = [&] {
        return model->RowOf(canon) >= 0 && at().data(TBrowserModel::IsDirRole).toBool();
    };
    const auto hasPicture = [&] {
        return model->RowOf(canon) >= 0 && at().data(Qt::DecorationRole).typeId() == QMetaType::QPixmap;
    };
    ASSERT_TRUE(QTest::qWaitFor(hasPicture, 5000));

    fs::remove(photos_ / "Canon_40D.jpg");
    fs::create_directory(photos_ / "Canon_40D.jpg");
    ASSERT_TRUE(QTest::qWaitFor(isDir, 5000));
    EXPECT_FALSE(hasPicture());
    EXPECT_TRUE(model->flags(at()) & Qt::ItemIsDropEnabled);
    EXPECT_LT(model->RowOf(canon), model->RowOf(Path("DSCN0010.jpg"))) << "folders come first";
    EXPECT_EQ(browser.FirstSelectedPath(), QString());
    EXPECT_GE(cleared.count(), 1);

    fs::remove(photos_ / "Canon_40D.jpg");
    fs::copy_file(photos_ / "DSCN0010.jpg", photos_ / "Canon_40D.jpg");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->RowOf(canon) >= 0 && !isDir(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor(hasPicture, 5000));
    EXPECT_GT(model->RowOf(canon), model->RowOf(Path("sub"))) << "files come after the folders";
    EXPECT_EQ(model->rowCount(), 4);
}

// The folder shown going (removed, renamed away, replaced by a file) empties the list and is said;
// a folder made again under its name before the browser looks is listed and watched instead.
TEST_F(BrowserTest, AShownFolderThatGoesIsSaidAndOneMadeAgainIsWatched)
{
    struct Case
    {
        const char* Name;
        std::function<void(const fs::path& shown, const fs::path& away)> Go;
        bool Gone;
    };
    const auto photo = [this](const fs::path& to) { fs::copy_file(photos_ / "DSCN0010.jpg", to); };
    const Case cases[] = {
        {"removed", [](const fs::path& shown, const fs::path&) { fs::remove_all(shown); }, true},
        {"renamed away", [](const fs::path& shown, const fs::path& away) { fs::rename(shown, away); }, true},
        {"replaced by a file",
         [&](const fs::path& shown, const fs::path&) {
             fs::remove_all(shown);
             photo(shown);
         },
         true},
        {"renamed away and made again",
         [&](const fs::path& shown, const fs::path& away) {
             fs::rename(shown, away);
             fs::create_directory(shown);
             photo(shown / "new.jpg");
         },
         false},
        {"removed and made again",
         [&](const fs::path& shown, const fs::path&) {
             fs::remove_all(shown);
             fs::create_directory(shown);
             photo(shown / "new.jpg");
         },
         false},
    };
    TFrBrowser& browser = Open();
    auto* model = static_cast<TBrowserModel*>(browser.LVEx->model());
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path shown = photos_ / ("shown" + std::to_string(++number));
        fs::create_directory(shown);
        photo(shown / "old.jpg");
        browser.SetFolder(Q(shown));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->RowOf(Q(shown / "old.jpg")) >= 0; }, 5000));
        browser.ShowFile(Q(shown / "old.jpg"));
        ASSERT_TRUE(Watched(browser, Q(shown)));
        QSignalSpy gone(&browser, &TFrBrowser::FolderGone);

        c.Go(shown, photos_ / ("away" + std::to_string(number)));
        if (c.Gone) {
            ASSERT_TRUE(gone.wait(5000));
            EXPECT_EQ(gone.first().at(0).toString(), Q(shown));
            EXPECT_EQ(model->rowCount(), 0);
            EXPECT_EQ(browser.FirstSelectedPath(), QString());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->RowOf(Q(shown / "new.jpg")) >= 0; }, 5000));
        EXPECT_EQ(model->RowOf(Q(shown / "old.jpg")), -1);
        // Watched again: a photo put there later comes in by itself.
        photo(shown / "later.jpg");
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->RowOf(Q(shown / "later.jpg")) >= 0; }, 5000));
        EXPECT_EQ(gone.count(), 0);
    }
}

// The window pauses the watch around its writes; another folder shown meanwhile (the one shown
// went) is watched once the pause is over, not before.
TEST_F(BrowserTest, APausedWatchWaitsForItsResumeInAnotherFolder)
{
    TFrBrowser& browser = Open();
    ASSERT_TRUE(Watched(browser, Q(photos_)));
    browser.SetWatchEnabled(false);
    browser.SetFolder(Q(photos_ / "sub"));
    QTest::qWait(600); // past the watch timer: absence cannot be waited for
    EXPECT_FALSE(browser.Watch->Enabled());
    browser.SetWatchEnabled(true);
    EXPECT_TRUE(browser.Watch->Enabled());
    EXPECT_EQ(browser.Watch->GetDirectory(), Q(photos_ / "sub"));
}

} // namespace
