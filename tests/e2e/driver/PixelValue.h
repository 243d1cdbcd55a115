#pragma once

#include <X11/Xlib.h>

#include <bit>

namespace e2e {

// The pixel value of a colour (0xRRGGBB) in a true-colour visual, whatever its depth.
inline unsigned long toPixel(unsigned long rgb, const Visual* visual)
{
    const auto place = [](unsigned long value, unsigned long mask) {
        if (!mask)
            return 0ul;
        const int shift = std::countr_zero(mask);
        const unsigned long max = mask >> shift;
        return ((value * max / 255) << shift) & mask;
    };
    return place((rgb >> 16) & 0xff, visual->red_mask) |
           place((rgb >> 8) & 0xff, visual->green_mask) | place(rgb & 0xff, visual->blue_mask);
}

} // namespace e2e
