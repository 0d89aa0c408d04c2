#include "ui/FileTransfer.h"

#include "../core/CatalogFixture.h"
#include "core/CatalogPaths.h"
#include "core/qmDataHelper.h"
#include "core/qmUtils.h"
#include "platform/Leftovers.h"
#include "ui/BrowserModel.h"
#include "ui/FileActions.h"
#include "ui/FolderHistory.h"
#include "ui/FolderTreeModel.h"
#include "ui/qmFrTree.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTreeView>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <map>
#include <optional>
#include <set>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace catalogtest;

namespace {

// The answers a user would give, and what was asked.
struct TFakeAsker : TTransferAsker
{
    TClashChoice Answer = TClashChoice::Cancel;
    // Answers in turn before Answer, when given.
    std::vector<TClashChoice> Answers;
    // The answer holds for every further clash.
    bool ForAll = false;
    QStringList Pending;
    bool Settle = true;
    int Clashes = 0;
    QStringList Asked; // the targets asked about
    QStringList Settled;

    TClashChoice AskClash(const QString&, const QString& target, bool& forAll) override
    {
        Asked.append(target);
        forAll = ForAll;
        return size_t(Clashes++) < Answers.size() ? Answers[size_t(Clashes - 1)] : Answer;
    }
    QStringList PendingEditFiles() const override { return Pending; }
    bool SettlePendingEdits(const QStringList& files) override
    {
        Settled += files;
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

// A small tree for one case: every file holds the text it is given.
struct TTree
{
    testsupport::TempDir Dir;
    fs::path Root = Dir.path();

    void Write(const std::string& rel, const std::string& text) const
    {
        fs::create_directories((Root / rel).parent_path());
        testsupport::WriteFileBytes(Root / rel, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // The text of the file at rel, "-" when there is none.
    std::string Read(const std::string& rel) const
    {
        if (!fs::is_regular_file(Root / rel))
            return "-";
        const auto bytes = testsupport::ReadFileBytes(Root / rel);
        return std::string(bytes.begin(), bytes.end());
    }
    QString Path(const std::string& rel) const { return Q(Root / rel); }
};

// The drop fixture: files and folders at both ends, each with a thumbnail row and a backup that
// name where they started.
struct TDropFixture : TTree
{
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
        std::set<std::string> Rows = {}; // "path<-origin" of thumbnails and backups that changed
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
        {.Name = "a folder's name taken: merged, the old folder's own files kept",
         .Sources = {"src/album"},
         .Folder = "dst",
         .Answer = TClashChoice::Replace,
         .Prepare =
             [](TDropFixture& f) {
                 fs::create_directories(f.Root / "dst/album");
                 f.Write("dst/album/old.jpg", "old");
             },
         .Files = {{"dst/album/old.jpg", "old"},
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
         .Files = {{"src/album/z.jpg", "z"},
                   {"src/album/x.jpg", "src/album/x.jpg"},
                   {"src/album/sub/y.jpg", "src/album/sub/y.jpg"}},
         .Rows = {"src/album/z.jpg<-src/album/album/z.jpg"}},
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
        {.Name = "a folder with a dot onto its own folder with Ctrl: its name kept whole",
         .Sources = {"src/2024.05"},
         .Folder = "src",
         .Control = true,
         .Prepare =
             [](TDropFixture& f) {
                 fs::create_directories(f.Root / "src/2024.05");
                 f.Write("src/2024.05/p.jpg", "p");
             },
         .Kind = TTransferKind::Copy,
         .Files = {{"src/2024.05/p.jpg", "p"},
                   {"src/2024.05 (2)/p.jpg", "p"},
                   {"src/2024 (2).05/p.jpg", "-"}}},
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

namespace {

// A fresh folder on the memory file system, removed with the object; Usable() false when /dev/shm is
// no file system of its own here.
class TShmDir
{
public:
    TShmDir()
    {
        static int counter = 0;
        path_ = fs::path("/dev/shm") /
                ("quillon-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::error_code ec;
        made_ = fs::create_directory(path_, ec);
    }
    ~TShmDir()
    {
        std::error_code ec;
        if (made_ && path_.parent_path() == "/dev/shm")
            fs::remove_all(path_, ec);
    }
    bool Usable() const
    {
        struct stat here
        {
        }, there{};
        return made_ && ::stat(testsupport::TestRoot().c_str(), &here) == 0 &&
               ::stat(path_.c_str(), &there) == 0 && here.st_dev != there.st_dev;
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool made_ = false;
};

// Two folders named album, the source under src and the target under dst, on one disk or the
// source on the memory file system. Every file holds its own starting place ("src/album/x.jpg"),
// and has a thumbnail row and a backup naming it.
struct TMergeFixture
{
    testsupport::TempDir Disk;
    std::optional<TShmDir> Shm;
    fs::path Src, Dst;
    std::optional<TCatalog> Catalog;

    static inline const char* const SourceFiles[] = {
        "src/album/x.jpg",        "src/album/same.jpg", "src/album/sub/y.jpg",    "src/album/sub/clash.jpg",
        "src/album/newsub/z.jpg", "src/album/filedir",  "src/album/dirfile/w.jpg"};
    static inline const char* const TargetFiles[] = {"dst/album/old.jpg",           "dst/album/same.jpg",
                                                     "dst/album/sub/old2.jpg",      "dst/album/sub/clash.jpg",
                                                     "dst/album/filedir/inner.jpg", "dst/album/dirfile"};

    explicit TMergeFixture(bool otherFileSystem)
    {
        if (otherFileSystem)
            Shm.emplace();
        Src = otherFileSystem ? Shm->path() / "src" : Disk / "src";
        Dst = Disk / "dst";
        std::vector<std::pair<QString, std::string>> rows;
        for (const char* const* list : {SourceFiles, TargetFiles}) {
            const size_t n = list == SourceFiles ? std::size(SourceFiles) : std::size(TargetFiles);
            for (size_t i = 0; i < n; ++i) {
                const fs::path file = File(list[i]);
                fs::create_directories(file.parent_path());
                testsupport::WriteFileBytes(file, std::vector<uint8_t>(list[i], list[i] + strlen(list[i])));
                rows.emplace_back(Q(file), list[i]);
            }
        }
        Catalog.emplace(Disk.path());
        Catalog->Store(rows);
    }

    fs::path File(const std::string& label) const
    {
        return (label.rfind("src/", 0) == 0 ? Src : Dst) / label.substr(4);
    }
    std::string Label(const std::string& path) const
    {
        for (const auto& [root, name] : {std::pair{Src, "src/"}, std::pair{Dst, "dst/"}}) {
            if (path.rfind(root.string() + "/", 0) == 0)
                return name + path.substr(root.string().size() + 1);
        }
        return path;
    }
    // label -> content of every file in both trees.
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> files;
        for (const fs::path& root : {Src, Dst}) {
            if (!fs::exists(root))
                continue;
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                if (entry.is_regular_file()) {
                    const auto bytes = testsupport::ReadFileBytes(entry.path());
                    files[Label(entry.path().string())] = std::string(bytes.begin(), bytes.end());
                }
            }
        }
        return files;
    }
    std::set<std::string> Rows(const std::string& sql) const
    {
        std::set<std::string> rows;
        const std::string out = Sql(Catalog->File, sql);
        for (size_t at = 0; at < out.size();) {
            const size_t end = std::min(out.find('\n', at), out.size());
            rows.insert(Label(out.substr(at, end - at)));
            at = end + 1;
        }
        return rows;
    }
    std::set<std::string> Backups(const std::map<std::string, std::string>& files) const
    {
        std::map<std::string, std::string> labels;
        for (const auto& [label, content] : files)
            labels[PathHash(Q(File(label))).toStdString()] = label;
        std::set<std::string> rows;
        for (const std::string& row : Rows("SELECT PATHHASH || '<-' || BACKUP FROM IMAGES")) {
            const std::string hash = row.substr(0, row.find("<-"));
            rows.insert((labels.count(hash) ? labels[hash] : hash) + row.substr(hash.size()));
        }
        return rows;
    }
};

} // namespace

// A folder dropped onto a folder of the same name merges into it, on one disk and across two file
// systems, moved and copied: every file only in the target stays, each clashing file is asked
// about, a file and a folder never replace each other, a moved source folder goes only when
// empty, pending edits of a file replaced are settled first, and every file's rows follow it.
TEST(FileTransferTest, AFolderMergesIntoItsNamesakeAndKeepsWhatOnlyTheTargetHeld)
{
    REQUIRE_SQLITE3();
    using C = TClashChoice;
    struct TCase
    {
        const char* Name;
        std::vector<C> Answers = {};
        C Answer = C::Cancel;
        bool ForAll = false;
        std::vector<std::string> Pending = {};
        bool Settle = true;
        // Expected:
        int Asked = 4;
        int Failures = 0;
        bool Cancelled = false;
        std::map<std::string, std::string> Dst = {}; // label -> content, "-" for none
        std::set<std::string> StayOnMove = {};       // source files a move leaves
        std::vector<std::string> Settled = {};
    };
    const std::map<std::string, std::string> brought = {{"dst/album/x.jpg", "src/album/x.jpg"},
                                                        {"dst/album/sub/y.jpg", "src/album/sub/y.jpg"},
                                                        {"dst/album/newsub/z.jpg", "src/album/newsub/z.jpg"}};
    const auto with = [&](std::map<std::string, std::string> more) {
        more.insert(brought.begin(), brought.end());
        return more;
    };
    const TCase cases[] = {
        {.Name = "replace",
         .Answer = C::Replace,
         .Pending = {"dst/album/same.jpg", "dst/album/old.jpg"},
         .Failures = 2, // filedir and dirfile: a file and a folder
         .Dst = with({{"dst/album/same.jpg", "src/album/same.jpg"},
                      {"dst/album/sub/clash.jpg", "src/album/sub/clash.jpg"}}),
         .StayOnMove = {"src/album/filedir", "src/album/dirfile/w.jpg"},
         .Settled = {"dst/album/same.jpg"}},
        {.Name = "replace, for every clash",
         .Answer = C::Replace,
         .ForAll = true,
         .Asked = 1,
         .Failures = 2,
         .Dst = with({{"dst/album/same.jpg", "src/album/same.jpg"},
                      {"dst/album/sub/clash.jpg", "src/album/sub/clash.jpg"}}),
         .StayOnMove = {"src/album/filedir", "src/album/dirfile/w.jpg"}},
        {.Name = "skip",
         .Answer = C::Skip,
         .Dst = with({{"dst/album/same.jpg", "dst/album/same.jpg"},
                      {"dst/album/sub/clash.jpg", "dst/album/sub/clash.jpg"}}),
         .StayOnMove = {"src/album/filedir", "src/album/dirfile/w.jpg", "src/album/same.jpg",
                        "src/album/sub/clash.jpg"}},
        {.Name = "keep both",
         .Answer = C::KeepBoth,
         .Dst = with({{"dst/album/same.jpg", "dst/album/same.jpg"},
                      {"dst/album/same (2).jpg", "src/album/same.jpg"},
                      {"dst/album/sub/clash (2).jpg", "src/album/sub/clash.jpg"},
                      {"dst/album/filedir (2)", "src/album/filedir"},
                      {"dst/album/dirfile (2)/w.jpg", "src/album/dirfile/w.jpg"}})},
        {.Name = "cancelled at the third clash",
         .Answers = {C::Skip, C::Skip},
         .Answer = C::Cancel,
         .Asked = 3,
         .Cancelled = true,
         .Dst = {{"dst/album/newsub/z.jpg", "src/album/newsub/z.jpg"},
                 {"dst/album/same.jpg", "dst/album/same.jpg"},
                 {"dst/album/x.jpg", "-"},
                 {"dst/album/sub/y.jpg", "-"}},
         .StayOnMove = {"src/album/filedir", "src/album/dirfile/w.jpg", "src/album/same.jpg",
                        "src/album/x.jpg", "src/album/sub/y.jpg", "src/album/sub/clash.jpg"}},
        {.Name = "replace, the question about the replaced file's pending edit cancelled",
         .Answer = C::Replace,
         .Pending = {"dst/album/same.jpg"},
         .Settle = false,
         .Asked = 3,
         .Failures = 2,
         .Cancelled = true,
         .Dst = {{"dst/album/newsub/z.jpg", "src/album/newsub/z.jpg"},
                 {"dst/album/same.jpg", "dst/album/same.jpg"},
                 {"dst/album/x.jpg", "-"}},
         .StayOnMove = {"src/album/filedir", "src/album/dirfile/w.jpg", "src/album/same.jpg",
                        "src/album/x.jpg", "src/album/sub/y.jpg", "src/album/sub/clash.jpg"},
         .Settled = {"dst/album/same.jpg"}},
    };
    for (const bool otherFileSystem : {false, true}) {
        for (const TTransferKind kind : {TTransferKind::Move, TTransferKind::Copy}) {
            for (const TCase& c : cases) {
                SCOPED_TRACE(std::string(c.Name) + (kind == TTransferKind::Move ? ", moved" : ", copied") +
                             (otherFileSystem ? ", from the memory file system" : ", on one disk"));
                TMergeFixture f(otherFileSystem);
                if (otherFileSystem && !f.Shm->Usable())
                    GTEST_SKIP() << "no memory file system of its own at /dev/shm";
                const std::map<std::string, std::string> before = f.Files();
                TFakeAsker asker;
                asker.Answers = c.Answers;
                asker.Answer = c.Answer;
                asker.ForAll = c.ForAll;
                asker.Settle = c.Settle;
                for (const std::string& label : c.Pending)
                    asker.Pending.append(Q(f.File(label)));
                // The real check: the memory file system is another one.
                TFileTransfer transfer(asker);
                TCatalogPaths catalog(f.Catalog->Db);
                transfer.SetCatalog(&catalog);
                const TTransferOutcome outcome = transfer.Run({Q(f.Src / "album")}, Q(f.Dst), kind);

                EXPECT_TRUE(outcome.Refused.isEmpty()) << outcome.Refused.toStdString();
                EXPECT_EQ(outcome.Cancelled, c.Cancelled);
                EXPECT_EQ(outcome.Failures.size(), c.Failures) << outcome.Failures.join(" / ").toStdString();
                EXPECT_EQ(asker.Clashes, c.Asked);
                QStringList settled;
                for (const std::string& label : c.Settled)
                    settled.append(Q(f.File(label)));
                EXPECT_EQ(asker.Settled, settled);

                const std::map<std::string, std::string> after = f.Files();
                const auto content = [&](const std::string& label) {
                    return after.count(label) ? after.at(label) : std::string("-");
                };
                // What only the target held stays as it was, whatever the answers.
                for (const char* label : {"dst/album/old.jpg", "dst/album/sub/old2.jpg",
                                          "dst/album/filedir/inner.jpg", "dst/album/dirfile"})
                    EXPECT_EQ(content(label), label);
                for (const auto& [label, expected] : c.Dst)
                    EXPECT_EQ(content(label), expected) << label;
                for (const char* label : TMergeFixture::SourceFiles) {
                    const bool stays = kind == TTransferKind::Copy || c.StayOnMove.count(label);
                    EXPECT_EQ(content(label), stays ? label : "-") << label;
                }
                // No file is lost: each one that was there is there still, or its content is.
                for (const auto& [label, text] : before) {
                    const bool replaced = c.Dst.count(label) && c.Dst.at(label) != label;
                    EXPECT_TRUE(replaced ||
                                std::any_of(after.begin(), after.end(),
                                            [&](const auto& file) { return file.second == text; }))
                        << label;
                }
                EXPECT_EQ(fs::exists(f.Src / "album"), kind == TTransferKind::Copy || !c.StayOnMove.empty());
                for (const auto& entry : fs::recursive_directory_iterator(f.Dst))
                    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos)
                        << entry.path();

                // Each file's thumbnail row and backup are those of where its content started.
                std::set<std::string> rows;
                for (const auto& [label, text] : after)
                    rows.insert(label + "<-" + text);
                EXPECT_EQ(f.Rows("SELECT FOLDERNAME || FILENAME || '<-' || TAGS FROM FILES"), rows);
                std::map<std::string, std::string> candidates = after;
                candidates.insert(before.begin(), before.end());
                EXPECT_EQ(f.Backups(candidates), rows);
            }
        }
    }
}

// A copy or move into the item itself is refused also when the folder is named through a link:
// alias -> real, real/sub into alias/sub/inner; the link may lie on another file system.
TEST(FileTransferTest, AFolderCannotGoIntoItselfThroughALink)
{
    struct TCase
    {
        const char* Name;
        bool LinkElsewhere;
        const char* Source;
        const char* Folder;
        bool Refused;
    };
    const TCase cases[] = {
        {"into its own child through the link", false, "real/sub", "alias/sub/inner", true},
        {"into itself through the link", false, "real/sub", "alias/sub", true},
        {"the link's target into a folder below the link", false, "real", "alias/sub", true},
        {"into its neighbour through the link", false, "real/sub", "alias/other", false},
        {"into its own child through a link on another file system", true, "real/sub", "alias/sub/inner",
         true},
        {"into its neighbour through a link on another file system", true, "real/sub", "alias/other", false},
    };
    for (const TCase& c : cases) {
        for (const TTransferKind kind : {TTransferKind::Copy, TTransferKind::Move}) {
            SCOPED_TRACE(std::string(c.Name) + (kind == TTransferKind::Move ? ", moved" : ", copied"));
            testsupport::TempDir disk;
            TShmDir shm;
            if (c.LinkElsewhere && !shm.Usable())
                GTEST_SKIP() << "no memory file system of its own at /dev/shm";
            fs::create_directories(disk / "real/sub/inner");
            fs::create_directories(disk / "real/other");
            testsupport::WriteFileBytes(disk / "real/sub/p.jpg", {'p'});
            const fs::path alias = (c.LinkElsewhere ? shm.path() : disk.path()) / "alias";
            fs::create_directory_symlink(disk / "real", alias);
            const auto at = [&](const std::string& rel) {
                return rel.rfind("alias", 0) == 0 ? alias.parent_path() / rel : disk / rel;
            };
            TFakeAsker asker;
            TFileTransfer transfer(asker);
            const QString source = Q(at(c.Source)), folder = Q(at(c.Folder));
            EXPECT_EQ(!transfer.Refusal({source}, folder).isEmpty(), c.Refused);
            const TTransferOutcome outcome = transfer.Run({source}, folder, kind);
            EXPECT_EQ(!outcome.Refused.isEmpty(), c.Refused);
            if (c.Refused) {
                EXPECT_TRUE(outcome.Done.empty());
                EXPECT_EQ(testsupport::ReadFileBytes(disk / "real/sub/p.jpg"), std::vector<uint8_t>{'p'});
                EXPECT_FALSE(fs::exists(disk / "real/sub/inner/sub"));
            } else {
                EXPECT_TRUE(outcome.Failures.isEmpty()) << outcome.Failures.join(" / ").toStdString();
                EXPECT_EQ(testsupport::ReadFileBytes(disk / "real/other/sub/p.jpg"),
                          std::vector<uint8_t>{'p'});
            }
        }
    }
}

// An item dropped onto its own folder named through a link is there already: a move leaves it, a
// copy is a second one beside it; neither removes it.
TEST(FileTransferTest, AnItemOntoItsOwnFolderThroughALinkStays)
{
    for (const TTransferKind kind : {TTransferKind::Copy, TTransferKind::Move}) {
        SCOPED_TRACE(kind == TTransferKind::Move ? "moved" : "copied");
        testsupport::TempDir disk;
        fs::create_directories(disk / "real/sub/sub");
        testsupport::WriteFileBytes(disk / "real/sub/p.jpg", {'p'});
        testsupport::WriteFileBytes(disk / "real/sub/sub/q.jpg", {'q'});
        fs::create_directory_symlink(disk / "real", disk / "alias");
        TFakeAsker asker;
        // Told that it crosses file systems, the move would copy and then remove the source.
        TFileTransfer transfer(asker, [](const QString&, const QString&) { return false; });
        const TTransferOutcome outcome =
            transfer.Run({Q(disk / "real/sub/p.jpg"), Q(disk / "real/sub/sub")}, Q(disk / "alias/sub"), kind);
        EXPECT_TRUE(outcome.Refused.isEmpty() && outcome.Failures.isEmpty());
        EXPECT_EQ(asker.Clashes, 0);
        EXPECT_EQ(testsupport::ReadFileBytes(disk / "real/sub/p.jpg"), std::vector<uint8_t>{'p'});
        EXPECT_EQ(testsupport::ReadFileBytes(disk / "real/sub/sub/q.jpg"), std::vector<uint8_t>{'q'});
        EXPECT_EQ(fs::exists(disk / "real/sub/p (2).jpg"), kind == TTransferKind::Copy);
        EXPECT_EQ(fs::exists(disk / "real/sub/sub (2)/q.jpg"), kind == TTransferKind::Copy);
    }
}

namespace {

// A replacing merge to be cut short: album/ with files and a sub-folder on the source side, half of
// them clashing with files of the target's album/, which holds files of its own too. Every file's
// bytes are its own (some 64 KiB, so that copies take real work).
struct TKillFixture
{
    testsupport::TempDir Disk;
    std::optional<TShmDir> Shm;
    fs::path Src, Dst;
    std::vector<std::string> Moved = {"a.jpg", "b.jpg", "c.jpg",     "d.jpg",     "e.jpg",
                                      "i.jpg", "j.jpg", "sub/f.jpg", "sub/g.jpg", "sub/h.jpg"};
    std::vector<std::string> Clashing = {"a.jpg", "c.jpg", "e.jpg", "i.jpg", "sub/f.jpg", "sub/h.jpg"};
    std::vector<std::string> OnlyTarget = {"keep.jpg", "sub/keep2.jpg"};
    std::map<std::string, QByteArray> Sums; // "src/..." and "dst/..." -> checksum at the start

    explicit TKillFixture(bool otherFileSystem)
    {
        if (otherFileSystem)
            Shm.emplace();
        Src = (otherFileSystem ? Shm->path() : Disk.path()) / "src/album";
        Dst = Disk / "dst/album";
        for (const std::string& rel : Moved)
            Make("src/" + rel, Src / rel);
        for (const std::string& rel : Clashing)
            Make("dst/" + rel, Dst / rel);
        for (const std::string& rel : OnlyTarget)
            Make("dst/" + rel, Dst / rel);
    }
    void Make(const std::string& label, const fs::path& file)
    {
        fs::create_directories(file.parent_path());
        std::vector<uint8_t> bytes(64 * 1024);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(std::hash<std::string>{}(label + std::to_string(i / 64)) >> (i % 8));
        testsupport::WriteFileBytes(file, bytes);
        Sums[label] = Sum(file);
    }
    static QByteArray Sum(const fs::path& file)
    {
        if (!fs::is_regular_file(fs::symlink_status(file)))
            return {};
        const auto bytes = testsupport::ReadFileBytes(file);
        return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                        QCryptographicHash::Sha256);
    }
    // Moves album/ into the target's folder, replacing every clashing file; stepped after each step.
    TTransferOutcome Run(std::function<void()> stepped) const
    {
        TFakeAsker asker;
        asker.Answer = TClashChoice::Replace;
        asker.ForAll = true;
        // On one disk the move copies all the same, as between two file systems.
        TFileTransfer transfer(asker, [&](const QString&, const QString&) { return false; });
        transfer.SetAfterStep(std::move(stepped));
        return transfer.Run({Q(Src)}, Q(Dst.parent_path()), TTransferKind::Move);
    }
};

} // namespace

// A move that merges and replaces, killed (SIGKILL) after its k-th step on disk, for every k: each
// moved file is whole at its source or at its target, each file only in the target is untouched, a
// replaced file is the old one as long as its source is still there; a second run then finishes it.
TEST(FileTransferTest, AReplacingMergeKilledAfterAnyStepLosesNoFile)
{
    for (const bool otherFileSystem : {true, false}) {
        SCOPED_TRACE(otherFileSystem ? "from the memory file system" : "on one disk");
        int steps = 0;
        {
            TKillFixture whole(otherFileSystem);
            if (otherFileSystem && !whole.Shm->Usable())
                continue;
            const TTransferOutcome outcome = whole.Run([&] { ++steps; });
            ASSERT_TRUE(outcome.Failures.isEmpty()) << outcome.Failures.join(" / ").toStdString();
        }
        ASSERT_GE(steps, 20);
        for (int k = 1; k <= steps; ++k) {
            SCOPED_TRACE("killed after step " + std::to_string(k));
            TKillFixture f(otherFileSystem);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // A child that never reaches its step must not hang the test.
                ::alarm(60);
                int done = 0;
                f.Run([&] {
                    if (++done == k)
                        ::raise(SIGKILL);
                });
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

            for (const std::string& rel : f.Moved) {
                const QByteArray sum = f.Sums.at("src/" + rel);
                const bool atSource = TKillFixture::Sum(f.Src / rel) == sum;
                EXPECT_TRUE(atSource || TKillFixture::Sum(f.Dst / rel) == sum) << rel;
                // A file replaced is gone only once its replacement is whole.
                if (f.Sums.count("dst/" + rel) && TKillFixture::Sum(f.Dst / rel) != sum) {
                    EXPECT_EQ(TKillFixture::Sum(f.Dst / rel), f.Sums.at("dst/" + rel)) << rel;
                }
            }
            for (const std::string& rel : f.OnlyTarget)
                EXPECT_EQ(TKillFixture::Sum(f.Dst / rel), f.Sums.at("dst/" + rel)) << rel;

            // The drop again finishes the move (killed after its last step, it was finished).
            if (fs::exists(f.Src)) {
                const TTransferOutcome again = f.Run({});
                EXPECT_TRUE(again.Failures.isEmpty()) << again.Failures.join(" / ").toStdString();
            }
            for (const std::string& rel : f.Moved)
                EXPECT_EQ(TKillFixture::Sum(f.Dst / rel), f.Sums.at("src/" + rel)) << rel;
            for (const std::string& rel : f.OnlyTarget)
                EXPECT_EQ(TKillFixture::Sum(f.Dst / rel), f.Sums.at("dst/" + rel)) << rel;
            EXPECT_FALSE(fs::exists(f.Src));
        }
    }
}

// A file replaced by a copy while another program (a second window) lists the target's folder
// between the copy and its rename: the copy's marked part is held, so the listing leaves it, and the
// replace goes through.
TEST(FileTransferTest, AReplacingCopySurvivesAnotherWindowsListing)
{
    for (const TTransferKind kind : {TTransferKind::Copy, TTransferKind::Move}) {
        SCOPED_TRACE(kind == TTransferKind::Move ? "moved" : "copied");
        TTree t;
        t.Write("src/p.jpg", "new");
        t.Write("dst/p.jpg", "old");
        TFakeAsker asker;
        asker.Answer = TClashChoice::Replace;
        TFileTransfer transfer(asker, [](const QString&, const QString&) { return false; });
        int steps = 0, removed = -1;
        transfer.SetAfterStep([&] {
            if (++steps != 1)
                return;
            // The other program: it lists the folder as the browser does, started after the copy.
            const pid_t child = ::fork();
            if (child == 0) {
                int gone = 0;
                for (const auto& entry : fs::directory_iterator(t.Root / "dst"))
                    gone += platform::RemoveLeftover((t.Root / "dst").string(),
                                                     entry.path().filename().string(), testsupport::Now());
                ::_exit(gone);
            }
            int status = 0;
            if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
                removed = WEXITSTATUS(status);
        });
        const TTransferOutcome outcome = transfer.Run({t.Path("src/p.jpg")}, t.Path("dst"), kind);
        EXPECT_EQ(removed, 0);
        EXPECT_TRUE(outcome.Failures.isEmpty()) << outcome.Failures.join(" / ").toStdString();
        EXPECT_EQ(t.Read("dst/p.jpg"), "new");
        EXPECT_EQ(t.Read("src/p.jpg"), kind == TTransferKind::Move ? "-" : "new");
    }
}

// A move across disks takes away a source only while it is the file it copied. Another program that
// saves a new version over the source (a rename, as editors save) after the copy and before the
// removal, or writes a new photo into a merged folder, keeps it at the source, and the failure names
// it; the copy taken before is at the target.
TEST(FileTransferTest, AMoveAcrossDisksLeavesWhatWasSavedAtTheSourceMeanwhile)
{
    struct TCase
    {
        const char* Name;
        const char* Source; // dropped into dst
        const char* Saved;  // the file another program writes once the target holds its copy
        const char* Copied; // the file whose copy is waited for
        std::map<std::string, std::string> Expected;
    };
    const TCase cases[] = {
        {"a file replacing its namesake",
         "src/same.jpg",
         "src/same.jpg",
         "dst/same.jpg",
         {{"src/same.jpg", "saved meanwhile"}, {"dst/same.jpg", "src/same.jpg"}}},
        {"a merge replacing a namesake",
         "src/album",
         "src/album/same.jpg",
         "dst/album/same.jpg",
         {{"src/album/same.jpg", "saved meanwhile"},
          {"dst/album/same.jpg", "src/album/same.jpg"},
          {"src/album/x.jpg", "-"},
          {"dst/album/x.jpg", "src/album/x.jpg"}}},
        {"a merge, a new photo written into it",
         "src/album",
         "src/album/late.jpg",
         "dst/album/same.jpg",
         {{"src/album/late.jpg", "saved meanwhile"},
          {"dst/album/late.jpg", "-"},
          {"src/album/same.jpg", "-"},
          {"dst/album/same.jpg", "src/album/same.jpg"},
          {"dst/album/x.jpg", "src/album/x.jpg"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTree t;
        for (const char* file : {"src/same.jpg", "dst/same.jpg", "src/album/same.jpg", "src/album/x.jpg",
                                 "dst/album/same.jpg"})
            t.Write(file, file);
        TFakeAsker asker;
        asker.Answer = TClashChoice::Replace;
        // Another disk as the transfer sees it: copied, then removed.
        TFileTransfer transfer(asker, [](const QString&, const QString&) { return false; });
        bool saved = false;
        transfer.SetAfterStep([&] {
            // Each file holds its own starting place: the target holds the source's copy.
            if (saved || t.Read(c.Copied) != "src/" + std::string(c.Copied).substr(4))
                return;
            saved = true;
            t.Write(std::string(c.Saved) + ".new", "saved meanwhile");
            fs::rename(t.Root / (std::string(c.Saved) + ".new"), t.Root / c.Saved);
        });
        const TTransferOutcome outcome = transfer.Run({t.Path(c.Source)}, t.Path("dst"), TTransferKind::Move);
        EXPECT_TRUE(saved);
        for (const auto& [rel, text] : c.Expected)
            EXPECT_EQ(t.Read(rel), text) << rel;
        ASSERT_EQ(outcome.Failures.size(), 1) << outcome.Failures.join(" / ").toStdString();
        EXPECT_TRUE(outcome.Failures[0].contains(QString::fromStdString(fs::path(c.Saved).filename().string())))
            << outcome.Failures[0].toStdString();
    }
}

// A merge takes each name in the merged folder as its bytes: a name that is not valid UTF-8 has no
// text that leads back to it, so it is named (its bytes escaped) with the reason and stays where it is, and
// its look-alike (the replacement character's own bytes) goes as itself, never in its place.
TEST(FileTransferTest, AMergeTakesEveryNameAsItsBytes)
{
    const std::string undecodable = "src/album/x\xff.jpg", lookAlike = "src/album/x\xef\xbf\xbd.jpg";
    for (const bool otherDisk : {false, true}) {
        for (const TTransferKind kind : {TTransferKind::Move, TTransferKind::Copy}) {
            SCOPED_TRACE(std::string(kind == TTransferKind::Move ? "moved" : "copied") +
                         (otherDisk ? ", across disks" : ", on one disk"));
            TTree t;
            for (const std::string& file : {undecodable, lookAlike, std::string("src/album/ok.jpg"),
                                            std::string("dst/album/old.jpg")})
                t.Write(file, file);
            TFakeAsker asker;
            TFileTransfer transfer(asker, [&](const QString&, const QString&) { return !otherDisk; });
            const TTransferOutcome outcome = transfer.Run({t.Path("src/album")}, t.Path("dst"), kind);

            EXPECT_EQ(outcome.Failures, QStringList{t.Path("src/album") + QStringLiteral("/x\\xFF.jpg: ") +
                                                    UndecodableReason()});
            EXPECT_EQ(t.Read(undecodable), undecodable);
            EXPECT_EQ(t.Read("dst/album/x\xff.jpg"), "-");
            const bool moved = kind == TTransferKind::Move;
            for (const std::string& file : {lookAlike, std::string("src/album/ok.jpg")}) {
                EXPECT_EQ(t.Read("dst/" + file.substr(4)), file) << file;
                EXPECT_EQ(t.Read(file), moved ? "-" : file) << file;
            }
            EXPECT_EQ(t.Read("dst/album/old.jpg"), "dst/album/old.jpg");
        }
    }
}

// A merge enters no other file system mounted inside the merged folder (nor a bind mount), as a
// plain copy or move does not: the mount point is refused by name, its files stay untouched, and
// the rest of the folder goes.
TEST(FileTransferTest, AMergeEntersNoMountInsideTheFolder)
{
    const auto faults = testsupport::InMountNamespace([](std::vector<std::string>& faults) {
        const auto check = [&](bool good, const std::string& what) {
            if (!good)
                faults.push_back(what);
        };
        for (const char* mount : {"tmpfs", "bind"}) {
            for (const bool otherDisk : {false, true}) {
                for (const TTransferKind kind : {TTransferKind::Move, TTransferKind::Copy}) {
                    const std::string what = std::string(mount) + (otherDisk ? ", across disks, " : ", one disk, ") +
                                             (kind == TTransferKind::Move ? "moved: " : "copied: ");
                    TTree t;
                    for (const char* file : {"src/album/a.jpg", "dst/album/card/d.jpg", "elsewhere/c.jpg"})
                        t.Write(file, file);
                    const fs::path card = t.Root / "src/album/card";
                    fs::create_directories(card);
                    const bool mounted =
                        std::strcmp(mount, "tmpfs") == 0
                            ? ::mount("scratch", card.c_str(), "tmpfs", 0, nullptr) == 0
                            : ::mount((t.Root / "elsewhere").c_str(), card.c_str(), nullptr, MS_BIND, nullptr) == 0;
                    if (!mounted) {
                        faults.push_back(what + "cannot mount: " + std::strerror(errno));
                        continue;
                    }
                    if (std::strcmp(mount, "tmpfs") == 0)
                        t.Write("src/album/card/c.jpg", "elsewhere/c.jpg");
                    TFakeAsker asker;
                    TFileTransfer transfer(asker, [&](const QString&, const QString&) { return !otherDisk; });
                    const TTransferOutcome outcome = transfer.Run({t.Path("src/album")}, t.Path("dst"), kind);
                    check(outcome.Failures.size() == 1 && outcome.Failures[0].startsWith(Q(card) + ": ") &&
                              outcome.Failures[0].contains(QStringLiteral("mount point")),
                          what + "not refused by name: " + outcome.Failures.join(" / ").toStdString());
                    check(t.Read("src/album/card/c.jpg") == "elsewhere/c.jpg", what + "the mount was emptied");
                    check(t.Read("dst/album/card/c.jpg") == "-", what + "the mount was entered");
                    check(t.Read("dst/album/card/d.jpg") == "dst/album/card/d.jpg", what + "the target changed");
                    check(t.Read("dst/album/a.jpg") == "src/album/a.jpg", what + "the rest did not go");
                    ::umount2(card.c_str(), MNT_DETACH);
                }
            }
        }
    });
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
}

// A photo or an album moved out of a folder bind-mounted from elsewhere on the same disk into another
// folder of that disk: no rename crosses the two mounts, so a drop without keys copies, and a move
// asked for copies and then removes what it copied; the photos are whole at the target.
TEST(FileTransferTest, AMoveOutOfABindMountCopiesAcrossTheMounts)
{
    const auto faults = testsupport::InMountNamespace([](std::vector<std::string>& faults) {
        const auto check = [&](bool good, const std::string& what) {
            if (!good)
                faults.push_back(what);
        };
        for (const char* item : {"album/p.jpg", "album"}) {
            const std::string what = std::string(item) + ": ";
            TTree t;
            for (const char* file : {"real/album/p.jpg", "real/album/sub/q.jpg", "home/other/r.jpg"})
                t.Write(file, file);
            fs::create_directories(t.Root / "home/bound");
            if (::mount((t.Root / "real").c_str(), (t.Root / "home/bound").c_str(), nullptr, MS_BIND,
                        nullptr) != 0) {
                faults.push_back(what + "cannot mount: " + std::strerror(errno));
                continue;
            }
            TFakeAsker asker;
            TFileTransfer transfer(asker);
            const QString source = t.Path("home/bound/" + std::string(item));
            check(transfer.KindOf({source}, t.Path("home/other"), false, false) == TTransferKind::Copy,
                  what + "a drop would move across the mounts");
            check(transfer.KindOf({t.Path("home/other/r.jpg")}, t.Path("home"), false, false) ==
                      TTransferKind::Move,
                  what + "a drop within one mount would copy");
            const TTransferOutcome outcome =
                transfer.Run({source}, t.Path("home/other"), TTransferKind::Move);
            check(outcome.Failures.isEmpty(), what + outcome.Failures.join(" / ").toStdString());
            const std::string at = std::string(item) == "album" ? "home/other/album/" : "home/other/";
            check(t.Read(at + "p.jpg") == "real/album/p.jpg", what + "p.jpg is not whole at the target");
            check(!fs::exists(t.Root / "home/bound" / item), what + "the source stayed");
            if (std::string(item) == "album")
                check(t.Read(at + "sub/q.jpg") == "real/album/sub/q.jpg",
                      what + "q.jpg is not whole at the target");
            ::umount2((t.Root / "home/bound").c_str(), MNT_DETACH);
        }
    });
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
}

// A copy or a move onto a disk that keeps no extended attributes (ramfs here, a FAT memory card
// alike) of photos tagged by a browser, one with an ACL: the photos arrive whole, and one notice
// (no failure) for the whole transfer names what was left out, under a heading that says so.
TEST(FileTransferTest, ACopyOntoADiskWithoutAttributesSaysOnceWhatItLeftOut)
{
    const auto faults = testsupport::InMountNamespace([](std::vector<std::string>& faults) {
        const auto check = [&](bool good, const std::string& what) {
            if (!good)
                faults.push_back(what);
        };
        for (const TTransferKind kind : {TTransferKind::Copy, TTransferKind::Move}) {
            const std::string what = kind == TTransferKind::Move ? "moved: " : "copied: ";
            TTree t;
            for (const char* file : {"src/album/a.jpg", "src/album/b.jpg", "src/c.jpg"})
                t.Write(file, file);
            for (const char* file : {"src/album/a.jpg", "src/c.jpg"})
                check(::setxattr((t.Root / file).c_str(), "user.xdg.origin.url", "https://example.org/", 20, 0) == 0,
                      what + "cannot tag " + file);
            // owner rw, user 1234 r, group r, mask r, others none: an ACL that mode bits cannot say.
            const unsigned char acl[] = {2, 0, 0,    0,   1,    0,    6,    0,    0xff, 0xff, 0xff, 0xff,
                                         2, 0, 4,    0,   0xd2, 0x04, 0,    0,    4,    0,    4,    0,
                                         0xff, 0xff, 0xff, 0xff, 0x10, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,
                                         0x20, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
            const bool hasAcl = ::setxattr((t.Root / "src/album/b.jpg").c_str(), "system.posix_acl_access", acl,
                                           sizeof acl, 0) == 0;
            const fs::path card = t.Root / "card";
            fs::create_directories(card);
            if (::mount("card", card.c_str(), "ramfs", 0, nullptr) != 0) {
                faults.push_back(what + "cannot mount ramfs: " + std::strerror(errno));
                continue;
            }
            TFakeAsker asker;
            TFileActions actions(nullptr, &asker);
            QSignalSpy failed(&actions, &TFileActions::Failed);
            QSignalSpy noticed(&actions, &TFileActions::Noticed);
            actions.Transfer({t.Path("src/album"), t.Path("src/c.jpg")}, Q(card), kind);
            check(failed.isEmpty(), what + "told as a failure");
            for (const char* file : {"album/a.jpg", "album/b.jpg", "c.jpg"})
                check(t.Read("card/" + std::string(file)) == "src/" + std::string(file), what + file + " not whole");
            check(fs::exists(t.Root / "src/c.jpg") == (kind == TTransferKind::Copy), what + "the source");
            const QString names = hasAcl ? QStringLiteral("system.posix_acl_access, user.xdg.origin.url")
                                         : QStringLiteral("user.xdg.origin.url");
            check(noticed.count() == 1 && noticed[0][0].toStringList().size() == 1 &&
                      noticed[0][0].toStringList()[0].startsWith(Q(card) + ": ") &&
                      noticed[0][0].toStringList()[0].endsWith(names) &&
                      noticed[0][1].toString() ==
                          QStringLiteral("The copies were made without some extended attributes."),
                  what + "not said once: " +
                      (noticed.isEmpty()
                           ? std::string("nothing")
                           : (noticed[0][1].toString() + " / " + noticed[0][0].toStringList().join(" / "))
                                 .toStdString()));
            ::umount2(card.c_str(), MNT_DETACH);
        }
    });
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
}
