// The main window's place across restarts where windows have frames: on a virtual X display with a
// window manager. Under the offscreen platform the test runs itself again there (xvfb-run with
// openbox) and skips when no such display can be had.
#include "MainFormFixture.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

using namespace mainform_test;

// Readable rectangles in failure messages.
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

constexpr const char* TestName = "MainFormOnX.PlaceComesBackAfterThreeRestarts";

struct WindowDeleter
{
    void operator()(TfmMain* w) const { delete w; }
};
using TWindow = std::unique_ptr<TfmMain, WindowDeleter>;

bool WaitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Until the window manager has framed the window, put it in the asked state and stopped moving it.
bool WaitSettled(QWidget* w, bool maximised)
{
    if (!WaitFor([&] { return w->frameGeometry() != w->geometry() && w->isMaximized() == maximised; }))
        return false;
    QRect last;
    return WaitFor([&] {
        const QRect now = w->frameGeometry();
        const bool still = now == last;
        last = now;
        QTest::qWait(150);
        return still && w->frameGeometry() == now;
    });
}

// The window manager for this display, ended with the test. Windows are shown only once it runs:
// one mapped while it starts up may never learn its frame.
class TWindowManager
{
public:
    TWindowManager() : started_(dir_.path() / "started")
    {
        process_.setProgram(QStringLiteral("openbox"));
        process_.setArguments({QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                               QStringLiteral("touch ") + QString::fromStdString(started_.string())});
        process_.start();
    }
    ~TWindowManager()
    {
        process_.terminate();
        if (!process_.waitForFinished(3000))
            process_.kill();
        process_.waitForFinished(3000);
    }
    bool WaitRunning()
    {
        return WaitFor([&] { return std::filesystem::exists(started_); }, 30000) &&
               process_.state() != QProcess::NotRunning;
    }

private:
    testsupport::TempDir dir_;
    std::filesystem::path started_;
    QProcess process_;
};

// One start of the window: it comes up framed, in the state asked, with its normal place where it was
// left; frame, once known, is the same at every start. toggle then maximises a normal window or
// restores a maximised one, as a user would, before the window closes.
void StartOnce(bool maximised, const QRect& normal, std::optional<QRect>& frame, bool toggle)
{
    TWindow w(TfmMain::Create(nullptr, ShippedLanguages()));
    ASSERT_TRUE(w);
    w->show();
    ASSERT_TRUE(WaitSettled(w.get(), maximised)) << "the window manager did not frame the window";
    EXPECT_EQ(w->normalGeometry(), normal);
    if (!maximised) {
        EXPECT_EQ(w->geometry(), normal);
    }
    if (!frame)
        frame = w->frameGeometry();
    EXPECT_EQ(w->frameGeometry(), *frame);
    if (toggle) {
        if (maximised)
            w->showNormal();
        else
            w->showMaximized();
        ASSERT_TRUE(WaitSettled(w.get(), !maximised));
        EXPECT_EQ(w->normalGeometry(), normal);
    }
    w->close();
}

// The same test binary, under xvfb-run on the xcb platform. Its gtest output; nullopt when there was
// no display to run it on.
std::optional<std::string> RunOnVirtualDisplay(std::string& why)
{
    if (!testsupport::HaveProgram("xvfb-run") || !testsupport::HaveProgram("openbox")) {
        why = "xvfb-run or openbox is not installed (scripts/install-deps)";
        return std::nullopt;
    }
    const QByteArray saved = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "xcb");
    std::string output;
    const int status = testsupport::RunProgram({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                                                QCoreApplication::applicationFilePath().toStdString(),
                                                std::string("--gtest_filter=") + TestName},
                                               &output);
    qputenv("QT_QPA_PLATFORM", saved);
    // Without a display the program never got as far as running a test.
    if (output.find("[ RUN      ]") == std::string::npos) {
        why = "no virtual X display could be started (exit status " + std::to_string(status) + ")\n" + output;
        return std::nullopt;
    }
    return output;
}

} // namespace

TEST(MainFormOnX, PlaceComesBackAfterThreeRestarts)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::string why;
        const std::optional<std::string> output = RunOnVirtualDisplay(why);
        if (!output)
            GTEST_SKIP() << why;
        EXPECT_NE(output->find("[  PASSED  ] 1 test"), std::string::npos) << *output;
        return;
    }

    TWindowManager manager;
    ASSERT_TRUE(manager.WaitRunning()) << "openbox did not start";
    const QRect normal(150, 120, 700, 500); // client area, well inside the 1280x1024 screen
    for (const bool maximised : {false, true}) {
        SCOPED_TRACE(maximised ? "maximised" : "normal");
        ClearSettings();
        {
            platform::TSettingsStore store;
            store.WriteInt("Settings/MainForm/Left", normal.left());
            store.WriteInt("Settings/MainForm/Top", normal.top());
            store.WriteInt("Settings/MainForm/Width", normal.width());
            store.WriteInt("Settings/MainForm/Height", normal.height());
            store.WriteInt("Settings/MainForm/Maximazed", maximised ? 1 : 0);
        }
        std::optional<QRect> frame;
        // The first start and three restarts; before the last close the user switches the state.
        for (int start = 0; start < 4; ++start) {
            SCOPED_TRACE(start);
            StartOnce(maximised, normal, frame, start == 3);
        }
        std::optional<QRect> switchedFrame;
        StartOnce(!maximised, normal, switchedFrame, false);
    }
}
