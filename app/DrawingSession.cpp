/*
 * Runs the drawing windows on the toolbar's behalf. Opening one kind first closes the other, and a
 * window's closed signal clears the pointer held here before windowClosed goes out. The windows
 * call back through the host methods to hide or show the toolbar, grab the screen, save and report
 * errors. The stroke lists belong to the session and stay alive until its windows are deleted;
 * after end() they are gone and must not be asked for.
 */
#include "DrawingSession.h"

#include "Bitmap.h"
#include "MessageBoxes.h"
#include "OverlayWindow.h"
#include "SaveDialog.h"
#include "SaveError.h"
#include "SaveImage.h"
#include "ScreenSource.h"
#include "StrokeList.h"
#include "WhiteboardWindow.h"
#include "X11Window.h"

#include <new>
#include <utility>

// The toolbar, screen source and pen settings are kept by reference, so they must stay alive as
// long as the session uses them.
DrawingSession::DrawingSession(QWidget& toolbar, ScreenSource& screen, const PenSettings& pen,
                               std::chrono::milliseconds snapshotDelay)
    : QObject(&toolbar), m_toolbar(toolbar), m_screen(screen), m_pen(pen),
      m_snapshotDelay(snapshotDelay), m_overlayStrokes(std::make_unique<StrokeList>()),
      m_whiteboardStrokes(std::make_unique<StrokeList>()),
      m_saveDialog(std::make_unique<SaveDialog>(&toolbar))
{
}

DrawingSession::~DrawingSession()
{
    // The members are released only after this body, so the windows go while their stroke lists
    // still exist.
    destroyWindows();
}

void DrawingSession::open(Window kind)
{
    const bool overlay = kind == Window::Overlay;
    // The other kind is closed even when the wanted one is already open.
    hideAndClose(window(overlay ? Window::Whiteboard : Window::Overlay));
    if (window(kind))
        return;
    DrawingWindow* made = overlay ? static_cast<DrawingWindow*>(new OverlayWindow(*this))
                                  : new WhiteboardWindow(*this);
    // The lambda carries the window's own address, which lets windowHasClosed tell it from a later
    // window of the same kind.
    connect(made, &DrawingWindow::closed, this,
            [this, kind, made] { windowHasClosed(kind, made); });
    if (overlay)
        m_overlay = static_cast<OverlayWindow*>(made);
    else
        m_whiteboard = static_cast<WhiteboardWindow*>(made);
    // Sent once the pointer is set, so a slot that calls overlay() or whiteboard() finds the new
    // window.
    emit windowOpened(kind);
}

void DrawingSession::close(Window kind)
{
    if (DrawingWindow* window = this->window(kind))
        window->close();
}

DrawingWindow* DrawingSession::window(Window kind) const
{
    if (kind == Window::Overlay)
        return m_overlay;
    return m_whiteboard;
}

void DrawingSession::hideAndClose(DrawingWindow* window)
{
    if (!window)
        return;
    window->hide();
    window->close();
}

void DrawingSession::windowHasClosed(Window kind, DrawingWindow* window)
{
    // A late signal from an earlier window must not clear the pointer to its successor.
    if (kind == Window::Overlay && m_overlay == window)
        m_overlay = nullptr;
    if (kind == Window::Whiteboard && m_whiteboard == window)
        m_whiteboard = nullptr;
    emit windowClosed(kind);
}

void DrawingSession::erase()
{
    // A list is cleared only along with its open window's image; the strokes of a closed kind
    // stay.
    if (m_overlay) {
        m_overlay->resetImage();
        m_overlayStrokes->clear();
    }
    if (m_whiteboard) {
        m_whiteboard->resetImage();
        m_whiteboardStrokes->clear();
    }
}

void DrawingSession::save()
{
    if (m_overlay)
        m_overlay->save();
    if (m_whiteboard)
        m_whiteboard->save();
}

void DrawingSession::end()
{
    // The lists are null after the first call, and a second one would dereference them.
    if (ended())
        return;
    m_overlayStrokes->clear();
    m_whiteboardStrokes->clear();
    destroyWindows();
    m_overlayStrokes.reset();
    m_whiteboardStrokes.reset();
}

void DrawingSession::destroyWindows()
{
    // Deleting a null pointer does nothing, so neither window needs to be open.
    delete m_overlay.data();
    delete m_whiteboard.data();
    m_overlay = nullptr;
    m_whiteboard = nullptr;
}

void DrawingSession::followMonitors(const std::vector<Monitor>& monitors)
{
    if (m_overlay && !stillPresent(monitors, m_overlay->monitor()))
        hideAndClose(m_overlay);
    // A whiteboard left on a monitor that went away is out of reach: it comes to the corner
    // of the toolbar's monitor, with its drawing.
    if (m_whiteboard && m_whiteboard->isVisible() &&
        !monitorHolding(monitors, m_whiteboard->frameGeometry().center()))
        m_whiteboard->moveToCornerOf(monitorAt(monitors, m_toolbar.geometry().center()));
}

QString DrawingSession::caption() const
{
    return m_toolbar.windowTitle();
}

Monitor DrawingSession::drawingMonitor() const
{
    return monitorAt(m_screen.monitors(), m_toolbar.geometry().center());
}

void DrawingSession::hideToolbar()
{
    m_toolbar.hide();
    // The unmap must reach the X server before the wait starts. QGuiApplication::sync() would
    // also run queued events in the middle of the overlay's creation.
    X11Window::sync();
}

void DrawingSession::showToolbar()
{
    m_toolbar.show();
    m_toolbar.raise();
}

int DrawingSession::snapshotDelayMs() const
{
    return static_cast<int>(m_snapshotDelay.count());
}

PendingCaptureHandle DrawingSession::captureScreen(const Monitor& monitor, Bitmap& image,
                                                   CaptureDone done)
{
    // The toolbar's window is named as the requester, whichever drawing window asks.
    return captureMonitor(m_screen, monitor, m_toolbar.winId(), image, std::move(done));
}

void DrawingSession::saveBitmap(const Bitmap& image)
{
    saveImageAs(image, *m_saveDialog);
}

void DrawingSession::reportError(const std::exception& error)
{
    MessageBoxes::current().error(errorBoxText(error));
}

PendingCaptureHandle captureMonitor(ScreenSource& screen, const Monitor& monitor, WId requester,
                                    Bitmap& image, CaptureDone done)
{
    if (image.isNull()) {
        // With no pixels to fill, done runs before this function returns, and the null handle
        // means that nothing is pending.
        done({});
        return nullptr;
    }
    // A new image still owes its whitening to a grab that fails.
    const bool white = image.whitePending();
    // The callbacks refer to the image itself, so it must outlive the pending capture.
    return screen.capture(
        monitor, requester, [&image]() -> QImage& { return image.pixelsToOverwrite(); },
        [&image, white, done = std::move(done)](const CaptureResult& result) {
            // Whitening comes before done, so the callback finds the image in its final state: a
            // failed grab into a new 800 by 600 image leaves all 800 by 600 pixels white.
            if (!result.taken && white)
                image.fillWhite(QRect(0, 0, image.width(), image.height()));
            done(result);
        });
}

void saveImageAs(const Bitmap& image, SaveDialog& dialog)
{
    try {
        // The picture as the user saw it when asking to save: while the dialog runs its own
        // event loop, the window may close (its monitor unplugged, the window manager) and
        // release its image. The copy shares the pixels until they change.
        const QImage picture = image.image();
        // Read before the dialog runs, like the picture, because the image may be released
        // meanwhile.
        const int bitsPerPixel = image.bitsPerPixel();
        const auto path = dialog.run();
        if (!path)
            return;
        saveImage(picture, bitsPerPixel, *path);
    } catch (const std::bad_alloc&) {
        // This handler must stand before the next one: std::bad_alloc derives from std::exception
        // and would be caught there.
        MessageBoxes::current().plain(SaveError::outOfMemory().message());
    } catch (const std::exception& error) {
        MessageBoxes::current().plain(QString::fromUtf8(error.what()));
    }
}
