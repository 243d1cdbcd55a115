#pragma once

#include <cstdint>

// Where the drawing surface reads the pen at every move that draws; the toolbar holds the
// settings.
class PenSettings {
public:
    virtual ~PenSettings() = default;
    virtual std::int32_t leftColor() const = 0;
    virtual std::int32_t rightColor() const = 0;
    virtual std::int32_t lineWidth() const = 0;
};
