#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads a fuzzer's input front to back. Past the end every read gives zero, so any input,
// however short, decodes to something, and a small change to the bytes stays a small change
// to what they decode to.
class FuzzBytes {
public:
    FuzzBytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_at >= m_size; }

    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }

    std::int32_t int8() { return static_cast<std::int8_t>(byte()); }

    std::int32_t int32()
    {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8)
            value |= std::uint32_t{byte()} << shift;
        return static_cast<std::int32_t>(value);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// A broken property: says which, and stops the run so that libFuzzer keeps the input.
[[noreturn]] __attribute__((format(printf, 1, 2))) inline void fuzzFailure(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::fputs("\n*** ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputs("\n", stderr);
    va_end(arguments);
    std::fflush(stderr);
    std::abort();
}

// The text as C escapes of its UTF-16 code units, for a failure message that shows exactly
// what the code under test was given.
inline QByteArray escaped(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 0x20 && unit < 0x7F && unit != u'\\' && unit != u'"')
            out += static_cast<char>(unit);
        else
            out += QByteArray("\\u") + QByteArray::number(unit, 16).rightJustified(4, '0');
    }
    return out;
}

// The bytes as UTF-8 and, when their count is even, also as UTF-16 in the machine's byte
// order: only the second reaches every code unit (unpaired surrogates, NULs, digits of other
// scripts) without the UTF-8 decoder's replacements in between.
inline QList<QString> textsOf(const std::uint8_t* data, std::size_t size)
{
    QList<QString> texts{
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))};
    if (size % 2 == 0) {
        QString utf16(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
        if (size > 0)
            std::memcpy(utf16.data(), data, size); // the input may sit at an odd address
        texts.append(utf16);
    }
    return texts;
}

// Qt warns where a caller misuses it (a pixel out of range, a bad colour index), which the
// code under test must never do.
inline void failOnQtWarnings()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fuzzFailure("Qt warned: %s", message.toLocal8Bit().constData());
    });
}
