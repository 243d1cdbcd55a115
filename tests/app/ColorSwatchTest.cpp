/*
 * Checks how a ColorSwatch paints and reports mouse presses. The parameterised test grabs a parent
 * widget with the swatch on it and compares every pixel, while the other tests drive a lone swatch
 * through a signal spy and through Qt's property system. A widget needs the application object, so
 * one must exist before these tests run.
 */
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "CaseName.h"
#include "ColorSwatch.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct SwatchCase {
    const char* name;
    QSize size;
    // Red sits in the low byte and blue in the third: 0x563412 is red 0x12, green 0x34, blue 0x56.
    std::int32_t color;
    QColor fill;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SwatchCase.
void PrintTo(const SwatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class ColorSwatchPainting : public testing::TestWithParam<SwatchCase> {};

// The swatch sits on a magenta parent: every pixel of its area but the coloured block must
// still show the parent.
TEST_P(ColorSwatchPainting, FillsAllButLastColumnAndRow)
{
    const SwatchCase& c = GetParam();
    const QColor behind(255, 0, 255);
    QWidget parent;
    parent.resize(12, 12);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, behind);
    parent.setPalette(palette);
    parent.setAutoFillBackground(true);
    auto* swatch = new ColorSwatch(&parent);
    swatch->setGeometry(QRect(QPoint(3, 2), c.size));
    swatch->setBrushColor(c.color);

    const QImage image = parent.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The loops use widget coordinates as pixel coordinates, which holds only at a device pixel
    // ratio of 1.
    ASSERT_EQ(image.size(), parent.size());
    // A 5x5 swatch at (3, 2) gives a 4x4 block, x 3 to 6 and y 2 to 5; column 7 and row 6 must
    // stay magenta.
    const QRect block(swatch->pos(), c.size - QSize(1, 1));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor expected = block.contains(x, y) ? c.fill : behind;
            ASSERT_EQ(image.pixelColor(x, y), expected) << "pixel " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Swatches, ColorSwatchPainting,
    testing::Values(SwatchCase{"Red5x5", {5, 5}, 0x0000FF, QColor(255, 0, 0)},
                    SwatchCase{"Green4x5", {4, 5}, 0x00FF00, QColor(0, 255, 0)},
                    SwatchCase{"Blue5x5", {5, 5}, 0xFF0000, QColor(0, 0, 255)},
                    SwatchCase{"Mixed4x5", {4, 5}, 0x563412, QColor(0x12, 0x34, 0x56)}),
    caseName);

TEST(ColorSwatchTest, ReportsPressWithButtonAtOnce)
{
    ColorSwatch swatch;
    swatch.resize(5, 5);
    QSignalSpy spy(&swatch, &ColorSwatch::pressed);

    QTest::mousePress(&swatch, Qt::LeftButton);
    ASSERT_EQ(spy.size(), 1) << "reported on the press, before any release";
    EXPECT_EQ(spy.at(0).at(0).value<Qt::MouseButton>(), Qt::LeftButton);
    QTest::mouseRelease(&swatch, Qt::LeftButton);

    QTest::mousePress(&swatch, Qt::RightButton);
    // Exactly two also proves that the left button's release emitted nothing.
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy.at(1).at(0).value<Qt::MouseButton>(), Qt::RightButton);
    QTest::mouseRelease(&swatch, Qt::RightButton);
}

// The toolbar's form sets the colour by the property's name; so set, it is the one painted.
TEST(ColorSwatchTest, ColourSetByNameIsPainted)
{
    ColorSwatch swatch;
    swatch.resize(5, 5);
    // setProperty() returns true only for a declared property; an unknown name would become a
    // dynamic one and return false.
    ASSERT_TRUE(swatch.setProperty("brushColor", 0x563412));
    EXPECT_EQ(swatch.brushColor(), 0x563412);
    EXPECT_EQ(swatch.grab().toImage().pixelColor(1, 1), QColor(0x12, 0x34, 0x56));
}

} // namespace
