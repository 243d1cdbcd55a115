#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>

#include <cstddef>
#include <vector>

// Delivers one mouse event to a widget straight away, as the window system would deliver it
// there: `button` is the one pressed or released, `held` the buttons down afterwards.
inline void sendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
                      QPoint pos)
{
    QMouseEvent event(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A stroke with one button: pressed at the first point, moved through the others, released
// at the last.
inline void sendStroke(QWidget* w, Qt::MouseButton button, const std::vector<QPoint>& points)
{
    sendMouse(w, QEvent::MouseButtonPress, button, button, points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        sendMouse(w, QEvent::MouseMove, Qt::NoButton, button, points[i]);
    sendMouse(w, QEvent::MouseButtonRelease, button, Qt::NoButton, points.back());
}
