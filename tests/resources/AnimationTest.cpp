// The animations render through rlottie: each loads, has frames, draws something and moves; each
// opening animation hands over to its loop without a jump, each loop ends where it starts, and the
// generator writes the same bytes every time.
#include <gtest/gtest.h>
#include <rlottie.h>

#include <QProcess>
#include <algorithm>
#include <cstdint>
#include <memory>

#include "foundation/BundleResources.h"
#include "foundation/Paths.h"
#include "support/TestSupport.h"

namespace morvex::test {
namespace {

// The seven animations the tests walk. The generator test reads each as `<name>.json`, and only
// names starting with "feedback" are expected at 48 pixels a side, the rest at 200.
const char* const kAnimations[] = {"disconnected",     "disconnected_loop", "connecting_start", "connecting_loop",
                                   "connected_start",  "connected_loop",    "feedback_star_to_close"};

// A loaded animation with its own size. When the file is missing or rlottie refuses it,
// `animation` stays null and the sides stay 0, so callers assert on `animation` before rendering.
struct Frames {
    std::unique_ptr<rlottie::Animation> animation;
    std::size_t width = 0, height = 0;

    // Draws one frame into a zeroed buffer of `width × height` 32-bit pixels, with a stride of
    // `width * 4` bytes. For example, 200 × 200 gives 40000 pixels and an 800-byte stride. The
    // render is synchronous, so the pixels are final when it returns.
    std::vector<std::uint32_t> render(std::size_t frame) const {
        std::vector<std::uint32_t> pixels(width * height, 0);
        rlottie::Surface surface(pixels.data(), width, height, width * sizeof(std::uint32_t));
        animation->renderSync(frame, surface);
        return pixels;
    }
    // The index of the final frame: 30 frames give 29. Callers only use it after checking that the
    // animation loaded.
    std::size_t last() const { return animation->totalFrame() - 1; }
};

// Finds the file by name in the test bundle and loads it with rlottie's cache turned off. A failed
// lookup or load returns the empty `Frames` instead of throwing.
Frames load(const std::string& name) {
    const Bundle bundle(MORVEX_TEST_BUNDLE_DIR);
    Frames f;
    auto file = animationNamed(name, bundle);
    if (!file) return f;
    f.animation = rlottie::Animation::loadFromFile(file->string(), false);
    if (f.animation) f.animation->size(f.width, f.height);
    return f;
}

// Share of pixels whose colour or coverage differs visibly (by more than 24 of 255 in a channel).
double changed(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    // Counts a pixel once, on the first of its four bytes that differs by more than 24. For
    // example, 0xFF000000 against 0xE0000000 differ by 31 in the top byte and count. Both frames
    // come from the same animation or equal sides, so the sizes match.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int x = static_cast<int>((a[i] >> shift) & 0xFF), y = static_cast<int>((b[i] >> shift) & 0xFF);
            if (std::abs(x - y) > 24) {
                ++differing;
                break;
            }
        }
    }
    return static_cast<double>(differing) / static_cast<double>(a.size());
}

// The share of pixels whose top byte, the alpha of rlottie's premultiplied ARGB, is above 24.
// Faint anti-aliased edges do not count as drawn.
double covered(const std::vector<std::uint32_t>& a) {
    std::size_t n = 0;
    for (auto p : a) n += (p >> 24) > 24 ? 1 : 0;
    return static_cast<double>(n) / static_cast<double>(a.size());
}

TEST(Animations, EachLoadsDrawsAndMoves) {
    for (const char* name : kAnimations) {
        SCOPED_TRACE(name);
        auto f = load(name);
        ASSERT_TRUE(f.animation) << "rlottie cannot load it";
        EXPECT_GE(f.animation->totalFrame(), 20u);
        EXPECT_DOUBLE_EQ(f.animation->frameRate(), 60.0);
        // Only the feedback animation is small; every other animation is expected square at 200.
        const std::size_t side = std::string(name).starts_with("feedback") ? 48 : 200;
        EXPECT_EQ(f.width, side);
        EXPECT_EQ(f.height, side);
        const auto first = f.render(0), middle = f.render(f.last() / 2), end = f.render(f.last());
        EXPECT_GT(covered(middle), 0.01) << "draws something";
        EXPECT_GT(covered(end), 0.01) << "ends on a picture";
        // A loop may rest for a stretch: what moves is the most any frame differs from the first.
        double moved = 0;
        // Samples every fourth frame from 1 and keeps the largest difference from frame 0. With 40
        // frames (last 39) it tries frames 1, 5, … 37.
        for (std::size_t frame = 1; frame <= f.last(); frame += 4) moved = std::max(moved, changed(first, f.render(frame)));
        EXPECT_GT(moved, 0.01) << "moves";
    }
}

// The last frame of each opening must match its loop's first frame to within 0.5% of pixels, which
// is under 200 pixels at 200 × 200.
TEST(Animations, EachOpeningEndsOnThePictureItsLoopStartsWith) {
    const std::pair<const char*, const char*> handOvers[] = {
        {"disconnected", "disconnected_loop"},
        {"connecting_start", "connecting_loop"},
        {"connected_start", "connected_loop"},
    };
    for (const auto& [opening, loop] : handOvers) {
        auto a = load(opening), b = load(loop);
        ASSERT_TRUE(a.animation && b.animation) << opening;
        EXPECT_LT(changed(a.render(a.last()), b.render(0)), 0.005) << opening << " jumps into " << loop;
    }
}

// The same 0.5% bound between a loop's last and first frames, so that restarting the loop does not
// visibly jump.
TEST(Animations, EachLoopEndsWhereItStarts) {
    for (const char* loop : {"disconnected_loop", "connecting_loop", "connected_loop"}) {
        auto f = load(loop);
        ASSERT_TRUE(f.animation) << loop;
        EXPECT_LT(changed(f.render(f.last()), f.render(0)), 0.005) << loop << " jumps when it starts over";
    }
}

// Runs the generator twice into separate folders, with 30 seconds for each run. Each output must
// be byte-identical across the two runs and equal to the bundled copy. A missing bundled file
// reads as "" and so fails the comparison instead of throwing.
TEST(Animations, TheGeneratorWritesTheSameBytesEveryTime) {
    TempDir dir;
    for (const char* run : {"one", "two"}) {
        QProcess generator;
        generator.start(MORVEX_MAKE_ANIMATIONS, {QString::fromStdString((dir.path() / run).string())});
        ASSERT_TRUE(generator.waitForFinished(30000));
        ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    }
    const auto bundled = std::filesystem::path(MORVEX_TEST_BUNDLE_DIR) / "Resources/Animations";
    for (const char* name : kAnimations) {
        const std::string file = std::string(name) + ".json";
        auto one = paths::readFile(dir.path() / "one" / file), two = paths::readFile(dir.path() / "two" / file);
        ASSERT_TRUE(one && two) << file;
        EXPECT_EQ(*one, *two) << file;
        EXPECT_EQ(*one, paths::readFile(bundled / file).value_or("")) << file << " in the bundle is stale";
    }
}

}  // namespace
}  // namespace morvex::test
