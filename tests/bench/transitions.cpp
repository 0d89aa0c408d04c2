// Transition frames at 1920 × 1080: every kind beside the cross-dissolve (kind 1), one frame half way.
// Targets: no kind costs more than twice a cross-dissolve frame, and each renders in under 8 ms (a
// transition plays at 60 frames per second). Building a kind's per-pixel order happens once per
// transition and is measured on its own.
#include "widgets/Transitions.h"

#include <benchmark/benchmark.h>

namespace {

const QSize FrameSize(1920, 1080);

QImage Picture(uint32_t seed)
{
    QImage image(FrameSize, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            line[x] = 0xFF000000u | (seed >> 8);
        }
    }
    return image;
}

void Frame(benchmark::State& state)
{
    static const QImage from = Picture(1), to = Picture(2);
    const TTransition transition(int(state.range(0)), FrameSize);
    QImage frame(FrameSize, QImage::Format_RGB32);
    double t = 0.25;
    for (auto _ : state) {
        transition.Render(from, to, t, frame);
        benchmark::DoNotOptimize(frame.constBits());
        t = t < 0.75 ? t + 0.01 : 0.25;
    }
}
BENCHMARK(Frame)->DenseRange(1, TransitionCount)->Unit(benchmark::kMillisecond);

void Build(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TTransition(int(state.range(0)), FrameSize));
}
BENCHMARK(Build)->DenseRange(1, TransitionCount)->Unit(benchmark::kMillisecond);

} // namespace
