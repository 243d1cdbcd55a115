#include "TfrmForm.h"

#include "DrawingHost.h"
#include "FrameExtents.h"
#include "LineList.h"
#include "PaintBox.h"
#include "X11Window.h"
#include "ui_TfrmForm.h"

#include <QCloseEvent>
#include <QWindow>

TfrmForm* frmForm = nullptr;

TfrmForm::TfrmForm(DrawingHost& host)
    : DrawingWindow(host, host.lstForm(), nullptr), m_ui(std::make_unique<Ui::TfrmForm>())
{
    m_ui->setupUi(this);
    runCreation([this] { FormCreate(); });
}

TfrmForm::~TfrmForm() = default;

QWidget* TfrmForm::page() const
{
    return m_ui->pb1;
}

void TfrmForm::FormCreate()
{
    setWindowTitle(m_host.caption());
    resize(OuterWidth, OuterHeight);
    readMonitor();
    move(cornerOf(m_monitor));

    bmpDraw = makeScreenImage();
    attach(m_ui->pb1);
    ReplayLines(m_host.lstForm(), *bmpDraw);
    // KWin, for one, reports its title bar only after the window has shown.
    X11Window::watchFrameExtents(this, [this] { placeByOuterSize(); });
    show();
    raise();
    activateWindow();
}

// The window manager adds its frame only once the window is mapped: then the client area
// shrinks so that the outer size is 550 x 400 and the frame's corner meets the work area's.
// Some managers report the frame only after the window has shown: placed then.
void TfrmForm::placeByOuterSize()
{
    const QWindow* handle = windowHandle();
    if (m_placed || !handle)
        return;
    const QMargins frame = handle->frameMargins();
    if (frame.isNull())
        return;
    m_placed = true;
    // Qt reads the manager's report as it stands; one not to believe leaves the window as
    // it opened, its inside 550 x 400 in the corner.
    if (!X11Window::isPlausibleFrame(frame))
        return;
    // The inside's place, which Qt asks the manager to keep as it is: a frame position is
    // taken for the inside's by KWin when the frame comes after the window showed.
    setGeometry(QRect(cornerOf(m_monitor) + QPoint(frame.left(), frame.top()),
                      QSize(OuterWidth - frame.left() - frame.right(),
                            OuterHeight - frame.top() - frame.bottom())));
    // Asked for again now that it is framed and in place: mutter, asked before, puts the
    // window back to the size it was first shown with.
    X11Window::activate(this);
}

void TfrmForm::moveToCornerOf(const Monitor& monitor)
{
    move(cornerOf(monitor));
}

// The work area's width and height, counted from the monitor's top-left corner: on a monitor
// whose work area starts at its corner, the window's bottom-right corner meets the work
// area's.
QPoint TfrmForm::cornerOf(const Monitor& monitor)
{
    const QRect work = monitor.workArea;
    return monitor.geometry.topLeft() +
           QPoint(work.width() - OuterWidth, work.height() - OuterHeight);
}

bool TfrmForm::event(QEvent* event)
{
    const bool handled = DrawingWindow::event(event);
    if (event->type() == QEvent::Expose || event->type() == QEvent::Move ||
        event->type() == QEvent::WindowActivate)
        placeByOuterSize();
    return handled;
}

void TfrmForm::ResetImage()
{
    if (!bmpDraw)
        return;
    bmpDraw->fillWhite(QRect(0, 0, bmpDraw->width(), bmpDraw->height()));
    m_ui->pb1->update();
}

void TfrmForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TfrmForm::FormClose()
{
    releaseImages();
    if (frmForm == this)
        frmForm = nullptr;
    deleteLater();
    emit closed();
}
