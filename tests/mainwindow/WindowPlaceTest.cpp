// The main window's stored place against the screens present at start.
#include "mainwindow/WindowPlace.h"

#include "MainFormFixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <memory>
#include <ostream>

using namespace mainform_test;

// Readable rectangles in failure messages.
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

// The title bar height handed to PlaceOnScreens. Every expected top that had to move lands at this
// value at least, e.g. "Negative" goes from -5000 to 30 and "TitleBarAboveTheScreen" from 0 to 30.
constexpr int Title = 30;
// The expected rectangles keep 120 pixels of an 800-wide window on a screen: 2500 becomes 1600 -
// 120 = 1480, and y 3000 becomes 900 - 120 = 780.
const QRect Laptop(0, 0, 1600, 900);
// Starts at the laptop's right edge and is taller (1080 against 900). "BelowTheShorterScreen"
// shows that a window over the laptop still has to fit the laptop's height.
const QRect RightOfLaptop(1600, 0, 1920, 1080);

// Name becomes the test's suffix, so it must be unique and usable as a test name. Stored is the
// input rectangle and Placed the expected result.
struct TPlaceCase
{
    const char* Name;
    QList<QRect> Screens;
    QRect Stored;
    QRect Placed;
};

class WindowPlace : public ::testing::TestWithParam<TPlaceCase>
{
};

TEST_P(WindowPlace, TitleBarAndAPartOfTheWindowStayOnAScreen)
{
    const TPlaceCase& c = GetParam();
    EXPECT_EQ(PlaceOnScreens(c.Stored, c.Screens, Title), c.Placed);
}

// With no screens the stored place comes back unchanged. With "LargerThanTheScreen" the size
// shrinks to the screen's 1600x900 while x stays at -50.
INSTANTIATE_TEST_SUITE_P(
    Screens, WindowPlace,
    ::testing::Values(
        TPlaceCase{"AlreadyFine", {Laptop}, {200, 200, 800, 600}, {200, 200, 800, 600}},
        TPlaceCase{"HangingPartlyOffStays", {Laptop}, {1200, 500, 800, 600}, {1200, 500, 800, 600}},
        TPlaceCase{"OffToTheRight", {Laptop}, {2500, 200, 800, 600}, {1480, 200, 800, 600}},
        TPlaceCase{"OffTheBottom", {Laptop}, {200, 3000, 800, 600}, {200, 780, 800, 600}},
        TPlaceCase{"Negative", {Laptop}, {-5000, -5000, 800, 600}, {-680, Title, 800, 600}},
        TPlaceCase{"TitleBarAboveTheScreen", {Laptop}, {100, 0, 800, 600}, {100, Title, 800, 600}},
        TPlaceCase{"LargerThanTheScreen", {Laptop}, {-50, -50, 3000, 2000}, {-50, Title, 1600, 900}},
        TPlaceCase{"SecondScreenKeepsItsWindow",
                   {Laptop, RightOfLaptop},
                   {2500, 300, 800, 600},
                   {2500, 300, 800, 600}},
        TPlaceCase{
            "AcrossBothScreensStays", {Laptop, RightOfLaptop}, {1400, 100, 800, 600}, {1400, 100, 800, 600}},
        TPlaceCase{
            "PastTheSecondScreen", {Laptop, RightOfLaptop}, {9000, 300, 800, 600}, {3400, 300, 800, 600}},
        TPlaceCase{"SecondScreenGone", {Laptop}, {2500, 300, 800, 600}, {1480, 300, 800, 600}},
        TPlaceCase{
            "BelowTheShorterScreen", {Laptop, RightOfLaptop}, {100, 1000, 800, 600}, {100, 780, 800, 600}},
        TPlaceCase{"NoScreens", {}, {9000, 9000, 800, 600}, {9000, 9000, 800, 600}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Lets a unique_ptr own the window from TfmMain::Create, so it is deleted at the end of each loop
// pass, also when an ASSERT leaves early.
struct WindowDeleter
{
    void operator()(TfmMain* w) const { delete w; }
};

} // namespace

// A place stored on a larger screen, or one that is gone, brings the window back where the user can
// take hold of its title bar.
TEST(MainForm, StoredPlaceFarOffTheScreenComesBackOnIt)
{
    // Uses the real primary screen, so the two stored corners below lie off it on any setup.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QPoint stored :
         {QPoint(screen.right() + 2500, screen.bottom() + 2000), QPoint(-4000, -3000)}) {
        SCOPED_TRACE(testing::PrintToString(stored.x()) + "," + testing::PrintToString(stored.y()));
        // Each pass starts from empty settings, so only the values written next are read.
        ClearSettings();
        {
            platform::TSettingsStore store;
            store.WriteInt("Settings/MainForm/Left", stored.x());
            store.WriteInt("Settings/MainForm/Top", stored.y());
            store.WriteInt("Settings/MainForm/Width", 500);
            store.WriteInt("Settings/MainForm/Height", 400);
            store.WriteInt("Settings/MainForm/Maximazed", 0);
        }
        std::unique_ptr<TfmMain, WindowDeleter> w(TfmMain::Create(nullptr, ShippedLanguages()));
        ASSERT_TRUE(w);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        const QRect place = w->geometry();
        // geometry() gives the area below the frame, so its top minus the title height has to stay
        // on or below the screen's top.
        const int title = w->style()->pixelMetric(QStyle::PM_TitleBarHeight);
        EXPECT_GE(place.top() - title, screen.top()) << "the title bar is on the screen";
        // At least 100x100 pixels of the window must overlap the screen.
        const QRect shown = place & screen;
        EXPECT_GE(shown.width(), 100);
        EXPECT_GE(shown.height(), 100);
        // Only the position is corrected: 500x400 fits, so the stored size is kept.
        EXPECT_EQ(place.size(), QSize(500, 400));
    }
}
