#pragma once

#include <QRect>

#include <cstdint>
#include <functional>

class Bitmap;
class StrokeList;
class PenSettings;

enum PointerButton : unsigned {
    ButtonNone = 0,
    ButtonLeft = 1,
    ButtonRight = 2,
    ButtonMiddle = 4,
};
using PointerButtons = unsigned;

// The freehand pen both drawing windows share: fed presses, moves and releases in image
// coordinates, it draws each segment from the last point into the image in the colour of the
// held button, logs it, and asks its host to repaint before the move's handling returns.
class DrawingSurface {
public:
    // Called with the changed rectangle; the host paints it (and anything already pending)
    // before returning.
    using RepaintNow = std::function<void(const QRect&)>;
    // Called when a segment could not be logged for want of memory; the stroke has ended.
    using OutOfMemory = std::function<void()>;

    DrawingSurface(StrokeList& target, const PenSettings& pen);

    // The image may be missing (null): then nothing is drawn or logged.
    void setImage(Bitmap* image) { m_image = image; }
    Bitmap* image() const { return m_image; }
    void setRepaintNow(RepaintNow repaint) { m_repaint = std::move(repaint); }
    // Without one, the shortage is thrown as std::bad_alloc.
    void setOutOfMemory(OutOfMemory report) { m_outOfMemory = std::move(report); }

    void pointerPressed(PointerButton button, PointerButtons held, std::int32_t x, std::int32_t y);
    void pointerMoved(PointerButtons held, std::int32_t x, std::int32_t y);
    void pointerReleased(PointerButton button, PointerButtons held, std::int32_t x, std::int32_t y);
    // The window system took the pointer away mid-stroke: the stroke ends as on a release.
    void pointerLost() { m_stroking = false; }

    bool isStroking() const { return m_stroking; }
    std::int32_t lastX() const { return m_lastX; }
    std::int32_t lastY() const { return m_lastY; }

private:
    StrokeList& m_target;
    const PenSettings& m_pen;
    Bitmap* m_image = nullptr;
    RepaintNow m_repaint;
    OutOfMemory m_outOfMemory;
    bool m_stroking = false;
    std::int32_t m_lastX = 0;
    std::int32_t m_lastY = 0;
};
