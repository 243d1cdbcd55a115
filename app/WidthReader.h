#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The whole text as a signed 32-bit decimal number: an optional "+" or "-" in front, then
// ASCII digits only. Anything else (spaces, separators, hexadecimal, overflow) is no number.
std::optional<std::int32_t> readWholeNumber(const QString& text);

// The pen width a text stands for: its number as it is, with no range applied, or 1 when the
// text is no number.
std::int32_t readWidth(const QString& text);
