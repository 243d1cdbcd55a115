#include "ColorSwatch.h"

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
    const QColor fill(m_brushColor & 0xFF, (m_brushColor >> 8) & 0xFF, (m_brushColor >> 16) & 0xFF);
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width() - 1, height() - 1), fill);
}

void ColorSwatch::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    emit pressed(event->button());
}
