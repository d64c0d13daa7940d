// The VPN page of the preferences, driven as a user would: the auto-connect box and its location
// choice, the kill switch against a firewall whose answers each test picks, and the page's
// notifications.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cerrno>

#include "foundation/FrameCodec.h"
#include "foundation/HelperChannel.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "ui/preferences/VPNSettingsViewController.h"
#include "ui/preferences/VpnPrefsTestSupport.h"
#include "vpn/AppError.h"

namespace morvex {
namespace {

using Via = PreservedPreferences::AutoConnectVia;
using test::waitUntil;

// The fixture builds the VPN page on its own, over the base fixture's fake vpn, firewall,
// presenter, analytics and tracker. Time for the page's delayed work is advanced by hand.
class VPNSettingsPageTest : public test::VpnPrefsPageTest {
protected:
    // Made at each use: the fixture's members exist before the test's configuration folder does.
    static PreservedPreferences prefs() { return PreservedPreferences(); }

    // Each page gets models built on fresh preference objects. So whatever the test stored before
    // the call is what the page shows and changes.
    VPNSettingsViewController* openPage() {
        auto* page = new VPNSettingsViewController(
            GeneralModel(PreservedPreferences(), AppPreferences(), tracker(), vpn),
            KillSwitchModel(PreservedPreferences(), tracker(), firewall.firewall(), vpn));
        show(page);
        // The page fills its auto-connect row a moment after it appears.
        clock.advanceSeconds(VPNSettingsViewController::kFillDelay);
        return page;
    }
    // The manual clock; openPage advances it by kFillDelay so the delayed fill of the auto-connect
    // row happens at once.
    test::ManualClock clock;
    template <class W>
    W* find(VPNSettingsViewController* page, const char* name) {
        // Searches all descendants of the page's view by object name. The result is null when no
        // widget of that type and name exists.
        return page->view()->findChild<W*>(QString::fromLatin1(name));
    }
    SettingsToggle* killSwitch(VPNSettingsViewController* page) { return find<SettingsToggle>(page, "btnkillSwitch"); }
    QString killSwitchWord(VPNSettingsViewController* page) { return find<QLabel>(page, "btnkillSwitchStatus")->text(); }
};

TEST_F(VPNSettingsPageTest, AutoConnectBoxIsAsHighAsTheStoredChoiceNeeds) {
    struct Case {
        bool on;
        Via via;
        int height;
    };
    // Worked heights: off gives 55 for any choice; on with AutoSelect or LastConnected gives 113;
    // on with a specific location gives 131.
    for (const Case c : {Case{false, Via::Location, 55}, Case{false, Via::AutoSelect, 55}, Case{true, Via::AutoSelect, 113},
                         Case{true, Via::LastConnected, 113}, Case{true, Via::Location, 131}}) {
        prefs().setReconnectOnLaunch(c.on);
        prefs().setAutoConnectVia(c.via);
        auto* page = openPage();
        // The height the page computes is checked at once. The widget's own height is polled,
        // because the view takes it on after opening.
        EXPECT_EQ(page->autoConnectBoxHeight(), c.height) << c.on << " " << rawValue(c.via);
        EXPECT_TRUE(waitUntil([&] { return find<QWidget>(page, "viewAutoConnect")->height() == c.height; }))
            << c.on << " " << rawValue(c.via);
    }
}

// The stored choice is a location, so turning on opens the box to 131. Turning off closes it back
// to 55.
TEST_F(VPNSettingsPageTest, TurningAutoConnectOnOpensTheBoxAndOffClosesIt) {
    prefs().setAutoConnectVia(Via::Location);
    auto* page = openPage();
    auto* toggle = find<SettingsToggle>(page, "btnAutoConnect");
    // The same toggle is clicked twice. Each click both writes the store and updates the status
    // word and the box height.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(prefs().reconnectOnLaunch());
    EXPECT_EQ(page->autoConnectBoxHeight(), 131);
    EXPECT_EQ(find<QLabel>(page, "btnAutoConnectStatus")->text(), "On");
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(prefs().reconnectOnLaunch());
    EXPECT_EQ(page->autoConnectBoxHeight(), 55);
    EXPECT_EQ(find<QLabel>(page, "btnAutoConnectStatus")->text(), "Off");
}

TEST_F(VPNSettingsPageTest, ChoosingASpecificLocationWithNoneStoredStoresTheUnitedStates) {
    prefs().setReconnectOnLaunch(true);
    auto* page = openPage();
    // Precondition: no server is stored, so the page has to supply its own when the
    // specific-location entry is chosen.
    ASSERT_EQ(prefs().autoConnectServer(), nullptr);
    choose(find<QComboBox>(page, "autoConnectDropDown"), localized("general.specificlocation.title"));
    EXPECT_EQ(prefs().autoConnectVia(), Via::Location);
    ASSERT_NE(prefs().autoConnectServer(), nullptr);
    // With nothing stored, the page stores code "US" with the name "United States" and shows that
    // name in the location label.
    EXPECT_EQ(prefs().autoConnectServer()->code, "US");
    EXPECT_EQ(prefs().autoConnectServer()->name, "United States");
    EXPECT_EQ(find<QLabel>(page, "autoConnectLocationName")->text(), "United States");
    EXPECT_EQ(page->autoConnectBoxHeight(), 131);
}

TEST_F(VPNSettingsPageTest, TheRecommendedEntryStoresAutoSelect) {
    prefs().setReconnectOnLaunch(true);
    prefs().setAutoConnectVia(Via::Location);
    auto* page = openPage();
    choose(find<QComboBox>(page, "autoConnectDropDown"), localized("general.recommendedlocation.title"));
    // The raw per-user key is read, so the choice must be stored under the name "AutoSelect", not
    // only through the typed getter.
    EXPECT_EQ(UserDefaults::standard().string(PreservedPreferences::perUserKey("autoConnectVia")), "AutoSelect");
    EXPECT_EQ(page->autoConnectBoxHeight(), 113);
}

TEST_F(VPNSettingsPageTest, AStoredRecommendedChoiceShowsTheRecommendedTitle) {
    prefs().setReconnectOnLaunch(true);
    // Recommended is a stored value of its own. The page must still show the same title as the
    // recommended entry.
    prefs().setAutoConnectVia(Via::Recommended);
    auto* page = openPage();
    EXPECT_EQ(find<QComboBox>(page, "autoConnectDropDown")->currentText().toStdString(),
              localized("general.recommendedlocation.title"));
}

// Four rounds: connecting or connected, with the switch stored off or on. In every round the click
// shows exactly one alert with the cannot-change title. It leaves the stored value, the toggle's
// state and its image as they were, and calls nothing on the firewall.
TEST_F(VPNSettingsPageTest, KillSwitchCannotChangeWhileATunnelIsComingUpOrUp) {
    for (int status : {test::kStatusConnecting, test::kStatusConnected}) {
        for (bool stored : {false, true}) {
            vpn->status = status;
            prefs().setEnableIKS(stored);
            // The shown alerts and the firewall calls are cleared each round, because the fixture
            // and its fakes persist across the loop.
            presenter->shown.clear();
            firewall.calls.clear();
            auto* page = openPage();
            QTest::mouseClick(killSwitch(page), Qt::LeftButton);
            ASSERT_EQ(presenter->shown.size(), 1u) << status;
            EXPECT_EQ(presenter->last().title, localized("alert.iks.cannot.change.title"));
            EXPECT_EQ(prefs().enableIKS(), stored);
            EXPECT_EQ(killSwitch(page)->isChecked(), stored);
            EXPECT_STREQ(killSwitch(page)->imageName(), stored ? "toggle_switch_on" : "toggle_switch_off");
            EXPECT_TRUE(firewall.calls.empty());
        }
    }
}

// Switching off always asks the firewall to disable, even though this test loaded no rules. It
// records the toggle event with status "disabled".
TEST_F(VPNSettingsPageTest, TurningTheKillSwitchOffRemovesTheRulesEvenWhenNoneAreLoaded) {
    prefs().setEnableIKS(true);
    auto* page = openPage();
    QTest::mouseClick(killSwitch(page), Qt::LeftButton);
    EXPECT_FALSE(prefs().enableIKS());
    EXPECT_EQ(killSwitchWord(page), "Off");
    EXPECT_EQ(firewall.calls, std::vector<std::string>{"disable"});
    ASSERT_EQ(analytics->count("app_toggle_iks"), 1);
    EXPECT_EQ(analytics->named("app_toggle_iks")[0].second, (Dictionary{{"status", "disabled"}}));
}

// When the helper answers, the only firewall call is the installed check. No installation is
// attempted and no app_helpertool event is recorded.
TEST_F(VPNSettingsPageTest, TurningTheKillSwitchOnWithTheHelperAnsweringNeedsNoInstallation) {
    firewall.helperAnswers = true;
    auto* page = openPage();
    QTest::mouseClick(killSwitch(page), Qt::LeftButton);
    // The test waits for the toggle event before reading the outcome.
    ASSERT_TRUE(waitUntil([&] { return analytics->count("app_toggle_iks") == 1; }));
    EXPECT_TRUE(prefs().enableIKS());
    EXPECT_EQ(killSwitchWord(page), "On");
    EXPECT_EQ(firewall.calls, std::vector<std::string>{"isHelperToolInstalled"});
    EXPECT_EQ(analytics->named("app_toggle_iks")[0].second, (Dictionary{{"status", "enabled"}}));
    EXPECT_EQ(analytics->count("app_helpertool"), 0);
}

TEST_F(VPNSettingsPageTest, TheKillSwitchStaysOnOnlyWhenTheHelperGetsInstalledAndSaysWhyWhenNot) {
    struct Case {
        const char* name;
        Result<bool> install;
        bool on;
        std::string_view why;  // shown under the switch in the user's language; empty: nothing
    };
    // The firewall manager's error keeps the helper channel's underneath (FirewallManager.h).
    const auto because = [](Error channel) {
        // Wraps a helper channel error as a firewall manager error, with a message prefixed
        // "FirewallManager: " and the channel error kept as its cause.
        return fail(Error("FirewallManagerErrorDomain", 1, "FirewallManager: " + channel.message,
                          std::make_shared<const Error>(std::move(channel))));
    };
    const HelperRefusal refusal{std::string(wire::kRefusalLoader), "the process was started with LD_PRELOAD"};
    // Worked mapping: install true stays on with no reason; false gives kRefusedKey; a plain
    // failure gives kNoHelperKey. A channel ENOENT also gives kNoHelperKey, ECONNREFUSED gives
    // kNotRunningKey, and a helper refusal gives AppError's refusal text.
    for (const auto& c : {Case{"installed", Result<bool>(true), true, {}},
                          Case{"refused", Result<bool>(false), false, KillSwitchModel::kRefusedKey},
                          Case{"failed", fail(Error("Helper", 1, "the helper does not answer")), false, KillSwitchModel::kNoHelperKey},
                          Case{"not installed", because(Error(std::string(kHelperChannelErrorDomain), ENOENT, "no socket")), false,
                               KillSwitchModel::kNoHelperKey},
                          Case{"not running", because(Error(std::string(kHelperChannelErrorDomain), ECONNREFUSED, "nobody listens")),
                               false, KillSwitchModel::kNotRunningKey},
                          Case{"refused by the helper", because(helperRefusalError(refusal)), false, {}}}) {
        // Each round sets the install answer, clears analytics and stores the switch off, so
        // rounds do not see each other's results.
        firewall.install = c.install;
        analytics->tracked.clear();
        prefs().setEnableIKS(false);
        auto* page = openPage();
        QTest::mouseClick(killSwitch(page), Qt::LeftButton);
        // One app_helpertool event is recorded per install attempt. The test waits for it before
        // checking the outcome.
        ASSERT_TRUE(waitUntil([&] { return analytics->count("app_helpertool") == 1; })) << c.name;
        EXPECT_EQ(prefs().enableIKS(), c.on) << c.name;
        EXPECT_EQ(killSwitch(page)->isChecked(), c.on) << c.name;
        EXPECT_EQ(killSwitchWord(page), c.on ? "On" : "Off") << c.name;
        EXPECT_EQ(analytics->named("app_helpertool")[0].second,
                  (Dictionary{{"installed", std::string(c.on ? "true" : "false")}}))
            << c.name;
        // The toggle event is recorded only when the switch ends up on.
        EXPECT_EQ(analytics->count("app_toggle_iks"), c.on ? 1 : 0) << c.name;
        auto* reason = find<QLabel>(page, "killSwitchReason");
        ASSERT_NE(reason, nullptr);
        // A helper that refused the application is told as that, with what to do about it.
        const std::string expected = std::string_view(c.name) == "refused by the helper"
                                         ? AppError::helperRefusalText(refusal)
                                         : c.why.empty() ? std::string() : localized(c.why);
        // The reason label is visible exactly when some text is expected. For "installed", nothing
        // is expected and the label stays hidden.
        EXPECT_EQ(reason->isVisible(), !expected.empty()) << c.name;
        if (!expected.empty()) {
            EXPECT_EQ(reason->text().toStdString(), expected) << c.name;
            // The shown text differs from the key, so the key went through the strings table
            // rather than being shown raw.
            EXPECT_NE(expected, std::string(c.why)) << "a text of the strings table";
            // The next try starts without the old reason.
            firewall.install = Result<bool>(true);
            // A second click with a successful install must turn the switch on and hide the
            // previous reason.
            QTest::mouseClick(killSwitch(page), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return analytics->count("app_helpertool") == 2; })) << c.name;
            EXPECT_TRUE(killSwitch(page)->isChecked()) << c.name;
            EXPECT_FALSE(reason->isVisible()) << c.name;
        }
    }
}

TEST_F(VPNSettingsPageTest, TheProtocolRowOpensTheProtocolsExceptWhileTheLocationPanelIsOpen) {
    int posts = 0;
    // The observer counts every post of the open-protocols notification made during the test.
    auto token = NotificationCenter::defaultCenter().addObserver(VPNSettingsViewController::kOpenProtocolsNotification,
                                                                 [&](const Notification&) { ++posts; });
    auto* page = openPage();
    // The arrow, the row's text and its empty middle: a click anywhere on the row opens the page.
    auto* row = find<QWidget>(page, "viewConnectionProtocol");
    // Three click targets on the same row: the arrow button, the title label and the row itself.
    const std::pair<const char*, QWidget*> places[] = {
        {"arrow", find<QPushButton>(page, "openProtocolSettings")},
        {"title", find<QLabel>(page, "protocolTitle")},
        {"row", row},
    };
    for (const auto& [name, place] : places) {
        SCOPED_TRACE(name);
        posts = 0;
        // While isSettingsLocationOpen is true, a click posts nothing. The same click after the
        // flag is cleared posts exactly once.
        isSettingsLocationOpen = true;
        QTest::mouseClick(place, Qt::LeftButton);
        isSettingsLocationOpen = false;
        EXPECT_EQ(posts, 0);
        QTest::mouseClick(place, Qt::LeftButton);
        EXPECT_EQ(posts, 1);
    }
}

TEST_F(VPNSettingsPageTest, TheClosingPanelHandsOverOnlyAServer) {
    auto* page = openPage();
    auto& center = NotificationCenter::defaultCenter();
    // Neither a server given as a string nor a post with no user info stores anything. Only a
    // Server object is taken as the auto-connect server.
    center.post(kDismissSettingsLocationNotification, {}, UserInfo{{"server", std::string("DE")}});
    center.post(kDismissSettingsLocationNotification);
    EXPECT_EQ(prefs().autoConnectServer(), nullptr);
    auto germany = std::make_shared<ZevuDataFetcherTypes::Server>("DE", "Germany", ZevuDataFetcherTypes::ServerType::Country, "DE");
    center.post(kDismissSettingsLocationNotification, {}, UserInfo{{"server", germany}});
    ASSERT_NE(prefs().autoConnectServer(), nullptr);
    EXPECT_EQ(prefs().autoConnectServer()->code, "DE");
    EXPECT_EQ(find<QLabel>(page, "autoConnectLocationName")->text(), "Germany");
}

TEST_F(VPNSettingsPageTest, ClearedSwitchesAreStoredAsExplicitFalse) {
    prefs().setEnableIKS(true);
    prefs().setEnablePing(true);
    openPage();
    // After clearUserPreferences, all three switches are written as explicit false rather than
    // removed. This includes enablePersonaliseServer, which the test never set.
    prefs().clearUserPreferences();
    for (const char* key : {"enableIKS", "enablePing", "enablePersonaliseServer"})
        EXPECT_EQ(UserDefaults::standard().object(PreservedPreferences::perUserKey(key)), Value(false)) << key;
}

}  // namespace
}  // namespace morvex
