#pragma once

#include "DrawingWindow.h"

#include <memory>

namespace Ui {
class TfrmForm;
}

// The whiteboard: an ordinary window in the bottom-right corner of the work area of the
// monitor that holds the toolbar, with a white page as large as that monitor. Its strokes
// outlive it in the toolbar's list, and come back on a page of any size.
class TfrmForm : public DrawingWindow {
    Q_OBJECT
public:
    // The outer size, frame included, that the window opens with.
    static constexpr int OuterWidth = 550;
    static constexpr int OuterHeight = 400;

    explicit TfrmForm(DrawingHost& host);
    ~TfrmForm() override;

    // Whitens the whole page; it is painted with the next paint event.
    void ResetImage();
    QWidget* page() const;
    // Puts the window in the bottom-right corner of another monitor's work area; the page
    // keeps its size.
    void moveToCornerOf(const Monitor& monitor);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void placeByOuterSize();
    static QPoint cornerOf(const Monitor& monitor);

    std::unique_ptr<Ui::TfrmForm> m_ui;
    bool m_placed = false;
};

// The open whiteboard, from the end of its construction until it closes.
extern TfrmForm* frmForm;
