/*
 * Checks that the ending of a file name alone decides between JPEG and bitmap output. One
 * parameterized test asks saveFormatFor directly; the other saves a small image through saveImage
 * and compares the first bytes of the file on disk, so a right choice that is not acted on still
 * fails.
 */
#include <QTemporaryDir>

#include "CaseName.h"
#include "OutputTestSupport.h"
#include "SaveFormat.h"
#include "SaveImage.h"

#include <gtest/gtest.h>

namespace {

struct FormatCase {
    const char* name;
    QString path;
    SaveFormat expected;
};

class SaveFormatFor : public testing::TestWithParam<FormatCase> {};

TEST_P(SaveFormatFor, PicksJpegOnlyForDotJpgInAsciiCase)
{
    // The path is streamed because the two enum values alone do not show which input failed.
    EXPECT_EQ(saveFormatFor(GetParam().path), GetParam().expected) << GetParam().path.toStdString();
}

// Only what follows the last dot of the last path component counts, so "a.bmp.jpg" is Jpeg while
// "a.jpg.bmp" and "dir.jpg/file" are Bmp. Any ending other than jpg, even "jpeg" or none, falls
// back to Bmp.
INSTANTIATE_TEST_SUITE_P(
    Paths, SaveFormatFor,
    testing::Values(FormatCase{"LowerCase", "a.jpg", SaveFormat::Jpeg},
                    FormatCase{"UpperCase", "a.JPG", SaveFormat::Jpeg},
                    FormatCase{"MixedCase", "a.Jpg", SaveFormat::Jpeg},
                    FormatCase{"InAFolder", "/home/me/pictures/a.jpg", SaveFormat::Jpeg},
                    FormatCase{"NameIsOnlyTheExtension", "/dir/.jpg", SaveFormat::Jpeg},
                    FormatCase{"LastDotCounts", "a.bmp.jpg", SaveFormat::Jpeg},
                    FormatCase{"NonAsciiName", QStringLiteral(u"/tmp/снимок.jpg"),
                               SaveFormat::Jpeg},
                    FormatCase{"NameOutsideTheBasicPlane", QStringLiteral(u"/tmp/\U0001F58C.JPG"),
                               SaveFormat::Jpeg},
                    FormatCase{"Jpeg", "a.jpeg", SaveFormat::Bmp},
                    FormatCase{"Png", "a.png", SaveFormat::Bmp},
                    FormatCase{"Bmp", "a.bmp", SaveFormat::Bmp},
                    FormatCase{"ShortExtension", "a.jp", SaveFormat::Bmp},
                    FormatCase{"JpgThenAnotherExtension", "a.jpg.bmp", SaveFormat::Bmp},
                    FormatCase{"TrailingDot", "x.", SaveFormat::Bmp},
                    FormatCase{"NoExtension", "noext", SaveFormat::Bmp},
                    FormatCase{"Empty", "", SaveFormat::Bmp},
                    FormatCase{"DotInFolderName", "dir.jpg/file", SaveFormat::Bmp},
                    FormatCase{"TrailingSpace", "a.jpg ", SaveFormat::Bmp},
                    FormatCase{"FullwidthLetters", QStringLiteral(u"a.ＪＰＧ"), SaveFormat::Bmp},
                    FormatCase{"DotlessI", QStringLiteral(u"a.jpg\u0131"), SaveFormat::Bmp}),
    caseName);

struct DispatchCase {
    const char* name;
    const char* fileName;
    // Its size also sets how many bytes of the saved file are compared; a shorter file fails as a
    // mismatch.
    QByteArray expectedStart;
};

class SaveImageByName : public testing::TestWithParam<DispatchCase> {};

TEST_P(SaveImageByName, WritesTheFormatTheNameAsksFor)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(GetParam().fileName);

    // A width of 5 gives rows of 15 bytes at 24 bits, padded to 16, so the bitmap case covers row
    // padding too.
    saveImage(outputtest::noiseImage(5, 3), 24, path);

    EXPECT_EQ(outputtest::hex(outputtest::readFile(path).left(GetParam().expectedStart.size())),
              outputtest::hex(GetParam().expectedStart));
}

// The explicit lengths keep the zero bytes: without the 6, the bitmap start would end after \x66.
// The size 102 is 0x66, stored lowest byte first.
INSTANTIATE_TEST_SUITE_P(
    Names, SaveImageByName,
    testing::Values(DispatchCase{"Jpg", "a.JPG", QByteArray("\xFF\xD8\xFF\xE0", 4)},
                    // "BM", then bfSize 54 + 16 x 3 at 24 bits
                    DispatchCase{"Other", "a.jpeg", QByteArray("BM\x66\0\0\0", 6)}),
    caseName);

} // namespace
