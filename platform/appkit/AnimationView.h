#pragma once
// Lottie animations rendered by rlottie.
//
// - LottieAnimation: one animation of the bundle (foundation's animationNamed:
//   Resources/Animations/<name>.json), loaded once and shared through a cache; a missing or
//   unreadable one gives null and one console line.
// - AnimationPlayer: the plain object that plays one: play once or loop, a completion that hears
//   `true` when a play-once run reached its end and `false` when the run was superseded (another
//   play, stop, a new animation) — never both, never twice. Time moves only through advance().
// - AnimationView: a thin widget that advances its player with a timer and paints the frame;
//   without an animation it paints a crossed-out box so the gap shows. Its timer runs only while
//   the view is visible on a shown, unminimised window: a loop waits where it is while nobody can
//   see it, and a play-once run that starts or is running while the view is hidden ends at once
//   (its completion hears true), so what follows it is not held up by a window in the tray.
//   A loop's frames are drawn once and kept while it plays; repaints cover the frame's area only,
//   and a still stretch of a loop (frames with the same pixels) repaints nothing and lets the
//   timer sleep until the frame that differs. A view given a backdrop (what lies under it, drawn
//   by its owner) is opaque: it draws the backdrop under the frame's area once, and each frame is
//   drawn over that ground when it is drawn, so showing a frame is one copy of an opaque image
//   at device pixels and repaints the view alone, not every widget under its area. The ground is
//   drawn again for a new size, place or pixel ratio, and when the owner says the backdrop
//   changed (backdropChanged).
//   On an X11 display such a loop's frames go to the window straight: each kept frame is put on
//   the X server once, as a pixmap, and a frame is shown by one copy from it to the window, with no
//   paint pass, no wait for the server and no shared-memory flush. That is done only while nothing
//   lies over the view (no sibling above it overlaps it, no ancestor clips it or has an effect) and
//   the window is exposed; otherwise, and on every other platform, the frame is repainted. Every
//   repaint draws the current frame, and an exposure repaints the view, so the window's picture
//   and the backing store agree.
//
// Threads: main thread.
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Bundle.h"

class QPainter;

namespace rlottie {
class Animation;
}

namespace morvex::appkit {

class LottieAnimation {
public:
    ~LottieAnimation();
    // The named animation of the bundle; null when there is none or it does not parse.
    static std::shared_ptr<LottieAnimation> animationNamed(std::string_view name, const Bundle& bundle = Bundle::main());
    // An animation from its JSON text; null when it does not parse.
    static std::shared_ptr<LottieAnimation> fromData(std::string json, const std::string& cacheKey);

    std::size_t totalFrames() const { return totalFrames_; }
    double frameRate() const { return frameRate_; }
    double duration() const;
    QSize size() const { return size_; }

    // The frame drawn into an image of `size` pixels, aspect ratio kept.
    QImage render(std::size_t frame, QSize size) const;

private:
    explicit LottieAnimation(std::unique_ptr<rlottie::Animation> animation);
    std::unique_ptr<rlottie::Animation> animation_;
    std::size_t totalFrames_ = 0;
    double frameRate_ = 0;
    QSize size_;
    mutable std::mutex renderMutex_;
};

enum class LoopMode { PlayOnce, Loop };
enum class ContentMode { ScaleAspectFit, ScaleAspectFill, ScaleToFill };

class AnimationPlayer {
public:
    using Completion = std::function<void(bool finished)>;

    void setAnimation(std::shared_ptr<LottieAnimation> animation);
    const std::shared_ptr<LottieAnimation>& animation() const { return animation_; }
    void setLoopMode(LoopMode mode) { loopMode_ = mode; }
    LoopMode loopMode() const { return loopMode_; }

    // Plays from the first frame. A run in progress is superseded (its completion hears false).
    // Without an animation the completion hears false at once.
    void play(Completion completion = {});
    // Ends a run (completion false) and goes back to the first frame.
    void stop();
    bool isPlaying() const { return playing_; }

    // Moves the clock on; true when the frame shown changed.
    bool advance(double seconds);
    double progress() const;  // 0…1 through the animation
    std::size_t currentFrame() const;

    void paint(QPainter& painter, const QRectF& bounds, ContentMode mode) const;
    // Where paint() draws the frame inside `bounds` (the whole of it without an animation).
    QRectF frameRect(const QRectF& bounds, ContentMode mode) const;
    // The image paint() draws for the current frame inside `bounds` on a device of pixel ratio
    // `ratio` (null without an animation); kept frames share their pixels with it.
    QImage currentImage(const QRectF& bounds, ContentMode mode, qreal ratio) const;
    // The same, for a frame placed already (placedRect's size in device pixels).
    QImage currentImage(QSize pixels, qreal ratio) const;
    // Where paint() puts the frame's image on a device of pixel ratio `ratio`: on whole device
    // pixels, at the size it is drawn (empty without an animation).
    QRectF placedRect(const QRectF& bounds, ContentMode mode, qreal ratio) const;
    // What lies under the frame, an opaque image at the frame's size in device pixels: each
    // frame of that size is drawn over it once and kept opaque, so it is copied as it is. A new
    // ground lets the frames drawn so far go; a null one (the default) keeps frames translucent.
    void setGround(QImage ground);
    bool hasGround() const { return !ground_.isNull(); }
    // Ends a play-once run as if its time had run out (completion true); nothing for a loop.
    void finish();
    // The frames a loop keeps (0 while none are kept); for the benchmarks and the tests.
    std::size_t keptFrames() const;
    // Whether frames `a` and `b` of a loop show the same pixels, as far as its kept frames tell
    // (false when not known).
    bool showsSameImage(std::size_t a, std::size_t b) const;
    // Lets the kept frames go (a hidden view holds none); they are drawn again when next shown.
    void releaseFrames();
    // How long the image shown now stays as it is, in seconds, as far as a loop's kept frames
    // tell: the start of its still stretch's next differing frame; 0 when not known.
    double secondsUntilImageChanges() const;

private:
    void supersede();
    const QImage& frameImage(std::size_t frame, QSize pixels, qreal ratio) const;
    // Frame `frame` drawn at `pixels`, over the ground when it has that size.
    QImage drawFrame(std::size_t frame, QSize pixels, qreal ratio) const;
    // Every how many frames a loop shown at `pixels` keeps one.
    std::size_t loopStep(QSize pixels) const;

    std::shared_ptr<LottieAnimation> animation_;
    LoopMode loopMode_ = LoopMode::PlayOnce;
    bool playing_ = false;
    double time_ = 0;  // seconds into the animation
    Completion completion_;
    mutable QImage cache_;
    mutable std::size_t cachedFrame_ = static_cast<std::size_t>(-1);
    // A loop's frames, drawn once at one size; a frame equal to the one before shares its pixels.
    mutable std::vector<QImage> frames_;
    mutable QSize framesSize_;
    QImage ground_;
};

class WindowFrames;

class AnimationView : public QWidget {
    Q_OBJECT
public:
    explicit AnimationView(QWidget* parent = nullptr);
    ~AnimationView() override;

    // Null shows the placeholder (as for a missing animation).
    void setAnimation(std::shared_ptr<LottieAnimation> animation);
    std::shared_ptr<LottieAnimation> animation() const { return player_.animation(); }

    void setContentMode(ContentMode mode);
    ContentMode contentMode() const { return contentMode_; }

    // Paints what lies under `area` (in the view's coordinates); cheap, as it runs every frame.
    using Backdrop = std::function<void(QPainter& painter, const QRect& area)>;
    // With a backdrop the view draws its own ground and is opaque to the repaints; none (the
    // default) leaves it translucent over the widgets under it. Whatever changes the pixels under
    // an opaque view must repaint the view too (its owner's pane does: GradientPane).
    void setBackdrop(Backdrop backdrop);
    bool hasBackdrop() const { return bool(backdrop_); }
    // The backdrop's pixels changed (new colours, the owner resized): the frames are drawn over
    // the new ones and the view repaints.
    void backdropChanged();
    void setLoopMode(LoopMode mode) { player_.setLoopMode(mode); }
    LoopMode loopMode() const { return player_.loopMode(); }

    void play(AnimationPlayer::Completion completion = {});
    void stop();
    bool isAnimationPlaying() const { return player_.isPlaying(); }

    AnimationPlayer& player() { return player_; }
    QSize sizeHint() const override;

    // True while the view can be seen: visible, on a shown window that is not minimised.
    bool isOnScreen() const;
    bool isTimerRunning() const;

    // How the frames the timer moved to reached the screen: repainted through the widgets'
    // paint pass, or copied to the window straight (X11); a still frame counts in neither.
    struct FrameCounts {
        std::size_t repainted = 0;
        std::size_t copied = 0;
    };
    const FrameCounts& frameCounts() const { return frameCounts_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void tick();
    // Starts or stops the timer for what the view plays and whether it can be seen.
    void syncTimer();
    // Waits for the next frame, or through a still stretch to the frame that differs.
    void scheduleTick();
    void watchWindow();
    void windowStateChanged();
    // Repaints the frame's area; `now` paints it at once rather than with the next update pass.
    void updateFrame(bool now = false);
    // With a backdrop: makes the player's ground current for a device of pixel ratio `ratio` and
    // gives the area its opaque frame covers (empty when it covers none). `placed` is the player's
    // placedRect for the view and `ratio`; `origin` where the view sits in its window.
    QRect groundedFrame(qreal ratio, const QRectF& placed, QPoint origin);
    QRect groundedFrame(qreal ratio);
    // Shows the current frame by a copy to the window when it can (see above); false when the
    // frame is to be repainted.
    bool copyFrameToWindow();
    // Whether a widget or a clip of the window lies over `area` (in the view's coordinates), up to
    // the widget that owns the native window.
    bool isCovered(const QRect& area, const QWidget* native) const;
    // Lets the frames put on the window's server go (they stand on an old ground or size).
    void dropWindowFrames();

    AnimationPlayer player_;
    ContentMode contentMode_ = ContentMode::ScaleAspectFit;
    // A timer event of the view's own: a frame's wake-up goes to tick() with no signal between.
    QBasicTimer timer_;
    int timerInterval_ = 0;   // what timer_ runs at, while it runs
    int frameInterval_ = 33;  // milliseconds between frames while the image moves
    QElapsedTimer clock_;
    QPointer<QWidget> watchedWindow_;
    Backdrop backdrop_;
    // What the player's ground was drawn for: the frame's place, the pixel ratio and where the view
    // sits in its window (a move puts other pixels under it).
    struct GroundKey {
        QRectF frame;
        qreal ratio = 0;
        QPoint origin;
        bool operator==(const GroundKey&) const = default;
    };
    GroundKey groundKey_;
    std::unique_ptr<WindowFrames> windowFrames_;
    bool windowFramesUnavailable_ = false;  // tried once on this platform and window: not X11
    QPointer<QWindow> watchedHandle_;       // whose exposures repaint the view
    FrameCounts frameCounts_;
};

}  // namespace morvex::appkit
