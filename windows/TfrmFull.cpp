#include "TfrmFull.h"

#include "DrawingHost.h"
#include "LineList.h"
#include "PaintBox.h"
#include "X11Window.h"
#include "ui_TfrmFull.h"

#include <QCloseEvent>
#include <QThread>

TfrmFull* frmFull = nullptr;

namespace {

// Shows the toolbar again however the snapshot ends: a toolbar left hidden would leave the
// user no way to use or end the program.
class ToolbarShownAgain {
public:
    explicit ToolbarShownAgain(DrawingHost& host) : m_host(host) {}
    ~ToolbarShownAgain()
    {
        if (m_armed)
            m_host.showToolbar();
    }
    void showNow()
    {
        m_armed = false;
        m_host.showToolbar();
    }

private:
    DrawingHost& m_host;
    bool m_armed = true;
};

} // namespace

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

    ToolbarShownAgain toolbar(m_host);
    m_host.hideToolbar();
    QThread::msleep(static_cast<unsigned long>(m_host.snapshotDelayMs()));
    m_host.captureScreen(m_monitor, *bmpScreen);
    toolbar.showNow();

    ResetImage();
    ReplayLines(m_host.lstFull(), *bmpDraw);

    setGeometry(m_monitor.geometry);
    showFullScreen();
    raise();
    X11Window::activate(this);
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
    deleteLater();
    ClearLines(m_host.lstFull());
    releaseImages();
    bmpScreen.reset();
    emit closed();
}
