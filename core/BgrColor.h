#pragma once

#include <QColor>

#include <cstdint>

// A pen colour as the toolbar and the stroke records keep it: 0x00BBGGRR,
// red in the lowest byte. The top byte means nothing and is ignored.
class BgrColor {
public:
    constexpr explicit BgrColor(std::int32_t value) : m_value(value) {}

    static constexpr BgrColor fromRgb(QRgb rgb)
    {
        return BgrColor(static_cast<std::int32_t>(((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) |
                                                  ((rgb & 0xFFu) << 16)));
    }
    static BgrColor fromQColor(const QColor& color) { return fromRgb(color.rgb()); }

    constexpr std::int32_t value() const { return m_value; }
    // Opaque, as the images are drawn.
    constexpr QRgb rgb() const
    {
        const auto c = static_cast<std::uint32_t>(m_value);
        return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
    }
    QColor toQColor() const { return QColor::fromRgb(rgb()); }

private:
    std::int32_t m_value;
};
