#pragma once

#include "DrawingWindow.h"
#include "PackedImage.h"
#include "PendingCapture.h"

#include <QFutureWatcher>

#include <memory>
#include <optional>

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
    // The snapshot's pixels, as they were taken.
    QImage snapshot() const;
    // Once the overlay shows, its snapshot is packed beside the event loop, and kept only
    // packed: Erase is the only reader of it.
    bool snapshotPacked() const { return m_packedSnapshot.has_value(); }
    // Hidden, with the toolbar, until the snapshot comes.
    bool snapshotPending() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void aboutToDraw() override;

private:
    void setUp();
    void closeDown();
    void takeSnapshot();
    void showSnapshot(const CaptureResult& result);
    void showToolbarAgain();
    void packSnapshot();
    void finishPacking();

    std::unique_ptr<Ui::OverlayWindow> m_ui;
    // Until it is packed; then only m_packedSnapshot holds it.
    std::unique_ptr<Bitmap> m_snapshot;
    std::optional<PackedImage> m_packedSnapshot;
    QFutureWatcher<std::optional<PackedImage>> m_packing;
    // Destroyed first: it writes into m_snapshot.
    PendingCaptureHandle m_capture;
    bool m_toolbarHidden = false;
};
