#pragma once

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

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
// held button, logs it, and tells its host which part of the image changed.
class DrawingSurface {
public:
    // Called with the changed rectangle; the host shows it before its event loop next waits
    // (moves that arrived together may share one paint).
    using Repaint = std::function<void(const QRect&)>;
    // Called when a segment could not be logged for want of memory; the stroke has ended.
    using OutOfMemory = std::function<void()>;

    DrawingSurface(StrokeList& target, const PenSettings& pen);

    // The image may be missing (null): then nothing is drawn or logged.
    void setImage(Bitmap* image) { m_image = image; }
    Bitmap* image() const { return m_image; }
    void setRepaint(Repaint repaint) { m_repaint = std::move(repaint); }
    // Without one, the shortage is thrown as std::bad_alloc.
    void setOutOfMemory(OutOfMemory report) { m_outOfMemory = std::move(report); }

    void pointerPressed(PointerButton button, PointerButtons held, std::int32_t x, std::int32_t y);
    void pointerMoved(PointerButtons held, std::int32_t x, std::int32_t y);
    void pointerReleased(PointerButton button, PointerButtons held, std::int32_t x, std::int32_t y);
    // The window system took the pointer away mid-stroke: the stroke ends as on a release,
    // and so does every finger's.
    void pointerLost()
    {
        m_stroking = false;
        m_contacts.clear();
    }

    // Fingers on a touch screen, each known by its own id: each draws its own stroke from its
    // own last point, in the left colour, beside the mouse's and every other finger's. A
    // touch that does not move draws nothing, as a click does not.
    void contactPressed(int id, std::int32_t x, std::int32_t y);
    void contactMoved(int id, std::int32_t x, std::int32_t y);
    void contactReleased(int id, std::int32_t x, std::int32_t y);
    // Lost or cancelled by the window system: its stroke ends where it was.
    void contactLost(int id) { m_contacts.erase(id); }
    std::size_t contacts() const { return m_contacts.size(); }

    bool isStroking() const { return m_stroking; }
    std::int32_t lastX() const { return m_lastX; }
    std::int32_t lastY() const { return m_lastY; }

private:
    // Draws and logs one segment; the changed rectangle, or nothing when the log ran out of
    // memory.
    std::optional<QRect> drawSegment(std::int32_t color, std::int32_t fromX, std::int32_t fromY,
                                     std::int32_t x, std::int32_t y);
    void reportOutOfMemory();

    StrokeList& m_target;
    const PenSettings& m_pen;
    Bitmap* m_image = nullptr;
    Repaint m_repaint;
    OutOfMemory m_outOfMemory;
    bool m_stroking = false;
    std::int32_t m_lastX = 0;
    std::int32_t m_lastY = 0;
    // Each finger's last point.
    std::map<int, QPoint> m_contacts;
};
