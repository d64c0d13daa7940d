// The notification page as a user meets it in the main window: filled from the fake service's list,
// the unread badge on its tab and how reading the list takes it down, what a failed or empty answer
// shows, and the push entry points working before the page was ever made.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "appkit/Storyboard.h"
#include "appkit/WindowController.h"
#include "state/User.h"
#include "ui/MainWindowPageTest.h"
#include "ui/kit/PreferencesSegue.h"
#include "ui/notifications/NotificationListView.h"
#include "ui/notifications/NotificationsController.h"
#include "ui/notifications/NotificationsInbox.h"
#include "viewmodels/AppNotification.h"
#include "appkit/ServiceText.h"

namespace morvex {
namespace {

// The list endpoint, requested under the "/MorvexVPN" prefix as listRequests shows.
constexpr const char* kListPath = "/notification/list/v3";

// Main-window tests with a logged-in user whose username is set and an empty shared store, emptied
// again after each test.
class NotificationsPageTest : public test::MainWindowPageTest {
protected:
    void SetUp() override {
        MainWindowPageTest::SetUp();
        // Stops if the base setup failed fatally.
        if (HasFatalFailure()) return;
        clearStore();
        User user;
        user.setVpnUsername(std::string("morvex0s1111111"));
        user.setLoggedIn(true);
    }
    void TearDown() override {
        // The window and inbox go first, then their pending requests and deferred deletions are
        // settled before the store is cleared.
        window.reset();
        inbox.reset();
        test::settleRequests();
        test::flushDeferredDeletes();
        clearStore();
        MainWindowPageTest::TearDown();
    }
    // The page and the tab bar read the application's one store, which outlives a test.
    static void clearStore() {
        // Deletes every stored notification and saves; a failed save is ignored.
        auto& context = CoreDataService::shared().managedObjectContext();
        if (auto all = AppNotification::fetch(context))
            for (const auto& n : *all) context.deleteObject(n->object());
        (void)context.save();
    }

    // Hooks that record opens and segues, refuse launches and ignore connect and refresh requests;
    // install puts the push entry points in place.
    void startInbox() {
        NotificationsInbox::Hooks hooks;
        hooks.actions.openURL = [this](const std::string& url) { opened.push_back(url); return true; };
        hooks.actions.launchApplication = [](const std::string&) { return false; };
        hooks.actions.performSegue = [this](std::string_view id) { segues.emplace_back(id); };
        hooks.actions.vpn = vpn;
        hooks.actions.connect = [](const ConnectRequest&, ConnectErrorHandler) {};
        hooks.actions.updateRecommendedLocation = [] {};
        inbox = std::make_unique<NotificationsInbox>(std::move(hooks));
        inbox->install();
    }
    TabsViewController& tabs() { return *content->tabsController(); }
    NotificationsController* openPage() {
        // Gives null when the current page is not the notifications controller.
        QTest::mouseClick(tabs().notificationsTab, Qt::LeftButton);
        return qobject_cast<NotificationsController*>(content->currentPageController());
    }
    // Counts the requests made to the full list path.
    std::size_t listRequests() const { return service.requestsTo(std::string("/MorvexVPN") + kListPath).size(); }
    // Answered once the inbox's feed is no longer fetching.
    bool answered() const { return !inbox->feed().isFetching(); }
    // The titles the page's list shows, top to bottom.
    static QStringList titlesOn(NotificationsController& page) {
        QStringList titles;
        NotificationListView* list = page.listView();
        // A hidden list gives no titles, as in the empty state.
        if (!list || !list->isVisible()) return titles;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            titles << NotificationCardDelegate::textsOf(list->model()->index(row, 0)).title;
        return titles;
    }

    std::unique_ptr<NotificationsInbox> inbox;
    std::vector<std::string> segues;
};

// The start-up fetch brings three notices and a badge of 3 that matches the user's unread count.
// Opening the page reads them, takes the badge down and fetches once more; that second answer must
// not bring the count back.
TEST_F(NotificationsPageTest, TheServicesNoticesAreListedAndTheBadgeCountsThemUntilTheListIsRead) {
    openMain();
    EXPECT_FALSE(tabs().badge->isVisible());
    startInbox();
    ASSERT_TRUE(test::waitUntil([&] { return tabs().badge->isVisible(); })) << "the start-up fetch brings the count";
    EXPECT_EQ(tabs().badge->text(), "3");
    EXPECT_EQ(User().unreadNotificationCount(), 3);
    EXPECT_EQ(listRequests(), 1u);
    // The badge sits on the notifications tab.
    const QRect tab(tabs().notificationsTab->mapTo(tabs().view(), QPoint(0, 0)), tabs().notificationsTab->size());
    EXPECT_TRUE(tab.intersects(tabs().badge->geometry()));

    NotificationsController* page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return page->view()->isVisible(); }));
    EXPECT_EQ(titlesOn(*page), (QStringList{"Your subscription renews soon", "Try WireGuard", "Confirm your e-mail address"}))
        << "the service's notices, newest first";
    EXPECT_FALSE(page->view()->findChild<QLabel*>("emptyText")->isVisible());
    EXPECT_FALSE(tabs().badge->isVisible()) << "reading the list takes the badge down";
    EXPECT_EQ(User().unreadNotificationCount(), 0);

    // Opening the page asked again; the same list keeps what the user has read.
    ASSERT_TRUE(test::waitUntil([&] { return listRequests() == 2 && answered(); }));
    test::drain();
    EXPECT_FALSE(tabs().badge->isVisible());
    EXPECT_EQ(User().unreadNotificationCount(), 0);
    EXPECT_EQ(titlesOn(*page).size(), 3);
    EXPECT_TRUE(presenter->shown.empty()) << "nothing to tell the user";
}

// A notice of a megabyte whose title and buttons carry markup: the page lists it as the characters
// it is, each text cut before it is laid out (the page would otherwise stop for seconds per label).
TEST_F(NotificationsPageTest, AHugeNoticeWithMarkupIsListedAsItsCharactersAndCutBeforeLayout) {
    // The control check shows that a label left to guess would take this title for markup.
    const std::string title = "<img src=\"file:///etc/hostname\"><a href=\"https://attacker.example\">Offer</a>";
    ASSERT_TRUE(Qt::mightBeRichText(QString::fromStdString(title))) << "the control: a label left to guess takes it for markup";
    // The message and primary title are each 1 << 20 characters.
    nlohmann::json notice = {{"id", "huge"}, {"category", "app"}, {"title", title}, {"message", std::string(1 << 20, 'w')},
                             {"created_at", "2026-12-10T09:00:00Z"}, {"type", "regular"},
                             {"cta_primary_title", std::string(1 << 20, 'b')}, {"cta_primary_action", "url"},
                             {"cta_primary_value", "https://morvexvpn.example/"}};
    service.route("GET", std::string("/MorvexVPN") + kListPath,
                  fake::Answer::envelope({{"notifications", nlohmann::json::array({notice})}}));
    openMain();
    startInbox();
    NotificationsController* page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return titlesOn(*page).size() == 1; })) << titlesOn(*page).join(" | ").toStdString();
    const auto texts = NotificationCardDelegate::textsOf(page->listView()->model()->index(0, 0));
    // Drawn as the characters they are (the card's painter never reads markup), each cut first.
    EXPECT_EQ(texts.title.toStdString(), title);
    // The message is cut to the maximum length, the ellipsis counted in it.
    EXPECT_EQ(texts.message.size(), appkit::kMaxServiceTextLength);
    EXPECT_TRUE(texts.message.endsWith(QChar(0x2026)));
    // At most the maximum length: cut like the message.
    EXPECT_LE(texts.primary.size(), appkit::kMaxServiceTextLength);
    // The card is laid out and drawn (the page would otherwise stop for seconds).
    page->listView()->viewport()->repaint();
    EXPECT_FALSE(page->listView()->partRect(0, NotificationListView::Part::Primary).isEmpty());
}

// name becomes the test-name suffix.
struct BadAnswer {
    const char* name;
    fake::Answer answer;
};

class NotificationsPageBadAnswerTest : public NotificationsPageTest, public ::testing::WithParamInterface<BadAnswer> {};

// For each answer, the start-up request is not repeated by itself and no badge shows. Opening the
// page asks exactly once more, then shows the empty text with the list hidden and no alert.
TEST_P(NotificationsPageBadAnswerTest, ShowsTheEmptyStateAndAsksOnlyWhenTheUserOpensThePage) {
    service.route("GET", std::string("/MorvexVPN") + kListPath, GetParam().answer);
    openMain();
    startInbox();
    ASSERT_TRUE(test::waitUntil([&] { return listRequests() == 1 && answered(); }));
    test::settleRequests();
    EXPECT_EQ(listRequests(), 1u) << "a failed or empty answer is not asked again by itself";
    EXPECT_FALSE(tabs().badge->isVisible());

    NotificationsController* page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return page->view()->isVisible(); }));
    test::settleRequests();
    EXPECT_EQ(listRequests(), 2u) << "one request for the opening, no more";
    auto* empty = page->view()->findChild<QLabel*>("emptyText");
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text().toStdString(), localized("notifications.empty"));
    EXPECT_TRUE(titlesOn(*page).isEmpty());
    EXPECT_FALSE(page->listView()->isVisible());
    EXPECT_TRUE(presenter->shown.empty()) << "no error alert";
}

// The lambda names each instance after its param's name.
INSTANTIATE_TEST_SUITE_P(
    Answers, NotificationsPageBadAnswerTest,
    ::testing::Values(BadAnswer{"EmptyList", fake::Answer::envelope({{"notifications", nlohmann::json::array()}})},
                      BadAnswer{"ServerError", fake::Answer::plain(500, "down")},
                      BadAnswer{"GatewayRefusal", fake::Answer::envelope(nlohmann::json::object(), 1041, "Not allowed")},
                      BadAnswer{"NotJson", fake::Answer::malformed()},
                      BadAnswer{"NoList", fake::Answer::envelope({{"items", nlohmann::json::array()}})},
                      BadAnswer{"Dropped", fake::Answer::dropped()}),
    [](const auto& info) { return std::string(info.param.name); });

// Logged out, so there is no list to fetch. The inbox alone handles the pushes before the main
// window exists. The URL is opened; "support" asks for Support1; "settings" posts a number read
// here as Notifications and runs the segue; quick connect while Connected disconnects.
TEST_F(NotificationsPageTest, PushesWorkBeforeThePageWasEverOpenedAndActOnceAfter) {
    User().setLoggedIn(false);  // no list to fetch: only the pushes
    startInbox();
    std::vector<MainTab> requested;
    auto token = NotificationCenter::defaultCenter().addObserver(kAppShowControllerNotification, [&](const Notification& n) {
        if (auto tab = mainTabFromObject(n.object)) requested.push_back(*tab);
    });
    auto& centre = NotificationCenter::defaultCenter();
    centre.post(OpenUrlPushNotification, std::string("https://morvexvpn.example/offer"));
    centre.post(OpenScreenPushNotification, std::string("support"));
    centre.post(OpenScreenPushNotification, std::string("settings"));
    vpn->status = zevu::rawValue(zevu::ZevuVPNState::Connected);
    centre.post(QuickConnectPushNotification);
    EXPECT_EQ(opened, std::vector<std::string>{"https://morvexvpn.example/offer"});
    EXPECT_EQ(requested, (std::vector<MainTab>{MainTab::Support1, MainTab::Notifications}));
    EXPECT_EQ(segues, std::vector<std::string>{"seguePreferences"}) << "settings opens the preferences";
    EXPECT_EQ(vpn->calls, std::vector<std::string>{"disconnectVPN"});

    // With the page made, a push still acts once.
    openMain();
    ASSERT_NE(openPage(), nullptr);
    opened.clear();
    centre.post(OpenUrlPushNotification, std::string("https://morvexvpn.example/offer"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://morvexvpn.example/offer"});
    // The number the "settings" push posts beside opening the preferences does not switch the window
    // to the list.
    QTest::mouseClick(tabs().dashboardTab, Qt::LeftButton);
    // On the dashboard, the number "settings" posts leaves the dashboard current.
    centre.post(OpenScreenPushNotification, std::string("settings"));
    EXPECT_EQ(content->currentPage(), MainTab::Dashboard);
}

// Hooks without openURL, launch or segue, so the inbox's defaults run, and the default segue makes
// the preferences window from the storyboard.
TEST_F(NotificationsPageTest, TheSettingsPushOpensThePreferencesWindowOfTheApplication) {
    User().setLoggedIn(false);
    NotificationsInbox::Hooks hooks;
    hooks.actions.vpn = vpn;
    hooks.actions.connect = [](const ConnectRequest&, ConnectErrorHandler) {};
    hooks.actions.updateRecommendedLocation = [] {};
    inbox = std::make_unique<NotificationsInbox>(std::move(hooks));  // the real preferences segue
    inbox->install();
    // QPointer turns null if the captured object is deleted.
    QPointer<QObject> made;
    appkit::Storyboard::setInstantiationObserver([&](const appkit::Storyboard&, std::string_view scene, QObject* object) {
        // Captures only the preferences window scene's object.
        if (scene == kPreferencesWindowScene) made = object;
    });
    NotificationCenter::defaultCenter().post(OpenScreenPushNotification, std::string("settings"));
    // Removed right after the post, so later instantiations are not observed.
    appkit::Storyboard::setInstantiationObserver({});
    auto* preferences = qobject_cast<appkit::WindowController*>(made.data());
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return preferences->window() && preferences->window()->isVisible(); }));
    // Closes the window and deletes its controller so nothing outlives the test.
    preferences->window()->close();
    delete preferences;
}

}  // namespace
}  // namespace morvex
