/*
 * Tests the drop-down form, first through its pure helpers for placing, edge hit-testing and
 * roll-down steps, each checked against a table, then as a live window in a GUI application. The
 * fixture builds a parent window with a button and a drop-down form holding an edit box, plus a
 * five-second timer that closes any drop-down a test leaves open. DropDown runs its own event loop
 * and returns only once the form is closed, so DropDownAnd schedules the test's action on a
 * zero-length timer that fires inside that loop and checks after the return that the form is
 * hidden and no longer dropped down.
 */
#include "core/DropDownForm.h"

#include "GuiTestApp.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using enum TDropDownPosition;

// The form is 50 high: it goes below when at.y plus 50 stays within the bottom at 600. At 551 it
// would end at 601, so it goes above, at 551 minus 50 = 501; at 700 above would still end at 650,
// so it is held to end at the bottom, at 550.
TEST(DropDownPlace, BelowUnlessTheWorkAreaEndsFirst)
{
    const QRect work(0, 0, 800, 600); // bottom edge at 600
    struct Case
    {
        const char* name;
        QPoint at;
        QPoint topLeft;
        TDropDownPosition position;
    };
    const Case cases[] = {
        {"room below", {100, 100}, {100, 100}, ddpBelow},
        {"ends exactly at the bottom", {100, 550}, {100, 550}, ddpBelow},
        {"one row too low", {100, 551}, {100, 501}, ddpAbove},
        {"near the bottom", {300, 590}, {300, 540}, ddpAbove},
        {"below the work area", {300, 700}, {300, 550}, ddpAbove},
    };
    for (const Case& c : cases) {
        const TDropDownPlacement place = DropDownPlace(c.at, QSize(200, 50), work);
        EXPECT_EQ(place.TopLeft, c.topLeft) << c.name;
        EXPECT_EQ(place.Position, c.position) << c.name;
    }
}

// Only edges away from the drop point count. Below: y above 295 hits the bottom, x above 395 the
// right, and x above 390 with y above 290 the corner, so 391,291 is a corner and 390,299 only the
// bottom. Above: y below 205 hits the top.
TEST(DropDownHitTest, EdgesAwayFromTheDropPoint)
{
    const QRect form(100, 200, 300, 100); // right edge 400, bottom edge 300
    struct Case
    {
        QPoint p;
        TDropDownPosition position;
        TDropDownHit hit;
    };
    const Case cases[] = {
        {{250, 250}, ddpBelow, TDropDownHit::None},
        {{399, 299}, ddpBelow, TDropDownHit::BottomRight},
        {{391, 291}, ddpBelow, TDropDownHit::BottomRight},
        {{390, 299}, ddpBelow, TDropDownHit::Bottom}, // comparisons are strict
        {{250, 296}, ddpBelow, TDropDownHit::Bottom},
        {{250, 295}, ddpBelow, TDropDownHit::None},
        {{399, 250}, ddpBelow, TDropDownHit::Right},
        {{395, 250}, ddpBelow, TDropDownHit::None},
        {{250, 201}, ddpBelow, TDropDownHit::None}, // no top edge below the point
        {{399, 201}, ddpAbove, TDropDownHit::TopRight},
        {{250, 204}, ddpAbove, TDropDownHit::Top},
        {{250, 205}, ddpAbove, TDropDownHit::None},
        {{399, 250}, ddpAbove, TDropDownHit::Right},
        {{250, 299}, ddpAbove, TDropDownHit::None}, // no bottom edge above the point
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DropDownHitTest(c.p, form, c.position), c.hit)
            << c.p.x() << "," << c.p.y() << " position " << int(c.position);
    }
}

// Each step adds one slice of rows, about height over resolution; the last step is held at, or
// added to reach, the whole height.
TEST(RollDownPlan, BandsGrowToTheWholeHeight)
{
    struct Case
    {
        int height;
        int resolution;
        std::vector<int> plan;
    };
    const Case cases[] = {
        {32, 16, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32}},
        {40, 4, {10, 20, 30, 40}},
        // slice 6, 17 steps: the last one would reach 102 rows and is held at the form's height.
        {100, 16, {6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 72, 78, 84, 90, 96, 100}},
        // More steps than rows: one row at a time.
        {5, 16, {1, 2, 3, 4, 5}},
        // slice round(45/2 = 22.5) = 22, steps round(45/22) = 2: the last row still shows.
        {45, 2, {22, 44, 45}},
        {0, 16, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RollDownPlan(c.height, c.resolution), c.plan) << c.height << "/" << c.resolution;
    // 40 / 16 = 2.5 rounds to 2 (ties to even): 20 steps of 2 rows.
    EXPECT_EQ(RollDownPlan(40, 16).size(), 20u);
    EXPECT_EQ(RollDownPlan(40, 16).back(), 40);
}

// A window with a button under the drop-down's point, and a drop-down holding an edit box.
class DropDownTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_GUI_APP();
        parent = std::make_unique<QWidget>();
        // The button fills the window, so the click point below lands on it.
        parent->setGeometry(0, 0, 400, 300);
        auto* layout = new QVBoxLayout(parent.get());
        button = new QPushButton(QStringLiteral("under"), parent.get());
        layout->addWidget(button);
        parent->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.get()));
        form = std::make_unique<TfmDropDown>();
        edit = new QLineEdit(form.get());
        (new QVBoxLayout(form.get()))->addWidget(edit);
        form->SetRollDownSpeed(0);
        // A drop-down the test fails to close must not hang the run.
        watchdog.setSingleShot(true);
        // On timeout it marks the failure and closes the form, so DropDown returns and the test
        // fails instead of hanging.
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            timedOut = true;
            form->CloseUp();
        });
        watchdog.start(5000);
    }

    // Drops the form down at x, y; action runs once its loop is running.
    void DropDownAnd(std::function<void()> action, int x = 150, int y = 50)
    {
        // With the form as context, the zero-length timer fires only once DropDown's own loop is
        // processing events.
        QTimer::singleShot(0, form.get(), [this, action] {
            EXPECT_TRUE(form->isVisible());
            EXPECT_TRUE(form->IsDroppedDown());
            action();
        });
        // Blocks until the form is closed; the form is placed at x, y with width 120 and height
        // 40.
        form->DropDown(parent.get(), x, y, 120, 40);
        EXPECT_FALSE(timedOut) << "the drop-down was not closed";
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(form->IsDroppedDown());
    }

    std::unique_ptr<QWidget> parent;
    QPushButton* button = nullptr;
    std::unique_ptr<TfmDropDown> form;
    QLineEdit* edit = nullptr;
    QTimer watchdog;
    bool timedOut = false;
};

TEST_F(DropDownTest, NeedsAParentForm)
{
    try {
        // A null parent throws a logic_error, and the form is never shown.
        form->DropDown(nullptr, 10, 10, -1, -1);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "DropDownForm must have a parent form.");
    }
    EXPECT_FALSE(form->isVisible());
}

TEST_F(DropDownTest, CloseUpEndsTheLoop)
{
    // Ends the loop with CloseUp, then drops down again and ends it with close(), showing the form
    // can be reused.
    DropDownAnd([this] { form->CloseUp(); });
    // The form lives on and drops down again.
    DropDownAnd([this] { form->close(); });
}

TEST_F(DropDownTest, TypingReachesTheEditAndEscCloses)
{
    DropDownAnd([this] {
        edit->setFocus();
        // Keys go to the form's window and reach the focused edit; Esc then ends the loop, and the
        // text typed is kept.
        for (char c : std::string("fn"))
            QTest::keyClick(form->windowHandle(), c);
        EXPECT_EQ(edit->text(), QStringLiteral("fn"));
        QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
    });
    EXPECT_EQ(edit->text(), QStringLiteral("fn"));
}

TEST_F(DropDownTest, ClickOutsideClosesWithoutReachingTheWindowUnder)
{
    QSignalSpy clicked(button, &QPushButton::clicked);
    // The button's centre in window coordinates, to be clicked while the drop-down is open.
    const QPoint under = button->mapTo(parent.get(), button->rect().center());
    // The point must lie outside the drop-down's rectangle at 150,50, 120 by 40, so the click is
    // outside the form.
    ASSERT_FALSE(QRect(150, 50, 120, 40).contains(under));
    DropDownAnd([this, under] { QTest::mouseClick(parent->windowHandle(), Qt::LeftButton, {}, under); });
    EXPECT_EQ(clicked.count(), 0);
    // Without the drop-down the same click does reach the button.
    QTest::mouseClick(parent->windowHandle(), Qt::LeftButton, {}, under);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(DropDownTest, ClickInsideStaysOpen)
{
    DropDownAnd([this] {
        // A point near the top-left, away from the bottom and right edges the hit test uses when
        // dropped below.
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_TRUE(form->isVisible());
        form->CloseUp();
    });
}

TEST_F(DropDownTest, PositionIsDecidedAtEveryDropDown)
{
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // Ten pixels above the bottom of the work area, too low for a form 40 high below the point, so
    // it goes above at low minus 40.
    const int low = work.y() + work.height() - 10;
    DropDownAnd([this] { form->CloseUp(); }, 150, low);
    EXPECT_EQ(form->DropDownPosition(), ddpAbove);
    EXPECT_EQ(form->y(), low - 40);
    // Near the top the same form goes below again, so the position is not kept from the previous
    // drop-down.
    DropDownAnd([this] { form->CloseUp(); }, 150, work.y() + 20);
    EXPECT_EQ(form->DropDownPosition(), ddpBelow);
    EXPECT_EQ(form->y(), work.y() + 20);
}

TEST_F(DropDownTest, QuittingTheProgramEndsItToo)
{
    bool returned = false;
    // Starts the drop-down from inside the program's loop, once exec runs; quit is called from
    // within the drop-down's own loop.
    QTimer::singleShot(0, form.get(), [&] {
        DropDownAnd([] { QCoreApplication::quit(); });
        returned = true;
    });
    // The program's own loop: it must end with the drop-down's, not wait for another quit.
    QTimer outer;
    outer.setSingleShot(true);
    bool outerTimedOut = false;
    // A fallback that ends the outer loop with code 1 if quitting did not end it.
    QObject::connect(&outer, &QTimer::timeout, [&] {
        outerTimedOut = true;
        QCoreApplication::exit(1);
    });
    outer.start(5000);
    QCoreApplication::exec();
    // DropDown returned, and the outer loop ended without the fallback.
    EXPECT_TRUE(returned);
    EXPECT_FALSE(outerTimedOut);
}

} // namespace
