#include "WhiteboardWindow.h"

#include "DrawingArea.h"
#include "DrawingHost.h"
#include "FrameExtents.h"
#include "StrokeList.h"
#include "X11Window.h"
#include "ui_WhiteboardWindow.h"

#include <QCloseEvent>
#include <QWindow>

WhiteboardWindow::WhiteboardWindow(DrawingHost& host)
    : DrawingWindow(host, host.whiteboardStrokes(), nullptr),
      m_ui(std::make_unique<Ui::WhiteboardWindow>())
{
    m_ui->setupUi(this);
    runCreation([this] { setUp(); });
}

WhiteboardWindow::~WhiteboardWindow() = default;

QWidget* WhiteboardWindow::page() const
{
    return m_ui->pb1;
}

void WhiteboardWindow::setUp()
{
    setWindowTitle(m_host.caption());
    resize(kOuterWidth, kOuterHeight);
    readMonitor();
    move(cornerOf(m_monitor));

    m_image = makeScreenImage();
    attach(m_ui->pb1);
    // Qt's scroll area pans its page under two moving fingers: two pupils drawing at once
    // would scroll the page away under their strokes. The scroll bars and the wheel still
    // scroll it.
    m_ui->scrollArea->viewport()->ungrabGesture(Qt::PanGesture);
    replayStrokes(m_host.whiteboardStrokes(), *m_image);
    // KWin, for one, reports its title bar only after the window has shown.
    X11Window::watchFrameExtents(this, [this] { placeByOuterSize(); });
    show();
    raise();
    activateWindow();
}

// The window manager adds its frame only once the window is mapped: then the client area
// shrinks so that the outer size is 550 x 400 and the frame's corner meets the work area's.
// Some managers report the frame only after the window has shown: placed then.
void WhiteboardWindow::placeByOuterSize()
{
    const QWindow* handle = windowHandle();
    if (m_placed || !handle)
        return;
    const QMargins frame = handle->frameMargins();
    if (frame.isNull())
        return;
    m_placed = true;
    // Qt reads the manager's report as it stands; one not to believe leaves the window as
    // it opened, its inside 550 x 400 in the corner. So does a frame too wide for the inside
    // to keep the window's minimum: Qt would hold the window at that minimum, wider than
    // asked and off the corner, with hardly any page to draw on.
    if (!X11Window::isPlausibleFrame(frame))
        return;
    const QSize inside(kOuterWidth - frame.left() - frame.right(),
                       kOuterHeight - frame.top() - frame.bottom());
    if (inside.width() < minimumWidth() || inside.height() < minimumHeight())
        return;
    // The inside's place, which Qt asks the manager to keep as it is: a frame position is
    // taken for the inside's by KWin when the frame comes after the window showed.
    setGeometry(QRect(cornerOf(m_monitor) + QPoint(frame.left(), frame.top()), inside));
    // Asked for again now that it is framed and in place: mutter, asked before, puts the
    // window back to the size it was first shown with.
    X11Window::activate(this);
}

void WhiteboardWindow::moveToCornerOf(const Monitor& monitor)
{
    move(cornerOf(monitor));
}

// Where the window's outer top-left goes for its bottom-right corner to meet the work area's,
// above a bottom panel and left of a right one, whatever panels lie at the top or left.
QPoint WhiteboardWindow::cornerOf(const Monitor& monitor)
{
    const QRect work = monitor.workArea;
    return {work.x() + work.width() - kOuterWidth, work.y() + work.height() - kOuterHeight};
}

bool WhiteboardWindow::event(QEvent* event)
{
    const bool handled = DrawingWindow::event(event);
    if (event->type() == QEvent::Expose || event->type() == QEvent::Move ||
        event->type() == QEvent::WindowActivate)
        placeByOuterSize();
    return handled;
}

void WhiteboardWindow::resetImage()
{
    if (!m_image)
        return;
    m_image->fillWhite(QRect(0, 0, m_image->width(), m_image->height()));
    m_ui->pb1->update();
}

void WhiteboardWindow::closeEvent(QCloseEvent* event)
{
    closeDown();
    event->accept();
}

void WhiteboardWindow::closeDown()
{
    releaseImages();
    deleteLater();
    emit closed();
}
