#pragma once

#include "ColorPicker.h"
#include "Monitors.h"
#include "PenSettings.h"

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class ColorSwatch;
class DrawingSession;
class KeyboardHandback;
class QMouseEvent;
class QToolButton;
class ScreenSource;

namespace Ui {
class Toolbar;
}

// The toolbar: the program's main window, a small always-on-top strip at the top of the
// screen that holds every command and the pen settings, and opens the drawing windows of its
// drawing session.
class Toolbar : public QWidget, public PenSettings {
    Q_OBJECT
public:
    // The screen defaults to the real one; the snapshot delay is how long the overlay waits,
    // the toolbar hidden, for other windows to repaint.
    explicit Toolbar(ScreenSource* screen = nullptr,
                     std::chrono::milliseconds snapshotDelay = std::chrono::milliseconds(500));
    ~Toolbar() override;

    DrawingSession& session() { return *m_session; }

    // PenSettings, read from the controls at the moment of use.
    std::int32_t leftColor() const override;
    std::int32_t rightColor() const override;
    std::int32_t lineWidth() const override;

public slots:
    void toggleOverlay();
    void toggleWhiteboard();
    void erase();
    void save();
    void pickLeftColor();
    void pickRightColor();
    // After monitors came, went or changed: an overlay whose monitor went away closes, a
    // toolbar left on no monitor goes back to the top centre of the primary one's work area,
    // and one partly outside its monitor's work area comes back into it.
    void followMonitors();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setUpControls();
    void toggleDrawingWindow(QToolButton* toggle);
    void pickColor(ColorSwatch* swatch);
    ColorSwatch* swatchOf(const QObject* colorButton) const;
    void pressColorButton(const QObject* colorButton);
    void releaseColorButton(const QObject* colorButton);
    bool dragByPanel(QMouseEvent* event);
    QPoint dragTarget(QPoint pointer) const;
    QPoint keptIn(const QRect& workArea, QPoint topLeft) const;
    void drawingWindowClosed();
    // Raises a toggle whose window has gone, without running its click handler: closed by its
    // own close box or the window system, by the other toggle, or never made.
    void syncToggles();
    void placeOnPrimaryMonitor(const std::vector<Monitor>& monitors);
    void watchMonitors();

    std::unique_ptr<Ui::Toolbar> m_ui;
    std::unique_ptr<ScreenSource> m_ownScreen;
    ScreenSource* m_screen = nullptr;
    DrawingSession* m_session = nullptr;
    ColorPicker m_colorPicker;
    KeyboardHandback* m_keyboard = nullptr;
    // The toggle whose drawing window is being opened (the other one closed first, then this
    // one constructed), if any.
    QToolButton* m_opening = nullptr;
    // A left press on the panel or logo: the drag goes on until the release.
    bool m_dragging = false;
    QPoint m_dragOffset;
    std::vector<Monitor> m_dragMonitors;
    // Where each swatch rests, as the form lays it out; a press nudges it off by a pixel.
    QPoint m_leftSwatchRest;
    QPoint m_rightSwatchRest;
};
