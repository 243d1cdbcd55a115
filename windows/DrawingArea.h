#pragma once

#include <QWidget>

class DrawingSurface;

// The drawing area of a drawing window: as large as the window's image, shows it pixel for pixel
// from its top-left corner and hands the pointer to the drawing surface in image coordinates.
class DrawingArea : public QWidget {
    Q_OBJECT
public:
    explicit DrawingArea(QWidget* parent = nullptr);

    void setSurface(DrawingSurface* surface);
    // The scale from widget coordinates to image pixels (the screen's device pixel ratio).
    qreal pixelRatio() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPoint imagePoint(const QMouseEvent* event) const;
    void repaintImageRect(const QRect& imageRect);

    DrawingSurface* m_surface = nullptr;
};
