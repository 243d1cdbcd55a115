#pragma once

#include "PenSettings.h"

#include <cstdint>

// A pen the test sets as it goes; it starts as the toolbar does: red on the left button, green
// on the right, 3 pixels wide.
struct FixedPen : PenSettings {
    std::int32_t left = 0x0000FF;
    std::int32_t right = 0x00FF00;
    std::int32_t width = 3;

    std::int32_t leftColor() const override { return left; }
    std::int32_t rightColor() const override { return right; }
    std::int32_t lineWidth() const override { return width; }
};
