#include "ToolbarStyle.h"

#include <QWidget>

ToolbarStyle::ToolbarStyle() = default;

int ToolbarStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const
{
    if (hint == SH_ToolTip_WakeUpDelay)
        return toolTipWakeUpMs;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void ToolbarStyle::applyTo(QWidget* window)
{
    auto* style = new ToolbarStyle;
    // Made after the window's widgets, it is deleted after them: none is left with a dangling
    // style.
    style->setParent(window);
    window->setStyle(style);
    const auto widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets)
        w->setStyle(style);
}
