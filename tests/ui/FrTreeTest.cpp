#include "TestSupport.h"
#include "base/MultiLang.h"
#include "ui/FolderTreeModel.h"
#include "ui/qmFrTree.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace fs = std::filesystem;

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// A tree over a folder with two subfolders that differ only in letter case, files and an archive.
class FrTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* folder : {"a/inner", "A"})
            fs::create_directories(dir_ / folder);
        for (const char* file : {"a/photo.jpg", "a/album.zip", "a/notes.txt"})
            testsupport::WriteFileBytes(dir_ / file, {'x'});
        tree_.reset(TFrParent::Create<TFrTree>());
        tree_->resize(300, 400);
        tree_->show();
        QObject::connect(tree_.get(), &TFrTree::OnFolderChanged, [this](QWidget* sender) {
            EXPECT_EQ(sender, tree_->VET);
            reports_.append(tree_->LastPath);
        });
        QObject::connect(tree_.get(), &TFrTree::OnChange,
                         [this](const QString& folder) { changes_.append(folder); });
        QObject::connect(tree_.get(), &TFrTree::OnRefresh,
                         [this](const QString& folder) { refreshes_.append(folder); });
    }

    QString Path(const char* name) const { return QString::fromStdString((dir_ / name).string()); }

    QModelIndex IndexOf(const QString& path) const
    {
        auto* model = static_cast<TFolderTreeModel*>(tree_->VET->model());
        return model->index(path);
    }

    // Shows path in the tree (children are read in the background) and clicks it.
    void Click(const QString& path)
    {
        ASSERT_TRUE(IndexOf(path).isValid());
        // Rows move while the model still reads folders and file details in the background (later on a
        // loaded machine): aim only once the row has stayed in one place for a while. The index is
        // asked anew each time, since a model index goes stale when rows move.
        QRect rect;
        int still = 0;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QModelIndex index = IndexOf(path);
                tree_->VET->scrollTo(index);
                QTest::qWait(20);
                const QRect now = tree_->VET->visualRect(index);
                const bool onRow = !now.isEmpty() && tree_->VET->indexAt(now.center()) == index;
                still = onRow && now == rect ? still + 1 : 0;
                rect = now;
                return still >= 10;
            },
            30000));
        QTest::mouseClick(tree_->VET->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // The folders the tree lists below path, once it has read them.
    QStringList ChildrenOf(const QString& path)
    {
        auto* model = static_cast<TFolderTreeModel*>(tree_->VET->model());
        const QModelIndex parent = IndexOf(path);
        tree_->VET->expand(parent);
        // The model adds the folders it reads in batches: wait for all of them, not just the first.
        const qsizetype onDisk = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        // A row may also leave and come back for a moment while the model files the details it gathered.
        int still = 0;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                QTest::qWait(20);
                still = model->rowCount(parent) == onDisk ? still + 1 : 0;
                return still >= 10;
            },
            10000));
        QStringList names;
        for (int row = 0; row < model->rowCount(parent); ++row)
            names << model->fileName(model->index(row, 0, parent));
        names.sort();
        return names;
    }

    testsupport::TempDir dir_;
    std::unique_ptr<TFrTree> tree_;
    QStringList reports_;
    QStringList changes_;
    QStringList refreshes_; // clicks on the folder selected already
};

} // namespace

TEST_F(FrTreeTest, OnlyAClickOnAnotherFolderIsReported)
{
    // A click on the selected folder also starts renaming it once the double-click time has passed;
    // how soon the next step comes would decide whether it meets the editor. Only the reports are
    // looked at here: renaming has tests of its own.
    tree_->VET->setEditTriggers(QAbstractItemView::EditKeyPressed);
    ASSERT_TRUE(tree_->BrowseTo(Path("a")));
    EXPECT_EQ(tree_->SelectedPath(), Path("a"));
    EXPECT_EQ(changes_.value(changes_.size() - 1), Path("a"));
    EXPECT_TRUE(reports_.isEmpty()) << "browsing is no click";
    ASSERT_EQ(ChildrenOf(dir_.path().c_str()), QStringList({"A", "a"}));

    struct Step
    {
        const char* name;
        std::function<void()> act;
        QStringList reported;
        QString selected;
        QStringList refreshed;
    };
    const Step steps[] = {
        {"click on the folder shown", [&] { Click(Path("a")); }, {Path("a")}, Path("a"), {}},
        {"the same folder again", [&] { Click(Path("a")); }, {Path("a")}, Path("a"), {Path("a")}},
        {"a folder differing in letter case",
         [&] { Click(Path("A")); },
         {Path("a"), Path("A")},
         Path("A"),
         {Path("a")}},
        // Left on a closed folder goes to its parent ("a" and "A" may sort either way round).
        {"keyboard",
         [&] { QTest::keyClick(tree_->VET, Qt::Key_Left); },
         {Path("a"), Path("A")},
         QString::fromStdString(dir_.path().string()),
         {Path("a")}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const qsizetype changesBefore = changes_.size();
        step.act();
        EXPECT_EQ(reports_, step.reported);
        EXPECT_EQ(refreshes_, step.refreshed);
        EXPECT_EQ(tree_->SelectedPath(), step.selected);
        if (step.selected != changes_.value(changesBefore - 1)) {
            EXPECT_EQ(changes_.value(changes_.size() - 1), step.selected) << "the browser was not told";
        }
    }
}

TEST_F(FrTreeTest, ListsFoldersOnly)
{
    ASSERT_TRUE(tree_->BrowseTo(Path("a")));
    EXPECT_EQ(ChildrenOf(Path("a")), QStringList({"inner"}));
    EXPECT_FALSE(tree_->BrowseTo(Path("a/photo.jpg")));
    EXPECT_FALSE(tree_->BrowseTo(Path("gone")));
    EXPECT_EQ(tree_->SelectedPath(), Path("a"));
}

// Files coming and going in a folder open in the tree change nothing in the tree; folders made, renamed
// and removed by other programs are taken in, each as one change of the rows.
TEST_F(FrTreeTest, FollowsFoldersOfOtherProgramsAndLeavesFilesAlone)
{
    ASSERT_TRUE(tree_->BrowseTo(Path("a")));
    auto* model = static_cast<TFolderTreeModel*>(tree_->VET->model());
    ASSERT_EQ(ChildrenOf(Path("a")), QStringList({"inner"}));
    // Counted below "a" only: other programs make and remove folders in the folders above it.
    const QPersistentModelIndex a = model->index(Path("a"));
    int inserted = 0;
    int removed = 0;
    int changed = 0;
    QObject::connect(model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex& parent) { inserted += a == parent ? 1 : 0; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex& parent) { removed += a == parent ? 1 : 0; });
    QObject::connect(model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& index) { changed += a == index.parent() ? 1 : 0; });
    QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
    const auto names = [&] {
        QStringList list;
        const QModelIndex parent = model->index(Path("a"));
        for (int row = 0; row < model->rowCount(parent); ++row)
            list << model->fileName(model->index(row, 0, parent));
        return list;
    };
    for (int i = 0; i < 50; ++i)
        testsupport::WriteFileBytes(dir_ / "a" / ("file" + std::to_string(i) + ".jpg"), {'x'});
    fs::remove(dir_ / "a" / "photo.jpg");
    // Made after the files: once it shows, the files' changes have been seen.
    fs::create_directories(dir_ / "a" / "10 new");
    fs::create_directories(dir_ / "a" / "9 new");
    ASSERT_TRUE(QTest::qWaitFor([&] { return names().size() == 3; }, 10000))
        << names().join(", ").toStdString();
    EXPECT_EQ(names(), QStringList({"9 new", "10 new", "inner"}));
    EXPECT_EQ(inserted, 2);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(layout.count(), 0);

    fs::rename(dir_ / "a" / "inner", dir_ / "a" / "Inner 2");
    fs::remove(dir_ / "a" / "9 new");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return names() == QStringList({"10 new", "Inner 2"});
        },
        10000))
        << names().join(", ").toStdString();
    EXPECT_EQ(tree_->SelectedPath(), Path("a"));
}

// A folder whose name is not valid UTF-8 is listed greyed, its bytes escaped, beside the one its
// replacement characters spell; it cannot be chosen and has no path, so nothing done in the tree
// reaches the other folder.
TEST_F(FrTreeTest, AnUndecodableFolderIsListedApartAndLeftAlone)
{
    fs::create_directories(dir_ / "a" / "d\xff" / "below");
    fs::create_directories(dir_ / "a" / "d\xEF\xBF\xBD");
    ASSERT_TRUE(tree_->BrowseTo(Path("a")));
    auto* model = static_cast<TFolderTreeModel*>(tree_->VET->model());
    const QModelIndex parent = model->index(Path("a"));
    tree_->VET->expand(parent);
    QStringList names;
    for (int row = 0; row < model->rowCount(parent); ++row)
        names << model->fileName(model->index(row, 0, parent));
    ASSERT_EQ(names, QStringList({"d\\xFF", "d\uFFFD", "inner"}));
    const QString real = Path("a/d\uFFFD");
    ASSERT_TRUE(model->index(real).isValid());
    EXPECT_TRUE(model->flags(model->index(real)) & Qt::ItemIsSelectable);
    int undecodable = 0;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index == model->index(real) || model->fileName(index) == "inner")
            continue;
        ++undecodable;
        EXPECT_EQ(model->flags(index), Qt::NoItemFlags);
        EXPECT_TRUE(model->filePath(index).isEmpty());
        EXPECT_FALSE(model->hasChildren(index));
        EXPECT_FALSE(model->setData(index, QStringLiteral("renamed"), Qt::EditRole));
    }
    EXPECT_EQ(undecodable, 1);
    EXPECT_TRUE(fs::exists(dir_ / "a" / "d\xff" / "below"));
}

TEST_F(FrTreeTest, MouseOverTheTreeFocusesIt)
{
    QLineEdit* other = new QLineEdit(tree_.get());
    other->show();
    // Focus goes only to a widget of the active window; the offscreen platform activates every
    // window, a real display only the one asked for.
    tree_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tree_.get()));
    struct Case
    {
        const char* name;
        QWidget* target;
        QPoint at;
        bool focused;
    };
    const QSize client = tree_->VET->viewport()->size();
    const Case cases[] = {
        {"caption bar", tree_->plTreeCaption, {5, 5}, false},
        {"inside the tree", tree_->VET->viewport(), {10, 10}, true},
        {"bottom right corner", tree_->VET->viewport(), {client.width() - 1, client.height() - 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        other->setFocus();
        QApplication::processEvents();
        // Sent to the widget itself: on a real display QTest's synthetic move competes with the
        // pointer's own position.
        QMouseEvent move(QEvent::MouseMove, c.at, c.target->mapToGlobal(c.at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(c.target, &move);
        QApplication::processEvents();
        EXPECT_EQ(tree_->VET->hasFocus(), c.focused);
    }
    const QSize now = tree_->VET->viewport()->size();
    EXPECT_FALSE(tree_->PointInTree(-1, 5));
    EXPECT_FALSE(tree_->PointInTree(5, now.height()));
    EXPECT_FALSE(tree_->PointInTree(now.width(), 5));
}

TEST_F(FrTreeTest, CaptionFollowsTheLanguage)
{
    TMultiLangObj lang;
    lang.ScanFolder(QCoreApplication::applicationDirPath() + "/Languages/");
    lang.SelectLanguage("German");
    LangObj = &lang;
    tree_->ApplyLanguage();
    LangObj = nullptr;
    EXPECT_EQ(tree_->plTreeCaption->text(), "<B>Ordner</B>");
}

// The folder shown going by another program's hand leaves the tree on the nearest parent that
// exists, selected and current, and says so; the view never takes a neighbour of the row gone for
// the folder to show. The model reads the parent again as a folder made there is looked up.
TEST_F(FrTreeTest, AShownFolderThatGoesLeavesTheTreeOnItsParent)
{
    struct Case
    {
        const char* Name;
        std::function<void(const fs::path& dir)> Go;
        const char* Shown; // below the temporary folder; empty for itself
    };
    const Case cases[] = {
        {"removed", [](const fs::path& dir) { fs::remove_all(dir / "fa/y"); }, "fa"},
        {"renamed away", [](const fs::path& dir) { fs::rename(dir / "fa/y", dir / "fa/w"); }, "fa"},
        {"replaced by a file",
         [](const fs::path& dir) {
             fs::remove_all(dir / "fa/y");
             testsupport::WriteFileBytes(dir / "fa/y", {'x'});
         },
         "fa"},
        {"its parent removed", [](const fs::path& dir) { fs::remove_all(dir / "fa"); }, ""},
    };
    QSignalSpy said(tree_.get(), &TFrTree::ShownFolderGone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(dir_ / "fa");
        fs::remove_all(dir_ / "new");
        for (const char* folder : {"fa/y/inner", "fa/z"})
            fs::create_directories(dir_ / folder);
        ASSERT_TRUE(tree_->BrowseTo(Path("fa/y")));
        changes_.clear();
        said.clear();
        c.Go(dir_.path());
        const char* newFolder = *c.Shown ? "fa/new" : "new";
        fs::create_directories(dir_ / newFolder);
        ASSERT_TRUE(IndexOf(Path(newFolder)).isValid());
        ASSERT_TRUE(said.wait(5000));
        const QString shown = *c.Shown ? Path(c.Shown) : QString::fromStdString(dir_.path().string());
        EXPECT_EQ(said.first().at(0).toString(), Path("fa/y"));
        EXPECT_EQ(said.first().at(1).toString(), shown);
        EXPECT_EQ(changes_, QStringList({shown}));
        EXPECT_EQ(tree_->SelectedPath(), shown);
        EXPECT_EQ(tree_->SelectedPaths(), QStringList({shown}));
        EXPECT_EQ(tree_->LastPath, shown);
    }

    // A folder that is not shown, or the one shown back under its name: nothing to follow.
    fs::create_directories(dir_ / "fa/y");
    ASSERT_TRUE(tree_->BrowseTo(Path("fa/y")));
    changes_.clear();
    said.clear();
    tree_->FollowGone(Path("A"));
    tree_->FollowGone(Path("fa/y"));
    QCoreApplication::processEvents();
    EXPECT_EQ(said.count(), 0);
    EXPECT_EQ(tree_->SelectedPath(), Path("fa/y"));
}

// The folder shown removed or renamed away and made again under its name at once: the tree keeps
// it, and watches the new folder, whose sub-folders then show.
TEST_F(FrTreeTest, AShownFolderMadeAgainIsWatchedAgain)
{
    const std::function<void(const fs::path&)> ways[] = {
        [](const fs::path& y) { fs::remove_all(y); },
        [this](const fs::path& y) { fs::rename(y, dir_ / "away"); },
    };
    for (const auto& go : ways) {
        SCOPED_TRACE(&go == &ways[0] ? "removed" : "renamed away");
        fs::remove_all(dir_ / "away");
        fs::create_directories(dir_ / "a/y");
        ASSERT_TRUE(tree_->BrowseTo(Path("a/y")));
        ASSERT_EQ(ChildrenOf(Path("a/y")), QStringList());
        go(dir_ / "a/y");
        fs::create_directory(dir_ / "a/y");
        // Made once the tree had a turn to see the folder go: the old folder's watch cannot see it.
        QTest::qWait(600);
        fs::create_directory(dir_ / "a/y/later");
        auto* model = static_cast<TFolderTreeModel*>(tree_->VET->model());
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(model->index(Path("a/y"))) == 1; }, 5000));
        EXPECT_EQ(tree_->SelectedPath(), Path("a/y"));
        fs::remove_all(dir_ / "a/y");
    }
}
