#include "TestSupport.h"
#include "ui/BrowserModel.h"
#include "ui/FileActions.h"
#include "ui/FolderTreeModel.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrTree.h"
#include "widgets/ThumbListView.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Answers nothing: no case here meets a name that exists.
struct TNoQuestions : TTransferAsker
{
    TClashChoice AskClash(const QString&, const QString&, bool&) override
    {
        ADD_FAILURE() << "asked about a clash";
        return TClashChoice::Cancel;
    }
    QStringList PendingEditFiles() const override { return {}; }
    bool SettlePendingEdits(const QStringList&) override { return true; }
};

// Sends a drag over widget at point and, when it is taken, the drop; whether it was taken.
bool DragAndDrop(QWidget* widget, QPoint at, const QStringList& paths, Qt::KeyboardModifiers keys,
                 Qt::DropAction* done = nullptr)
{
    const std::unique_ptr<QMimeData> data(FileMimeData(paths));
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, data.get(), Qt::LeftButton, keys);
    QCoreApplication::sendEvent(widget, &enter);
    QDragMoveEvent move(at, offered, data.get(), Qt::LeftButton, keys);
    QCoreApplication::sendEvent(widget, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(at, offered, data.get(), Qt::LeftButton, keys);
    QCoreApplication::sendEvent(widget, &drop);
    if (done)
        *done = drop.dropAction();
    return drop.isAccepted();
}

class FileDropTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* folder : {"photos/sub", "other", "dst"})
            fs::create_directories(root_ / folder);
        for (const char* file : {"photos/a.jpg", "photos/c.jpg", "photos/d.jpg", "other/b.jpg", "dst/e.jpg"})
            testsupport::WriteFileBytes(root_ / file, {'x'});
        actions_ = std::make_unique<TFileActions>(nullptr, &asker_);
        tree_.reset(TFrParent::Create<TFrTree>());
        tree_->SetFileActions(actions_.get());
        tree_->resize(300, 600);
        tree_->show();
        browser_.reset(TFrParent::Create<TFrBrowser>());
        browser_->SetFileActions(actions_.get());
        browser_->resize(700, 500);
        browser_->show();
        browser_->SetFolder(Q(root_ / "photos"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser_->ThumbnailsIdle(); }, 10000));
    }

    // Where the tree shows folder, once it is listed and laid out.
    QPoint TreePoint(const fs::path& folder)
    {
        auto* model = static_cast<TFolderTreeModel*>(tree_->VET->model());
        EXPECT_TRUE(tree_->BrowseTo(Q(root_)));
        QRect rect;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                rect = tree_->VET->visualRect(model->index(Q(folder)));
                return rect.isValid();
            },
            5000));
        return rect.center();
    }

    QPoint ListPoint(const fs::path& item)
    {
        auto* model = static_cast<TBrowserModel*>(browser_->LVEx->model());
        const int row = model->RowOf(Q(item));
        EXPECT_GE(row, 0) << item;
        return browser_->LVEx->visualRect(model->index(row)).center();
    }

    testsupport::TempDir dir_;
    fs::path root_ = dir_.path();
    TNoQuestions asker_;
    std::unique_ptr<TFileActions> actions_;
    std::unique_ptr<TFrTree> tree_;
    std::unique_ptr<TFrBrowser> browser_;
};

} // namespace

// Files dropped go into the folder under the mouse: a folder of the tree, a folder item of the list,
// or the folder the list shows when they fall beside its items; a folder is never taken into itself.
TEST_F(FileDropTest, DropsGoIntoTheFolderUnderTheMouse)
{
    QWidget* tree = tree_->VET->viewport();
    QWidget* list = browser_->LVEx->viewport();
    const QPoint empty(list->width() - 5, list->height() - 5);
    ASSERT_FALSE(browser_->LVEx->indexAt(empty).isValid());
    struct TCase
    {
        const char* Name;
        QWidget* Target;
        std::function<QPoint()> At;
        const char* Source;
        Qt::KeyboardModifiers Keys;
        bool Taken;
        Qt::DropAction Action;
        const char* Arrives; // where the source is afterwards; empty when it stays
    };
    const TCase cases[] = {
        {"onto a folder of the tree", tree, [&] { return TreePoint(root_ / "dst"); }, "photos/a.jpg",
         Qt::NoModifier, true, Qt::MoveAction, "dst/a.jpg"},
        {"onto the tree with Ctrl", tree, [&] { return TreePoint(root_ / "dst"); }, "photos/c.jpg",
         Qt::ControlModifier, true, Qt::CopyAction, "dst/c.jpg"},
        {"a folder onto itself in the tree", tree, [&] { return TreePoint(root_ / "other"); }, "other",
         Qt::NoModifier, false, Qt::IgnoreAction, ""},
        {"beside the list's items", list, [&] { return empty; }, "other/b.jpg", Qt::NoModifier, true,
         Qt::MoveAction, "photos/b.jpg"},
        {"onto a folder item of the list", list, [&] { return ListPoint(root_ / "photos/sub"); },
         "photos/d.jpg", Qt::NoModifier, true, Qt::MoveAction, "photos/sub/d.jpg"},
        {"onto the list from a folder the list shows", list, [&] { return empty; }, "dst/e.jpg",
         Qt::ShiftModifier, true, Qt::MoveAction, "photos/e.jpg"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Qt::DropAction done = Qt::IgnoreAction;
        const bool taken = DragAndDrop(c.Target, c.At(), {Q(root_ / c.Source)}, c.Keys, &done);
        EXPECT_EQ(taken, c.Taken);
        if (!c.Taken) {
            EXPECT_TRUE(fs::exists(root_ / c.Source));
            continue;
        }
        EXPECT_EQ(done, c.Action);
        EXPECT_TRUE(fs::exists(root_ / c.Arrives));
        EXPECT_EQ(fs::exists(root_ / c.Source), c.Action == Qt::CopyAction);
    }
    // The list follows what came and went.
    auto* model = static_cast<TBrowserModel*>(browser_->LVEx->model());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return model->RowOf(Q(root_ / "photos/b.jpg")) >= 0 &&
                   model->RowOf(Q(root_ / "photos/a.jpg")) < 0;
        },
        5000));
}

// The tree selects folders of one parent only, and marks the folders on the clipboard.
TEST_F(FileDropTest, TreeSelectsSiblingsAndMarksTheClipboard)
{
    TreePoint(root_ / "dst");
    auto* model = static_cast<TFolderTreeModel*>(tree_->VET->model());
    QItemSelectionModel* selection = tree_->VET->selectionModel();
    const QModelIndex dst = model->index(Q(root_ / "dst")), other = model->index(Q(root_ / "other"));
    selection->setCurrentIndex(dst, QItemSelectionModel::ClearAndSelect);
    selection->setCurrentIndex(other, QItemSelectionModel::Select);
    EXPECT_EQ(tree_->SelectedPaths(), QStringList({Q(root_ / "other"), Q(root_ / "dst")}));
    // A folder elsewhere: the siblings of before go.
    const QModelIndex sub = model->index(Q(root_ / "photos/sub"));
    selection->setCurrentIndex(sub, QItemSelectionModel::Select);
    EXPECT_EQ(tree_->SelectedPaths(), QStringList{Q(root_ / "photos/sub")});

    const QVariant plain = model->data(dst, Qt::ForegroundRole);
    TFileActions::ToClipboard({Q(root_ / "dst")}, true);
    EXPECT_NE(model->data(dst, Qt::ForegroundRole), plain);
    EXPECT_EQ(model->data(other, Qt::ForegroundRole), plain);
    TFileActions::ToClipboard({Q(root_ / "other")}, false);
    EXPECT_EQ(model->data(dst, Qt::ForegroundRole), plain);
    EXPECT_TRUE(model->data(other, Qt::FontRole).value<QFont>().italic());
}

// Drags and the clipboard carry files as file managers read them, and say whether they were cut.
TEST(FileMimeData, CarriesTheFilesAndWhetherTheyWereCut)
{
    for (const bool cut : {false, true}) {
        const QStringList paths = {"/p/a b.jpg", "/p/Ärger/c.jpg"};
        const std::unique_ptr<QMimeData> data(FileMimeData(paths, cut));
        EXPECT_EQ(data->urls(), QList<QUrl>({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1])}));
        EXPECT_EQ(data->data("x-special/gnome-copied-files"),
                  QByteArray(cut ? "cut" : "copy") + "\nfile:///p/a%20b.jpg\nfile:///p/%C3%84rger/c.jpg");
        EXPECT_EQ(data->data("application/x-kde-cutselection"), cut ? QByteArray("1") : QByteArray());
        bool wasCut = !cut;
        EXPECT_EQ(FilesOf(data.get(), &wasCut), paths);
        EXPECT_EQ(wasCut, cut);
    }
    // Another program's drag: addresses that are no local files are left out.
    QMimeData other;
    other.setUrls({QUrl("https://example.org/a.jpg"), QUrl::fromLocalFile("/p/x.jpg")});
    bool cut = true;
    EXPECT_EQ(FilesOf(&other, &cut), QStringList{"/p/x.jpg"});
    EXPECT_FALSE(cut);
}

namespace {

// Answers every clash with Skip.
struct TSkipAll : TTransferAsker
{
    TClashChoice AskClash(const QString&, const QString&, bool&) override { return TClashChoice::Skip; }
    QStringList PendingEditFiles() const override { return {}; }
    bool SettlePendingEdits(const QStringList&) override { return true; }
};

} // namespace

// A paste acts on exactly the files the clipboard's URIs name, by their percent-encoded bytes as
// file managers write them: a name that is not valid UTF-8 is refused by name, its bytes escaped,
// never taken for its look-alike (the replacement character's own bytes); a URI of another machine
// is refused by name, never taken for this machine's file of that path. After a cut, what stayed
// where it was (skipped at a clash) stays on the clipboard, and only that.
TEST(FilePaste, ActsOnTheFilesTheUrisNameAndKeepsWhatStayed)
{
    struct TCase
    {
        const char* Name;
        std::vector<std::string> Uris; // below the source folder, percent-encoded
        bool Cut;
        std::map<std::string, std::string> Expected; // file -> text, "-" for none
        QString Refused;                             // the name refused, as shown; empty for none
        std::vector<std::string> OnClipboard;        // below the source folder, after the paste
        const char* Host = "";                       // the URIs' host
    };
    const std::string fffd = "x\xef\xbf\xbd.jpg";
    const TCase cases[] = {
        {"a name that is not UTF-8 beside a plain one",
         {"x%FF.jpg", "ok.jpg"},
         false,
         {{"dst/ok.jpg", "ok.jpg"},
          {"dst/" + fffd, "-"},
          {"dst/x\xff.jpg", "-"},
          {"src/x\xff.jpg", "x\xff.jpg"}},
         QStringLiteral("x\\xFF.jpg"),
         {"x%FF.jpg", "ok.jpg"}},
        {"a file of another machine",
         {"ok.jpg"},
         false,
         {{"dst/ok.jpg", "-"}, {"src/ok.jpg", "ok.jpg"}},
         QStringLiteral("ok.jpg"),
         {"ok.jpg"},
         "otherhost"},
        {"this machine by its name",
         {"ok.jpg", "x%EF%BF%BD.jpg"},
         true,
         {{"dst/ok.jpg", "ok.jpg"}, {"src/ok.jpg", "-"}, {"dst/" + fffd, fffd}, {"dst/x\xff.jpg", "-"}},
         {},
         {},
         "localhost"},
        {"the look-alike named by its own bytes",
         {"x%EF%BF%BD.jpg"},
         false,
         {{"dst/" + fffd, fffd}, {"dst/x\xff.jpg", "-"}},
         {},
         {"x%EF%BF%BD.jpg"}},
        {"a cut with one clash skipped",
         {"ok.jpg", "b.jpg"},
         true,
         {{"dst/ok.jpg", "ok.jpg"}, {"src/ok.jpg", "-"}, {"src/b.jpg", "b.jpg"}, {"dst/b.jpg", "dst b.jpg"}},
         {},
         {"b.jpg"}},
        {"a cut that all went",
         {"ok.jpg", fffd},
         true,
         {{"dst/ok.jpg", "ok.jpg"}, {"dst/" + fffd, fffd}, {"src/ok.jpg", "-"}},
         {},
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempDir dir;
        const fs::path src = dir / "src", dst = dir / "dst";
        fs::create_directories(src);
        fs::create_directories(dst);
        for (const std::string& name : {std::string("x\xff.jpg"), fffd, std::string("ok.jpg"), std::string("b.jpg")})
            testsupport::WriteFileBytes(src / name, std::vector<uint8_t>(name.begin(), name.end()));
        testsupport::WriteFileBytes(dst / "b.jpg", {'d', 's', 't', ' ', 'b', '.', 'j', 'p', 'g'});
        QByteArray uris;
        const QByteArray base =
            "file://" + QByteArray(c.Host) + QByteArray::fromStdString(src.string()) + '/';
        for (const std::string& uri : c.Uris)
            uris += base + QByteArray::fromStdString(uri) + "\r\n";
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/uri-list"), uris);
        if (c.Cut)
            data->setData(QStringLiteral("application/x-kde-cutselection"), "1");
        QApplication::clipboard()->setMimeData(data);

        TSkipAll asker;
        TFileActions actions(nullptr, &asker);
        QSignalSpy failed(&actions, &TFileActions::Failed);
        actions.Paste(Q(dst));

        for (const auto& [rel, text] : c.Expected) {
            const fs::path file = dir / rel;
            const auto bytes = fs::is_regular_file(file) ? testsupport::ReadFileBytes(file) : std::vector<uint8_t>();
            EXPECT_EQ(fs::is_regular_file(file) ? std::string(bytes.begin(), bytes.end()) : "-", text) << rel;
        }
        if (c.Refused.isEmpty()) {
            EXPECT_EQ(failed.count(), 0);
        } else {
            ASSERT_EQ(failed.count(), 1);
            const QString refused = (c.Host[0] ? QStringLiteral("file://") + c.Host : QString()) + Q(src) +
                                    u'/' + c.Refused + QStringLiteral(": ");
            const QStringList lines = failed[0][0].toStringList();
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines[0].startsWith(refused)) << lines[0].toStdString();
            EXPECT_TRUE(c.Host[0] ? lines[0].contains(QStringLiteral("another machine"))
                                  : lines[0].endsWith(UndecodableReason()))
                << lines[0].toStdString();
            EXPECT_EQ(failed[0][1].toString(), QStringLiteral("Not everything could be copied."));
        }
        QList<QUrl> left;
        for (const std::string& uri : c.OnClipboard)
            left.append(QUrl::fromEncoded(base + QByteArray::fromStdString(uri)));
        const QMimeData* now = QApplication::clipboard()->mimeData();
        EXPECT_EQ(now ? now->urls() : QList<QUrl>(), left);
    }
}

// A drop whose every name is refused is headed by what the drop asked for: a copy from another
// disk, with Ctrl or from another machine; a move from the same disk or with Shift. Nothing goes.
TEST(FileDrop, ADropOfRefusedNamesIsHeadedByWhatWasAsked)
{
    testsupport::TempDir dir;
    const fs::path src = dir / "src", dst = dir / "dst";
    fs::create_directories(src);
    fs::create_directories(dst);
    testsupport::WriteFileBytes(src / "x\xff.jpg", {'x'});
    const QString copied = QStringLiteral("Not everything could be copied.");
    const QString moved = QStringLiteral("Not everything could be moved.");
    const struct
    {
        const char* Name;
        const char* Host;
        bool OtherDisk;
        Qt::KeyboardModifiers Keys;
        QString Heading;
    } cases[] = {
        {"from another disk", "", true, Qt::NoModifier, copied},
        {"from the same disk", "", false, Qt::NoModifier, moved},
        {"from the same disk with Ctrl", "", false, Qt::ControlModifier, copied},
        {"from another disk with Shift", "", true, Qt::ShiftModifier, moved},
        {"from another machine", "otherhost", false, Qt::NoModifier, copied},
        {"from another machine with Shift", "otherhost", false, Qt::ShiftModifier, moved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TNoQuestions asker;
        TFileActions actions(nullptr, &asker, [&](const QString&, const QString&) { return !c.OtherDisk; });
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), "file://" + QByteArray(c.Host) +
                                                          QByteArray::fromStdString(src.string()) +
                                                          "/x%FF.jpg\r\n");
        const QStringList sources = FilesOf(&data);
        ASSERT_TRUE(sources.isEmpty());
        QDropEvent drop(QPointF(1, 1), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, c.Keys);
        QSignalSpy failed(&actions, &TFileActions::Failed);
        actions.TakeDrag(drop, sources, Q(dst));
        EXPECT_EQ(drop.dropAction(), c.Heading == copied ? Qt::CopyAction : Qt::MoveAction);
        ASSERT_EQ(failed.count(), 1);
        EXPECT_EQ(failed[0][1].toString(), c.Heading);
        EXPECT_EQ(testsupport::ReadFileBytes(src / "x\xff.jpg"), std::vector<uint8_t>{'x'});
        EXPECT_TRUE(fs::is_empty(dst));
    }
}
