/*
 * Times how fast a million stroke records are replayed and cleared and how fast single segments
 * are drawn, and measures the heap one record takes. Replay and clear share a generator of random
 * but repeatable strokes; the memory benchmark appends plain counted records instead. Setup that
 * must not count is done before the loop or with the timer paused.
 */
#include "Bitmap.h"
#include "StrokeList.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <random>

namespace {

// Strokes as a hand makes them: short segments of 1 to 12 pixels that wander across the
// screen, widths from 1 to 15 with 3 the most common.
StrokeList realisticStrokes(std::size_t count, int width, int height)
{
    // The fixed seed gives the same strokes on each run, so that timings can be compared.
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> stepLen(1, 12);
    std::uniform_real_distribution<double> turn(-0.6, 0.6);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<int> anyWidth(1, 15);
    std::uniform_int_distribution<int> colour(0, 0xFFFFFF);
    StrokeList list;
    double x = width / 2.0;
    double y = height / 2.0;
    double angle = 0;
    int pen = 3;
    int col = 0xFF;
    for (std::size_t i = 0; i < count; ++i) {
        // A new stroke starts every 200 segments, so a million records make 5,000 strokes. Picks 0
        // to 6 give width 3, and so does one in fifteen of the rest: about 72% in all.
        if (i % 200 == 0) {
            pen = pick(rng) < 7 ? 3 : anyWidth(rng);
            col = colour(rng);
            x = std::uniform_int_distribution<int>(0, width - 1)(rng);
            y = std::uniform_int_distribution<int>(0, height - 1)(rng);
        }
        angle += turn(rng);
        const int len = stepLen(rng);
        // Positions stay fractional and only the record is truncated, so slow turns are not lost
        // to rounding and, within a stroke, each segment starts on the pixel where the last one
        // ended.
        const double nx = std::clamp(x + len * std::cos(angle), 0.0, width - 1.0);
        const double ny = std::clamp(y + len * std::sin(angle), 0.0, height - 1.0);
        list.append({col, pen, int(x), int(y), int(nx), int(ny)});
        x = nx;
        y = ny;
    }
    return list;
}

void BM_ReplayLines1M(benchmark::State& state)
{
    const StrokeList list = realisticStrokes(1'000'000, 1920, 1080);
    for (auto _ : state) {
        Bitmap image(1920, 1080);
        replayStrokes(list, image);
        benchmark::DoNotOptimize(image.image().constBits());
    }
}
BENCHMARK(BM_ReplayLines1M)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ClearStrokes1M(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        StrokeList list = realisticStrokes(1'000'000, 1920, 1080);
        state.ResumeTiming();
        list.clear();
    }
}
BENCHMARK(BM_ClearStrokes1M)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BytesPerRecord10M(benchmark::State& state)
{
    for (auto _ : state) {
        // Large blocks are mapped outside the arena and show only in hblkhd, so both figures are
        // needed.
        const std::size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
        StrokeList list;
        for (int i = 0; i < 10'000'000; ++i)
            list.append({i, 3, i, i, i, i});
        // Read while the list is still alive; spare capacity counts too. Growth of 240,000,000
        // bytes would give 24 per record.
        const std::size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
        state.counters["bytes_per_record"] = double(after - before) / 10'000'000.0;
    }
}
BENCHMARK(BM_BytesPerRecord10M)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WideSegment(benchmark::State& state)
{
    Bitmap image(1920, 1080);
    image.setPenWidth(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        // The mask moves the start from x = 500 to 755 and then back to 500, so that the same
        // pixels are not hit each time.
        image.moveTo(500 + (i & 255), 500);
        image.lineTo(508 + (i & 255), 505);
        ++i;
    }
}
BENCHMARK(BM_WideSegment)->Arg(1)->Arg(3)->Arg(15);

void BM_HugeSegment(benchmark::State& state)
{
    Bitmap image(1920, 1080);
    image.setPenWidth(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        image.moveTo(10, 10);
        // The corner of the int range; the lowest int is written as a difference because
        // 2147483648 alone does not fit an int.
        image.lineTo(2147483647, -2147483647 - 1);
    }
}
BENCHMARK(BM_HugeSegment)->Arg(1)->Arg(9);

} // namespace
