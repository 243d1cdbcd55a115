#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

// The primary screen as the program sees it. Tests substitute a fixed screen, since a
// headless grab is black.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    // Size in device pixels.
    virtual QSize size() const;
    // Bits per pixel of a saved file: 16 on a 15- or 16-bit screen, 32 otherwise.
    virtual int bitsPerPixel() const;
    // The screen less its panels, in the coordinates windows are placed in.
    virtual QRect workArea() const;
    // The screen's pixels from its top-left corner; a null image when the grab fails.
    virtual QImage grab() const;
};
