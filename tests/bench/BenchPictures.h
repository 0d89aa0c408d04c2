// What the benchmarks that drive the program's windows share: a QApplication on the offscreen
// platform, camera-sized JPEG pictures made once on all cores, and small pictures carrying the
// metadata of the sample cameras.
#pragma once

#include "TestSupport.h"

#include <QApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <turbojpeg.h>
#include <vector>

namespace bench {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Makes count pictures of width × height (4:2:2, quality 90), a different pattern each, and hands
// picture i's JPEG bytes to store, on as many threads as the machine has cores.
inline void MakeJpegs(int count, int width, int height,
                      const std::function<void(int i, std::span<const uint8_t> jpeg)>& store)
{
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < std::max(1, QThread::idealThreadCount()); ++w) {
        workers.emplace_back([&] {
            tjhandle handle = tjInitCompress();
            std::vector<uint8_t> rgb(size_t(width) * height * 3);
            for (int i = next++; i < count; i = next++) {
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
                        p[0] = uint8_t(x * 255 / width + ((x * y + i * 97) % 13));
                        p[1] = uint8_t(y * 255 / height + ((x ^ y) & 15));
                        p[2] = uint8_t((x + y + i * 31) % 256);
                    }
                }
                unsigned char* jpeg = nullptr;
                unsigned long size = 0;
                if (tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_422, 90,
                                0) == 0)
                    store(i, {jpeg, size_t(size)});
                tjFree(jpeg);
            }
            tjDestroy(handle);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
}

// One small picture (320 × 240) per sample camera of the corpus, carrying that camera's Exif, maker
// note and IPTC (copied by exiftool in scratch); none when the corpus or exiftool is missing.
inline std::vector<std::vector<uint8_t>> CameraPictures(const std::filesystem::path& scratch)
{
    namespace fs = std::filesystem;
    const fs::path cameras = testsupport::CorpusDir();
    std::vector<fs::path> sources;
    if (fs::is_directory(cameras))
        for (const auto& entry : fs::directory_iterator(cameras))
            if (entry.path().extension() == ".jpg" &&
                entry.path().filename().string().find('_') != std::string::npos)
                sources.push_back(entry.path());
    std::sort(sources.begin(), sources.end());
    if (sources.empty() || !testsupport::HaveProgram("exiftool"))
        return {};
    std::vector<std::vector<uint8_t>> pictures(sources.size());
    MakeJpegs(int(sources.size()), 320, 240, [&](int i, std::span<const uint8_t> jpeg) {
        pictures[size_t(i)].assign(jpeg.begin(), jpeg.end());
    });
    fs::create_directories(scratch);
    for (size_t i = 0; i < sources.size(); ++i) {
        const fs::path file = scratch / ("template" + std::to_string(i) + ".jpg");
        testsupport::WriteFileBytes(file, pictures[i]);
        testsupport::RunProgram({"exiftool", "-q", "-q", "-overwrite_original", "-TagsFromFile",
                                 sources[i].string(), "-EXIF:all", "-MakerNotes:all", "-IPTC:all",
                                 file.string()});
        pictures[i] = testsupport::ReadFileBytes(file);
        fs::remove(file);
    }
    return pictures;
}

} // namespace bench
