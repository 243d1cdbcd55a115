#include "Toolbar.h"

#include "ColorSwatch.h"
#include "DrawingSession.h"
#include "KeyboardHandback.h"
#include "ScreenSource.h"
#include "StayOnTop.h"
#include "ToolTips.h"
#include "ToolbarStyle.h"
#include "WidthSpinBox.h"
#include "X11Window.h"
#include "ui_Toolbar.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

// Names the toggle whose window is being opened, for as long as the guard lives.
class OpeningGuard {
public:
    OpeningGuard(QToolButton*& slot, QToolButton* toggle) : m_slot(slot) { m_slot = toggle; }
    ~OpeningGuard() { m_slot = nullptr; }
    OpeningGuard(const OpeningGuard&) = delete;
    OpeningGuard& operator=(const OpeningGuard&) = delete;

private:
    QToolButton*& m_slot;
};

} // namespace

Toolbar::Toolbar(ScreenSource* screen, std::chrono::milliseconds snapshotDelay)
    // Override-redirect: see StayOnTop for why no window manager may stack the toolbar.
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint),
      m_ui(std::make_unique<Ui::Toolbar>())
{
    if (!screen) {
        m_ownScreen = ScreenSource::forThisSession();
        screen = m_ownScreen.get();
    }
    m_screen = screen;
    m_ui->setupUi(this);
    m_session = new DrawingSession(*this, *m_screen, *this, snapshotDelay);
    setUpControls();
}

Toolbar::~Toolbar()
{
    // The drawing windows read the pen from the toolbar's controls: they go first.
    delete m_session;
}

void Toolbar::setUpControls()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(12);
    setFont(font);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Always exactly the panel's size.
    setFixedSize(m_ui->pnl1->size());
    m_leftSwatchRest = m_ui->shp1->pos();
    m_rightSwatchRest = m_ui->shp2->pos();
    placeOnPrimaryMonitor(m_screen->monitors());

    for (QWidget* w : {static_cast<QWidget*>(m_ui->pnl1), static_cast<QWidget*>(m_ui->img1)})
        w->installEventFilter(this);
    m_ui->img1->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Screen readers name the focused field, which is the text field inside the box.
    if (auto* edit = m_ui->se1->findChild<QLineEdit*>())
        edit->setAccessibleName(m_ui->se1->accessibleName());
    m_ui->btnColor1->installEventFilter(this);
    m_ui->btnColor2->installEventFilter(this);
    connect(m_ui->btnColor1, &QToolButton::clicked, this, &Toolbar::pickLeftColor);
    connect(m_ui->btnColor2, &QToolButton::clicked, this, &Toolbar::pickRightColor);
    // A swatch picks its colour on a left press only.
    const auto leftPress = [](auto pick) {
        return [pick](Qt::MouseButton button) {
            if (button == Qt::LeftButton)
                pick();
        };
    };
    connect(m_ui->shp1, &ColorSwatch::pressed, this, leftPress([this] { pickLeftColor(); }));
    connect(m_ui->shp2, &ColorSwatch::pressed, this, leftPress([this] { pickRightColor(); }));
    m_ui->shp1->raise();
    m_ui->shp2->raise();
    connect(m_ui->btnFull, &QToolButton::clicked, this, &Toolbar::toggleOverlay);
    connect(m_ui->btnForm, &QToolButton::clicked, this, &Toolbar::toggleWhiteboard);
    connect(m_ui->btnClear, &QToolButton::clicked, this, &Toolbar::erase);
    connect(m_ui->btnSave, &QToolButton::clicked, this, &Toolbar::save);
    connect(m_ui->btnClose, &QToolButton::clicked, this, &QWidget::close);
    connect(m_session, &DrawingSession::windowOpened, this, [this](DrawingSession::Window kind) {
        (kind == DrawingSession::Window::Overlay ? m_ui->btnFull : m_ui->btnForm)->setChecked(true);
    });
    connect(m_session, &DrawingSession::windowClosed, this, &Toolbar::drawingWindowClosed);

    new StayOnTop(this);
    watchMonitors();
    ToolTips::install(this);
    ToolbarStyle::applyTo(this);
    m_keyboard = new KeyboardHandback(this, m_ui->se1);
}

std::int32_t Toolbar::leftColor() const
{
    return m_ui->shp1->brushColor();
}

std::int32_t Toolbar::rightColor() const
{
    return m_ui->shp2->brushColor();
}

std::int32_t Toolbar::lineWidth() const
{
    return m_ui->se1->value();
}

ColorSwatch* Toolbar::swatchOf(const QObject* colorButton) const
{
    return colorButton == m_ui->btnColor1 ? m_ui->shp1 : m_ui->shp2;
}

void Toolbar::pickLeftColor()
{
    pickColor(m_ui->shp1);
}

void Toolbar::pickRightColor()
{
    pickColor(m_ui->shp2);
}

void Toolbar::pickColor(ColorSwatch* swatch)
{
    if (const auto colour = m_colorPicker.pick(swatch->brushColor(), this))
        swatch->setBrushColor(*colour);
}

void Toolbar::pressColorButton(const QObject* colorButton)
{
    ColorSwatch* swatch = swatchOf(colorButton);
    swatch->move((swatch == m_ui->shp1 ? m_leftSwatchRest : m_rightSwatchRest) + QPoint(1, 1));
}

void Toolbar::releaseColorButton(const QObject* colorButton)
{
    // Back to the resting place on every release, wherever the press left it.
    ColorSwatch* swatch = swatchOf(colorButton);
    swatch->move(swatch == m_ui->shp1 ? m_leftSwatchRest : m_rightSwatchRest);
}

void Toolbar::toggleOverlay()
{
    toggleDrawingWindow(m_ui->btnFull);
}

void Toolbar::toggleWhiteboard()
{
    toggleDrawingWindow(m_ui->btnForm);
}

void Toolbar::toggleDrawingWindow(QToolButton* toggle)
{
    const auto kind = toggle == m_ui->btnFull ? DrawingSession::Window::Overlay
                                              : DrawingSession::Window::Whiteboard;
    // The toggles follow their windows once the click's handling is over, however it ends: a
    // window whose construction failed before it existed leaves its toggle down.
    const auto synced = qScopeGuard(
        [this] { QMetaObject::invokeMethod(this, &Toolbar::syncToggles, Qt::QueuedConnection); });
    if (toggle->isChecked()) {
        // Down while the window is being made, error box included: its toggle must not rise
        // for a window that will exist when its constructor returns.
        const OpeningGuard opening(m_opening, toggle);
        m_keyboard->drawingWindowOpening();
        m_session->open(kind);
    } else {
        m_session->close(kind);
    }
}

void Toolbar::drawingWindowClosed()
{
    QMetaObject::invokeMethod(this, &Toolbar::syncToggles, Qt::QueuedConnection);
    // Closed to make way for the other drawing window, which takes the keyboard itself.
    if (!m_opening)
        m_keyboard->drawingWindowClosed();
}

void Toolbar::erase()
{
    m_session->erase();
}

void Toolbar::save()
{
    m_session->save();
}

void Toolbar::syncToggles()
{
    if (!m_session->whiteboard() && m_opening != m_ui->btnForm)
        m_ui->btnForm->setChecked(false);
    if (!m_session->overlay() && m_opening != m_ui->btnFull)
        m_ui->btnFull->setChecked(false);
}

// Centred over the work area's width, at the work area's top: a panel or shell that holds the
// monitor's top strip takes every click there (GNOME Shell's top bar on X11), or would be
// covered by the toolbar.
void Toolbar::placeOnPrimaryMonitor(const std::vector<Monitor>& monitors)
{
    if (monitors.empty())
        return;
    const Monitor& primary = monitors.front();
    move(primary.geometry.x() + (primary.workArea.width() - width()) / 2, primary.workArea.y());
}

// The nearest place where the whole toolbar lies in `workArea`: outside it, a panel may take
// its clicks or cover it, or the logo that drags it back may be off the screen. Along a side
// the work area is too small for, it is centred.
QPoint Toolbar::keptIn(const QRect& workArea, QPoint topLeft) const
{
    const auto within = [](int at, int size, int start, int room) {
        if (size > room)
            return start + (room - size) / 2;
        return std::clamp(at, start, start + room - size);
    };
    return {within(topLeft.x(), width(), workArea.x(), workArea.width()),
            within(topLeft.y(), height(), workArea.y(), workArea.height())};
}

void Toolbar::watchMonitors()
{
    // Qt reports a change before every part of it is in place: look once the events settle.
    auto* check = new QTimer(this);
    check->setSingleShot(true);
    check->setInterval(0);
    connect(check, &QTimer::timeout, this, &Toolbar::followMonitors);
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

void Toolbar::followMonitors()
{
    const std::vector<Monitor> monitors = m_screen->monitors();
    if (monitors.empty())
        return;
    if (const Monitor* holding = monitorHolding(monitors, geometry().center())) {
        // A panel that came after the toolbar was placed (one started later in the login)
        // may have taken the strip it is in.
        move(keptIn(holding->workArea, pos()));
    } else {
        placeOnPrimaryMonitor(monitors);
    }
    m_session->followMonitors(monitors);
}

bool Toolbar::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (watched == m_ui->pnl1 || watched == m_ui->img1) {
        if (type == QEvent::MouseMove || type == QEvent::MouseButtonPress ||
            type == QEvent::MouseButtonRelease)
            return dragByPanel(static_cast<QMouseEvent*>(event));
    } else if (watched == m_ui->btnColor1 || watched == m_ui->btnColor2) {
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
            pressColorButton(watched);
        else if (type == QEvent::MouseButtonRelease)
            releaseColorButton(watched);
    }
    return QWidget::eventFilter(watched, event);
}

// Drags the toolbar by its panel or logo with the left button: once the pointer moves with
// the button held, the toolbar follows it until the release. No window manager moves an
// override-redirect window, so the toolbar moves itself. A drag that started on a button
// never moves the toolbar, even when its moves reach the panel after the pointer has left
// the button. The toolbar stays in the work area of the monitor under the pointer, so that a
// drag can move it to another monitor but never leave it under a panel or off the screen.
bool Toolbar::dragByPanel(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (event->button() != Qt::LeftButton)
            return true;
        m_dragOffset = global - pos();
        m_dragging = true;
        // Read once per drag: every move would otherwise ask the window system again.
        m_dragMonitors = m_screen->monitors();
        return true;
    case QEvent::MouseMove:
        if (!(event->buttons() & Qt::LeftButton)) {
            m_dragging = false;
            return false;
        }
        if (!m_dragging)
            return false;
        move(dragTarget(global));
        return true;
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        return true;
    default:
        return false;
    }
}

QPoint Toolbar::dragTarget(QPoint pointer) const
{
    const QPoint wanted = pointer - m_dragOffset;
    if (m_dragMonitors.empty())
        return wanted;
    const Monitor* monitor = monitorHolding(m_dragMonitors, pointer);
    if (!monitor)
        monitor = monitorHolding(m_dragMonitors, QRect(wanted, size()).center());
    const QRect workArea =
        monitor ? monitor->workArea : monitorAt(m_dragMonitors, geometry().center()).workArea;
    return keptIn(workArea, wanted);
}

void Toolbar::showEvent(QShowEvent* event)
{
    X11Window::setSkipTaskbar(this);
    QWidget::showEvent(event);
}

void Toolbar::closeEvent(QCloseEvent* event)
{
    m_session->end();
    QCoreApplication::quit();
    event->accept();
}
