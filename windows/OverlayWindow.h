#pragma once

#include "DrawingWindow.h"
#include "PendingCapture.h"

#include <memory>

namespace Ui {
class OverlayWindow;
}

// The full-screen overlay: a still snapshot of the monitor that holds the toolbar, taken with
// the toolbar out of the way, drawn on 1:1 at the monitor's coordinates. Its strokes are
// dropped when it closes.
class OverlayWindow : public DrawingWindow {
    Q_OBJECT
public:
    explicit OverlayWindow(DrawingHost& host);
    ~OverlayWindow() override;

    // Back to the bare snapshot; the screen is not read again.
    void resetImage();
    const Bitmap* snapshot() const { return m_snapshot.get(); }
    // Hidden, with the toolbar, until the snapshot comes.
    bool snapshotPending() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setUp();
    void closeDown();
    void takeSnapshot();
    void showSnapshot(const CaptureResult& result);
    void showToolbarAgain();

    std::unique_ptr<Ui::OverlayWindow> m_ui;
    std::unique_ptr<Bitmap> m_snapshot;
    // Destroyed first: it writes into m_snapshot.
    PendingCaptureHandle m_capture;
    bool m_toolbarHidden = false;
};
