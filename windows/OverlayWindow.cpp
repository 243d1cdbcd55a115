#include "OverlayWindow.h"

#include "DrawingArea.h"
#include "DrawingHost.h"
#include "StrokeList.h"
#include "X11Window.h"
#include "ui_OverlayWindow.h"

#include <QCloseEvent>
#include <QTimer>

#include <stdexcept>
#include <utility>

OverlayWindow::OverlayWindow(DrawingHost& host)
    : DrawingWindow(host, host.overlayStrokes(), nullptr),
      m_ui(std::make_unique<Ui::OverlayWindow>())
{
    m_ui->setupUi(this);
    runCreation([this] { setUp(); });
}

OverlayWindow::~OverlayWindow() = default;

void OverlayWindow::setUp()
{
    setWindowTitle(m_host.caption());
    // Not a tool window: openbox ignores full screen for those.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    readMonitor();
    m_image = makeScreenImage();
    attach(m_ui->pb1);
    m_snapshot = makeScreenImage();

    // Out of the picture, and the other windows given time to repaint where it was; the event
    // loop runs meanwhile, and while the desktop takes the picture, which may mean asking the
    // user first.
    m_host.hideToolbar();
    m_toolbarHidden = true;
    const int delay = m_host.snapshotDelayMs();
    if (delay > 0)
        QTimer::singleShot(delay, this, &OverlayWindow::takeSnapshot);
    else
        takeSnapshot();
}

void OverlayWindow::takeSnapshot()
{
    if (!m_toolbarHidden)
        return;
    runCreation([this] {
        try {
            m_capture =
                m_host.captureScreen(m_monitor, *m_snapshot,
                                     [this](const CaptureResult& result) { showSnapshot(result); });
        } catch (...) {
            showToolbarAgain();
            throw;
        }
    });
}

void OverlayWindow::showSnapshot(const CaptureResult& result)
{
    // Called from the request itself, which goes once this returns.
    if (m_capture)
        m_capture.release()->deleteLater();
    showToolbarAgain();
    runCreation([&] {
        // The window stays hidden and its toggle down, as for any failed creation.
        if (!result.failure.isEmpty())
            throw std::runtime_error(result.failure.toStdString());
        resetImage();
        replayStrokes(m_host.overlayStrokes(), *m_image);

        setGeometry(m_monitor.geometry);
        showFullScreen();
        raise();
        X11Window::activate(this);
    });
}

void OverlayWindow::showToolbarAgain()
{
    // A toolbar left hidden would leave the user no way to use or end the program.
    if (std::exchange(m_toolbarHidden, false))
        m_host.showToolbar();
}

bool OverlayWindow::snapshotPending() const
{
    return m_toolbarHidden;
}

void OverlayWindow::resetImage()
{
    if (!m_image || !m_snapshot)
        return;
    m_image->assignPixels(*m_snapshot);
    m_ui->pb1->update();
}

void OverlayWindow::closeEvent(QCloseEvent* event)
{
    closeDown();
    event->accept();
}

void OverlayWindow::closeDown()
{
    // Closed before its snapshot came: the request is withdrawn.
    m_capture.reset();
    showToolbarAgain();
    deleteLater();
    m_host.overlayStrokes().clear();
    releaseImages();
    m_snapshot.reset();
    emit closed();
}
