#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Keeps the keyboard where the user works, typically a presenter's slides: the toolbar takes
// it only for a click into its width box (or on the box's arrows), and gives it back at a
// press on any other of its controls; a drawing window that closes gives it back to the window
// that had it before the drawing window opened, if that window is still there.
//
// The toolbar is override-redirect, so no window manager gives it the keyboard; Qt still
// activates such a window itself (after a dialog of it closes, for one). Any activation that
// the width box did not ask for is handed straight back. A dialog that closes and leaves the
// keyboard with no window (there is no window manager to pick one) gives it back too.
class KeyboardHandback : public QObject {
    Q_OBJECT
public:
    KeyboardHandback(QWidget* toolbar, QWidget* widthBox);

    // Before a drawing window opens: remembers which window has the keyboard, unless it is
    // one of the program's own (switching from one drawing window to the other keeps what
    // the first one remembered).
    void drawingWindowOpening();
    // After a drawing window closed with no other open: the keyboard goes back.
    void drawingWindowClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchPressesIn(QWidget* widget);
    void rememberOutsideFocus();
    void handBack();
    void dialogClosed();

    QWidget* m_toolbar;
    QWidget* m_widthBox;
    // The window outside the toolbar that had the keyboard at the last press on the toolbar.
    WId m_beforeToolbar = 0;
    // The window that had the keyboard when the open drawing window was asked for.
    WId m_beforeDrawing = 0;
    bool m_widthBoxWantsKeys = false;
};
