#include "TfrmFull.h"

#include "DrawingHost.h"
#include "LineList.h"
#include "PaintBox.h"
#include "X11Window.h"
#include "ui_TfrmFull.h"

#include <QCloseEvent>
#include <QTimer>

#include <stdexcept>
#include <utility>

TfrmFull* frmFull = nullptr;

TfrmFull::TfrmFull(DrawingHost& host)
    : DrawingWindow(host, host.lstFull(), nullptr), m_ui(std::make_unique<Ui::TfrmFull>())
{
    m_ui->setupUi(this);
    runCreation([this] { FormCreate(); });
}

TfrmFull::~TfrmFull() = default;

void TfrmFull::FormCreate()
{
    setWindowTitle(m_host.caption());
    // Not a tool window: openbox ignores full screen for those.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    readMonitor();
    bmpDraw = makeScreenImage();
    attach(m_ui->pb1);
    bmpScreen = makeScreenImage();

    // Out of the picture, and the other windows given time to repaint where it was; the event
    // loop runs meanwhile, and while the desktop takes the picture, which may mean asking the
    // user first.
    m_host.hideToolbar();
    m_toolbarHidden = true;
    const int delay = m_host.snapshotDelayMs();
    if (delay > 0)
        QTimer::singleShot(delay, this, &TfrmFull::takeSnapshot);
    else
        takeSnapshot();
}

void TfrmFull::takeSnapshot()
{
    if (!m_toolbarHidden)
        return;
    runCreation([this] {
        try {
            m_capture =
                m_host.captureScreen(m_monitor, *bmpScreen,
                                     [this](const CaptureResult& result) { showSnapshot(result); });
        } catch (...) {
            showToolbarAgain();
            throw;
        }
    });
}

void TfrmFull::showSnapshot(const CaptureResult& result)
{
    // Called from the request itself, which goes once this returns.
    if (m_capture)
        m_capture.release()->deleteLater();
    showToolbarAgain();
    runCreation([&] {
        // The window stays hidden and its toggle down, as for any failed creation.
        if (!result.failure.isEmpty())
            throw std::runtime_error(result.failure.toStdString());
        ResetImage();
        ReplayLines(m_host.lstFull(), *bmpDraw);

        setGeometry(m_monitor.geometry);
        showFullScreen();
        raise();
        X11Window::activate(this);
    });
}

void TfrmFull::showToolbarAgain()
{
    // A toolbar left hidden would leave the user no way to use or end the program.
    if (std::exchange(m_toolbarHidden, false))
        m_host.showToolbar();
}

bool TfrmFull::snapshotPending() const
{
    return m_toolbarHidden;
}

void TfrmFull::ResetImage()
{
    if (!bmpDraw || !bmpScreen)
        return;
    bmpDraw->assignPixels(*bmpScreen);
    m_ui->pb1->update();
}

void TfrmFull::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TfrmFull::FormClose()
{
    if (frmFull == this)
        frmFull = nullptr;
    // Closed before its snapshot came: the request is withdrawn.
    m_capture.reset();
    showToolbarAgain();
    deleteLater();
    ClearLines(m_host.lstFull());
    releaseImages();
    bmpScreen.reset();
    emit closed();
}
