#include "appkit/AnimationView.h"

#include <QPaintDevice>
#include <QPaintEvent>
#include <QPainter>
#include <QShowEvent>
#include <QHideEvent>
#include <QTimerEvent>
#include <QGraphicsEffect>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include "appkit/Images.h"
#include "appkit/WindowFrames.h"
#include "appkit/Xcb.h"

namespace morvex::appkit {

namespace {
// A loop plays at no more than this many frames a second, and keeps no more than this many bytes of
// frames (it skips frames evenly beyond that). The loops are slow, soft pulses, and an arc that
// turns once a second in twelve steps as a spinner does; each frame costs a wake-up and a copy to
// the display, which is most of what the dashboard costs while it waits. Twelve takes every fifth
// frame of the button's 60-a-second loops, whose lengths are all multiples of five: every kept frame
// shows for the same time, across the loop's wrap too.
constexpr double kLoopFramesPerSecond = 12;
constexpr std::size_t kLoopFrameBudget = std::size_t(12) << 20;

QSizeF fitted(QSizeF content, QSizeF bounds, bool fill) {
    if (content.isEmpty()) return bounds;
    return content.scaled(bounds, fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
}
}  // namespace

void AnimationPlayer::setAnimation(std::shared_ptr<LottieAnimation> animation) {
    if (animation == animation_) return;
    supersede();
    animation_ = std::move(animation);
    time_ = 0;
    cachedFrame_ = static_cast<std::size_t>(-1);
    cache_ = {};
    frames_.clear();
    frames_.shrink_to_fit();
    framesSize_ = {};
}

void AnimationPlayer::supersede() {
    playing_ = false;
    if (auto c = std::exchange(completion_, {})) c(false);
}

void AnimationPlayer::play(Completion completion) {
    supersede();
    time_ = 0;
    if (!animation_) {
        if (completion) completion(false);
        return;
    }
    playing_ = true;
    completion_ = std::move(completion);
}

void AnimationPlayer::stop() {
    supersede();
    time_ = 0;
}

std::size_t AnimationPlayer::keptFrames() const {
    return std::size_t(std::count_if(frames_.begin(), frames_.end(), [](const QImage& f) { return !f.isNull(); }));
}

void AnimationPlayer::releaseFrames() {
    frames_.clear();
    frames_.shrink_to_fit();
    framesSize_ = {};
    cache_ = {};
    cachedFrame_ = static_cast<std::size_t>(-1);
    ground_ = {};
}

void AnimationPlayer::setGround(QImage ground) {
    if (ground.cacheKey() == ground_.cacheKey()) return;
    ground_ = std::move(ground);
    ground_.setDevicePixelRatio(1);
    // The frames drawn so far stand on the old ground (or none).
    std::fill(frames_.begin(), frames_.end(), QImage());
    cache_ = {};
    cachedFrame_ = static_cast<std::size_t>(-1);
}

QImage AnimationPlayer::drawFrame(std::size_t frame, QSize pixels, qreal ratio) const {
    QImage image = animation_->render(frame, pixels);
    if (!ground_.isNull() && ground_.size() == pixels && !image.isNull()) {
        QImage grounded = ground_.copy();
        QPainter painter(&grounded);
        painter.drawImage(QPoint(0, 0), image);
        painter.end();
        image = std::move(grounded);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

void AnimationPlayer::finish() {
    if (!playing_ || !animation_ || loopMode_ == LoopMode::Loop) return;
    advance(std::max(animation_->duration(), 0.0) + 1.0);
}

bool AnimationPlayer::advance(double seconds) {
    if (!playing_ || !animation_) return false;
    const std::size_t before = currentFrame();
    const double duration = animation_->duration();
    time_ += std::max(0.0, seconds);
    if (duration <= 0) {
        time_ = 0;
    } else if (time_ >= duration) {
        if (loopMode_ == LoopMode::Loop) {
            time_ = std::fmod(time_, duration);
        } else {
            time_ = duration;
            playing_ = false;
            if (auto c = std::exchange(completion_, {})) c(true);
            return true;
        }
    }
    return currentFrame() != before;
}

double AnimationPlayer::progress() const {
    if (!animation_ || animation_->duration() <= 0) return 0;
    return std::clamp(time_ / animation_->duration(), 0.0, 1.0);
}

std::size_t AnimationPlayer::currentFrame() const {
    if (!animation_ || animation_->totalFrames() == 0) return 0;
    const auto last = animation_->totalFrames() - 1;
    return std::min(last, static_cast<std::size_t>(time_ * animation_->frameRate()));
}

QRectF AnimationPlayer::frameRect(const QRectF& bounds, ContentMode mode) const {
    if (!animation_) return bounds;
    QSizeF target = bounds.size();
    if (mode != ContentMode::ScaleToFill) target = fitted(QSizeF(animation_->size()), bounds.size(), mode == ContentMode::ScaleAspectFill);
    QRectF rect(QPointF(0, 0), target);
    rect.moveCenter(bounds.center());
    return rect.intersected(bounds);
}

std::size_t AnimationPlayer::loopStep(QSize pixels) const {
    const std::size_t total = std::max<std::size_t>(animation_->totalFrames(), 1);
    std::size_t step = std::max<std::size_t>(1, std::size_t(std::ceil(animation_->frameRate() / kLoopFramesPerSecond)));
    const std::size_t frameBytes = std::size_t(std::max(pixels.width(), 1)) * std::size_t(std::max(pixels.height(), 1)) * 4;
    while (step < total && (total / step) * frameBytes > kLoopFrameBudget) ++step;
    return step;
}

bool AnimationPlayer::showsSameImage(std::size_t a, std::size_t b) const {
    if (a == b) return true;
    if (loopMode_ != LoopMode::Loop || !animation_ || frames_.empty()) return false;
    const std::size_t step = loopStep(framesSize_);
    const std::size_t slotA = std::min(frames_.size() - 1, a / step * step);
    const std::size_t slotB = std::min(frames_.size() - 1, b / step * step);
    if (slotA == slotB) return true;
    const QImage& imageA = frames_[slotA];
    return !imageA.isNull() && imageA.cacheKey() == frames_[slotB].cacheKey();
}

const QImage& AnimationPlayer::frameImage(std::size_t frame, QSize pixels, qreal ratio) const {
    if (loopMode_ != LoopMode::Loop) {
        if (frame != cachedFrame_ || cache_.size() != pixels) {
            cache_ = drawFrame(frame, pixels, ratio);
            cachedFrame_ = frame;
        }
        return cache_;
    }
    // A loop keeps every frame it shows, at the size it is shown; another size starts again.
    const std::size_t total = std::max<std::size_t>(animation_->totalFrames(), 1);
    if (framesSize_ != pixels || frames_.size() != total) {
        frames_.assign(total, QImage());
        framesSize_ = pixels;
    }
    const std::size_t step = loopStep(pixels);
    const std::size_t shown = std::min(total - 1, frame / step * step);
    QImage& slot = frames_[shown];
    if (slot.isNull()) {
        slot = drawFrame(shown, pixels, ratio);
        // Still stretches of a loop hold the same pixels once.
        if (shown >= step && !frames_[shown - step].isNull() && frames_[shown - step] == slot) slot = frames_[shown - step];
        // A loop that ends on the picture it starts with rests across the wrap: the end's still
        // stretch shares the first frame's pixels too.
        const std::size_t last = (total - 1) / step * step;
        const QImage& first = frames_[0];
        const QImage& end = frames_[last];
        if ((shown == 0 || shown == last) && last != 0 && !first.isNull() && !end.isNull() &&
            first.cacheKey() != end.cacheKey() && first == end) {
            const qint64 stretch = end.cacheKey();
            for (std::size_t i = 1; i < total; ++i)
                if (!frames_[i].isNull() && frames_[i].cacheKey() == stretch) frames_[i] = first;
        }
    }
    return frames_[shown];
}

double AnimationPlayer::secondsUntilImageChanges() const {
    if (!playing_ || loopMode_ != LoopMode::Loop || !animation_ || frames_.empty() || animation_->frameRate() <= 0) return 0;
    const std::size_t total = frames_.size();
    const std::size_t step = loopStep(framesSize_);
    const std::size_t slot = std::min(total - 1, currentFrame() / step * step);
    const qint64 shown = frames_[slot].cacheKey();
    if (frames_[slot].isNull()) return 0;
    // The kept frames after this one, round the loop: the first that is not drawn yet or shows
    // other pixels is when the image may change (a loop that never changes: one round).
    double round = 0;
    std::size_t next = slot;
    for (;;) {
        next += step;
        if (next >= total) {
            next = 0;
            round += animation_->duration();
        }
        const QImage& image = frames_[next];
        if (next == slot || image.isNull() || image.cacheKey() != shown)
            return std::max(0.0, round + double(next) / animation_->frameRate() - time_);
    }
}

QRectF AnimationPlayer::placedRect(const QRectF& bounds, ContentMode mode, qreal ratio) const {
    if (!animation_ || bounds.isEmpty()) return {};
    QSizeF target = bounds.size();
    if (mode != ContentMode::ScaleToFill) target = fitted(QSizeF(animation_->size()), bounds.size(), mode == ContentMode::ScaleAspectFill);
    QRectF rect(QPointF(0, 0), target);
    rect.moveCenter(bounds.center());
    return QRectF(QPointF(std::round(rect.left() * ratio) / ratio, std::round(rect.top() * ratio) / ratio), target);
}

QImage AnimationPlayer::currentImage(const QRectF& bounds, ContentMode mode, qreal ratio) const {
    if (!animation_ || bounds.isEmpty()) return {};
    return currentImage((placedRect(bounds, mode, ratio).size() * ratio).toSize(), ratio);
}

QImage AnimationPlayer::currentImage(QSize pixels, qreal ratio) const {
    if (!animation_ || pixels.isEmpty()) return {};
    return frameImage(currentFrame(), pixels, ratio);
}

void AnimationPlayer::paint(QPainter& painter, const QRectF& bounds, ContentMode mode) const {
    if (bounds.isEmpty()) return;
    if (!animation_) {
        const qreal side = std::min(bounds.width(), bounds.height());
        QRectF box(0, 0, side, side);
        box.moveCenter(bounds.center());
        painter.drawPixmap(box.toAlignedRect(), missingImage(box.size().toSize()));
        return;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The frame was drawn at the size it is shown: it goes on whole device pixels and is copied
    // unscaled, which is a plain blit. A scaled or fractional draw goes through the transforming
    // fill, which spreads each frame over the worker threads and wakes them all.
    const QRectF placed = placedRect(bounds, mode, ratio);
    const QSize pixels = (placed.size() * ratio).toSize();
    const QImage& image = frameImage(currentFrame(), pixels, ratio);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!bounds.contains(placed)) painter.setClipRect(bounds);
    // A frame drawn over its ground is opaque: copied as it is, with no blending.
    if (!image.hasAlphaChannel()) painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(placed.topLeft(), image);
    painter.restore();
}

AnimationView::AnimationView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

AnimationView::~AnimationView() {
    // A run that the view takes with it is superseded, as a newer one would.
    player_.stop();
}

bool AnimationView::isOnScreen() const {
    if (!isVisible()) return false;
    const QWidget* top = window();
    return top && !top->isMinimized();
}

bool AnimationView::isTimerRunning() const { return timer_.isActive(); }

void AnimationView::setAnimation(std::shared_ptr<LottieAnimation> animation) {
    timer_.stop();
    if (animation != player_.animation()) dropWindowFrames();
    player_.setAnimation(std::move(animation));
    update();
}

void AnimationView::dropWindowFrames() {
    if (windowFrames_) windowFrames_->release();
}

void AnimationView::setBackdrop(Backdrop backdrop) {
    backdrop_ = std::move(backdrop);
    setAttribute(Qt::WA_OpaquePaintEvent, bool(backdrop_));
    backdropChanged();
}

void AnimationView::backdropChanged() {
    dropWindowFrames();
    player_.setGround({});
    groundKey_ = {};
    update();
}

QRect AnimationView::groundedFrame(qreal ratio) {
    return groundedFrame(ratio, player_.placedRect(QRectF(rect()), contentMode_, ratio), mapTo(window(), QPoint()));
}

QRect AnimationView::groundedFrame(qreal ratio, const QRectF& placed, QPoint origin) {
    const QSize pixels = (placed.size() * ratio).toSize();
    if (placed.isEmpty() || pixels.isEmpty()) {
        player_.setGround({});
        return {};
    }
    const GroundKey key{placed, ratio, origin};
    if (!player_.hasGround() || key != groundKey_) {
        QImage ground(pixels, QImage::Format_RGB32);
        ground.setDevicePixelRatio(ratio);
        ground.fill(Qt::black);  // what an opaque backdrop leaves undrawn
        QPainter painter(&ground);
        painter.translate(-placed.topLeft());
        backdrop_(painter, placed.toAlignedRect());
        painter.end();
        player_.setGround(std::move(ground));
        groundKey_ = key;
        dropWindowFrames();
    }
    // The whole logical pixels the frame's image covers (on whole device pixels, it may cover
    // part of a logical one at its edges at a fractional ratio).
    const QPoint topLeft(int(std::ceil(placed.left())), int(std::ceil(placed.top())));
    const QPoint end(int(std::floor(placed.right())), int(std::floor(placed.bottom())));
    return QRect(topLeft, end - QPoint(1, 1)).intersected(rect());
}

void AnimationView::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    update();
}

void AnimationView::play(AnimationPlayer::Completion completion) {
    player_.play(std::move(completion));
    updateFrame();
    // Nobody sees a run on a hidden view: one that ends by itself ends now (its completion may
    // start the next, which comes back through here).
    if (player_.isPlaying() && !isOnScreen() && player_.loopMode() == LoopMode::PlayOnce) player_.finish();
    syncTimer();
}

void AnimationView::stop() {
    timer_.stop();
    player_.stop();
    updateFrame();
}

void AnimationView::syncTimer() {
    const bool run = player_.isPlaying() && isOnScreen();
    if (!run) {
        timer_.stop();
        return;
    }
    if (timer_.isActive()) return;
    double rate = player_.animation() ? player_.animation()->frameRate() : 0;
    if (player_.loopMode() == LoopMode::Loop) rate = std::min(rate, kLoopFramesPerSecond);
    frameInterval_ = rate > 0 ? std::max(8, int(1000.0 / rate)) : 33;
    clock_.restart();
    scheduleTick();
}

void AnimationView::scheduleTick() {
    // Through a still stretch the timer sleeps until the frame that differs: every tick in it
    // would find nothing to draw.
    const double still = player_.secondsUntilImageChanges();
    const int wait = std::max(frameInterval_, int(std::ceil(still * 1000.0)));
    if (!timer_.isActive() || timerInterval_ != wait) {
        timer_.start(wait, Qt::CoarseTimer, this);
        timerInterval_ = wait;
    }
}

void AnimationView::watchWindow() {
    QWidget* top = window();
    if (top != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        if (top && top != this) top->installEventFilter(this);
    }
    // An exposure may show what the backing store holds, which lags behind frames copied to the
    // window straight: the view repaints then.
    QWidget* native = nativeParentWidget();
    QWindow* handle = native ? native->windowHandle() : nullptr;
    if (handle != watchedHandle_) {
        if (watchedHandle_) watchedHandle_->removeEventFilter(this);
        watchedHandle_ = handle;
        if (handle) handle->installEventFilter(this);
        windowFrames_.reset();
        windowFramesUnavailable_ = false;
    }
}

void AnimationView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchWindow();
    syncTimer();
}

void AnimationView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (player_.isPlaying() && player_.loopMode() == LoopMode::PlayOnce) player_.finish();
    syncTimer();
    player_.releaseFrames();
    dropWindowFrames();
}

void AnimationView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_.timerId()) tick();
    else QWidget::timerEvent(event);
}

void AnimationView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    dropWindowFrames();
}


void AnimationView::windowStateChanged() {
    if (player_.isPlaying() && !isOnScreen() && player_.loopMode() == LoopMode::PlayOnce) player_.finish();
    syncTimer();
}

bool AnimationView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange) windowStateChanged();
    if (watched == watchedHandle_ && event->type() == QEvent::Expose) update();
    return QWidget::eventFilter(watched, event);
}

void AnimationView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) windowStateChanged();  // the view is its own window
    if (event->type() == QEvent::ParentChange && isVisible()) watchWindow();  // another window, maybe
}

void AnimationView::updateFrame(bool now) {
    const QRect area = player_.frameRect(QRectF(rect()), contentMode_).toAlignedRect();
    if (now) repaint(area);
    else update(area);
}

void AnimationView::tick() {
    if (!isOnScreen()) {
        timer_.stop();
        return;
    }
    const double elapsed = double(clock_.restart()) / 1000.0;
    const auto animation = player_.animation();
    const std::size_t before = player_.currentFrame();
    // A completion may start the next run (through play(), which keeps the timer going). A still
    // stretch of a loop shows the same pixels frame after frame: nothing is repainted then.
    if (player_.advance(elapsed) &&
        (player_.animation() != animation || !player_.showsSameImage(before, player_.currentFrame()))) {
        if (player_.animation() == animation && copyFrameToWindow()) {
            ++frameCounts_.copied;
        } else {
            updateFrame(true);
            ++frameCounts_.repainted;
        }
    }
    if (!player_.isPlaying()) {
        timer_.stop();
        return;
    }
    scheduleTick();
}

namespace {
// Whether a widget shown in the window among `objects` (a parent's children, in stacking order),
// from `first` on, overlaps `area` (in the parent's coordinates).
bool shownOver(const QObjectList& objects, qsizetype first, const QRect& area) {
    for (auto i = first; i < objects.size(); ++i) {
        const auto* widget = qobject_cast<const QWidget*>(objects[i]);
        if (widget && !widget->isWindow() && widget->isVisible() && widget->geometry().intersects(area)) return true;
    }
    return false;
}
}  // namespace

bool AnimationView::isCovered(const QRect& area, const QWidget* native) const {
    if (shownOver(children(), 0, area)) return true;
    QRect mine = area;  // in the coordinates of `w`
    for (const QWidget* w = this; w != native; w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (!parent || w->graphicsEffect()) return true;
        mine.translate(w->pos());
        if (!parent->rect().contains(mine)) return true;  // clipped
        // The siblings after it are drawn over it.
        const QObjectList& siblings = parent->children();
        if (shownOver(siblings, siblings.indexOf(const_cast<QWidget*>(w)) + 1, mine)) return true;
    }
    return false;
}

bool AnimationView::copyFrameToWindow() {
    if (!backdrop_ || player_.loopMode() != LoopMode::Loop || windowFramesUnavailable_) return false;
    QWidget* native = nativeParentWidget();
    if (!native || !watchedHandle_ || watchedHandle_ != native->windowHandle() || !watchedHandle_->isExposed())
        return false;
    // Where the frame goes, worked out once for the frame: the ground, the cover test and the copy
    // share it.
    const qreal ratio = devicePixelRatioF();
    const QRectF bounds(rect());
    const QRectF placed = player_.placedRect(bounds, contentMode_, ratio);
    const QPoint inNative = mapTo(native, QPoint(0, 0));
    const QPoint inWindow = native == window() ? inNative : mapTo(window(), QPoint(0, 0));
    if (groundedFrame(ratio, placed, inWindow).isEmpty()) return false;
    if (!bounds.contains(placed) || isCovered(placed.toAlignedRect(), native)) return false;
    const QImage image = player_.currentImage((placed.size() * ratio).toSize(), ratio);
    if (image.isNull() || image.hasAlphaChannel()) return false;
    // A window made anew (new flags, a new screen) has another X window under the same handle.
    if (windowFrames_ && windowFrames_->window() != static_cast<xcb_window_t>(native->winId())) windowFrames_.reset();
    if (!windowFrames_) {
        windowFrames_ = WindowFrames::open(native);
        windowFramesUnavailable_ = !windowFrames_;
        if (!windowFrames_) return false;
    }
    const QPointF at = (QPointF(inNative) + placed.topLeft()) * ratio;
    return windowFrames_->show(image, QPoint(qRound(at.x()), qRound(at.y())));
}

QSize AnimationView::sizeHint() const {
    if (auto a = player_.animation(); a && !a->size().isEmpty()) return a->size();
    return QSize(64, 64);
}

void AnimationView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (backdrop_) {
        // The frame carries the backdrop under it: the backdrop is drawn only where the frame
        // does not cover (nowhere, for a frame's own repaint).
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : devicePixelRatioF();
        const QRegion uncovered = event->region().subtracted(groundedFrame(ratio));
        for (const QRect& area : uncovered) backdrop_(painter, area);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    player_.paint(painter, QRectF(rect()), contentMode_);
}

}  // namespace morvex::appkit
