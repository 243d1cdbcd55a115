#pragma once

#include "BevelPanel.h"
#include "ColorSwatch.h"
#include "WidthSpinBox.h"

#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include <stdexcept>
#include <string>

// The toolbar's controls, found by the object names its form gives them, as a person or a
// screen reader finds them: by what they are, not by how the toolbar keeps them.
struct ToolbarControls {
    explicit ToolbarControls(const QWidget& toolbar)
        : pnl1(find<BevelPanel>(toolbar, "pnl1")), img1(find<QLabel>(toolbar, "img1")),
          btnColor1(find<QToolButton>(toolbar, "btnColor1")),
          btnColor2(find<QToolButton>(toolbar, "btnColor2")),
          se1(find<WidthSpinBox>(toolbar, "se1")), btnForm(find<QToolButton>(toolbar, "btnForm")),
          btnFull(find<QToolButton>(toolbar, "btnFull")),
          btnClear(find<QToolButton>(toolbar, "btnClear")),
          btnSave(find<QToolButton>(toolbar, "btnSave")),
          btnClose(find<QToolButton>(toolbar, "btnClose")),
          shp1(find<ColorSwatch>(toolbar, "shp1")), shp2(find<ColorSwatch>(toolbar, "shp2"))
    {
    }

    BevelPanel* pnl1;
    QLabel* img1;
    QToolButton* btnColor1;
    QToolButton* btnColor2;
    WidthSpinBox* se1;
    QToolButton* btnForm;
    QToolButton* btnFull;
    QToolButton* btnClear;
    QToolButton* btnSave;
    QToolButton* btnClose;
    ColorSwatch* shp1;
    ColorSwatch* shp2;

private:
    template <typename Control> static Control* find(const QWidget& toolbar, const char* name)
    {
        auto* control = toolbar.findChild<Control*>(QString::fromLatin1(name));
        if (!control)
            throw std::logic_error(std::string("the toolbar has no control named ") + name);
        return control;
    }
};
