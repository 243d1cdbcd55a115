#include "ToolTips.h"

#include <QApplication>
#include <QHelpEvent>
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
    // The tip's window carries the tip as its name, so that tools outside the program (our
    // end-to-end tests among them) can tell which tip shows.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (w->isVisible() && w->inherits("QTipLabel"))
            w->setWindowTitle(text);
    }
    return true;
}
