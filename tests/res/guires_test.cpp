// The images the pages load by id, and the help file the Help menu opens.
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

namespace {

struct ImageCase {
    int id;
    int width;
    int height;
};

// Pixel sizes the page layouts are built around: the banner and the About box fill their
// dialog-unit rectangles, button glyphs sit left of the text of a 29 px high button.
constexpr ImageCase kImages[] = {
    {128, 256, 256}, {135, 330, 202}, {172, 780, 80}, {137, 18, 18}, {138, 18, 18}, {140, 18, 18},
    {141, 18, 18},   {147, 18, 18},   {148, 18, 18},  {150, 18, 18}, {152, 18, 18}, {153, 18, 18},
    {154, 18, 18},   {159, 18, 18},   {160, 18, 18},  {161, 16, 16}, {162, 18, 18}, {163, 18, 18},
    {164, 18, 18},   {165, 18, 18},   {166, 18, 18},  {167, 18, 18}, {168, 18, 18}, {169, 18, 18},
    {170, 18, 18},   {171, 18, 18},   {145, 25, 18},  {146, 25, 18}, {157, 25, 18}, {158, 25, 18},
    {149, 16, 16},   {156, 16, 16},
};

void PrintTo(const ImageCase &c, std::ostream *os) {
    *os << c.id << " (" << c.width << "x" << c.height << ")";
}

QImage Load(int id) {
    return QImage(QStringLiteral(":/res/%1.png").arg(id));
}

class GuiImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(GuiImage, LoadsAtItsSize) {
    const ImageCase &c = GetParam();
    const QImage image = Load(c.id);
    ASSERT_FALSE(image.isNull()) << "missing :/res/" << c.id << ".png";
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), c.height);
    // Its rendering for a screen scaled 2x.
    const QImage sharp(QStringLiteral(":/res/%1@2x.png").arg(c.id));
    ASSERT_FALSE(sharp.isNull()) << "missing :/res/" << c.id << "@2x.png";
    EXPECT_EQ(sharp.width(), 2 * c.width);
    EXPECT_EQ(sharp.height(), 2 * c.height);
}

INSTANTIATE_TEST_SUITE_P(Resources, GuiImage, ::testing::ValuesIn(kImages),
                         [](const auto &info) { return "Id" + std::to_string(info.param.id); });

// Hot button images must differ from the normal ones, or hovering shows nothing.
TEST(GuiResources, HotImagesDifferFromNormal) {
    constexpr int kPairs[][2] = {{137, 138}, {140, 141}, {147, 148}, {150, 152}, {153, 154}, {159, 160},
                                 {162, 163}, {164, 165}, {166, 167}, {168, 169}, {170, 171}};
    for (const auto &pair : kPairs)
        EXPECT_NE(Load(pair[0]), Load(pair[1])) << pair[0] << " and " << pair[1];
}

// The caption and information icons are drawn over the banner and the page, so their corners
// must be transparent; the list icon is masked on black, so its corners must be pure black.
TEST(GuiResources, BackgroundsSuitTheirMasks) {
    for (int id : {145, 146, 157, 158, 149}) {
        const QImage image = Load(id);
        EXPECT_TRUE(image.hasAlphaChannel()) << id;
        EXPECT_EQ(qAlpha(image.pixel(0, image.height() - 1)), 0) << id;
    }
    const QImage list = Load(156);
    for (const QPoint corner : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15)})
        EXPECT_EQ(list.pixel(corner), qRgb(0, 0, 0));
    int opaqueNonBlack = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            opaqueNonBlack += (list.pixel(x, y) & 0xFFFFFF) != 0;
    EXPECT_GT(opaqueNonBlack, 64);
}

// The help file is a real compiled help file (ITSF container) under its exact name.
TEST(HelpFile, IsCompiledHelp) {
    std::ifstream in(DOTM_HELP_FILE, std::ios::binary);
    ASSERT_TRUE(in) << DOTM_HELP_FILE;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 4096u);
    EXPECT_EQ(bytes.substr(0, 4), "ITSF");
    EXPECT_NE(bytes.find("/index.htm"), std::string::npos);
}

} // namespace
