// The app settings page driven as a user would: its switches and what they store, the log-in
// item that cannot be registered, the theme, the appearance section, the update check, a lost
// network during an installer download and the reset after the preferences were cleared.
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

#include "alerts/AlertTestSupport.h"
#include "appkit/Application.h"
#include "appkit/Window.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "model/BundleInfo.h"
#include "state/AppPreferences.h"
#include "state/PreservedPreferences.h"
#include "ui/kit/PopupManager.h"
#include "ui/preferences/AppSettingsViewController.h"

namespace morvex {
namespace {

using Page = AppSettingsViewController;

// Records what the page asks of its collaborators: each log-in item call with its identifier and
// requested state, and each version check's completion, held so that a test can answer it later.
class AppSettingsPageTest : public test::AlertTest {
protected:
    std::vector<std::pair<std::string, bool>> loginItemCalls;
    // The value setLoginItem reports back. Setting it to false makes the page see a registration
    // it could not change.
    bool loginItemWorks = true;
    // Completions are kept in call order and never run by the fixture. A test calls them by index
    // to act as the server's answer.
    std::vector<std::function<void(std::optional<Error>)>> versionChecks;

    // Fills only setLoginItem and versionCheck. The other collaborator fields keep their defaults.
    Page::Collaborators collaborators() {
        Page::Collaborators c;
        c.setLoginItem = [this](std::string_view identifier, bool enabled) {
            loginItemCalls.emplace_back(std::string(identifier), enabled);
            return loginItemWorks;
        };
        c.versionCheck = [this](std::function<void(std::optional<Error>)> completion) {
            versionChecks.push_back(std::move(completion));
        };
        return c;
    }

    // The page in a window of its own, appeared.
    struct Stage {
        // By member order the application is constructed before the window and destroyed after it.
        appkit::Application app;
        appkit::Window window{QSize(688, 460)};
        // A raw pointer: nothing in the fixture deletes the page. It is handed to the window as
        // its content.
        Page* page;
        explicit Stage(Page::Collaborators c) : page(new Page(std::move(c))) {
            window.setContentViewController(page);
            window.show();
            // EXPECT rather than ASSERT, because a constructor cannot return early. A window that
            // never appears still lets the test go on and fail at later checks.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        }
    };

    // Titles of every alert shown so far, in order, so that whole sequences can be compared.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& s : presenter->shown) out.push_back(s.alert.title);
        return out;
    }
};

// Clicks the widget's centre. A failed ASSERT_NE returns only from this helper, so the calling
// test carries on after a null widget.
void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Each row starts from its stored value. Two clicks must first flip and then restore both the
// stored preference and the On/Off caption.
TEST_F(AppSettingsPageTest, EachSwitchShowsItsStoredValueAndAClickStoresTheOtherOne) {
    // Written before the Stage is built, so the page reads these values when it appears.
    PreservedPreferences stored;
    stored.setLaunchOnStartUp(false);
    stored.setAllowVPNNotifications(true);
    stored.setAutomaticallyCheckForUpdate(false);
    Stage stage(collaborators());
    Page& page = *stage.page;

    struct Row {
        QPushButton* button;
        QLabel* caption;
        std::function<bool()> storedValue;
        bool initially;
    };
    const Row rows[] = {
        {page.btnLaunchOnStartUp(), page.lblStartOnLaunchStatus(), [] { return PreservedPreferences().launchOnStartUp(); }, false},
        {page.btnShowNotification(), page.lblShowNotificationStatus(), [] { return PreservedPreferences().allowVPNNotifications(); }, true},
        {page.btnAutoUpdate(), page.lblAutoUpdateStatus(), [] { return PreservedPreferences().automaticallyCheckForUpdate(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button->objectName().toStdString());
        EXPECT_EQ(row.button->isChecked(), row.initially);
        EXPECT_EQ(row.caption->text(), row.initially ? "On" : "Off");
        click(row.button);
        EXPECT_EQ(row.storedValue(), !row.initially);
        EXPECT_EQ(row.caption->text(), row.initially ? "Off" : "On");
        click(row.button);
        EXPECT_EQ(row.storedValue(), row.initially);
        EXPECT_EQ(row.caption->text(), row.initially ? "On" : "Off");
    }
    // The log-in switch registered and removed the launcher each time.
    const std::string launcher = infoLauncherBundleIdentifier();
    // Only the launch switch reaches setLoginItem, once per click, with the launcher's identifier:
    // first on, then off.
    EXPECT_EQ(loginItemCalls, (std::vector<std::pair<std::string, bool>>{{launcher, true}, {launcher, false}}));
    EXPECT_TRUE(presenter->shown.empty());

    // Reading the bound value shows what another writer stored.
    PreservedPreferences().setLaunchOnStartUp(true);
    // startOnLaunch() reads the store again, and as the next two checks show, that read also
    // refreshes the caption and the switch.
    EXPECT_TRUE(page.startOnLaunch());
    EXPECT_EQ(page.lblStartOnLaunchStatus()->text(), "On");
    EXPECT_TRUE(page.btnLaunchOnStartUp()->isChecked());
}

// With the log-in item refusing, the click must leave the stored value, the switch and the caption
// at On, and show exactly one critical error alert.
TEST_F(AppSettingsPageTest, ALogInItemThatCannotChangeLeavesTheSwitchAsStoredAndSaysSo) {
    PreservedPreferences().setLaunchOnStartUp(true);
    loginItemWorks = false;
    Stage stage(collaborators());
    Page& page = *stage.page;

    click(page.btnLaunchOnStartUp());
    EXPECT_TRUE(PreservedPreferences().launchOnStartUp());
    EXPECT_TRUE(page.btnLaunchOnStartUp()->isChecked());
    // Image and caption too: a switch that reads "Off" over a registered launcher would mislead.
    EXPECT_EQ(page.lblStartOnLaunchStatus()->text(), "On");
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->last().title, localized("alert.title.error"));
    EXPECT_EQ(presenter->last().message, localized("settings.preference-not-changed.alert.message"));
    EXPECT_EQ(presenter->last().style, Alert::Style::critical);
}

// Stored appearance 2 is dark, yet the drop-down shows it at index 1. List positions and stored
// numbers differ, as the Choice table maps them.
TEST_F(AppSettingsPageTest, TheThemeIsTheOneAppearanceSettingStoredAndAppliedToTheWholeApplication) {
    AppPreferences stores;
    stores.setAppearance(2);  // dark, as the general page numbers it
    Stage stage(collaborators());
    Page& page = *stage.page;
    QComboBox* dropDown = page.themeDropDown();
    ASSERT_EQ(dropDown->count(), 3);
    EXPECT_EQ(dropDown->currentIndex(), 1);
    EXPECT_EQ(page.lblSelectedTheme()->text().toStdString(), localized("appearance.dark"));

    struct Choice {
        int index;
        std::int64_t stored;  // "AppPreference.appearance": 0 system, 1 light, 2 dark
        std::optional<appkit::Appearance> applied;
        std::string_view titleKey;
    };
    // Index 2 stores 1 and applies Light, index 1 stores 2 and applies Dark, and index 0 stores 0
    // and clears the applied override.
    for (const Choice& choice : {Choice{2, 1, appkit::Appearance::Light, "appearance.light"},
                                 Choice{1, 2, appkit::Appearance::Dark, "appearance.dark"},
                                 Choice{0, 0, std::nullopt, "appearance.system.default"}}) {
        SCOPED_TRACE(choice.index);
        dropDown->setCurrentIndex(choice.index);
        // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so
        // the signal is emitted by hand.
        emit dropDown->activated(choice.index);
        EXPECT_EQ(stores.defaults().integer(AppPreferences::Key::appearance), choice.stored);
        EXPECT_EQ(stage.app.appearance(), choice.applied);
        EXPECT_EQ(page.lblSelectedTheme()->text().toStdString(), localized(choice.titleKey));
    }
    // Only the appearance key is written, and the old theme tag key must stay absent.
    EXPECT_FALSE(stores.defaults().object(AppPreferences::Key::selectedThemeTag).has_value()) << "no second store";

    // A choice made elsewhere (the general page announces it) shows here at once.
    stores.setAppearance(1);
    // The page refreshes its caption on this notification without being reopened.
    NotificationCenter::defaultCenter().post(AppPreferences::preferencesNotification);
    EXPECT_EQ(page.lblSelectedTheme()->text().toStdString(), localized("appearance.light"));
}

// Opening the page converts an old theme tag into the appearance key and removes the tag. An
// appearance already stored wins over the tag.
TEST_F(AppSettingsPageTest, AThemeStoredUnderTheOldKeyIsCarriedOverOnce) {
    struct Case {
        std::int64_t oldTag;  // 0 system, 1 dark, 2 light, anything else unknown
        std::optional<std::int64_t> alreadyStored;
        int index;
        std::int64_t stored;
    };
    // Tag 1 gives index 1 and stores 2, and tag 2 gives index 2 and stores 1. The unknown tag 7
    // falls back to system at index 0, storing 0. With 1 already stored, tag 1 is dropped and the
    // stored 1 stays, shown at index 2.
    for (const Case& c : {Case{1, std::nullopt, 1, 2}, Case{2, std::nullopt, 2, 1}, Case{7, std::nullopt, 0, 0},
                          Case{1, std::int64_t{1}, 2, 1}}) {
        SCOPED_TRACE(c.oldTag);
        UserDefaults defaults = UserDefaults::standard();
        // Removed first so that a value left by an earlier round cannot count as already stored.
        defaults.removeObject(AppPreferences::Key::appearance);
        if (c.alreadyStored) defaults.set(*c.alreadyStored, AppPreferences::Key::appearance);
        defaults.set(c.oldTag, AppPreferences::Key::selectedThemeTag);
        Stage stage(collaborators());
        EXPECT_EQ(stage.page->themeDropDown()->currentIndex(), c.index);
        EXPECT_EQ(defaults.integer(AppPreferences::Key::appearance), c.stored);
        EXPECT_FALSE(defaults.object(AppPreferences::Key::selectedThemeTag).has_value());
    }
}

// A header click flips the open flag at once while the height animates, hence the waits for the
// height and for the drop-down to hide.
TEST_F(AppSettingsPageTest, TheAppearanceSectionOpensOnTheFirstClickAndClosesOnTheNext) {
    Stage stage(collaborators());
    Page& page = *stage.page;
    EXPECT_FALSE(page.isAppearanceOpened());
    EXPECT_EQ(page.appearanceSection()->height(), Page::kAppearanceClosedHeight);
    EXPECT_FALSE(page.themeDropDown()->isVisible());

    click(page.appearanceHeader());
    EXPECT_TRUE(page.isAppearanceOpened());
    EXPECT_TRUE(test::waitUntil([&] { return page.appearanceSection()->height() == Page::kAppearanceOpenHeight; }));
    EXPECT_TRUE(page.themeDropDown()->isVisible());

    click(page.appearanceHeader());
    EXPECT_FALSE(page.isAppearanceOpened());
    EXPECT_TRUE(test::waitUntil([&] { return !page.themeDropDown()->isVisible(); }));
    // By the time the drop-down is hidden, the section is expected to be back at its closed
    // height.
    EXPECT_EQ(page.appearanceSection()->height(), Page::kAppearanceClosedHeight);
}

// The row opens nothing itself. It posts openLanguagesNotification, counted once per click.
TEST_F(AppSettingsPageTest, TheLanguageRowAsksForTheLanguagesPanel) {
    Stage stage(collaborators());
    int asked = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(Page::openLanguagesNotification,
                                                                 [&](const Notification&) { ++asked; });
    click(stage.page->languageRow());
    EXPECT_EQ(asked, 1);
}

// Connected and Connecting both block the check with a disconnect message and send no request.
// Only Disconnected starts a request, shown as a checking sheet that carries an accessory.
TEST_F(AppSettingsPageTest, TheUpdateCheckWaitsForADisconnectAndShowsAFailureAsOne) {
    Stage stage(collaborators());
    Page& page = *stage.page;

    for (auto state : {zevu::ZevuVPNState::Connected, zevu::ZevuVPNState::Connecting}) {
        vpn->status = zevu::rawValue(state);
        click(page.btnCheckForUpdate());
        EXPECT_EQ(presenter->last().message, localized("update.check.alert.disconnect"));
    }
    EXPECT_TRUE(versionChecks.empty()) << "no request while a tunnel is up";

    vpn->status = zevu::rawValue(zevu::ZevuVPNState::Disconnected);
    presenter->shown.clear();
    click(page.btnCheckForUpdate());
    ASSERT_EQ(versionChecks.size(), 1u);
    EXPECT_EQ(titles(), (std::vector<std::string>{localized("update.check.alert.title")}));
    EXPECT_NE(presenter->last().accessory, nullptr);

    // A success is answered elsewhere; a failure ends the checking sheet and reports the failure.
    versionChecks[0](std::nullopt);
    // The success answer adds no alert and ends nothing from outside, so the checking sheet is the
    // only one shown.
    EXPECT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->endedFromOutside, 0);
    // The second click adds a second completion, reached as versionChecks[1]. The status is still
    // disconnected, so the click is accepted.
    click(page.btnCheckForUpdate());
    versionChecks[1](Error("NSURLErrorDomain", -1009, "The Internet connection appears to be offline."));
    // The failure ends the checking sheet from outside and shows the error's own description as
    // the title, not the up-to-date texts.
    EXPECT_EQ(presenter->endedFromOutside, 1);
    EXPECT_NE(presenter->last().title, localized("update.upto-date.alert.title"));
    EXPECT_NE(presenter->last().message, localized("update.upto-date.alert.message"));
    EXPECT_EQ(presenter->last().title, "The Internet connection appears to be offline.");
}

// Only a report of an unreachable network while an install download is flagged stops it:
// isInstallNow is cleared and one no-internet alert is shown. A reachable report, no download, or
// a payload that is not a report changes nothing.
TEST_F(AppSettingsPageTest, ALostNetworkStopsARunningDownloadOnly) {
    Stage stage(collaborators());
    struct Case {
        const char* name;
        // A std::any, so that a payload which is not a report can be posted through the same
        // notification.
        std::any object;
        bool downloading;
        bool stops;
    };
    const Case cases[] = {
        {"lost while downloading", NetworkReachabilityReport{false}, true, true},
        {"lost, no download", NetworkReachabilityReport{false}, false, false},
        {"reachable", NetworkReachabilityReport{true}, true, false},
        {"not a report", std::string("reachable"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter->shown.clear();
        PreservedPreferences().setIsInstallNow(c.downloading);
        NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification, c.object);
        EXPECT_EQ(PreservedPreferences().isInstallNow(), c.downloading && !c.stops);
        EXPECT_EQ(titles(), c.stops ? std::vector<std::string>{localized("no.internet")} : std::vector<std::string>{});
    }
}

// Clearing returns the three switches, the automatic protocol and hide-from-dock to their
// defaults, and turns reconnect off. The appearance goes back to system, both stored and applied.
TEST_F(AppSettingsPageTest, ClearedPreferencesPutTheSwitchesThemeAndProtocolBackToTheirDefaults) {
    PreservedPreferences stored;
    stored.setLaunchOnStartUp(false);
    stored.setAllowVPNNotifications(false);
    stored.setAutomaticallyCheckForUpdate(false);
    stored.setReconnectOnLaunch(true);
    stored.setAutomaticProtocol(false);
    AppPreferences().defaults().set(true, AppPreferences::Key::hideFromDock);
    AppPreferences().setAppearance(2);
    Stage stage(collaborators());
    Page& page = *stage.page;
    // Applied after the page appears so that the reset has an applied appearance to undo.
    stage.app.setAppearance(appkit::Appearance::Dark);
    EXPECT_EQ(page.lblShowNotificationStatus()->text(), "Off");

    stored.clearUserPreferences();  // announces "PreferencesRefreshed"

    // The captions, switches and theme below change without any click, through the notification
    // that the clear posts.
    EXPECT_TRUE(stored.launchOnStartUp());
    EXPECT_TRUE(stored.automaticallyCheckForUpdate());
    EXPECT_TRUE(stored.allowVPNNotifications());
    EXPECT_FALSE(stored.reconnectOnLaunch());
    EXPECT_TRUE(stored.automaticProtocol());
    EXPECT_EQ(AppPreferences().defaults().boolean(AppPreferences::Key::hideFromDock), false);
    for (QLabel* caption : {page.lblStartOnLaunchStatus(), page.lblShowNotificationStatus(), page.lblAutoUpdateStatus()})
        EXPECT_EQ(caption->text(), "On") << caption->objectName().toStdString();
    for (QPushButton* button : {page.btnLaunchOnStartUp(), page.btnShowNotification(), page.btnAutoUpdate()})
        EXPECT_TRUE(button->isChecked()) << button->objectName().toStdString();
    EXPECT_EQ(stage.app.appearance(), std::nullopt);
    EXPECT_EQ(AppPreferences().appearance(), 0);
    EXPECT_EQ(page.themeDropDown()->currentIndex(), 0);
    EXPECT_EQ(page.lblSelectedTheme()->text().toStdString(), localized("appearance.system.default"));
    // The log-in item is left as it is.
    EXPECT_TRUE(loginItemCalls.empty());
}

// The clear button shows a popup card on the page's own window in every state. Confirming clears
// only when Disconnected, so reconnectOnLaunch stays true through the Connected and Connecting
// rounds.
TEST_F(AppSettingsPageTest, ResettingIsRefusedWhileATunnelIsUpAndAskedOtherwise) {
    PreservedPreferences().setReconnectOnLaunch(true);
    Stage stage(collaborators());
    struct Case {
        zevu::ZevuVPNState state;
        std::string_view titleKey;
    };
    for (const Case& c : {Case{zevu::ZevuVPNState::Connected, "clear.preference.alert.connected.title"},
                          Case{zevu::ZevuVPNState::Connecting, "clear.preference.alert.connected.title"},
                          Case{zevu::ZevuVPNState::Disconnected, "clear.preference.alert.title"}}) {
        vpn->status = zevu::rawValue(c.state);
        click(stage.page->btnClearPreferences());
        // The card currently shown by the shared popup manager. The wait at the end of each round
        // makes sure the previous card is gone.
        QWidget* card = PopupManager::shared().popupView();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->window(), &stage.window) << "on the page's own window";
        auto* title = card->findChild<WrappedText*>("popupTitle");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text().toStdString(), localized(c.titleKey));
        // The QPointer turns null once the background widget is deleted, which is how the end of
        // the fade-out is detected before the next round.
        QPointer<QWidget> background = PopupManager::shared().backgroundView();
        click(card->findChild<CustomButtonView*>("popupConfirm"));
        EXPECT_EQ(PreservedPreferences().reconnectOnLaunch(), c.state != zevu::ZevuVPNState::Disconnected);
        ASSERT_TRUE(test::waitUntil([&] { return background.isNull(); }));  // the popup fades out
    }
}

}  // namespace
}  // namespace morvex
