// The desktop's services against stand-ins on this test's private session bus: notifications,
// logind's sleep inhibitor and sleep signal, the portal's colour scheme, and opening links.
#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QObject>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

#include "appkit/ColorScheme.h"
#include "appkit/PowerAssertion.h"
#include "appkit/StartupNotification.h"
#include "appkit/StatusItem.h"
#include "appkit/UserNotifications.h"
#include "appkit/Workspace.h"
#include "support/FakeDesktopServices.h"
#include "support/TestSupport.h"

namespace morvex::appkit {
namespace {

#define REQUIRE_SERVICE(service) \
    if (!(service).available()) GTEST_SKIP() << "needs a private session bus (run through run-on-private-bus.sh)"

TEST(UserNotificationsTest, ANewerRequestOfTheSameIdentifierReplacesTheShownOne) {
    test::FakeNotificationService service;
    REQUIRE_SERVICE(service);
    UserNotificationCenter centre(QDBusConnection::sessionBus(), "MorvexVPN");
    centre.add({"connection", "MorvexVPN", "connected"});
    // Waiting for the first delivery gives the identifier a notification the service already
    // shows, so the later adds for "connection" have something to replace.
    ASSERT_TRUE(test::waitUntil([&] { return centre.deliveredId("connection").has_value(); }));
    centre.add({"connection", "MorvexVPN", "disconnected"});
    // Two more before the service could answer the first of them: only the newest is still shown.
    centre.add({"connection", "MorvexVPN", "connecting"});
    centre.add({"connection", "MorvexVPN", "connected again"});
    centre.add({"other", "MorvexVPN", "something else"});
    // Waiting on both the shown count and the call count keeps the check from passing while
    // replacements of "connection" are still on their way to the service.
    ASSERT_TRUE(test::waitUntil([&] { return service.shown().size() == 2 && service.notifyCalls() >= 4; }));
    // Lets any late reply or call arrive before the list is read, so a stale body replacing the
    // newest one would show up below.
    test::settleSessionBus();

    auto shown = service.shown();
    ASSERT_EQ(shown.size(), 2u);
    // The "connection" entry was replaced where it stood, so it keeps its first place and carries
    // the last body sent for it.
    EXPECT_EQ(shown[0].body, "connected again");
    EXPECT_EQ(shown[0].appName, "MorvexVPN");
    EXPECT_EQ(shown[1].body, "something else");
}

TEST(UserNotificationsTest, AuthorizationIsWhetherTheSessionHasANotificationService) {
    UserNotificationCenter centre(QDBusConnection::sessionBus(), "MorvexVPN");
    std::optional<bool> granted;
    centre.requestAuthorization(presentation::badge, [&](bool g, std::optional<Error>) { granted = g; });
    ASSERT_TRUE(test::waitUntil([&] { return granted.has_value(); }));
    EXPECT_FALSE(*granted) << "no service yet";

    test::FakeNotificationService service;
    REQUIRE_SERVICE(service);
    // Reset so that the wait below needs the new answer, not the "no" from the first request.
    granted.reset();
    std::optional<Error> error;
    centre.requestAuthorization(presentation::badge, [&](bool g, std::optional<Error> e) {
        granted = g;
        error = e;
    });
    ASSERT_TRUE(test::waitUntil([&] { return granted.has_value(); }));
    EXPECT_TRUE(*granted);
    EXPECT_FALSE(error.has_value());
}

TEST(SleepInhibitorTest, AHoldIsALogindSleepLockUntilReleasedOnce) {
    test::FakeLogind logind;
    REQUIRE_SERVICE(logind);
    SleepInhibitor inhibitor(QDBusConnection::sessionBus(), "MorvexVPN");
    SleepInhibitor::Id id = 0;
    // A successful hold fills `id`, and `release` takes that same id.
    ASSERT_EQ(inhibitor.hold("Keeping this computer from going to sleep", id), SleepInhibitor::Answer::done);
    ASSERT_EQ(logind.lockCount(), 1u);
    // The lock is asked for as "sleep:idle", so it covers both sleep and idling.
    EXPECT_EQ(logind.lockWhat(0), "sleep:idle");
    EXPECT_FALSE(logind.isReleased(0));

    EXPECT_EQ(inhibitor.release(id), SleepInhibitor::Answer::done);
    // The bus lets go of its copies of the descriptor a moment later.
    EXPECT_TRUE(test::waitUntil([&] { return logind.isReleased(0); }));
    // Once released, the id is gone: releasing it a second time answers unknownId instead of done.
    EXPECT_EQ(inhibitor.release(id), SleepInhibitor::Answer::unknownId);
}

TEST(SleepInhibitorTest, BadArgumentsAndAMissingLogindAreRefused) {
    SleepInhibitor::Id id = 0;
    // Refused by the power-assertion calls before any bus is asked.
    EXPECT_EQ(IOPMAssertionCreateWithName("NoSuchType", kAssertionLevelOn, "x", id), SleepInhibitor::Answer::badArgument);
    EXPECT_EQ(IOPMAssertionCreateWithName(kPreventIdleSleep, kAssertionLevelOff, "x", id),
              SleepInhibitor::Answer::badArgument);
    SleepInhibitor inhibitor(QDBusConnection::sessionBus(), "MorvexVPN");
    EXPECT_EQ(inhibitor.hold("x", id), SleepInhibitor::Answer::unsupported) << "no logind on this bus";
    // A connection that was never connected stands for a machine with no system bus, and it gives
    // the same answer as a bus without logind.
    SleepInhibitor noBus(QDBusConnection(QStringLiteral("never-connected")), "MorvexVPN");
    EXPECT_EQ(noBus.hold("x", id), SleepInhibitor::Answer::unsupported) << "no system bus at all";
    // Refused holds leave nothing counted as held.
    EXPECT_EQ(inhibitor.heldCount(), 0u);
}

TEST(WorkspaceTest, LogindsSleepSignalIsPostedAsSleepAndWake) {
    test::FakeLogind logind;
    REQUIRE_SERVICE(logind);
    Workspace workspace(QDBusConnection::sessionBus());
    // The workspace subscribes to logind's sleep signal as soon as it is constructed.
    ASSERT_TRUE(workspace.isListeningForSleep());
    std::vector<std::string> posted;
    // An empty name observes every notification. The returned value is kept in `sleep` until the
    // test ends.
    auto sleep = workspace.notificationCenter().addObserver({}, [&](const Notification& n) { posted.push_back(n.name); });
    // The subscription reaches the bus a moment after it was asked for: signal until it is heard.
    ASSERT_TRUE(test::waitUntil([&] {
        // Each try emits "going to sleep" and waits 20 ms for it to be heard, so several
        // will-sleep posts can pile up before one gets through.
        logind.emitPrepareForSleep(true);
        return test::waitUntil([&] { return !posted.empty(); }, std::chrono::milliseconds(20));
    }));
    logind.emitPrepareForSleep(false);
    ASSERT_TRUE(test::waitUntil([&] { return posted.back() == Workspace::didWakeNotification; }));
    // Every post but the last must be will-sleep, however many of them the retries produced.
    for (std::size_t i = 0; i + 1 < posted.size(); ++i) EXPECT_EQ(posted[i], Workspace::willSleepNotification);
}

// Registered as the URL handler, it takes the place of the desktop's browser: QDesktopServices
// calls the named slot with each URL it is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST(WorkspaceTest, OnlyWebPagesAreOpened) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    // "file" gets a handler too, so a file URL that was let through would be counted here rather
    // than opened on the desktop.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    // Opening links needs no bus, so an unnamed connection is enough.
    Workspace workspace{QDBusConnection(QString())};
    struct Case {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://morvexvpn.com/applinks/feedback?theme=light", true},
        {"http://example.org/", true},
        {"file:///etc/passwd", false},
        {"zarnapp://callback", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"not a link at all", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        catcher.opened.clear();
        EXPECT_EQ(workspace.openURL(std::string_view(c.url)), c.opened);
        EXPECT_EQ(catcher.opened.size(), c.opened ? 1u : 0u);
    }
    // Removing the handlers keeps them from outliving `catcher`.
    for (const char* scheme : {"https", "http", "file"}) QDesktopServices::unsetUrlHandler(scheme);
}

TEST(AppearanceTest, ThePortalsColourSchemeDecidesLightOrDark) {
    // Scheme 1 reads as dark, 2 as light, and 0 ("no preference") as light too.
    test::FakeColorSchemePortal portal(1);
    REQUIRE_SERVICE(portal);
    ColorScheme system(QDBusConnection::sessionBus());
    std::vector<Appearance> changes;
    QObject::connect(&system, &ColorScheme::changed, [&](Appearance a) { changes.push_back(a); });
    // The first answer from the portal is itself reported as a change, which is why Dark heads the
    // expected list.
    ASSERT_TRUE(test::waitUntil([&] { return system.current() == Appearance::Dark; }));
    // The subscription reaches the bus a moment after it was asked for: announce until heard.
    portal.setScheme(2);
    ASSERT_TRUE(test::waitUntil([&] { return changes.size() == 2; }));
    portal.setScheme(0);  // no preference reads as light: no change
    // The portal's signals come in order: once the next change is here, one for "no preference"
    // would have come before it.
    portal.setScheme(1);
    ASSERT_TRUE(test::waitUntil([&] { return changes.size() >= 3; }));
    // Processes any events still pending, so a stray extra change would show up in `changes`.
    test::drain();
    EXPECT_EQ(changes, (std::vector<Appearance>{Appearance::Dark, Appearance::Light, Appearance::Dark}));
}

TEST(AppearanceTest, WithoutAPortalTheSystemIsLight) {
    ColorScheme system(QDBusConnection::sessionBus());
    test::settleSessionBus();  // the question to the missing portal has had its answer
    EXPECT_EQ(system.current(), Appearance::Light);
    // bestMatch picks the asked-for appearance when it is offered; when it is not, the answer is
    // nullopt, not a fallback to Light.
    EXPECT_EQ(bestMatch(Appearance::Dark, {Appearance::Light, Appearance::Dark}), Appearance::Dark);
    EXPECT_EQ(bestMatch(Appearance::Dark, {Appearance::Light}), std::nullopt);
}

// The launch time a startup id carries is its last "_TIME" with nothing but digits after it; the
// message that ends the launch quotes the id, so no character of it can end the value early.
TEST(StartupNotificationTest, TheLaunchTimeAndTheRemoveMessageOfAStartupId) {
    struct Case {
        const char* id;
        std::optional<std::uint32_t> time;
        const char* message;
    };
    // "a_TIME1_TIME99" gives 99 because only the last _TIME counts. 4294967296 is 2^32, one past
    // the largest 32-bit value. A quote or backslash in the id is escaped with a backslash inside
    // the quoted ID.
    const Case cases[] = {
        {"kde-launcher-12-host-7_TIME4242", 4242u, R"(remove: ID="kde-launcher-12-host-7_TIME4242")"},
        {"a_TIME1_TIME99", 99u, R"(remove: ID="a_TIME1_TIME99")"},
        {"no-time", std::nullopt, R"(remove: ID="no-time")"},
        {"x_TIME", std::nullopt, R"(remove: ID="x_TIME")"},
        {"x_TIME12ab", std::nullopt, R"(remove: ID="x_TIME12ab")"},
        {"x_TIME4294967296", std::nullopt, R"(remove: ID="x_TIME4294967296")"},  // beyond 32 bits
        {R"(q"uote\back_TIME7)", 7u, R"(remove: ID="q\"uote\\back_TIME7")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(startupIdTime(c.id), c.time);
        EXPECT_EQ(startupRemoveMessage(c.id), c.message);
    }
}

TEST(StatusItemTest, AMenuOfItemsReportsTheChosenOneAndThenCloses) {
    StatusItem item;
    item.setImage("StatusMenuDisconnected");
    int clicks = 0;
    item.setClickHandler([&] { ++clicks; });
    // The click handler runs once for each click.
    item.click();
    EXPECT_EQ(clicks, 1);

    std::vector<std::size_t> chosen;
    bool closed = false;
    // As the checks below show, the second item's fourth field makes it a separator, a key of "o"
    // becomes the shortcut Ctrl+O, and false in the third field disables the item.
    item.popUpMenu({{"Connect", ""}, {"", "", true, true}, {"Open", "o", true}, {"Quit", "q", false}},
                   [&](std::size_t i) { chosen.push_back(i); }, [&] { closed = true; });
    QMenu* menu = item.openMenu();
    ASSERT_NE(menu, nullptr);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_FALSE(actions[3]->isEnabled());
    // Triggering "Open" reports its index, 2. Closing the menu then calls the close handler, and
    // nothing else is reported after that.
    actions[2]->trigger();
    menu->close();
    EXPECT_TRUE(test::waitUntil([&] { return closed; }));
    EXPECT_EQ(chosen, std::vector<std::size_t>{2});
}

}  // namespace
}  // namespace morvex::appkit

#include "DesktopServicesTest.moc"
