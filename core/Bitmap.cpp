/*
 * Keeps a 32-bit image and draws pen strokes into it in software. moveTo sets the pen position;
 * lineTo draws from there, moves the position to the end point and returns the rectangle of pixels
 * it touched, empty if there were none. Widths up to 1 go to an integer line walker, larger ones
 * to a span filler, and both clip before they touch memory. A new image is whitened lazily:
 * m_whitePending marks pixels that are still undefined, and partial writes must call
 * whitenIfPending first, while writes that cover the whole image just clear the flag.
 */
#include "Bitmap.h"

#include "BgrColor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Differences of 32-bit coordinates need up to 33 bits with their sign, so doubled products of two
// of them can exceed 64 bits.
__extension__ typedef __int128 Wide;

// C++ division truncates towards zero, so the quotient is lowered by one when there is a remainder
// and the signs differ: -7 / 2 gives -3, corrected to -4.
Wide floorDiv(Wide a, Wide b)
{
    Wide q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

Wide ceilDiv(Wide a, Wide b)
{
    return -floorDiv(-a, b);
}

// Steps i (0 <= i < n) of a thin line whose minor offset is k(i) = floor((2*i*minor + major) /
// (2*major)): the first step with k(i) >= kMin and the last with k(i) <= kMax.
void minorStepRange(Wide major, Wide minor, Wide kMin, Wide kMax, Wide& first, Wide& last)
{
    // With no minor movement k(i) is 0 at every step, so either the whole range stays or it is
    // made empty by first > last. This also avoids dividing by zero below.
    if (minor == 0) {
        if (kMin > 0 || kMax < 0) {
            first = 1;
            last = 0;
        }
        return;
    }
    // Solves both conditions for i and only ever narrows the range passed in. With major 10, minor
    // 4 and kMin = kMax = 1, first is ceil(10 / 8) = 2 and last is ceil(30 / 8) - 1 = 3; k(1) is
    // 0, k(2) and k(3) are 1, and k(4) is 2.
    first = std::max(first, ceilDiv(2 * major * kMin - major, 2 * minor));
    last = std::min(last, ceilDiv(2 * major * (kMax + 1) - major, 2 * minor) - 1);
}

} // namespace

Bitmap::Bitmap(int width, int height, int bitsPerPixel) : m_bitsPerPixel(bitsPerPixel)
{
    setSize(width, height);
}

void Bitmap::setSize(int width, int height)
{
    m_whitePending = false;
    if (width <= 0 || height <= 0) {
        m_image = QImage();
        return;
    }
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        throw std::bad_alloc();
    m_image = std::move(image);
    // QImage leaves the new pixels uninitialised. The fill is put off because a full-size copyFrom
    // or fillWhite would overwrite it anyway.
    m_whitePending = true;
}

void Bitmap::whitenIfPending() const
{
    if (m_whitePending) {
        m_whitePending = false;
        m_image.fill(0xFFFFFFFFu);
    }
}

// Takes over pixels and depth only; pen colour, width and position stay as they are.
void Bitmap::assignPixels(const Bitmap& other)
{
    m_image = other.image();
    m_whitePending = false;
    m_bitsPerPixel = other.m_bitsPerPixel;
}

// A negative width is ignored and the old one kept; 0 is accepted and draws like 1.
void Bitmap::setPenWidth(std::int32_t width)
{
    if (width >= 0)
        m_penWidth = width;
}

void Bitmap::moveTo(std::int32_t x, std::int32_t y)
{
    m_posX = x;
    m_posY = y;
}

QRect Bitmap::lineTo(std::int32_t x, std::int32_t y)
{
    const std::int64_t x1 = m_posX;
    const std::int64_t y1 = m_posY;
    // The position moves even if there is no image or the line falls outside it, so the next
    // segment still starts at the right point.
    m_posX = x;
    m_posY = y;
    if (m_image.isNull())
        return {};
    whitenIfPending();
    if (m_penWidth <= 1)
        return thinLine(x1, y1, x, y);
    return wideLine(x1, y1, x, y);
}

void Bitmap::fillWhite(const QRect& rect)
{
    const QRect r = rect.intersected(m_image.rect());
    if (r.isEmpty())
        return;
    if (r == m_image.rect()) {
        m_whitePending = false;
        m_image.fill(0xFFFFFFFFu);
        return;
    }
    whitenIfPending();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        std::fill(row + r.left(), row + r.right() + 1, 0xFFFFFFFFu);
    }
}

void Bitmap::copyFrom(const QImage& picture)
{
    if (m_image.isNull() || picture.isNull())
        return;
    // Same size and format: the QImage is shared instead of copied, and Qt makes a private copy at
    // the first write.
    if (picture.size() == m_image.size() && picture.format() == QImage::Format_RGB32) {
        m_image = picture;
        m_whitePending = false;
        return;
    }
    // The picture may cover only part of the image, so the rest must be white before the top left
    // corner is overwritten.
    whitenIfPending();
    const QImage converted = picture.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(width(), converted.width());
    const int h = std::min(height(), converted.height());
    for (int y = 0; y < h; ++y)
        std::copy_n(reinterpret_cast<const QRgb*>(converted.constScanLine(y)), w,
                    reinterpret_cast<QRgb*>(m_image.scanLine(y)));
}

// One pixel wide, Bresenham's pixels from the start point up to but not including the end
// point, so that the next segment of a stroke sets that pixel and no join has a gap. Only
// the steps that fall inside the image are walked, whatever the coordinates.
QRect Bitmap::thinLine(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2)
{
    const std::int64_t adx = x2 > x1 ? x2 - x1 : x1 - x2;
    const std::int64_t ady = y2 > y1 ? y2 - y1 : y1 - y2;
    const bool xMajor = adx >= ady;
    const std::int64_t major = xMajor ? adx : ady;
    const std::int64_t minor = xMajor ? ady : adx;
    if (major == 0)
        return {};
    const int sMajor = (xMajor ? x2 >= x1 : y2 >= y1) ? 1 : -1;
    const int sMinor = (xMajor ? y2 >= y1 : x2 >= x1) ? 1 : -1;
    const std::int64_t startMajor = xMajor ? x1 : y1;
    const std::int64_t startMinor = xMajor ? y1 : x1;
    const std::int64_t limMajor = xMajor ? width() : height();
    const std::int64_t limMinor = xMajor ? height() : width();

    Wide first = 0;
    Wide last = major - 1;
    // Major coordinate startMajor + sMajor * i within [0, limMajor).
    if (sMajor > 0) {
        first = std::max<Wide>(first, -startMajor);
        last = std::min<Wide>(last, limMajor - 1 - startMajor);
    } else {
        first = std::max<Wide>(first, startMajor - (limMajor - 1));
        last = std::min<Wide>(last, startMajor);
    }
    // Minor coordinate startMinor + sMinor * k(i) within [0, limMinor).
    const Wide kMin = sMinor > 0 ? -startMinor : startMinor - (limMinor - 1);
    // The bounds count steps away from the start. Going up from row 12 in an image of 10 rows, k
    // must be 3 to 12, which are rows 9 down to 0.
    const Wide kMax = sMinor > 0 ? limMinor - 1 - startMinor : startMinor;
    minorStepRange(major, minor, kMin, kMax, first, last);
    if (first > last)
        return {};

    // Computes the Bresenham state directly at the first visible step, so clipping does not shift
    // the pixels. From (-3, 0) to (7, 4), first is 3 and num0 is 34: k = 1 and rem = 14, so
    // drawing starts at (0, 1).
    const Wide num0 = 2 * first * minor + major;
    std::int64_t k = static_cast<std::int64_t>(num0 / (2 * major));
    std::int64_t rem = static_cast<std::int64_t>(num0 % (2 * major));
    const std::int64_t twoMajor = 2 * major;
    const std::int64_t twoMinor = 2 * minor;

    const QRgb colour = BgrColor(m_penColor).rgb();
    uchar* bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();

    const auto stepFirst = static_cast<std::int64_t>(first);
    const auto stepLast = static_cast<std::int64_t>(last);
    std::int64_t a = startMajor + sMajor * stepFirst;
    std::int64_t b = startMinor + sMinor * k;
    const std::int64_t firstA = a;
    const std::int64_t firstB = b;
    for (std::int64_t i = stepFirst; i <= stepLast; ++i) {
        const std::int64_t x = xMajor ? a : b;
        const std::int64_t y = xMajor ? b : a;
        reinterpret_cast<QRgb*>(bits + y * stride)[x] = colour;
        // Leaving before the advance keeps a and b on the last drawn pixel, which the returned
        // rectangle needs.
        if (i == stepLast)
            break;
        a += sMajor;
        rem += twoMinor;
        if (rem >= twoMajor) {
            rem -= twoMajor;
            b += sMinor;
        }
    }
    const int ax = static_cast<int>(xMajor ? firstA : firstB);
    const int ay = static_cast<int>(xMajor ? firstB : firstA);
    const int bx = static_cast<int>(xMajor ? a : b);
    const int by = static_cast<int>(xMajor ? b : a);
    return QRect(QPoint(std::min(ax, bx), std::min(ay, by)),
                 QPoint(std::max(ax, bx), std::max(ay, by)));
}

// Width 2 or more: every pixel whose centre lies within half the width of the segment, which
// gives round ends, exactly w rows (or columns) for a horizontal (vertical) segment and joins
// without gaps. Even widths sit half a pixel up and left so that they still cover w rows.
// Rows are filled span by span and only rows inside the image are visited.
QRect Bitmap::wideLine(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2)
{
    const double r = m_penWidth / 2.0;
    const double r2 = r * r;
    // Width 4 at y = 10 has its centre at 9.5 and radius 2, so it covers rows 8 to 11; width 3
    // stays at 10 and covers 9 to 11.
    const double shift = (m_penWidth % 2 == 0) ? -0.5 : 0.0;
    const double ax = static_cast<double>(x1) + shift;
    const double ay = static_cast<double>(y1) + shift;
    const double bx = static_cast<double>(x2) + shift;
    const double by = static_cast<double>(y2) + shift;
    const double dx = bx - ax;
    const double dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    const double rLen = r * std::sqrt(len2);

    const double top = std::max(0.0, std::ceil(std::min(ay, by) - r));
    const double bottom =
        std::min(static_cast<double>(height() - 1), std::floor(std::max(ay, by) + r));
    if (top > bottom)
        return {};

    const QRgb colour = BgrColor(m_penColor).rgb();
    uchar* bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    const double maxX = width() - 1;
    constexpr double inf = std::numeric_limits<double>::infinity();
    int minX = std::numeric_limits<int>::max();
    int maxXDrawn = std::numeric_limits<int>::min();
    int minY = 0;
    int maxY = -1;

    for (int y = static_cast<int>(top); y <= static_cast<int>(bottom); ++y) {
        // The shape is convex, so each row is a single span. It starts empty and is widened by the
        // disc at either end and by the body between them.
        double lo = inf;
        double hi = -inf;
        const double va = y - ay;
        if (va * va <= r2) {
            const double h = std::sqrt(r2 - va * va);
            lo = std::min(lo, ax - h);
            hi = std::max(hi, ax + h);
        }
        const double vb = y - by;
        if (vb * vb <= r2) {
            const double h = std::sqrt(r2 - vb * vb);
            lo = std::min(lo, bx - h);
            hi = std::max(hi, bx + h);
        }
        // Without length there is only the disc, so a wide pen leaves a dot where thinLine draws
        // nothing.
        if (len2 > 0) {
            // The body: points whose projection falls on the segment (0 <= u.d <= |d|^2) and
            // whose distance from its line is at most r (|u x d| <= r|d|), u = (x - ax, va).
            double ulo = -inf;
            double uhi = inf;
            bool inside = true;
            if (dx != 0) {
                double p = (-va * dy) / dx;
                double q = (len2 - va * dy) / dx;
                if (p > q)
                    std::swap(p, q);
                ulo = std::max(ulo, p);
                uhi = std::min(uhi, q);
            } else {
                // For a vertical segment the projection does not depend on x, so the row is
                // accepted or rejected as a whole.
                const double t = va * dy;
                inside = t >= 0 && t <= len2;
            }
            if (dy != 0) {
                double p = (va * dx - rLen) / dy;
                double q = (va * dx + rLen) / dy;
                if (p > q)
                    std::swap(p, q);
                ulo = std::max(ulo, p);
                uhi = std::min(uhi, q);
            } else {
                inside = inside && std::abs(va) <= r;
            }
            if (inside && ulo <= uhi) {
                lo = std::min(lo, ax + ulo);
                hi = std::max(hi, ax + uhi);
            }
        }
        // Clamping before the casts keeps the values within int. A row with no span still has lo =
        // inf and hi = -inf, and fails the test below.
        const double left = std::max(0.0, std::ceil(lo));
        const double right = std::min(maxX, std::floor(hi));
        if (!(left <= right))
            continue;
        const int l = static_cast<int>(left);
        const int rr = static_cast<int>(right);
        auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
        std::fill(row + l, row + rr + 1, colour);
        minX = std::min(minX, l);
        maxXDrawn = std::max(maxXDrawn, rr);
        // maxY below minY means that no row has been drawn yet, so this one becomes the top.
        if (maxY < minY)
            minY = y;
        maxY = y;
    }
    if (maxY < minY)
        return {};
    return QRect(QPoint(minX, minY), QPoint(maxXDrawn, maxY));
}
