/*
 * Turns typed text into a number in one pass over its characters, sign first, and falls back to 1
 * for the pen width when that pass fails.
 */
#include "WidthReader.h"

#include <limits>

std::optional<std::int32_t> readWholeNumber(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Empty text or a lone sign ends here; it would otherwise read as 0.
    if (i == text.size())
        return std::nullopt;

    // The magnitude stops growing past 2^31, so leading zeros of any length are harmless and
    // nothing overflows before the range check.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > limit)
            return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Only +2147483648 is stopped here: the loop lets that magnitude through because -2147483648
    // fits.
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int32_t readWidth(const QString& text)
{
    return readWholeNumber(text).value_or(1);
}
