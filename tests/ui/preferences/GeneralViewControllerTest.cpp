// The general page and its model: the auto-connect box, launch at login and the sleep lock with
// the desktop refusing, the appearance, the language name, and clearing the preferences.
#include <QLabel>
#include <QListWidget>
#include <gtest/gtest.h>

#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "appkit/Sheet.h"
#include "ui/preferences/GeneralViewController.h"
#include "ui/preferences/LanguagesController.h"
#include "ui/preferences/VpnPrefsTestSupport.h"
#include "support/LanguageShown.h"

namespace morvex {
namespace {

using Via = PreservedPreferences::AutoConnectVia;

// Hooks stand in for the login-item registration and the sleep lock. Each hook records its calls
// and returns the answer that a test sets.
class GeneralPageTest : public test::VpnPrefsPageTest {
protected:
    // Made at each use: the fixture's members exist before the test's configuration folder does.
    static PreservedPreferences prefs() { return PreservedPreferences(); }
    bool loginItemAccepted = true;
    std::vector<bool> loginItemCalls;
    // The answer the create hook returns. done means the lock was taken.
    appkit::SleepInhibitor::Answer assertionResult = appkit::SleepInhibitor::Answer::done;
    // Ids are handed out from 7 upward, so the first lock is 7 and the second is 8.
    appkit::SleepInhibitor::Id nextAssertion = 7;
    // Ids passed to the release hook, in order.
    std::vector<appkit::SleepInhibitor::Id> released;

    // The sleep lock id and the application appearance are process-wide, so they are reset here or
    // they would carry into the next test.
    void TearDown() override {
        GeneralViewController::sleepAssertionId().reset();
        appkit::Application::shared().setAppearance(std::nullopt);
        test::VpnPrefsPageTest::TearDown();
    }

    // Built from new preference objects at each call, so it reads whatever is stored at that
    // moment.
    GeneralModel model() { return GeneralModel(PreservedPreferences(), AppPreferences(), tracker(), vpn); }

    GeneralViewController* openPage() {
        // Starts from the default hooks and replaces only the three under test.
        GeneralViewController::Hooks hooks = GeneralViewController::Hooks::defaults();
        hooks.setLoginItem = [this](bool enabled) {
            loginItemCalls.push_back(enabled);
            return loginItemAccepted;
        };
        // The id is written through the reference even when the answer is a failure. The failure
        // test checks that the page keeps no id in that case.
        hooks.createSleepAssertion = [this](appkit::SleepInhibitor::Id& id) {
            id = nextAssertion++;
            return assertionResult;
        };
        hooks.releaseSleepAssertion = [this](appkit::SleepInhibitor::Id id) {
            released.push_back(id);
            return appkit::SleepInhibitor::Answer::done;
        };
        return show(new GeneralViewController(model(), hooks));
    }
    // Finds a child of the page's view by type and object name, returning null when none matches.
    template <class W>
    static W* find(GeneralViewController* page, const char* name) {
        return page->view()->findChild<W*>(QString::fromLatin1(name));
    }
};

// With no server stored, choosing a specific location stores "US", grows the box from 110 to 190
// and shows the location row. Going back to the recent choice shrinks the box again.
TEST_F(GeneralPageTest, ASpecificLocationGrowsTheBoxAndStoresTheUnitedStatesWhenNoneIsStored) {
    prefs().setReconnectOnLaunch(true);
    auto* page = openPage();
    EXPECT_EQ(page->autoConnectBoxHeight(), 110);
    EXPECT_FALSE(find<QWidget>(page, "locationPopupStackView")->isVisible());
    choose(find<QComboBox>(page, "protocolPopup"), localized("general.specificlocation.title"));
    EXPECT_EQ(prefs().autoConnectVia(), Via::Location);
    ASSERT_NE(prefs().autoConnectServer(), nullptr);
    EXPECT_EQ(prefs().autoConnectServer()->code, "US");
    EXPECT_EQ(page->autoConnectBoxHeight(), 190);
    EXPECT_TRUE(find<QWidget>(page, "locationPopupStackView")->isVisible());
    EXPECT_EQ(find<QLabel>(page, "autoConnectLocationName")->text(), "United States");
    choose(find<QComboBox>(page, "protocolPopup"), localized("general.recentlyconnectedlocation.title"));
    EXPECT_EQ(prefs().autoConnectVia(), Via::LastConnected);
    EXPECT_EQ(page->autoConnectBoxHeight(), 110);
    EXPECT_FALSE(find<QWidget>(page, "locationPopupStackView")->isVisible());
}

// Turning auto-connect off stores false, dims the option label to about 0.3 alpha and hides the
// location choice.
TEST_F(GeneralPageTest, AutoConnectOffDimsTheChoiceAndHidesIt) {
    prefs().setReconnectOnLaunch(true);
    auto* page = openPage();
    EXPECT_EQ(page->colorAutoConnectOptionLabel().alphaF(), 1.0);
    QTest::mouseClick(find<SettingsToggle>(page, "btn_autoConnect"), Qt::LeftButton);
    EXPECT_FALSE(prefs().reconnectOnLaunch());
    EXPECT_NEAR(page->colorAutoConnectOptionLabel().alphaF(), 0.3, 0.01);
    EXPECT_FALSE(find<QWidget>(page, "automaticLocationStackView")->isVisible());
}

// The values are stored after the page opened. Hiding the window replaces Location with
// AutoSelect, since no server is set.
TEST_F(GeneralPageTest, LeavingWithASpecificLocationButNoneStoredFallsBackToAutoSelect) {
    auto* page = openPage();
    prefs().setAutoConnectVia(Via::Location);
    prefs().setAutoConnectServer(nullptr);
    window->hide();
    EXPECT_EQ(prefs().autoConnectVia(), Via::AutoSelect);
    (void)page;
}

// A refused login-item call must leave the stored setting and the switch on and show one error.
// Once the call is accepted, the same click turns both off.
TEST_F(GeneralPageTest, ALoginItemTheDesktopRefusesLeavesTheSettingAndSaysSo) {
    prefs().setLaunchOnStartUp(true);
    auto* page = openPage();
    auto* toggle = find<SettingsToggle>(page, "btn_launchStartUp");
    loginItemAccepted = false;
    QTest::mouseClick(toggle, Qt::LeftButton);
    // Even the refused click calls the hook exactly once, asking to disable.
    EXPECT_EQ(loginItemCalls, std::vector<bool>{false});
    EXPECT_TRUE(prefs().launchOnStartUp());
    EXPECT_TRUE(toggle->isChecked());
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->last().title, localized("alert.title.error"));
    loginItemAccepted = true;
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(prefs().launchOnStartUp());
    EXPECT_FALSE(toggle->isChecked());
}

// Every lock taken is released exactly once. Switching on holds 7, switching off releases it and
// clears the id, and a second cycle takes and releases 8.
TEST_F(GeneralPageTest, TheSleepLockIsTakenOnceAndGivenBack) {
    auto* page = openPage();
    auto* toggle = find<SettingsToggle>(page, "btn_preventSleep");
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(prefs().preventSleep());
    EXPECT_EQ(GeneralViewController::sleepAssertionId(), appkit::SleepInhibitor::Id{7});
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(prefs().preventSleep());
    EXPECT_EQ(released, std::vector<appkit::SleepInhibitor::Id>{7});
    EXPECT_FALSE(GeneralViewController::sleepAssertionId().has_value());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(released, (std::vector<appkit::SleepInhibitor::Id>{7, 8})) << "each lock is released once";
}

// Both failures leave the switch and the preference off and keep no id. refused gets the generic
// not-changed message and unsupported gets its own.
TEST_F(GeneralPageTest, ASleepLockThatCannotBeTakenLeavesTheSwitchOffAndSaysWhy) {
    struct Case {
        const char* what;
        appkit::SleepInhibitor::Answer result;
        const char* messageKey;
    };
    const Case cases[] = {
        {"logind refused the lock", appkit::SleepInhibitor::Answer::refused, "settings.preference-not-changed.alert.message"},
        // Asking to try again would only fail again.
        {"no system bus or logind", appkit::SleepInhibitor::Answer::unsupported, "settings.prevent-sleep.unsupported.alert.message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        assertionResult = c.result;
        presenter->shown.clear();
        auto* page = openPage();
        auto* toggle = find<SettingsToggle>(page, "btn_preventSleep");
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_FALSE(prefs().preventSleep());
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_FALSE(GeneralViewController::sleepAssertionId().has_value());
        ASSERT_EQ(presenter->shown.size(), 1u);
        EXPECT_EQ(presenter->last().title, localized("alert.title.error"));
        EXPECT_EQ(*presenter->last().message, localized(c.messageKey));
    }
    // Checks that the unsupported message key resolves to text other than the key itself.
    EXPECT_NE(localized("settings.prevent-sleep.unsupported.alert.message"), "settings.prevent-sleep.unsupported.alert.message");
}

// Choosing light applies it to the application, stores 1, posts the preferences notification once
// and logs app_set_theme with theme light. Choosing system default clears the override and stores
// 0.
TEST_F(GeneralPageTest, ChoosingAnAppearanceAppliesStoresAndAnnouncesIt) {
    int announced = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(AppPreferences::preferencesNotification,
                                                                 [&](const Notification&) { ++announced; });
    auto* page = openPage();
    choose(find<QComboBox>(page, "appearancePopup"), localized("appearance.light"));
    EXPECT_EQ(appkit::Application::shared().appearance(), appkit::Appearance::Light);
    EXPECT_EQ(AppPreferences().appearance(), 1);
    EXPECT_EQ(announced, 1);
    ASSERT_EQ(analytics->count("app_set_theme"), 1);
    EXPECT_EQ(analytics->named("app_set_theme")[0].second, (Dictionary{{"theme", "light"}}));
    choose(find<QComboBox>(page, "appearancePopup"), localized("appearance.system.default"));
    EXPECT_EQ(appkit::Application::shared().appearance(), std::nullopt);
    EXPECT_EQ(AppPreferences().appearance(), 0);
}

// The drop-down names the appearances in the language shown when the page opens, also after the
// language changed within the process (the titles were once kept from the first page's language).
TEST_F(GeneralPageTest, TheAppearanceChoicesAreInTheLanguageShownNow) {
    // Expected titles for each language, in drop-down order.
    const struct {
        const char* language;
        std::vector<QString> titles;
    } cases[] = {{"en", {"Match System", "Light", "Dark"}}, {"de", {"Wie System", "Hell", "Dunkel"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Held for the whole round, and a new page is opened while it is held.
        const test::LanguageShown shown(c.language);
        auto* popup = find<QComboBox>(openPage(), "appearancePopup");
        std::vector<QString> titles;
        for (int i = 0; i < popup->count(); ++i) titles.push_back(popup->itemText(i));
        EXPECT_EQ(titles, c.titles);
    }
}

// An unknown appearance title maps to Dark and an unknown auto-connect title maps to AutoSelect.
// The language code is read as stored, de at first and en after it is rewritten.
TEST_F(GeneralPageTest, ModelReadsTitlesAndLanguageAsStored) {
    GeneralModel m = model();
    EXPECT_EQ(GeneralModel::appearanceFromTitle("no such appearance"), GeneralModel::Appearance::Dark);
    EXPECT_EQ(GeneralModel::appearanceFromTitle(localized("appearance.light")), GeneralModel::Appearance::Light);
    EXPECT_EQ(m.storeAutoConnectTitle(localized("general.recommendedlocation.title")), Via::AutoSelect);
    EXPECT_EQ(m.storeAutoConnectTitle("no such title"), Via::AutoSelect);
    EXPECT_EQ(m.preferredLanguageCode(), "de");
    EXPECT_EQ(m.selectedLanguageName(), "Deutsch");
    UserDefaults::standard().set(Value("en"), AppPreferences::Key::preferredLanguageCode);
    EXPECT_EQ(m.preferredLanguageCode(), "en");
}

// Picking English in the sheet writes ["en"] to AppleLanguages, asks for a restart and logs the
// change from Deutsch to the new name.
TEST_F(GeneralPageTest, AnotherLanguageChosenInTheListIsKeptForTheNextStartAndAsksToRestart) {
    auto* page = openPage();
    EXPECT_EQ(find<QLabel>(page, "selectedLanguageName")->text(), "Deutsch");
    QTest::mouseClick(find<QPushButton>(page, "changeLanguage"), Qt::LeftButton);
    ASSERT_NE(window->attachedSheet(), nullptr);
    auto* list = window->attachedSheet()->findChild<LanguagesController*>();
    ASSERT_NE(list, nullptr);
    // English is taken from the first row when its text starts with English, otherwise from the
    // second row.
    const int english = list->list()->item(0)->text().startsWith("English") ? 0 : 1;
    list->list()->setCurrentRow(english);
    QTest::mouseClick(list->changeButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !presenter->shown.empty(); }));
    EXPECT_EQ(presenter->last().title, localized("setting.change.language.alert.title"));
    EXPECT_EQ(UserDefaults::standard().object("AppleLanguages"), Value(std::vector<std::string>{"en"}));
    EXPECT_EQ(find<QLabel>(page, "selectedLanguageName")->text().toStdString(), *page->model().selectedLanguageName());
    ASSERT_EQ(analytics->count("app_change_language"), 1);
    EXPECT_EQ(analytics->named("app_change_language")[0].second,
              (Dictionary{{"current_language", "Deutsch"}, {"selected_language", *page->model().selectedLanguageName()}}));
}

// Whether the tunnel was up before the list opened or came up while choosing, the connected notice
// is shown and nothing offers or starts a restart.
TEST_F(GeneralPageTest, ALanguageChangeWhileConnectedGetsTheConnectedNoticeAndNoRestart) {
    struct Case {
        const char* name;
        bool upBeforeTheList;  // else the tunnel comes up while the list is open
    };
    for (const Case& c : {Case{"connected at the click", true}, Case{"connected while choosing", false}}) {
        SCOPED_TRACE(c.name);
        presenter->shown.clear();
        // Cleared each round so that the later check sees only what this round wrote.
        UserDefaults::standard().removeObject("AppleLanguages");
        AppPreferences().defaults().set(std::string("de"), AppPreferences::Key::preferredLanguageCode);
        vpn->status = c.upBeforeTheList ? test::kStatusConnected : zevu::rawValue(zevu::ZevuVPNState::Disconnected);
        auto* page = openPage();
        QTest::mouseClick(find<QPushButton>(page, "changeLanguage"), Qt::LeftButton);
        if (!c.upBeforeTheList) {
            ASSERT_NE(window->attachedSheet(), nullptr);
            auto* list = window->attachedSheet()->findChild<LanguagesController*>();
            ASSERT_NE(list, nullptr);
            list->list()->setCurrentRow(list->list()->item(0)->text().startsWith("English") ? 0 : 1);
            vpn->status = test::kStatusConnected;
            QTest::mouseClick(list->changeButton(), Qt::LeftButton);
        } else {
            // Already connected at the click: no sheet opens, and AppleLanguages stays unset.
            EXPECT_EQ(window->attachedSheet(), nullptr) << "no list to choose from";
        }
        ASSERT_TRUE(test::waitUntil([&] { return !presenter->shown.empty(); }));
        EXPECT_EQ(*presenter->last().message, localized("alert.message.confirmLanguageChange.connected"));
        for (const auto& shown : presenter->shown)
            EXPECT_NE(shown.alert.title, localized("setting.change.language.alert.title")) << "nothing offers the restart";
        EXPECT_FALSE(isRelaunching());
        EXPECT_EQ(launches.size(), 0u);
        if (c.upBeforeTheList) {
            EXPECT_FALSE(UserDefaults::standard().object("AppleLanguages").has_value());
        }
    }
}

// The first click stores true and logs app_hide_dock_icon. The second stores false while the count
// stays at one, so only hiding is reported.
TEST_F(GeneralPageTest, HidingFromTheTaskbarIsStoredAndReported) {
    auto* page = openPage();
    QTest::mouseClick(find<SettingsToggle>(page, "btn_HideDockIcon"), Qt::LeftButton);
    EXPECT_TRUE(UserDefaults::standard().boolean(AppPreferences::Key::hideFromDock));
    EXPECT_EQ(analytics->count("app_hide_dock_icon"), 1);
    QTest::mouseClick(find<SettingsToggle>(page, "btn_HideDockIcon"), Qt::LeftButton);
    EXPECT_FALSE(UserDefaults::standard().boolean(AppPreferences::Key::hideFromDock));
    EXPECT_EQ(analytics->count("app_hide_dock_icon"), 1);
}

// After confirming, stored values and switches return to their defaults: startup and notifications
// on, auto-connect off, no server, AutoSelect, the box at 110 and the dock icon shown.
TEST_F(GeneralPageTest, ClearedPreferencesShowTheirDefaults) {
    prefs().setLaunchOnStartUp(false);
    prefs().setAllowVPNNotifications(false);
    prefs().setReconnectOnLaunch(true);
    prefs().setAutoConnectVia(Via::Location);
    prefs().setAutoConnectServer(std::make_shared<ZevuDataFetcherTypes::Server>("DE", "Germany", ZevuDataFetcherTypes::ServerType::Country, "DE"));
    UserDefaults::standard().set(Value(true), AppPreferences::Key::hideFromDock);
    auto* page = openPage();
    QTest::mouseClick(find<QPushButton>(page, "clearPreferences"), Qt::LeftButton);
    ASSERT_EQ(presenter->shown.size(), 1u);
    presenter->press(0);
    EXPECT_TRUE(prefs().launchOnStartUp());
    EXPECT_TRUE(find<SettingsToggle>(page, "btn_launchStartUp")->isChecked());
    EXPECT_TRUE(find<SettingsToggle>(page, "btn_showNotification")->isChecked());
    EXPECT_FALSE(find<SettingsToggle>(page, "btn_autoConnect")->isChecked());
    EXPECT_EQ(prefs().autoConnectServer(), nullptr);
    EXPECT_EQ(prefs().autoConnectVia(), Via::AutoSelect);
    EXPECT_EQ(page->autoConnectBoxHeight(), 110);
    EXPECT_FALSE(UserDefaults::standard().boolean(AppPreferences::Key::hideFromDock));
}

// While connecting, the one alert is the connected notice, and pressing its first button clears
// nothing, so ping stays on.
TEST_F(GeneralPageTest, ClearingIsRefusedWhileATunnelIsComingUp) {
    vpn->status = test::kStatusConnecting;
    prefs().setEnablePing(true);
    auto* page = openPage();
    QTest::mouseClick(find<QPushButton>(page, "clearPreferences"), Qt::LeftButton);
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->last().title, localized("clear.preference.alert.connected.title"));
    presenter->press(0);
    EXPECT_TRUE(prefs().enablePing());
}

}  // namespace
}  // namespace morvex
