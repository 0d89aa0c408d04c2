// Select All in the main window over a folder of 10,000 small JPEGs (made once in /tmp): the
// window-thread work from the selection of every item until the panels show the multi-selection.
// Target: under 100 ms.
#include "BenchPictures.h"
#include "TestSupport.h"
#include "core/qmDm.h"
#include "mainwindow/qmMainForm.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrTree.h"
#include "widgets/ThumbListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr int Files = 10000;
const fs::path Folder = "/tmp/quillon-bench-selection";

void MakeFolder()
{
    const fs::path done = Folder / ".complete";
    if (fs::exists(done))
        return;
    fs::create_directories(Folder);
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString first = QString::fromStdString((Folder / "IMG_00000.jpg").string());
    image.save(first, "JPEG");
    for (int i = 1; i < Files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
        fs::copy_file(first.toStdString(), Folder / name, fs::copy_options::overwrite_existing);
    }
    fs::create_directories(done.parent_path());
    std::FILE* mark = std::fopen(done.c_str(), "w");
    if (mark)
        std::fclose(mark);
}

struct Window
{
    testsupport::TempDir dir;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TfmMain> main;

    Window()
    {
        testsupport::IsolateEnvironment();
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        bench::App();
        const QString program = QCoreApplication::applicationDirPath();
        dm = std::make_unique<TDM>(nullptr, program);
        DM = dm.get();
        main.reset(TfmMain::Create(nullptr, program + QStringLiteral("/Languages/")));
        if (!main)
            throw std::runtime_error("no main window");
        main->show();
        MakeFolder();
        auto* browser = main->findChild<TFrBrowser*>("Browser");
        main->findChild<TFrTree*>("FolderTree")->BrowseTo(QString::fromStdString(Folder.string()));
        if (!QTest::qWaitFor([&] { return browser->LVEx->model()->rowCount() == Files; }, 60000))
            throw std::runtime_error("folder not listed");
        // The thumbnails on screen are made first; their arrival is not part of the measure.
        if (!QTest::qWaitFor([&] { return browser->ThumbnailsIdle(); }, 60000))
            throw std::runtime_error("thumbnails not made");
    }
};

void BM_SelectAll(benchmark::State& state)
{
    static Window w;
    TfmMain& main = *w.main;
    auto* browser = main.findChild<TFrBrowser*>("Browser");
    for (auto _ : state) {
        state.PauseTiming();
        browser->ClearSelection();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        browser->SelectAll();
        // What the coalesced notice runs on the next turn of the event loop (it stops its timer).
        main.SelectionChanged(QString());
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["selected"] = double(main.GetSelectedFiles().size());
}
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
