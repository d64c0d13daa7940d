// The preferences page of the main window: the VPN / App switch cross-fading the two settings
// pages, the panels that slide in and out on the pages' notifications, the location panel's
// blocker, and the links that load a fresh page each time.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "app/Storyboards.h"
#include "appkit/Application.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "ui/preferences/AboutViewController.h"
#include "foundation/Value.h"
#include "support/TestSupport.h"
#include "ui/kit/CustomButtons.h"
#include "ui/kit/CustomSegmentedControl.h"
#include "ui/preferences/Preferences1ViewController.h"
#include "ui/preferences/ProtocolsViewController.h"
#include "ui/preferences/SettingsLocationViewController.h"
#include "ui/preferences/VPNSettingsViewController.h"
#include "state/PreservedPreferences.h"

namespace morvex {
namespace {

using PreferencesPageTest = test::TempConfigTest;
using Page = Preferences1ViewController;

struct Stage {
    appkit::Application app;
    appkit::Window window{QSize(688, 500)};
    Page* page = nullptr;
    Stage() {
        registerStoryboards();
        isSettingsLocationOpen = false;
        page = qobject_cast<Page*>(
            appkit::Storyboard::named(kMainStoryboard)->instantiateController("PreferencesPageViewController"));
        window.setContentViewController(page);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    static void post(std::string_view name, UserInfo info = {}) {
        NotificationCenter::defaultCenter().post(name, {}, std::move(info));
    }
};

// Each case opens a panel by posting its open notification and closes it with the matching dismiss
// notification. The panel's constraint must go from Page::kPanelHiddenOffset to 0 and back. At 0
// the panel covers exactly the page's view.
TEST_F(PreferencesPageTest, TheLanguageAndProtocolPanelsSlideInAndOutOnTheirNotifications) {
    Stage stage;
    ASSERT_NE(stage.page, nullptr);
    struct Case {
        std::string_view open, close;
        // Pointer to the Page getter that reads this panel's offset constraint, so one loop body
        // serves both panels.
        int (Page::*offset)() const;
        QWidget* panel;
    };
    // Built after the stage, since each case holds the live panel widget of this page.
    const Case cases[] = {
        {kOpenLanguagesViewControllerNotification, kDismissLanguagesViewControllerNotification,
         &Page::constraintLanguageController, stage.page->languagesPanel},
        {kOpenProtocolsViewControllerNotification, kDismissProtocolsViewControllerNotification,
         &Page::constraintProtocolsController, stage.page->protocolsPanel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.open));
        // Re-reads the constraint on every call, so the polling below sees the animation's
        // progress rather than a value captured once.
        const auto offset = [&] { return (stage.page->*c.offset)(); };
        // A fatal check, because the open and close steps only prove something if the panel starts
        // hidden.
        ASSERT_EQ(offset(), Page::kPanelHiddenOffset);
        EXPECT_GE(c.panel->x(), stage.page->view()->width());  // out of sight, whatever the page's width

        Stage::post(c.open);
        EXPECT_TRUE(test::waitUntil([&] { return offset() == 0; }));
        // When fully slid in, the panel's geometry equals the page view's rect: same origin, same
        // size.
        EXPECT_EQ(c.panel->geometry(), stage.page->view()->rect());

        Stage::post(c.close);
        EXPECT_TRUE(test::waitUntil([&] { return offset() == Page::kPanelHiddenOffset; }));
        EXPECT_GE(c.panel->x(), stage.page->view()->width());
    }
}

// The protocol page must live inside the protocol panel, and its own back button must slide that
// panel out without any notification posted by the test.
TEST_F(PreferencesPageTest, TheProtocolPanelHoldsTheProtocolPageWhoseBackButtonPutsItAway) {
    Stage stage;
    // Looks under the panel first and then anywhere on the page; the parent check that follows
    // then fails if the page was found outside the panel.
    auto* protocols = stage.page->protocolsPanel->findChild<ProtocolsViewController*>();
    if (!protocols) protocols = stage.page->findChild<ProtocolsViewController*>();
    ASSERT_NE(protocols, nullptr);
    EXPECT_EQ(protocols->view()->parentWidget(), stage.page->protocolsPanel);
    Stage::post(kOpenProtocolsViewControllerNotification);
    ASSERT_TRUE(test::waitUntil([&] { return stage.page->constraintProtocolsController() == 0; }));
    // The click below only proves the dismissal if the button is actually shown once the panel is
    // in.
    ASSERT_TRUE(protocols->backButton->isVisible());
    QTest::mouseClick(protocols->backButton, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return stage.page->constraintProtocolsController() == Page::kPanelHiddenOffset; }));
}

// Opening sets the global isSettingsLocationOpen flag at once, shows the blocker and fades it to
// alpha 1. The panel slides left by kLocationPanelWidth. Dismissing slides it back, hides the
// blocker and clears the flag, and only afterwards posts kCountriesOpenedFromNotification.
TEST_F(PreferencesPageTest, TheLocationPanelOpensOverTheBlockerAndItsDismissalAnnouncesTheDashboard) {
    Stage stage;
    std::vector<Notification> announced;
    // The token is held to the end of the test so the observer keeps recording every announcement
    // posted meanwhile.
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        kCountriesOpenedFromNotification, [&](const Notification& n) { announced.push_back(n); });
    SettingsLocationBlocker* blocker = stage.page->viewSettingsLocationBlocker;
    // The blocker starts hidden and fully transparent. The checks after opening only mean
    // something from that state.
    ASSERT_TRUE(blocker->isHidden());
    ASSERT_EQ(blocker->alpha(), 0);

    Stage::post(kOpenSettingsLocationNotification);
    // The flag is set while the post is handled, before any animation runs.
    EXPECT_TRUE(isSettingsLocationOpen);
    EXPECT_TRUE(blocker->isVisible());
    // The constraint ends at minus the panel width, which puts the panel's left edge at x = 0
    // (checked next).
    EXPECT_TRUE(test::waitUntil([&] { return stage.page->constraintSettingsLocationLeft() == -Page::kLocationPanelWidth; }));
    EXPECT_EQ(stage.page->settingsLocationPanel->geometry().left(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return blocker->alpha() == 1; }));

    Stage::post(kDismissSettingsLocationNotification);
    // Right after the dismiss post nothing has been announced yet; the announcement waits for the
    // slide-out.
    EXPECT_TRUE(announced.empty());  // only once the panel is gone
    EXPECT_TRUE(test::waitUntil([&] { return !announced.empty(); }));
    EXPECT_EQ(stage.page->constraintSettingsLocationLeft(), 0);
    EXPECT_TRUE(blocker->isHidden());
    EXPECT_FALSE(isSettingsLocationOpen);
    ASSERT_EQ(announced.size(), 1u);
    // The announcement carries a dictionary as its object, with "from" set to "Dashboard", and no
    // user info.
    const auto* from = announced[0].objectAs<Dictionary>();
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(*from, (Dictionary{{"from", Value("Dashboard")}}));
    EXPECT_TRUE(announced[0].userInfo.empty());
}

// A click on the blocker closes the panel like a dismissal. It must not post the announcement, and
// afterwards the flag is clear so the settings can open the panel again.
TEST_F(PreferencesPageTest, AClickOnTheBlockerClosesThePanelSilentlyAndLetsTheSettingsActAgain) {
    Stage stage;
    int announced = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        kCountriesOpenedFromNotification, [&](const Notification&) { ++announced; });
    Stage::post(kOpenSettingsLocationNotification);
    ASSERT_TRUE(test::waitUntil([&] { return stage.page->constraintSettingsLocationLeft() == -Page::kLocationPanelWidth; }));

    // Right of the panel, on the dimmed page.
    QTest::mouseClick(stage.page->viewSettingsLocationBlocker, Qt::LeftButton, {}, QPoint(500, 250));
    // The blocker hides once the slide-out finishes; by then the constraint is back at 0.
    EXPECT_TRUE(test::waitUntil([&] { return stage.page->viewSettingsLocationBlocker->isHidden(); }));
    EXPECT_EQ(stage.page->constraintSettingsLocationLeft(), 0);
    EXPECT_FALSE(isSettingsLocationOpen);
    // Runs any pending events so that an announcement posted late would be counted before the zero
    // check.
    test::drain();
    EXPECT_EQ(announced, 0);
}

// The dashboard notification closes the location panel without animating. After one pass of the
// event loop, the constraint, the blocker's alpha, the blocker's visibility and the flag are all
// back to their closed values.
TEST_F(PreferencesPageTest, GoingToTheDashboardPutsTheLocationPanelAwayAtOnce) {
    Stage stage;
    Stage::post(kOpenSettingsLocationNotification);
    ASSERT_TRUE(test::waitUntil([&] { return stage.page->constraintSettingsLocationLeft() == -Page::kLocationPanelWidth; }));

    Stage::post(kSwitchedToDashboardNotification);
    // Still true here, because the page handles the notification on a later turn of the event
    // loop.
    EXPECT_TRUE(isSettingsLocationOpen);  // deferred to the main queue
    QCoreApplication::processEvents();
    EXPECT_EQ(stage.page->constraintSettingsLocationLeft(), 0);
    EXPECT_EQ(stage.page->viewSettingsLocationBlocker->alpha(), 0);
    EXPECT_TRUE(stage.page->viewSettingsLocationBlocker->isHidden());
    EXPECT_FALSE(isSettingsLocationOpen);
}

// The segmented control and kSettingsSegmentedControlSwitchNotification both flip between the two
// containers. isShowingFirstView is false while the VPN container shows and true while the App
// container shows.
TEST_F(PreferencesPageTest, TheSwitchCrossFadesBetweenTheVpnAndTheAppSettings) {
    Stage stage;
    Page* page = stage.page;
    // Waits until exactly one container is visible. appShown = true means the App container.
    const auto settle = [&](bool appShown) {
        return test::waitUntil([&] {
            return page->containerViewAppSettings->isVisible() == appShown && page->containerViewVPNSettings->isVisible() == !appShown;
        });
    };
    // The VPN settings first, as the switch's first segment says.
    EXPECT_FALSE(page->isShowingFirstView());
    EXPECT_TRUE(settle(false));
    EXPECT_EQ(page->segmentedControl->selectedSegmentIndex(), 0);

    // Segment 1 is the App label; the click lands in its middle.
    QLabel* app = page->segmentedControl->segments().at(1);
    QTest::mouseClick(app, Qt::LeftButton, {}, app->rect().center());
    EXPECT_TRUE(page->isShowingFirstView());
    EXPECT_TRUE(settle(true));

    // Any section word toggles (the switch only posts a change); anything else is ignored.
    Stage::post(kSettingsSegmentedControlSwitchNotification, {{"section", std::string("app")}});
    // Posted while the App settings show, "app" still flips back to the VPN settings. The section
    // word is not matched against the segment shown.
    EXPECT_TRUE(settle(false));
    // An unknown section word and a post with no user info must both leave the VPN settings in
    // place.
    Stage::post(kSettingsSegmentedControlSwitchNotification, {{"section", std::string("other")}});
    Stage::post(kSettingsSegmentedControlSwitchNotification);
    // Waits for any started cross-fade to end, so the checks below see the final state rather than
    // a mid-animation one.
    ASSERT_TRUE(test::waitForAnimations(page->view()));  // a switch they had started has ended
    EXPECT_FALSE(page->isShowingFirstView());
    EXPECT_TRUE(settle(false));
}

// Every click on a link instantiates a new controller, even for the same link. The old controller
// is deleted and its view leaves containerView. The clicked link takes its selected colour and the
// other four go back to the default ThemedColor().
TEST_F(PreferencesPageTest, EachLinkLoadsAFreshPageAndMarksItself) {
    Stage stage;
    Page* page = stage.page;
    // The pages are other screens' scenes; where one is not registered, a plain page stands in.
    for (const auto& p : Page::pages()) {
        // For every storyboard and scene the page can load, a scene that is not already registered
        // gets a factory for a plain appkit::ViewController, so each link loads something.
        appkit::Storyboard& board = appkit::Storyboard::define(p.storyboard);
        if (!board.hasScene(p.scene)) board.scene(p.scene, [] { return new appkit::ViewController; });
    }
    const auto linkColour = [&](int i) { return page->tabButtons[std::size_t(i)]->currentColor(); };
    ASSERT_EQ(page->detailViewController(), nullptr);  // nothing until a link is clicked

    QTest::mouseClick(page->tabButtons[1], Qt::LeftButton);
    // Held in a QPointer so the check after the deferred deletes can see whether this controller
    // was destroyed.
    QPointer<appkit::ViewController> first = page->detailViewController();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->identifier(), "ProtocolStoryboardID");
    EXPECT_TRUE(page->isShowingDetail());
    EXPECT_EQ(first->view()->parentWidget(), page->containerView);
    EXPECT_EQ(linkColour(1), *page->tabButtons[1]->selectedColor());
    // Indices 0 to 4 cover all the links clicked in this test; only index 1 is selected here.
    for (int other : {0, 2, 3, 4}) EXPECT_EQ(linkColour(other), ThemedColor()) << other;

    // A second click on the same link replaces the page instead of keeping it.
    QTest::mouseClick(page->tabButtons[1], Qt::LeftButton);
    ASSERT_NE(page->detailViewController(), nullptr);
    EXPECT_NE(page->detailViewController(), first.data());
    // The replaced controller is deleted through deferred deletion. Once that is flushed, it is
    // gone and only the new page's view remains directly under containerView.
    test::flushDeferredDeletes();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(page->containerView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);

    QTest::mouseClick(page->tabButtons[4], Qt::LeftButton);
    EXPECT_EQ(page->detailViewController()->identifier(), "AboutVCStoryboardID");
    // Selecting link 4 returns link 1 to the default colour.
    EXPECT_EQ(linkColour(1), ThemedColor());
    // One way back: the about page's own stays hidden beside the detail area's.
    auto* about = qobject_cast<AboutViewController*>(page->detailViewController());
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(page->backButton->isVisible());
    EXPECT_FALSE(about->backButton()->isVisible());

    // Back to the settings; a page that is not there leaves its place empty.
    QTest::mouseClick(page->backButton, Qt::LeftButton);
    EXPECT_FALSE(page->isShowingDetail());
    // Unknown names still clear the current detail. The detail becomes null, and after the flush
    // containerView has no direct child widget left.
    page->showPage("NoSuchStoryboard", "NoSuchScene");
    EXPECT_EQ(page->detailViewController(), nullptr);
    test::flushDeferredDeletes();
    EXPECT_TRUE(page->containerView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).empty());
}

TEST_F(PreferencesPageTest, TheVPNSettingsChangeLinkOpensThePagesLocationPanelWhoseChoiceBecomesTheAutoConnectLocation) {
    // Written before the stage exists, so the VPN page reads these values when it is built.
    // Auto-connect on through a location is the state this test expects to show the changeLocation
    // button.
    PreservedPreferences preferences;
    preferences.setReconnectOnLaunch(true);
    preferences.setAutoConnectVia(PreservedPreferences::AutoConnectVia::Location);
    Stage stage;
    auto* vpn = stage.page->findChild<VPNSettingsViewController*>();
    ASSERT_NE(vpn, nullptr);
    auto* change = vpn->view()->findChild<QPushButton*>("changeLocation");
    ASSERT_NE(change, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return change->isVisible(); }));

    QTest::mouseClick(change, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return stage.page->constraintSettingsLocationLeft() == -Page::kLocationPanelWidth; }));
    // The change link must slide in the page's own location panel; the window gets no attached
    // sheet.
    EXPECT_EQ(stage.window.attachedSheet(), nullptr) << "the page's own panel, not a sheet over it";
    auto* picker = stage.page->settingsLocationPanel->findChild<SettingsLocationViewController*>();
    if (!picker) picker = stage.page->findChild<SettingsLocationViewController*>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return picker->content() && !picker->content()->empty(); })) << "the panel lists no country";

    // The first country is kept before selecting it, for comparison with the VPN page's stored
    // choice.
    const auto chosen = picker->content()->front();
    // Selecting row 0 directly, as the table would report a user's choice.
    picker->tableViewSelectionDidChange(0);
    // The choice closes the panel, which clears the global flag.
    EXPECT_TRUE(test::waitUntil([&] { return !isSettingsLocationOpen; }));
    ASSERT_NE(vpn->autoConnectLocation(), nullptr);
    EXPECT_EQ(vpn->autoConnectLocation()->id, chosen->id);
}

}  // namespace
}  // namespace morvex
