#include "BmpWriter.h"

#include <QList>
#include <QtEndian>

#include "SaveError.h"
#include "SaveTarget.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int fileHeaderSize = 14;
constexpr int infoHeaderSize = 40;

template <std::size_t N>
void putLe16(std::array<uchar, N>& bytes, std::size_t at, std::uint16_t value)
{
    qToLittleEndian(value, bytes.data() + at);
}

template <std::size_t N>
void putLe32(std::array<uchar, N>& bytes, std::size_t at, std::uint32_t value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// The sixteen colours of a standard 4-bit display, for pictures that have more.
QList<QRgb> sixteenColours()
{
    return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

bool isMono(const QImage& image)
{
    return image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB;
}

// The pixels in the form the file's depth is written from: RGB32 for the direct-colour
// depths; Indexed8 or Mono (one bit per pixel, leftmost in the high bit) for the others.
QImage sourceFor(const QImage& image, int bitsPerPixel)
{
    const QImage::Format format = image.format();
    switch (bitsPerPixel) {
    case 32:
    case 24:
    case 16:
        return image.convertToFormat(QImage::Format_RGB32);
    case 8:
        return format == QImage::Format_Indexed8 ? image
                                                 : image.convertToFormat(QImage::Format_Indexed8);
    case 4:
        if (format == QImage::Format_Indexed8 && image.colorCount() <= 16)
            return image;
        if (isMono(image))
            return image.convertToFormat(QImage::Format_Indexed8);
        return image.convertToFormat(QImage::Format_RGB32)
            .convertToFormat(QImage::Format_Indexed8, sixteenColours());
    default:
        if (format == QImage::Format_Mono)
            return image;
        if (format == QImage::Format_Indexed8 && image.colorCount() <= 2)
            return image;
        return image.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_Mono);
    }
}

// Blue, green, red and a zero byte: the pixel in memory with its alpha cleared.
void fillRow32(uchar* out, const QRgb* pixels, int width)
{
    int x = 0;
#if defined(__SSE2__)
    // The buffer is larger than the caches and is read next by the kernel, not by us: stores
    // that bypass the cache spare reading every line of it in before it is overwritten.
    while (x < width && (reinterpret_cast<quintptr>(out + 4 * x) & 15) != 0) {
        qToLittleEndian<std::uint32_t>(pixels[x] & 0x00FFFFFFu, out + 4 * x);
        ++x;
    }
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    for (; x + 4 <= width; x += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_and_si128(four, colour));
    }
#endif
    for (; x < width; ++x)
        qToLittleEndian<std::uint32_t>(pixels[x] & 0x00FFFFFFu, out + 4 * x);
}

void fillRow(uchar* out, const QImage& source, int y, int bitsPerPixel)
{
    const int width = source.width();
    const uchar* line = source.constScanLine(y);
    switch (bitsPerPixel) {
    case 32:
        fillRow32(out, reinterpret_cast<const QRgb*>(line), width);
        break;
    case 24: {
        const auto* pixels = reinterpret_cast<const QRgb*>(line);
        for (int x = 0; x < width; ++x) {
            out[3 * x] = static_cast<uchar>(qBlue(pixels[x]));
            out[3 * x + 1] = static_cast<uchar>(qGreen(pixels[x]));
            out[3 * x + 2] = static_cast<uchar>(qRed(pixels[x]));
        }
        break;
    }
    case 16: {
        const auto* pixels = reinterpret_cast<const QRgb*>(line);
        for (int x = 0; x < width; ++x) {
            const QRgb p = pixels[x];
            const auto word = static_cast<std::uint16_t>((qBlue(p) >> 3) | ((qGreen(p) >> 3) << 5) |
                                                         ((qRed(p) >> 3) << 10));
            qToLittleEndian(word, out + 2 * x);
        }
        break;
    }
    case 8:
        std::memcpy(out, line, static_cast<std::size_t>(width));
        break;
    case 4:
        for (int x = 0; x < width; x += 2) {
            const int high = line[x] & 0x0F;
            const int low = x + 1 < width ? line[x + 1] & 0x0F : 0;
            out[x / 2] = static_cast<uchar>(high << 4 | low);
        }
        break;
    default:
        if (source.format() == QImage::Format_Mono) {
            // Qt leaves the bits past the last pixel undefined; the file wants them zero.
            const int fullBytes = width / 8;
            std::memcpy(out, line, static_cast<std::size_t>(fullBytes));
            if (const int rest = width % 8)
                out[fullBytes] = static_cast<uchar>(line[fullBytes] & (0xFF00 >> rest));
        } else {
            std::memset(out, 0, static_cast<std::size_t>((width + 7) / 8));
            for (int x = 0; x < width; ++x)
                out[x / 8] |= static_cast<uchar>((line[x] & 1) << (7 - x % 8));
        }
        break;
    }
}

} // namespace

void writeBmp(const QImage& image, int bitsPerPixel, const QString& path)
{
    switch (bitsPerPixel) {
    case 32:
    case 24:
    case 16:
    case 8:
    case 4:
    case 1:
        break;
    default:
        throw std::invalid_argument("a bitmap file has 1, 4, 8, 16, 24 or 32 bits per pixel");
    }

    const qint64 width = image.width();
    const qint64 height = image.height();
    const qint64 rowSize = (width * bitsPerPixel + 31) / 32 * 4;
    const qint64 pixelBytes = rowSize * height;
    const qint64 colourCount = bitsPerPixel <= 8 ? qint64(1) << bitsPerPixel : 0;
    const qint64 tableBytes = colourCount * 4;
    const qint64 fileSize = fileHeaderSize + infoHeaderSize + tableBytes + pixelBytes;
    if (fileSize > qint64(UINT32_MAX))
        throw std::invalid_argument("the image is too large for a bitmap file");

    SaveTarget target(path);
    try {
        const QImage source = sourceFor(image, bitsPerPixel);
        if (source.isNull() && !image.isNull())
            throw std::bad_alloc();

        std::array<uchar, fileHeaderSize> fileHeader{};
        fileHeader[0] = 'B';
        fileHeader[1] = 'M';
        putLe32(fileHeader, 2, static_cast<std::uint32_t>(fileSize));
        putLe32(fileHeader, 10,
                static_cast<std::uint32_t>(fileHeaderSize + infoHeaderSize + tableBytes));

        std::array<uchar, infoHeaderSize> infoHeader{};
        putLe32(infoHeader, 0, infoHeaderSize);
        putLe32(infoHeader, 4, static_cast<std::uint32_t>(width));
        putLe32(infoHeader, 8, static_cast<std::uint32_t>(height)); // positive: bottom row first
        putLe16(infoHeader, 12, 1);
        putLe16(infoHeader, 14, static_cast<std::uint16_t>(bitsPerPixel));
        putLe32(infoHeader, 20, static_cast<std::uint32_t>(pixelBytes));
        putLe32(infoHeader, 32, static_cast<std::uint32_t>(colourCount));

        QByteArray table(tableBytes, '\0');
        const QList<QRgb> colours = source.colorTable();
        const qint64 used = qMin<qint64>(colours.size(), colourCount);
        for (qint64 i = 0; i < used; ++i) {
            table[4 * i] = static_cast<char>(qBlue(colours[i]));
            table[4 * i + 1] = static_cast<char>(qGreen(colours[i]));
            table[4 * i + 2] = static_cast<char>(qRed(colours[i]));
        }

        // One buffer and one write: the file system sees a single large request.
        const auto pixels =
            std::make_unique_for_overwrite<uchar[]>(static_cast<std::size_t>(pixelBytes));
        const qint64 usedRowBytes = (width * bitsPerPixel + 7) / 8;
        for (qint64 y = 0; y < height; ++y) {
            uchar* row = pixels.get() + (height - 1 - y) * rowSize;
            fillRow(row, source, static_cast<int>(y), bitsPerPixel);
            std::memset(row + usedRowBytes, 0, static_cast<std::size_t>(rowSize - usedRowBytes));
        }
#if defined(__SSE2__)
        _mm_sfence(); // the streaming stores above are complete before the kernel reads them
#endif
        // Nothing is written before all of it is ready: a file rewritten in place must not
        // lose its old bytes to a save that then runs out of memory.
        target.commit({QByteArrayView(fileHeader.data(), fileHeader.size()),
                       QByteArrayView(infoHeader.data(), infoHeader.size()), table,
                       QByteArrayView(pixels.get(), pixelBytes)});
    } catch (const std::bad_alloc&) {
        throw SaveError::outOfMemory();
    }
}
