/*
 * Saves generated pictures with writeBmp and checks the files byte by byte against headers, colour
 * tables and padding worked out here, then loads them through Qt to compare pixels. One
 * parameterised suite covers the file layout at several sizes and depths. A second covers pictures
 * whose own format or table does not match the requested depth, and a last test covers refused
 * depths. Expected row sizes are literals in the case table, so a wrong rounding in the writer
 * cannot be repeated in the expectation.
 */
#include <QTemporaryDir>
#include <QtEndian>

#include "BmpWriter.h"
#include "CaseName.h"
#include "OutputTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using outputtest::hex;
using outputtest::readFile;

// One picture size and depth, with the row size expected in the file. The name becomes part of
// what the test prints, and two cases must not share one.
struct LayoutCase {
    std::string name;
    int width;
    int height;
    int bitsPerPixel;
    QImage::Format source; // RGB32 for the direct-colour depths
    int rowSize;           // bytes a row takes in the file, padding included
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LayoutCase; without it a failure would show the struct's raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* out)
{
    *out << c.name;
}

// The two bytes of a value, lowest first whatever the machine's own order: 24 gives 18 00.
QByteArray le16(int value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(static_cast<std::uint16_t>(value), bytes.data());
    return bytes;
}

QByteArray le32(std::uint32_t value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Noise for the direct-colour depths, otherwise an indexed picture. Thirteen colours fit the 16
// entries of 4 bits and leave three unused, so the filling of the rest of the table is tested as
// well.
QImage sourceImage(const LayoutCase& c)
{
    if (c.source == QImage::Format_RGB32)
        return outputtest::noiseImage(c.width, c.height);
    return outputtest::indexedImage(c.width, c.height, c.source, c.bitsPerPixel == 1 ? 2 : 13);
}

// Whether the colours Qt reads back from the file are those of the image, to the precision
// the depth keeps: five bits a channel at 16 bits, all eight otherwise.
bool sameColour(QRgb read, QRgb original, int bitsPerPixel)
{
    // 0xF8 keeps the top five bits of a channel. At 16 bits 0x47 and 0x40 count as equal, since
    // both mask to 0x40, while 0x48 differs.
    const int mask = bitsPerPixel == 16 ? 0xF8 : 0xFF;
    return (qRed(read) & mask) == (qRed(original) & mask) &&
           (qGreen(read) & mask) == (qGreen(original) & mask) &&
           (qBlue(read) & mask) == (qBlue(original) & mask);
}

class BmpLayout : public testing::TestWithParam<LayoutCase> {
protected:
    // GoogleTest builds a new fixture for each case, so cases do not see one another's files, and
    // the folder goes when the fixture is destroyed.
    QTemporaryDir m_folder;
};

TEST_P(BmpLayout, HeadersTableAndPixelsAreThoseOfAWindowsBitmap)
{
    const LayoutCase& c = GetParam();
    const QImage image = sourceImage(c);
    const QString path = m_folder.filePath("picture.bmp");
    writeBmp(image, c.bitsPerPixel, path);
    const QByteArray file = readFile(path);

    // Indexed depths have a full table whatever the image uses: 2, 16 or 256 entries of four
    // bytes. Pixels therefore start at 54 + 8 = 62, 54 + 64 = 118 or 54 + 1024 = 1078, and at 54
    // for direct colour.
    const int colours = c.bitsPerPixel <= 8 ? 1 << c.bitsPerPixel : 0;
    const std::uint32_t pixelOffset = 54 + 4 * colours;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(c.rowSize * c.height);
    // The 14-byte file header followed by the 40-byte info header. The height is positive, which
    // in a BMP means the bottom row comes first. For 17 x 3 at 24 bits the pixels take 52 * 3 =
    // 156 bytes and the file 210.
    const QByteArray expectedHeaders =
        "BM" + le32(pixelOffset + pixelBytes) + le32(0) + le32(pixelOffset) + le32(40) +
        le32(c.width) + le32(c.height) + le16(1) + le16(c.bitsPerPixel) + le32(0) +
        le32(pixelBytes) + le32(0) + le32(0) + le32(colours) + le32(0);
    EXPECT_EQ(hex(file.left(54)), hex(expectedHeaders));
    // Fatal on a mismatch, because the loops below index the file by offsets that rely on this
    // exact size.
    ASSERT_EQ(file.size(), qsizetype(pixelOffset + pixelBytes));

    QByteArray expectedTable;
    for (int i = 0; i < colours; ++i) {
        // Entries past the image's own colours are expected to be black; an image with 13 colours
        // at 8 bits leaves 243 of these.
        const QRgb colour = i < image.colorCount() ? image.color(i) : 0;
        // A BMP table entry is stored as blue, green, red and a zero byte.
        expectedTable += char(qBlue(colour));
        expectedTable += char(qGreen(colour));
        expectedTable += char(qRed(colour));
        expectedTable += '\0';
    }
    EXPECT_EQ(hex(file.mid(54, 4 * colours)), hex(expectedTable));

    // Every bit after the last pixel of a row, up to the row's end, is zero.
    const qsizetype usedBits = qsizetype(c.width) * c.bitsPerPixel;
    // The same check suits all rows, so their bottom-up order does not matter here.
    for (int row = 0; row < c.height; ++row) {
        const char* bytes = file.constData() + pixelOffset + qsizetype(row) * c.rowSize;
        // Bit 0 is the highest bit of a row's first byte. For 17 pixels at 1 bit, bits 17 to 31
        // are checked, starting at byte 2 with a shift of 6.
        for (qsizetype bit = usedBits; bit < qsizetype(c.rowSize) * 8; ++bit)
            ASSERT_EQ((bytes[bit / 8] >> (7 - bit % 8)) & 1, 0) << "row " << row << " bit " << bit;
    }
    // Rows at 32 bits have no padding, so the loop above finds nothing to check. The source pixels
    // carry 0xFF in their top byte, so a writer that copies them unchanged fails here.
    if (c.bitsPerPixel == 32) {
        for (qsizetype at = pixelOffset + 3; at < file.size(); at += 4)
            ASSERT_EQ(file[at], '\0') << "fourth byte of the pixel at " << at;
    }

    // A file Qt cannot decode gives a null image of size 0 x 0, which the size check catches
    // before any pixel is read.
    const QImage read(path);
    ASSERT_EQ(read.size(), image.size());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ASSERT_TRUE(sameColour(read.pixel(x, y), image.pixel(x, y), c.bitsPerPixel))
                << "pixel " << x << "," << y << ": read " << std::hex << read.pixel(x, y) << " of "
                << image.pixel(x, y);
    }

    // Bytes the writer left unset could differ between two saves. Comparing inside EXPECT_TRUE
    // keeps a failure from printing both files, some 8 MB each at 1920 x 1080 and 32 bits.
    const QString again = m_folder.filePath("again.bmp");
    writeBmp(image, c.bitsPerPixel, again);
    EXPECT_TRUE(readFile(again) == file) << "the same image saved twice gave different files";
}

std::vector<LayoutCase> layoutCases()
{
    // 17 x 3: at 32 bits the rows start 0, 4 and 8 bytes past a 16-byte boundary, so the
    // writer's lead-in up to the boundary, its four-pixel stores and its tail all run.
    struct Depth {
        int bits;
        QImage::Format source;
        int rowSize1, rowSize3, rowSize17, rowSize1920;
    };
    // Rows are padded to a multiple of four bytes: 17 pixels take 51 bytes at 24 bits, stored as
    // 52, and 9 bytes at 4 bits, stored as 12. One bit appears twice because Mono and Indexed8
    // hold their pixels differently in memory.
    const Depth depths[] = {
        {32, QImage::Format_RGB32, 4, 12, 68, 7680}, {24, QImage::Format_RGB32, 4, 12, 52, 5760},
        {16, QImage::Format_RGB32, 4, 8, 36, 3840},  {8, QImage::Format_Indexed8, 4, 4, 20, 1920},
        {4, QImage::Format_Indexed8, 4, 4, 12, 960}, {1, QImage::Format_Mono, 4, 4, 4, 240},
        {1, QImage::Format_Indexed8, 4, 4, 4, 240},
    };
    std::vector<LayoutCase> cases;
    for (const Depth& d : depths) {
        // The suffix keeps the names of the two 1-bit rows apart, as in 17x3At1BitsFromIndexed8.
        const std::string depth =
            std::to_string(d.bits) + "Bits" +
            (d.bits == 1 && d.source == QImage::Format_Indexed8 ? "FromIndexed8" : "");
        // The first element spells out std::tuple so that the type of the list can be deduced; the
        // braced ones after it convert to that type.
        for (const auto& [w, h, rowSize] : {std::tuple{1, 1, d.rowSize1},
                                            {3, 2, d.rowSize3},
                                            {17, 3, d.rowSize17},
                                            {1920, 1080, d.rowSize1920}}) {
            cases.push_back({std::to_string(w) + "x" + std::to_string(h) + "At" + depth, w, h,
                             d.bits, d.source, rowSize});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SizesAndDepths, BmpLayout, testing::ValuesIn(layoutCases()), caseName);

// A picture whose format or table size differs from what the depth stores, so its pixels cannot
// simply be copied.
struct ReductionCase {
    const char* name;
    int bitsPerPixel;
    QImage image; // holds no more colours than the depth does
};

void PrintTo(const ReductionCase& c, std::ostream* out)
{
    *out << c.name;
}

class BmpReduction : public testing::TestWithParam<ReductionCase> {};

// A picture that is not indexed, or has more table entries than the depth holds, keeps its
// colours when they fit the depth.
TEST_P(BmpReduction, KeepsColoursThatFitTheDepth)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("picture.bmp");
    const ReductionCase& c = GetParam();
    writeBmp(c.image, c.bitsPerPixel, path);

    // Colours must come back exactly, as no 16-bit case is among these; the mask leaves out only
    // the alpha byte.
    const QImage read(path);
    ASSERT_EQ(read.size(), c.image.size());
    for (int y = 0; y < read.height(); ++y) {
        for (int x = 0; x < read.width(); ++x)
            ASSERT_EQ(read.pixel(x, y) & 0xFFFFFFu, c.image.pixel(x, y) & 0xFFFFFFu)
                << "pixel " << x << "," << y;
    }
}

// Drawn in RGB32 first because setPixel takes a colour there but an index in the Mono formats.
// Nine pixels a row spill one past a byte at 1 bit and leave half a byte over at 4 bits.
QImage twoColourDrawing(QImage::Format format, QRgb a, QRgb b)
{
    QImage image(9, 5, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (x * y + x) % 3 == 0 ? a : b);
    }
    return image.convertToFormat(format);
}

QImage manyEntriesFewColours()
{
    // A table of 40 entries of which only pure red, black and white are used.
    QImage image(9, 5, QImage::Format_Indexed8);
    // Indexes 17 and 39 do not fit in four bits. Cutting 17 down to its low bits would give 1,
    // whose filler colour is not in the picture, so the mistake would show.
    QList<QRgb> table(40, qRgb(1, 2, 3));
    table[0] = qRgb(0, 0, 0);
    table[17] = qRgb(255, 0, 0);
    table[39] = qRgb(255, 255, 255);
    image.setColorTable(table);
    const int used[] = {0, 17, 39};
    // The order of the colours shifts from row to row: row 0 starts 0, 17, 39 and row 1 starts 39,
    // 0, 17.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, used[(x + 2 * y) % 3]);
    }
    return image;
}

// MonoLSB keeps the leftmost pixel in the lowest bit, the reverse of a BMP, so its case fails if
// bytes are copied as they are.
INSTANTIATE_TEST_SUITE_P(
    Sources, BmpReduction,
    testing::Values(
        ReductionCase{"Rgb32At1Bit", 1,
                      twoColourDrawing(QImage::Format_RGB32, qRgb(0, 0, 0), qRgb(255, 255, 255))},
        ReductionCase{"Rgb32At4Bits", 4,
                      twoColourDrawing(QImage::Format_RGB32, qRgb(255, 0, 0), qRgb(0, 0, 255))},
        ReductionCase{"Rgb32At8Bits", 8,
                      twoColourDrawing(QImage::Format_RGB32, qRgb(12, 200, 7), qRgb(1, 2, 3))},
        ReductionCase{"ManyTableEntriesAt4Bits", 4, manyEntriesFewColours()},
        ReductionCase{"MonoAt8Bits", 8,
                      twoColourDrawing(QImage::Format_Mono, qRgb(0, 0, 0), qRgb(255, 255, 255))},
        ReductionCase{
            "MonoLsbAt1Bit", 1,
            twoColourDrawing(QImage::Format_MonoLSB, qRgb(0, 0, 0), qRgb(255, 255, 255))}),
    caseName);

TEST(BmpDepth, OtherDepthsAreRefusedBeforeAnyFileIsMade)
{
    QTemporaryDir folder;
    for (const int bits : {0, 2, 15, 64}) {
        EXPECT_THROW(writeBmp(outputtest::noiseImage(2, 2), bits, folder.filePath("x.bmp")),
                     std::invalid_argument)
            << bits;
    }
    // Hidden files are listed too, so a leftover temporary file would also fail this.
    EXPECT_TRUE(outputtest::folderContents(folder.path()).isEmpty());
}

} // namespace
