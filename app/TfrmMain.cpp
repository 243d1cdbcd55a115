#include "TfrmMain.h"

#include "Bitmap.h"
#include "ColorSwatch.h"
#include "KeyboardHandback.h"
#include "LineList.h"
#include "MessageBoxes.h"
#include "SaveDialog.h"
#include "SaveError.h"
#include "SaveImage.h"
#include "ScreenSource.h"
#include "StayOnTop.h"
#include "TfrmForm.h"
#include "TfrmFull.h"
#include "ToolTips.h"
#include "ToolbarStyle.h"
#include "WidthSpinBox.h"
#include "X11Window.h"
#include "ui_TfrmMain.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <utility>

#include <new>

TfrmMain* frmMain = nullptr;

namespace {

// Names the toggle whose window is under construction, for as long as the guard lives.
class CreatingGuard {
public:
    CreatingGuard(QToolButton*& slot, QToolButton* toggle) : m_slot(slot) { m_slot = toggle; }
    ~CreatingGuard() { m_slot = nullptr; }
    CreatingGuard(const CreatingGuard&) = delete;
    CreatingGuard& operator=(const CreatingGuard&) = delete;

private:
    QToolButton*& m_slot;
};

// Brings the toggles in line with their windows once the click's handler is over, however it
// ends: a window whose construction failed before it existed leaves its toggle down.
class TogglesSynced {
public:
    explicit TogglesSynced(TfrmMain* toolbar) : m_toolbar(toolbar) {}
    ~TogglesSynced()
    {
        QMetaObject::invokeMethod(m_toolbar, &TfrmMain::syncToggles, Qt::QueuedConnection);
    }
    TogglesSynced(const TogglesSynced&) = delete;
    TogglesSynced& operator=(const TogglesSynced&) = delete;

private:
    TfrmMain* m_toolbar;
};

} // namespace

TfrmMain::TfrmMain(ScreenSource* screen)
    // Override-redirect: see StayOnTop for why no window manager may stack the toolbar.
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint),
      m_ui(std::make_unique<Ui::TfrmMain>())
{
    if (!screen) {
        m_ownScreen = ScreenSource::forThisSession();
        screen = m_ownScreen.get();
    }
    m_screen = screen;
    m_ui->setupUi(this);
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    destroyDrawingWindows();
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::FormCreate()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(12);
    setFont(font);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Always exactly the panel's size.
    setFixedSize(m_ui->pnl1->size());
    m_shp1Rest = m_ui->shp1->pos();
    m_shp2Rest = m_ui->shp2->pos();
    placeOnPrimaryMonitor(m_screen->monitors());

    m_lstFull = std::make_unique<LineList>();
    m_lstForm = std::make_unique<LineList>();
    m_dlgSave = std::make_unique<SaveDialog>(this);

    for (QWidget* w : {static_cast<QWidget*>(m_ui->pnl1), static_cast<QWidget*>(m_ui->img1)})
        w->installEventFilter(this);
    m_ui->img1->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Screen readers name the focused field, which is the text field inside the box.
    if (auto* edit = m_ui->se1->findChild<QLineEdit*>())
        edit->setAccessibleName(m_ui->se1->accessibleName());
    for (QToolButton* b : {m_ui->btnColor1, m_ui->btnColor2}) {
        b->installEventFilter(this);
        connect(b, &QToolButton::clicked, this, &TfrmMain::btnColor1Click);
    }
    for (ColorSwatch* s : {m_ui->shp1, m_ui->shp2}) {
        s->raise();
        connect(s, &ColorSwatch::pressed, this,
                [this, s](Qt::MouseButton button) { shp1MouseDown(s, button); });
    }
    connect(m_ui->btnFull, &QToolButton::clicked, this, &TfrmMain::btnFullClick);
    connect(m_ui->btnForm, &QToolButton::clicked, this, &TfrmMain::btnFormClick);
    connect(m_ui->btnClear, &QToolButton::clicked, this, &TfrmMain::btnClearClick);
    connect(m_ui->btnSave, &QToolButton::clicked, this, &TfrmMain::btnSaveClick);
    connect(m_ui->btnClose, &QToolButton::clicked, this, &TfrmMain::btnCloseClick);

    m_stayOnTop = new StayOnTop(this);
    watchMonitors();
    ToolTips::install(this);
    ToolbarStyle::applyTo(this);
    m_keyboard = new KeyboardHandback(this, m_ui->se1);
}

Monitor TfrmMain::drawingMonitor() const
{
    return monitorAt(m_screen->monitors(), geometry().center());
}

void TfrmMain::hideToolbar()
{
    hide();
    // The unmap must reach the X server before the wait starts. QGuiApplication::sync() would
    // also run queued events in the middle of the overlay's creation.
    X11Window::sync();
}

void TfrmMain::showToolbar()
{
    show();
    raise();
}

PendingCaptureHandle TfrmMain::captureScreen(const Monitor& monitor, Bitmap& image,
                                             CaptureDone done)
{
    return CaptureScreen(*m_screen, monitor, winId(), image, std::move(done));
}

void TfrmMain::saveBitmap(const Bitmap& image)
{
    SaveBitmap(image);
}

void TfrmMain::reportError(const std::exception& error)
{
    MessageBoxes::current().error(errorBoxText(error));
}

std::int32_t TfrmMain::leftColor() const
{
    return m_ui->shp1->brushColor();
}

std::int32_t TfrmMain::rightColor() const
{
    return m_ui->shp2->brushColor();
}

std::int32_t TfrmMain::lineWidth() const
{
    return m_ui->se1->value();
}

ColorSwatch* TfrmMain::GetShape(QObject* control) const
{
    return control && control->property("Tag").toInt() == 1 ? m_ui->shp1 : m_ui->shp2;
}

void TfrmMain::PickColor(ColorSwatch* swatch)
{
    if (const auto colour = m_dlgColor.pick(swatch->brushColor(), this))
        swatch->setBrushColor(*colour);
}

void TfrmMain::btnColor1MouseDown(QObject* control)
{
    ColorSwatch* swatch = GetShape(control);
    swatch->move((swatch == m_ui->shp1 ? m_shp1Rest : m_shp2Rest) + QPoint(1, 1));
}

void TfrmMain::btnColor1MouseUp(QObject* control)
{
    // Back to the resting place on every release, wherever the press left it.
    ColorSwatch* swatch = GetShape(control);
    swatch->move(swatch == m_ui->shp1 ? m_shp1Rest : m_shp2Rest);
}

void TfrmMain::btnColor1Click()
{
    PickColor(GetShape(sender()));
}

void TfrmMain::shp1MouseDown(ColorSwatch* swatch, Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        PickColor(swatch);
}

void TfrmMain::btnFullClick()
{
    const TogglesSynced synced(this);
    if (m_ui->btnFull->isChecked()) {
        // Down while the window is being made, error box included: its toggle must not rise
        // for a window that will exist when its constructor returns.
        const CreatingGuard creating(m_creating, m_ui->btnFull);
        m_keyboard->drawingWindowOpening();
        if (frmForm) {
            frmForm->hide();
            frmForm->close();
        }
        if (!frmFull) {
            auto* overlay = new TfrmFull(*this);
            adopt(overlay);
            frmFull = overlay;
        }
    } else if (frmFull) {
        frmFull->close();
    }
}

void TfrmMain::btnFormClick()
{
    const TogglesSynced synced(this);
    if (m_ui->btnForm->isChecked()) {
        const CreatingGuard creating(m_creating, m_ui->btnForm);
        m_keyboard->drawingWindowOpening();
        if (frmFull) {
            frmFull->hide();
            frmFull->close();
        }
        if (!frmForm) {
            auto* whiteboard = new TfrmForm(*this);
            adopt(whiteboard);
            frmForm = whiteboard;
        }
    } else if (frmForm) {
        frmForm->close();
    }
}

void TfrmMain::adopt(DrawingWindow* window)
{
    m_drawingWindows.append(window);
    connect(window, &DrawingWindow::closed, this, &TfrmMain::drawingWindowClosed);
}

void TfrmMain::drawingWindowClosed()
{
    QMetaObject::invokeMethod(this, &TfrmMain::syncToggles, Qt::QueuedConnection);
    // Closed to make way for the other drawing window, which takes the keyboard itself.
    if (!m_creating)
        m_keyboard->drawingWindowClosed();
}

void TfrmMain::btnClearClick()
{
    if (frmFull) {
        frmFull->ResetImage();
        ClearLines(*m_lstFull);
    }
    if (frmForm) {
        frmForm->ResetImage();
        ClearLines(*m_lstForm);
    }
}

void TfrmMain::btnSaveClick()
{
    if (frmFull)
        frmFull->SaveImage();
    if (frmForm)
        frmForm->SaveImage();
}

void TfrmMain::btnCloseClick()
{
    close();
}

void TfrmMain::syncToggles()
{
    if (!frmForm && m_creating != m_ui->btnForm)
        m_ui->btnForm->setChecked(false);
    if (!frmFull && m_creating != m_ui->btnFull)
        m_ui->btnFull->setChecked(false);
}

// Centred over the work area's width, at the monitor's top.
void TfrmMain::placeOnPrimaryMonitor(const std::vector<Monitor>& monitors)
{
    if (monitors.empty())
        return;
    const Monitor& primary = monitors.front();
    move(primary.geometry.x() + (primary.workArea.width() - width()) / 2, primary.geometry.y());
}

void TfrmMain::watchMonitors()
{
    // Qt reports a change before every part of it is in place: look once the events settle.
    auto* check = new QTimer(this);
    check->setSingleShot(true);
    check->setInterval(0);
    connect(check, &QTimer::timeout, this, &TfrmMain::followMonitors);
    const auto watch = [check](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, check, qOverload<>(&QTimer::start));
        connect(screen, &QScreen::availableGeometryChanged, check, qOverload<>(&QTimer::start));
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [check, watch](QScreen* screen) {
        watch(screen);
        check->start();
    });
    connect(qApp, &QGuiApplication::screenRemoved, check, qOverload<>(&QTimer::start));
    connect(qApp, &QGuiApplication::primaryScreenChanged, check, qOverload<>(&QTimer::start));
}

void TfrmMain::followMonitors()
{
    const std::vector<Monitor> monitors = m_screen->monitors();
    if (monitors.empty())
        return;
    if (frmFull && !stillPresent(monitors, frmFull->monitor())) {
        frmFull->hide();
        frmFull->close();
    }
    if (!monitorHolding(monitors, geometry().center()))
        placeOnPrimaryMonitor(monitors);
    // A whiteboard left on a monitor that went away is out of reach: it comes to the corner
    // of the toolbar's monitor, with its drawing.
    if (frmForm && frmForm->isVisible() &&
        !monitorHolding(monitors, frmForm->frameGeometry().center()))
        frmForm->moveToCornerOf(monitorAt(monitors, geometry().center()));
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (watched == m_ui->pnl1 || watched == m_ui->img1) {
        if (type == QEvent::MouseMove || type == QEvent::MouseButtonPress ||
            type == QEvent::MouseButtonRelease)
            return pnl1MouseMove(static_cast<QMouseEvent*>(event));
    } else if (watched == m_ui->btnColor1 || watched == m_ui->btnColor2) {
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
            btnColor1MouseDown(watched);
        else if (type == QEvent::MouseButtonRelease)
            btnColor1MouseUp(watched);
    }
    return QWidget::eventFilter(watched, event);
}

// Drags the toolbar by its panel or logo with the left button: once the pointer moves with
// the button held, the toolbar follows it until the release. No window manager moves an
// override-redirect window, so the toolbar moves itself. A drag that started on a button
// never moves the toolbar, even when its moves reach the panel after the pointer has left
// the button.
bool TfrmMain::pnl1MouseMove(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (event->button() != Qt::LeftButton)
            return true;
        m_dragOffset = global - pos();
        m_dragging = true;
        return true;
    case QEvent::MouseMove:
        if (!(event->buttons() & Qt::LeftButton)) {
            m_dragging = false;
            return false;
        }
        if (!m_dragging)
            return false;
        move(global - m_dragOffset);
        return true;
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        return true;
    default:
        return false;
    }
}

void TfrmMain::showEvent(QShowEvent* event)
{
    X11Window::setSkipTaskbar(this);
    QWidget::showEvent(event);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TfrmMain::FormClose()
{
    ClearLines(*m_lstFull);
    ClearLines(*m_lstForm);
    // The drawing windows go with the toolbar, without their own close steps, and before the
    // lists, so that no queued pointer event can reach a released list.
    destroyDrawingWindows();
    m_lstFull.reset();
    m_lstForm.reset();
    QCoreApplication::quit();
}

void TfrmMain::destroyDrawingWindows()
{
    for (const QPointer<QWidget>& w : std::as_const(m_drawingWindows))
        delete w.data();
    m_drawingWindows.clear();
    frmFull = nullptr;
    frmForm = nullptr;
}

PendingCaptureHandle CaptureScreen(ScreenSource& screen, const Monitor& monitor, WId requester,
                                   Bitmap& image, CaptureDone done)
{
    if (image.isNull()) {
        done({});
        return nullptr;
    }
    // A new image still owes its whitening to a grab that fails.
    const bool white = image.whitePending();
    return screen.capture(
        monitor, requester, [&image]() -> QImage& { return image.pixelsToOverwrite(); },
        [&image, white, done = std::move(done)](const CaptureResult& result) {
            if (!result.taken && white)
                image.fillWhite(QRect(0, 0, image.width(), image.height()));
            done(result);
        });
}

void SaveBitmap(const Bitmap& image)
{
    try {
        // The picture as the user saw it when asking to save: while the dialog runs its own
        // event loop, the window may close (its monitor unplugged, the window manager) and
        // release its image. The copy shares the pixels until they change.
        const QImage picture = image.image();
        const int bitsPerPixel = image.bitsPerPixel();
        const auto path = frmMain->dlgSave().run();
        if (!path)
            return;
        saveImage(picture, bitsPerPixel, *path);
    } catch (const std::bad_alloc&) {
        MessageBoxes::current().plain(SaveError::outOfMemory().message());
    } catch (const std::exception& error) {
        MessageBoxes::current().plain(QString::fromUtf8(error.what()));
    }
}
