/*
 * Defines the kit's layer-backed views and the tag lookup used to find their subviews. A LayerView
 * paints its Layer before its children and, for subclasses that ask, calls updateLayer first so
 * that themed colours are resolved again on every paint. It compares the appearance it last saw on
 * each palette or parent change and calls viewDidChangeEffectiveAppearance only on a real
 * light/dark switch. StyledLayerView sends corner and border setters to styleShapeChanged and
 * shadow setters to styleShadowChanged, and each subclass decides which style fields reach its
 * layer. BezierPathCurveView has its own painter and animations, which it pauses and resumes as
 * its window is shown, hidden or minimised.
 */
#include "ui/kit/LayerViews.h"

#include <QEasingCurve>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <numeric>

#include "ui/kit/Fonts.h"

namespace morvex {

namespace {
// The dynamic property that holds a view's tag, so any QWidget can be tagged without subclassing.
constexpr const char* kTagProperty = "morvexViewTag";
}

void setViewTag(QWidget* view, int tag) {
    if (view) view->setProperty(kTagProperty, tag);
}

// A null view or one that was never tagged gives -1. A stored tag of -1 therefore looks the same
// as no tag.
int viewTag(const QWidget* view) {
    const QVariant tag = view ? view->property(kTagProperty) : QVariant();
    return tag.isValid() ? tag.toInt() : -1;
}

// The search is pre-order: the root first, then each child's whole subtree in children() order, so
// the first match in that order wins. Non-widget children are skipped.
QWidget* viewWithTag(QWidget* root, int tag) {
    if (!root) return nullptr;
    if (viewTag(root) == tag) return root;
    for (QObject* child : root->children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) {
            if (QWidget* found = viewWithTag(w, tag)) return found;
        }
    }
    return nullptr;
}

// ---- LayerView

LayerView::LayerView(QWidget* parent) : QWidget(parent) { seen_ = effectiveAppearance(this); }

// A repaint is scheduled only on a real change. A repeated call with the same value costs nothing,
// even from inside updateLayer during a paint.
void LayerView::setWantsLayer(bool wants) {
    if (wantsLayer_ == wants) return;
    wantsLayer_ = wants;
    update();
}

// updateLayer runs even when the layer itself is not drawn, so subclasses can keep their state
// current. paintLayer then draws the whole rect under the children.
void LayerView::paintEvent(QPaintEvent*) {
    if (wantsUpdateLayer()) updateLayer();
    if (!wantsLayer_) return;
    QPainter painter(this);
    paintLayer(painter, rect(), layer_);
}

// A palette change is how the widget hears about a new application look. A parent change can move
// the view under a differently styled ancestor.
void LayerView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) checkAppearance();
}

// The first check after construction only records a value when none was seen. The hook fires only
// when a previous value existed and differs. The repaint happens either way, so colours resolved
// in updateLayer refresh.
void LayerView::checkAppearance() {
    const appkit::Appearance now = effectiveAppearance(this);
    const bool changed = seen_ && *seen_ != now;
    seen_ = now;
    if (changed) viewDidChangeEffectiveAppearance();
    update();
}

void LayerView::applyShadow(QSizeF offset, qreal radius, const QColor& color) {
    // A new default shadow switches the layer's shadow on; the values follow.
    layer_.shadowOpacity = 1;
    // Opacity is forced to 1 above, so the shadow's strength comes from the colour's own alpha.
    layer_.shadowOffset = offset;
    layer_.shadowRadius = radius;
    layer_.shadowColor = color;
    applyLayerShadow(*this, layer_);
}

// ---- StyledLayerView

StyledLayerView::StyledLayerView(QWidget* parent, LayerStyle initial) : LayerView(parent), style_(std::move(initial)) {}

// The layer is updated at once rather than only at the next paint, so a caller that reads layer()
// right after a setter sees the new values.
void StyledLayerView::styleShapeChanged() {
    updateLayer();
    update();
}

// ---- CustomView

namespace {
// The layer update CustomView and CustomStackView share.
void updatePanelLayer(LayerView& view, const std::optional<ThemedColor>& background, const LayerStyle& style) {
    // Both colours are resolved against this view's current appearance. Because this runs from
    // updateLayer before each paint, a light/dark switch picks up new colours without any other
    // call.
    Layer& layer = view.mutableLayer();
    layer.backgroundColor = background ? std::optional<QColor>(background->resolve(&view)) : std::nullopt;
    view.setWantsLayer(true);
    layer.borderWidth = style.borderWidth;
    layer.borderColor = style.borderColor.resolve(&view);
    layer.cornerRadius = style.cornerRadius;
    // Both flags set gives only the top corners, because the top flag is checked first.
    if (style.topCorners) layer.maskedCorners = corners::top;
    else if (style.bottomCorners) layer.maskedCorners = corners::bottom;
    // With neither flag the mask stays as it was (all four unless a flag set it before).
}
}  // namespace

// The layer is on from the start, and the panel look is rebuilt before each paint
// (wantsUpdateLayer is true).
CustomView::CustomView(QWidget* parent) : StyledLayerView(parent) { setWantsLayer(true); }

// No layer change happens here. The next paint's updateLayer resolves the colour, or clears the
// background for nullopt.
void CustomView::setBackgroundColor(std::optional<ThemedColor> color) {
    backgroundColor_ = std::move(color);
    update();
}

// The shadow colour is resolved only here, so it must run again after an appearance change to
// follow light and dark.
void CustomView::styleShadowChanged() {
    applyShadow(style().shadowOffset, style().shadowRadius, style().shadowColor.resolve(this));
}

void CustomView::updateLayer() { updatePanelLayer(*this, backgroundColor_, style()); }

// The shadow is refreshed only when it was asked for, so a view without a shadow does not get one
// switched on by a look change.
void CustomView::viewDidChangeEffectiveAppearance() {
    if (style().shouldAddShadow) styleShadowChanged();
}

// ---- CustomStackView

CustomStackView::CustomStackView(Qt::Orientation orientation, QWidget* parent)
    : StyledLayerView(parent),
      stack_(new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this)) {
    // Children sit flush against the panel's edges with 8 points between them. Horizontal maps to
    // left-to-right and any other orientation to top-to-bottom.
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(8);
    setWantsLayer(true);
}

// Same contract as CustomView: applied by updateLayer on the next paint.
void CustomStackView::setBackgroundColor(std::optional<ThemedColor> color) {
    backgroundColor_ = std::move(color);
    update();
}

// The stack shares the panel update but has no shadow hooks, so its style's shadow fields are
// never applied.
void CustomStackView::updateLayer() { updatePanelLayer(*this, backgroundColor_, style()); }

// ---- CustomImageView

CustomImageView::CustomImageView(QWidget* parent) : StyledLayerView(parent) { setWantsLayer(true); }

// An empty icon leaves only the layer drawn; paintEvent returns before any image drawing.
void CustomImageView::setImage(const QIcon& image) {
    image_ = image;
    update();
}

// The alpha scales only the image. The layer's background and border underneath stay fully opaque.
void CustomImageView::setAlphaVal(qreal alpha) {
    alphaVal_ = alpha;
    update();
}

// This view keeps the default no-op updateLayer, so the border width is written straight into the
// layer here, since nothing would copy it later.
void CustomImageView::styleShapeChanged() {
    // The border shows at once; the corners wait for the style.
    mutableLayer().borderWidth = style().borderWidth;
    // The border colour and corner values are not copied here; they take effect at the next
    // applyStyle.
    update();
}

// The shadow is applied whenever this runs, whatever shouldAddShadow holds, and its colour is
// resolved against the current appearance.
void CustomImageView::applyStyle() {
    const LayerStyle& s = style();
    applyShadow(s.shadowOffset, s.shadowRadius, s.shadowColor.resolve(this));
    Layer& layer = mutableLayer();
    // Unlike the panel views, both flags together give all four corners. Top alone gives the top
    // ones, and bottom alone the bottom ones.
    if (s.topCorners) {
        layer.cornerRadius = s.cornerRadius;
        layer.maskedCorners = s.bottomCorners ? corners::all : corners::top;
    } else if (s.bottomCorners) {
        layer.cornerRadius = s.cornerRadius;
        layer.maskedCorners = corners::bottom;
    }
    // With neither flag no radius is set: the corners stay as they are.
    update();
}

// A look change re-runs the whole style so the shadow colour is resolved again.
void CustomImageView::viewDidChangeEffectiveAppearance() { applyStyle(); }

void CustomImageView::paintEvent(QPaintEvent* event) {
    // The layer (background, border) is painted first, so the image lies on top of it.
    LayerView::paintEvent(event);
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(alphaVal_);
    // The clip uses the layer's current radius and mask, so the image is rounded the same way as
    // the background behind it.
    painter.setClipPath(roundedPath(rect(), layer().cornerRadius, layer().maskedCorners));
    // Scaled down (never up past the view) keeping the aspect ratio, centred.
    const QSize available = size();
    // This asks for the icon's largest available size up to 4096 square, which gives the aspect
    // ratio to keep.
    QSize natural = image_.actualSize(QSize(4096, 4096));
    // An icon that reports no size is fitted as if it had the view's shape.
    if (natural.isEmpty()) natural = available;
    // Example: a natural size of 200×100 in a 48×48 view becomes 48×24.
    const QSize drawn = natural.scaled(available, Qt::KeepAspectRatio);
    // That 48×24 image is placed at (0, 12): the spare 24 points of height are split evenly above
    // and below.
    const QRect at((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height());
    image_.paint(&painter, at);
}

// ---- CustomBoxView

CustomBoxView::CustomBoxView(QWidget* parent) : LayerView(parent) { setWantsLayer(true); }

// Passing false only records the flag. Layer values set by an earlier true stay as they are.
void CustomBoxView::setIsAddShadow(bool add) {
    isAddShadow_ = add;
    if (!add) return;
    // The default shadow: black at a third, no offset, no blur.
    applyShadow(QSizeF(0, 0), 0, QColor(0, 0, 0, 85));
    // The grey is one third in each channel, drawn as a half-point line.
    mutableLayer().borderWidth = 0.5;
    mutableLayer().borderColor = QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3);
    update();
}

// ---- CustomBoxView2

namespace {
// Both corner flags set means all four corners are rounded at radius 12 by updateLayer.
LayerStyle cardStyle() {
    LayerStyle style;
    style.topCorners = true;
    style.bottomCorners = true;
    return style;
}
}  // namespace

// updateLayer is called once here so the layer already holds its colour and corners before the
// first paint or any read of layer().
CustomBoxView2::CustomBoxView2(QWidget* parent) : StyledLayerView(parent, cardStyle()) {
    setWantsLayer(true);
    updateLayer();
}

void CustomBoxView2::setBackgroundColor(std::optional<ThemedColor> color) {
    backgroundColor_ = std::move(color);
    update();
}

// The icon is rendered into the layer's contents at the view's size, or 64×64 while the view has
// no size yet. resizeEvent re-renders it later.
void CustomBoxView2::setBackgroundImagee(const QIcon& image) {
    backgroundImage_ = image;
    // An empty icon removes any earlier contents, not just the stored icon.
    if (image.isNull()) mutableLayer().contents.reset();
    else mutableLayer().contents = image.pixmap(size().isEmpty() ? QSize(64, 64) : size()).toImage();
    // The new contents show at the next paint.
    update();
}

// Fixed values: no offset, blur 20, black at 8 %. The style's shadow offset, radius and colour are
// ignored. The style calls this only while shouldAddShadow is true.
void CustomBoxView2::styleShadowChanged() { applyShadow(QSizeF(0, 0), 20, QColor::fromRgbF(0, 0, 0, 0.08f)); }

// This runs before every paint, so "BottomColor" is resolved again for the current appearance each
// time.
void CustomBoxView2::updateLayer() {
    Layer& layer = mutableLayer();
    // Without the named colour in the bundle, the card has no background rather than a fallback.
    if (ThemedColor::bundleHasColor("BottomColor")) {
        layer.backgroundColor = ThemedColor::colorNamed("BottomColor").resolve(this);
    } else {
        layer.backgroundColor.reset();
    }
    setWantsLayer(true);
    // Both flags give all four corners, and one flag gives its own pair. With neither, the radius
    // and mask from before stay.
    const bool top = style().topCorners, bottom = style().bottomCorners;
    if (top || bottom) {
        // The radius is fixed at 12, whatever the style's cornerRadius is.
        layer.cornerRadius = 12;
        layer.maskedCorners = top && bottom ? corners::all : top ? corners::top : corners::bottom;
    }
}

void CustomBoxView2::resizeEvent(QResizeEvent* event) {
    LayerView::resizeEvent(event);
    // The image is re-rendered at the new size so the contents never stay at a stale size.
    if (!backgroundImage_.isNull()) mutableLayer().contents = backgroundImage_.pixmap(size()).toImage();
}

// ---- CustomGradientTopView

CustomGradientTopView::CustomGradientTopView(QWidget* parent) : LayerView(parent) {
    // The gradient for the default Disconnected state is in place before the first paint.
    setWantsLayer(true);
    applyGradient();
}

// The state is applied even when it did not change, so the layer is rebuilt on every call.
void CustomGradientTopView::setVpnState(ZevuConnectionState state) {
    vpnState_ = state;
    applyGradient();
}

// This also applies cornerRadius_, which is only read here. A new radius shows only after the next
// state change, resize or direct call.
void CustomGradientTopView::applyGradient() {
    Layer& layer = mutableLayer();
    // Only one gradient is ever present: the new one replaces any earlier.
    layer.gradients.clear();
    // The points are in unit coordinates of the layer: x 0.5 runs straight down the middle, from y
    // 1 to y 0.
    GradientLayer g;
    g.startPoint = {0.5, 1.0};  // the first colour at the top
    g.endPoint = {0.5, 0.0};
    // The switch covers every state. The last group leaves colours empty, so no gradient is added
    // and whatever lies behind the view shows through.
    switch (vpnState_) {
    case ZevuConnectionState::Connected:
    case ZevuConnectionState::Connecting:
        g.colors = {QColor(90, 96, 103), QColor(62, 66, 69)};
        break;
    case ZevuConnectionState::Disconnected:
    case ZevuConnectionState::UnableToConnect:
        g.colors = {QColor(71, 114, 165), QColor(138, 192, 255)};
        break;
    case ZevuConnectionState::Redialing:
    case ZevuConnectionState::Disconnecting:
    case ZevuConnectionState::UnableToBrowse:
        break;
    }
    // A gradient without colours would only be a transparent layer: the states between show none.
    if (!g.colors.empty()) layer.gradients.insert(layer.gradients.begin(), g);
    // masksToBounds below clips the gradient to this radius.
    layer.cornerRadius = cornerRadius_;
    layer.masksToBounds = true;
    update();
}

// The gradient is rebuilt after each resize so it spans the new size.
void CustomGradientTopView::resizeEvent(QResizeEvent* event) {
    LayerView::resizeEvent(event);
    applyGradient();
}

// ---- CustomTabView

CustomTabView::CustomTabView(Qt::Orientation orientation, QWidget* parent) : CustomStackView(orientation, parent) {}

// Even when the value is unchanged, the label and indicator are re-styled.
void CustomTabView::setIsSelected(bool selected) {
    isSelected_ = selected;
    applySelection();
}

// The tab's subviews are found by tag each time, so a title or indicator added after construction
// is still picked up.
void CustomTabView::applySelection() {
    auto* label = qobject_cast<QLabel*>(viewWithTag(this, 2));
    if (!label) return;  // a tab without its title label cannot show a selection
    // The 12-point system font is set on every pass, replacing any font given to the label
    // elsewhere.
    label->setFont(systemFont(12));
    const QColor color = titleColour(isSelected_);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    // A tab without an indicator still colours its title; only the marker step is skipped.
    if (QWidget* indicator = viewWithTag(this, 1)) {
        // The title stays where it is whether the indicator shows or not.
        QSizePolicy policy = indicator->sizePolicy();
        // Retaining the size when hidden keeps the layout from closing the indicator's gap, so
        // unselected tabs line up with the selected one.
        policy.setRetainSizeWhenHidden(true);
        indicator->setSizePolicy(policy);
        indicator->setVisible(isSelected_);
    }
}

// This re-styles at once, so the title takes the colours of the new ground.
void CustomTabView::setOnDarkGround(bool dark) {
    onDarkGround_ = dark;
    applySelection();
}

// Both colour names come from the bundle's themed colours. The selected title uses "ThemeColor"
// and the others use "TabText".
QColor CustomTabView::titleColour(bool selected) const {
    const ThemedColor colour = ThemedColor::colorNamed(selected ? "ThemeColor" : "TabText");
    // On a dark ground the colour is resolved for the dark look whatever the app shows; otherwise
    // it follows this view's own appearance.
    return onDarkGround_ ? colour.resolve(appkit::Appearance::Dark) : colour.resolve(this);
}

// The base class runs first so the layer's appearance check and hook happen before the title is
// compared.
void CustomTabView::changeEvent(QEvent* event) {
    CustomStackView::changeEvent(event);
    // Only a selected tab re-checks here. An unselected tab keeps its title colour until the next
    // setIsSelected or setOnDarkGround.
    if (event->type() == QEvent::PaletteChange && isSelected_) {
        // The theme colour of the new appearance.
        auto* label = qobject_cast<QLabel*>(viewWithTag(this, 2));
        // The comparison skips re-styling when the colour already matches, which avoids work on
        // palette changes that do not touch it.
        if (label && label->palette().color(QPalette::WindowText) != titleColour(true)) applySelection();
    }
}

// ---- BezierPathCurveView

BezierPathCurveView::BezierPathCurveView(QWidget* parent) : QWidget(parent) {}

// Both members are QPointer, so an animation already destroyed reads as null and deleting it does
// nothing.
BezierPathCurveView::~BezierPathCurveView() {
    delete drawing_;
    delete dashes_;
}

// The flag is cleared first, so the paint that called this does not start the drawing again on
// later paints.
void BezierPathCurveView::drawCurve() {
    // Any earlier animations and shape are dropped so that a second arming restarts from an empty
    // curve.
    isFromDashboard = false;
    delete drawing_;
    delete dashes_;
    shapeLayer_.reset();

    QPainterPath path(startPoint);
    // Both control points sit at the horizontal middle, raised by altitude. Example: start (0,0),
    // end (100,0), altitude 20 gives control (50,20), and the curve's top at t = 0.5 is 15
    // (0.375·20 twice).
    const QPointF control((startPoint.x() + endPoint.x()) / 2, startPoint.y() + altitude);
    path.cubicTo(control, control, endPoint);

    auto shape = std::make_unique<ShapeLayer>();
    shape->path = path;
    shape->strokeColor = color;
    shape->lineWidth = thickness;
    shape->dashPattern = dashPattern;
    shape->strokeEnd = 0;
    shapeLayer_ = std::move(shape);

    // Seconds become milliseconds; the default 2.0 gives 2000 ms for both the drawing and each
    // dash cycle.
    const int ms = int(duration * 1000);
    auto* drawing = new QVariantAnimation(this);
    drawing->setStartValue(0.0);
    drawing->setEndValue(1.0);
    drawing->setDuration(ms);
    // The cubic (0.42,0)–(0.58,1) curve is the usual ease-in-out timing: slow at both ends and
    // fastest in the middle.
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    drawing->setEasingCurve(easeInOut);
    // Each frame moves the stroke's end and repaints only the curve's area.
    connect(drawing, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (shapeLayer_) shapeLayer_->strokeEnd = v.toReal();
        updateCurve();
    });
    // The keys record which animations were started, in order, for readers of shapeLayer().
    shapeLayer_->animationKeys.push_back("lineDrawing");
    drawing->start();
    drawing_ = drawing;
    // This runs right after start, so a curve armed while off screen pauses at once.
    syncAnimations();

    // Once the line is drawn its dashes keep moving, one pattern length per `duration`.
    connect(drawing, &QAbstractAnimation::finished, this, [this, ms] {
        // The shape may have been replaced before the drawing finished. In that case no dash
        // animation is started.
        if (!shapeLayer_) return;
        const auto& pattern = shapeLayer_->dashPattern;
        // One full pattern length, e.g. 8 for {4,4}. The phase runs 8 → 0 over each cycle and
        // loops without end (-1), which makes the dashes appear to travel.
        const qreal length = std::accumulate(pattern.begin(), pattern.end(), qreal(0));
        auto* dashes = new QVariantAnimation(this);
        dashes->setStartValue(length);
        dashes->setEndValue(0.0);
        dashes->setDuration(ms);
        dashes->setLoopCount(-1);
        connect(dashes, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            if (shapeLayer_) shapeLayer_->lineDashPhase = v.toReal();
            updateCurve();
        });
        shapeLayer_->animationKeys.push_back("dash");
        dashes->start();
        dashes_ = dashes;
        syncAnimations();
    });
}

// isVisible is false if any ancestor is hidden. A minimised top-level window still counts as
// visible, so it is checked separately.
bool BezierPathCurveView::isOnScreen() const {
    if (!isVisible()) return false;
    const QWidget* top = window();
    return top && !top->isMinimized();
}

// A finished drawing animation stays in drawing_ in the Stopped state, so it does not count.
bool BezierPathCurveView::isAnimating() const {
    const auto running = [](const QVariantAnimation* a) { return a && a->state() == QAbstractAnimation::Running; };
    return running(drawing_) || running(dashes_);
}

// Only the Running and Paused states are moved, so a stopped or finished animation is never
// restarted here.
void BezierPathCurveView::syncAnimations() {
    const bool seen = isOnScreen();
    for (QVariantAnimation* a : {drawing_.data(), dashes_.data()}) {
        if (!a) continue;
        if (!seen && a->state() == QAbstractAnimation::Running) a->pause();
        else if (seen && a->state() == QAbstractAnimation::Paused) a->resume();
    }
}

void BezierPathCurveView::updateCurve() {
    if (!shapeLayer_) return update();
    // The curve is drawn with y pointing up; its bounds, flipped, plus the pen's width.
    QRectF bounds = shapeLayer_->path.boundingRect();
    // The path's y-up bounds are mirrored into widget coordinates. Example: height 100 and bounds
    // y 0–15 give a rect from y 85 to 100.
    bounds = QRectF(bounds.left(), height() - bounds.bottom(), bounds.width(), bounds.height());
    // A margin of half the line width plus 2 points; thickness 3 gives 3.5, so the stroke edges
    // and antialiasing are included.
    const qreal pen = shapeLayer_->lineWidth / 2 + 2;
    update(bounds.adjusted(-pen, -pen, pen, pen).toAlignedRect());
}

// A child widget gets no WindowStateChange when its window is minimised, so the top-level window
// is filtered instead.
void BezierPathCurveView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* top = window();
    // The watched window is swapped only when the view has moved to a different window, so the
    // filter is not installed twice.
    if (top != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        // When the view is itself the window, changeEvent handles its state changes and no filter
        // is installed.
        if (top && top != this) top->installEventFilter(this);
    }
    // Showing again resumes animations that were paused while hidden.
    syncAnimations();
}

// Hiding pauses any running animation where it is, so it continues from that point when shown
// again.
void BezierPathCurveView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    syncAnimations();
}

// This handles minimising when the curve is a top-level window itself.
void BezierPathCurveView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) syncAnimations();  // the curve is its own window
}

bool BezierPathCurveView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange) syncAnimations();
    // The event is only observed; the window still receives it.
    return QWidget::eventFilter(watched, event);
}

void BezierPathCurveView::paintEvent(QPaintEvent*) {
    // Arming is acted on only at paint time, so setting isFromDashboard alone starts nothing until
    // the view repaints.
    if (isFromDashboard) drawCurve();
    if (!shapeLayer_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The view's y axis points down; the curve's points are given with y pointing up.
    painter.translate(0, height());
    // After this flip, the path's y-up points map directly onto the widget.
    painter.scale(1, -1);
    // With thickness 0 Qt draws a cosmetic one-pixel line, and the dash block below is skipped.
    QPen pen(shapeLayer_->strokeColor, shapeLayer_->lineWidth);
    if (!shapeLayer_->dashPattern.empty() && shapeLayer_->lineWidth > 0) {
        QList<qreal> dashes;
        // QPen counts dash lengths in units of the pen width, so they are divided by it. Example:
        // {4,4} at width 3 becomes {1.33,1.33}, which is still 4 points long.
        for (qreal d : shapeLayer_->dashPattern) dashes << d / shapeLayer_->lineWidth;
        pen.setDashPattern(dashes);
        pen.setDashOffset(shapeLayer_->lineDashPhase / shapeLayer_->lineWidth);
    }
    // Flat caps keep each dash exactly its pattern length, because square or round caps would
    // extend past it.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The part of the curve drawn so far.
    const qreal end = std::clamp<qreal>(shapeLayer_->strokeEnd, 0, 1);
    // Nothing is drawn before the first animation frame moves strokeEnd above 0.
    if (end <= 0) return;
    // The visible part is built as 64 straight pieces sampled along the curve up to strokeEnd.
    // Example: at 0.5 the last sample is pointAtPercent(0.5).
    QPainterPath partial(shapeLayer_->path.pointAtPercent(0));
    const int steps = 64;
    for (int i = 1; i <= steps; ++i) partial.lineTo(shapeLayer_->path.pointAtPercent(end * i / steps));
    painter.drawPath(partial);
}

}  // namespace morvex
