/*
 * Runs a table of texts through readWholeNumber and readWidth and checks both against one expected
 * result per row. A row without a number expects an empty optional from the first and the fallback
 * 1 from the second, so a single table pins both the parsing and the fallback.
 */
#include "WidthReader.h"
#include "CaseName.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>

namespace {

struct ReadCase {
    const char* name;
    QString text;
    // Empty when the text as a whole is refused; a readable number stays as it is, even outside
    // the range the box allows.
    std::optional<std::int32_t> number;
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class WidthReaderTest : public testing::TestWithParam<ReadCase> {};

TEST_P(WidthReaderTest, ReadsWholeTextOrFallsBackToOne)
{
    const ReadCase& c = GetParam();
    EXPECT_EQ(readWholeNumber(c.text), c.number);
    // Only a missing number becomes 1: "abc" gives 1, while "0" stays 0 and "-5" stays -5.
    EXPECT_EQ(readWidth(c.text), c.number.value_or(1));
}

// Int32Min is written as a subtraction because 2147483648 does not fit a 32-bit int before the
// minus sign applies.
INSTANTIATE_TEST_SUITE_P(
    Texts, WidthReaderTest,
    testing::Values(
        ReadCase{"InRange", "3", 3}, ReadCase{"Zero", "0", 0}, ReadCase{"AboveRangeKept", "99", 99},
        ReadCase{"NegativeKept", "-5", -5}, ReadCase{"PlusSign", "+7", 7},
        ReadCase{"NegativeZero", "-0", 0}, ReadCase{"LeadingZeros", "007", 7},
        ReadCase{"LeadingZerosBeyondTenDigits", "0000000000000000000012", 12},
        ReadCase{"Int32Max", "2147483647", 2147483647},
        ReadCase{"Int32Min", "-2147483648", -2147483647 - 1},
        ReadCase{"JustAboveInt32", "2147483648", std::nullopt},
        ReadCase{"JustBelowInt32", "-2147483649", std::nullopt},
        ReadCase{"FarBeyond64Bits", "123456789012345678901234567890", std::nullopt},
        ReadCase{"Empty", "", std::nullopt}, ReadCase{"PlusAlone", "+", std::nullopt},
        ReadCase{"MinusAlone", "-", std::nullopt}, ReadCase{"TwoSigns", "--5", std::nullopt},
        ReadCase{"MixedSigns", "+-5", std::nullopt}, ReadCase{"TrailingSign", "5-", std::nullopt},
        ReadCase{"SignInMiddle", "1-2", std::nullopt},
        ReadCase{"DecimalPoint", "1.5", std::nullopt},
        ReadCase{"DecimalComma", "1,5", std::nullopt},
        ReadCase{"TrailingPoint", "2.", std::nullopt}, ReadCase{"LeadingSpace", " 5", std::nullopt},
        ReadCase{"TrailingSpace", "5 ", std::nullopt},
        ReadCase{"SpaceAfterSign", "- 5", std::nullopt},
        ReadCase{"Hexadecimal", "0x1F", std::nullopt}, ReadCase{"Exponent", "1e3", std::nullopt},
        ReadCase{"Letters", "abc", std::nullopt},
        ReadCase{"ArabicIndicDigit", QString::fromUtf8("\u0663"), std::nullopt},
        ReadCase{"FullwidthDigit", QString::fromUtf8("\uFF13"), std::nullopt}),
    caseName);

} // namespace
