/*
 * Checks that PackedImage gives pictures back without loss and refuses the ones it should not
 * keep. Two builders supply the input: random bytes that hardly compress, and flat pictures that
 * compress well. The parameterised test packs each picture under a limit of a quarter of its size
 * and unpacks it in two ways, while the last test goes through the refusals.
 */
#include "PackedImage.h"

#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <random>
#include <string>

namespace {

// The fixed seed gives the same bytes on each run. Whole scan lines are filled, padding included.
QImage noise(QSize size, QImage::Format format)
{
    QImage picture(size, format);
    std::mt19937 random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = picture.scanLine(y);
        for (qsizetype i = 0; i < picture.bytesPerLine(); ++i)
            line[i] = static_cast<uchar>(random());
    }
    return picture;
}

// A desktop-like picture: flat areas, a frame and some text-sized detail.
QImage desktop(QSize size, QImage::Format format)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(qRgb(40, 80, 120));
    // Pictures up to 80 rows high or 120 columns wide get no detail and stay one flat colour.
    // Elsewhere one pixel in eleven along a row is dark: at (60, 40) the sum is 540, which leaves
    // 1, so that pixel is light.
    for (int y = 40; y < size.height() - 40; ++y)
        for (int x = 60; x < size.width() - 60; ++x)
            picture.setPixel(x, y, (x * 7 + y * 3) % 11 ? qRgb(250, 250, 250) : qRgb(20, 20, 20));
    return picture.convertToFormat(format);
}

// The picture is a function, so it is built when its test runs and not when the tests are
// registered.
struct PackCase {
    const char* name;
    std::function<QImage()> picture;
};

class PackedImageRoundTrip : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackedImageRoundTrip, GivesBackEveryPixelAndTheFormat)
{
    const QImage picture = GetParam().picture();
    const auto packed = PackedImage::pack(picture, picture.sizeInBytes() / 4);
    ASSERT_TRUE(packed.has_value());
    EXPECT_LT(packed->packedBytes(), std::size_t(picture.sizeInBytes() / 4));
    EXPECT_EQ(packed->unpacked(), picture);
    // Into an image of its own whose pixels are shared elsewhere: the other keeps its own.
    QImage target(picture.size(), picture.format());
    target.fill(0);
    // This copy shares its pixels with target until one of them is written to, so unpacking has to
    // detach target first.
    const QImage other = target;
    ASSERT_TRUE(packed->unpackInto(target));
    EXPECT_EQ(target, picture);
    EXPECT_NE(other, picture);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PackedImageRoundTrip,
    ::testing::Values(PackCase{"Desktop1080p",
                               [] {
                                   return desktop({1920, 1080}, QImage::Format_RGB32);
                               }},
                      PackCase{"HighColour",
                               [] {
                                   return desktop({333, 77}, QImage::Format_RGB16);
                               }},
                      PackCase{"OddWidthWithPadding",
                               [] {
                                   // A row has 301 * 3 = 903 bytes of pixels and is padded to 904.
                                   return desktop({301, 5}, QImage::Format_RGB888);
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PackedImage, RefusesWhatWouldNotShrinkAndImagesThatDoNotFit)
{
    EXPECT_FALSE(PackedImage::pack(QImage(), 1000).has_value());
    const QImage photo = noise({640, 480}, QImage::Format_RGB32);
    EXPECT_FALSE(PackedImage::pack(photo, photo.sizeInBytes() / 4).has_value())
        << "a picture that hardly shrinks is kept as it is";
    // Even a flat picture cannot fit a limit of zero bytes.
    EXPECT_FALSE(PackedImage::pack(desktop({64, 64}, QImage::Format_RGB32), 0).has_value());

    const QImage picture = desktop({200, 100}, QImage::Format_RGB32);
    const auto packed = PackedImage::pack(picture, picture.sizeInBytes());
    ASSERT_TRUE(packed.has_value());
    // One target is a pixel too wide, one has the right size and depth but another format, and one
    // is null.
    for (QImage target : {QImage(201, 100, QImage::Format_RGB32),
                          QImage(200, 100, QImage::Format_ARGB32), QImage()}) {
        if (!target.isNull())
            target.fill(0);
        // A deep copy, so a write into target cannot show up here as well.
        const QImage before = target.copy();
        EXPECT_FALSE(packed->unpackInto(target)) << target.width() << " " << target.format();
        EXPECT_EQ(target, before);
    }
}

} // namespace
