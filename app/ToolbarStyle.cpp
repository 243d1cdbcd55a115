#include "ToolbarStyle.h"

#include <QStyleOption>
#include <QWidget>

ToolbarStyle::ToolbarStyle() = default;

int ToolbarStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const
{
    if (hint == SH_ToolTip_WakeUpDelay)
        return toolTipWakeUpMs;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

int ToolbarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                              const QWidget* widget) const
{
    // Push buttons and the width box's arrows keep the base style's look; only the toolbar's
    // picture buttons sink.
    if (metric == PM_ButtonShiftHorizontal || metric == PM_ButtonShiftVertical) {
        const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (tool && !(tool->features & QStyleOptionToolButton::Arrow))
            return 1;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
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
