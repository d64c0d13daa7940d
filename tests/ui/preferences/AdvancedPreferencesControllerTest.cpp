// The advanced page: its kill-switch toggle with the helper's result line, the ping switch, the
// scroll view that ignores the wheel, and clearing the preferences.
#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "foundation/FrameCodec.h"
#include "foundation/HelperChannel.h"
#include "foundation/NotificationCenter.h"
#include "ui/preferences/AdvancedPreferencesController.h"
#include "ui/preferences/VpnPrefsTestSupport.h"
#include "vpn/AppError.h"

namespace morvex {
namespace {

using test::waitUntil;

// Fixture for the advanced page. Preferences are built fresh at each use, and the tracker, the
// firewall double and the fake VPN are passed into every page it opens.
class AdvancedPageTest : public test::VpnPrefsPageTest {
protected:
    // Made at each use: the fixture's members exist before the test's configuration folder does.
    static PreservedPreferences prefs() { return PreservedPreferences(); }

    // Each call builds a new page over fresh preference objects, the tracker, the firewall double
    // and the fake VPN, and hands it to show(). The tests then treat it as the page on screen.
    AdvancedPreferencesController* openPage() {
        return show(new AdvancedPreferencesController(
            AdvancedPreferencesModel{AppPreferences(), PreservedPreferences(), tracker(), firewall.firewall(), vpn}));
    }
    // Looks a switch up by object name among the children of the page's view. It returns null when
    // no child has that name.
    static SettingsToggle* toggle(AdvancedPreferencesController* page, const char* name) {
        return page->view()->findChild<SettingsToggle*>(QString::fromLatin1(name));
    }
    // Finds the label that reports the helper install result by its object name.
    static QLabel* resultLine(AdvancedPreferencesController* page) {
        return page->view()->findChild<QLabel*>("labelHelpertoolStatus");
    }
};

// Runs once with the stored value off and once with it on. While the status reads connected, a
// click must not change the stored value, the switch state or its image. It must raise exactly one
// "cannot change" alert and must not reach the firewall at all.
TEST_F(AdvancedPageTest, WhileConnectedTheSwitchGoesBackToWhereItWas) {
    for (bool stored : {false, true}) {
        vpn->status = test::kStatusConnected;
        prefs().setEnableIKS(stored);
        // Cleared each round so that the size check counts only this round's alert.
        presenter->shown.clear();
        auto* page = openPage();
        QTest::mouseClick(toggle(page, "btnHelperTool"), Qt::LeftButton);
        EXPECT_EQ(prefs().enableIKS(), stored);
        EXPECT_EQ(toggle(page, "btnHelperTool")->isChecked(), stored);
        EXPECT_STREQ(toggle(page, "btnHelperTool")->imageName(), stored ? "toggle_switch_on" : "toggle_switch_off");
        ASSERT_EQ(presenter->shown.size(), 1u);
        EXPECT_EQ(presenter->last().title, localized("alert.iks.cannot.change.title"));
        // calls records every firewall method the page invoked, so empty means not even the
        // installed check ran.
        EXPECT_TRUE(firewall.calls.empty());
    }
}

// When the helper already answers, the page only checks that it is installed and never installs
// it. The stored value and the switch turn on, and the result line stays at zero height.
TEST_F(AdvancedPageTest, AKillSwitchAlreadyAnsweringTurnsOnWithoutAResultLine) {
    firewall.helperAnswers = true;
    auto* page = openPage();
    QTest::mouseClick(toggle(page, "btnHelperTool"), Qt::LeftButton);
    // The analytics event marks the end of the asynchronous toggle, and the checks after it rely
    // on that.
    ASSERT_TRUE(waitUntil([&] { return analytics->count("app_toggle_iks") == 1; }));
    EXPECT_TRUE(prefs().enableIKS());
    EXPECT_TRUE(toggle(page, "btnHelperTool")->isChecked());
    EXPECT_EQ(page->helperToolHeight(), 0);
    EXPECT_EQ(firewall.calls, std::vector<std::string>{"isHelperToolInstalled"});
}

// Both install outcomes show the result line for exactly two seconds. Success leaves the switch on
// and failure leaves it off.
TEST_F(AdvancedPageTest, TheResultLineSaysWhetherTheHelperWasInstalledForTwoSeconds) {
    struct Case {
        Result<bool> install;
        bool on;
        const char* key;
    };
    for (const auto& c : {Case{Result<bool>(true), true, "helpertool.installed"},
                          Case{fail(Error("Helper", 1, "the helper does not answer")), false, "helpertool.not.installed"}}) {
        // A fresh manual clock each round, so the timeout is driven by advance() rather than by
        // real time.
        test::ManualClock clock;
        firewall.install = c.install;
        prefs().setEnableIKS(false);
        auto* page = openPage();
        QTest::mouseClick(toggle(page, "btnHelperTool"), Qt::LeftButton);
        // The line reaches height 14 only once the asynchronous install has answered. The key is
        // printed on failure to tell the rounds apart.
        ASSERT_TRUE(waitUntil([&] { return page->helperToolHeight() == 14; })) << c.key;
        EXPECT_EQ(resultLine(page)->text().toStdString(), localized(c.key));
        EXPECT_EQ(prefs().enableIKS(), c.on);
        EXPECT_EQ(toggle(page, "btnHelperTool")->isChecked(), c.on);
        // After 1999 ms the line is still shown. The next 1 ms brings the total to 2000 and hides
        // it, so the line disappears exactly at two seconds.
        clock.advance(std::chrono::milliseconds(1999));
        EXPECT_EQ(page->helperToolHeight(), 14) << "still shown before two seconds";
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(page->helperToolHeight(), 0);
        EXPECT_EQ(resultLine(page)->height(), 0);
    }
}

// A refusal nested inside a firewall error must show its own text in the kill-switch reason label,
// keep the switch off and not show the "not installed" line.
TEST_F(AdvancedPageTest, AHelperThatRefusesTheApplicationIsToldAsThatAndNotAsOneThatCouldNotBeInstalled) {
    // The firewall manager's error keeps the helper channel's underneath (FirewallManager.h).
    const HelperRefusal refusal{std::string(wire::kRefusalCode), "the process runs code that no file backs"};
    // The outer error's domain and code differ from the refusal. Only the nested cause carries it,
    // so the page has to look beneath the top error.
    firewall.install = fail(Error("FirewallManagerErrorDomain", 3, "FirewallManager: refused",
                                  std::make_shared<const Error>(helperRefusalError(refusal))));
    auto* page = openPage();
    QTest::mouseClick(toggle(page, "btnHelperTool"), Qt::LeftButton);
    auto* reason = page->view()->findChild<QLabel*>("killSwitchReason");
    ASSERT_NE(reason, nullptr);
    // The reason label becomes visible only after the asynchronous install fails, hence the
    // polling.
    ASSERT_TRUE(waitUntil([&] { return reason->isVisible(); }));
    EXPECT_EQ(reason->text().toStdString(), AppError::helperRefusalText(refusal));
    EXPECT_FALSE(prefs().enableIKS());
    EXPECT_FALSE(toggle(page, "btnHelperTool")->isChecked());
    // No "couldn't be installed" line: the helper is there, and answered.
    EXPECT_EQ(page->helperToolHeight(), 0);
}

// Each click flips the stored ping value and posts the change notification with the new value as a
// bool. The observer records false when the object is missing or not a bool.
TEST_F(AdvancedPageTest, ThePingSwitchStoresAndTellsTheLists) {
    std::vector<bool> told;
    auto token = NotificationCenter::defaultCenter().addObserver(
        AdvancedPreferencesController::kEnablePingChangedNotification,
        [&](const Notification& n) { told.push_back(n.objectAs<bool>() && *n.objectAs<bool>()); });
    auto* page = openPage();
    QTest::mouseClick(toggle(page, "btnEnablePing"), Qt::LeftButton);
    EXPECT_TRUE(prefs().enablePing());
    QTest::mouseClick(toggle(page, "btnEnablePing"), Qt::LeftButton);
    EXPECT_FALSE(prefs().enablePing());
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

// The resize makes the content taller than the viewport so the scroll bar has room. A downward
// wheel step sent to the viewport must then leave the value at 0.
TEST_F(AdvancedPageTest, TheWheelDoesNotScrollThePage) {
    auto* page = openPage();
    window->resize(760, 200);  // shorter than the page's content
    test::drain();
    auto* scroll = page->view()->findChild<CustomScrollView*>("scrollView");
    // Without a positive maximum the test would pass even if the wheel did scroll, so this guards
    // the premise.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    const QPointF at = scroll->viewport()->rect().center();
    // A delta of -120 is one standard downward wheel notch in Qt's eighths-of-a-degree units.
    QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), QPoint(0, -120), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &wheel);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
}

// Clearing shows a confirmation first, and pressing its first button clears, which turns ping and
// its switch back off. Afterwards, while connecting, a direct clearAllPreferences() call raises
// the connected-state alert instead.
TEST_F(AdvancedPageTest, ClearingAsksFirstAndIsRefusedWhileATunnelIsUp) {
    prefs().setEnablePing(true);
    auto* page = openPage();
    QTest::mouseClick(page->view()->findChild<QPushButton*>("clearPreferences"), Qt::LeftButton);
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->last().title, localized("clear.preference.alert.title"));
    presenter->press(0);
    EXPECT_FALSE(prefs().enablePing());
    EXPECT_FALSE(toggle(page, "btnEnablePing")->isChecked());

    vpn->status = test::kStatusConnecting;
    page->clearAllPreferences();
    ASSERT_EQ(presenter->shown.size(), 2u);
    EXPECT_EQ(presenter->last().title, localized("clear.preference.alert.connected.title"));
}

}  // namespace
}  // namespace morvex
