// The window follows the folder it shows when another program removes, renames or replaces it, or
// turns a photo of it into a folder: it says when the folder went, shows its nearest parent and
// nothing of the photo that went with it.
#include "BoxAnswer.h"
#include "PhotoFolderFixture.h"
#include "core/DirWatch.h"
#include "core/MesssagDlg.h"
#include "ui/FolderTreeModel.h"
#include "widgets/MetaGrid.h"
#include "widgets/MetaGridModel.h"
#include "widgets/ToolBarPager.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <functional>

using namespace mainform_test;
namespace fs = std::filesystem;

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

class TShownFolderMain : public TfmMain
{
public:
    TShownFolderMain() : TfmMain(nullptr) {}
    using TfmMain::AfterConstruction;
};

class ShownFolderTest : public TPhotoFolderTest<TShownFolderMain>
{
protected:
    void SetUp() override
    {
        TPhotoFolderTest::SetUp();
        if (IsSkipped())
            return;
        fs::create_directories(dir_ / "corpus");
        if (!CopyCorpus({"Canon_40D.jpg"}, dir_ / "corpus"))
            GTEST_SKIP() << "corpus not available";
    }

    void Photo(const fs::path& to) const { fs::copy_file(dir_ / "corpus" / "Canon_40D.jpg", to); }

    // A new window showing folder (rows items) with photo selected and the panels on it, once the
    // folder watch is on the folder.
    void ShowPhoto(const fs::path& folder, int rows, const fs::path& photo)
    {
        window_.reset();
        window_.reset(MakeWindow<TShownFolderMain>());
        ASSERT_TRUE(window_);
        window_->show();
        // Every box is closed as it shows.
        boxes_ = new TEveryBox(window_.get(), [](const TfmDlg&) { return nullptr; });
        ASSERT_TRUE(TreeOf(*window_)->BrowseTo(Q(folder)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return List().model()->rowCount() == rows; }, 10000));
        Select(List(), {Q(photo)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return ActionOf(*window_, "ActDelete")->isEnabled(); }, 5000));
        ASSERT_FALSE(ExifOf(*window_)->StrGrid->isHidden());
        TFrBrowser& browser = *BrowserOf(*window_);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return browser.Watch->Enabled() && browser.Watch->GetDirectory() == Q(folder); }, 5000));
        shownFolders_.clear();
        QObject::connect(TreeOf(*window_), &TFrTree::OnChange,
                         [this](const QString& folder) { shownFolders_.append(folder); });
    }

    // Nothing of a photo is shown or acted on.
    void ExpectNoPhoto() const
    {
        for (const char* action : {"ActDelete", "ActCut", "ActBackUp", "ActCopy"})
            EXPECT_FALSE(ActionOf(*window_, action)->isEnabled()) << action;
        EXPECT_TRUE(ExifOf(*window_)->StrGrid->isHidden());
        EXPECT_TRUE(IptcOf(*window_)->StrGrid->isHidden());
        EXPECT_TRUE(Part<TAdvToolBarPager>(*window_, "tbPager")->Caption().isEmpty());
    }

    // The rows of the folder model below folder.
    int TreeRows(const QString& folder) const
    {
        auto* model = static_cast<TFolderTreeModel*>(TreeOf(*window_)->VET->model());
        return model->rowCount(model->index(folder));
    }

    TEveryBox* boxes_ = nullptr;
    QStringList shownFolders_; // the tree's folders since the photo was shown
};

TEST_F(ShownFolderTest, AShownFolderThatGoesLeavesTheWindowOnItsParent)
{
    struct Case
    {
        const char* Name;
        std::function<void(const fs::path& y)> Go;
    };
    const Case cases[] = {
        {"removed", [](const fs::path& y) { fs::remove_all(y); }},
        {"replaced by a file",
         [this](const fs::path& y) {
             fs::remove_all(y);
             Photo(y);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path fa = photos_ / c.Name;
        fs::create_directories(fa / "y");
        fs::create_directories(fa / "z");
        Photo(fa / "y" / "shown.jpg");
        Photo(fa / "z" / "sibling.jpg");
        ShowPhoto(fa / "y", 1, fa / "y" / "shown.jpg");
        QList<bool> deleteUnderBox;
        boxes_->Seen = [&] { deleteUnderBox.append(ActionOf(*window_, "ActDelete")->isEnabled()); };

        c.Go(fa / "y");
        // Both watches have seen it once the tree lists only the sibling below the parent.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return boxes_->Texts.size() == 1 && TreeRows(Q(fa)) == 1 &&
                       BrowserOf(*window_)->Folder() == Q(fa) && List().model()->rowCount() == 1;
            },
            10000))
            << boxes_->Texts.join(" / ").toStdString();
        EXPECT_TRUE(boxes_->Texts.first().contains(Q(fa / "y"))) << boxes_->Texts.first().toStdString();
        EXPECT_TRUE(boxes_->Texts.first().contains("no longer exists"));
        EXPECT_EQ(deleteUnderBox, QList<bool>({false})) << "the photo gone is let go before the box";
        EXPECT_EQ(shownFolders_, QStringList({Q(fa)})) << "never the sibling";
        const TFrTree& tree = *TreeOf(*window_);
        EXPECT_EQ(tree.SelectedPath(), Q(fa));
        EXPECT_EQ(tree.SelectedPaths(), QStringList({Q(fa)}));
        EXPECT_EQ(List().model()->index(0, 0).data(TBrowserModel::PathRole).toString(), Q(fa / "z"));
        EXPECT_TRUE(BrowserOf(*window_)->SelectedPaths().isEmpty());
        ExpectNoPhoto();
        EXPECT_FALSE(window_->windowTitle().contains("shown.jpg"));
    }
}

// A photo of the folder shown turned into a folder of its name, and a folder into a photo: the rows
// take the new kinds, and the panels let go of the photo that was selected.
TEST_F(ShownFolderTest, AFileAndAFolderSwappedAreListedByTheirNewKinds)
{
    fs::create_directories(photos_ / "f.jpg");
    Photo(photos_ / "p.jpg");
    ShowPhoto(photos_, 2, photos_ / "p.jpg");
    const auto* list = List().model();
    const auto row = [&](const char* name) {
        for (int r = 0; r < list->rowCount(); ++r)
            if (list->index(r, 0).data(TBrowserModel::PathRole).toString() == Q(photos_ / name))
                return list->index(r, 0);
        return QModelIndex();
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return row("p.jpg").data(Qt::DecorationRole).typeId() == QMetaType::QPixmap; }, 10000));

    fs::remove(photos_ / "p.jpg");
    fs::create_directory(photos_ / "p.jpg");
    fs::remove(photos_ / "f.jpg");
    Photo(photos_ / "f.jpg");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return row("p.jpg").data(TBrowserModel::IsDirRole).toBool() && row("f.jpg").isValid() &&
                   !row("f.jpg").data(TBrowserModel::IsDirRole).toBool();
        },
        10000));
    EXPECT_EQ(row("p.jpg").row(), 0) << "folders first";
    EXPECT_NE(row("p.jpg").data(Qt::DecorationRole).typeId(), QMetaType::QPixmap);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return row("f.jpg").data(Qt::DecorationRole).typeId() == QMetaType::QPixmap; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ActionOf(*window_, "ActDelete")->isEnabled(); }, 5000));
    ExpectNoPhoto();
    EXPECT_TRUE(boxes_->Texts.isEmpty());
}

// The folder shown renamed away and made again under its name at once: the new one is listed and
// watched, and nothing is said about a folder that is there.
TEST_F(ShownFolderTest, AShownFolderRenamedAndMadeAgainIsListedAgain)
{
    const fs::path y = photos_ / "y";
    fs::create_directories(y);
    Photo(y / "old.jpg");
    ShowPhoto(y, 1, y / "old.jpg");

    fs::rename(y, photos_ / "y2");
    fs::create_directory(y);
    Photo(y / "new.jpg");
    const auto listed = [&](const char* name) {
        return static_cast<const TBrowserModel*>(List().model())->RowOf(Q(y / name)) >= 0;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed("new.jpg") && !listed("old.jpg"); }, 10000));
    Photo(y / "later.jpg");
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed("later.jpg"); }, 10000));
    EXPECT_EQ(BrowserOf(*window_)->Folder(), Q(y));
    EXPECT_EQ(TreeOf(*window_)->SelectedPath(), Q(y));
    EXPECT_TRUE(boxes_->Texts.isEmpty());
    ExpectNoPhoto();
}

// A folder that goes while a batch's wait form (or a question) is up is said once that is closed,
// not over it.
TEST_F(ShownFolderTest, AFolderGoneDuringABatchIsSaidAfterIt)
{
    const fs::path fa = photos_ / "fa";
    fs::create_directories(fa / "y");
    Photo(fa / "y" / "shown.jpg");
    ShowPhoto(fa / "y", 1, fa / "y" / "shown.jpg");
    QDialog batch(window_.get());
    batch.setWindowModality(Qt::WindowModal);
    batch.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &batch);

    fs::remove_all(fa / "y");
    ASSERT_TRUE(QTest::qWaitFor([&] { return TreeOf(*window_)->SelectedPath() == Q(fa); }, 10000));
    QTest::qWait(500); // a few turns of the retry: absence cannot be waited for
    EXPECT_TRUE(boxes_->Texts.isEmpty());
    EXPECT_TRUE(ActionOf(*window_, "ActDelete")->isEnabled()) << "nothing changes under the batch";
    batch.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes_->Texts.size() == 1; }, 5000));
    EXPECT_TRUE(boxes_->Texts.first().contains(Q(fa / "y")));
    ExpectNoPhoto();
}

// Edits typed for the photo that went are asked about as for any folder left, but only once the box
// has said why the folder is left.
TEST_F(ShownFolderTest, EditsOfAPhotoGoneAreAskedAboutAfterTheFolderIsSaidGone)
{
    const fs::path fa = photos_ / "fa";
    fs::create_directories(fa / "y");
    Photo(fa / "y" / "shown.jpg");
    ShowPhoto(fa / "y", 1, fa / "y" / "shown.jpg");
    TMetaGridModel* grid = ExifOf(*window_)->StrGrid->Model();
    const int artist = grid->FindRow(QStringLiteral("Artist"));
    ASSERT_GE(artist, 0);
    ASSERT_TRUE(grid->setData(grid->index(artist, 1), QStringLiteral("Someone"), Qt::EditRole));

    fs::remove_all(fa / "y");
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes_->Texts.size() == 2; }, 10000));
    EXPECT_TRUE(boxes_->Texts.at(0).contains(Q(fa / "y")));
    EXPECT_EQ(boxes_->Texts.at(1), LangObj->Translate(QStringLiteral("mess_save_changes")));
    ExpectNoPhoto();
}

} // namespace
