// A photo selected after it went or stopped being reachable, in the folder list and in the search
// results: the panels empty, the actions that need its content off, the reason in the headline, and
// nothing left of the photo shown before.
#include "PhotoFolderFixture.h"
#include "core/qmDataHelper.h"
#include "core/qmDm.h"
#include "imaging/Histogram.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "ui/qmFrMain.h"
#include "ui/qmFrMakerNotes.h"
#include "widgets/HistogramBox.h"
#include "widgets/MetaGrid.h"
#include "widgets/ToolBarPager.h"

#include <QAction>
#include <QTabWidget>
#include <QTableWidget>
#include <cerrno>
#include <cstring>
#include <functional>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

class TGoneMain : public TfmMain
{
public:
    TGoneMain() : TfmMain(nullptr) {}
    using TfmMain::AfterConstruction;
};

// Off for a file whose content cannot be had; Cut and Copy only while the file is still there.
const char* const ContentActions[] = {"ActCopyImageToClipboard",
                                      "ActExportGMaps",
                                      "ActExportGEarth",
                                      "ActPrintImage",
                                      "ActExportToExel",
                                      "ActExportToWord",
                                      "ActExportToCSV",
                                      "ActKeywordTrans",
                                      "ActAutoKeywords",
                                      "ActImport",
                                      "ActPrintInfo",
                                      "ActExport",
                                      "ActBackUp",
                                      "ActRestore",
                                      "ActDelete",
                                      "ActSave",
                                      "ActRefresh"};

class GoneFileTest : public TPhotoFolderTest<TGoneMain>
{
protected:
    void SetUp() override
    {
        TPhotoFolderTest::SetUp();
        if (IsSkipped())
            return;
        if (!CopyCorpus({"DSCN0010.jpg"}, photos_))
            GTEST_SKIP() << "corpus not available";
        fs::copy_file(photos_ / "DSCN0010.jpg", photos_ / "other.jpg");
        // Backup and Restore would both be offered for the file while it is there.
        TDataHelper helper;
        QString reason;
        ASSERT_TRUE(helper.StoreBackup(Path("other.jpg"), {QStringLiteral("Artist=x")}, reason));
        ASSERT_TRUE(helper.StoreBackup(Path("DSCN0010.jpg"), {QStringLiteral("Artist=x")}, reason));
    }

    QString Caption() const { return Part<TAdvToolBarPager>(*window_, "tbPager")->Caption(); }
    bool Enabled(const char* action) const { return ActionOf(*window_, action)->isEnabled(); }

    void SelectIn(TThumbListView& list, const char* name)
    {
        Select(list, {Path(name)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return Current() == Path(name); }, 10000)) << name;
    }

    // The good photo is shown in full, with Backup and Restore offered.
    void ShowGoodPhoto(TThumbListView& list)
    {
        Select(list, {});
        SelectIn(list, "DSCN0010.jpg");
        ASSERT_TRUE(ExifValues().contains("Make=NIKON"));
        ASSERT_TRUE(Enabled("ActBackUp") && Enabled("ActRestore"));
    }

    // The Exif grid's values, hidden or not: a grid hidden over the last photo's rows still holds them.
    QStringList ExifValues() const
    {
        QStringList values;
        const TMetaGridModel* model = ExifOf(*window_)->StrGrid->Model();
        for (int row = 0; row < model->Count(); ++row)
            if (!model->Row(row).Heading && !model->Row(row).Value.isEmpty())
                values << model->Row(row).Name + "=" + model->Row(row).Value;
        return values;
    }

    // What the window shows of other.jpg, which is gone or out of reach with headline.
    void ExpectEmptied(const QString& headline, bool gone)
    {
        EXPECT_EQ(Current(), Path("other.jpg"));
        EXPECT_EQ(Caption().toStdString(), headline.toStdString());
        EXPECT_EQ(window_->windowTitle().toStdString(), DM->GetTitle().toStdString());
        EXPECT_TRUE(InfoOf(*window_)->StrGrid->isHidden());
        EXPECT_TRUE(Part<QWidget>(*window_, "plHistogram")->isHidden());
        EXPECT_TRUE(ExifOf(*window_)->StrGrid->isHidden());
        EXPECT_TRUE(IptcOf(*window_)->StrGrid->isHidden());
        EXPECT_TRUE(Part<TFrMakerNotes>(*window_, "MakerNotesPanel")->StrGrid->isHidden());
        EXPECT_FALSE(ExifValues().join('\n').contains("NIKON")) << ExifValues().join('\n').toStdString();
        const THistogram& histogram = InfoOf(*window_)->HistogramBox1->Histogram();
        for (int value = 0; value < 256; ++value)
            ASSERT_EQ(histogram.Red[value] + histogram.Green[value] + histogram.Blue[value], 0u) << value;
        for (const char* action : ContentActions)
            EXPECT_FALSE(Enabled(action)) << action;
        EXPECT_EQ(Enabled("ActCut"), !gone);
        EXPECT_EQ(Enabled("ActCopy"), !gone);
    }
};

TEST_F(GoneFileTest, AFolderListPhotoGoneOrOutOfReachEmptiesThePanels)
{
    OpenWindow(2);
    const QString noLonger = LangObj->Translate(QStringLiteral("mess_file_no_longer_exists"));
    const auto unreachable = [](const QString& why) {
        return LangObj->Translate(QStringLiteral("mess_file_unreachable")).replace("%s", why);
    };
    const fs::path other = photos_ / "other.jpg";
    const struct
    {
        const char* Name;
        std::function<void()> Break;
        QString Headline;
        bool Gone;
        bool ShownBefore; // the photo itself was shown when it went
    } cases[] = {
        {"deleted", [&] { fs::remove(other); }, noLonger, true, false},
        {"deleted while shown", [&] { fs::remove(other); }, noLonger, true, true},
        {"a folder in its place",
         [&] {
             fs::remove(other);
             fs::create_directory(other);
         },
         unreachable(QString::fromLocal8Bit(std::strerror(EISDIR))), false, false},
        {"a link to nothing in its place",
         [&] {
             fs::remove(other);
             fs::create_symlink(photos_ / "nothing.jpg", other);
         },
         unreachable("the link leads to nothing"), false, false},
    };
    // The listing keeps the row as it was: what is tested is the selection of a file that went, not
    // the list catching up with it.
    BrowserOf(*window_)->SetWatchEnabled(false);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        fs::remove_all(other);
        fs::copy_file(photos_ / "DSCN0010.jpg", other);
        ShowGoodPhoto(List());
        if (row.ShownBefore)
            SelectIn(List(), "other.jpg");
        row.Break();
        Select(List(), {});
        SelectIn(List(), "other.jpg");
        ExpectEmptied(row.Headline, row.Gone);
        // As after a save or a tool's batch: the panels are shown again from the record.
        window_->RefreshFrames();
        ExpectEmptied(row.Headline, row.Gone);
        // The headline worded anew in the language chosen: still the reason, no summary of nothing.
        window_->LocalizeAll();
        EXPECT_EQ(Caption().toStdString(), row.Headline.toStdString());
    }
}

TEST_F(GoneFileTest, ADeletedSearchResultClickedEmptiesThePanels)
{
    OpenWindow(2);
    BrowserOf(*window_)->SetResultFiles({Path("DSCN0010.jpg"), Path("other.jpg")});
    Part<QTabWidget>(*window_, "opMain")->setCurrentIndex(1);
    TThumbListView& results = *BrowserOf(*window_)->VEEL;
    ASSERT_EQ(results.model()->rowCount(), 2);
    ShowGoodPhoto(results);
    fs::remove(photos_ / "other.jpg");
    Select(results, {Path("other.jpg")});
    // A result list that drops a gone row on the click leaves nothing selected: the panels empty
    // all the same.
    if (results.model()->rowCount() == 1) {
        EXPECT_TRUE(ExifOf(*window_)->StrGrid->isHidden());
        EXPECT_FALSE(Enabled("ActBackUp") || Enabled("ActRestore"));
        return;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return Current() == Path("other.jpg"); }, 10000));
    ExpectEmptied(LangObj->Translate(QStringLiteral("mess_file_no_longer_exists")), true);
}

} // namespace
