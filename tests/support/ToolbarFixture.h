#pragma once

#include "DrawingSession.h"
#include "FixedScreen.h"
#include "MessageBoxes.h"
#include "RecordingBoxes.h"
#include "Toolbar.h"
#include "ToolbarControls.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QToolButton>

#include <memory>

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
        toolbar = std::make_unique<Toolbar>(&screen, std::chrono::milliseconds(0));
        widgets = std::make_unique<ToolbarControls>(*toolbar);
        toolbar->show();
    }
    void TearDown() override
    {
        widgets.reset();
        toolbar.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MessageBoxes::install(previous);
    }

    DrawingSession& session() { return toolbar->session(); }
    // The session's open windows.
    OverlayWindow* overlay() { return session().overlay(); }
    WhiteboardWindow* whiteboard() { return session().whiteboard(); }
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
    std::unique_ptr<Toolbar> toolbar;
    std::unique_ptr<ToolbarControls> widgets;
};
