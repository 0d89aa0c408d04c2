// The quick-search box: which typed characters it takes, and the search over a panel's grid.
#include "base/MultiLang.h"
#include "core/MainWindowIntf.h"
#include "core/ParentFrame.h"
#include "core/ThreadSyncObj.h"
#include "imaging/ImageIO.h"
#include "metadata/IOParams.h"
#include "ui/qmFrExif.h"
#include "ui/qmQuickSearch.h"
#include "widgets/MetaGrid.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The Exif panel with the field names shown as they are keyed (no field-name texts loaded), so that
// "FNumber" is the name the user sees.
class QuickSearchGridTest : public ::testing::Test
{
protected:
    // The panel reads its record from image_, so the record's fields are filled before ShowCurrent
    // and the grid pointer is taken only once the panel exists.
    void SetUp() override
    {
        // With DicObj cleared, the expected strings in the cases below are the plain keyed names
        // and not any translation.
        DicObj = nullptr;
        // record_ is a reference into image_, so these writes reach the panel that was handed
        // &image_.
        record_.FILENAME = u"/photos/harbour.jpg";
        record_.EXIF_HASEXIF = true;
        panel_.reset(TFrParent::Create<TfrExif>(nullptr, &image_));
        // Showing the panel at a real size gives the grid a viewport, which the scrolled-into-view
        // check compares against the current row's visual rectangle.
        panel_->resize(400, 200);
        panel_->show();
        panel_->ShowCurrent();
        grid_ = panel_->StrGrid;
    }

    QString CurrentName() const { return grid_->Model()->Row(grid_->currentIndex().row()).Name; }

    TImageIO image_;
    // Declared after image_, so it binds to the Params of an already constructed image.
    TIOParamsVals& record_ = image_.Params;
    std::unique_ptr<TfrExif> panel_;
    TMetaGrid* grid_ = nullptr;
};

TEST_F(QuickSearchGridTest, SelectsTheFirstRowWhoseShownNameBegins)
{
    struct Case
    {
        const char* text;
        const char* selected;
    };
    // Each expected name is the first row, in grid order, whose shown name begins with the typed
    // text, compared without letter case.
    const Case cases[] = {
        {"fn", "FNumber"},
        {"FN", "FNumber"}, // letter case ignored
        {"gpsl", "GPSLatitudeRef"},
        {"make", "Make"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SelectFirstRowStartingWith(grid_, c.text)) << c.text;
        EXPECT_EQ(CurrentName(), c.selected) << c.text;
        // Exactly one selected row, equal to the current row, shows that each search replaces the
        // selection left by the case before.
        const QModelIndexList rows = grid_->selectionModel()->selectedRows();
        ASSERT_EQ(rows.size(), 1) << c.text;
        EXPECT_EQ(rows[0].row(), grid_->currentIndex().row()) << c.text;
        // The far rows of the GPS block are scrolled into view.
        EXPECT_TRUE(grid_->viewport()->rect().intersects(grid_->visualRect(grid_->currentIndex()))) << c.text;
    }
}

TEST_F(QuickSearchGridTest, NoMatchLeavesTheSelection)
{
    ASSERT_TRUE(SelectFirstRowStartingWith(grid_, "fn"));
    // A text that matches nothing returns false and keeps the FNumber selection made just before.
    EXPECT_FALSE(SelectFirstRowStartingWith(grid_, "fnq"));
    EXPECT_EQ(CurrentName(), "FNumber");
    // A hidden row is not offered.
    panel_->HideRows({"FNumber"});
    EXPECT_FALSE(SelectFirstRowStartingWith(grid_, "fn"));
    // A null grid is answered with false.
    EXPECT_FALSE(SelectFirstRowStartingWith(nullptr, "fn"));
}

class QuickSearchBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The box registers itself in ThreadSync's form list, so ThreadSync must exist before the
        // box is built; TearDown destroys them in reverse order.
        ThreadSync = new TThreadSync;
        box_ = std::make_unique<TfmQuickSearch>();
        box_->SetRollDownSpeed(0);
        // Records every text the box asks about and accepts only case-insensitive prefixes of
        // "fnumber": "f" and "fn" pass, "fnx" fails.
        box_->OnFind = [this](const QString& text) {
            asked_.append(text);
            return QStringLiteral("fnumber").startsWith(text.toLower());
        };
    }

    void TearDown() override
    {
        box_.reset();
        delete ThreadSync;
        ThreadSync = nullptr;
    }

    std::unique_ptr<TfmQuickSearch> box_;
    QStringList asked_;
};

TEST_F(QuickSearchBoxTest, RefusesCharactersThatFindNothing)
{
    QLineEdit* edit = box_->edQuickSearch;
    // Each key asks OnFind with the text including the new character; "x" is asked about as "fnx",
    // refused, and not kept.
    QTest::keyClicks(edit, "fnx");
    EXPECT_EQ(edit->text(), "fn");
    EXPECT_EQ(asked_, QStringList({"f", "fn", "fnx"}));
    // Backspace shortens the text without a search.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "f");
    EXPECT_EQ(asked_.size(), 3);
    // Without a search every character is refused.
    box_->OnFind = nullptr;
    QTest::keyClicks(edit, "n");
    EXPECT_EQ(edit->text(), "f");
}

TEST_F(QuickSearchBoxTest, TypingInTheDroppedDownBoxAndEnterClosesIt)
{
    QWidget owner;
    bool typed = false;
    // DropDown returns only after the box closes, so the keys are sent from a zero-delay timer
    // that fires inside the loop DropDown runs.
    QTimer::singleShot(0, box_.get(), [&] {
        EXPECT_TRUE(box_->edQuickSearch->hasFocus());
        for (char c : std::string("fnq"))
            QTest::keyClick(box_->windowHandle(), c);
        typed = box_->edQuickSearch->text() == "fn";
        QTest::keyClick(box_->windowHandle(), Qt::Key_Return);
    });
    // If Enter fails to close the box, the watchdog closes it after five seconds so the test ends;
    // a watchdog still running afterwards shows Enter did the closing.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] { box_->CloseUp(); });
    watchdog.start(5000);
    // Dropping down must start from an empty field: with "old" kept, "oldf" would be refused and
    // the text would never become "fn".
    box_->edQuickSearch->setText("old");
    box_->DropDown(&owner, 10, 10, -1, -1);
    EXPECT_TRUE(typed) << box_->edQuickSearch->text().toStdString();
    EXPECT_FALSE(box_->isVisible());
    EXPECT_TRUE(watchdog.isActive()) << "Enter did not close the box";
}

TEST_F(QuickSearchBoxTest, StaysInTheFormListWhileItLives)
{
    // The box is in the form list while it exists, and destroying it leaves the list empty.
    EXPECT_TRUE(ThreadSync->FormList.contains(box_.get()));
    box_.reset();
    EXPECT_TRUE(ThreadSync->FormList.isEmpty());
}

} // namespace
