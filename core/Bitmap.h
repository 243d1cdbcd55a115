#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>

// A drawing window's raster: 32-bit pixels in memory, white when made, with the drawing
// context the windows draw through: a pen that keeps its colour and width between
// operations, a current position, and a line primitive of our own. QPainter's thin lines
// drop the wrong end pixel (strokes drawn right to left get gaps) and its zero-length wide
// lines draw nothing, so lines are rasterised here.
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height, int bitsPerPixel = 32);

    // Gives the image a new size; the whole image is white afterwards.
    void setSize(int width, int height);
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    bool isNull() const { return m_image.isNull(); }

    // The depth a saved file uses: the screen's, not the 32 bits kept in memory.
    int bitsPerPixel() const { return m_bitsPerPixel; }
    void setBitsPerPixel(int bitsPerPixel) { m_bitsPerPixel = bitsPerPixel; }

    const QImage& image() const
    {
        whitenIfPending();
        return m_image;
    }

    // Takes the other image's pixels and depth. The pixels are shared until the first
    // change to either image, so this costs nothing at once.
    void assignPixels(const Bitmap& other);

    // Colour as 0x00BBGGRR: red in the lowest byte.
    void setPenColor(std::int32_t color) { m_penColor = color; }
    std::int32_t penColor() const { return m_penColor; }
    // A negative width is refused and the previous width stays.
    void setPenWidth(std::int32_t width);
    std::int32_t penWidth() const { return m_penWidth; }

    void moveTo(std::int32_t x, std::int32_t y);
    // Draws from the current position to (x, y) and makes (x, y) the current position.
    // Returns the rectangle of pixels changed (empty when the segment lies outside).
    QRect lineTo(std::int32_t x, std::int32_t y);

    void fillWhite(const QRect& rect);
    // Copies a picture onto the image from its top-left corner, clipped to the image; any
    // pixel format (a 16-bit screen grab, say) is converted. A 32-bit picture of the image's
    // size is taken over without copying.
    void copyFrom(const QImage& picture);
    // The pixels, for a caller about to write every one of them (a snapshot read straight
    // into the image): a pending whitening is dropped rather than done.
    // Whether the image is still to be whitened before its pixels are first read.
    bool whitePending() const { return m_whitePending; }
    QImage& pixelsToOverwrite()
    {
        m_whitePending = false;
        return m_image;
    }

    QRgb pixel(int x, int y) const { return image().pixel(x, y); }

private:
    // A new image is white, but whitening a screen-sized image touches every page of it,
    // which costs tens of milliseconds on a virtual machine; it is done when the pixels are
    // first needed, and not at all when a snapshot replaces them whole.
    void whitenIfPending() const;

    QRect thinLine(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2);
    QRect wideLine(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2);

    mutable QImage m_image;
    mutable bool m_whitePending = false;
    int m_bitsPerPixel = 32;
    std::int32_t m_penColor = 0;
    std::int32_t m_penWidth = 1;
    std::int32_t m_posX = 0;
    std::int32_t m_posY = 0;
};
