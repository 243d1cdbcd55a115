#pragma once

#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <map>

class DrawingSurface;
class QTouchEvent;

// The drawing area of a drawing window: as large as the window's image, shows it pixel for pixel
// from its top-left corner and hands the pointer to the drawing surface in image coordinates:
// the mouse, every finger on a touch screen, and a stylus, whose tip and buttons act as the
// mouse's buttons.
class DrawingArea : public QWidget {
    Q_OBJECT
public:
    explicit DrawingArea(QWidget* parent = nullptr);

    void setSurface(DrawingSurface* surface);
    // The scale from widget coordinates to image pixels (the screen's device pixel ratio).
    qreal pixelRatio() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;

private:
    QPoint imagePoint(QPointF position) const;
    QPoint touchImagePoint(QPointF position) const;
    // Whether an image point is at the last point of a finger of the latest touches.
    bool atFingersPoint(QPoint p) const;
    bool touchEvent(QTouchEvent* event);
    void repaintImageRect(const QRect& imageRect);
    void paintUnpainted();

    // The shortest time between two paints of a stroke: 250 a second, more than screens show.
    static constexpr std::chrono::milliseconds kPaintPause{4};

    DrawingSurface* m_surface = nullptr;
    // Each finger's last point in the latest touches, lifted or not, by its id.
    std::map<int, QPoint> m_fingerPoints;
    // Changed since the last paint, in widget coordinates.
    QRegion m_unpainted;
    QTimer m_paintPause;
};
