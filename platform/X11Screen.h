#pragma once

class QImage;
class QRect;

// The screen's pixels as the X server holds them.
namespace X11Screen {

// Reads the screen's pixels in `deviceArea` (root coordinates, device pixels) into `target`
// from its top-left corner, a strip of rows at a time: the X server's reply for a whole 4K
// screen would be another 32 MB, and an allocation that fails inside xcb ends the
// connection, and with it the program. False where there is no X11 connection, or the
// screen's pixel format is one this does not know, or the server refuses; `target` may then
// be partly written.
bool read(const QRect& deviceArea, QImage& target);

} // namespace X11Screen
