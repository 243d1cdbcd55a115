#include "ToolTips.h"

#include <QApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QToolTip>
#include <QWidget>

ToolTips::ToolTips(QWidget* window) : QObject(window) {}

void ToolTips::install(QWidget* window)
{
    // Qt shows a tip only in the active window unless told otherwise.
    window->setAttribute(Qt::WA_AlwaysShowToolTips);
    auto* tips = new ToolTips(window);
    const auto widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (w->toolTip().isEmpty())
            continue;
        w->setToolTipDuration(shownMs);
        w->installEventFilter(tips);
    }
}

bool ToolTips::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = widget->toolTip();
    QToolTip::showText(help->globalPos(), text, widget, {}, widget->toolTipDuration());
    const QRect window = widget->window()->frameGeometry();
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* tip : windows) {
        // Qt's tip is its only window of the tool-tip type; its class is private.
        if (!tip->isVisible() || tip->windowType() != Qt::ToolTip)
            continue;
        // The tip's window carries the tip as its name, so that tools outside the program
        // (our end-to-end tests among them) can tell which tip shows.
        tip->setWindowTitle(text);
        // Qt puts the tip just below the pointer, partly over the toolbar, which lifts
        // itself above any window that covers it: the tip goes clear of it, below, or above
        // where the screen ends first.
        const QRect at = tip->frameGeometry();
        if (at.intersects(window)) {
            const QRect screen = tip->screen() ? tip->screen()->geometry() : QRect();
            const bool roomBelow = window.bottom() + at.height() <= screen.bottom();
            tip->move(at.x(), roomBelow ? window.bottom() + 1 : window.top() - at.height());
        }
    }
    return true;
}
