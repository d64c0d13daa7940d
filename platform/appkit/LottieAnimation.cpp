// LottieAnimation (appkit/AnimationView.h): an animation read from its Lottie file, kept once per
// file for the process, and drawn by rlottie.
#include "appkit/AnimationView.h"

#include <QImage>
#include <map>
#include <mutex>
#include <rlottie.h>
#include <set>

#include "appkit/Images.h"
#include "foundation/BundleResources.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace morvex::appkit {

namespace {
// One cache for the whole process: loaded is keyed by the resolved file path, reported by the
// requested name, so each name that cannot be read is logged once.
struct Cache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<LottieAnimation>> loaded;
    std::set<std::string> reported;
};
// The function-local static is built on first use.
Cache& cache() {
    static Cache c;
    return c;
}
}  // namespace

LottieAnimation::LottieAnimation(std::unique_ptr<rlottie::Animation> animation) : animation_(std::move(animation)) {
    totalFrames_ = animation_->totalFrame();
    frameRate_ = animation_->frameRate();
    std::size_t w = 0, h = 0;
    animation_->size(w, h);
    size_ = QSize(int(w), int(h));
}

LottieAnimation::~LottieAnimation() = default;

// For example, 120 frames at 60 fps gives 2.0 seconds; a rate of zero or below gives 0 instead of
// dividing.
double LottieAnimation::duration() const { return frameRate_ > 0 ? double(totalFrames_) / frameRate_ : 0; }

std::shared_ptr<LottieAnimation> LottieAnimation::fromData(std::string json, const std::string& cacheKey) {
    auto animation = rlottie::Animation::loadFromData(std::move(json), cacheKey, std::string(), false);
    // A file with no frames is rejected, so every object made here has at least one frame for
    // render's clamp.
    if (!animation || animation->totalFrame() == 0) return nullptr;
    return std::shared_ptr<LottieAnimation>(new LottieAnimation(std::move(animation)));
}

// The lock is dropped while the file is read and parsed, so other look-ups are not blocked. Two
// threads missing the same key may both parse it: emplace keeps the first copy, and the second
// caller still gets its own.
std::shared_ptr<LottieAnimation> LottieAnimation::animationNamed(std::string_view name, const Bundle& bundle) {
    auto& c = cache();
    // An empty name skips the look-up, leaving both the path and the key empty.
    auto path = name.empty() ? std::nullopt : morvex::animationNamed(name, bundle);
    const std::string key = path ? path->string() : std::string();
    {
        std::lock_guard lock(c.mutex);
        if (path) {
            if (auto it = c.loaded.find(key); it != c.loaded.end()) return it->second;
        }
    }
    std::shared_ptr<LottieAnimation> made;
    if (path) {
        if (auto text = paths::readFile(*path)) made = fromData(std::move(*text), key);
    }
    std::lock_guard lock(c.mutex);
    if (made) {
        c.loaded.emplace(key, made);
        return made;
    }
    // Failures are not cached: a later call tries the file again but logs nothing more.
    if (c.reported.emplace(std::string(name)).second)
        log::nslog("Animations: no readable animation named \"" + std::string(name) + "\" in " +
                   bundle.resourcePath().string());
    return nullptr;
}

QImage LottieAnimation::render(std::size_t frame, QSize size) const {
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    rlottie::Surface surface(reinterpret_cast<uint32_t*>(image.bits()), std::size_t(size.width()),
                             std::size_t(size.height()), std::size_t(image.bytesPerLine()));
    std::lock_guard lock(renderMutex_);
    // The frame is clamped, so frame 500 of a 120-frame animation draws frame 119. The mutex
    // serialises drawing because one object is handed to every caller.
    animation_->renderSync(std::min(frame, totalFrames_ ? totalFrames_ - 1 : 0), surface, false);
    return image;
}

}  // namespace morvex::appkit
