#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct Picture {
    const char* name;
    QSize size;
};

void PrintTo(const Picture& c, std::ostream* os)
{
    *os << c.name;
}

class ResourcesTest : public testing::TestWithParam<Picture> {};

// The pictures come from the pen library without any call of ours to load them.
TEST_P(ResourcesTest, LoadsAsValidSvgOfItsSize)
{
    const Picture& p = GetParam();
    QSvgRenderer renderer(QStringLiteral(":/") + QString::fromLatin1(p.name));
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.defaultSize(), p.size);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ResourcesTest,
    testing::Values(Picture{"logo.svg", {96, 32}}, Picture{"quillora.svg", {64, 64}},
                    Picture{"btnColor1.svg", {16, 16}}, Picture{"btnColor2.svg", {16, 16}},
                    Picture{"btnForm.svg", {16, 16}}, Picture{"btnFull.svg", {16, 16}},
                    Picture{"btnClear.svg", {16, 16}}, Picture{"btnSave.svg", {16, 16}},
                    Picture{"btnClose.svg", {16, 16}}),
    [](const testing::TestParamInfo<Picture>& info) {
        std::string name = info.param.name;
        return name.substr(0, name.find('.'));
    });

} // namespace
