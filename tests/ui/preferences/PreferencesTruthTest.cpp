// The preferences page of the main window as one whole: a setting changed on one page (or by
// clearing the preferences) shows the same on every other page and panel that shows it, once the
// user gets there — the embedded settings pages and panels stay loaded, so they must re-read.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <functional>

#include "app/Storyboards.h"
#include "appkit/Application.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "state/PreservedPreferences.h"
#include "support/TestSupport.h"
#include "ui/kit/CustomButtons.h"
#include "ui/preferences/Preferences1ViewController.h"
#include "ui/preferences/PreferencesPagesTest.h"
#include "ui/preferences/ProtocolsViewController.h"
#include "ui/preferences/SettingsPageWidgets.h"
#include "ui/preferences/VPNSettingsViewController.h"

namespace morvex {
namespace {

// Indices into the page's tabButtons for the general, protocol and advanced pages.
constexpr int kGeneral = 0, kProtocols = 1, kAdvanced = 2;

class PreferencesTruthTest : public test::PreferencesPagesTest {
public:  // the cases' steps drive the page through these
    void open() { openMainPage(); }
    // Clears the stored preferences through a fresh PreservedPreferences, without touching any
    // page.
    static void clear() { PreservedPreferences().clearUserPreferences(); }
};

// Each case stores a starting value, opens the page and changes the setting one way, then reads it
// on every place that shows it. The embedded VPN page and the protocol panel stay loaded, so their
// checks poll until they re-read. Pages behind links are built fresh on each click.
TEST_F(PreferencesTruthTest, ASettingChangedAnywhereShowsTheSameOnEveryPageAndPanelThatShowsIt) {
    struct Case {
        const char* name;
        std::function<void(PreservedPreferences&)> stored;
        std::function<void(PreferencesTruthTest&)> change;
        std::function<void(PreferencesTruthTest&)> read;
    };
    // After the change, the stored kill switch is off and the VPN page's toggle and "Off" label
    // agree. The advanced page's btnHelperTool shows off too.
    const auto killSwitchReadsOff = [](PreferencesTruthTest& t) {
        EXPECT_FALSE(PreservedPreferences().enableIKS());
        EXPECT_TRUE(test::waitUntil([&] { return shows(find<SettingsToggle>(t.vpnPage(), "btnkillSwitch"), false); }))
            << "the VPN page";
        EXPECT_EQ(find<QLabel>(t.vpnPage(), "btnkillSwitchStatus")->text(), "Off");
        EXPECT_TRUE(shows(find<SettingsToggle>(t.link(kAdvanced), "btnHelperTool"), false)) << "the advanced page";
    };
    // Builds the read step for an expected auto-connect value. The VPN page's location drop-down
    // row is visible only while auto-connect is on. The step ends with back() so the next step
    // starts from the settings.
    const auto autoConnectReads = [](bool on) {
        return [on](PreferencesTruthTest& t) {
            EXPECT_EQ(PreservedPreferences().reconnectOnLaunch(), on);
            EXPECT_TRUE(test::waitUntil([&] { return shows(find<SettingsToggle>(t.vpnPage(), "btnAutoConnect"), on); }))
                << "the VPN page";
            EXPECT_TRUE(test::waitUntil([&] { return find<QWidget>(t.vpnPage(), "autoConnectDropDownRow")->isVisible() == on; }))
                << "the VPN page's choice of location";
            EXPECT_TRUE(shows(find<SettingsToggle>(t.link(kGeneral), "btn_autoConnect"), on)) << "the general page";
            t.back();
        };
    };
    // Automatic is expected in three places: the stored value, the panel's radio buttons with its
    // manual section collapsed to kManualCollapsedHeight, and the protocol page behind the link
    // after the panel slides out.
    const auto protocolReadsAutomatic = [](PreferencesTruthTest& t) {
        EXPECT_TRUE(PreservedPreferences().automaticProtocol());
        EXPECT_TRUE(showsAutomatic(t.slideProtocolsIn(), true)) << "the protocol panel";
        EXPECT_TRUE(test::waitUntil([&] {
            return t.protocolPanel()->constraintManaulHeight() == ProtocolsViewController::kManualCollapsedHeight;
        })) << "the panel's manual section closed";
        t.slideProtocolsOut();
        EXPECT_TRUE(showsAutomatic(qobject_cast<ProtocolsViewController*>(t.link(kProtocols)), true)) << "the protocol page";
    };
    const Case cases[] = {
        {"kill switch turned off on the advanced page", [](PreservedPreferences& p) { p.setEnableIKS(true); },
         [](PreferencesTruthTest& t) {
             // Confirms the VPN page shows the stored on value first, so the later off reading
             // proves it re-read.
             EXPECT_TRUE(shows(find<SettingsToggle>(t.vpnPage(), "btnkillSwitch"), true));
             click(find<SettingsToggle>(t.link(kAdvanced), "btnHelperTool"));
             t.back();
         },
         killSwitchReadsOff},
        {"kill switch cleared", [](PreservedPreferences& p) { p.setEnableIKS(true); },
         [](PreferencesTruthTest& t) {
             EXPECT_TRUE(shows(find<SettingsToggle>(t.vpnPage(), "btnkillSwitch"), true));
             // Clears with the page open, so only a re-read can make the loaded pages show the
             // change.
             clear();
         },
         killSwitchReadsOff},
        {"auto-connect turned on on the general page", [](PreservedPreferences& p) { p.setReconnectOnLaunch(false); },
         [](PreferencesTruthTest& t) {
             click(find<SettingsToggle>(t.link(kGeneral), "btn_autoConnect"));
             t.back();
         },
         autoConnectReads(true)},
        {"auto-connect turned off on the VPN page", [](PreservedPreferences& p) { p.setReconnectOnLaunch(true); },
         [](PreferencesTruthTest& t) { click(find<SettingsToggle>(t.vpnPage(), "btnAutoConnect")); }, autoConnectReads(false)},
        {"auto-connect cleared", [](PreservedPreferences& p) { p.setReconnectOnLaunch(true); },
         [](PreferencesTruthTest& t) {
             // Waits for the VPN toggle to show on before clearing, for the same reason.
             EXPECT_TRUE(test::waitUntil([&] { return shows(find<SettingsToggle>(t.vpnPage(), "btnAutoConnect"), true); }));
             clear();
         },
         autoConnectReads(false)},
        {"protocol made automatic on the protocol page",
         [](PreservedPreferences& p) {
             // Manual protocol with UDP chosen, so the panel first shows the manual state.
             p.setAutomaticProtocol(false);
             p.setSelectedProtocol(VPNProtocol::UDP);
         },
         [](PreferencesTruthTest& t) {
             // The panel has shown manual once, then the protocol page changes it.
             EXPECT_TRUE(showsAutomatic(t.slideProtocolsIn(), false));
             t.slideProtocolsOut();
             // Changes the setting on the page behind the protocol link, which is another
             // controller than the panel's.
             click(qobject_cast<ProtocolsViewController*>(t.link(kProtocols))->btnAutomatic2);
             t.back();
         },
         protocolReadsAutomatic},
        {"protocol cleared",
         [](PreservedPreferences& p) {
             p.setAutomaticProtocol(false);
             p.setSelectedProtocol(VPNProtocol::UDP);
         },
         [](PreferencesTruthTest& t) {
             EXPECT_TRUE(showsAutomatic(t.slideProtocolsIn(), false));
             t.slideProtocolsOut();
             clear();
         },
         protocolReadsAutomatic},
    };
    // Each case stores its starting value before open(), so every page reads it when built.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreservedPreferences stored;
        c.stored(stored);
        open();
        c.change(*this);
        c.read(*this);
        // Destroys the window and flushes deletions so the next case builds a new page. For the
        // last case, TearDown does the same.
        window.reset();
        test::flushDeferredDeletes();
    }
}

}  // namespace
}  // namespace morvex
