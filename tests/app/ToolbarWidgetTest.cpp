#include "Bitmap.h"
#include "ColorSwatch.h"
#include "DrawingArea.h"
#include "FixedScreen.h"
#include "MessageBoxes.h"
#include "MouseEvents.h"
#include "OverlayWindow.h"
#include "ProgramLayout.h"
#include "QuilloraApplication.h"
#include "StrokeList.h"
#include "Toolbar.h"
#include "ToolbarFixture.h"
#include "WhiteboardWindow.h"
#include "WidthSpinBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

namespace {

static_assert(QSize(WhiteboardWindow::kOuterWidth, WhiteboardWindow::kOuterHeight) ==
                  e2e::kWhiteboardOuterSize,
              "the end-to-end tests expect the whiteboard at another size");

class ToolbarWidget : public ToolbarFixture {};

struct ControlRow {
    const char* name;
    QRect geometry;
    const char* tooltip;
    int tag;
};

} // namespace

// The places are those the end-to-end tests and the demo click on.
TEST_F(ToolbarWidget, LayoutHasTheControlsWhereTheyBelong)
{
    namespace controls = e2e::toolbar;
    const ControlRow rows[] = {
        {"pnl1", {QPoint(0, 0), controls::kSize}, "", 0},
        {"img1", controls::kLogo, "", 0},
        {"btnColor1", controls::kLeftColour, "左键颜色", 1},
        {"shp1", {112, 14, 5, 5}, "左键颜色", 1},
        {"btnColor2", controls::kRightColour, "右键颜色", 2},
        {"shp2", {142, 14, 4, 5}, "右键颜色", 2},
        {"se1", controls::kWidthBox, "线条粗细", 0},
        {"btnForm", controls::kWhiteboard, "白板", 0},
        {"btnFull", controls::kOverlay, "全屏", 0},
        {"btnClear", controls::kErase, "擦除", 0},
        {"btnSave", controls::kSave, "保存", 0},
        {"btnClose", controls::kExit, "退出", 0},
    };
    for (const ControlRow& row : rows) {
        auto* w = toolbar->findChild<QWidget*>(row.name);
        ASSERT_NE(w, nullptr) << row.name;
        EXPECT_EQ(w->geometry(), row.geometry) << row.name;
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(row.tooltip)) << row.name;
        EXPECT_EQ(w->property("Tag").toInt(), row.tag) << row.name;
        // Screen readers name each control as its tooltip does.
        if (w->toolTip().size() > 0) {
            EXPECT_EQ(w->accessibleName(), w->toolTip()) << row.name;
        }
    }
    EXPECT_EQ(widgets->se1->findChild<QLineEdit*>()->accessibleName(),
              QString::fromUtf8("线条粗细"));
    const QPoint box = widgets->se1->pos();
    EXPECT_EQ(widgets->se1->findChild<QLineEdit*>()->geometry().translated(box),
              controls::kWidthText);
    EXPECT_EQ(widgets->se1->findChild<QToolButton*>("up")->geometry().translated(box),
              controls::kWidthUp);
    EXPECT_EQ(widgets->se1->findChild<QToolButton*>("down")->geometry().translated(box),
              controls::kWidthDown);
    // The tooltips are Chinese: some installed font must be able to show them.
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
    EXPECT_EQ(toolbar->size(), controls::kSize);
    EXPECT_EQ(toolbar->windowTitle(), "Quillora");
    // That it has no frame, stays above other windows and shows without taking the focus
    // takes an X server and a window manager: the end-to-end ToolbarTest shows it.
    // The two toggles are independent and each can go up again.
    for (QToolButton* t : {widgets->btnForm, widgets->btnFull}) {
        EXPECT_TRUE(t->isCheckable());
        EXPECT_FALSE(t->autoExclusive());
        EXPECT_TRUE(t->autoRaise());
    }
    click(widgets->btnForm);
    EXPECT_TRUE(widgets->btnForm->isChecked());
    EXPECT_FALSE(widgets->btnFull->isChecked());
    // The swatches lie above their buttons: a press there reaches the swatch.
    EXPECT_EQ(toolbar->childAt(113, 15), widgets->shp1);
    EXPECT_EQ(toolbar->childAt(143, 15), widgets->shp2);
}

TEST_F(ToolbarWidget, PenStartsRedGreenAndThree)
{
    EXPECT_EQ(toolbar->leftColor(), 0x0000FF);
    EXPECT_EQ(toolbar->rightColor(), 0x00FF00);
    EXPECT_EQ(toolbar->lineWidth(), 3);
}

// At the work area's top: below a top panel, which may take every click over it.
TEST(ToolbarPlacement, CentredOverTheWorkAreaWidthTruncatingTowardZeroAtTheWorkAreasTop)
{
    struct Row {
        int workWidth;
        int workTop;
        int left;
    };
    const Row rows[] = {{1024, 0, 352}, {1366, 32, 523}, {1920, 27, 800}, {299, 30, -10}};
    for (const Row& row : rows) {
        FixedScreen screen({testMonitor({0, 0, 640, 400}, {50, row.workTop, row.workWidth, 300})});
        Toolbar toolbar(&screen);
        EXPECT_EQ(toolbar.pos(), QPoint(row.left, row.workTop)) << "work area " << row.workWidth;
    }
}

// A laptop and a projector to its right; the laptop is the primary monitor.
class TwoMonitors : public ToolbarWidget {
protected:
    void SetUp() override
    {
        screen.list.push_back(projector);
        ToolbarWidget::SetUp();
    }
    const Monitor projector = testMonitor({640, 0, 500, 300}, {}, "PROJ");
};

TEST_F(TwoMonitors, DrawingWindowsOpenOnTheMonitorThatHoldsTheToolbarsCentre)
{
    const QPoint start(160, 0);
    ASSERT_EQ(toolbar->pos(), start) << "at the top centre of the primary monitor";
    struct Place {
        const char* where;
        QPoint topLeft;
        Monitor monitor;
    };
    const Place places[] = {
        {"at the start", start, screen.list.front()},
        {"centre on the projector", {640 - 150, 100}, projector},
        {"centre on the laptop", {640 - 170, 100}, screen.list.front()},
        {"centre on no monitor", {700, 320}, screen.list.front()},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.where);
        toolbar->move(p.topLeft);
        click(widgets->btnFull);
        ASSERT_NE(overlay(), nullptr);
        EXPECT_EQ(overlay()->monitor(), p.monitor);
        EXPECT_EQ(overlay()->drawing()->image().size(), p.monitor.deviceSize());
        click(widgets->btnFull);
        click(widgets->btnForm);
        ASSERT_NE(whiteboard(), nullptr);
        EXPECT_EQ(whiteboard()->monitor(), p.monitor);
        click(widgets->btnForm);
        tick();
    }
}

TEST_F(TwoMonitors, LosingTheToolbarsMonitorClosesItsOverlayAndBringsTheToolbarBack)
{
    toolbar->move(700, 100);
    click(widgets->btnFull);
    ASSERT_NE(overlay(), nullptr);
    QPointer<OverlayWindow> closing = overlay();

    // A change that leaves the projector in place moves nothing.
    toolbar->followMonitors();
    EXPECT_EQ(toolbar->pos(), QPoint(700, 100));
    EXPECT_EQ(overlay(), closing.data());

    screen.list.pop_back();
    toolbar->followMonitors();
    EXPECT_EQ(toolbar->pos(), QPoint(160, 0));
    EXPECT_EQ(overlay(), nullptr);
    tick();
    EXPECT_FALSE(widgets->btnFull->isChecked());
    EXPECT_TRUE(closing.isNull());
}

TEST_F(TwoMonitors, OverlayAndToolbarOnAMonitorThatStaysAreLeftAlone)
{
    toolbar->move(200, 100);
    click(widgets->btnFull);
    ASSERT_NE(overlay(), nullptr);
    screen.list.pop_back();
    toolbar->followMonitors();
    EXPECT_EQ(toolbar->pos(), QPoint(200, 100));
    EXPECT_NE(overlay(), nullptr);
}

// Panels at the top and bottom of both monitors: the laptop's top one as GNOME Shell's bar.
class PanelledMonitors : public ToolbarWidget {
protected:
    PanelledMonitors()
    {
        screen.list = {testMonitor({0, 0, 640, 400}, {0, 32, 640, 328}),
                       testMonitor({640, 0, 500, 300}, {640, 24, 500, 252}, "PROJ")};
    }
    // Presses the logo 10 pixels into it and moves the pointer to `to` on the screen.
    void dragLogoTo(QPoint to)
    {
        QWidget* logo = widgets->img1;
        const QPoint from = logo->mapToGlobal(QPoint(10, 10));
        sendGlobal(logo, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
        sendGlobal(logo, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
        sendGlobal(logo, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
    }
    static void sendGlobal(QWidget* w, QEvent::Type type, Qt::MouseButton button,
                           Qt::MouseButtons held, QPoint global)
    {
        QMouseEvent event(type, QPointF(w->mapFromGlobal(global)), QPointF(global), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
};

TEST_F(PanelledMonitors, ADragKeepsTheToolbarInTheWorkAreaOfTheMonitorUnderThePointer)
{
    // The logo is pressed 14 pixels right of and below the toolbar's top-left corner.
    ASSERT_EQ(widgets->img1->pos() + QPoint(10, 10), QPoint(14, 14));
    struct Drag {
        const char* where;
        QPoint pointer;
        QPoint topLeft;
    };
    const Drag drags[] = {
        {"within the work area", {300, 200}, {286, 186}},
        {"up into the top bar", {300, 5}, {286, 32}},
        {"above the screen", {300, -50}, {286, 32}},
        {"down onto the bottom panel", {300, 395}, {286, 360 - 40}},
        {"off the left edge", {-200, 100}, {0, 86}},
        {"onto the projector's top panel", {700, 2}, {686, 24}},
        {"off the projector's right edge", {1139, 100}, {1140 - 320, 86}},
        {"below the projector, on no monitor", {900, 350}, {640 - 320, 360 - 40}},
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.where);
        toolbar->move(100, 100);
        dragLogoTo(d.pointer);
        EXPECT_EQ(toolbar->pos(), d.topLeft);
    }
}

TEST_F(PanelledMonitors, AToolbarInAStripAPanelTakesLaterComesBackIntoTheWorkArea)
{
    struct Change {
        const char* what;
        QPoint before;
        QRect laterWorkArea;
        QPoint after;
    };
    const Change changes[] = {
        {"a top panel comes", {160, 0}, {0, 27, 640, 373}, {160, 27}},
        {"a bottom panel comes", {100, 360}, {0, 0, 640, 376}, {100, 336}},
        {"a left panel comes", {0, 100}, {48, 0, 592, 400}, {48, 100}},
        {"placed inside by the user", {100, 200}, {0, 27, 640, 349}, {100, 200}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        screen.list.front().workArea = screen.list.front().geometry;
        toolbar->move(c.before);
        toolbar->followMonitors();
        ASSERT_EQ(toolbar->pos(), c.before) << "nothing changed yet";
        screen.list.front().workArea = c.laterWorkArea;
        toolbar->followMonitors();
        EXPECT_EQ(toolbar->pos(), c.after);
    }
}

// The overlay's snapshot, through the toolbar's capture; a grab that fails changes nothing.
TEST(CaptureMonitor, CopiesWhatTheMonitorShowsAndAFailedGrabLeavesTheImage)
{
    const Monitor projector = testMonitor({640, 0, 8, 6}, {}, "PROJ");
    Bitmap image(8, 6);
    FixedScreen showing({projector}, qRgb(12, 34, 56));
    bool taken = false;
    captureMonitor(showing, projector, 0, image,
                   [&](const CaptureResult& result) { taken = result.taken; });
    EXPECT_TRUE(taken);
    EXPECT_EQ(image.image().size(), QSize(8, 6));
    EXPECT_EQ(image.pixel(0, 0), qRgb(12, 34, 56));
    EXPECT_EQ(image.pixel(7, 5), qRgb(12, 34, 56));

    FixedScreen failing({projector});
    captureMonitor(failing, projector, 0, image,
                   [&](const CaptureResult& result) { taken = result.taken; });
    EXPECT_FALSE(taken);
    EXPECT_EQ(image.pixel(7, 5), qRgb(12, 34, 56));
}

TEST(ErrorBoxText, AppendsAFullStopAfterCharactersThatSortAfterIt)
{
    const std::pair<const char*, const char*> rows[] = {
        {"Disk gone", "Disk gone."}, {"Ends.", "Ends."},
        {"Ends!", "Ends!"},          {"x)", "x)"},
        {"path/", "path/."},         {"", ""}};
    for (const auto& [message, shown] : rows)
        EXPECT_EQ(errorBoxText(std::runtime_error(message)), QString(shown)) << message;
    EXPECT_EQ(errorBoxText(std::bad_alloc()), "Out of memory.");
}

TEST_F(ToolbarWidget, EventLoopShowsAnEscapedExceptionAndGoesOn)
{
    QTimer::singleShot(0, toolbar.get(), [] { throw std::runtime_error("Handler broke"); });
    bool after = false;
    QTimer::singleShot(5, toolbar.get(), [&after] { after = true; });
    QTRY_VERIFY(after);
    EXPECT_EQ(boxes.errors, QStringList({"Handler broke."}));
}

TEST_F(ToolbarWidget, TogglesOpenSwitchAndCloseTheirWindows)
{
    click(widgets->btnForm);
    ASSERT_NE(whiteboard(), nullptr);
    EXPECT_TRUE(whiteboard()->isVisible());
    QPointer<WhiteboardWindow> closing = whiteboard();

    // Opening the overlay first closes the whiteboard; its toggle follows within a tick.
    click(widgets->btnFull);
    ASSERT_NE(overlay(), nullptr);
    EXPECT_TRUE(overlay()->isVisible());
    EXPECT_EQ(whiteboard(), nullptr);
    EXPECT_TRUE(widgets->btnForm->isChecked());
    tick();
    EXPECT_FALSE(widgets->btnForm->isChecked());
    EXPECT_TRUE(closing.isNull());

    // Raising the toggle closes the overlay.
    click(widgets->btnFull);
    EXPECT_EQ(overlay(), nullptr);

    // The whiteboard's own close box: the toggle rises at the next tick, no handler runs.
    click(widgets->btnForm);
    ASSERT_NE(whiteboard(), nullptr);
    whiteboard()->close();
    EXPECT_TRUE(widgets->btnForm->isChecked());
    tick();
    EXPECT_FALSE(widgets->btnForm->isChecked());
    EXPECT_EQ(whiteboard(), nullptr);
}

TEST_F(ToolbarWidget, AFailedCreationKeepsItsToggleDownUntilTheNextClickClosesTheHiddenWindow)
{
    struct Case {
        const char* name;
        QToolButton* ToolbarControls::*toggle;
        std::function<DrawingWindow*()> window;
    };
    const Case cases[] = {
        {"overlay", &ToolbarControls::btnFull,
         [this] { return static_cast<DrawingWindow*>(overlay()); }},
        {"whiteboard", &ToolbarControls::btnForm,
         [this] { return static_cast<DrawingWindow*>(whiteboard()); }},
    };
    // No image of this size can be made.
    screen.list.front().deviceGeometry.setSize(QSize(1 << 20, 1 << 20));
    int ticksDuringTheBox = 0;
    boxes.whileShown = [&] {
        tick();
        ++ticksDuringTheBox;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QToolButton* toggle = (*widgets).*c.toggle;
        boxes.errors.clear();
        click(toggle);
        ASSERT_EQ(boxes.errors, QStringList{"Out of memory."});
        EXPECT_GT(ticksDuringTheBox, 0);
        // The hidden window that the reference names, its toggle down, also after ticks.
        tick();
        ASSERT_NE(c.window(), nullptr);
        EXPECT_FALSE(c.window()->isVisible());
        EXPECT_TRUE(toggle->isChecked());

        // The next click closes it, with no message; the one after tries again.
        click(toggle);
        tick();
        EXPECT_EQ(c.window(), nullptr);
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_EQ(boxes.errors.size(), 1);
        click(toggle);
        EXPECT_EQ(boxes.errors.size(), 2);
        EXPECT_TRUE(toggle->isChecked());
        click(toggle);
        tick();
    }
}

// A desktop that answers later, after asking the user, say: the overlay and the toolbar stay
// hidden and its toggle down until the picture comes; a desktop's refusal is a failed creation
// with the desktop's reason; a click meanwhile withdraws the request.
TEST_F(ToolbarWidget, TheOverlayWaitsHiddenForAPictureThatComesLater)
{
    screen.answerLater = true;
    click(widgets->btnFull);
    ASSERT_NE(overlay(), nullptr);
    EXPECT_TRUE(overlay()->snapshotPending());
    EXPECT_FALSE(overlay()->isVisible());
    EXPECT_FALSE(toolbar->isVisible()) << "the toolbar would be in the picture";
    EXPECT_TRUE(widgets->btnFull->isChecked());
    QTRY_VERIFY(overlay() && overlay()->isVisible());
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(overlay()->drawing()->image(), screen.picture(screen.list.front()));
    click(widgets->btnFull);
    tick();

    // Refused: the reason, once, and the rules of any failed creation.
    screen.failure = "Cannot take a picture of the screen: the desktop did not allow it.";
    click(widgets->btnFull);
    QTRY_COMPARE(boxes.errors, QStringList{screen.failure});
    EXPECT_TRUE(toolbar->isVisible());
    ASSERT_NE(overlay(), nullptr);
    EXPECT_FALSE(overlay()->isVisible());
    EXPECT_TRUE(widgets->btnFull->isChecked());
    click(widgets->btnFull);
    tick();
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_EQ(boxes.errors.size(), 1);

    // Withdrawn by either toggle: no message, no overlay, the toolbar back.
    for (QToolButton* toggle : {widgets->btnFull, widgets->btnForm}) {
        SCOPED_TRACE(toggle->objectName().toStdString());
        const int asked = screen.requests;
        click(widgets->btnFull);
        ASSERT_EQ(screen.requests, asked + 1);
        QPointer<OverlayWindow> closing = overlay();
        click(toggle);
        tick();
        tick();
        EXPECT_TRUE(closing.isNull());
        EXPECT_EQ(boxes.errors.size(), 1);
        EXPECT_TRUE(toolbar->isVisible());
        if (whiteboard())
            click(widgets->btnForm);
        tick();
    }
}

TEST_F(ToolbarWidget, AToggleRisesWhenTheWindowSystemClosesItsWindowWithoutRunningItsHandler)
{
    const std::pair<QToolButton * ToolbarControls::*, std::function<DrawingWindow*()>> cases[] = {
        {&ToolbarControls::btnFull, [this] { return static_cast<DrawingWindow*>(overlay()); }},
        {&ToolbarControls::btnForm, [this] { return static_cast<DrawingWindow*>(whiteboard()); }},
    };
    for (const auto& [member, window] : cases) {
        QToolButton* toggle = (*widgets).*member;
        SCOPED_TRACE(toggle->objectName().toStdString());
        click(toggle);
        ASSERT_NE(window(), nullptr);
        QSignalSpy clicks(toggle, &QToolButton::clicked);
        window()->close();
        EXPECT_EQ(window(), nullptr);
        tick();
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_EQ(clicks.count(), 0);
    }
}

TEST_F(ToolbarWidget, ListsFollowTheirWindowsThroughOpenCloseAndErase)
{
    widgets->shp1->setBrushColor(0x0000FF);
    click(widgets->btnForm);
    sendStroke(whiteboard()->page(), Qt::LeftButton, {{10, 10}, {200, 150}});
    const QImage page = whiteboard()->drawing()->image();
    click(widgets->btnForm);
    EXPECT_EQ(session().whiteboardStrokes().count(), 1u);

    // Erase with no window open touches neither list.
    click(widgets->btnClear);
    EXPECT_EQ(session().whiteboardStrokes().count(), 1u);

    // The overlay logs to its own list and drops it on close.
    click(widgets->btnFull);
    sendStroke(overlay()->findChild<DrawingArea*>("pb1"), Qt::RightButton, {{5, 5}, {50, 5}});
    EXPECT_EQ(session().overlayStrokes().count(), 1u);
    EXPECT_EQ(session().whiteboardStrokes().count(), 1u);
    click(widgets->btnClear);
    EXPECT_EQ(session().overlayStrokes().count(), 0u);
    EXPECT_EQ(overlay()->drawing()->image(), screen.picture(screen.list.front()))
        << "erase restores the snapshot";
    sendStroke(overlay()->findChild<DrawingArea*>("pb1"), Qt::RightButton, {{5, 5}, {50, 5}});
    click(widgets->btnFull);
    EXPECT_EQ(session().overlayStrokes().count(), 0u);

    // Pen changes in between do not change the replayed page.
    widgets->shp1->setBrushColor(0xFF0000);
    widgets->se1->setText("12");
    click(widgets->btnForm);
    EXPECT_EQ(whiteboard()->drawing()->image(), page);
    click(widgets->btnClear);
    EXPECT_EQ(session().whiteboardStrokes().count(), 0u);
    click(widgets->btnForm);
    click(widgets->btnForm);
    QImage white(640, 400, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_EQ(whiteboard()->drawing()->image(), white);
}

TEST_F(ToolbarWidget, DrawingReadsThePenFromTheToolbarAtEveryMove)
{
    click(widgets->btnForm);
    QWidget* page = whiteboard()->page();
    widgets->se1->setText("-5");
    sendMouse(page, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {10, 10});
    sendMouse(page, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, {20, 10});
    widgets->se1->setText("99");
    widgets->shp2->setBrushColor(0x123456);
    sendMouse(page, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, {30, 10});
    const StrokeList& list = session().whiteboardStrokes();
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(list.item(0).width, 1) << "negative width keeps the fresh pen's 1";
    EXPECT_EQ(list.item(0).color, 0x00FF00);
    EXPECT_EQ(list.item(1).width, 99);
    EXPECT_EQ(list.item(1).color, 0x123456);
}

TEST_F(ToolbarWidget, SaveWithNoDrawingWindowDoesNothing)
{
    bool dialogSeen = false;
    QTimer::singleShot(50, [&] {
        if (QApplication::activeModalWidget()) {
            dialogSeen = true;
            QApplication::activeModalWidget()->close();
        }
    });
    click(widgets->btnSave);
    QTest::qWait(100);
    EXPECT_FALSE(dialogSeen);
    EXPECT_TRUE(boxes.plains.isEmpty());
}

TEST_F(ToolbarWidget, ColourButtonShiftsItsSwatchOnAnyPressAndClicksOnlyWithTheLeft)
{
    QSignalSpy clicks(widgets->btnColor2, &QToolButton::clicked);
    sendMouse(widgets->btnColor2, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton,
              {3, 3});
    EXPECT_EQ(widgets->shp2->pos(), QPoint(143, 15));
    sendMouse(widgets->btnColor2, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton,
              {3, 3});
    EXPECT_EQ(widgets->shp2->pos(), QPoint(142, 14));
    EXPECT_EQ(clicks.count(), 0);

    // A left click opens the dialog with the swatch back in place; accepting sets the colour.
    QPoint swatchWhileOpen;
    QTimer::singleShot(0, [&] {
        swatchWhileOpen = widgets->shp1->pos();
        QColorDialog* dialog = toolbar->findChild<QColorDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->currentColor(), QColor(255, 0, 0));
        dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
        dialog->accept();
    });
    click(widgets->btnColor1);
    EXPECT_EQ(swatchWhileOpen, QPoint(112, 14));
    EXPECT_EQ(toolbar->leftColor(), 0x563412);

    // A left press on a swatch opens the dialog at once; cancel keeps the colour.
    bool opened = false;
    QTimer::singleShot(0, [&] {
        QColorDialog* dialog = toolbar->findChild<QColorDialog*>();
        opened = dialog && dialog->isVisible();
        dialog->setCurrentColor(Qt::blue);
        dialog->reject();
    });
    sendMouse(widgets->shp2, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {1, 1});
    EXPECT_TRUE(opened);
    EXPECT_EQ(toolbar->rightColor(), 0x00FF00);
}

TEST_F(ToolbarWidget, ExitDestroysTheOpenWindowReleasesTheListsAndQuits)
{
    click(widgets->btnForm);
    QPointer<WhiteboardWindow> closing = whiteboard();
    sendStroke(whiteboard()->page(), Qt::LeftButton, {{1, 1}, {9, 9}});
    bool quit = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&quit] { quit = true; });
    QTimer::singleShot(0, toolbar.get(), [this] { click(widgets->btnClose); });
    QuilloraApplication::exec();
    EXPECT_TRUE(quit);
    EXPECT_TRUE(session().ended());
    EXPECT_TRUE(closing.isNull());
    EXPECT_EQ(whiteboard(), nullptr);
}

namespace {

// Where the button's picture lies in an image of the button: the offset at which every opaque
// pixel of the icon matches, but where `covered`; nothing when it is nowhere.
std::optional<QPoint> iconOffset(const QImage& shot, const QToolButton& button,
                                 const QRect& covered)
{
    const QImage icon =
        button.icon().pixmap(button.iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int dy = 0; dy + icon.height() <= shot.height(); ++dy) {
        for (int dx = 0; dx + icon.width() <= shot.width(); ++dx) {
            bool matches = true;
            for (int y = 0; matches && y < icon.height(); ++y)
                for (int x = 0; matches && x < icon.width(); ++x)
                    matches =
                        qAlpha(icon.pixel(x, y)) < 255 || covered.contains(dx + x, dy + y) ||
                        (shot.pixel(dx + x, dy + y) & 0xFFFFFF) == (icon.pixel(x, y) & 0xFFFFFF);
            if (matches)
                return QPoint(dx, dy);
        }
    }
    return std::nullopt;
}

struct PressRow {
    const char* button;
    // Down by a held left button, or a toggle left down.
    bool toggled;
};

} // namespace

// The picture sinks one pixel right and one down while the button is down, and a colour
// button's swatch goes with it, so that it stays on the mouse it belongs to.
TEST_F(ToolbarWidget, APressedButtonsPictureAndSwatchSinkTogether)
{
    const PressRow rows[] = {
        {"btnForm", false}, {"btnForm", true},    {"btnFull", true},
        {"btnSave", false}, {"btnColor1", false}, {"btnColor2", false},
    };
    for (const PressRow& row : rows) {
        SCOPED_TRACE(row.button);
        auto* button = toolbar->findChild<QToolButton*>(row.button);
        ASSERT_NE(button, nullptr);
        ColorSwatch* swatch = button == widgets->btnColor1   ? widgets->shp1
                              : button == widgets->btnColor2 ? widgets->shp2
                                                             : nullptr;
        // The button's square on the panel, with the swatch over it, resting or pressed.
        const auto shoot = [&] { return widgets->pnl1->grab(button->geometry()).toImage(); };
        const QRect covered =
            swatch ? swatch->geometry().adjusted(0, 0, 1, 1).translated(-button->pos()) : QRect();
        const std::optional<QPoint> up = iconOffset(shoot(), *button, covered);
        ASSERT_TRUE(up) << "no picture found";
        const QPoint swatchUp = swatch ? swatch->pos() : QPoint();

        if (row.toggled)
            button->setChecked(true);
        else
            sendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {11, 11});
        ASSERT_TRUE(button->isDown() || button->isChecked());
        const std::optional<QPoint> down = iconOffset(shoot(), *button, covered);
        EXPECT_EQ(down, std::optional<QPoint>(*up + QPoint(1, 1)));
        if (swatch) {
            EXPECT_EQ(swatch->pos(), swatchUp + QPoint(1, 1));
        }

        if (row.toggled) {
            button->setChecked(false);
        } else {
            // Released away from the button: a press that is not a click.
            sendMouse(button, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {-50, -50});
        }
        EXPECT_EQ(iconOffset(shoot(), *button, covered), up);
        if (swatch) {
            EXPECT_EQ(swatch->pos(), swatchUp);
        }
    }
}

// A finger works the toolbar as the left button does: Qt makes mouse events of the touches
// no control of the toolbar takes as touches.
TEST_F(ToolbarWidget, AFingerWorksTheTogglesAndDragsTheToolbarByItsLogo)
{
    static QPointingDevice* const touchScreen =
        QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    const auto tap = [](QWidget* control) {
        const QPoint centre = control->rect().center();
        QTest::touchEvent(control, touchScreen).press(0, centre);
        QTest::touchEvent(control, touchScreen).release(0, centre);
    };
    const QPoint start = toolbar->pos();
    QTest::touchEvent(widgets->img1, touchScreen).press(0, {10, 10});
    QTest::touchEvent(widgets->img1, touchScreen).move(0, {40, 30});
    // Lifted where it last was on the screen, which the moved logo now has at (10, 10).
    QTest::touchEvent(widgets->img1, touchScreen).release(0, {10, 10});
    EXPECT_EQ(toolbar->pos(), start + QPoint(30, 20));

    tap(widgets->btnForm);
    ASSERT_NE(whiteboard(), nullptr);
    EXPECT_TRUE(widgets->btnForm->isChecked());
    // Touches go to the window that shows where they land, and this screen has no window
    // manager to keep the toolbar above: the whiteboard goes out of its way.
    whiteboard()->move(0, 1000);
    tap(widgets->btnForm);
    tick();
    EXPECT_EQ(whiteboard(), nullptr);
    EXPECT_FALSE(widgets->btnForm->isChecked());
}

// The toolbar is a view of its drawing session: its toggles follow windows opened and closed
// by other roads than a click.
TEST_F(ToolbarWidget, TheTogglesFollowTheSession)
{
    QSignalSpy opened(&session(), &DrawingSession::windowOpened);
    session().open(DrawingSession::Window::Whiteboard);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(widgets->btnForm->isChecked());
    session().open(DrawingSession::Window::Overlay);
    tick();
    EXPECT_TRUE(widgets->btnFull->isChecked());
    EXPECT_FALSE(widgets->btnForm->isChecked());
    EXPECT_EQ(whiteboard(), nullptr);
    session().close(DrawingSession::Window::Overlay);
    tick();
    EXPECT_FALSE(widgets->btnFull->isChecked());
    EXPECT_EQ(overlay(), nullptr);
}
