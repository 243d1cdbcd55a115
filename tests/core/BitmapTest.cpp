/*
 * Draws on small Bitmap objects and judges the result by reading pixels back, not by looking at
 * internal state. The helpers at the top turn an image into a list of drawn points, and that list
 * into a bounding box. The thin, wide, clipping and huge-coordinate tests build on a stateful pen:
 * a width is set, moveTo places the pen, and lineTo draws from there to the given point, which
 * becomes the next start. Later tests check the rectangle lineTo returns, pixel sharing between
 * copies, and white fills.
 */
#include "Bitmap.h"

#include <gtest/gtest.h>

#include <QPoint>
#include <QSet>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Marks an untouched pixel. A drawn pixel is recognised only by differing from this value, so
// these tests never draw with a white pen.
constexpr QRgb White = 0xFFFFFFFFu;

// Scans row by row, so the points come out ordered by y and then by x.
std::vector<QPoint> setPixels(const Bitmap& bmp)
{
    std::vector<QPoint> out;
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x)
            if (bmp.pixel(x, y) != White)
                out.emplace_back(x, y);
    return out;
}

// Uniting with a null QRect gives the other rectangle, so the first point sets the box. An empty
// list returns the null rectangle.
QRect boundsOf(const std::vector<QPoint>& pts)
{
    QRect r;
    for (const QPoint& p : pts)
        r |= QRect(p, QSize(1, 1));
    return r;
}

// Leaves the pen colour alone, but the width stays set on the bitmap for later segments.
void drawSegment(Bitmap& bmp, int width, QPoint a, QPoint b)
{
    bmp.setPenWidth(width);
    bmp.moveTo(a.x(), a.y());
    bmp.lineTo(b.x(), b.y());
}

// Also true when both points are the same, which the zero-length case relies on.
bool eightAdjacent(QPoint a, QPoint b)
{
    return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1;
}

} // namespace

TEST(BitmapTest, NewImageIsWhiteWithBlackOnePixelPen)
{
    Bitmap bmp(7, 5);
    EXPECT_EQ(bmp.image().format(), QImage::Format_RGB32);
    EXPECT_TRUE(setPixels(bmp).empty());
    EXPECT_EQ(bmp.penColor(), 0);
    EXPECT_EQ(bmp.penWidth(), 1);
    EXPECT_EQ(bmp.bitsPerPixel(), 32);
}

TEST(BitmapTest, PenColourHasRedInTheLowestByte)
{
    Bitmap bmp(4, 1);
    bmp.setPenColor(0x0000FF);
    // The image is 4 pixels wide and the end pixel is left out, so ending at x = 4 covers columns
    // 0 to 3, including the pixel read below.
    drawSegment(bmp, 1, {0, 0}, {4, 0});
    EXPECT_EQ(bmp.pixel(0, 0), qRgb(255, 0, 0));
    bmp.setPenColor(0x123456);
    drawSegment(bmp, 1, {0, 0}, {4, 0});
    EXPECT_EQ(bmp.pixel(3, 0), qRgb(0x56, 0x34, 0x12));
}

TEST(BitmapTest, NegativeWidthIsRefusedAndZeroIsKept)
{
    Bitmap bmp(2, 2);
    bmp.setPenWidth(7);
    bmp.setPenWidth(-3);
    EXPECT_EQ(bmp.penWidth(), 7);
    bmp.setPenWidth(0);
    EXPECT_EQ(bmp.penWidth(), 0);
}

// Thin segments in every direction and slope: the start pixel is set, the end pixel is not,
// exactly max(|dx|, |dy|) pixels form an 8-connected chain that ends next to the end point.
class ThinLineTest : public ::testing::TestWithParam<std::pair<int, QPoint>> {};

TEST_P(ThinLineTest, SetsAChainFromStartUpToButNotIncludingTheEnd)
{
    const auto [width, delta] = GetParam();
    // The longest step is 17, so from (20, 20) the points stay between 3 and 37 and clipping can't
    // lower the pixel count.
    Bitmap bmp(41, 41);
    const QPoint a(20, 20);
    const QPoint b = a + delta;
    drawSegment(bmp, width, a, b);
    const auto pts = setPixels(bmp);
    // A step of (17, 5) must give 17 pixels, and a step of (0, 0) none.
    EXPECT_EQ(static_cast<int>(pts.size()), std::max(std::abs(delta.x()), std::abs(delta.y())));
    // With a zero step the start is also the end, so it must stay white.
    EXPECT_EQ(bmp.pixel(a.x(), a.y()) != White, a != b);
    EXPECT_EQ(bmp.pixel(b.x(), b.y()), White);
    // Walk the chain from the start: every pixel must be reached, and the end must be next.
    QSet<QPoint> left(pts.begin(), pts.end());
    QPoint cur = a;
    left.remove(cur);
    while (!left.isEmpty()) {
        bool moved = false;
        // The pixel is copied to cur before it is removed, and the loop is left at once, because
        // removal invalidates the iteration. The const view avoids detaching the set.
        for (const QPoint& p : std::as_const(left)) {
            if (eightAdjacent(p, cur)) {
                cur = p;
                left.remove(p);
                moved = true;
                break;
            }
        }
        // Has to abort rather than just record a failure: without a neighbour the set never
        // shrinks and the while loop would not end.
        ASSERT_TRUE(moved) << "gap after " << cur.x() << "," << cur.y();
    }
    EXPECT_TRUE(eightAdjacent(cur, b));
}

// Each pair is a pen width and a step from start to end. The width 0 rows expect the same chain as
// width 1.
INSTANTIATE_TEST_SUITE_P(
    EightDirections, ThinLineTest,
    ::testing::Values(std::pair{1, QPoint(10, 0)}, std::pair{1, QPoint(-10, 0)},
                      std::pair{1, QPoint(0, 10)}, std::pair{1, QPoint(0, -10)},
                      std::pair{1, QPoint(10, 10)}, std::pair{1, QPoint(-10, -10)},
                      std::pair{1, QPoint(10, -10)}, std::pair{1, QPoint(-10, 10)},
                      std::pair{1, QPoint(17, 5)}, std::pair{1, QPoint(-17, -5)},
                      std::pair{1, QPoint(5, -17)}, std::pair{1, QPoint(-5, 17)},
                      std::pair{0, QPoint(13, 4)}, std::pair{0, QPoint(-1, 0)},
                      std::pair{0, QPoint(0, 0)}, std::pair{1, QPoint(1, -1)}));

// Each segment leaves out its end pixel, but the next one starts there and sets it. Only the last
// point of the polyline has no successor, and points equal to it are skipped for that reason. It
// isn't required to be white, since an earlier segment may cross it.
TEST(BitmapTest, ThinStrokeDrawnEitherWayLeavesOnlyItsLastEndPixelUnset)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(2, 37);
    for (int trial = 0; trial < 200; ++trial) {
        Bitmap bmp(40, 40);
        bmp.setPenWidth(1);
        std::vector<QPoint> pts{{coord(rng), coord(rng)}};
        bmp.moveTo(pts[0].x(), pts[0].y());
        for (int i = 0; i < 6; ++i) {
            pts.emplace_back(coord(rng), coord(rng));
            bmp.lineTo(pts.back().x(), pts.back().y());
        }
        for (std::size_t i = 0; i + 1 < pts.size(); ++i)
            if (pts[i] != pts.back()) {
                ASSERT_NE(bmp.pixel(pts[i].x(), pts[i].y()), White) << "trial " << trial;
            }
    }
}

// A horizontal segment of width w covers exactly w rows, a vertical one w columns; a
// zero-length one paints a dot w pixels across, round from width 4 on.
class WideLineTest : public ::testing::TestWithParam<int> {};

TEST_P(WideLineTest, CoversExactlyItsWidthWithRoundEnds)
{
    const int w = GetParam();
    {
        Bitmap bmp(80, 80);
        drawSegment(bmp, w, {20, 40}, {60, 40});
        const QRect r = boundsOf(setPixels(bmp));
        EXPECT_EQ(r.height(), w);
        // Width 5 covers rows 38 to 42, which add up to 80. An even width can't be centred on a
        // pixel row: width 4 on rows 38 to 41 adds up to 79, hence the tolerance of 1.
        EXPECT_LE(std::abs((r.top() + r.bottom()) - 80), 1); // centred on y = 40
        if (w >= 5) {
            EXPECT_EQ(bmp.pixel(r.left(), r.top()), White) << "square end";
            EXPECT_NE(bmp.pixel(20, 40), White);
        }
    }
    {
        Bitmap bmp(80, 80);
        drawSegment(bmp, w, {40, 60}, {40, 20});
        EXPECT_EQ(boundsOf(setPixels(bmp)).width(), w);
    }
    {
        Bitmap bmp(80, 80);
        drawSegment(bmp, w, {40, 40}, {40, 40});
        const QRect r = boundsOf(setPixels(bmp));
        EXPECT_EQ(r.width(), w);
        EXPECT_EQ(r.height(), w);
        // The corner of the dot's box is painted at widths 2 and 3 and stays white from 4 on.
        EXPECT_EQ(bmp.pixel(r.left(), r.top()) == White, w >= 4);
    }
}

// The upper bound is excluded, so widths 2 to 15 run.
INSTANTIATE_TEST_SUITE_P(Widths, WideLineTest, ::testing::Range(2, 16));

TEST(BitmapTest, WideStrokeJoinsWithoutGapsOrNotches)
{
    // Every pixel whose centre lies within the half width (less half a pixel) of the
    // polyline's path must be set, sharp turns included.
    const std::vector<QPoint> path{{10, 10}, {50, 12}, {15, 40}, {55, 55}, {54, 10}};
    for (int w : {2, 3, 6, 9, 15}) {
        Bitmap bmp(70, 70);
        bmp.setPenWidth(w);
        bmp.moveTo(path[0].x(), path[0].y());
        for (std::size_t i = 1; i < path.size(); ++i)
            bmp.lineTo(path[i].x(), path[i].y());
        // An even pen is centred half a pixel up and left. For width 6 at y = 40 the centre is
        // 39.5 and the reach 2.5, giving rows 37 to 42.
        const double shift = (w % 2 == 0) ? -0.5 : 0.0;
        const double reach = w / 2.0 - 0.5;
        for (std::size_t i = 1; i < path.size(); ++i) {
            // The longest segment is about 45 pixels, so samples lie less than half a pixel apart.
            for (double t = 0; t <= 1.0; t += 0.01) {
                const double cx = path[i - 1].x() + t * (path[i].x() - path[i - 1].x()) + shift;
                const double cy = path[i - 1].y() + t * (path[i].y() - path[i - 1].y()) + shift;
                for (int y = int(cy - reach) - 1; y <= int(cy + reach) + 1; ++y)
                    for (int x = int(cx - reach) - 1; x <= int(cx + reach) + 1; ++x)
                        if (std::hypot(x - cx, y - cy) <= reach) {
                            ASSERT_NE(bmp.pixel(x, y), White)
                                << "w=" << w << " at " << x << "," << y;
                        }
            }
        }
    }
}

// Drawing on a small image must give exactly the middle of the same drawing on a larger one:
// clipping changes nothing but what lies outside, at every edge, thin and wide.
TEST(BitmapTest, ClippingEqualsCroppingALargerDrawing)
{
    std::mt19937 rng(11);
    const int w = 23;
    const int h = 17;
    std::uniform_int_distribution<int> cx(-30, w + 30);
    std::uniform_int_distribution<int> cy(-30, h + 30);
    std::uniform_int_distribution<int> width(0, 9);
    for (int trial = 0; trial < 1500; ++trial) {
        const QPoint a(cx(rng), cy(rng));
        const QPoint b(cx(rng), cy(rng));
        const int pw = width(rng);
        Bitmap small(w, h);
        // The margin of 40 keeps the large drawing unclipped: coordinates from -30 to w + 30 land
        // at 10 to 93 in a width of 103, while the widest pen is 9.
        Bitmap big(w + 80, h + 80);
        drawSegment(small, pw, a, b);
        drawSegment(big, pw, a + QPoint(40, 40), b + QPoint(40, 40));
        ASSERT_EQ(small.image(), big.image().copy(40, 40, w, h))
            << "width " << pw << " from " << a.x() << "," << a.y() << " to " << b.x() << ","
            << b.y();
    }
}

TEST(BitmapTest, HugeCoordinatesDrawOnlyTheClippedPartOnTheLine)
{
    for (int pw : {1, 3, 8}) {
        Bitmap bmp(300, 200);
        drawSegment(bmp, pw, {10, 10}, {INT_MAX, INT_MIN});
        EXPECT_NE(bmp.pixel(10, 10), White);
        // The line through (10,10) towards (INT_MAX, INT_MIN): every pixel within reach of it.
        const double dx = double(INT_MAX) - 10;
        // This is -2147483658, which does not fit in a 32-bit int, so the subtraction is done in
        // double.
        const double dy = double(INT_MIN) - 10;
        const double len = std::hypot(dx, dy);
        for (const QPoint& p : setPixels(bmp)) {
            // The cross product divided by the length is the distance of the pixel from the
            // infinite line.
            const double dist = std::abs((p.x() - 10) * dy - (p.y() - 10) * dx) / len;
            ASSERT_LE(dist, pw / 2.0 + 1.0) << "width " << pw;
        }
    }
    Bitmap bmp(50, 50);
    // Here the difference between the ends, 4294967295, exceeds an int in both directions.
    drawSegment(bmp, 5, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX});
    EXPECT_NE(bmp.pixel(25, 25), White);
    drawSegment(bmp, 1, {INT_MIN, 7}, {INT_MAX, 7});
    EXPECT_NE(bmp.pixel(0, 7), White);
    EXPECT_NE(bmp.pixel(49, 7), White);
}

TEST(BitmapTest, LineToReturnsTheChangedRectangle)
{
    Bitmap bmp(100, 100);
    bmp.setPenColor(0x0000FF);
    drawSegment(bmp, 5, {10, 20}, {30, 25});
    bmp.moveTo(10, 20);
    Bitmap blank(100, 100);
    blank.setPenWidth(5);
    blank.moveTo(10, 20);
    // The rectangle must be the tight box around the pixels the same segment set in the first
    // bitmap.
    const QRect changed = blank.lineTo(30, 25);
    EXPECT_EQ(changed, boundsOf(setPixels(bmp)));
    blank.moveTo(-50, -50);
    EXPECT_TRUE(blank.lineTo(-10, -60).isEmpty());
}

TEST(BitmapTest, CopiesSharePixelsUntilTheFirstChange)
{
    Bitmap screen(64, 48);
    drawSegment(screen, 3, {0, 0}, {63, 47});
    Bitmap draw;
    draw.assignPixels(screen);
    // constBits doesn't detach a QImage, so equal pointers prove the pixels are shared.
    EXPECT_EQ(draw.image().constBits(), screen.image().constBits());
    drawSegment(draw, 9, {0, 47}, {63, 0});
    EXPECT_NE(draw.image().constBits(), screen.image().constBits());
    EXPECT_EQ(screen.pixel(0, 47), White);
    EXPECT_NE(draw.pixel(0, 47), White);
}

TEST(BitmapTest, FillWhiteClipsToTheImage)
{
    Bitmap bmp(10, 10);
    drawSegment(bmp, 15, {5, 5}, {5, 5});
    // Clipped to the image this is columns 0 to 4 in all ten rows, so (4, 9) is cleared and (5, 5)
    // is kept.
    bmp.fillWhite(QRect(-5, -5, 10, 100));
    EXPECT_EQ(bmp.pixel(4, 9), White);
    EXPECT_NE(bmp.pixel(5, 5), White);
    bmp.fillWhite(QRect(0, 0, 10, 10));
    EXPECT_TRUE(setPixels(bmp).empty());
}
