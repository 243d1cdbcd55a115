#include "StayOnTop.h"

#include "RootChildrenWatch.h"
#include "X11Window.h"

#include <QEvent>
#include <QWidget>

StayOnTop::StayOnTop(QWidget* window) : QObject(window), m_window(window)
{
    auto* watch = new RootChildrenWatch(this);
    connect(watch, &RootChildrenWatch::changed, this, &StayOnTop::scheduleRestack);
    // A window shown again (after the overlay's snapshot) may have been covered meanwhile.
    window->installEventFilter(this);
    m_clock.start();
    m_giveWay.setSingleShot(true);
    m_giveWay.setInterval(kGiveWay);
    // What came over the window meanwhile is still there, or the fight is over.
    connect(&m_giveWay, &QTimer::timeout, this, &StayOnTop::restack);
}

void StayOnTop::restack()
{
    m_scheduled = false;
    if (m_giveWay.isActive() || !m_window->isVisible() ||
        !X11Window::coveredByManagedWindow(m_window))
        return;
    const qint64 now = m_clock.elapsed();
    qint64& oldest = m_recentRaises[static_cast<std::size_t>(m_raises % kRaisesPerSecond)];
    if (m_raises >= kRaisesPerSecond && now - oldest < 1000) {
        m_giveWay.start();
        return;
    }
    X11Window::raiseOverrideRedirect(m_window);
    oldest = now;
    ++m_raises;
    emit raised();
}

bool StayOnTop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Show)
        scheduleRestack();
    return QObject::eventFilter(watched, event);
}

// Once per turn of the event loop, however many windows changed at once.
void StayOnTop::scheduleRestack()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &StayOnTop::restack, Qt::QueuedConnection);
}
