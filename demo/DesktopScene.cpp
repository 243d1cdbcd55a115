/*
 * Builds a fixed sample desktop on an X11 display: a wallpaper on the root window, a bottom panel,
 * a notes window and a slide viewer. The paint functions draw into QImages with Qt and know
 * nothing of X; toPixmap converts a picture to the server's pixel layout, and setBackground
 * installs it as a window's background, so the server itself repaints exposed areas. The
 * constructor sets the order: wallpaper, then the panel, whose strip must be out of the work area,
 * then notes, then slides. It also keeps the positions of the slide's title and bullets, moved
 * from picture to client-area coordinates.
 */
#include "DesktopScene.h"

#include "Wait.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>

// Xlib last: its macros (None, Bool, Status...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

namespace demo {

namespace {

// One value for the panel window's height, its strut and the work area showPanel waits for; the
// wait can only succeed while these agree.
constexpr int kPanelHeight = 32;
// Frames below the toolbar's row, so that nothing of another program covers the toolbar.
constexpr QRect kSlideViewer(130, 62, 790, 520);
// The slide viewer ends at x = 920 (130 + 790), so the notes start 24 pixels to its right, with
// the same top edge. Both are requests: the constructor reads the real geometry back before
// painting.
constexpr QRect kNotes(944, 62, 300, 250);

// Sizes are in pixels, not points, so text keeps its proportion to the fixed pixel layout whatever
// DPI the screen reports.
QFont font(int pixelSize, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// The dark copy goes down first, one pixel right and down, and the white text over it, which keeps
// labels readable on light and dark wallpaper alike. The painter is left with a white pen.
void drawShadowedText(QPainter& p, const QRect& box, const QString& text)
{
    p.setPen(QColor(0, 0, 0, 150));
    p.drawText(box.translated(1, 1), Qt::AlignHCenter | Qt::AlignTop, text);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignHCenter | Qt::AlignTop, text);
}

// Draws in a box 52 wide and 44 high from topLeft. The body starts at y = 6 and is painted after
// the tab, so it hides the tab's lower half.
void drawFolderIcon(QPainter& p, QPoint topLeft, const QColor& colour)
{
    QPainterPath tab;
    tab.addRoundedRect(QRectF(topLeft + QPoint(4, 0), QSizeF(22, 12)), 3, 3);
    p.fillPath(tab, colour.darker(115));
    QPainterPath body;
    body.addRoundedRect(QRectF(topLeft + QPoint(0, 6), QSizeF(52, 38)), 4, 4);
    // Gradient points are in picture coordinates, not relative to the shape, so topLeft has to be
    // added here too.
    QLinearGradient shade(topLeft + QPoint(0, 6), topLeft + QPoint(0, 44));
    shade.setColorAt(0, colour.lighter(115));
    shade.setColorAt(1, colour);
    p.fillPath(body, shade);
}

// Fits the same 52-pixel width as the folder icon, so labels centre under both. It changes the
// painter's pen and brush without restoring them; code that follows has to set its own.
void drawTrashIcon(QPainter& p, QPoint topLeft)
{
    const QColor metal(0xc9, 0xd1, 0xdc);
    p.setPen(Qt::NoPen);
    p.setBrush(metal.darker(110));
    p.drawRoundedRect(QRectF(topLeft + QPoint(6, 2), QSizeF(40, 6)), 2, 2);
    QPainterPath bin;
    bin.moveTo(topLeft + QPointF(10, 10));
    bin.lineTo(topLeft + QPointF(42, 10));
    bin.lineTo(topLeft + QPointF(38, 44));
    bin.lineTo(topLeft + QPointF(14, 44));
    bin.closeSubpath();
    p.fillPath(bin, metal);
    p.setPen(QPen(metal.darker(130), 2));
    for (int x : {19, 26, 33})
        p.drawLine(topLeft + QPoint(x, 16), topLeft + QPoint(x, 38));
}

// Hills and sky scale with the screen, while icons and labels sit at fixed pixels. A new QImage
// has undefined contents, so the sky must cover the whole picture before the translucent hills
// blend into it.
QImage paintWallpaper(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();
    QLinearGradient sky(0, 0, w * 0.35, h);
    sky.setColorAt(0.0, QColor(0x1a, 0x25, 0x44));
    sky.setColorAt(0.6, QColor(0x28, 0x52, 0x74));
    sky.setColorAt(1.0, QColor(0x45, 0x8a, 0x88));
    p.fillRect(image.rect(), sky);

    QPainterPath farHills;
    // The curve gives the skyline from the left edge to the right; the two bottom corners then
    // close it into a fillable area. The near hills are built the same way and painted later, so
    // they lie in front.
    farHills.moveTo(0, h * 0.74);
    farHills.cubicTo(w * 0.28, h * 0.60, w * 0.52, h * 0.84, w, h * 0.66);
    farHills.lineTo(w, h);
    farHills.lineTo(0, h);
    farHills.closeSubpath();
    p.fillPath(farHills, QColor(255, 255, 255, 20));
    QPainterPath nearHills;
    nearHills.moveTo(0, h * 0.88);
    nearHills.cubicTo(w * 0.35, h * 0.76, w * 0.66, h * 0.98, w, h * 0.82);
    nearHills.lineTo(w, h);
    nearHills.lineTo(0, h);
    nearHills.closeSubpath();
    p.fillPath(nearHills, QColor(8, 20, 36, 70));

    p.setFont(font(12));
    const QColor folder(0xe8, 0xb0, 0x4a);
    // An icon at x = 32 has its centre at 32 + 26 = 58, as has a label box at x = 10 that is 96
    // wide. Labels start 50 pixels below the icon's top and rows are 90 apart; move an icon and
    // its label together.
    drawFolderIcon(p, QPoint(32, 78), folder);
    drawShadowedText(p, QRect(10, 128, 96, 18), QStringLiteral("Home"));
    drawFolderIcon(p, QPoint(32, 168), QColor(0x5b, 0x9b, 0xd5));
    drawShadowedText(p, QRect(10, 218, 96, 18), QStringLiteral("Lessons"));
    drawTrashIcon(p, QPoint(32, 258));
    drawShadowedText(p, QRect(10, 308, 96, 18), QStringLiteral("Trash"));
    return image;
}

// Everything is placed from the left edge except the clock and battery, which hang from the right,
// so a wider screen only widens the gap between them.
QImage paintPanel(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(0x1c, 0x20, 0x30));
    p.fillRect(QRect(0, 0, size.width(), 1), QColor(0x3b, 0x42, 0x58));

    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            p.fillRect(QRect(14 + col * 5, 10 + row * 5, 3, 3), QColor(0xd8, 0xdd, 0xe8));
    p.setFont(font(13, true));
    p.setPen(QColor(0xe6, 0xe9, 0xf0));
    p.drawText(QRect(36, 0, 60, size.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Apps"));

    struct Task {
        QString name;
        QColor icon;
        bool active;
    };
    const std::array<Task, 2> tasks{{
        {QStringLiteral("water-cycle.pdf - Slides"), QColor(0xe0, 0x65, 0x3a), true},
        {QStringLiteral("lesson-plan.txt - Notes"), QColor(0x7b, 0xbf, 0x6a), false},
    }};
    p.setFont(font(12));
    int x = 104;
    for (const Task& task : tasks) {
        const QRect button(x, 4, 210, size.height() - 8);
        p.setPen(Qt::NoPen);
        p.setBrush(task.active ? QColor(0x3a, 0x46, 0x63) : QColor(0x27, 0x2c, 0x3d));
        p.drawRoundedRect(button, 4, 4);
        // QRect::bottom() is the last row inside the rectangle. In a 32-pixel panel the button
        // covers rows 4 to 27, so the accent bar fills rows 26 and 27 and stays within it.
        if (task.active)
            p.fillRect(QRect(button.left() + 6, button.bottom() - 1, button.width() - 12, 2),
                       QColor(0x6e, 0xa8, 0xff));
        p.fillRect(QRect(button.left() + 8, button.center().y() - 6, 12, 12), task.icon);
        p.setPen(QColor(0xe6, 0xe9, 0xf0));
        p.drawText(button.adjusted(28, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, task.name);
        x += button.width() + 6;
    }

    const int right = size.width() - 14;
    p.setFont(font(13));
    p.setPen(QColor(0xe6, 0xe9, 0xf0));
    // The battery is placed from the clock, so both follow the right edge: on a panel 1280 wide,
    // right is 1266, the clock starts at 1176 and the battery at 1136.
    const QRect clock(right - 90, 0, 90, size.height());
    p.drawText(clock, Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("Thu 09:41"));
    const QRect battery(clock.left() - 40, size.height() / 2 - 6, 22, 12);
    p.setPen(QPen(QColor(0xc9, 0xd1, 0xdc), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(battery, 2, 2);
    p.fillRect(QRect(battery.right() + 1, battery.top() + 4, 2, 4), QColor(0xc9, 0xd1, 0xdc));
    p.fillRect(battery.adjusted(2, 2, -7, -2), QColor(0x7b, 0xd8, 0x8f));
    return image;
}

// The rectangles are in the picture's own coordinates and cover the text as measured, not the
// whole row. Bullets are in drawing order, top to bottom.
struct Slide {
    QImage image;
    QRect title;
    std::vector<QRect> bullets;
};

// Paints back to front: sea, mountain, sun, cloud and rain, then the rising arrows. The save and
// restore pair confines the clip, pen and brush changes to this function.
void drawIllustration(QPainter& p, const QRect& area)
{
    p.save();
    p.setClipRect(area);
    const int seaTop = area.bottom() - 56;
    QPainterPath sea;
    sea.moveTo(area.left(), seaTop);
    // Each 40-pixel step adds one crest and one trough. The control points are 8 pixels off the
    // waterline, so the curve itself swings 4. The last step may pass the right edge; the clip
    // cuts off the excess.
    for (int x = area.left(); x < area.right(); x += 40) {
        sea.quadTo(x + 10, seaTop - 8, x + 20, seaTop);
        sea.quadTo(x + 30, seaTop + 8, x + 40, seaTop);
    }
    sea.lineTo(area.right(), area.bottom());
    sea.lineTo(area.left(), area.bottom());
    sea.closeSubpath();
    QLinearGradient water(0, seaTop, 0, area.bottom());
    water.setColorAt(0, QColor(0x4a, 0x90, 0xd9));
    water.setColorAt(1, QColor(0x23, 0x5e, 0xa8));
    p.fillPath(sea, water);

    const QPointF peak(area.left() + 62, seaTop - 150);
    // The feet lie 14 pixels below the waterline and the mountain is painted over the sea, so no
    // gap shows between them. Keeping the slopes as lines lets the snow cap take its outer corners
    // from them with pointAt, exactly on the mountain's edge.
    const QLineF leftSlope(peak, QPointF(area.left(), seaTop + 14));
    const QLineF rightSlope(peak, QPointF(area.left() + 135, seaTop + 14));
    QPainterPath mountain;
    mountain.moveTo(leftSlope.p2());
    mountain.lineTo(peak);
    mountain.lineTo(rightSlope.p2());
    mountain.closeSubpath();
    p.fillPath(mountain, QColor(0x7d, 0x9b, 0x6e));
    QPainterPath snow;
    snow.moveTo(peak);
    snow.lineTo(leftSlope.pointAt(0.22));
    snow.lineTo(peak + QPointF(-4, 26));
    snow.lineTo(peak + QPointF(6, 30));
    snow.lineTo(rightSlope.pointAt(0.24));
    snow.closeSubpath();
    p.fillPath(snow, QColor(0xf4, 0xf7, 0xfb));

    const QPointF sun(area.right() - 40, area.top() + 36);
    p.setPen(QPen(QColor(0xf5, 0xb9, 0x2e), 3, Qt::SolidLine, Qt::RoundCap));
    // Eight rays, 45 degrees apart. Each is cut to its outer part: 0.72 of 38 is about 27, which
    // leaves a gap around the sun's disc of radius 22.
    for (int i = 0; i < 8; ++i) {
        const QLineF ray = QLineF::fromPolar(38, i * 45.0).translated(sun);
        p.drawLine(QLineF(ray.pointAt(0.72), ray.p2()));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf7, 0xc8, 0x48));
    p.drawEllipse(sun, 22, 22);

    const QPointF cloud(area.left() + 70, area.top() + 52);
    QPainterPath puffs;
    puffs.addEllipse(cloud + QPointF(-30, 4), 22, 17);
    puffs.addEllipse(cloud + QPointF(0, -6), 27, 23);
    puffs.addEllipse(cloud + QPointF(30, 4), 22, 17);
    puffs.addRoundedRect(QRectF(cloud + QPointF(-48, 2), QSizeF(96, 20)), 10, 10);
    // Overlapping puffs make one outline, not holes where they meet.
    puffs.setFillRule(Qt::WindingFill);
    // Merges the four shapes into one outline, so that the pen does not stroke the edges inside
    // the cloud. The fill rule must be set before this, because the merge follows it.
    puffs = puffs.simplified();
    p.setPen(QPen(QColor(0xa9, 0xb6, 0xc6), 1.5));
    p.setBrush(QColor(0xea, 0xef, 0xf5));
    p.drawPath(puffs);
    p.setPen(QPen(QColor(0x3b, 0x82, 0xf6), 3, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        const QPointF top = cloud + QPointF(-30 + i * 20, 32);
        p.drawLine(top, top + QPointF(-5, 14));
    }

    p.setPen(QPen(QColor(0x94, 0xa3, 0xb8), 2, Qt::DashLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        const qreal x = area.right() - 90 + i * 24;
        p.drawLine(QPointF(x, seaTop - 10), QPointF(x, area.top() + 96));
        p.drawLine(QPointF(x, area.top() + 96), QPointF(x - 5, area.top() + 104));
        p.drawLine(QPointF(x, area.top() + 96), QPointF(x + 5, area.top() + 104));
    }
    p.restore();
}

// Lays the page out from the top down, each block placed from the bottom of the one before. Text
// is measured with the font it is drawn in, and the measured rectangle is both drawn into and
// returned, so the reported positions match the picture.
Slide paintSlideViewer(QSize size)
{
    Slide slide;
    slide.image = QImage(size, QImage::Format_RGB32);
    QPainter p(&slide.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(slide.image.rect(), QColor(0x4b, 0x50, 0x5c));

    const QRect strip(0, 0, size.width(), 30);
    p.fillRect(strip, QColor(0xee, 0xf0, 0xf4));
    p.fillRect(QRect(0, strip.bottom(), size.width(), 1), QColor(0xc8, 0xcd, 0xd6));
    p.setFont(font(12));
    p.setPen(QColor(0x3f, 0x44, 0x52));
    p.drawText(strip.adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("\u25C0   3 / 12   \u25B6"));
    p.drawText(strip, Qt::AlignCenter, QStringLiteral("water-cycle.pdf"));
    p.drawText(strip.adjusted(0, 0, -12, 0), Qt::AlignVCenter | Qt::AlignRight,
               QStringLiteral("100 %"));

    const QRect room = QRect(0, strip.bottom() + 1, size.width(), size.height() - strip.height())
                           .adjusted(18, 16, -18, -16);
    // Fits the largest 16:10 page into the room, limited by width or height. For a 790 x 520
    // window the room is 754 x 458, so the width is min(754, 732) = 732 and the height 457.
    // Multiplying before dividing matters: 16 / 10 alone would be 1 in integers.
    const int pageWidth = std::min(room.width(), room.height() * 16 / 10);
    const int pageHeight = pageWidth * 10 / 16;
    const QRect page(room.left() + (room.width() - pageWidth) / 2,
                     room.top() + (room.height() - pageHeight) / 2, pageWidth, pageHeight);
    p.fillRect(page.translated(3, 4), QColor(0x2a, 0x2d, 0x35));
    p.fillRect(page, Qt::white);
    p.fillRect(QRect(page.left(), page.top(), page.width(), 10), QColor(0x2f, 0x6d, 0xb5));

    const int left = page.left() + 40;
    const QString title = QStringLiteral("The Water Cycle");
    p.setFont(font(32, true));
    // Taken after setFont, since the metrics belong to the font the painter holds at this moment.
    const QFontMetrics titleMetrics(p.font());
    slide.title =
        QRect(left, page.top() + 40, titleMetrics.horizontalAdvance(title), titleMetrics.height());
    p.setPen(QColor(0x1d, 0x35, 0x57));
    p.drawText(slide.title, Qt::AlignLeft | Qt::AlignTop, title);

    p.setFont(font(14));
    p.setPen(QColor(0x6b, 0x72, 0x80));
    const QRect subtitle(left, slide.title.bottom() + 18, 360, 20);
    p.drawText(subtitle, Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("Science \u00B7 Year 5 \u00B7 Lesson 3"));
    p.fillRect(QRect(left, subtitle.bottom() + 12, 340, 2), QColor(0xe5, 0xe7, 0xeb));

    const std::array<QString, 4> bullets{
        QStringLiteral("Evaporation: the sun warms the sea"),
        QStringLiteral("Condensation: vapour cools into clouds"),
        QStringLiteral("Precipitation: rain, snow and hail"),
        QStringLiteral("Collection: rivers carry it back"),
    };
    p.setFont(font(16));
    const QFontMetrics bulletMetrics(p.font());
    int y = subtitle.bottom() + 38;
    for (const QString& text : bullets) {
        // Only the text is recorded; the dot is drawn to its left, outside the rectangle.
        const QRect line(left + 20, y, bulletMetrics.horizontalAdvance(text),
                         bulletMetrics.height());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2f, 0x6d, 0xb5));
        p.drawEllipse(QPointF(left + 5, line.center().y() + 1), 4, 4);
        p.setPen(QColor(0x28, 0x30, 0x40));
        p.drawText(line, Qt::AlignLeft | Qt::AlignTop, text);
        slide.bullets.push_back(line);
        y += 44;
    }

    // The illustration starts 370 pixels right of the text's left edge and bullets start at 20, so
    // a bullet wider than 350 pixels would run into it. With the 732 x 457 page above, the art
    // area is 297 x 310.
    const int artLeft = left + 370;
    drawIllustration(p, QRect(artLeft, page.top() + 110, page.right() - 24 - artLeft,
                              page.bottom() - 36 - (page.top() + 110)));

    p.setFont(font(11));
    p.setPen(QColor(0x9c, 0xa3, 0xaf));
    p.drawText(page.adjusted(0, 0, -14, -8), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("3"));
    return slide;
}

QImage paintNotes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(image.rect(), QColor(0xfd, 0xfc, 0xf7));
    p.fillRect(QRect(34, 0, 1, size.height()), QColor(0xf0, 0xb8, 0xb8));
    const int lineHeight = 26;
    // Rules lie at y = 44, 70, 96 and so on, and baselines at 40, 66, 92. Both advance by
    // lineHeight, so the text stays 4 pixels above its rule.
    for (int y = 44; y < size.height(); y += lineHeight)
        p.fillRect(QRect(0, y, size.width(), 1), QColor(0xe1, 0xe7, 0xef));

    const std::array<QString, 6> lines{
        QStringLiteral("Lesson plan - Thursday"),      QStringLiteral("1. Recap: states of water"),
        QStringLiteral("2. Slides: the water cycle"),  QStringLiteral("3. Draw it together"),
        QStringLiteral("4. Homework: workbook p. 42"), QStringLiteral("Bring: globe, jug of water"),
    };
    int baseline = 40;
    bool first = true;
    for (const QString& line : lines) {
        p.setFont(font(13, first));
        p.setPen(first ? QColor(0x1d, 0x35, 0x57) : QColor(0x2b, 0x2f, 0x38));
        p.drawText(QPoint(44, baseline), line);
        baseline += lineHeight;
        first = false;
    }
    return image;
}

// Maps a colour component from 0..255 to the range of a visual's mask and moves it into place. For
// mask 0xF800 and value 128, shift is 11 and max is 31; 128 * 31 / 255 gives 15, and the result is
// 0x7800. The mask's bits must be contiguous.
unsigned long scaleTo(int value, unsigned long mask)
{
    // Must come before the shift: an empty mask has as many trailing zeros as the type has bits,
    // and shifting by that much is undefined.
    if (!mask)
        return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long max = mask >> shift;
    return (static_cast<unsigned long>(value) * max / 255) << shift;
}

// Whatever the server's pixel layout: each pixel goes through the visual's masks.
Pixmap toPixmap(Display* display, Window window, const QImage& picture)
{
    // The pixmap gets the screen's default depth, so it suits only windows of that depth; X
    // rejects a background pixmap of another. The caller owns the result and must free it.
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    const auto width = static_cast<unsigned>(picture.width());
    const auto height = static_cast<unsigned>(picture.height());
    // Created without data, because the buffer's size depends on bytes_per_line, which Xlib works
    // out itself when given 0.
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                 width, height, 32, 0);
    if (!image)
        throw std::runtime_error("cannot make an X image for the sample desktop");
    // Has to come from malloc: XDestroyImage releases this buffer with the image, using free.
    image->data = static_cast<char*>(
        std::malloc(static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height)));
    if (!image->data) {
        XDestroyImage(image);
        throw std::bad_alloc();
    }
    // Guarantees 32-bit pixels, which the cast of each scan line to QRgb below relies on.
    // XPutPixel then deals with the server's byte order and bits per pixel.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            XPutPixel(image, x, y,
                      scaleTo(qRed(line[x]), visual->red_mask) |
                          scaleTo(qGreen(line[x]), visual->green_mask) |
                          scaleTo(qBlue(line[x]), visual->blue_mask));
    }
    const Pixmap pixmap =
        XCreatePixmap(display, window, width, height, static_cast<unsigned>(depth));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, width, height);
    XFreeGC(display, gc);
    XDestroyImage(image);
    return pixmap;
}

// Reads at most four values, which is the first desktop's x, y, width and height. Returns an empty
// vector if the property is absent or not in 32-bit format, so callers must check the size before
// indexing.
std::vector<long> readWorkArea(Display* display, Window root)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    // Xlib hands 32-bit format properties over as an array of long, even where long has 64 bits;
    // hence the cast to long and not to a 32-bit type.
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_WORKAREA", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32)
        values.assign(reinterpret_cast<const long*>(data),
                      reinterpret_cast<const long*>(data) + count);
    if (data)
        XFree(data);
    return values;
}

} // namespace

DesktopScene::DesktopScene(e2e::X11Session& x11) : m_x11(x11)
{
    setBackground(x11.root(), paintWallpaper(x11.screenSize()));
    showPanel();

    // The notes first: the window manager activates the newest window, and the slides are
    // what the teacher works in.
    e2e::HelperWindowOptions notes;
    notes.geometry = kNotes;
    notes.title = "lesson-plan.txt - Notes";
    // The same colour paintNotes uses for its paper; the viewer's background below likewise
    // matches paintSlideViewer's surround.
    notes.background = 0xfdfcf7;
    const e2e::WindowId notesWindow = x11.createHelperWindow(notes);
    // Painted at the size the window really has, not the one requested, since a window manager may
    // change it. A picture smaller than its window would repeat as tiles.
    setBackground(notesWindow, paintNotes(x11.geometry(notesWindow).size()));

    e2e::HelperWindowOptions viewer;
    viewer.geometry = kSlideViewer;
    viewer.title = "water-cycle.pdf - Slides";
    viewer.background = 0x4b505c;
    const e2e::WindowId viewerWindow = x11.createHelperWindow(viewer);
    const QRect client = x11.geometry(viewerWindow);
    const Slide slide = paintSlideViewer(client.size());
    setBackground(viewerWindow, slide.image);
    // From picture to client-area position: a title at (69, 86) in a client area at (130, 62)
    // becomes (199, 148). This is computed once, so the rectangles hold only while the viewer
    // stays where it is.
    m_slideTitle = slide.title.translated(client.topLeft());
    for (const QRect& bullet : slide.bullets)
        m_slideBullets.push_back(bullet.translated(client.topLeft()));
}

// Destroys the panel alone; the helper windows and the wallpaper are not touched here. The session
// is held by reference and must outlive the scene.
DesktopScene::~DesktopScene()
{
    if (m_panel != e2e::kNoWindow) {
        XDestroyWindow(m_x11.display(), m_panel);
        m_x11.sync();
    }
}

// Everything the window manager needs to know is set before the window is mapped, because it
// decides on placement and decoration at that point. The function returns only once the panel is
// visible and, under a window manager, its strip is reserved.
void DesktopScene::showPanel()
{
    Display* display = m_x11.display();
    const QSize screen = m_x11.screenSize();
    const QRect area(0, screen.height() - kPanelHeight, screen.width(), kPanelHeight);
    XSetWindowAttributes set{};
    set.background_pixel = 0x1c2030;
    m_panel =
        XCreateWindow(display, m_x11.root(), area.x(), area.y(),
                      static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &set);

    XSizeHints size{};
    // Marks position and size as the user's choice, which window managers tend to respect instead
    // of placing the window themselves.
    size.flags = USPosition | USSize;
    size.x = area.x();
    size.y = area.y();
    size.width = area.width();
    size.height = area.height();
    XSetWMNormalHints(display, m_panel, &size);
    XStoreName(display, m_panel, "panel");
    // XClassHint takes pointers to writable characters, so string literals will not do. The
    // strings must live until XSetClassHint has returned.
    std::string instance = "panel";
    std::string className = "QuilloraDemoPanel";
    XClassHint classHint{instance.data(), className.data()};
    XSetClassHint(display, m_panel, &classHint);
    const Atom dock = m_x11.atom("_NET_WM_WINDOW_TYPE_DOCK");
    XChangeProperty(display, m_panel, m_x11.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
    // The bottom strip of the screen is the panel's: maximised windows and the work area
    // stop above it.
    const long strut[12] = {0, 0, 0, kPanelHeight, 0, 0, 0, 0, 0, 0, 0, screen.width() - 1};
    // Slot 3 is the height reserved at the bottom; the last two slots are the first and last
    // column it spans. The last is inclusive, hence width - 1: 1279 on a screen 1280 wide.
    XChangeProperty(display, m_panel, m_x11.atom("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
    // The older property holds only the first four values, for window managers that do not read
    // the partial one.
    XChangeProperty(display, m_panel, m_x11.atom("_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 4);
    // Installed before mapping, so the panel already has its picture when it first appears.
    setBackground(m_panel, paintPanel(area.size()));
    XMapWindow(display, m_panel);
    m_x11.sync();

    // Programs read the work area when they start: it has to be final before any does.
    const QRect expected(0, 0, screen.width(), screen.height() - kPanelHeight);
    std::vector<long> found;
    const bool reserved = e2e::waitUntil([&] {
        if (!m_x11.isViewable(m_panel))
            return false;
        // Without a window manager nothing maintains the work area, so a visible panel is all
        // there is to wait for.
        if (!m_x11.hasWindowManager())
            return true;
        found = readWorkArea(display, m_x11.root());
        // The size test guards the indexing. The match is exact: on a 1280 x 800 screen it needs
        // 0, 0, 1280, 768, so a strip reserved by another panel would also keep this false.
        return found.size() == 4 &&
               QRect(static_cast<int>(found[0]), static_cast<int>(found[1]),
                     static_cast<int>(found[2]), static_cast<int>(found[3])) == expected;
    });
    // Asks about visibility again to tell the two failures apart. The exception leaves through the
    // constructor, so no scene exists without its panel in place.
    if (!reserved)
        throw std::runtime_error(m_x11.isViewable(m_panel)
                                     ? "the window manager did not take the sample panel's "
                                       "strip out of the work area"
                                     : "the sample desktop's panel did not appear");
}

void DesktopScene::setBackground(e2e::WindowId window, const QImage& picture)
{
    Display* display = m_x11.display();
    const Pixmap pixmap = toPixmap(display, window, picture);
    XSetWindowBackgroundPixmap(display, window, pixmap);
    // The window keeps its own reference.
    XFreePixmap(display, pixmap);
    // A new background does not change what is already on screen; clearing repaints the window
    // with it.
    XClearWindow(display, window);
    m_x11.sync();
}

} // namespace demo
