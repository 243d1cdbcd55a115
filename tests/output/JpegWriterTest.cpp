#include <QProcess>
#include <QTemporaryDir>

#include "CaseName.h"
#include "JpegWriter.h"
#include "OutputTestSupport.h"
#include "SaveError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <jerror.h>

namespace {

using outputtest::readFile;

// The pixels as a binary PPM, the input cjpeg takes, made from Qt's per-pixel colours and so
// independently of the writer's own conversion.
QByteArray ppm(const QImage& image)
{
    QByteArray bytes = QByteArray("P6\n") + QByteArray::number(image.width()) + ' ' +
                       QByteArray::number(image.height()) + "\n255\n";
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            bytes += char(qRed(pixel));
            bytes += char(qGreen(pixel));
            bytes += char(qBlue(pixel));
        }
    }
    return bytes;
}

// What libjpeg's own command-line encoder makes of the image with our settings. Run live:
// the float DCT's output differs between machines, so stored bytes would not do.
QByteArray cjpegOf(const QImage& image, const QTemporaryDir& folder)
{
    const QString input = folder.filePath("reference.ppm");
    const QString output = folder.filePath("reference.jpg");
    outputtest::writeFile(input, ppm(image));
    QProcess cjpeg;
    cjpeg.start("cjpeg", {"-quality", "90", "-dct", "float", "-outfile", output, input});
    if (!cjpeg.waitForFinished(-1) || cjpeg.exitStatus() != QProcess::NormalExit ||
        cjpeg.exitCode() != 0)
        return {};
    return readFile(output);
}

// The component bytes (id, sampling factors, table) of the first SOF0 segment.
QByteArray frameComponents(const QByteArray& jpeg)
{
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const uchar marker = uchar(jpeg[at + 1]);
        const int length = uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]);
        if (marker == 0xC0)
            return jpeg.mid(at + 10, uchar(jpeg[at + 9]) * 3);
        at += 2 + length;
    }
    return {};
}

struct EncodeCase {
    const char* name;
    std::function<QImage()> image;
};

void PrintTo(const EncodeCase& c, std::ostream* out)
{
    *out << c.name;
}

class JpegOutput : public testing::TestWithParam<EncodeCase> {
protected:
    QTemporaryDir m_folder;
};

TEST_P(JpegOutput, IsWhatCjpegMakesOfThePixels)
{
    const QImage image = GetParam().image();
    const QString path = m_folder.filePath("picture.jpg");
    writeJpeg(image, path);
    const QByteArray file = readFile(path);

    const QByteArray reference = cjpegOf(image, m_folder);
    ASSERT_FALSE(reference.isEmpty()) << "cjpeg did not run";
    EXPECT_TRUE(file == reference)
        << "ours " << file.size() << " bytes, cjpeg's " << reference.size();

    EXPECT_EQ(outputtest::hex(file.left(11)), "ff d8 ff e0 00 10 4a 46 49 46 00"); // SOI, JFIF
    // Y at 2x2, Cb and Cr at 1x1: 4:2:0.
    EXPECT_EQ(outputtest::hex(frameComponents(file)), "01 22 00 02 11 01 03 11 01");
    EXPECT_EQ(QImage(path).size(), image.size());
}

QImage oddSizeIndexed()
{
    return outputtest::indexedImage(17, 9, QImage::Format_Indexed8, 7);
}

QImage oddSizeArgb32()
{
    return outputtest::noiseImage(17, 9).convertToFormat(QImage::Format_ARGB32);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, JpegOutput,
    testing::Values(EncodeCase{"OnePixel", [] { return outputtest::noiseImage(1, 1); }},
                    // 17 wide: rows of four-pixel steps and a remainder.
                    EncodeCase{"OddSize", [] { return outputtest::noiseImage(17, 9); }},
                    // Formats other than RGB32 take Qt's conversion.
                    EncodeCase{"OddSizeArgb32", oddSizeArgb32},
                    EncodeCase{"OddSizeIndexed", oddSizeIndexed},
                    EncodeCase{"Drawing640x480", [] { return outputtest::drawingImage(640, 480); }},
                    EncodeCase{"Noise640x480", [] { return outputtest::noiseImage(640, 480); }}),
    caseName);

struct FailureCase {
    const char* name;
    std::function<QImage()> image;
    JpegFault fault;
    std::string expectedMessage;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class JpegEncoderFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(JpegEncoderFailure, ReportsLibjpegsCodeAndLeavesNoFile)
{
    QTemporaryDir folder;
    const FailureCase& c = GetParam();
    try {
        writeJpeg(c.image(), folder.filePath("picture.jpg"), c.fault);
        FAIL() << "the save succeeded";
    } catch (const SaveError& error) {
        EXPECT_EQ(std::string(error.what()), c.expectedMessage);
    }
    EXPECT_TRUE(outputtest::folderContents(folder.path()).isEmpty());
}

std::string jpegError(int code)
{
    return "JPEG error #" + std::to_string(code);
}

// Part way through, after enough rows that the encoded data has outgrown its first buffer.
constexpr int midway = 400;

INSTANTIATE_TEST_SUITE_P(
    Failures, JpegEncoderFailure,
    testing::Values(FailureCase{"WiderThanJpegAllows",
                                [] { return outputtest::noiseImage(65501, 1); }, JpegFault{},
                                jpegError(JERR_IMAGE_TOO_BIG)},
                    FailureCase{"EmptyImage", [] { return QImage(); }, JpegFault{},
                                jpegError(JERR_EMPTY_IMAGE)},
                    FailureCase{"FailsPartWay", [] { return outputtest::noiseImage(640, 480); },
                                JpegFault{midway, JERR_BAD_STATE}, jpegError(JERR_BAD_STATE)},
                    FailureCase{"RunsOutOfMemoryPartWay",
                                [] { return outputtest::noiseImage(640, 480); },
                                JpegFault{midway, JERR_OUT_OF_MEMORY}, "Out of memory"}),
    caseName);

} // namespace
