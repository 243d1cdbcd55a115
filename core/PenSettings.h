#pragma once

#include <cstdint>

// Where the drawing surface reads the pen at every move that draws. The toolbar holds the
// real settings; the start values serve where there is no toolbar.
class PenSettings {
public:
    virtual ~PenSettings() = default;
    virtual std::int32_t leftColor() const = 0;
    virtual std::int32_t rightColor() const = 0;
    virtual std::int32_t lineWidth() const = 0;
};

class StartPenSettings final : public PenSettings {
public:
    std::int32_t leftColor() const override { return 0x0000FF; }
    std::int32_t rightColor() const override { return 0x00FF00; }
    std::int32_t lineWidth() const override { return 3; }
};
