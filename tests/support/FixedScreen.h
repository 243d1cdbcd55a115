#pragma once

#include "ScreenSource.h"
#include "TestMonitors.h"

#include <optional>

// Monitors set by the test, the primary first, and a grab that shows one colour over the
// monitor asked for (or fails, without a colour).
class FixedScreen : public ScreenSource {
public:
    explicit FixedScreen(std::vector<Monitor> monitors, std::optional<QRgb> colour = {})
        : list(std::move(monitors)), colour(colour)
    {
    }
    std::vector<Monitor> monitors() const override { return list; }
    QImage grab(const Monitor& monitor, WId) const override
    {
        if (!colour)
            return {};
        QImage image(monitor.deviceSize(), QImage::Format_RGB32);
        image.fill(*colour);
        return image;
    }

    std::vector<Monitor> list;
    std::optional<QRgb> colour;
};
