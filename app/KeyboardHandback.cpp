#include "KeyboardHandback.h"

#include "X11Window.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

#include <algorithm>

KeyboardHandback::KeyboardHandback(QWidget* toolbar, QWidget* widthBox)
    : QObject(toolbar), m_toolbar(toolbar), m_widthBox(widthBox)
{
    toolbar->installEventFilter(this);
    watchPressesIn(toolbar);
    // For the dialogs, which come and go.
    qApp->installEventFilter(this);
}

void KeyboardHandback::watchPressesIn(QWidget* widget)
{
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

void KeyboardHandback::rememberOutsideFocus()
{
    const WId focus = X11Window::keyboardFocus();
    if (focus != 0 && focus != m_toolbar->internalWinId())
        m_beforeToolbar = focus;
}

void KeyboardHandback::drawingWindowOpening()
{
    const WId focus = X11Window::keyboardFocus();
    if (focus == m_toolbar->internalWinId())
        m_beforeDrawing = m_beforeToolbar;
    else if (!X11Window::isOwnWindow(focus))
        m_beforeDrawing = focus;
    m_widthBoxWantsKeys = false;
}

void KeyboardHandback::drawingWindowClosed()
{
    // Queued, so that the window's unmap reaches the window manager before the request: the
    // manager picks a window of its own when the focused one goes, and ours must come after.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const WId before = m_beforeDrawing;
            m_beforeDrawing = 0;
            if (before != 0)
                X11Window::giveKeyboardTo(before);
        },
        Qt::QueuedConnection);
}

namespace {

// A dialog that is up or on its way (a failed save's message) takes the keyboard itself, with
// the time of the user's last input, which the X server refuses once a later focus change of
// ours has gone before it.
bool dialogShown()
{
    const auto widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(), [](const QWidget* w) {
        return qobject_cast<const QDialog*>(w) && w->isVisible();
    });
}

} // namespace

void KeyboardHandback::dialogClosed()
{
    if (dialogShown())
        return;
    const WId focus = X11Window::keyboardFocus();
    if (focus == 0 || focus == X11Window::rootWindow() || focus == m_toolbar->internalWinId())
        X11Window::giveKeyboardTo(m_beforeToolbar);
}

void KeyboardHandback::handBack()
{
    m_widthBoxWantsKeys = false;
    if (m_beforeToolbar != 0 && QApplication::activeWindow() == m_toolbar)
        X11Window::giveKeyboardTo(m_beforeToolbar);
}

bool KeyboardHandback::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && qobject_cast<QDialog*>(watched)) {
        // Queued: the dialog's unmap has to reach the X server first.
        QMetaObject::invokeMethod(this, &KeyboardHandback::dialogClosed, Qt::QueuedConnection);
        return false;
    }
    if (watched == m_toolbar) {
        if (event->type() == QEvent::WindowActivate && !m_widthBoxWantsKeys)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!dialogShown())
                        handBack();
                },
                Qt::QueuedConnection);
        else if (event->type() == QEvent::WindowDeactivate)
            m_widthBoxWantsKeys = false;
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != m_toolbar)
        return false;
    rememberOutsideFocus();
    if (widget == m_widthBox || m_widthBox->isAncestorOf(widget)) {
        m_widthBoxWantsKeys = true;
        // On an override-redirect window Qt sets the X focus itself, with the press's time.
        m_toolbar->activateWindow();
    } else {
        handBack();
    }
    return false;
}
