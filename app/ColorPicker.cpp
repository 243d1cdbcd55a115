#include "ColorPicker.h"

#include "BgrColor.h"
#include "DialogPlacement.h"

#include <QColorDialog>

#include <array>

namespace {

constexpr int customColorCount = 16;

// Comes up on the monitor of the window it belongs to, centred across it and a third of the
// way down, every time.
class ColorDialog : public QColorDialog {
public:
    using QColorDialog::QColorDialog;

protected:
    void showEvent(QShowEvent* event) override
    {
        QColorDialog::showEvent(event);
        const QWidget* owner = parentWidget();
        DialogPlacement::place(
            this, owner ? DialogPlacement::screenOf(owner) : DialogPlacement::mainScreen(),
            1.0 / 3);
    }
};

} // namespace

ColorPicker::ColorPicker()
{
    // Qt would bring back the custom colours of an earlier run from its settings.
    for (int i = 0; i < customColorCount; ++i)
        QColorDialog::setCustomColor(i, Qt::white);
    // The dialog itself is made on first use: building it costs start-up time.
}

ColorPicker::~ColorPicker()
{
    delete m_dialog;
}

std::optional<std::int32_t> ColorPicker::pick(std::int32_t color, QWidget* parent)
{
    // The custom colours change as soon as the user adds one, before the dialog is closed.
    std::array<QColor, customColorCount> saved;
    for (int i = 0; i < customColorCount; ++i)
        saved[i] = QColorDialog::customColor(i);

    if (!m_dialog)
        makeDialog();
    m_dialog->setParent(parent, m_dialog->windowFlags());
    m_dialog->setCurrentColor(BgrColor(color).toQColor());
    const int result = m_dialog->exec();

    // The dialog dies with its parent while it belongs to one; it must outlive every parent.
    std::optional<std::int32_t> picked;
    if (m_dialog) {
        if (result == QDialog::Accepted)
            picked = BgrColor::fromQColor(m_dialog->selectedColor()).value();
        m_dialog->setParent(nullptr, m_dialog->windowFlags());
    }
    if (!picked) {
        for (int i = 0; i < customColorCount; ++i)
            QColorDialog::setCustomColor(i, saved[i]);
    }
    return picked;
}

void ColorPicker::makeDialog()
{
    m_dialog = new ColorDialog;
    m_dialog->setOption(QColorDialog::DontUseNativeDialog);
    // The full-screen drawing windows stay on top; the dialog has to rise above them.
    m_dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
}
