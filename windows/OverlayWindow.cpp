#include "OverlayWindow.h"

#include "DrawingArea.h"
#include "DrawingHost.h"
#include "StrokeList.h"
#include "X11Window.h"
#include "ui_OverlayWindow.h"

#include <QCloseEvent>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>
#include <utility>

OverlayWindow::OverlayWindow(DrawingHost& host)
    : DrawingWindow(host, host.overlayStrokes(), nullptr),
      m_ui(std::make_unique<Ui::OverlayWindow>())
{
    m_ui->setupUi(this);
    connect(&m_packing, &QFutureWatcherBase::finished, this, &OverlayWindow::finishPacking);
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
        packSnapshot();
    });
}

void OverlayWindow::packSnapshot()
{
    // The working image shares the snapshot's pixels until the first stroke; kept apart, they
    // would be a third screen-sized image beside Qt's own, 33 MB at 4K. A picture that packs
    // to more than a quarter of its size (a photograph) is kept as it is.
    const QImage picture = m_snapshot->image();
    const auto limit = static_cast<std::size_t>(picture.sizeInBytes() / 4);
    m_packing.setFuture(
        QtConcurrent::run([picture, limit] { return PackedImage::pack(picture, limit); }));
}

void OverlayWindow::finishPacking()
{
    if (!m_snapshot || m_packedSnapshot || !m_packing.isFinished() || m_packing.isCanceled())
        return;
    std::optional<PackedImage> packed = m_packing.result();
    if (!packed)
        return;
    m_packedSnapshot = std::move(packed);
    m_snapshot.reset();
}

void OverlayWindow::aboutToDraw()
{
    // A stroke begun while the snapshot is being packed would make the working image a copy
    // of its own, the third image the packing is there to spare: it waits for the rest of
    // the packing instead (tens of milliseconds at 4K).
    if (m_packing.isRunning()) {
        m_packing.waitForFinished();
        finishPacking();
    }
}

QImage OverlayWindow::snapshot() const
{
    if (m_snapshot)
        return m_snapshot->image();
    if (m_packedSnapshot)
        return m_packedSnapshot->unpacked();
    return {};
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
    if (!m_image)
        return;
    if (m_snapshot)
        m_image->assignPixels(*m_snapshot);
    else if (!m_packedSnapshot || !m_packedSnapshot->unpackInto(m_image->pixelsToOverwrite()))
        return;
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
    m_packedSnapshot.reset();
    emit closed();
}
