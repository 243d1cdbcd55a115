#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

// Delivers one mouse event to a widget straight away, as the window system would deliver it
// there: `button` is the one pressed or released, `held` the buttons down afterwards.
inline void sendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
                      QPoint pos)
{
    QMouseEvent event(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
