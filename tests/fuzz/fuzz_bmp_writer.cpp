// Small images of every kind the bitmap writer handles without reducing colours, written at
// every depth and read back with Qt: the file's headers agree with each other and with its
// size, row padding is zero, and the pixels are the image's (to five bits a channel at 16).
//
// Input: width and height bytes (1 + b % 32 each), a depth byte (32, 24, 16, 8, 4, 1 by
// b % 6) and a kind byte choosing among the kinds that keep their colours at that depth:
// RGB32 and RGB888 (three bytes a pixel), Indexed8 (a count byte, 1 + b % the colours the
// depth holds, or 256; three bytes a colour; then a byte a pixel, taken modulo the count) and
// Mono or MonoLSB (two colours, then the raw bytes of each row, padding included).
#include "BmpWriter.h"
#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdint>
#include <exception>

namespace {

constexpr int depths[] = {32, 24, 16, 8, 4, 1};
const QString shm = QStringLiteral("/dev/shm");

QRgb colourFrom(FuzzBytes& in)
{
    const int red = in.byte();
    const int green = in.byte();
    const int blue = in.byte();
    return qRgb(red, green, blue);
}

QImage::Format kindFor(int bitsPerPixel, std::uint8_t choice)
{
    static constexpr QImage::Format direct[] = {QImage::Format_RGB32, QImage::Format_RGB888,
                                                QImage::Format_Indexed8, QImage::Format_Mono,
                                                QImage::Format_MonoLSB};
    // Mono's two colours survive any depth; MonoLSB only where the writer converts it to
    // Indexed8 rather than reducing it to black and white.
    static constexpr QImage::Format indexed[] = {QImage::Format_Indexed8, QImage::Format_Mono,
                                                 QImage::Format_MonoLSB};
    if (bitsPerPixel > 8)
        return direct[choice % 5];
    return indexed[choice % (bitsPerPixel == 1 ? 2 : 3)];
}

QImage imageFrom(FuzzBytes& in, int width, int height, QImage::Format kind, int bitsPerPixel)
{
    QImage image(width, height, kind);
    switch (kind) {
    case QImage::Format_Indexed8: {
        const int holds = bitsPerPixel <= 8 ? 1 << bitsPerPixel : 256;
        const int count = 1 + in.byte() % holds;
        QList<QRgb> table;
        for (int i = 0; i < count; ++i)
            table.append(colourFrom(in));
        image.setColorTable(table);
        for (int y = 0; y < height; ++y) {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < width; ++x)
                line[x] = static_cast<uchar>(in.byte() % count);
        }
        break;
    }
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        image.setColorTable({colourFrom(in), colourFrom(in)});
        for (int y = 0; y < height; ++y) {
            uchar* line = image.scanLine(y);
            for (qsizetype i = 0; i < image.bytesPerLine(); ++i)
                line[i] = in.byte();
        }
        break;
    default:
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, colourFrom(in));
        }
        break;
    }
    return image;
}

std::uint32_t le32(const QByteArray& file, qsizetype at)
{
    return qFromLittleEndian<std::uint32_t>(file.constData() + at);
}

std::uint16_t le16(const QByteArray& file, qsizetype at)
{
    return qFromLittleEndian<std::uint16_t>(file.constData() + at);
}

void checkHeaders(const QByteArray& file, const QImage& image, int bitsPerPixel)
{
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        fuzzFailure("%lld bytes written, without the headers of a bitmap",
                    static_cast<long long>(file.size()));
    const qint64 rowSize = (qint64{image.width()} * bitsPerPixel + 31) / 32 * 4;
    const qint64 pixelBytes = rowSize * image.height();
    const qint64 colours = bitsPerPixel <= 8 ? qint64{1} << bitsPerPixel : 0;
    const std::uint32_t fileSize = le32(file, 2);
    const std::uint32_t pixelOffset = le32(file, 10);
    if (fileSize != file.size())
        fuzzFailure("bfSize is %u, the file has %lld bytes", fileSize,
                    static_cast<long long>(file.size()));
    if (le32(file, 14) != 40 || le16(file, 26) != 1 || le32(file, 30) != 0)
        fuzzFailure("biSize %u, biPlanes %u, biCompression %u: not an uncompressed "
                    "BITMAPINFOHEADER",
                    le32(file, 14), le16(file, 26), le32(file, 30));
    if (le32(file, 18) != std::uint32_t(image.width()) ||
        le32(file, 22) != std::uint32_t(image.height()))
        fuzzFailure("the header says %ux%u for a %dx%d image", le32(file, 18), le32(file, 22),
                    image.width(), image.height());
    if (le16(file, 28) != bitsPerPixel || le32(file, 46) != colours ||
        pixelOffset != 54 + 4 * colours)
        fuzzFailure("biBitCount %u, biClrUsed %u, bfOffBits %u for %d bits per pixel",
                    le16(file, 28), le32(file, 46), pixelOffset, bitsPerPixel);
    if (le32(file, 34) != pixelBytes || qint64{pixelOffset} + pixelBytes != file.size())
        fuzzFailure("biSizeImage %u, %lld bytes after bfOffBits %u; rows of %lld bytes expected",
                    le32(file, 34), static_cast<long long>(file.size() - pixelOffset), pixelOffset,
                    static_cast<long long>(rowSize));

    const qint64 usedBits = qint64{image.width()} * bitsPerPixel;
    for (int row = 0; row < image.height(); ++row) {
        const char* bytes = file.constData() + pixelOffset + row * rowSize;
        for (qint64 bit = usedBits; bit < rowSize * 8; ++bit) {
            if ((bytes[bit / 8] >> (7 - bit % 8)) & 1)
                fuzzFailure("padding bit %lld of file row %d is set", static_cast<long long>(bit),
                            row);
        }
    }
}

bool sameColour(QRgb read, QRgb written, int bitsPerPixel)
{
    // Five bits a channel is all that 16 bits per pixel keep.
    const int mask = bitsPerPixel == 16 ? 0xF8 : 0xFF;
    return (qRed(read) & mask) == (qRed(written) & mask) &&
           (qGreen(read) & mask) == (qGreen(written) & mask) &&
           (qBlue(read) & mask) == (qBlue(written) & mask);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    failOnQtWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One folder and one file name for the whole run, so that runs leave nothing behind. The
    // writer flushes each file to the disk, milliseconds an input there; memory takes none.
    static const QTemporaryDir folder(QDir(QFileInfo(shm).isWritable() ? shm : QDir::tempPath())
                                          .filePath("fuzz_bmp_writer-XXXXXX"));
    static const QString path = folder.filePath("picture.bmp");
    if (!folder.isValid())
        fuzzFailure("no temporary folder: %s", folder.errorString().toLocal8Bit().constData());

    FuzzBytes in(data, size);
    const int width = 1 + in.byte() % 32;
    const int height = 1 + in.byte() % 32;
    const int bitsPerPixel = depths[in.byte() % 6];
    const QImage::Format kind = kindFor(bitsPerPixel, in.byte());
    const QImage image = imageFrom(in, width, height, kind, bitsPerPixel);

    try {
        writeBmp(image, bitsPerPixel, path);
    } catch (const std::exception& error) {
        fuzzFailure("writeBmp of a %dx%d image of format %d at %d bits threw: %s", width, height,
                    static_cast<int>(kind), bitsPerPixel, error.what());
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fuzzFailure("cannot open the written file: %s",
                    file.errorString().toLocal8Bit().constData());
    checkHeaders(file.readAll(), image, bitsPerPixel);

    const QImage read(path);
    if (read.size() != image.size())
        fuzzFailure("Qt read a %dx%d image from a %dx%d one written at %d bits", read.width(),
                    read.height(), width, height, bitsPerPixel);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!sameColour(read.pixel(x, y), image.pixel(x, y), bitsPerPixel))
                fuzzFailure("pixel (%d,%d) of a %dx%d image of format %d at %d bits: read "
                            "%08x, written %08x",
                            x, y, width, height, static_cast<int>(kind), bitsPerPixel,
                            read.pixel(x, y), image.pixel(x, y));
        }
    }
    return 0;
}
