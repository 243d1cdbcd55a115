// Segments with any coordinates and widths, INT_MIN to INT_MAX, drawn with the pen on a small
// image, live and through the drawing surface, then replayed from the log. Checks that no
// segment writes outside the image (AddressSanitizer) or takes long, that the pixels are those
// of the line the pen stands for, that the changed and repainted rectangles hold every changed
// pixel, and that the surface and a replay of the log give the live drawing's pixels.
//
// Input: width and height bytes (1 + b % 64 each), then segments, each a flags byte and the
// values its flags ask for, in this order:
//   bit 3: a new pen colour follows (4 bytes), else the previous one stays;
//   the pen width, one signed byte when bit 2 is set, else 4 bytes;
//   bit 0 clear: the start point; set: the segment starts where the last one ended;
//   the end point. Coordinates are one signed byte each when bit 1 is set, else 4 bytes.
//   bits 4-5: the buttons held, left, right or both, for the drawing surface.
// Multi-byte values are little-endian two's complement.
#include "BgrColor.h"
#include "Bitmap.h"
#include "DrawingSurface.h"
#include "FixedPen.h"
#include "FuzzSupport.h"
#include "StrokeList.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace {

__extension__ typedef __int128 Wide;

constexpr int maxSegments = 32;
// A segment visits at most the image's rows, or its width in steps, whatever its coordinates;
// this is thousands of times that, and generous to a machine busy with other work.
constexpr auto slowSegment = std::chrono::milliseconds(50);
// Past this the wide reference's 128-bit products could overflow.
constexpr std::int64_t referenceLimit = std::int64_t{1} << 28;

enum class Cover { Out, In, Either };

Wide absolute(Wide v)
{
    return v < 0 ? -v : v;
}

// One pixel wide: step i along the major axis, 0 <= i < major, so the end point itself is
// left to the next segment, sets the minor offset floor((2 i minor + major) / (2 major)).
// Asked pixel by pixel rather than walked, so the walk's clipping has nothing to agree with.
Cover thinCover(const StrokeSegment& line, Wide px, Wide py)
{
    const Wide dx = Wide{line.x2} - line.x1;
    const Wide dy = Wide{line.y2} - line.y1;
    const bool xMajor = absolute(dx) >= absolute(dy);
    const Wide major = xMajor ? absolute(dx) : absolute(dy);
    const Wide minor = xMajor ? absolute(dy) : absolute(dx);
    if (major == 0)
        return Cover::Out;
    const Wide along = xMajor ? px - line.x1 : py - line.y1;
    const Wide across = xMajor ? py - line.y1 : px - line.x1;
    const Wide i = (xMajor ? dx : dy) >= 0 ? along : -along;
    const Wide k = (xMajor ? dy : dx) >= 0 ? across : -across;
    if (i < 0 || i >= major || k < 0)
        return Cover::Out;
    const Wide twice = 2 * i * minor + major;
    return 2 * major * k <= twice && twice < 2 * major * (k + 1) ? Cover::In : Cover::Out;
}

// Two or more wide: every pixel whose centre lies within half the width of the segment, an
// even width's segment moved half a pixel up and left. Worked in doubled coordinates, where
// all of that is whole and the half width is the width.
Cover wideCover(const StrokeSegment& line, std::int32_t width, Wide px, Wide py)
{
    const Wide shift = width % 2 == 0 ? 1 : 0;
    const Wide ax = 2 * Wide{line.x1} - shift;
    const Wide ay = 2 * Wide{line.y1} - shift;
    const Wide bx = 2 * Wide{line.x2} - shift;
    const Wide by = 2 * Wide{line.y2} - shift;
    const Wide qx = 2 * px;
    const Wide qy = 2 * py;
    const Wide dx = bx - ax;
    const Wide dy = by - ay;
    const Wide ux = qx - ax;
    const Wide uy = qy - ay;
    const Wide length2 = dx * dx + dy * dy;
    const Wide along = ux * dx + uy * dy;
    // The squared distance is num / den.
    Wide num;
    Wide den = 1;
    if (length2 == 0 || along <= 0) {
        num = ux * ux + uy * uy;
    } else if (along >= length2) {
        num = (qx - bx) * (qx - bx) + (qy - by) * (qy - by);
    } else {
        const Wide cross = ux * dy - uy * dx;
        num = cross * cross;
        den = length2;
    }
    const Wide excess = num - Wide{width} * width * den;
    // The code under test works in doubles, which round at about 2^-52 of the largest value
    // involved: a centre that close to the edge may fall either way.
    const Wide reach =
        std::max({absolute(ax), absolute(ay), absolute(bx), absolute(by), qx, qy}) + width;
    const long double band = static_cast<long double>(reach) * static_cast<long double>(reach) *
                             static_cast<long double>(den) * 0x1p-40L;
    if (static_cast<long double>(absolute(excess)) <= band)
        return Cover::Either;
    return excess < 0 ? Cover::In : Cover::Out;
}

QByteArray describe(const StrokeSegment& line, std::int32_t requestedWidth, const QImage& image)
{
    return QByteArray("segment (") + QByteArray::number(line.x1) + "," +
           QByteArray::number(line.y1) + ")-(" + QByteArray::number(line.x2) + "," +
           QByteArray::number(line.y2) + ") colour 0x" +
           QByteArray::number(static_cast<std::uint32_t>(line.color), 16) + " width " +
           QByteArray::number(line.width) + " (asked " + QByteArray::number(requestedWidth) +
           ") on " + QByteArray::number(image.width()) + "x" + QByteArray::number(image.height());
}

void checkSegment(const QImage& before, const QImage& after, const StrokeSegment& line,
                  std::int32_t requestedWidth, const QRect& changed, const QRect& repainted)
{
    const bool thin = line.width <= 1;
    const bool reference =
        thin || std::max({std::abs(std::int64_t{line.x1}), std::abs(std::int64_t{line.y1}),
                          std::abs(std::int64_t{line.x2}), std::abs(std::int64_t{line.y2})}) <=
                    referenceLimit;
    const QRgb colour = BgrColor(line.color).rgb();
    for (int y = 0; y < after.height(); ++y) {
        const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* now = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        for (int x = 0; x < after.width(); ++x) {
            if (now[x] != was[x] && !changed.contains(x, y))
                fuzzFailure("pixel (%d,%d) changed outside the rectangle lineTo returned, "
                            "(%d,%d)-(%d,%d): %s",
                            x, y, changed.left(), changed.top(), changed.right(), changed.bottom(),
                            describe(line, requestedWidth, after).constData());
            if (now[x] != was[x] && !repainted.contains(x, y))
                fuzzFailure("pixel (%d,%d) changed outside the rectangle the surface repainted, "
                            "(%d,%d)-(%d,%d): %s",
                            x, y, repainted.left(), repainted.top(), repainted.right(),
                            repainted.bottom(), describe(line, requestedWidth, after).constData());
            if (!reference)
                continue;
            const Cover cover = thin ? thinCover(line, x, y) : wideCover(line, line.width, x, y);
            const bool right = cover == Cover::In    ? now[x] == colour
                               : cover == Cover::Out ? now[x] == was[x]
                                                     : now[x] == was[x] || now[x] == colour;
            if (!right)
                fuzzFailure("pixel (%d,%d) is %08x, was %08x, and should be %s: %s", x, y, now[x],
                            was[x],
                            cover == Cover::In    ? "drawn"
                            : cover == Cover::Out ? "untouched"
                                                  : "either",
                            describe(line, requestedWidth, after).constData());
        }
    }
    if (!changed.isEmpty() && !after.rect().contains(changed))
        fuzzFailure("lineTo returned (%d,%d)-(%d,%d), not inside the image: %s", changed.left(),
                    changed.top(), changed.right(), changed.bottom(),
                    describe(line, requestedWidth, after).constData());
}

bool sameRecord(const StrokeSegment& a, const StrokeSegment& b)
{
    return a.color == b.color && a.width == b.width && a.x1 == b.x1 && a.y1 == b.y1 &&
           a.x2 == b.x2 && a.y2 == b.y2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzBytes in(data, size);
    const int width = 1 + in.byte() % 64;
    const int height = 1 + in.byte() % 64;

    Bitmap live(width, height);
    StrokeList drawn;
    Bitmap surfaceImage(width, height);
    StrokeList logged;
    FixedPen pen;
    DrawingSurface surface(logged, pen);
    surface.setImage(&surfaceImage);
    QRect repainted;
    surface.setRepaint([&repainted](const QRect& rect) { repainted = rect; });

    std::int32_t colour = 0;
    std::int32_t lastX = 0;
    std::int32_t lastY = 0;
    for (int n = 0; n < maxSegments && !in.empty(); ++n) {
        const std::uint8_t flags = in.byte();
        if (flags & 8)
            colour = in.int32();
        const std::int32_t requestedWidth = (flags & 4) ? in.int8() : in.int32();
        const auto coordinate = [&in, flags] { return (flags & 2) ? in.int8() : in.int32(); };
        const bool continues = flags & 1;
        const std::int32_t x1 = continues ? lastX : coordinate();
        const std::int32_t y1 = continues ? lastY : coordinate();
        const std::int32_t x2 = coordinate();
        const std::int32_t y2 = coordinate();
        static constexpr PointerButtons buttons[] = {ButtonLeft, ButtonRight,
                                                     ButtonLeft | ButtonRight};
        const PointerButtons held = buttons[(flags >> 4) % 3];

        live.setPenColor(colour);
        live.setPenWidth(requestedWidth);
        // A continued segment relies on lineTo having moved the pen to its end.
        if (!continues)
            live.moveTo(x1, y1);
        const StrokeSegment line{colour, live.penWidth(), x1, y1, x2, y2};
        const QImage before = live.image().copy();
        const auto start = std::chrono::steady_clock::now();
        const QRect changed = live.lineTo(x2, y2);
        const auto took = std::chrono::steady_clock::now() - start;
        if (took > slowSegment)
            fuzzFailure("lineTo took %lld us: %s",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::microseconds>(took).count()),
                        describe(line, requestedWidth, live.image()).constData());
        drawn.append(line);

        // The colour of the button that does not count is the complement, so a wrong choice
        // shows in the pixels.
        pen.left = held == ButtonLeft ? colour : ~colour;
        pen.right = (held & ButtonRight) ? colour : ~colour;
        pen.width = requestedWidth;
        if (n == 0 || !continues) {
            surface.pointerReleased(ButtonLeft, ButtonNone, lastX, lastY);
            surface.pointerPressed(ButtonLeft, held, x1, y1);
        }
        repainted = QRect();
        surface.pointerMoved(held, x2, y2);
        if (logged.count() != drawn.count() || !sameRecord(logged.item(n), line))
            fuzzFailure("the surface logged another record than the pen drew: %s",
                        describe(line, requestedWidth, live.image()).constData());
        // The window takes the rectangle's size, which must fit in an int as Qt computes it.
        if (!repainted.isEmpty() &&
            (std::int64_t{repainted.right()} - repainted.left() + 1 > INT32_MAX ||
             std::int64_t{repainted.bottom()} - repainted.top() + 1 > INT32_MAX))
            fuzzFailure("the surface asked to repaint (%d,%d)-(%d,%d), whose width or height "
                        "overflows int: %s",
                        repainted.left(), repainted.top(), repainted.right(), repainted.bottom(),
                        describe(line, requestedWidth, live.image()).constData());
        if (surfaceImage.image() != live.image())
            fuzzFailure("the surface drew other pixels than the pen: %s",
                        describe(line, requestedWidth, live.image()).constData());

        checkSegment(before, live.image(), line, requestedWidth, changed, repainted);
        lastX = x2;
        lastY = y2;
    }

    Bitmap replayed(width, height);
    replayStrokes(drawn, replayed);
    if (replayed.image() != live.image())
        fuzzFailure("replaying %zu records gave other pixels than drawing them", drawn.count());
    return 0;
}
