#pragma once

#include <QRect>

class QWidget;

// Puts a dialog's outer frame, title bar included, where the program wants it, by a position
// the program sets itself: window managers that honour such a position keep it, and none
// piles the dialog onto the toolbar it belongs to.
namespace DialogPlacement {

// Call from the dialog's showEvent, after the base class's: the window exists then, with its
// final size, but is not yet mapped. The frame goes centred across `area`, with `aboveShare`
// of the height it leaves free above it (a half centres it). A frame the window manager
// reports only later moves it again then. Once mapped, the dialog is activated as the
// user's own request.
void place(QWidget* dialog, const QRect& area, double aboveShare);

// The screen holding the centre of `window`, for a dialog that comes up on its monitor.
QRect screenOf(const QWidget* window);
// The primary screen.
QRect mainScreen();

} // namespace DialogPlacement
