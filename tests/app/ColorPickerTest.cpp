/*
 * Drives a ColorPicker through its real dialog and checks the colour it returns and the custom
 * colours it leaves behind. Since pick blocks while the dialog is open, each test hands its user
 * actions to pickWith, which runs them from a timer inside the dialog's event loop. Colours go in
 * and out as integers with red in the lowest byte. The custom colours are static state of
 * QColorDialog, shared by all tests in the process, so the tests rely on each new picker resetting
 * them to white.
 */
#include <QColorDialog>
#include <QPushButton>
#include <QTimer>

#include "CaseName.h"
#include "ColorPicker.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

namespace {

bool allCustomColorsWhite()
{
    for (int i = 0; i < QColorDialog::customCount(); ++i) {
        if (QColorDialog::customColor(i) != QColor(Qt::white))
            return false;
    }
    return true;
}

bool customColorsContain(const QColor& color)
{
    for (int i = 0; i < QColorDialog::customCount(); ++i) {
        if (QColorDialog::customColor(i) == color)
            return true;
    }
    return false;
}

// What the user does in the open dialog; it has to close the dialog, or pick never returns.
using UserAction = std::function<void(QColorDialog&)>;

class ColorPickerTest : public testing::Test {
protected:
    // Queues `act` before the blocking call to pick, so that it runs once the dialog's event loop
    // turns, and returns what pick returned.
    std::optional<std::int32_t> pickWith(std::int32_t start, const UserAction& act,
                                         QWidget* parent = nullptr)
    {
        QTimer::singleShot(0, [this, act] {
            QColorDialog* dialog = m_picker.dialog();
            EXPECT_TRUE(dialog->isVisible());
            act(*dialog);
            // An action that left the dialog open would otherwise hang the test.
            if (dialog->isVisible())
                dialog->reject();
        });
        return m_picker.pick(start, parent);
    }

    // As the user does it: through the dialog's own button.
    static void addCustomColor(QColorDialog& dialog, const QColor& color)
    {
        // The button adds the dialog's current colour, so this has to come before the click.
        dialog.setCurrentColor(color);
        // The button has no public accessor, so it is found by its label; this works only with
        // Qt's own dialog and untranslated text.
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->text().contains("Custom"))
                button->click();
        }
    }

    ColorPicker m_picker;
};

TEST_F(ColorPickerTest, StartsWithWhiteCustomColorsWhateverCameBefore)
{
    // The fixture's picker exists already, so only the construction of `fresh` can clear this
    // slot.
    QColorDialog::setCustomColor(5, Qt::black);
    const ColorPicker fresh;
    EXPECT_TRUE(allCustomColorsWhite());
}

// `start` and `picked` hold red in the lowest byte: 0x563412 is red 0x12, green 0x34, blue 0x56.
struct AcceptCase {
    const char* name;
    std::int32_t start;
    QColor startShown;
    QColor chosen;
    std::int32_t picked;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes.
void PrintTo(const AcceptCase& c, std::ostream* os)
{
    *os << c.name;
}

class ColorPickerAccepting : public ColorPickerTest,
                             public testing::WithParamInterface<AcceptCase> {};

TEST_P(ColorPickerAccepting, StartsAtColourAndReturnsChoiceRedLowest)
{
    const AcceptCase& c = GetParam();
    const auto picked = pickWith(c.start, [&c](QColorDialog& dialog) {
        EXPECT_EQ(dialog.currentColor(), c.startShown);
        dialog.setCurrentColor(c.chosen);
        dialog.accept();
    });
    EXPECT_EQ(picked, c.picked);
}

// In each case `picked` differs from `start`, so returning the start colour fails; swapped red and
// blue would show in Red, Blue and Mixed.
INSTANTIATE_TEST_SUITE_P(
    Colors, ColorPickerAccepting,
    testing::Values(
        AcceptCase{"Red", 0x00FF00, QColor(0, 255, 0), QColor(255, 0, 0), 0x0000FF},
        AcceptCase{"Green", 0x0000FF, QColor(255, 0, 0), QColor(0, 255, 0), 0x00FF00},
        AcceptCase{"Blue", 0x563412, QColor(0x12, 0x34, 0x56), QColor(0, 0, 255), 0xFF0000},
        AcceptCase{"Mixed", 0xFF0000, QColor(0, 0, 255), QColor(0x12, 0x34, 0x56), 0x563412}),
    caseName);

TEST_F(ColorPickerTest, CancelReturnsNothingWhateverWasChosen)
{
    const auto picked = pickWith(0x0000FF, [](QColorDialog& dialog) {
        dialog.setCurrentColor(QColor(0x12, 0x34, 0x56));
        dialog.reject();
    });
    EXPECT_EQ(picked, std::nullopt);
}

struct CustomCase {
    const char* name;
    bool accept;
};

void PrintTo(const CustomCase& c, std::ostream* os)
{
    *os << c.name;
}

class ColorPickerCustomColors : public ColorPickerTest,
                                public testing::WithParamInterface<CustomCase> {};

TEST_P(ColorPickerCustomColors, KeptWhenAcceptedRestoredWhenCancelled)
{
    const bool accept = GetParam().accept;
    const QColor added(0x20, 0x80, 0x40);
    // Adding takes effect at once, so a cancelled dialog passes only if the earlier colours are
    // put back.
    pickWith(0x0000FF, [&](QColorDialog& dialog) {
        addCustomColor(dialog, added);
        EXPECT_TRUE(customColorsContain(added)) << "the dialog adds at once";
        accept ? dialog.accept() : dialog.reject();
    });

    EXPECT_EQ(customColorsContain(added), accept);
    EXPECT_EQ(allCustomColorsWhite(), !accept);

    // The next dialog starts from what the last one left.
    pickWith(0x0000FF, [](QColorDialog& dialog) { dialog.reject(); });
    // This second dialog is cancelled in both cases: after an accepted one, the restore must bring
    // back the added colour, not plain white.
    EXPECT_EQ(customColorsContain(added), accept);
}

INSTANTIATE_TEST_SUITE_P(Endings, ColorPickerCustomColors,
                         testing::Values(CustomCase{"Accepted", true},
                                         CustomCase{"Cancelled", false}),
                         caseName);

TEST_F(ColorPickerTest, ModalOnTopOfItsParentAndOutlivesIt)
{
    auto* parent = new QWidget;
    pickWith(
        0x0000FF,
        [parent](QColorDialog& dialog) {
            EXPECT_TRUE(dialog.isModal());
            EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            EXPECT_TRUE(dialog.testOption(QColorDialog::DontUseNativeDialog));
            EXPECT_EQ(dialog.parentWidget(), parent);
            dialog.reject();
        },
        parent);

    // Deleting a QWidget deletes its children, so the dialog survives only if it no longer belongs
    // to this parent.
    delete parent;
    ASSERT_NE(m_picker.dialog(), nullptr);
    // Accepting without a change returns the start colour, which shows that the dialog still
    // works.
    const auto picked = pickWith(0x0000FF, [](QColorDialog& dialog) { dialog.accept(); });
    EXPECT_EQ(picked, 0x0000FF);
}

} // namespace
