#include "ui/FileTransfer.h"

#include "../core/CatalogFixture.h"
#include "core/CatalogPaths.h"
#include "core/qmDataHelper.h"
#include "core/qmUtils.h"
#include "ui/BrowserModel.h"
#include "ui/FileActions.h"
#include "ui/FolderHistory.h"
#include "ui/FolderTreeModel.h"
#include "ui/qmFrTree.h"

#include <QSignalSpy>
#include <QTreeView>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <map>
#include <optional>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace catalogtest;

namespace {

// The answers a user would give, and what was asked.
struct TFakeAsker : TTransferAsker
{
    TClashChoice Answer = TClashChoice::Cancel;
    QStringList Pending;
    bool Settle = true;
    int Clashes = 0;
    QStringList Settled;

    TClashChoice AskClash(const QString&, const QString&) override
    {
        ++Clashes;
        return Answer;
    }
    QStringList PendingEditFiles() const override { return Pending; }
    bool SettlePendingEdits(const QStringList& files) override
    {
        Settled = files;
        return Settle;
    }
};

// A folder that takes no new entries, also from the superuser (whom permissions do not stop, the
// immutable flag does); put back when it goes.
class TReadOnlyFolder
{
public:
    explicit TReadOnlyFolder(const fs::path& folder) : folder_(folder)
    {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        if (geteuid() == 0)
            immutable_ = SetImmutable(true);
    }
    ~TReadOnlyFolder()
    {
        if (immutable_)
            SetImmutable(false);
        fs::permissions(folder_, fs::perms::owner_all);
    }
    bool Holds() const { return geteuid() != 0 || immutable_; }

private:
    bool SetImmutable(bool on)
    {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                          (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL,
                           ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (fd >= 0)
            ::close(fd);
        return done;
    }

    fs::path folder_;
    bool immutable_ = false;
};

// A catalogue upgraded to the current schema, opened for the code under test; sqlite3 reads it.
struct TCatalog
{
    explicit TCatalog(const fs::path& dir) : File(CopyTemplate(dir))
    {
        Db.FileName = Q(File);
        QString reason;
        EXPECT_TRUE(Db.Connect(reason) && TDataBaseVersion(Db).Upgrade(reason)) << reason.toStdString();
    }

    // A thumbnail row and a backup for each path, each naming the path it started at.
    void Store(const std::vector<std::pair<QString, std::string>>& items)
    {
        std::string sql;
        for (const auto& [path, origin] : items) {
            const qsizetype slash = path.lastIndexOf(u'/');
            const QString folder = path.left(slash + 1);
            TFolderKeys keys;
            FolderHash(folder, keys);
            sql += "INSERT INTO FILES (FOLDERNAME, FILENAME, FOLDERHASH, TAGS) VALUES ('" +
                   folder.toStdString() + "', '" + path.mid(slash + 1).toStdString() + "', " +
                   std::to_string(keys.Min) + ", '" + origin +
                   "'); INSERT INTO IMAGES (PATHHASH, BACKUP) VALUES ('" + PathHash(path).toStdString() +
                   "', '" + origin + "');";
        }
        Sql(File, sql);
    }

    fs::path File;
    TSqliteDb Db;
};

std::string Relative(const fs::path& root, const std::string& path)
{
    const std::string prefix = root.string() + "/";
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

// The drop fixture: files and folders at both ends, each with a thumbnail row and a backup that
// name where they started.
struct TDropFixture
{
    testsupport::TempDir Dir;
    fs::path Root = Dir.path();
    std::optional<TCatalog> Catalog;
    std::vector<std::string> Names; // every item's relative path ever made, for the backup keys

    TDropFixture()
    {
        for (const char* folder : {"src/album/sub", "dst"})
            fs::create_directories(Root / folder);
        for (const char* file :
             {"src/a.jpg", "src/b.jpg", "src/album/x.jpg", "src/album/sub/y.jpg", "dst/b.jpg"})
            Write(file, file);
        Catalog.emplace(Root);
        std::vector<std::pair<QString, std::string>> items;
        for (const char* file :
             {"src/a.jpg", "src/b.jpg", "src/album/x.jpg", "src/album/sub/y.jpg", "dst/b.jpg"})
            items.emplace_back(Path(file), file);
        Catalog->Store(items);
    }

    QString Path(const std::string& rel) const { return Q(Root / rel); }
    void Write(const std::string& rel, const std::string& text)
    {
        testsupport::WriteFileBytes(Root / rel, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string Read(const std::string& rel) const
    {
        if (!fs::is_regular_file(Root / rel))
            return "-";
        const auto bytes = testsupport::ReadFileBytes(Root / rel);
        return std::string(bytes.begin(), bytes.end());
    }

    // "path<-origin" of every thumbnail row.
    std::set<std::string> Thumbnails() const
    {
        return Lines(Sql(Catalog->File, "SELECT FOLDERNAME || FILENAME || '<-' || TAGS FROM FILES"));
    }

    // "path<-origin" of every backup, its key read back from the paths the case names.
    std::set<std::string> Backups(const std::set<std::string>& candidates) const
    {
        std::map<std::string, std::string> paths;
        for (const std::string& rel : candidates)
            paths[PathHash(Path(rel)).toStdString()] = rel;
        std::set<std::string> rows;
        for (const std::string& line :
             Lines(Sql(Catalog->File, "SELECT PATHHASH || '<-' || BACKUP FROM IMAGES"))) {
            const std::string hash = line.substr(0, line.find("<-"));
            rows.insert((paths.count(hash) ? paths[hash] : hash) + line.substr(hash.size()));
        }
        return rows;
    }

    std::set<std::string> Lines(const std::string& out) const
    {
        std::set<std::string> lines;
        for (size_t at = 0; at < out.size();) {
            const size_t end = std::min(out.find('\n', at), out.size());
            lines.insert(Relative(Root, out.substr(at, end - at)));
            at = end + 1;
        }
        return lines;
    }
};

} // namespace

// What a drop of items into a folder does on disk and in the catalogue, for each way it can go.
TEST(FileTransferTest, DropsMoveCopyAskAndRefuseAsFileManagersDo)
{
    REQUIRE_SQLITE3();
    struct TCase
    {
        const char* Name;
        std::vector<std::string> Sources;
        std::string Folder;
        bool Control = false, Shift = false, SameFileSystem = true;
        TClashChoice Answer = TClashChoice::Cancel;
        std::vector<std::string> Pending = {};
        bool Settle = true;
        std::function<void(TDropFixture&)> Prepare = {};
        // Expected:
        TTransferKind Kind = TTransferKind::Move;
        int Clashes = 0;
        std::map<std::string, std::string> Files = {}; // path -> content, "-" for none
        std::set<std::string> Rows = {};
        std::vector<std::string> Gone = {}; // rows of these paths and of what lies below them go //
                                            // "path<-origin" of thumbnails and backups that changed
        bool Refused = false, Cancelled = false;
        int Failures = 0;
    };
    const std::set<std::string> unchanged = {
        "src/a.jpg<-src/a.jpg", "src/b.jpg<-src/b.jpg", "src/album/x.jpg<-src/album/x.jpg",
        "src/album/sub/y.jpg<-src/album/sub/y.jpg", "dst/b.jpg<-dst/b.jpg"};
    const TCase cases[] = {
        {.Name = "one file system: moved",
         .Sources = {"src/a.jpg"},
         .Folder = "dst",
         .Files = {{"src/a.jpg", "-"}, {"dst/a.jpg", "src/a.jpg"}},
         .Rows = {"dst/a.jpg<-src/a.jpg"}},
        {.Name = "another file system: copied",
         .Sources = {"src/a.jpg"},
         .Folder = "dst",
         .SameFileSystem = false,
         .Kind = TTransferKind::Copy,
         .Files = {{"src/a.jpg", "src/a.jpg"}, {"dst/a.jpg", "src/a.jpg"}},
         .Rows = {"src/a.jpg<-src/a.jpg", "dst/a.jpg<-src/a.jpg"}},
        {.Name = "another file system with Shift: copied, flushed, then removed",
         .Sources = {"src/album"},
         .Folder = "dst",
         .Shift = true,
         .SameFileSystem = false,
         .Files = {{"src/album/x.jpg", "-"},
                   {"dst/album/x.jpg", "src/album/x.jpg"},
                   {"dst/album/sub/y.jpg", "src/album/sub/y.jpg"}},
         .Rows = {"dst/album/x.jpg<-src/album/x.jpg", "dst/album/sub/y.jpg<-src/album/sub/y.jpg"}},
        {.Name = "one file system with Ctrl: copied",
         .Sources = {"src/album"},
         .Folder = "dst",
         .Control = true,
         .Kind = TTransferKind::Copy,
         .Files = {{"src/album/x.jpg", "src/album/x.jpg"}, {"dst/album/sub/y.jpg", "src/album/sub/y.jpg"}},
         .Rows = {"src/album/x.jpg<-src/album/x.jpg", "src/album/sub/y.jpg<-src/album/sub/y.jpg",
                  "dst/album/x.jpg<-src/album/x.jpg", "dst/album/sub/y.jpg<-src/album/sub/y.jpg"}},
        {.Name = "a folder moved on one file system: its files' rows follow",
         .Sources = {"src/album"},
         .Folder = "dst",
         .Files = {{"src/album/x.jpg", "-"}, {"dst/album/sub/y.jpg", "src/album/sub/y.jpg"}},
         .Rows = {"dst/album/x.jpg<-src/album/x.jpg", "dst/album/sub/y.jpg<-src/album/sub/y.jpg"}},
        {.Name = "a name taken: replaced",
         .Sources = {"src/b.jpg"},
         .Folder = "dst",
         .Answer = TClashChoice::Replace,
         .Clashes = 1,
         .Files = {{"src/b.jpg", "-"}, {"dst/b.jpg", "src/b.jpg"}},
         .Rows = {"dst/b.jpg<-src/b.jpg"}},
        {.Name = "a name taken on another file system: replaced by a copy",
         .Sources = {"src/b.jpg"},
         .Folder = "dst",
         .SameFileSystem = false,
         .Answer = TClashChoice::Replace,
         .Kind = TTransferKind::Copy,
         .Clashes = 1,
         .Files = {{"src/b.jpg", "src/b.jpg"}, {"dst/b.jpg", "src/b.jpg"}},
         .Rows = {"src/b.jpg<-src/b.jpg", "dst/b.jpg<-src/b.jpg"}},
        {.Name = "a folder's name taken: replaced whole",
         .Sources = {"src/album"},
         .Folder = "dst",
         .Answer = TClashChoice::Replace,
         .Prepare =
             [](TDropFixture& f) {
                 fs::create_directories(f.Root / "dst/album");
                 f.Write("dst/album/old.jpg", "old");
             },
         .Clashes = 1,
         .Files = {{"dst/album/old.jpg", "-"},
                   {"dst/album/x.jpg", "src/album/x.jpg"},
                   {"src/album/x.jpg", "-"}},
         .Rows = {"dst/album/x.jpg<-src/album/x.jpg", "dst/album/sub/y.jpg<-src/album/sub/y.jpg"}},
        {.Name = "a folder in the place of the folder that holds it",
         .Sources = {"src/album/album"},
         .Folder = "src",
         .Answer = TClashChoice::Replace,
         .Prepare =
             [](TDropFixture& f) {
                 fs::create_directories(f.Root / "src/album/album");
                 f.Write("src/album/album/z.jpg", "z");
                 f.Catalog->Store({{f.Path("src/album/album/z.jpg"), "src/album/album/z.jpg"}});
             },
         .Clashes = 1,
         .Files = {{"src/album/z.jpg", "z"}, {"src/album/x.jpg", "-"}, {"src/album/sub/y.jpg", "-"}},
         .Rows = {"src/album/z.jpg<-src/album/album/z.jpg"},
         .Gone = {"src/album"}},
        {.Name = "a name taken: skipped",
         .Sources = {"src/b.jpg", "src/a.jpg"},
         .Folder = "dst",
         .Answer = TClashChoice::Skip,
         .Clashes = 1,
         .Files = {{"src/b.jpg", "src/b.jpg"}, {"dst/b.jpg", "dst/b.jpg"}, {"dst/a.jpg", "src/a.jpg"}},
         .Rows = {"dst/a.jpg<-src/a.jpg"}},
        {.Name = "a name taken: both kept",
         .Sources = {"src/b.jpg"},
         .Folder = "dst",
         .Answer = TClashChoice::KeepBoth,
         .Clashes = 1,
         .Files = {{"src/b.jpg", "-"}, {"dst/b.jpg", "dst/b.jpg"}, {"dst/b (2).jpg", "src/b.jpg"}},
         .Rows = {"dst/b (2).jpg<-src/b.jpg"}},
        {.Name = "a name taken: cancelled, the rest stays too",
         .Sources = {"src/b.jpg", "src/a.jpg"},
         .Folder = "dst",
         .Answer = TClashChoice::Cancel,
         .Clashes = 1,
         .Files = {{"src/b.jpg", "src/b.jpg"}, {"src/a.jpg", "src/a.jpg"}, {"dst/a.jpg", "-"}},
         .Cancelled = true},
        {.Name = "a folder into itself: refused",
         .Sources = {"src/album"},
         .Folder = "src/album",
         .Files = {{"src/album/x.jpg", "src/album/x.jpg"}},
         .Refused = true},
        {.Name = "a folder into its own child: refused",
         .Sources = {"src/a.jpg", "src/album"},
         .Folder = "src/album/sub",
         .Files = {{"src/a.jpg", "src/a.jpg"}, {"src/album/sub/y.jpg", "src/album/sub/y.jpg"}},
         .Refused = true},
        {.Name = "onto its own folder: nothing happens",
         .Sources = {"src/a.jpg", "src/album"},
         .Folder = "src",
         .Files = {{"src/a.jpg", "src/a.jpg"}, {"src/album/x.jpg", "src/album/x.jpg"}}},
        {.Name = "onto its own folder with Ctrl: a second file beside it",
         .Sources = {"src/a.jpg"},
         .Folder = "src",
         .Control = true,
         .Kind = TTransferKind::Copy,
         .Files = {{"src/a.jpg", "src/a.jpg"}, {"src/a (2).jpg", "src/a.jpg"}},
         .Rows = {"src/a (2).jpg<-src/a.jpg"}},
        {.Name = "a file with pending edits: asked first, then moved",
         .Sources = {"src/album"},
         .Folder = "dst",
         .Pending = {"src/album/sub/y.jpg", "src/b.jpg"},
         .Files = {{"dst/album/sub/y.jpg", "src/album/sub/y.jpg"}},
         .Rows = {"dst/album/x.jpg<-src/album/x.jpg", "dst/album/sub/y.jpg<-src/album/sub/y.jpg"}},
        {.Name = "a file with pending edits: the question cancelled",
         .Sources = {"src/a.jpg"},
         .Folder = "dst",
         .Pending = {"src/a.jpg"},
         .Settle = false,
         .Files = {{"src/a.jpg", "src/a.jpg"}, {"dst/a.jpg", "-"}},
         .Cancelled = true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDropFixture f;
        if (c.Prepare)
            c.Prepare(f);
        TFakeAsker asker;
        asker.Answer = c.Answer;
        asker.Settle = c.Settle;
        for (const std::string& rel : c.Pending)
            asker.Pending.append(f.Path(rel));
        TFileTransfer transfer(asker, [&](const QString&, const QString&) { return c.SameFileSystem; });
        TCatalogPaths catalog(f.Catalog->Db);
        transfer.SetCatalog(&catalog);
        QStringList sources;
        for (const std::string& rel : c.Sources)
            sources.append(f.Path(rel));
        const QString folder = f.Path(c.Folder);

        const TTransferKind kind = transfer.KindOf(sources, folder, c.Control, c.Shift);
        EXPECT_EQ(kind, c.Kind);
        const TTransferOutcome outcome = transfer.Run(sources, folder, kind);
        EXPECT_EQ(!outcome.Refused.isEmpty(), c.Refused) << outcome.Refused.toStdString();
        EXPECT_EQ(outcome.Cancelled, c.Cancelled);
        EXPECT_EQ(outcome.Failures.size(), c.Failures) << outcome.Failures.join(" / ").toStdString();
        EXPECT_EQ(asker.Clashes, c.Clashes);
        // Only the pending files among the items that go are asked about.
        QStringList settled;
        for (const std::string& rel : c.Pending) {
            if (rel.rfind(c.Sources.front(), 0) == 0)
                settled.append(f.Path(rel));
        }
        EXPECT_EQ(asker.Settled, settled);
        for (const auto& [rel, content] : c.Files)
            EXPECT_EQ(f.Read(rel), content) << rel;
        // Nothing half-made is left: no hidden part of a replacement.
        for (const auto& entry : fs::recursive_directory_iterator(f.Root / "dst"))
            EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();

        // Thumbnail rows and backups: the ones the case names, the rest as they were.
        std::set<std::string> expected = unchanged;
        for (const std::string& gone : c.Gone)
            std::erase_if(expected, [&](const std::string& row) { return row.rfind(gone + "/", 0) == 0; });
        for (const std::string& row : c.Rows) {
            const std::string origin = row.substr(row.find("<-") + 2);
            if (std::find(c.Sources.begin(), c.Sources.end(), origin) != c.Sources.end() ||
                std::any_of(c.Sources.begin(), c.Sources.end(),
                            [&](const std::string& s) { return origin.rfind(s + "/", 0) == 0; })) {
                if (kind == TTransferKind::Move)
                    expected.erase(origin + "<-" + origin);
            }
            const std::string target = row.substr(0, row.find("<-"));
            for (auto it = expected.begin(); it != expected.end();) {
                it = it->rfind(target + "<-", 0) == 0 ? expected.erase(it) : std::next(it);
            }
            expected.insert(row);
        }
        EXPECT_EQ(f.Thumbnails(), expected);
        std::set<std::string> candidates;
        for (const std::string& row : expected)
            candidates.insert(row.substr(0, row.find("<-")));
        for (const std::string& row : unchanged)
            candidates.insert(row.substr(0, row.find("<-")));
        EXPECT_EQ(f.Backups(candidates), expected);
    }
}

// A read-only target folder: every item fails with the system's reason and stays where it was.
TEST(FileTransferTest, AReadOnlyTargetSaysWhy)
{
    REQUIRE_SQLITE3();
    for (const bool sameFileSystem : {true, false}) {
        SCOPED_TRACE(sameFileSystem ? "one file system" : "another file system");
        TDropFixture f;
        TReadOnlyFolder readOnly(f.Root / "dst");
        ASSERT_TRUE(readOnly.Holds()) << "the folder cannot be made read-only here";
        TFakeAsker asker;
        TFileTransfer transfer(asker, [&](const QString&, const QString&) { return sameFileSystem; });
        TCatalogPaths catalog(f.Catalog->Db);
        transfer.SetCatalog(&catalog);
        const TTransferOutcome outcome =
            transfer.Run({f.Path("src/a.jpg"), f.Path("src/album")}, f.Path("dst"), TTransferKind::Move);
        ASSERT_EQ(outcome.Failures.size(), 2);
        EXPECT_TRUE(outcome.Failures[0].startsWith(f.Path("src/a.jpg") + ": "))
            << outcome.Failures[0].toStdString();
        const QString reason = outcome.Failures[0].mid(f.Path("src/a.jpg").size() + 2);
        EXPECT_TRUE(reason.contains("Permission denied") || reason.contains("Operation not permitted"))
            << reason.toStdString();
        EXPECT_TRUE(outcome.Done.empty());
        EXPECT_EQ(f.Read("src/a.jpg"), "src/a.jpg");
        EXPECT_EQ(f.Read("src/album/sub/y.jpg"), "src/album/sub/y.jpg");
        EXPECT_EQ(f.Thumbnails().count("src/a.jpg<-src/a.jpg"), 1u);
    }
}

namespace {

struct TRenameFixture
{
    testsupport::TempDir Dir;
    fs::path Folder = Dir / "photos";
    TRenameFixture()
    {
        fs::create_directories(Folder / "sub");
        for (const char* name : {"a.jpg", "b.jpg"})
            testsupport::WriteFileBytes(Folder / name, {'x'});
    }
};

} // namespace

// A typed name is taken when it names a new item in the same folder; a refused one says why, in the
// tree, in the lists and in the file actions they share.
TEST(FileTransferTest, RenamesFollowOneSetOfRules)
{
    struct TCase
    {
        const char* Name;
        const char* Item;
        const char* NewName;
        bool Done;
        bool ReadOnly = false;
    };
    const TCase cases[] = {
        {"valid", "a.jpg", "c.jpg", true},
        {"a folder", "sub", "Holiday 2024", true},
        {"empty", "a.jpg", "", false},
        {"with a separator", "a.jpg", "../out.jpg", false},
        {"a dot", "a.jpg", ".", false},
        {"two dots", "sub", "..", false},
        {"an existing name", "a.jpg", "b.jpg", false},
        {"in a read-only folder", "a.jpg", "d.jpg", false, true},
    };
    enum class TVia
    {
        Actions,
        Tree,
        List,
    };
    for (const TVia via : {TVia::Actions, TVia::Tree, TVia::List}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " via " + std::to_string(int(via)));
            TRenameFixture f;
            std::optional<TReadOnlyFolder> readOnly;
            if (c.ReadOnly) {
                readOnly.emplace(f.Folder);
                ASSERT_TRUE(readOnly->Holds());
            }
            // The tree lists folders only.
            const std::string item = via == TVia::Tree ? "sub" : c.Item;
            const QString path = Q(f.Folder / item);
            const QString name = QString::fromUtf8(c.NewName);
            TFakeAsker asker;
            asker.Pending = {path};
            std::unique_ptr<TFrTree> tree;
            TBrowserModel list;
            TFileActions own(nullptr, &asker);
            TFileActions* actions = &own;
            if (via == TVia::Tree) {
                tree.reset(TFrParent::Create<TFrTree>());
                tree->SetFileActions(&own);
            }
            QSignalSpy failed(actions, &TFileActions::Failed);
            QSignalSpy moved(actions, &TFileActions::Moved);
            bool done = false;
            if (via == TVia::Actions) {
                done = actions->Rename(path, name);
            } else if (via == TVia::Tree) {
                auto* model = static_cast<TFolderTreeModel*>(tree->VET->model());
                done = model->setData(model->index(path), name, Qt::EditRole);
            } else {
                TBrowserItem row;
                row.Path = path;
                row.Name = QString::fromStdString(item);
                std::vector<TBrowserItem> items;
                items.push_back(row);
                list.SetItems(std::move(items));
                list.SetFileActions(actions);
                done = list.setData(list.index(0), name, Qt::EditRole);
                EXPECT_EQ(list.Item(0).Name, done ? name : QString::fromStdString(item));
            }
            EXPECT_EQ(done, c.Done);
            EXPECT_EQ(fs::exists(f.Folder / item), !c.Done);
            // Pending edits are settled before a name that is taken goes to the file system.
            EXPECT_EQ(asker.Settled, c.Done || c.ReadOnly ? QStringList{path} : QStringList());
            if (c.Done) {
                EXPECT_TRUE(fs::exists(f.Folder / c.NewName));
                ASSERT_EQ(moved.count(), 1);
                EXPECT_EQ(moved.first().at(1).toString(), Q(f.Folder / c.NewName));
                EXPECT_EQ(failed.count(), 0);
                continue;
            }
            EXPECT_EQ(moved.count(), 0);
            ASSERT_EQ(failed.count(), 1);
            const QStringList lines = failed.first().at(0).toStringList();
            ASSERT_EQ(lines.size(), 1);
            // "what: reason", with a reason.
            EXPECT_GT(lines[0].size(), lines[0].indexOf(": ") + 4) << lines[0].toStdString();
            EXPECT_TRUE(fs::exists(f.Folder / "b.jpg"));
        }
    }
}

// New folders take a free name; trashed items leave the browser's rows and keep their backups;
// the history follows folders renamed and trashed.
TEST(FileTransferTest, NewFolderTrashAndHistory)
{
    TRenameFixture f;
    TFakeAsker asker;
    asker.Pending = {Q(f.Folder / "a.jpg")};
    TFileActions actions(nullptr, &asker);
    const QString first = actions.NewFolder(Q(f.Folder));
    const QString second = actions.NewFolder(Q(f.Folder));
    EXPECT_TRUE(fs::is_directory(first.toStdString()));
    EXPECT_EQ(QFileInfo(second).fileName(), QFileInfo(first).fileName() + " (2)");

    QSignalSpy removed(&actions, &TFileActions::Removed);
    actions.Trash({Q(f.Folder / "a.jpg"), Q(f.Folder / "sub")});
    EXPECT_EQ(asker.Settled, QStringList{Q(f.Folder / "a.jpg")});
    EXPECT_EQ(removed.count(), 2);
    EXPECT_FALSE(fs::exists(f.Folder / "a.jpg"));
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    EXPECT_TRUE(fs::exists(trash / "files" / "a.jpg"));
    EXPECT_TRUE(fs::exists(trash / "info" / "sub.trashinfo"));

    const struct
    {
        const char* Name;
        std::function<void(TFolderHistory&)> Act;
        QStringList Folders;
        int Index;
    } steps[] = {
        {"renamed", [](TFolderHistory& h) { h.Moved("/p/a", "/p/z"); }, {"/p", "/p/z", "/p/z/s", "/p/ab"}, 2},
        {"trashed", [](TFolderHistory& h) { h.Removed("/p/a"); }, {"/p", "/p/ab"}, 0},
        {"moved onto its neighbour",
         [](TFolderHistory& h) { h.Moved("/p/a/s", "/p/a"); },
         {"/p", "/p/a", "/p/ab"},
         1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Name);
        TFolderHistory history;
        for (const char* folder : {"/p", "/p/a", "/p/a/s", "/p/ab"})
            history.Add(folder);
        history.GoTo(2);
        s.Act(history);
        QStringList folders;
        for (int i = 0; i < history.Count(); ++i)
            folders.append(history.Folder(i));
        EXPECT_EQ(folders, s.Folders);
        EXPECT_EQ(history.ItemIndex(), s.Index);
    }
}

// A move to another file system whose source cannot be removed: the whole copy stays and is
// followed like a copy, the source keeps its rows, and the failure says why.
TEST(FileTransferTest, ASourceThatCannotGoStaysBesideItsCopy)
{
    REQUIRE_SQLITE3();
    TDropFixture f;
    TReadOnlyFolder readOnly(f.Root / "src/album");
    ASSERT_TRUE(readOnly.Holds()) << "the folder cannot be made read-only here";
    TFakeAsker asker;
    TFileTransfer transfer(asker, [](const QString&, const QString&) { return false; });
    TCatalogPaths catalog(f.Catalog->Db);
    transfer.SetCatalog(&catalog);
    const TTransferOutcome outcome =
        transfer.Run({f.Path("src/album/x.jpg")}, f.Path("dst"), TTransferKind::Move);
    ASSERT_EQ(outcome.Failures.size(), 1);
    EXPECT_TRUE(outcome.Failures[0].startsWith(f.Path("src/album/x.jpg") + ": copied to "))
        << outcome.Failures[0].toStdString();
    ASSERT_EQ(outcome.Done.size(), 1u);
    EXPECT_EQ(outcome.Done[0].Kind, TTransferKind::Copy);
    EXPECT_EQ(f.Read("src/album/x.jpg"), "src/album/x.jpg");
    EXPECT_EQ(f.Read("dst/x.jpg"), "src/album/x.jpg");
    const std::set<std::string> rows = f.Thumbnails();
    EXPECT_EQ(rows.count("src/album/x.jpg<-src/album/x.jpg"), 1u);
    EXPECT_EQ(rows.count("dst/x.jpg<-src/album/x.jpg"), 1u);
    const std::set<std::string> backups = f.Backups({"src/album/x.jpg", "dst/x.jpg"});
    EXPECT_EQ(backups.count("src/album/x.jpg<-src/album/x.jpg"), 1u);
    EXPECT_EQ(backups.count("dst/x.jpg<-src/album/x.jpg"), 1u);
}

// A catalogue that cannot be written: the file still moves, its rows stay where they were (the
// transaction is rolled back), and the failure names the target with the engine's reason.
TEST(FileTransferTest, ACatalogueThatCannotBeWrittenIsReportedWithItsReason)
{
    REQUIRE_SQLITE3();
    TDropFixture f;
    Sql(f.Catalog->File, "DROP TABLE IMAGES");
    TFakeAsker asker;
    TFileTransfer transfer(asker, [](const QString&, const QString&) { return true; });
    TCatalogPaths catalog(f.Catalog->Db);
    transfer.SetCatalog(&catalog);
    const TTransferOutcome outcome = transfer.Run({f.Path("src/a.jpg")}, f.Path("dst"), TTransferKind::Move);
    ASSERT_EQ(outcome.Failures.size(), 1);
    EXPECT_TRUE(outcome.Failures[0].startsWith(f.Path("dst/a.jpg") + ": "))
        << outcome.Failures[0].toStdString();
    EXPECT_TRUE(outcome.Failures[0].contains(QStringLiteral("IMAGES"))) << outcome.Failures[0].toStdString();
    EXPECT_EQ(f.Read("dst/a.jpg"), "src/a.jpg");
    EXPECT_EQ(f.Thumbnails().count("src/a.jpg<-src/a.jpg"), 1u);
}
