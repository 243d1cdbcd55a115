/*
 * Holds one packed colour, repaints when it changes and turns mouse presses into a signal.
 */
#include "ColorSwatch.h"

#include "BgrColor.h"

#include <QMouseEvent>
#include <QPainter>

ColorSwatch::ColorSwatch(QWidget* parent) : QWidget(parent) {}

void ColorSwatch::setBrushColor(std::int32_t color)
{
    if (color == m_brushColor)
        return;
    m_brushColor = color;
    update();
}

void ColorSwatch::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // A 20 by 20 widget is filled from 0 to 18 both ways.
    painter.fillRect(QRect(0, 0, width() - 1, height() - 1), BgrColor(m_brushColor).toQColor());
}

void ColorSwatch::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    emit pressed(event->button());
}
