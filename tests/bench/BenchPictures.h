// What the benchmarks that drive the program's windows share: a QApplication on the offscreen
// platform, and camera-sized JPEG pictures made once on all cores.
#pragma once

#include <QApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <span>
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
                if (tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_422, 90, 0) ==
                    0)
                    store(i, {jpeg, size_t(size)});
                tjFree(jpeg);
            }
            tjDestroy(handle);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
}

} // namespace bench
