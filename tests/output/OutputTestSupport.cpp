/*
 * Builds repeatable test pictures from a hash of pixel positions and reads, writes and snapshots
 * files for the output tests. The pictures need no stored data, and the same arguments give the
 * same pixels on each run. File helpers throw std::runtime_error on failure, so a broken setup is
 * not mistaken for an empty file.
 */
#include "OutputTestSupport.h"

#include <QDirIterator>
#include <QFile>

#include <cstdint>
#include <stdexcept>

namespace outputtest {

namespace {

std::uint32_t hash(int x, int y)
{
    // The casts make the products wrap modulo 2^32 instead of overflowing a signed int, and let
    // indexedImage pass -1 for y.
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
    // Moves high bits down, since callers use the low 24 bits or a remainder. Position (0, 0)
    // hashes to 0.
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

} // namespace

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QMap<QString, QByteArray> folderContents(const QString& folder)
{
    QMap<QString, QByteArray> contents;
    // Hidden and system entries are included so that leftover temporary files show. Folders
    // themselves are not listed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys keep the leading slash: with folder /tmp/a, the file /tmp/a/b.bmp becomes /b.bmp.
        // The folder must be given without a trailing slash.
        contents.insert(path.mid(folder.size()), readFile(path));
    }
    return contents;
}

std::string hex(const QByteArray& bytes)
{
    return bytes.toHex(' ').toStdString();
}

QImage noiseImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xFF000000u | (hash(x, y) & 0x00FFFFFFu);
    }
    return image;
}

QImage drawingImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Multiplying before dividing keeps the ramp: at width 640, x = 639 gives 254. The hash
        // adds slight grain to blue, 128 to 143.
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(255 * x / width, 255 * y / height, 128 + (hash(x, y) & 15));
    }
    // Strokes of a few pixels' width in several directions and colours.
    for (int stroke = 0; stroke < 12; ++stroke) {
        const QRgb colour = qRgb(40 * stroke % 256, 255 - 20 * stroke, 90 * stroke % 256);
        for (int t = 0; t < width; ++t) {
            const int x = t;
            // Each stroke starts lower and falls more steeply; stroke 2 drops one row per column.
            // The remainder wraps it back to the top.
            const int y = (height / 12 * stroke + t * (stroke + 1) / 3) % height;
            for (int dy = 0; dy < 4 && y + dy < height; ++dy)
                image.setPixel(x, y + dy, colour);
        }
    }
    return image;
}

QImage indexedImage(int width, int height, QImage::Format format, int colours)
{
    QImage image(width, height, format);
    QList<QRgb> table;
    for (int i = 0; i < colours; ++i)
        table.append(0xFF000000u | (hash(i, -1) & 0x00FFFFFFu));
    // The table has to be set before the pixels, as setPixel rejects an Indexed8 index outside it.
    image.setColorTable(table);
    if (format == QImage::Format_Mono)
        image.fill(1); // sets the padding bits past the last pixel too
    // Overwrites the real pixels, so in a Mono picture just the padding bits keep the ones set
    // above. The count of colours must not be zero.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, hash(x, y) % static_cast<std::uint32_t>(colours));
    }
    return image;
}

} // namespace outputtest
