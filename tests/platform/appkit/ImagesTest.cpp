// Images by name: a picture the build drew beforehand at the size asked for is read from its file,
// any other size is drawn from the SVG, and a name without an SVG stays a placeholder even when a
// stray drawing of that name lies in the bundle. Missing names share the placeholder and are told
// once each, up to a limit.
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>
#include <vector>

#include "appkit/Images.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "support/TestSupport.h"

namespace morvex::appkit {
namespace {

// A bundle whose "mark" is a red square in its SVG, with blue drawings beside it (8 × 8, and a
// large one) and damaged ones, and a blue drawing of "stray", which has no SVG.
class ImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto resources = Bundle(dir_.path()).resourcePath();
        std::filesystem::create_directories(resources / "Images");
        std::filesystem::create_directories(resources / "Rasters");
        std::ofstream(resources / "Images/mark.svg")
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 8\"><rect width=\"8\" height=\"8\" fill=\"#ff0000\"/></svg>\n";
        // Drawings as the build writes them: width, height, then premultiplied ARGB pixels.
        const auto write = [&](const char* file, std::uint32_t width, std::uint32_t height, std::size_t pixels) {
            std::ofstream out(resources / "Rasters" / file, std::ios::binary);
            const std::uint32_t header[2] = {width, height};
            out.write(reinterpret_cast<const char*>(header), sizeof header);
            // Blue, with each row's number as its green: a row read from the wrong place shows.
            std::vector<std::uint32_t> blue(pixels);
            for (std::size_t i = 0; i < pixels; ++i) blue[i] = 0xff0000ffu | std::uint32_t((i / width) & 0xff) << 8;
            out.write(reinterpret_cast<const char*>(blue.data()), std::streamsize(blue.size() * 4));
        };
        write("mark@8x8.argb", 8, 8, 64);
        write("stray@8x8.argb", 8, 8, 64);
        write("mark@16x16.argb", 16, 16, 100);  // cut short
        write("mark@32x32.argb", 64, 64, 64 * 64);  // larger than the size it claims to be drawn at
        // Large enough to be drawn from the file's mapped pages rather than read.
        write("mark@160x160.argb", 160, 160, 160 * 160);
        write("mark@150x150.argb", 150, 150, 150 * 149);  // cut short
    }
    test::TempDir dir_;
};

TEST_F(ImagesTest, ADrawingMadeAtTheSizeAskedForIsReadAndOtherSizesAreDrawnFromTheSvg) {
    const Bundle bundle(dir_.path());
    enum class Source { Drawing, Svg, Placeholder };
    struct Case {
        const char* name;
        QSize size;
        Source expected;
        const char* why;
    };
    const Case cases[] = {
        {"mark", QSize(8, 8), Source::Drawing, "the drawing of that size"},
        {"mark", QSize(16, 16), Source::Svg, "the drawing of 16 x 16 is cut short"},
        {"mark", QSize(32, 32), Source::Svg, "the drawing of 32 x 32 is larger than that"},
        {"mark", QSize(12, 12), Source::Svg, "no drawing of 12 x 12"},
        {"mark", QSize(8, 16), Source::Svg, "no drawing of 8 x 16"},
        {"mark", QSize(160, 160), Source::Drawing, "the large drawing of that size"},
        {"mark", QSize(150, 150), Source::Svg, "the large drawing of 150 x 150 is cut short"},
        {"stray", QSize(8, 8), Source::Placeholder, "no SVG: never the stray drawing"},
    };
    for (const Case& c : cases) {
        const QImage image = imageNamed(c.name, c.size, bundle).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << c.why;
        const std::string what = std::string(c.name) + " at " + std::to_string(c.size.width()) + " x " +
                                 std::to_string(c.size.height()) + ": " + c.why;
        switch (c.expected) {
        case Source::Drawing:
            EXPECT_EQ(image.size(), c.size) << what;
            for (int y = 0; y < image.height(); ++y)
                ASSERT_EQ(image.pixelColor(image.width() - 1, y), QColor(0, y & 0xff, 255)) << what << ", row " << y;
            break;
        case Source::Svg: {
            const int side = std::min(c.size.width(), c.size.height());
            EXPECT_EQ(image.size(), QSize(side, side)) << what << " (the SVG keeps its aspect ratio)";
            EXPECT_EQ(image.pixelColor(side / 2, side / 2), QColor(255, 0, 0)) << what;
            break;
        }
        case Source::Placeholder:
            EXPECT_EQ(image, missingImage(c.size).toImage().convertToFormat(QImage::Format_ARGB32)) << what;
            break;
        }
    }
}

// Screens ask for their images again on every state change: each ask gets the one icon and the one
// drawing of that size, never a new icon whose drawings Qt's pixmap cache would keep once more.
TEST_F(ImagesTest, AskingAgainGivesTheSameIconAndTheSameDrawing) {
    const Bundle bundle(dir_.path());
    const QIcon first = imageNamed("mark", bundle);
    EXPECT_EQ(imageNamed("mark", bundle).cacheKey(), first.cacheKey());
    const QPixmap drawn = imageNamed("mark", QSize(12, 12), bundle);
    EXPECT_EQ(imageNamed("mark", QSize(12, 12), bundle).cacheKey(), drawn.cacheKey());
    EXPECT_NE(imageNamed("mark", QSize(20, 20), bundle).cacheKey(), drawn.cacheKey()) << "another size is another drawing";
    EXPECT_EQ(drawn.toImage().convertToFormat(QImage::Format_ARGB32).pixelColor(6, 6), QColor(255, 0, 0));
    // Missing images share one placeholder per size.
    const QPixmap missing = imageNamed("absent", QSize(12, 12), bundle);
    EXPECT_EQ(missing.size(), QSize(12, 12));
    EXPECT_EQ(imageNamed("also-absent", QSize(12, 12), bundle).cacheKey(), missing.cacheKey());
    EXPECT_NE(imageNamed("absent", QSize(16, 16), bundle).cacheKey(), missing.cacheKey());
}

std::size_t heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A list of made-up codes asks for any number of names the bundle lacks. Each is told once, up to
// a limit, then one line says more are missing; what is kept of them does not grow with their
// number.
TEST_F(ImagesTest, MissingNamesAreToldOnceEachUpToALimitAndKeepNoMemoryPerName) {
    const Bundle bundle(dir_.path());
    const std::string where = " in " + bundle.resourcePath().string();
    const auto madeUp = [](int i) { return "made-up-" + std::to_string(i); };
    {
        log::Capture capture;
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < 1000; ++i) imageNamed(madeUp(i), QSize(24, 24), bundle);
        std::size_t named = 0;
        for (const std::string& line : capture.lines()) named += line.starts_with("Images: no image named ") ? 1 : 0;
        EXPECT_EQ(capture.count("Images: no image named \"made-up-0\"" + where), 1u) << "once, however often asked";
        EXPECT_GT(named, 0u);
        EXPECT_LT(named, 1000u) << "not every one of a thousand names";
        EXPECT_EQ(capture.count("Images: more than " + std::to_string(named) + " names have no image" + where + "; no more are named"),
                  1u);
    }
    const std::size_t before = heapInUse();
    for (int i = 1000; i < 21000; ++i) imageNamed(madeUp(i), QSize(24, 24), bundle);
    const auto grown = static_cast<std::ptrdiff_t>(heapInUse()) - static_cast<std::ptrdiff_t>(before);
    EXPECT_LT(grown, 256 * 1024) << "20,000 more missing names";
}

}  // namespace
}  // namespace morvex::appkit
