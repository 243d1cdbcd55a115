#pragma once

#include "DrawingWindow.h"

#include <memory>

namespace Ui {
class WhiteboardWindow;
}

// The whiteboard: an ordinary window in the bottom-right corner of the work area of the
// monitor that holds the toolbar, with a white page as large as that monitor. Its strokes
// outlive it in the toolbar's list, and come back on a page of any size.
class WhiteboardWindow : public DrawingWindow {
    Q_OBJECT
public:
    // The outer size, frame included, that the window opens with.
    static constexpr int kOuterWidth = 550;
    static constexpr int kOuterHeight = 400;

    explicit WhiteboardWindow(DrawingHost& host);
    ~WhiteboardWindow() override;

    // Whitens the whole page; it is painted with the next paint event.
    void resetImage();
    QWidget* page() const;
    // Puts the window in the bottom-right corner of another monitor's work area; the page
    // keeps its size.
    void moveToCornerOf(const Monitor& monitor);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setUp();
    void closeDown();
    void placeByOuterSize();
    static QPoint cornerOf(const Monitor& monitor);

    std::unique_ptr<Ui::WhiteboardWindow> m_ui;
    bool m_placed = false;
};
