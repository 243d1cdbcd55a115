#include "DialogPlacement.h"

#include "FrameExtents.h"
#include "X11Window.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <optional>

namespace {

using namespace std::chrono_literals;

// How long a dialog's place may still follow the frame its window manager reports: most
// answer within milliseconds; fluxbox reports it only once it has framed the dialog.
constexpr auto frameReportPatience = 2s;

QMargins toLogical(const QMargins& device, const QWidget* dialog)
{
    const double ratio = dialog->devicePixelRatioF();
    const auto logical = [ratio](int v) { return static_cast<int>(std::lround(v / ratio)); };
    return {logical(device.left()), logical(device.top()), logical(device.right()),
            logical(device.bottom())};
}

// The last frame a dialog of ours was seen with: a manager gives its dialogs all the same,
// so a dialog whose frame is not reported yet is placed with it meanwhile.
std::optional<QMargins> lastFrame;

// `inside` is the size the dialog showed with: the widget's own may read otherwise meanwhile
// (under mutter it read 640 x 480, the size its window was made with, when the frame came).
void placeWithFrame(QWidget* dialog, QSize inside, const QRect& area, double aboveShare,
                    const QMargins& frame)
{
    const QSize outer = inside.grownBy(frame);
    const QPoint frameAt(area.x() + (area.width() - outer.width()) / 2,
                         area.y() +
                             static_cast<int>((area.height() - outer.height()) * aboveShare));
    // The inside's position: Qt asks the window manager to keep it as it is, frame or not.
    dialog->setGeometry(QRect(frameAt + QPoint(frame.left(), frame.top()), inside));
}

} // namespace

namespace DialogPlacement {

void place(QWidget* dialog, const QRect& area, double aboveShare)
{
    const QSize inside = dialog->size();
    // Shown before, the window knows its frame.
    const QWindow* handle = dialog->windowHandle();
    const QMargins known = handle ? handle->frameMargins() : QMargins();
    if (!known.isNull()) {
        placeWithFrame(dialog, inside, area, aboveShare,
                       X11Window::isPlausibleFrame(known) ? known : QMargins());
    } else {
        // Placed at once with the frame the last dialog had, and again if the one the manager
        // reports for this dialog differs. Unless known already, that report comes through
        // the event loop, and so once the window has mapped: it moves then.
        const QMargins expected = lastFrame.value_or(QMargins());
        placeWithFrame(dialog, inside, area, aboveShare, expected);
        X11Window::whenFrameKnown(
            dialog, frameReportPatience,
            [dialog, inside, area, aboveShare, expected](const QMargins& device) {
                lastFrame = toLogical(device, dialog);
                if (*lastFrame != expected)
                    placeWithFrame(dialog, inside, area, aboveShare, *lastFrame);
            });
    }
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
