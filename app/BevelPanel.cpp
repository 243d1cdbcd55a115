/*
 * Fills the panel with the palette's button colour, then draws two nested bevels over the fill's
 * edge.
 */
#include "BevelPanel.h"

#include <QPainter>

BevelPanel::BevelPanel(QWidget* parent) : QFrame(parent)
{
    setAutoFillBackground(false);
}

void BevelPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    const QRect r = rect();
    p.fillRect(r, pal.color(QPalette::Button));
    // The dark lines come last, so they take the shared bottom-left and top-right corner pixels.
    auto bevel = [&p](QRect box, const QColor& light, const QColor& dark) {
        p.setPen(light);
        p.drawLine(box.topLeft(), box.topRight());
        p.drawLine(box.topLeft(), box.bottomLeft());
        p.setPen(dark);
        p.drawLine(box.bottomLeft(), box.bottomRight());
        p.drawLine(box.topRight(), box.bottomRight());
    };
    bevel(r, pal.color(QPalette::Light), pal.color(QPalette::Dark));
    // Swapping the two colours turns the inset frame from raised to sunken.
    bevel(r.adjusted(1, 1, -1, -1), pal.color(QPalette::Dark), pal.color(QPalette::Light));
}
