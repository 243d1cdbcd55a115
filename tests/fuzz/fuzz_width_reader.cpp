// Any text typed into the pen width field: the reader never crashes and gives the number the
// text stands for, or 1.
#include "FuzzSupport.h"
#include "WidthReader.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace {

// Read another way than the reader does: check the shape first, then drop leading zeros so
// that any digit string of more than ten digits is out of range without being added up.
std::optional<std::int32_t> referenceNumber(const QString& text)
{
    qsizetype at = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        at = 1;
    }
    if (at == text.size())
        return std::nullopt;
    for (qsizetype i = at; i < text.size(); ++i) {
        if (text[i].unicode() < u'0' || text[i].unicode() > u'9')
            return std::nullopt;
    }
    while (at < text.size() - 1 && text[at] == u'0')
        ++at;
    if (text.size() - at > 10)
        return std::nullopt;
    std::int64_t magnitude = 0;
    for (; at < text.size(); ++at)
        magnitude = magnitude * 10 + (text[at].unicode() - u'0');
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

QByteArray describe(const std::optional<std::int32_t>& number)
{
    return number ? QByteArray::number(*number) : QByteArray("no number");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const QString& text : textsOf(data, size)) {
        const std::optional<std::int32_t> expected = referenceNumber(text);
        const std::optional<std::int32_t> number = readWholeNumber(text);
        if (number != expected)
            fuzzFailure("readWholeNumber(\"%s\") gave %s, expected %s", escaped(text).constData(),
                        describe(number).constData(), describe(expected).constData());
        const std::int32_t width = readWidth(text);
        if (width != expected.value_or(1))
            fuzzFailure("readWidth(\"%s\") gave %d, expected %d", escaped(text).constData(), width,
                        expected.value_or(1));
    }
    return 0;
}
