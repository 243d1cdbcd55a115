#include "DialogPlacement.h"

#include "FrameExtents.h"
#include "X11Window.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <optional>

namespace {

using namespace std::chrono_literals;

// How long a dialog waits to be framed by a manager that gives no estimate.
constexpr auto framePollInterval = 10ms;
constexpr int framePollTries = 200;

QMargins toLogical(const QMargins& device, const QWidget* dialog)
{
    const double ratio = dialog->devicePixelRatioF();
    const auto logical = [ratio](int v) { return static_cast<int>(std::lround(v / ratio)); };
    return {logical(device.left()), logical(device.top()), logical(device.right()),
            logical(device.bottom())};
}

// The last frame a dialog of ours was seen with, for a window manager that never says
// beforehand: its dialogs all get the same.
std::optional<QMargins> lastFrame;

std::optional<QMargins> expectedFrame(const QWidget* dialog)
{
    // Shown before, the window knows its frame.
    if (const QWindow* handle = dialog->windowHandle()) {
        const QMargins known = handle->frameMargins();
        if (!known.isNull())
            return X11Window::isPlausibleFrame(known) ? known : QMargins();
    }
    const std::optional<QMargins> device = X11Window::askFrameExtents(dialog);
    if (!device)
        return lastFrame;
    return toLogical(*device, dialog);
}

void placeWithFrame(QWidget* dialog, const QRect& area, double aboveShare, const QMargins& frame)
{
    const QSize outer = dialog->size().grownBy(frame);
    const QPoint frameAt(area.x() + (area.width() - outer.width()) / 2,
                         area.y() +
                             static_cast<int>((area.height() - outer.height()) * aboveShare));
    // The inside's position: Qt asks the window manager to keep it as it is, frame or not.
    dialog->setGeometry(QRect(frameAt + QPoint(frame.left(), frame.top()), dialog->size()));
}

// Under a window manager that gives no estimate, moves the dialog once more as soon as the
// manager has framed it, and remembers the frame for the dialogs after it.
void placeAgainWhenFramed(QWidget* dialog, const QRect& area, double aboveShare)
{
    auto* poll = new QTimer(dialog);
    poll->setInterval(framePollInterval);
    QObject::connect(poll, &QTimer::timeout, dialog, [=, tries = 0]() mutable {
        const std::optional<QMargins> frame = X11Window::frameExtents(dialog);
        if (frame || !dialog->isVisible() || ++tries > framePollTries) {
            poll->stop();
            poll->deleteLater();
        }
        if (frame && dialog->isVisible()) {
            lastFrame = toLogical(*frame, dialog);
            placeWithFrame(dialog, area, aboveShare, *lastFrame);
        }
    });
    poll->start();
}

} // namespace

namespace DialogPlacement {

void place(QWidget* dialog, const QRect& area, double aboveShare)
{
    const std::optional<QMargins> frame = expectedFrame(dialog);
    placeWithFrame(dialog, area, aboveShare, frame.value_or(QMargins()));
    if (!frame)
        placeAgainWhenFramed(dialog, area, aboveShare);
    // The toolbar never has the keyboard, so a dialog opened from it is asked for by a
    // program without it, which fluxbox refuses to activate. Asked once the window is mapped.
    QMetaObject::invokeMethod(
        dialog,
        [dialog] {
            if (dialog->isVisible())
                X11Window::activate(dialog);
        },
        Qt::QueuedConnection);
}

QRect screenOf(const QWidget* window)
{
    const QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = window->screen();
    return screen ? screen->geometry() : QRect();
}

QRect mainScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

} // namespace DialogPlacement
