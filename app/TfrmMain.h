#pragma once

#include "ColorPicker.h"
#include "DrawingHost.h"
#include "PenSettings.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class ColorSwatch;
class DrawingWindow;
class KeyboardHandback;
class StayOnTop;
class QToolButton;
class SaveDialog;
class ScreenSource;

namespace Ui {
class TfrmMain;
}

// The toolbar: the program's main window, a small always-on-top strip at the top of the
// screen that holds every command, the pen settings and the two line lists, and opens the
// drawing windows.
class TfrmMain : public QWidget, public DrawingHost, public PenSettings {
    Q_OBJECT
public:
    // The screen defaults to the real one.
    explicit TfrmMain(ScreenSource* screen = nullptr);
    ~TfrmMain() override;

    // DrawingHost
    LineList& lstFull() override { return *m_lstFull; }
    LineList& lstForm() override { return *m_lstForm; }
    const PenSettings& penSettings() const override { return *this; }
    QString caption() const override { return windowTitle(); }
    Monitor drawingMonitor() const override;
    void hideToolbar() override;
    void showToolbar() override;
    int snapshotDelayMs() const override { return m_snapshotDelayMs; }
    void setSnapshotDelayMs(int ms) { m_snapshotDelayMs = ms; }
    PendingCaptureHandle captureScreen(const Monitor& monitor, Bitmap& image,
                                       CaptureDone done) override;
    void saveBitmap(const Bitmap& image) override;
    void reportError(const std::exception& error) override;

    // PenSettings, read from the controls at the moment of use.
    std::int32_t leftColor() const override;
    std::int32_t rightColor() const override;
    std::int32_t lineWidth() const override;

    SaveDialog& dlgSave() { return *m_dlgSave; }
    ColorPicker& dlgColor() { return m_dlgColor; }
    Ui::TfrmMain& ui() { return *m_ui; }
    bool listsReleased() const { return !m_lstFull && !m_lstForm; }

    ColorSwatch* GetShape(QObject* control) const;
    void PickColor(ColorSwatch* swatch);

    void btnFullClick();
    void btnFormClick();
    void btnClearClick();
    void btnSaveClick();
    void btnCloseClick();
    // Raises a toggle whose window has gone, without running its click handler: closed by its
    // own close box or the window system, by the other toggle, or never made.
    void syncToggles();
    StayOnTop& stayOnTop() { return *m_stayOnTop; }
    // After monitors came, went or changed: an overlay whose monitor went away closes, and a
    // toolbar left on no monitor goes back to the top centre of the primary one.
    void followMonitors();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    bool pnl1MouseMove(QMouseEvent* event);
    void btnColor1MouseDown(QObject* control);
    void btnColor1MouseUp(QObject* control);
    void btnColor1Click();
    void shp1MouseDown(ColorSwatch* swatch, Qt::MouseButton button);
    void adopt(DrawingWindow* window);
    void drawingWindowClosed();
    void placeOnPrimaryMonitor(const std::vector<Monitor>& monitors);
    void watchMonitors();
    void destroyDrawingWindows();

    std::unique_ptr<Ui::TfrmMain> m_ui;
    std::unique_ptr<ScreenSource> m_ownScreen;
    ScreenSource* m_screen = nullptr;
    std::unique_ptr<LineList> m_lstFull;
    std::unique_ptr<LineList> m_lstForm;
    ColorPicker m_dlgColor;
    std::unique_ptr<SaveDialog> m_dlgSave;
    StayOnTop* m_stayOnTop = nullptr;
    KeyboardHandback* m_keyboard = nullptr;
    QList<QPointer<QWidget>> m_drawingWindows;
    // The toggle whose drawing window is being opened (the other one closed first, then this
    // one constructed), if any.
    QToolButton* m_creating = nullptr;
    int m_snapshotDelayMs = 500;
    // A left press on the panel or logo: the drag goes on until the release.
    bool m_dragging = false;
    QPoint m_dragOffset;
    // Where each swatch rests, as the form lays it out; a press nudges it off by a pixel.
    QPoint m_shp1Rest;
    QPoint m_shp2Rest;
};

// The toolbar, for the whole run.
extern TfrmMain* frmMain;

// Asks `screen` for what the monitor shows, copied into the image from its top-left corner; the
// toolbar's capture for the overlay, on behalf of the window `requester`. `done` follows as
// ScreenSource::capture says. A failed grab leaves the image as it was (a read from the X
// server that fails part way may have written some rows), but for a new one, which is white.
PendingCaptureHandle CaptureScreen(ScreenSource& screen, const Monitor& monitor, WId requester,
                                   Bitmap& image, CaptureDone done);
// Asks for a file name and writes the image as BMP, or JPEG for a name ending in ".jpg";
// reports every failure in a message box. What is written is the image as it was when the
// dialog opened, also when its window closes meanwhile.
void SaveBitmap(const Bitmap& image);
