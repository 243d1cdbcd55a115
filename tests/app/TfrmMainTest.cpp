#include "TfrmMain.h"
#include "Bitmap.h"
#include "ColorSwatch.h"
#include "FixedScreen.h"
#include "LineList.h"
#include "MessageBoxes.h"
#include "MouseEvents.h"
#include "PaintBox.h"
#include "ProgramLayout.h"
#include "QuilloraApplication.h"
#include "TfrmForm.h"
#include "TfrmFull.h"
#include "ToolbarFixture.h"
#include "WidthSpinBox.h"

#include <gtest/gtest.h>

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

static_assert(QSize(TfrmForm::OuterWidth, TfrmForm::OuterHeight) == e2e::kWhiteboardOuterSize,
              "the end-to-end tests expect the whiteboard at another size");

class Toolbar : public ToolbarFixture {};

struct ControlRow {
    const char* name;
    QRect geometry;
    const char* tooltip;
    int tag;
};

} // namespace

// The places are those the end-to-end tests and the demo click on.
TEST_F(Toolbar, LayoutHasTheControlsWhereTheyBelong)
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
    EXPECT_EQ(ui().se1->findChild<QLineEdit*>()->accessibleName(), QString::fromUtf8("线条粗细"));
    const QPoint box = ui().se1->pos();
    EXPECT_EQ(ui().se1->findChild<QLineEdit*>()->geometry().translated(box), controls::kWidthText);
    EXPECT_EQ(ui().se1->findChild<QToolButton*>("up")->geometry().translated(box),
              controls::kWidthUp);
    EXPECT_EQ(ui().se1->findChild<QToolButton*>("down")->geometry().translated(box),
              controls::kWidthDown);
    // The tooltips are Chinese: some installed font must be able to show them.
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
    EXPECT_EQ(toolbar->size(), controls::kSize);
    EXPECT_EQ(toolbar->windowTitle(), "Quillora");
    // That it has no frame, stays above other windows and shows without taking the focus
    // takes an X server and a window manager: the end-to-end ToolbarTest shows it.
    // The two toggles are independent and each can go up again.
    for (QToolButton* t : {ui().btnForm, ui().btnFull}) {
        EXPECT_TRUE(t->isCheckable());
        EXPECT_FALSE(t->autoExclusive());
        EXPECT_TRUE(t->autoRaise());
    }
    click(ui().btnForm);
    EXPECT_TRUE(ui().btnForm->isChecked());
    EXPECT_FALSE(ui().btnFull->isChecked());
    // The swatches lie above their buttons: a press there reaches the swatch.
    EXPECT_EQ(toolbar->childAt(113, 15), ui().shp1);
    EXPECT_EQ(toolbar->childAt(143, 15), ui().shp2);
}

TEST_F(Toolbar, PenStartsRedGreenAndThree)
{
    EXPECT_EQ(toolbar->leftColor(), 0x0000FF);
    EXPECT_EQ(toolbar->rightColor(), 0x00FF00);
    EXPECT_EQ(toolbar->lineWidth(), 3);
}

TEST(ToolbarPlacement, CentredOverTheWorkAreaWidthTruncatingTowardZero)
{
    const std::pair<int, int> rows[] = {{1024, 352}, {1366, 523}, {1920, 800}, {299, -10}};
    for (const auto& [workWidth, left] : rows) {
        FixedScreen screen({testMonitor({0, 0, 640, 400}, {50, 30, workWidth, 300})});
        TfrmMain toolbar(&screen);
        EXPECT_EQ(toolbar.pos(), QPoint(left, 0)) << "work area " << workWidth;
    }
}

// A laptop and a projector to its right; the laptop is the primary monitor.
class TwoMonitors : public Toolbar {
protected:
    void SetUp() override
    {
        screen.list.push_back(projector);
        Toolbar::SetUp();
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
        click(ui().btnFull);
        ASSERT_NE(frmFull, nullptr);
        EXPECT_EQ(frmFull->monitor(), p.monitor);
        EXPECT_EQ(frmFull->drawImage()->image().size(), p.monitor.deviceSize());
        click(ui().btnFull);
        click(ui().btnForm);
        ASSERT_NE(frmForm, nullptr);
        EXPECT_EQ(frmForm->monitor(), p.monitor);
        click(ui().btnForm);
        tick();
    }
}

TEST_F(TwoMonitors, LosingTheToolbarsMonitorClosesItsOverlayAndBringsTheToolbarBack)
{
    toolbar->move(700, 100);
    click(ui().btnFull);
    ASSERT_NE(frmFull, nullptr);
    QPointer<TfrmFull> overlay = frmFull;

    // A change that leaves the projector in place moves nothing.
    toolbar->followMonitors();
    EXPECT_EQ(toolbar->pos(), QPoint(700, 100));
    EXPECT_EQ(frmFull, overlay.data());

    screen.list.pop_back();
    toolbar->followMonitors();
    EXPECT_EQ(toolbar->pos(), QPoint(160, 0));
    EXPECT_EQ(frmFull, nullptr);
    tick();
    EXPECT_FALSE(ui().btnFull->isChecked());
    EXPECT_TRUE(overlay.isNull());
}

TEST_F(TwoMonitors, OverlayAndToolbarOnAMonitorThatStaysAreLeftAlone)
{
    toolbar->move(200, 100);
    click(ui().btnFull);
    ASSERT_NE(frmFull, nullptr);
    screen.list.pop_back();
    toolbar->followMonitors();
    EXPECT_EQ(toolbar->pos(), QPoint(200, 100));
    EXPECT_NE(frmFull, nullptr);
}

// The overlay's snapshot, through the toolbar's capture; a grab that fails changes nothing.
TEST(CaptureScreen, CopiesWhatTheMonitorShowsAndAFailedGrabLeavesTheImage)
{
    const Monitor projector = testMonitor({640, 0, 8, 6}, {}, "PROJ");
    Bitmap image(8, 6);
    FixedScreen showing({projector}, qRgb(12, 34, 56));
    bool taken = false;
    CaptureScreen(showing, projector, 0, image,
                  [&](const CaptureResult& result) { taken = result.taken; });
    EXPECT_TRUE(taken);
    EXPECT_EQ(image.image().size(), QSize(8, 6));
    EXPECT_EQ(image.pixel(0, 0), qRgb(12, 34, 56));
    EXPECT_EQ(image.pixel(7, 5), qRgb(12, 34, 56));

    FixedScreen failing({projector});
    CaptureScreen(failing, projector, 0, image,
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

TEST_F(Toolbar, EventLoopShowsAnEscapedExceptionAndGoesOn)
{
    QTimer::singleShot(0, toolbar.get(), [] { throw std::runtime_error("Handler broke"); });
    bool after = false;
    QTimer::singleShot(5, toolbar.get(), [&after] { after = true; });
    QTRY_VERIFY(after);
    EXPECT_EQ(boxes.errors, QStringList({"Handler broke."}));
}

TEST_F(Toolbar, TogglesOpenSwitchAndCloseTheirWindows)
{
    click(ui().btnForm);
    ASSERT_NE(frmForm, nullptr);
    EXPECT_TRUE(frmForm->isVisible());
    QPointer<TfrmForm> whiteboard = frmForm;

    // Opening the overlay first closes the whiteboard; its toggle follows within a tick.
    click(ui().btnFull);
    ASSERT_NE(frmFull, nullptr);
    EXPECT_TRUE(frmFull->isVisible());
    EXPECT_EQ(frmForm, nullptr);
    EXPECT_TRUE(ui().btnForm->isChecked());
    tick();
    EXPECT_FALSE(ui().btnForm->isChecked());
    EXPECT_TRUE(whiteboard.isNull());

    // Raising the toggle closes the overlay.
    click(ui().btnFull);
    EXPECT_EQ(frmFull, nullptr);

    // The whiteboard's own close box: the toggle rises at the next tick, no handler runs.
    click(ui().btnForm);
    ASSERT_NE(frmForm, nullptr);
    frmForm->close();
    EXPECT_TRUE(ui().btnForm->isChecked());
    tick();
    EXPECT_FALSE(ui().btnForm->isChecked());
    EXPECT_EQ(frmForm, nullptr);
}

TEST_F(Toolbar, AFailedCreationKeepsItsToggleDownUntilTheNextClickClosesTheHiddenWindow)
{
    struct Case {
        const char* name;
        QToolButton* ToolbarControls::*toggle;
        std::function<DrawingWindow*()> window;
    };
    const Case cases[] = {
        {"overlay", &ToolbarControls::btnFull, [] { return static_cast<DrawingWindow*>(frmFull); }},
        {"whiteboard", &ToolbarControls::btnForm,
         [] { return static_cast<DrawingWindow*>(frmForm); }},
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
        QToolButton* toggle = ui().*c.toggle;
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
TEST_F(Toolbar, TheOverlayWaitsHiddenForAPictureThatComesLater)
{
    screen.answerLater = true;
    click(ui().btnFull);
    ASSERT_NE(frmFull, nullptr);
    EXPECT_TRUE(frmFull->snapshotPending());
    EXPECT_FALSE(frmFull->isVisible());
    EXPECT_FALSE(toolbar->isVisible()) << "the toolbar would be in the picture";
    EXPECT_TRUE(ui().btnFull->isChecked());
    QTRY_VERIFY(frmFull && frmFull->isVisible());
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(frmFull->drawImage()->image(), screen.picture(screen.list.front()));
    click(ui().btnFull);
    tick();

    // Refused: the reason, once, and the rules of any failed creation.
    screen.failure = "Cannot take a picture of the screen: the desktop did not allow it.";
    click(ui().btnFull);
    QTRY_COMPARE(boxes.errors, QStringList{screen.failure});
    EXPECT_TRUE(toolbar->isVisible());
    ASSERT_NE(frmFull, nullptr);
    EXPECT_FALSE(frmFull->isVisible());
    EXPECT_TRUE(ui().btnFull->isChecked());
    click(ui().btnFull);
    tick();
    EXPECT_EQ(frmFull, nullptr);
    EXPECT_EQ(boxes.errors.size(), 1);

    // Withdrawn by either toggle: no message, no overlay, the toolbar back.
    for (QToolButton* toggle : {ui().btnFull, ui().btnForm}) {
        SCOPED_TRACE(toggle->objectName().toStdString());
        const int asked = screen.requests;
        click(ui().btnFull);
        ASSERT_EQ(screen.requests, asked + 1);
        QPointer<TfrmFull> overlay = frmFull;
        click(toggle);
        tick();
        tick();
        EXPECT_TRUE(overlay.isNull());
        EXPECT_EQ(boxes.errors.size(), 1);
        EXPECT_TRUE(toolbar->isVisible());
        if (frmForm)
            click(ui().btnForm);
        tick();
    }
}

TEST_F(Toolbar, AToggleRisesWhenTheWindowSystemClosesItsWindowWithoutRunningItsHandler)
{
    const std::pair<QToolButton * ToolbarControls::*, std::function<DrawingWindow*()>> cases[] = {
        {&ToolbarControls::btnFull, [] { return static_cast<DrawingWindow*>(frmFull); }},
        {&ToolbarControls::btnForm, [] { return static_cast<DrawingWindow*>(frmForm); }},
    };
    for (const auto& [member, window] : cases) {
        QToolButton* toggle = ui().*member;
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

TEST_F(Toolbar, ListsFollowTheirWindowsThroughOpenCloseAndErase)
{
    ui().shp1->setBrushColor(0x0000FF);
    click(ui().btnForm);
    sendStroke(frmForm->page(), Qt::LeftButton, {{10, 10}, {200, 150}});
    const QImage page = frmForm->drawImage()->image();
    click(ui().btnForm);
    EXPECT_EQ(toolbar->lstForm().count(), 1u);

    // Erase with no window open touches neither list.
    click(ui().btnClear);
    EXPECT_EQ(toolbar->lstForm().count(), 1u);

    // The overlay logs to its own list and drops it on close.
    click(ui().btnFull);
    sendStroke(frmFull->findChild<PaintBox*>("pb1"), Qt::RightButton, {{5, 5}, {50, 5}});
    EXPECT_EQ(toolbar->lstFull().count(), 1u);
    EXPECT_EQ(toolbar->lstForm().count(), 1u);
    click(ui().btnClear);
    EXPECT_EQ(toolbar->lstFull().count(), 0u);
    EXPECT_EQ(frmFull->drawImage()->image(), screen.picture(screen.list.front()))
        << "erase restores the snapshot";
    sendStroke(frmFull->findChild<PaintBox*>("pb1"), Qt::RightButton, {{5, 5}, {50, 5}});
    click(ui().btnFull);
    EXPECT_EQ(toolbar->lstFull().count(), 0u);

    // Pen changes in between do not change the replayed page.
    ui().shp1->setBrushColor(0xFF0000);
    ui().se1->setText("12");
    click(ui().btnForm);
    EXPECT_EQ(frmForm->drawImage()->image(), page);
    click(ui().btnClear);
    EXPECT_EQ(toolbar->lstForm().count(), 0u);
    click(ui().btnForm);
    click(ui().btnForm);
    QImage white(640, 400, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_EQ(frmForm->drawImage()->image(), white);
}

TEST_F(Toolbar, DrawingReadsThePenFromTheToolbarAtEveryMove)
{
    click(ui().btnForm);
    QWidget* page = frmForm->page();
    ui().se1->setText("-5");
    sendMouse(page, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {10, 10});
    sendMouse(page, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, {20, 10});
    ui().se1->setText("99");
    ui().shp2->setBrushColor(0x123456);
    sendMouse(page, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, {30, 10});
    const LineList& list = toolbar->lstForm();
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(list.item(0).Width, 1) << "negative width keeps the fresh pen's 1";
    EXPECT_EQ(list.item(0).Color, 0x00FF00);
    EXPECT_EQ(list.item(1).Width, 99);
    EXPECT_EQ(list.item(1).Color, 0x123456);
}

TEST_F(Toolbar, SaveWithNoDrawingWindowDoesNothing)
{
    bool dialogSeen = false;
    QTimer::singleShot(50, [&] {
        if (QApplication::activeModalWidget()) {
            dialogSeen = true;
            QApplication::activeModalWidget()->close();
        }
    });
    click(ui().btnSave);
    QTest::qWait(100);
    EXPECT_FALSE(dialogSeen);
    EXPECT_TRUE(boxes.plains.isEmpty());
}

TEST_F(Toolbar, ColourButtonShiftsItsSwatchOnAnyPressAndClicksOnlyWithTheLeft)
{
    QSignalSpy clicks(ui().btnColor2, &QToolButton::clicked);
    sendMouse(ui().btnColor2, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {3, 3});
    EXPECT_EQ(ui().shp2->pos(), QPoint(143, 15));
    sendMouse(ui().btnColor2, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {3, 3});
    EXPECT_EQ(ui().shp2->pos(), QPoint(142, 14));
    EXPECT_EQ(clicks.count(), 0);

    // A left click opens the dialog with the swatch back in place; accepting sets the colour.
    QPoint swatchWhileOpen;
    QTimer::singleShot(0, [&] {
        swatchWhileOpen = ui().shp1->pos();
        QColorDialog* dialog = toolbar->dlgColor().dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->currentColor(), QColor(255, 0, 0));
        dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
        dialog->accept();
    });
    click(ui().btnColor1);
    EXPECT_EQ(swatchWhileOpen, QPoint(112, 14));
    EXPECT_EQ(toolbar->leftColor(), 0x563412);

    // A left press on a swatch opens the dialog at once; cancel keeps the colour.
    bool opened = false;
    QTimer::singleShot(0, [&] {
        QColorDialog* dialog = toolbar->dlgColor().dialog();
        opened = dialog && dialog->isVisible();
        dialog->setCurrentColor(Qt::blue);
        dialog->reject();
    });
    sendMouse(ui().shp2, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {1, 1});
    EXPECT_TRUE(opened);
    EXPECT_EQ(toolbar->rightColor(), 0x00FF00);
}

TEST_F(Toolbar, ExitDestroysTheOpenWindowReleasesTheListsAndQuits)
{
    click(ui().btnForm);
    QPointer<TfrmForm> whiteboard = frmForm;
    sendStroke(frmForm->page(), Qt::LeftButton, {{1, 1}, {9, 9}});
    bool quit = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&quit] { quit = true; });
    QTimer::singleShot(0, toolbar.get(), [this] { click(ui().btnClose); });
    QuilloraApplication::exec();
    EXPECT_TRUE(quit);
    EXPECT_TRUE(toolbar->listsReleased());
    EXPECT_TRUE(whiteboard.isNull());
    EXPECT_EQ(frmForm, nullptr);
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
TEST_F(Toolbar, APressedButtonsPictureAndSwatchSinkTogether)
{
    const PressRow rows[] = {
        {"btnForm", false}, {"btnForm", true},    {"btnFull", true},
        {"btnSave", false}, {"btnColor1", false}, {"btnColor2", false},
    };
    for (const PressRow& row : rows) {
        SCOPED_TRACE(row.button);
        auto* button = toolbar->findChild<QToolButton*>(row.button);
        ASSERT_NE(button, nullptr);
        ColorSwatch* swatch = button == ui().btnColor1   ? ui().shp1
                              : button == ui().btnColor2 ? ui().shp2
                                                         : nullptr;
        // The button's square on the panel, with the swatch over it, resting or pressed.
        const auto shoot = [&] { return ui().pnl1->grab(button->geometry()).toImage(); };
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
