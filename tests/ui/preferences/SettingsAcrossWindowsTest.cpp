// The main window's settings page and the preferences window open side by side: a setting changed
// in one shows in the other at once, without leaving the page that shows it (the stores announce
// each change; every page that shows a setting re-reads it).
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>

#include "app/Storyboards.h"
#include "appkit/Application.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "state/AppPreferences.h"
#include "state/PreservedPreferences.h"
#include "support/TestSupport.h"
#include "ui/kit/CustomSegmentedControl.h"
#include "ui/kit/PreferencesSegue.h"
#include "ui/preferences/AppSettingsViewController.h"
#include "ui/preferences/Preferences1ViewController.h"
#include "ui/preferences/PreferencesPagesTest.h"
#include "ui/preferences/PreferencesViewController.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/preferences/ProtocolsViewController.h"
#include "ui/preferences/SettingsPageWidgets.h"
#include "ui/preferences/VPNSettingsViewController.h"

namespace morvex {
namespace {

// The preferences window's tabs, and the main page's links, by page.
constexpr int kGeneralTab = 0, kProtocolsTab = 1, kAdvancedTab = 2;

class SettingsAcrossWindowsTest : public test::PreferencesPagesTest {
protected:
    void TearDown() override {
        // The preferences window is destroyed before the base fixture's teardown runs, so none of
        // its pages are still alive while the main page and the rest of the base fixture's state
        // are taken down.
        preferencesWindow.reset();
        test::PreferencesPagesTest::TearDown();
    }

public:  // the cases' steps drive both windows through these
    // Both windows are built fresh on each call: first the main window's settings page through the
    // base fixture, then the preferences window from the main storyboard's scene.
    void open() {
        openMainPage();
        auto* board = appkit::Storyboard::named(kMainStoryboard);
        // The storyboard hands back a generic controller. The qobject_cast gives null if the scene
        // is not a PreferencesWindowController, and the assertion below catches that. The
        // unique_ptr owns the window from here on.
        preferencesWindow.reset(qobject_cast<PreferencesWindowController*>(board->instantiateController(kPreferencesWindowScene)));
        // An ASSERT in this void helper ends only open(). The case that called it goes on to its
        // own checks.
        ASSERT_NE(preferencesWindow, nullptr);
        preferencesWindow->showWindow();
    }
    // The preferences window on one of its tabs, chosen as the user would.
    appkit::ViewController* tab(int index) {
        auto* tabs = qobject_cast<PreferencesViewController*>(preferencesWindow->contentViewController());
        // The tab is picked by clicking its button, as a user would. The selected child controller
        // is read only after the click has taken effect.
        click(tabs->tabButton(index));
        return tabs->selectedViewController();
    }
    // The main page's app settings, behind the VPN / App switch.
    AppSettingsViewController* appSettings() {
        // Segment 1 of the main page's segmented control is the one clicked to reach the app
        // settings.
        QLabel* app = page->segmentedControl->segments().at(1);
        // The click happens only when isShowingFirstView() is false. Otherwise the page is left as
        // it is.
        if (!page->isShowingFirstView()) click(app);
        // Polls until the app settings container is visible. EXPECT rather than ASSERT lets the
        // helper still return whatever controller it finds.
        EXPECT_TRUE(test::waitUntil([&] { return page->containerViewAppSettings->isVisible(); }));
        // findChild searches the whole object tree under the page and returns the first
        // AppSettingsViewController, or null if there is none.
        return page->findChild<AppSettingsViewController*>();
    }
    appkit::Application app;
    // Reset after each case and in TearDown. Members are destroyed in reverse order, so a window
    // still held here goes before the application object declared above it.
    std::unique_ptr<PreferencesWindowController> preferencesWindow;
};

// Each case stores a starting value and opens both windows. It then watches a control on one page
// while the other window changes the same setting. The case passes only if the watched control
// follows the change without its page being reopened.
TEST_F(SettingsAcrossWindowsTest, ASettingChangedInOneWindowShowsAtOnceInTheOther) {
    struct Case {
        const char* name;
        // Applied to a fresh PreservedPreferences before open(), so every page starts out showing
        // this value.
        std::function<void(PreservedPreferences&)> stored;
        // Opens the page that will show the change (it stays on screen), then makes the change in
        // the other window; answers whether the first page shows it.
        std::function<bool(SettingsAcrossWindowsTest&)> run;
    };
    using T = SettingsAcrossWindowsTest;
    // Every run first checks that its watched control shows the stored value. A later pass
    // therefore proves the control changed, not that it already held the new value.
    const Case cases[] = {
        {"the kill switch turned off in the preferences window; the main window's VPN page",
         [](PreservedPreferences& p) { p.setEnableIKS(true); },
         [](T& t) {
             // The widget is looked up once, before the change, and that same on-screen widget is
             // checked afterwards. This is how the test shows the page was updated in place rather
             // than rebuilt.
             auto* shown = find<QPushButton>(t.vpnPage(), "btnkillSwitch");
             EXPECT_TRUE(shows(shown, true));
             // btnHelperTool on the preferences window's advanced tab is that window's kill switch
             // control, as the second case also uses it.
             click(find<QPushButton>(t.tab(kAdvancedTab), "btnHelperTool"));
             // Every case calls drain() between the click and its reads, so anything the click
             // delivers after it returns has arrived before the check.
             test::drain();
             // Both the toggle and the status word beside it must change. In this case they must
             // show off and "Off".
             return shows(shown, false) && find<QLabel>(t.vpnPage(), "btnkillSwitchStatus")->text() == "Off";
         }},
        {"the kill switch turned off on the main window's VPN page; the preferences window's advanced page",
         [](PreservedPreferences& p) { p.setEnableIKS(true); },
         [](T& t) {
             auto* shown = find<QPushButton>(t.tab(kAdvancedTab), "btnHelperTool");
             EXPECT_TRUE(shows(shown, true));
             click(find<QPushButton>(t.vpnPage(), "btnkillSwitch"));
             test::drain();
             return shows(shown, false);
         }},
        {"auto-connect turned on in the preferences window; the main window's VPN page",
         [](PreservedPreferences& p) { p.setReconnectOnLaunch(false); },
         [](T& t) {
             auto* shown = find<QPushButton>(t.vpnPage(), "btnAutoConnect");
             EXPECT_TRUE(shows(shown, false));
             click(find<QPushButton>(t.tab(kGeneralTab), "btn_autoConnect"));
             test::drain();
             // The auto-connect location row is polled for, because it becomes visible only after
             // the toggle turns auto-connect on.
             return shows(shown, true) &&
                    test::waitUntil([&] { return find<QWidget>(t.vpnPage(), "autoConnectDropDownRow")->isVisible(); });
         }},
        {"notifications turned off in the main window's app settings; the preferences window's general page",
         [](PreservedPreferences& p) { p.setAllowVPNNotifications(true); },
         [](T& t) {
             auto* shown = find<QPushButton>(t.tab(kGeneralTab), "btn_showNotification");
             EXPECT_TRUE(shows(shown, true));
             // appSettings() switches the main page to its app side first when needed. Only then
             // is the notification button looked up.
             click(find<QPushButton>(t.appSettings(), "btnShowNotification"));
             test::drain();
             return shows(shown, false);
         }},
        {"updates checked no more in the preferences window; the main window's app settings",
         [](PreservedPreferences& p) { p.setAutomaticallyCheckForUpdate(true); },
         [](T& t) {
             // The page is kept so the toggle and its status label are both read from the same
             // controller after the change.
             AppSettingsViewController* appPage = t.appSettings();
             auto* shown = find<QPushButton>(appPage, "btnAutoUpdate");
             EXPECT_TRUE(shows(shown, true));
             click(find<QPushButton>(t.tab(kGeneralTab), "btn_autoUpdate"));
             test::drain();
             return shows(shown, false) && find<QLabel>(appPage, "lblAutoUpdateStatus")->text() == "Off";
         }},
        {"server personalising turned on in the preferences window; the main window's advanced page",
         [](PreservedPreferences& p) { p.setEnablePersonaliseServer(false); },
         [](T& t) {
             // link() opens the main window's advanced page through the main page's link. It uses
             // the same index constants as the preferences tabs.
             auto* shown = find<QPushButton>(t.link(kAdvancedTab), "btnPersonaliseServer");
             EXPECT_TRUE(shows(shown, false));
             click(find<QPushButton>(t.tab(kAdvancedTab), "btnPersonaliseServer"));
             test::drain();
             return shows(shown, true);
         }},
        {"ping turned on on the main window's advanced page; the same page in the preferences window",
         [](PreservedPreferences& p) { p.setEnablePing(false); },
         [](T& t) {
             auto* shown = find<QPushButton>(t.tab(kAdvancedTab), "btnEnablePing");
             EXPECT_TRUE(shows(shown, false));
             // This is the reverse direction from the case above: the main page makes the change
             // and the preferences window is watched.
             click(find<QPushButton>(t.link(kAdvancedTab), "btnEnablePing"));
             test::drain();
             return shows(shown, true);
         }},
        {"the protocol made automatic in the preferences window; the main window's protocol panel",
         [](PreservedPreferences& p) {
             // The protocol is stored as manual UDP, so the automatic control starts off in both
             // windows.
             p.setAutomaticProtocol(false);
             p.setSelectedProtocol(VPNProtocol::UDP);
         },
         [](T& t) {
             ProtocolsViewController* panel = t.slideProtocolsIn();
             EXPECT_TRUE(showsAutomatic(panel, false));
             click(qobject_cast<ProtocolsViewController*>(t.tab(kProtocolsTab))->btnAutomatic2);
             test::drain();
             // A fresh PreservedPreferences reads the store itself. So the stored choice, not only
             // the panel, must have become automatic.
             return PreservedPreferences().automaticProtocol() && showsAutomatic(panel, true);
         }},
    };
    // SCOPED_TRACE attaches the case name to every failure raised inside that case, including
    // failures in the helpers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The values are written before open(), so both windows read them as their pages are
        // built.
        PreservedPreferences stored;
        c.stored(stored);
        open();
        EXPECT_TRUE(c.run(*this)) << "the other window still shows the old value";
        // Both windows are destroyed and deferred deletions are flushed. This way the next case's
        // lookups cannot reach a widget left over from the previous case.
        preferencesWindow.reset();
        window.reset();
        test::flushDeferredDeletes();
    }
}

}  // namespace
}  // namespace morvex
