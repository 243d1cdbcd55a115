#pragma once

#include "Monitors.h"

#include <QImage>
#include <QWindow>

#include <vector>

// The monitors and what they show, as the program sees them. Tests substitute fixed ones,
// since a headless grab is black.
class ScreenSource {
public:
    ScreenSource();
    virtual ~ScreenSource() = default;
    // The monitors as they are now, the primary first.
    virtual std::vector<Monitor> monitors() const;
    // What the monitor shows, in device pixels from its top-left corner. An X11 grab that
    // fails gives a null image. In a Wayland session, where an X11 grab shows native windows
    // black, the desktop's screenshot portal is asked on behalf of the window `requester`;
    // when it cannot give a picture, this throws with a message for the user.
    virtual QImage grab(const Monitor& monitor, WId requester) const;
    // The same, read into `target` (RGB32, the monitor's device size): on X11 straight from
    // the server a strip at a time, so that no second screen-sized buffer is ever needed.
    // False when the screen could not be read; `target` may then be partly written.
    virtual bool grabInto(const Monitor& monitor, WId requester, QImage& target) const;

private:
    bool m_askPortal = false;
};
