/*
 * Checks that each listed picture is found in the program's resources, parses as SVG and has the
 * default size given in its row; "logo", for example, must load from ":/logo.svg" at 96 x 32.
 */
#include <QSvgRenderer>

#include "CaseName.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct Picture {
    const char* name; // the file's, without ".svg"
    QSize size;
};

// gtest finds this by argument-dependent lookup, so it must stay in Picture's namespace.
void PrintTo(const Picture& c, std::ostream* os)
{
    *os << c.name;
}

class ResourcesTest : public testing::TestWithParam<Picture> {};

// The pictures are compiled into every program whose main() asks for them, as ours does.
TEST_P(ResourcesTest, LoadsAsValidSvgOfItsSize)
{
    const Picture& p = GetParam();
    QSvgRenderer renderer(QStringLiteral(":/%1.svg").arg(QLatin1String(p.name)));
    // A missing resource fails here too, before its size is compared.
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.defaultSize(), p.size);
}

INSTANTIATE_TEST_SUITE_P(Pictures, ResourcesTest,
                         testing::Values(Picture{"logo", {96, 32}}, Picture{"quillora", {64, 64}},
                                         Picture{"btnColor1", {16, 16}},
                                         Picture{"btnColor2", {16, 16}},
                                         Picture{"btnForm", {16, 16}}, Picture{"btnFull", {16, 16}},
                                         Picture{"btnClear", {16, 16}},
                                         Picture{"btnSave", {16, 16}},
                                         Picture{"btnClose", {16, 16}}),
                         caseName);

} // namespace
