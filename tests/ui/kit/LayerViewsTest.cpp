// The layer-backed views: corners, shadows, the state gradient, tabs and the running curve.
#include <QLabel>
#include <QTest>
#include <set>
#include <gtest/gtest.h>

#include "appkit/Application.h"
#include "appkit/Window.h"
#include "support/TestSupport.h"
#include "ui/kit/LayerViews.h"

namespace morvex {
namespace {

using LayerViewsTest = test::TempConfigTest;

// Each case gets a fresh 100×60 view and checks it two ways: the mask bits on its layer, and the
// pixels a grab actually paints. A mask that is set but never drawn therefore fails as well.
TEST_F(LayerViewsTest, CustomViewRoundsTheCornersItsFlagsName) {
    appkit::Application app;
    struct Case {
        const char* name;
        bool top, bottom;
        unsigned mask;
    };
    // With both flags set, only the top pair is rounded, and with neither flag all four corners
    // are. CustomImageView below answers both flags with all four corners instead.
    const Case cases[] = {
        {"both flags: the top wins", true, true, corners::top},
        {"top", true, false, corners::top},
        {"bottom", false, true, corners::bottom},
        {"neither: all four", false, false, corners::all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CustomView view;
        view.resize(100, 60);
        view.setCornerRadius(10);
        view.setTopCorners(c.top);
        view.setBottomCorners(c.bottom);
        EXPECT_EQ(view.layer().maskedCorners, c.mask);
        EXPECT_DOUBLE_EQ(view.layer().cornerRadius, 10);
        // The red background is what makes an unpainted corner pixel show up against the painted
        // ones.
        view.setBackgroundColor(ThemedColor(Qt::red));
        const QImage drawn = view.grab().toImage();
        // A rounded corner leaves its outermost pixel unpainted; a square one fills it.
        const bool topRounded = c.mask & corners::topLeft;
        const bool bottomRounded = c.mask & corners::bottomLeft;
        // The table only ever rounds both corners of a side together, so the left-hand bit stands
        // for the whole side. That is why the bottom check can probe the bottom-right pixel (99,
        // 59) of the 100×60 view.
        EXPECT_EQ(QColor(drawn.pixel(0, 0)) != QColor(Qt::red), topRounded);
        EXPECT_EQ(QColor(drawn.pixel(99, 59)) != QColor(Qt::red), bottomRounded);
        // The centre pixel must be red in every case, so a difference at a corner cannot come from
        // a view that drew nothing.
        EXPECT_EQ(QColor(drawn.pixel(50, 30)), QColor(Qt::red));
    }
}

// Border width and colour reach the layer as soon as they are set. The shadow radius is only
// stored: opacity stays 0 and no graphics effect exists until setShouldAddShadow(true) turns both
// on.
TEST_F(LayerViewsTest, CustomViewAppliesItsBorderAtOnceAndItsShadowOnlyWhenAsked) {
    appkit::Application app;
    CustomView view;
    view.setBorderWidth(2);
    view.setBorderColor(ThemedColor(Qt::green));
    EXPECT_DOUBLE_EQ(view.layer().borderWidth, 2);
    EXPECT_EQ(view.layer().borderColor, QColor(Qt::green));

    view.setShadowRadius(6);
    EXPECT_EQ(view.layer().shadowOpacity, 0) << "no shadow before it is asked for";
    EXPECT_EQ(view.graphicsEffect(), nullptr);
    view.setShouldAddShadow(true);
    EXPECT_EQ(view.layer().shadowOpacity, 1);
    EXPECT_DOUBLE_EQ(view.layer().shadowRadius, 6);
    EXPECT_NE(view.graphicsEffect(), nullptr);
    // Once the shadow is on, an offset set afterwards is applied at once.
    view.setShadowOffset(QSizeF(0, -2));
    EXPECT_EQ(view.layer().shadowOffset, QSizeF(0, -2));
}

TEST_F(LayerViewsTest, CustomImageViewRoundsOnlyTheCornersItsFlagsName) {
    appkit::Application app;
    struct Case {
        const char* name;
        bool top, bottom;
        qreal radius;
        unsigned mask;
    };
    // With neither flag the radius stays 0, so a mask of all four here means four square corners
    // rather than four rounded ones.
    const Case cases[] = {
        {"neither flag: square corners", false, false, 0, corners::all},
        {"both flags: all four", true, true, 8, corners::all},
        {"top", true, false, 8, corners::top},
        {"bottom", false, true, 8, corners::bottom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CustomImageView view;
        view.resize(40, 40);
        view.setCornerRadius(8);
        view.setTopCorners(c.top);
        view.setBottomCorners(c.bottom);
        // The radius of 8 and the flags are held back at this point; the setShouldAddShadow(true)
        // call that follows is what pushes them to the layer in this test.
        EXPECT_DOUBLE_EQ(view.layer().cornerRadius, 0) << "corners wait for the style";
        view.setShouldAddShadow(true);
        EXPECT_DOUBLE_EQ(view.layer().cornerRadius, c.radius);
        EXPECT_EQ(view.layer().maskedCorners, c.mask);
    }
}

// The view must live in a window to follow the application's look. After the Light to Dark switch,
// its layer shows opacity 1 and the stored radius of 4, though setShouldAddShadow was never
// called.
TEST_F(LayerViewsTest, CustomImageViewGainsItsShadowWhenTheAppearanceChangesEvenWithoutAskingForIt) {
    appkit::Application app;
    app.setAppearance(appkit::Appearance::Light);
    appkit::Window window;
    auto* view = new CustomImageView(&window);
    view->setShadowRadius(4);
    EXPECT_EQ(view->layer().shadowOpacity, 0);
    app.setAppearance(appkit::Appearance::Dark);
    // Processing events lets the appearance change reach the view before its layer is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->layer().shadowOpacity, 1);
    EXPECT_DOUBLE_EQ(view->layer().shadowRadius, 4);
}

// The red background given to the box is overridden. After a paint, the layer holds the named
// "BottomColor" resolved for the window's look, with a radius of 12.
TEST_F(LayerViewsTest, CustomBoxView2IsAlwaysTheBottomColourCardWithCornersOfTwelve) {
    appkit::Application app;
    appkit::Window window;
    window.setAppearance(appkit::Appearance::Light);
    auto* box = new CustomBoxView2(&window);
    box->setBackgroundColor(ThemedColor(Qt::red));
    // The grab forces a paint, and every layer check in this test reads the values left after one.
    box->grab();
    EXPECT_EQ(*box->layer().backgroundColor, ThemedColor::colorNamed("BottomColor").resolve(appkit::Appearance::Light));
    EXPECT_DOUBLE_EQ(box->layer().cornerRadius, 12);
    EXPECT_EQ(box->layer().maskedCorners, corners::all);
    // Clearing the bottom flag leaves only the top pair masked, while the radius stays at 12.
    box->setBottomCorners(false);
    EXPECT_EQ(box->layer().maskedCorners, corners::top);

    // Switching the window's look and painting again resolves the same named colour for the dark
    // look.
    window.setAppearance(appkit::Appearance::Dark);
    box->grab();
    EXPECT_EQ(*box->layer().backgroundColor, ThemedColor::colorNamed("BottomColor").resolve(appkit::Appearance::Dark));
}

// Connected and UnableToConnect each give exactly one gradient; Redialing, one of the states
// between them, gives none.
TEST_F(LayerViewsTest, GradientTopViewShowsOneGradientByStateAndNoneInTheStatesBetween) {
    appkit::Application app;
    CustomGradientTopView view;
    view.resize(300, 100);
    view.setCornerRadius(12);
    view.setVpnState(ZevuConnectionState::Connected);
    ASSERT_EQ(view.layer().gradients.size(), 1u);
    // The first stop of the connected gradient is a grey of (90, 96, 103).
    EXPECT_EQ(view.layer().gradients[0].colors.front(), QColor(90, 96, 103));

    view.setVpnState(ZevuConnectionState::Redialing);
    EXPECT_TRUE(view.layer().gradients.empty());
    view.setVpnState(ZevuConnectionState::Connected);
    view.resize(320, 100);  // a layout replaces the gradient too
    // A count of one after the resize shows that the layout replaced the gradient rather than
    // adding a second.
    ASSERT_EQ(view.layer().gradients.size(), 1u);

    view.setVpnState(ZevuConnectionState::UnableToConnect);
    ASSERT_EQ(view.layer().gradients.size(), 1u);
    const QImage drawn = view.grab().toImage();
    // Blue at the top, lighter blue at the bottom.
    const QColor top = drawn.pixelColor(160, 1), bottom = drawn.pixelColor(160, 98);
    // Rows 1 and 98 of the 100-high view sit just inside its edges. The red channel climbs from
    // about 71 to about 138, each within 4.
    EXPECT_NEAR(top.red(), 71, 4);
    EXPECT_NEAR(bottom.red(), 138, 4);
    // The corner radius set at the start is still 12 after three state changes.
    EXPECT_EQ(view.layer().cornerRadius, 12);
}

// The tab finds its parts by view tag: tag 2 is the title label and tag 1 is the indicator. The
// window is shown before any selection is set.
TEST_F(LayerViewsTest, CustomTabViewShowsItsIndicatorAndThemeColouredTitleWhenSelected) {
    appkit::Application app;
    appkit::Window window;
    window.setAppearance(appkit::Appearance::Light);
    auto* tab = new CustomTabView(Qt::Vertical, &window);
    auto* title = new QLabel("Recents");
    auto* indicator = new QWidget;
    setViewTag(title, 2);
    setViewTag(indicator, 1);
    tab->addArrangedSubview(title);
    tab->addArrangedSubview(indicator);
    window.show();

    tab->setIsSelected(true);
    EXPECT_FALSE(indicator->isHidden());
    EXPECT_EQ(title->palette().color(QPalette::WindowText), ThemedColor::colorNamed("ThemeColor").resolve(appkit::Appearance::Light));
    tab->setIsSelected(false);
    EXPECT_TRUE(indicator->isHidden());
    EXPECT_EQ(title->palette().color(QPalette::WindowText), ThemedColor::colorNamed("TabText").resolve(appkit::Appearance::Light));
    // The title's font stays at 12 pixels whether or not the tab is selected.
    EXPECT_EQ(title->font().pixelSize(), 12);
    // On a ground dark in both looks (the country panel) the dark look's colours, in the light look too.
    tab->setOnDarkGround(true);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), ThemedColor::colorNamed("TabText").resolve(appkit::Appearance::Dark));
    tab->setIsSelected(true);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), ThemedColor::colorNamed("ThemeColor").resolve(appkit::Appearance::Dark));
}

// The curve needs isFromDashboard set and the view shown before a paint creates its shape layer.
TEST_F(LayerViewsTest, CurveDrawsOnceWhenArmedThenRunsItsDashesWithoutEnd) {
    appkit::Application app;
    BezierPathCurveView view;
    view.resize(200, 80);
    view.startPoint = {10, 10};
    view.endPoint = {190, 10};
    view.duration = 0.2;
    view.color = Qt::blue;
    view.grab();
    EXPECT_EQ(view.shapeLayer(), nullptr) << "nothing until armed";

    view.isFromDashboard = true;
    view.show();
    view.grab();
    ASSERT_NE(view.shapeLayer(), nullptr);
    // Arming works once: the first armed paint clears the flag and starts the single "lineDrawing"
    // animation.
    EXPECT_FALSE(view.isFromDashboard);
    EXPECT_EQ(view.shapeLayer()->animationKeys, std::vector<std::string>{"lineDrawing"});
    // Both control points sit half-way along, `altitude` above the start.
    const QPainterPath& path = view.shapeLayer()->path;
    // Start and end are both at y 10 and both control points at y 30. The cubic's midpoint is
    // therefore 0.125·10 + 0.75·30 + 0.125·10 = 25, which is 10 + 20·0.75; because the curve is
    // symmetric, half its length falls at that point.
    EXPECT_NEAR(path.pointAtPercent(0.5).y(), 10 + 20 * 0.75, 0.5);

    // With a duration of 0.2 s, the drawing animation is followed by a second key, "dash", and the
    // stroke ends fully drawn.
    ASSERT_TRUE(test::waitUntil([&] { return view.shapeLayer()->animationKeys.size() == 2; }));
    EXPECT_EQ(view.shapeLayer()->animationKeys.back(), "dash");
    EXPECT_DOUBLE_EQ(view.shapeLayer()->strokeEnd, 1.0);
    // The phase keeps moving from 8 towards 0, round after round: within a round it only falls,
    // so a rise between two looks is the start of the next round.
    std::set<int> phases;
    // Phases are truncated to whole numbers. The wait ends once at least 4 distinct values and 2
    // rises have been seen.
    int rounds = 0;
    qreal last = view.shapeLayer()->lineDashPhase;
    EXPECT_TRUE(test::waitUntil([&] {
        const qreal phase = view.shapeLayer()->lineDashPhase;
        phases.insert(int(phase));
        if (phase > last) ++rounds;
        last = phase;
        return phases.size() >= 4 && rounds >= 2;
    })) << phases.size() << " phases seen over " << rounds << " new rounds";
    // Every phase seen lies within 0 to 8.
    for (int p : phases) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 8);
    }

    // Comparing the pointers checks that the shape layer is the same object, not merely an equal
    // one.
    const BezierPathCurveView::ShapeLayer* before = view.shapeLayer();
    view.grab();
    EXPECT_EQ(view.shapeLayer(), before) << "a redraw without arming keeps the curve";

    // Hidden or minimised, the dashes wait where they are; shown again, they run on.
    view.hide();
    // Hiding stops the animation, and a pass of the event loop leaves the phase exactly where it
    // was.
    EXPECT_FALSE(view.isAnimating());
    const qreal frozen = view.shapeLayer()->lineDashPhase;
    QCoreApplication::processEvents();
    EXPECT_EQ(view.shapeLayer()->lineDashPhase, frozen);
    view.show();
    EXPECT_TRUE(view.isAnimating());
    view.showMinimized();
    // Minimising is only polled for, since the window's state changes after showMinimized returns;
    // the same goes for showNormal below.
    ASSERT_TRUE(test::waitUntil([&] { return view.isMinimized(); }));
    EXPECT_FALSE(view.isAnimating());
    view.showNormal();
    ASSERT_TRUE(test::waitUntil([&] { return !view.isMinimized(); }));
    EXPECT_TRUE(view.isAnimating());
}

}  // namespace
}  // namespace morvex
