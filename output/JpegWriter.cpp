#include "JpegWriter.h"

#include "SaveError.h"
#include "SaveTarget.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <memory>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <jerror.h>
#include <jpeglib.h>

namespace {

constexpr int quality = 90;

struct JumpingErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jumpBack;
};

[[noreturn]] void jumpBackOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JumpingErrorManager*>(info->err)->jumpBack, 1);
}

// Warnings and trace output would go to stderr of a program that has no console to show them.
void dropMessage(j_common_ptr, int) {}
void dropOutput(j_common_ptr) {}

// A destination in memory that grows with realloc(). libjpeg's own memory destination
// allocates each larger buffer beside the old one and copies, so for a moment it holds both;
// a large block grown by realloc() is usually remapped in place instead.
struct GrowingDestination {
    jpeg_destination_mgr manager;
    unsigned char* buffer; // malloc()ed; the caller frees it on every path
    size_t capacity;
    size_t used;
};

constexpr size_t initialCapacity = 64 * 1024;

void startDestination(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<GrowingDestination*>(info->dest);
    dest->buffer = static_cast<unsigned char*>(std::malloc(initialCapacity));
    if (!dest->buffer)
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    dest->capacity = initialCapacity;
    dest->manager.next_output_byte = dest->buffer;
    dest->manager.free_in_buffer = dest->capacity;
}

boolean growDestination(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<GrowingDestination*>(info->dest);
    const size_t grown = dest->capacity * 2;
    auto* buffer = static_cast<unsigned char*>(std::realloc(dest->buffer, grown));
    if (!buffer)
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    dest->buffer = buffer;
    dest->manager.next_output_byte = buffer + dest->capacity;
    dest->manager.free_in_buffer = grown - dest->capacity;
    dest->capacity = grown;
    return TRUE;
}

void finishDestination(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<GrowingDestination*>(info->dest);
    dest->used = dest->capacity - dest->manager.free_in_buffer;
}

struct EncodeJob {
    const uchar* pixels; // RGB, three bytes a pixel, top row first
    qsizetype bytesPerLine;
    int width;
    int height;
    JpegFault fault;
    GrowingDestination* destination;
};

// Every libjpeg call happens in here, with only plain C data in the frame: libjpeg reports
// an error by jumping back to the setjmp below, which would skip any destructor on the way.
// Returns false, with libjpeg's msg_code in errorCode, when libjpeg gave up.
bool encode(const EncodeJob& job, int* errorCode)
{
    jpeg_compress_struct info{};
    JumpingErrorManager errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpBackOnError;
    errors.manager.emit_message = dropMessage;
    errors.manager.output_message = dropOutput;
    if (setjmp(errors.jumpBack)) {
        *errorCode = errors.manager.msg_code;
        jpeg_destroy_compress(&info);
        return false;
    }

    jpeg_create_compress(&info);
    GrowingDestination* dest = job.destination;
    dest->manager.init_destination = startDestination;
    dest->manager.empty_output_buffer = growDestination;
    dest->manager.term_destination = finishDestination;
    info.dest = &dest->manager;
    info.image_width = static_cast<JDIMENSION>(job.width);
    info.image_height = static_cast<JDIMENSION>(job.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < job.height; ++y) {
        if (y == job.fault.afterRows) {
            info.err->msg_code = job.fault.messageCode;
            info.err->error_exit(reinterpret_cast<j_common_ptr>(&info));
        }
        JSAMPROW row = const_cast<JSAMPROW>(job.pixels + y * job.bytesPerLine);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// Red, green, blue of each RGB32 pixel of a row, three bytes a pixel.
void rgbRowPlain(const QRgb* in, uchar* out, int width)
{
    for (int x = 0; x < width; ++x) {
        out[3 * x] = static_cast<uchar>(qRed(in[x]));
        out[3 * x + 1] = static_cast<uchar>(qGreen(in[x]));
        out[3 * x + 2] = static_cast<uchar>(qBlue(in[x]));
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same, four pixels a step: one byte shuffle turns blue, green, red, alpha into red,
// green, blue. Several times faster than the plain loop, and than Qt's own conversion.
__attribute__((target("ssse3"))) void rgbRowSsse3(const QRgb* in, uchar* out, int width)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int x = 0;
    // Each step stores 16 bytes of which 12 are pixels; stop while the spare 4 stay in the row.
    for (; x + 6 <= width; x += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(four, order));
    }
    rgbRowPlain(in + x, out + 3 * x, width - x);
}
#endif

using RgbRow = void (*)(const QRgb*, uchar*, int);

RgbRow fastestRgbRow()
{
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("ssse3"))
        return rgbRowSsse3;
#endif
    return rgbRowPlain;
}

// The copy libjpeg reads: red, green, blue a pixel, top row first. Null when memory ran out.
QImage rgbCopy(const QImage& image)
{
    if (image.format() != QImage::Format_RGB32)
        return image.convertToFormat(QImage::Format_RGB888);
    QImage rgb(image.size(), QImage::Format_RGB888);
    if (rgb.isNull())
        return rgb;
    static const RgbRow convertRow = fastestRgbRow();
    for (int y = 0; y < image.height(); ++y)
        convertRow(reinterpret_cast<const QRgb*>(image.constScanLine(y)), rgb.scanLine(y),
                   image.width());
    return rgb;
}

struct FreeDeleter {
    void operator()(unsigned char* buffer) const { std::free(buffer); }
};

} // namespace

void writeJpeg(const QImage& image, const QString& path)
{
    writeJpeg(image, path, JpegFault{});
}

void writeJpeg(const QImage& image, const QString& path, const JpegFault& fault)
{
    SaveTarget target(path);

    GrowingDestination destination{};
    std::unique_ptr<unsigned char, FreeDeleter> encoded;
    try {
        const QImage rgb = rgbCopy(image);
        if (rgb.isNull() && !image.isNull())
            throw std::bad_alloc();

        int code = 0;
        const bool done = encode(
            {rgb.constBits(), rgb.bytesPerLine(), rgb.width(), rgb.height(), fault, &destination},
            &code);
        encoded.reset(destination.buffer);
        if (!done && code == JERR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        if (!done)
            throw SaveError::jpeg(code);
    } catch (const std::bad_alloc&) {
        throw SaveError::outOfMemory();
    }

    target.commit({QByteArrayView(encoded.get(), static_cast<qsizetype>(destination.used))});
}
