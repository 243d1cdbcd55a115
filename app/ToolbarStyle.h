#pragma once

#include <QProxyStyle>

class QWidget;

// The toolbar's look on top of the application's style: a tip wakes half a second after the
// pointer comes to rest, and a tool button's picture sinks one pixel right and one down while
// the button is down, pressed or toggled on, as the swatch over a colour button does.
class ToolbarStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int toolTipWakeUpMs = 500;

    ToolbarStyle();

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override;

    // Gives the window and every widget in it the style, which the window owns. Qt asks the
    // widget right under the pointer for the tip's delay, so inner parts (the text field of
    // the width box) need it as much as the controls.
    static void applyTo(QWidget* window);
};
