// The main window, the splash that opens it, the theme follower and its links, and the
// connection notification.
#include <QImage>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <vector>

#include "alerts/AlertServices.h"
#include "app/MainViewController.h"
#include "app/MainWindowController.h"
#include "app/NotificationActions.h"
#include "app/SplashViewController.h"
#include "app/Storyboards.h"
#include "app/ThemeNotifier.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "foundation/NotificationCenter.h"
#include "model/WebLinks.h"
#include "support/FakeDesktopServices.h"
#include "support/TestSupport.h"
#include "ui/kit/ConnectionNotification.h"
#include "viewmodels/GeneralModel.h"
#include "viewmodels/MainTab.h"
#include "ui/kit/PreferencesSegue.h"

namespace morvex {

namespace {

using MainWindowTest = test::TempConfigTest;

// Builds the board's initial controller; the cast yields null when that controller is not a window
// controller, and then nothing is shown. The caller owns what is returned.
appkit::WindowController* openMainWindow(appkit::Storyboard& board) {
    auto* controller = qobject_cast<appkit::WindowController*>(board.instantiateInitialController());
    if (controller) controller->showWindow();
    return controller;
}

// Defines a board whose initial window scene takes its content from the Splash scene; a sign-in
// scene is added only when a factory is given, so one case can have none.
appkit::Storyboard& splashBoard(const std::string& name, std::function<QObject*()> login) {
    appkit::Storyboard& board = appkit::Storyboard::define(name);
    board.scene("Window", [] { return new MainWindowController; }, "Splash")
        .scene("Splash", [] { return new SplashViewController; })
        .initial("Window");
    // The sign-in scene is registered under the ID the splash controller names.
    if (login) board.scene(std::string(SplashViewController::kLoginStoryboardID), login);
    return board;
}

// With a manual clock the splash holds until exactly 3000 ms (2999 then 1 more) and is then
// replaced only where the sign-in scene is a view controller; with no sign-in scene, or a window
// controller in its place, the splash stays.
TEST_F(MainWindowTest, TheSignInPageReplacesTheSplashAfterThreeSecondsWhenThereIsOne) {
    appkit::Application app;
    test::ManualClock clock;
    struct Case {
        const char* name;
        std::function<QObject*()> login;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"SplashWithSignIn", [] { auto* c = new appkit::ViewController; c->setObjectName("login"); return c; }, true},
        {"SplashWithoutSignIn", {}, false},
        {"SplashWithAWindowControllerAsSignIn", [] { return new appkit::WindowController; }, false},
    };
    std::vector<std::unique_ptr<appkit::WindowController>> windows;
    for (const auto& c : cases) windows.emplace_back(openMainWindow(splashBoard(c.name, c.login)));
    for (auto& w : windows) {
        ASSERT_NE(w, nullptr);
        ASSERT_NE(qobject_cast<SplashViewController*>(w->contentViewController()), nullptr);
    }
    // The first window opened takes the content size 760 by 500.
    EXPECT_EQ(app.firstWindow()->contentSize(), QSize(760, 500));

    clock.advance(std::chrono::milliseconds(2999));
    for (auto& w : windows) {
        EXPECT_NE(qobject_cast<SplashViewController*>(w->contentViewController()), nullptr) << "not before";
    }
    clock.advance(std::chrono::milliseconds(1));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const bool splash = qobject_cast<SplashViewController*>(windows[i]->contentViewController()) != nullptr;
        EXPECT_EQ(!splash, cases[i].replaced);
        if (cases[i].replaced) {
            EXPECT_EQ(windows[i]->contentViewController()->objectName(), "login");
        }
    }
}

TEST_F(MainWindowTest, TheMainWindowIsTitledFollowsTheDesktopWithNoChoiceAndSurvivesItsCloseButton) {
    appkit::Application app;
    std::unique_ptr<appkit::WindowController> controller(openMainWindow(splashBoard("MainWindowClose", {})));
    appkit::Window* window = controller->window();
    EXPECT_EQ(window->title(), "MorvexVPN");
    EXPECT_EQ(window->frameAutosaveName(), "MorvexVPNMainWindow");
    EXPECT_EQ(app.appearance(), std::nullopt) << "nothing chosen: the desktop's look";
    EXPECT_EQ(window->appearance(), std::nullopt) << "no look of its own: it follows the application";
    EXPECT_EQ(window->effectiveAppearance(), app.effectiveAppearance());

    // After a close request and a drain the window is still the application's first window and the
    // application has not terminated.
    window->performClose();
    test::drain();
    EXPECT_EQ(app.firstWindow(), window);
    EXPECT_TRUE(window->isVisible() || window->isMiniaturized() || app.isHidden());
    EXPECT_FALSE(app.isTerminated());
}

// The first Application stores Dark and goes away; the next one starts with no appearance applied,
// and opening the main window is what brings the stored Dark in.
TEST_F(MainWindowTest, AfterARestartWithDarkChosenTheMainAndThePreferencesWindowsDrawDark) {
    registerStoryboards();
    {
        appkit::Application first;
        GeneralModel().chooseAppearance(GeneralModel::Appearance::Dark);  // as both settings pages store it
    }
    appkit::Application app;  // the next start: nothing applied yet
    ASSERT_EQ(app.appearance(), std::nullopt);
    const auto drawsDark = [](appkit::Window* window) {
        // The window is resized to its own size before the grab.
        window->resize(window->size());
        const QImage picture = window->grab().toImage();
        // A corner of the page's ground, away from any control: the dark WindowBackground.
        return qGray(picture.pixel(4, picture.height() - 4)) < 80;
    };

    // The program's own main storyboard is used here, so the stored choice is applied through the
    // path the program takes.
    std::unique_ptr<appkit::WindowController> main(openMainWindow(*appkit::Storyboard::named(kMainStoryboard)));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(app.appearance(), appkit::Appearance::Dark);
    EXPECT_EQ(main->window()->effectiveAppearance(), appkit::Appearance::Dark);
    EXPECT_TRUE(drawsDark(main->window())) << "the main window";

    // The preferences window, built from the same storyboard after the main window, also resolves
    // to Dark and draws dark.
    std::unique_ptr<appkit::WindowController> preferences(qobject_cast<appkit::WindowController*>(
        appkit::Storyboard::named(kMainStoryboard)->instantiateController(kPreferencesWindowScene)));
    ASSERT_NE(preferences, nullptr);
    preferences->showWindow();
    EXPECT_EQ(preferences->window()->effectiveAppearance(), appkit::Appearance::Dark);
    EXPECT_TRUE(drawsDark(preferences->window())) << "the preferences window";
}

// One announcement comes from constructing the notifier, with the current effective appearance,
// and one from the change, so exactly two are posted.
TEST_F(MainWindowTest, TheThemeNotifierAnnouncesTheAppearanceAtOnceAndOnEveryChange) {
    appkit::Application app;
    std::vector<appkit::Appearance> posted;
    auto observer = NotificationCenter::defaultCenter().addObserver(ThemeNotifier::themeDidChangeNotification, [&](const Notification& n) {
        if (auto* a = n.objectAs<appkit::Appearance>()) posted.push_back(*a);
    });
    ThemeNotifier notifier(app);
    EXPECT_EQ(posted, std::vector<appkit::Appearance>{app.effectiveAppearance()});
    app.setAppearance(appkit::Appearance::Dark);
    EXPECT_EQ(posted.back(), appkit::Appearance::Dark);
    EXPECT_EQ(posted.size(), 2u);
}

TEST_F(MainWindowTest, LinksCarryTheApplicationsThemeAndFeedbackOpensItsPage) {
    appkit::Application app;
    installCurrentThemeName();
    app.setAppearance(appkit::Appearance::Dark);
    EXPECT_EQ(currentThemeName(), "dark");

    std::vector<QUrl> links;
    // The recording services capture the local links vector, so the earlier services are put back
    // before any ASSERT below can return, keeping a reference to this stack frame out of the
    // installed services.
    const AlertServices previous = AlertServices::installed();
    AlertServices recording = previous;
    recording.openURL = [&links](const std::string& url) { links.emplace_back(QString::fromStdString(url)); };
    AlertServices::install(recording);
    MainViewController feedback;
    feedback.submitFeedback();
    AlertServices::install(previous);
    ASSERT_EQ(links.size(), 1u);
    const QUrl opened = links[0];
    EXPECT_EQ(opened.path(), "/applinks/feedback");
    QStringList names;
    for (const auto& item : QUrlQuery(opened).queryItems()) names << item.first;
    // The query names are compared in order, not as a set.
    EXPECT_EQ(names, (QStringList{"version", "platform", "utm_medium", "utm_source", "utm_campaign", "theme", "locale"}));
    EXPECT_EQ(QUrlQuery(opened).queryItemValue("theme"), "dark");

    app.setAppearance(appkit::Appearance::Light);
    EXPECT_EQ(currentThemeName(), "light");
    // An empty theme-name provider is set so later tests do not get this one's.
    setCurrentThemeNameProvider({});
}

// Skipped unless the fake notification server is reachable on the session bus. Two posts make two
// notify calls, yet the server shows one notification, carrying the second body.
TEST_F(MainWindowTest, TwoConnectionNotificationsLeaveOneOnTheNotificationService) {
    test::FakeNotificationService service;
    if (!service.available()) GTEST_SKIP() << "needs a private session bus (run through run-on-private-bus.sh)";
    appkit::UserNotificationCenter centre(QDBusConnection::sessionBus(), "MorvexVPN");
    postConnectionNotification(centre, "VPN connected");
    ASSERT_TRUE(test::waitUntil([&] { return service.notifyCalls() == 1; }));
    postConnectionNotification(centre, "VPN disconnected");
    ASSERT_TRUE(test::waitUntil([&] { return service.notifyCalls() == 2; }));
    auto shown = service.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "MorvexVPN");
    EXPECT_EQ(shown[0].body, "VPN disconnected");
}

// The notification names the desktop entry and its icon, and offers its default action; a click
// on it (the server's ActivationToken and ActionInvoked) brings the hidden window up on the
// dashboard, with the server's token handed to the window's activation. A click on another
// application's notification, or on another action, opens nothing.
TEST_F(MainWindowTest, ClickingTheConnectionNotificationOpensTheDashboard) {
    test::FakeNotificationService service;
    if (!service.available()) GTEST_SKIP() << "needs a private session bus (run through run-on-private-bus.sh)";
    appkit::Application app;
    // The desktop file name is process-wide, so it is saved here and restored at the end of the
    // test.
    const QString entryBefore = QGuiApplication::desktopFileName();
    QGuiApplication::setDesktopFileName(QStringLiteral("com.morvex.mac.vpn"));
    appkit::Window window(QSize(760, 500));
    window.hide();
    // Records the main tab named by each request to show a controller, or none when the
    // notification carries no tab.
    std::vector<std::optional<MainTab>> pages;
    auto observer = NotificationCenter::defaultCenter().addObserver(
        kAppShowControllerNotification, [&](const Notification& n) { pages.push_back(mainTabFromObject(n.object)); });
    appkit::UserNotificationCenter centre(QDBusConnection::sessionBus(), "MorvexVPN");
    openPagesFromNotifications(centre);
    postConnectionNotification(centre, "VPN connected");
    // Waits until the centre holds an id for the connection notification, so the server's id is
    // known before actions are invoked on it.
    ASSERT_TRUE(test::waitUntil([&] { return centre.deliveredId(std::string(kConnectionNotificationIdentifier)).has_value(); }));
    const auto shown = service.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].hints.value("desktop-entry").toString(), "com.morvex.mac.vpn");
    EXPECT_EQ(shown[0].appIcon, "com.morvex.mac.vpn");
    ASSERT_GE(shown[0].actions.size(), 2);
    EXPECT_EQ(shown[0].actions[0], "default");

    // Cleared first so the check below sees only the token delivered with the click.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    service.invokeAction(shown[0].id + 100, "default", "someone-elses");  // not this application's
    service.invokeAction(shown[0].id, "snooze", "");                      // not the default action
    service.invokeAction(shown[0].id, "default", "token-of-the-click");
    // A single recorded page shows that the other application's notification and the non-default
    // action opened nothing.
    ASSERT_TRUE(test::waitUntil([&] { return !pages.empty(); }));
    EXPECT_EQ(pages, (std::vector<std::optional<MainTab>>{MainTab::Dashboard}));
    EXPECT_TRUE(window.isVisible());
    // Where the window's activation reads it (a Wayland platform takes it from there; offscreen leaves it).
    EXPECT_EQ(qgetenv("XDG_ACTIVATION_TOKEN"), "token-of-the-click");
    qunsetenv("XDG_ACTIVATION_TOKEN");
    QGuiApplication::setDesktopFileName(entryBefore);
}

}  // namespace
}  // namespace morvex

