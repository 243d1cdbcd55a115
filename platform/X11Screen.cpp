/*
 * Copies a rectangle of the root window into a 32-bit image. The connection, the image and the
 * server's pixel layout are checked before any pixel is asked for; then each strip of rows is
 * fetched in its own blocking round trip and converted row by row. A strip that fails ends the
 * copy, with the strips above it already written.
 */
#include "X11Screen.h"

#include "XcbConnection.h"

#include <QImage>
#include <QRect>

#include <algorithm>
#include <climits>
#include <cstring>

namespace X11Screen {

bool read(const QRect& deviceArea, QImage& target)
{
    const XcbConnection* connection = XcbConnection::get();
    // The rows are written below as QRgb values, which needs an image of 32 bits per pixel.
    if (!connection || target.isNull() || target.format() != QImage::Format_RGB32)
        return false;
    xcb_connection_t* c = connection->connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    int bitsPerPixel = 0;
    // A depth does not tell how pixels are stored: depth 24 commonly takes 32 bits, so the
    // server's format list is asked.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth)
            bitsPerPixel = f.data->bits_per_pixel;
    if ((bitsPerPixel != 32 && bitsPerPixel != 16) ||
        setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    // The smaller of both sizes, so no write falls outside the image.
    const int width = std::min(deviceArea.width(), target.width());
    const int height = std::min(deviceArea.height(), target.height());
    if (width <= 0 || height <= 0)
        return false;
    // About 4 MB a strip: few enough round trips, little enough memory.
    const int rowsPerStrip = std::max(1, (4 << 20) / (width * 4));
    // At 3840 by 2160 a strip has 273 rows: eight strips, the last of 249.
    for (int top = 0; top < height; top += rowsPerStrip) {
        const int rows = std::min(rowsPerStrip, height - top);
        const auto cookie = xcb_get_image(
            c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(deviceArea.x()),
            static_cast<int16_t>(deviceArea.y() + top), static_cast<uint16_t>(width),
            static_cast<uint16_t>(rows), ~0u);
        const XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(c, cookie, nullptr));
        if (!reply)
            return false;
        const uint8_t* data = xcb_get_image_data(reply.get());
        const int length = xcb_get_image_data_length(reply.get());
        // Rows are padded to the server's scanline unit.
        const int stride = length / rows;
        // A shorter row would make the loops below read past the reply.
        if (stride * CHAR_BIT < width * bitsPerPixel)
            return false;
        for (int y = 0; y < rows; ++y) {
            auto* out = reinterpret_cast<QRgb*>(target.scanLine(top + y));
            const uint8_t* in = data + static_cast<std::ptrdiff_t>(y) * stride;
            if (bitsPerPixel == 32) {
                for (int x = 0; x < width; ++x) {
                    uint32_t p = 0;
                    std::memcpy(&p, in + 4 * x, 4);
                    // The top byte is undefined in the server's pixel, while Format_RGB32 expects
                    // 0xFF there.
                    out[x] = 0xFF000000u | p;
                }
            } else {
                for (int x = 0; x < width; ++x) {
                    const uint32_t p = in[2 * x] | (in[2 * x + 1] << CHAR_BIT);
                    // 5-6-5, widened by repeating the top bits, as Qt widens it.
                    const uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
                    // A full 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
                    out[x] = qRgb(static_cast<int>((r << 3) | (r >> 2)),
                                  static_cast<int>((g << 2) | (g >> 4)),
                                  static_cast<int>((b << 3) | (b >> 2)));
                }
            }
        }
    }
    return true;
}

} // namespace X11Screen
