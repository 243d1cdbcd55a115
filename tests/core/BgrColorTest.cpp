#include "BgrColor.h"

#include <gtest/gtest.h>

namespace {

// The toolbar, the pens and the settings file keep red in the lowest byte; Qt keeps it in the
// third. A swapped byte would show as the wrong colour everywhere at once.
TEST(BgrColorTest, ConvertsBothWaysWithRedInTheLowestByte)
{
    struct Case {
        const char* name;
        std::int32_t bgr;
        QRgb rgb;
    };
    const Case cases[] = {
        {"red", 0x0000FF, qRgb(255, 0, 0)},       {"green", 0x00FF00, qRgb(0, 255, 0)},
        {"blue", 0xFF0000, qRgb(0, 0, 255)},      {"mixed", 0x123456, qRgb(0x56, 0x34, 0x12)},
        {"white", 0xFFFFFF, qRgb(255, 255, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BgrColor(c.bgr).rgb(), c.rgb);
        EXPECT_EQ(BgrColor(c.bgr).toQColor(), QColor::fromRgb(c.rgb));
        EXPECT_EQ(BgrColor::fromQColor(QColor::fromRgb(c.rgb)).value(), c.bgr);
    }
}

TEST(BgrColorTest, IgnoresTheTopByteAndDrawsOpaque)
{
    EXPECT_EQ(BgrColor(static_cast<std::int32_t>(0xFF123456u)).rgb(), qRgb(0x56, 0x34, 0x12));
    EXPECT_EQ(BgrColor(0x7F000000).rgb(), qRgb(0, 0, 0));
    // A half-transparent pick still gives a plain colour with nothing in the top byte.
    EXPECT_EQ(BgrColor::fromQColor(QColor(0x56, 0x34, 0x12, 0x80)).value(), 0x123456);
}

} // namespace
