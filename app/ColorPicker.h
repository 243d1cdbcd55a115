#pragma once

#include <QColorDialog>
#include <QPointer>

#include <cstdint>
#include <optional>

class QColorDialog;
class QWidget;

// The colour dialog of the run: one non-native dialog reused for every pick, with custom
// colours that start white each run and survive only accepted dialogs, kept above the
// full-screen drawing windows.
class ColorPicker {
public:
    ColorPicker();
    ~ColorPicker();
    ColorPicker(const ColorPicker&) = delete;
    ColorPicker& operator=(const ColorPicker&) = delete;

    // Shows the dialog modally over parent, starting at color (0x00BBGGRR). Returns the
    // chosen colour in the same encoding, or nothing when the user cancels.
    std::optional<std::int32_t> pick(std::int32_t color, QWidget* parent);

    QColorDialog* dialog() const { return m_dialog; }

private:
    void makeDialog();

    QPointer<QColorDialog> m_dialog;
};
