/*
 * Measures saving a picture as JPEG and as BMP, next to references that do the bare work: libjpeg
 * encoding to memory, and one plain write of as many bytes. The allocation functions are replaced
 * for the whole process, but they only add to shared counters while peakExtraBytes has switched
 * counting on. The JPEG benchmarks take their memory figure from one separate call before the
 * timed loop, so the accounting does not run during the timing.
 */
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

#include "BmpWriter.h"
#include "JpegWriter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

#include <jpeglib.h>

// Heap accounting for the memory counters: every allocation in the process goes through
// these, and while a measurement runs they keep the bytes in use and their peak.
extern "C" {
// glibc's own entry points: the replacements below need them to reach the real allocator, since
// calling malloc from malloc would recurse without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

// Constant-initialized, so they are valid even for allocations made before the program's dynamic
// initializers run.
std::atomic<bool> g_counting{false};
std::atomic<long long> g_inUse{0};
std::atomic<long long> g_peak{0};

// Adds or removes a block's usable size, which may exceed the size asked for. Reading it from the
// block itself means that freeing takes away just what allocating added, with no table of sizes.
// The block must still be allocated when this is called.
void counted(void* block, long long sign)
{
    if (block == nullptr || !g_counting.load(std::memory_order_relaxed))
        return;
    // fetch_add returns the old total, so the change is added once more to get the new one.
    const long long now =
        g_inUse.fetch_add(sign * static_cast<long long>(malloc_usable_size(block))) +
        sign * static_cast<long long>(malloc_usable_size(block));
    long long peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once this thread has stored its total or
    // another has stored one at least as high.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

void* allocated(void* block)
{
    counted(block, +1);
    return block;
}

} // namespace

extern "C" {
void* malloc(std::size_t size) noexcept
{
    return allocated(__libc_malloc(size));
}
void* calloc(std::size_t count, std::size_t size) noexcept
{
    return allocated(__libc_calloc(count, size));
}
void* realloc(void* block, std::size_t size) noexcept
{
    // Taken off first, because the old block may be gone after the call and its size could no
    // longer be read.
    counted(block, -1);
    void* moved = __libc_realloc(block, size);
    // With size 0 a null result means the block was freed, so it must not be counted again. When
    // null is returned, the call to allocated below adds nothing.
    if (moved == nullptr && size != 0)
        counted(block, +1); // the old block stays
    return allocated(moved);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    return allocated(__libc_memalign(alignment, size));
}
// The aligned variants are replaced too: their blocks also end in free, which would otherwise
// subtract bytes that were never added.
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    return allocated(__libc_memalign(alignment, size));
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept
{
    *block = allocated(__libc_memalign(alignment, size));
    return *block == nullptr ? ENOMEM : 0;
}
void free(void* block) noexcept
{
    // Must come before the release, since the size is read from the live block.
    counted(block, -1);
    __libc_free(block);
}
}

namespace {

// The most heap in use at once, beyond what was in use before, while 'work' runs.
template <typename Work> long long peakExtraBytes(Work work)
{
    // Reset before counting starts. Freeing older blocks during the work can take the total below
    // zero, but the peak never falls under 0. The counters are shared by all threads, so
    // measurements must not overlap.
    g_inUse = 0;
    g_peak = 0;
    g_counting = true;
    work();
    g_counting = false;
    return g_peak;
}

// A picture like the ones people draw: a soft background with strokes of several widths.
QImage drawing(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The channels stay within a byte: at width 1920 red runs from 200 to 254 and blue from
        // 255 down to 216.
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(200 + 55 * x / width, 220 + 35 * y / height, 255 - 40 * x / width);
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Everything derives from i, so the picture is the same on each run. Stroke 10, for example,
    // gets hue 370 % 360 = 10 and width 2 + 10 % 9 = 3.
    for (int i = 0; i < 60; ++i) {
        painter.setPen(QPen(QColor::fromHsv(i * 37 % 360, 200, 160), 2 + i % 9, Qt::SolidLine,
                            Qt::RoundCap, Qt::RoundJoin));
        QPainterPath path;
        path.moveTo(width * ((i * 13) % 100) / 100.0, height * ((i * 29) % 100) / 100.0);
        for (int k = 1; k <= 4; ++k)
            path.quadTo(width * ((i * 7 + k * 31) % 100) / 100.0,
                        height * ((i * 17 + k * 23) % 100) / 100.0,
                        width * ((i * 11 + k * 19) % 100) / 100.0,
                        height * ((i * 5 + k * 41) % 100) / 100.0);
        painter.drawPath(path);
    }
    return image;
}

// Expects three bytes per pixel in RGB order, since rows are handed to libjpeg as they lie in
// memory. Returns the encoded size, which also gives the caller a result to keep alive.
unsigned long referenceJpeg(const QImage& rgb)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // Starting from null and 0 makes libjpeg allocate the buffer and grow it as needed; it then
    // belongs to this function, hence the free at the end.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(rgb.width());
    info.image_height = static_cast<JDIMENSION>(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Reads the colour space set above and resets the other parameters, so quality and DCT method
    // have to follow it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    info.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < rgb.height(); ++y) {
        // The cast only satisfies libjpeg's signature; the compressor reads the row and does not
        // write to it.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(y));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return size;
}

void JpegSave(benchmark::State& state)
{
    const QImage image =
        drawing(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QTemporaryDir folder;
    const QString path = folder.filePath("picture.jpg");

    // This untimed save also creates the file whose size is read below.
    const long long peak = peakExtraBytes([&] { writeJpeg(image, path); });
    const double copyBytes =
        static_cast<double>(image.convertToFormat(QImage::Format_RGB888).sizeInBytes());
    const double encodedBytes = static_cast<double>(QFile(path).size());
    state.counters["peak_extra_MiB"] = static_cast<double>(peak) / (1 << 20);
    // Only reported, not enforced. A 1920 x 1080 copy takes 6,220,800 bytes; with a file of
    // 1,000,000 bytes the budget would be about 7.6 MiB.
    state.counters["budget_MiB"] = (copyBytes + encodedBytes) * 1.1 / (1 << 20);
    state.counters["encoded_KiB"] = encodedBytes / 1024;

    for (auto _ : state)
        writeJpeg(image, path);
}

// libjpeg alone with the same settings: pixels already RGB, encoded to memory, no file.
void JpegReference(benchmark::State& state)
{
    const QImage rgb = drawing(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))
                           .convertToFormat(QImage::Format_RGB888);
    // The conversion to RGB is done before, so its memory is not part of this peak.
    const long long peak = peakExtraBytes([&] { referenceJpeg(rgb); });
    state.counters["peak_extra_MiB"] = static_cast<double>(peak) / (1 << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(referenceJpeg(rgb));
}

void BmpSave(benchmark::State& state)
{
    const QImage image = drawing(1920, 1080);
    QTemporaryDir folder;
    const QString path = folder.filePath("picture.bmp");
    for (auto _ : state)
        writeBmp(image, 32, path);
}

// The same number of bytes as the 32-bit bitmap, in one write to a file in the same kind of
// folder; with fsync:1 also flushed to the disk before closing, as our saves are.
void BmpReference(benchmark::State& state)
{
    const QByteArray bytes(54 + 1920 * 1080 * 4, '\x5a');
    QTemporaryDir folder;
    const QString path = folder.filePath("picture.bin");
    for (auto _ : state) {
        // Opened inside the loop, so creating, truncating and closing the file are timed along
        // with the write. Unbuffered, so that no bytes wait in QFile when fsync is called.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
            file.write(bytes) != bytes.size())
            state.SkipWithError("cannot write the reference file");
        if (state.range(0) != 0)
            ::fsync(file.handle());
    }
}

} // namespace

BENCHMARK(JpegSave)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(JpegReference)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BmpSave)->Unit(benchmark::kMillisecond);
// The argument is read as range(0): 0 leaves the bytes to the system's cache, 1 waits for the
// flush.
BENCHMARK(BmpReference)->ArgName("fsync")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
