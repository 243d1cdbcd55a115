#pragma once

#include "DrawingWindow.h"
#include "PendingCapture.h"

#include <memory>

namespace Ui {
class TfrmFull;
}

// The full-screen overlay: a still snapshot of the monitor that holds the toolbar, taken with
// the toolbar out of the way, drawn on 1:1 at the monitor's coordinates. Its strokes are
// dropped when it closes.
class TfrmFull : public DrawingWindow {
    Q_OBJECT
public:
    explicit TfrmFull(DrawingHost& host);
    ~TfrmFull() override;

    // Back to the bare snapshot; the screen is not read again.
    void ResetImage();
    const Bitmap* screenImage() const { return bmpScreen.get(); }
    // Hidden, with the toolbar, until the snapshot comes.
    bool snapshotPending() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void takeSnapshot();
    void showSnapshot(const CaptureResult& result);
    void showToolbarAgain();

    std::unique_ptr<Ui::TfrmFull> m_ui;
    std::unique_ptr<Bitmap> bmpScreen;
    // Destroyed first: it writes into bmpScreen.
    PendingCaptureHandle m_capture;
    bool m_toolbarHidden = false;
};

// The open overlay, from the end of its construction until it closes.
extern TfrmFull* frmFull;
