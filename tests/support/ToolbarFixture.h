#pragma once

#include "BevelPanel.h"
#include "ColorSwatch.h"
#include "FixedScreen.h"
#include "MessageBoxes.h"
#include "RecordingBoxes.h"
#include "TfrmMain.h"
#include "WidthSpinBox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <stdexcept>
#include <string>

// The toolbar's controls, found by the object names its form gives them, so that the tests
// need none of the code generated from the form.
struct ToolbarControls {
    explicit ToolbarControls(const QWidget& toolbar) : toolbar(toolbar) {}

    const QWidget& toolbar;
    BevelPanel* pnl1 = find<BevelPanel>("pnl1");
    QToolButton* btnColor1 = find<QToolButton>("btnColor1");
    QToolButton* btnColor2 = find<QToolButton>("btnColor2");
    WidthSpinBox* se1 = find<WidthSpinBox>("se1");
    QToolButton* btnForm = find<QToolButton>("btnForm");
    QToolButton* btnFull = find<QToolButton>("btnFull");
    QToolButton* btnClear = find<QToolButton>("btnClear");
    QToolButton* btnSave = find<QToolButton>("btnSave");
    QToolButton* btnClose = find<QToolButton>("btnClose");
    ColorSwatch* shp1 = find<ColorSwatch>("shp1");
    ColorSwatch* shp2 = find<ColorSwatch>("shp2");

private:
    // A control gone from the form fails the test that wants it, rather than crashing it.
    template <class Control> Control* find(const char* name) const
    {
        Control* control = toolbar.findChild<Control*>(name);
        if (!control)
            throw std::logic_error(std::string("the toolbar has no control ") + name);
        return control;
    }
};

// The toolbar on a fixed screen, with message boxes that record instead of waiting for a
// person, and no wait before a snapshot; what the toolbar queues for later runs when the test
// says so. A
// fixture that wants another screen changes `screen` in its constructor: the toolbar is made
// in SetUp().
class ToolbarFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = MessageBoxes::install(&boxes);
        toolbar = std::make_unique<TfrmMain>(&screen);
        toolbar->setSnapshotDelayMs(0);
        frmMain = toolbar.get();
        toolbar->show();
        controls = std::make_unique<ToolbarControls>(*toolbar);
    }
    void TearDown() override
    {
        controls.reset();
        toolbar.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MessageBoxes::install(previous);
    }

    ToolbarControls& ui() { return *controls; }
    void click(QToolButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    // What the toolbar and its windows queued for the event loop's next turn, deletions
    // included.
    void tick()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // One monitor, its work area above a 40-pixel panel, showing one colour.
    FixedScreen screen{{testMonitor({0, 0, 640, 400}, {0, 0, 640, 360})}, qRgb(12, 34, 56)};
    RecordingBoxes boxes;
    MessageBoxes* previous = nullptr;
    std::unique_ptr<TfrmMain> toolbar;
    std::unique_ptr<ToolbarControls> controls;
};
