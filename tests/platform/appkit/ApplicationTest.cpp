// The application object's termination, window list and hiding; windows' frames, close decision
// and content life cycle.
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "appkit/Application.h"
#include "appkit/ViewController.h"
#include "appkit/Window.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

namespace morvex::appkit {
namespace {

// Delegate stub that answers applicationShouldTerminate with a chosen reply, and counts both the
// questions and the applicationWillTerminate calls.
class RecordingDelegate : public ApplicationDelegate {
public:
    TerminateReply reply = TerminateReply::Now;
    int asked = 0;
    int willTerminate = 0;
    TerminateReply applicationShouldTerminate() override {
        ++asked;
        return reply;
    }
    void applicationWillTerminate() override { ++willTerminate; }
};

using ApplicationTest = test::TempConfigTest;

// The application must terminate only when the final answer is yes, and applicationWillTerminate
// must run exactly once then and never otherwise.
TEST_F(ApplicationTest, TerminationFollowsTheDelegatesAnswerAndTheDeferredReply) {
    struct Case {
        const char* name;
        TerminateReply reply;
        std::optional<bool> later;  // the deferred answer, for Later
        bool terminated;
    };
    const Case cases[] = {
        {"now", TerminateReply::Now, std::nullopt, true},
        {"cancel", TerminateReply::Cancel, std::nullopt, false},
        {"later, then yes", TerminateReply::Later, true, true},
        {"later, then no", TerminateReply::Later, false, false},
        {"later, no answer yet", TerminateReply::Later, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Application app;
        RecordingDelegate delegate;
        delegate.reply = c.reply;
        app.setDelegate(&delegate);
        app.terminate();
        // With Later and no deferred answer, the application stays alive and waiting: it is not
        // terminated and applicationWillTerminate does not run.
        if (c.later) app.replyToApplicationShouldTerminate(*c.later);
        EXPECT_EQ(app.isTerminated(), c.terminated);
        EXPECT_EQ(delegate.willTerminate, c.terminated ? 1 : 0);
    }
}

TEST_F(ApplicationTest, AQuitAskedWhileAnAnswerIsAwaitedIsIgnoredAndAskedAgainAfterANo) {
    Application app;
    RecordingDelegate delegate;
    delegate.reply = TerminateReply::Later;
    app.setDelegate(&delegate);
    app.terminate();
    // A second terminate while the Later answer is pending does not ask the delegate again.
    app.terminate();
    EXPECT_EQ(delegate.asked, 1);
    // A no ends the wait, so a stray yes afterwards has no effect; only a new terminate asks the
    // delegate again.
    app.replyToApplicationShouldTerminate(false);
    EXPECT_FALSE(app.isAwaitingTerminationReply());
    app.replyToApplicationShouldTerminate(true);  // nobody waits for it: nothing happens
    EXPECT_FALSE(app.isTerminated());
    app.terminate();
    EXPECT_EQ(delegate.asked, 2);
    app.replyToApplicationShouldTerminate(true);
    EXPECT_TRUE(app.isTerminated());
    EXPECT_EQ(delegate.willTerminate, 1);
}

TEST_F(ApplicationTest, WindowsAreListedInTheOrderTheyWereMadeAndLeaveTheListWhenTheyGo) {
    Application app;
    EXPECT_EQ(app.firstWindow(), nullptr);
    auto first = std::make_unique<Window>();
    Window second;
    // Windows join the application's list as they are constructed, in that order, and firstWindow
    // is the front of the list.
    EXPECT_EQ(app.windows(), (std::vector<Window*>{first.get(), &second}));
    EXPECT_EQ(app.firstWindow(), first.get());
    // Destroying the first window removes it from the list, so firstWindow moves on to the next
    // one.
    first.reset();
    EXPECT_EQ(app.firstWindow(), &second);
}

TEST_F(ApplicationTest, HidingTakesTheVisibleWindowsAwayAndActivatingBringsThemBack) {
    Application app;
    Window shown, neverShown;
    shown.show();
    // hide takes away only the windows that were visible; activate brings those back and leaves
    // neverShown hidden.
    app.hide();
    EXPECT_TRUE(app.isHidden());
    EXPECT_FALSE(shown.isVisible());
    app.activate();
    EXPECT_FALSE(app.isHidden());
    EXPECT_TRUE(shown.isVisible());
    EXPECT_FALSE(neverShown.isVisible());
}

TEST_F(ApplicationTest, TheEffectiveAppearanceIsTheApplicationsOwnElseTheSystems) {
    Application app;
    std::vector<Appearance> announced;
    QObject::connect(&app, &Application::effectiveAppearanceChanged, [&](Appearance a) { announced.push_back(a); });
    // With no appearance of its own, the application's effective appearance is the system's.
    EXPECT_EQ(app.effectiveAppearance(), app.systemAppearance().current());
    app.setAppearance(Appearance::Dark);
    // Setting the same appearance again announces nothing; clearing it falls back to the system
    // appearance, which this test setting expects to be Light.
    app.setAppearance(Appearance::Dark);
    app.setAppearance(std::nullopt);
    EXPECT_EQ(announced, (std::vector<Appearance>{Appearance::Dark, Appearance::Light}));
}

TEST_F(ApplicationTest, AWindowDrawsInTheApplicationsAppearanceUnlessItHasItsOwn) {
    Application app;
    Window follows, light;
    light.setAppearance(Appearance::Light);
    for (Window* w : {&follows, &light}) w->resize(40, 40);
    // Samples the lightness of the middle pixel of the window's rendering: dark backgrounds fall
    // below 80 and light ones above 180.
    auto background = [](Window& w) { return w.grab().toImage().pixelColor(20, 20).lightness(); };

    app.setAppearance(Appearance::Dark);
    EXPECT_LT(background(follows), 80);
    // A window with its own appearance keeps it, whatever the application's appearance is.
    EXPECT_GT(background(light), 180);
    app.setAppearance(Appearance::Light);
    EXPECT_GT(background(follows), 180);
}

// Window delegate stub that allows or refuses a close and counts how often it is asked.
class ClosingDelegate : public WindowDelegate {
public:
    bool allow = false;
    int asked = 0;
    bool windowShouldClose(Window&) override {
        ++asked;
        return allow;
    }
};

TEST_F(ApplicationTest, TheWindowDelegateDecidesWhetherTheCloseButtonCloses) {
    Application app;
    Window window;
    ClosingDelegate delegate;
    window.setDelegate(&delegate);
    window.show();
    // performClose asks the delegate first; a refusal leaves the window shown.
    window.performClose();
    EXPECT_TRUE(window.isVisible());
    delegate.allow = true;
    window.performClose();
    EXPECT_FALSE(window.isVisible());
    // Both attempts asked the delegate, the refused one included.
    EXPECT_EQ(delegate.asked, 2);
}

TEST_F(ApplicationTest, AWindowWithAnAutosaveNameReappearsAtItsLastFrame) {
    Application app;
    const QRect frame(40, 30, 700, 480);
    {
        // This window's scope ends after hide has stored its frame under the autosave name, so the
        // next window with that name reads the frame back.
        Window window;
        window.setFrameAutosaveName("TestWindow");
        window.show();
        window.setGeometry(frame);
        window.hide();  // writes the frame
    }
    Window again;
    again.setFrameAutosaveName("TestWindow");
    EXPECT_EQ(again.geometry(), frame);

    Window other;
    other.setFrameAutosaveName("OtherWindow");
    // A different autosave name finds no stored frame and does not take this one.
    EXPECT_NE(other.geometry(), frame);
}

// Without a window manager nothing places a window: the window itself keeps its title bar and
// as much of it as fits on a screen.
TEST_F(ApplicationTest, AWindowShowsWhollyOnTheScreen) {
    Application app;
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    {
        Window first;
        first.resize(300, 200);
        first.show();
        EXPECT_EQ(first.geometry().center(), area.center()) << "a window with no frame of its own opens centred";
    }
    struct Case {
        const char* what;
        QRect remembered;
        QPoint expectedTopLeft;
    };
    // Each remembered frame lies partly off the available area, and the expected top left moves it
    // just far enough back. For the below case, a frame 200 high must start at area.bottom() + 1 -
    // 200, because QRect's bottom is inclusive.
    const Case cases[] = {
        {"partly above the screen", QRect(area.left() + 40, area.top() - 120, 300, 200), QPoint(area.left() + 40, area.top())},
        {"partly left of it", QRect(area.left() - 90, area.top() + 30, 300, 200), QPoint(area.left(), area.top() + 30)},
        {"partly below its end", QRect(area.left() + 10, area.bottom() - 50, 300, 200),
         QPoint(area.left() + 10, area.bottom() + 1 - 200)},
        {"wholly on it", QRect(area.left() + 20, area.top() + 20, 300, 200), QPoint(area.left() + 20, area.top() + 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stores the frame the window will read for the autosave name PlacedWindow, as text of the
        // form "x y width height".
        UserDefaults::standard().set(Value(std::to_string(c.remembered.x()) + " " + std::to_string(c.remembered.y()) + " 300 200"),
                                     "NSWindow Frame PlacedWindow");
        Window window;
        window.setFrameAutosaveName("PlacedWindow");
        window.show();
        EXPECT_EQ(window.geometry().topLeft(), c.expectedTopLeft);
        // Only the position is corrected; the remembered size is kept.
        EXPECT_EQ(window.size(), QSize(300, 200));
    }
}

// Writes each life-cycle call to a shared log as the controller's name plus the event, so the test
// can check how two controllers' calls interleave.
class LifeCycle : public ViewController {
public:
    explicit LifeCycle(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void viewDidLoad() override { log_.push_back(name_ + " didLoad"); }
    void viewWillAppear() override { log_.push_back(name_ + " willAppear"); }
    void viewDidAppear() override { log_.push_back(name_ + " didAppear"); }
    void viewWillDisappear() override { log_.push_back(name_ + " willDisappear"); }
    void viewDidDisappear() override { log_.push_back(name_ + " didDisappear"); }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

TEST_F(ApplicationTest, ContentControllersHearLoadAppearAndDisappearInOrder) {
    Application app;
    std::vector<std::string> log;
    Window window;
    // The controller is handed to the window and never deleted by the test itself.
    auto* first = new LifeCycle("first", log);
    window.setContentViewController(first);
    // Setting the content loads the controller's view at once, before the window is shown.
    EXPECT_EQ(log, (std::vector<std::string>{"first didLoad"}));
    window.show();
    QPointer<ViewController> watched(first);
    // On a shown window, replacement interleaves the calls: the old controller gets willDisappear,
    // the new one loads and gets willAppear, and the old didDisappear comes before the new
    // didAppear. Hiding the window then gives the new controller its disappear pair.
    window.setContentViewController(new LifeCycle("second", log));
    window.hide();
    EXPECT_EQ(log, (std::vector<std::string>{"first didLoad", "first willAppear", "first didAppear",
                                             "first willDisappear", "second didLoad", "second willAppear",
                                             "first didDisappear", "second didAppear", "second willDisappear",
                                             "second didDisappear"}));
    // The replaced controller goes through deferred deletion, so the test flushes those deletes
    // until the QPointer turns null.
    EXPECT_TRUE(test::waitUntil([&] {
        test::flushDeferredDeletes();
        return watched.isNull();
    })) << "the replaced controller is let go";
}

}  // namespace
}  // namespace morvex::appkit
