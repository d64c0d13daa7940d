// The in-app notification list: what it lists from the store, what its actions do with text that
// comes from outside, the quick-connect toggle, and the page driven through its entry points.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <any>
#include <filesystem>
#include <optional>

#include "alerts/BaseViewController.h"
#include "appkit/Colors.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "state/AppManager.h"
#include "state/StoredServers.h"
#include "support/TestSupport.h"
#include "ui/kit/KitFakes.h"
#include "ui/notifications/NotificationListView.h"
#include "ui/notifications/NotificationsController.h"
#include "ui/notifications/NotificationsInbox.h"
#include "viewmodels/NotificationsListModel.h"

namespace morvex {
namespace {

using Server = ZevuDataFetcherTypes::Server;
using ServerType = ZevuDataFetcherTypes::ServerType;

// Each test gets a fresh SQLite store in its temporary directory and collaborators that record
// calls instead of acting, so a test reads back what the model asked for.
class NotificationsListTest : public test::TempConfigTest {
protected:
    void SetUp() override {
        // The base setup runs first; the store file is then placed in this test's own directory.
        TempConfigTest::SetUp();
        store = std::make_unique<CoreDataService>(dir.path() / "store.sqlite");
        // Starts as connected, so quickConnect's clearing of the flag is visible afterwards.
        appManager.lastVPNStateConnected = true;
    }

    // Each call builds a new set of hooks that append to the fixture's vectors, so a test can
    // change one field, such as the launcher, before building a model from it.
    NotificationsListModel::Collaborators collaborators() {
        NotificationsListModel::Collaborators c;
        // Returning true tells the model the open succeeded.
        c.openURL = [this](const std::string& url) { opened.push_back(url); return true; };
        c.launchApplication = [this](const std::string& id) { launched.push_back(id); return true; };
        c.performSegue = [this](std::string_view id) { segues.emplace_back(id); };
        c.vpn = vpn;
        // The error handler is ignored; only the request is kept, so its server and connect type
        // can be checked.
        c.connect = [this](const ConnectRequest& r, ConnectErrorHandler) { connects.push_back(r); };
        c.updateRecommendedLocation = [this] { ++recommendedRefreshes; };
        c.appManager = &appManager;
        c.centre = &centre;
        return c;
    }
    // A model with fresh preferences and user, whose tracking lands in the fixture's recorder.
    std::unique_ptr<NotificationsListModel> makeModel() {
        return std::make_unique<NotificationsListModel>(collaborators(), AppPreferences(), User(),
                                                        test::trackerOver(tracking));
    }
    // Inserts into the managed context without saving, so a caller must save before a reload or a
    // reopened store can see it. Title, message and category are fixed; createdAt orders the rows.
    AppNotificationPtr stored(std::string id, std::string username, double createdAt, std::string type = "regular") {
        auto n = AppNotification::insert(store->managedObjectContext());
        n->setText("id", std::move(id));
        n->setText("username", std::move(username));
        n->setText("type", std::move(type));
        n->setText("title", "Title");
        n->setText("message", "Message");
        n->setText("category", "billing");
        n->setCreatedAt(Date{createdAt});
        return n;
    }

    test::TempDir dir;
    std::unique_ptr<CoreDataService> store;
    NotificationCenter centre;
    AppManager appManager;
    std::shared_ptr<test::RecordingVPN> vpn = std::make_shared<test::RecordingVPN>();
    std::shared_ptr<test::RecordingTracking> tracking = std::make_shared<test::RecordingTracking>();
    std::vector<std::string> opened, launched, segues;
    std::vector<ConnectRequest> connects;
    int recommendedRefreshes = 0;
};

// openURL accepts only a string that is wholly one http or https address with a host. Text around
// it, leading space, a second address, other schemes, a missing host or scheme, an empty string
// and non-strings are refused without calling the hook.
TEST_F(NotificationsListTest, OnlyAWholeWebAddressIsOpened) {
    auto model = makeModel();
    struct Case {
        std::any object;
        bool opens;
    };
    const std::vector<Case> cases = {
        {std::string("https://www.example.com/offer?x=1"), true},
        {std::string("http://example.com"), true},
        {std::string("see https://www.example.com/offer"), false},
        {std::string("https://www.example.com/offer now"), false},
        {std::string(" https://www.example.com"), false},
        {std::string("https://a.example https://b.example"), false},
        {std::string("file:///etc/passwd"), false},
        {std::string("javascript:alert(1)"), false},
        {std::string("ftp://example.com/x"), false},
        {std::string("https://"), false},
        {std::string("www.example.com"), false},
        {std::string(), false},
        {42, false},
        {std::any(), false},
    };
    for (const auto& c : cases) {
        // The pointer form of any_cast gives null for a non-string; it only labels the trace.
        const auto* text = std::any_cast<std::string>(&c.object);
        SCOPED_TRACE(text ? *text : "(not a text)");
        // Cleared for each case, so the count below belongs to this case alone.
        opened.clear();
        EXPECT_EQ(model->openURL(c.object), c.opens);
        // An accepted case opens exactly once.
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    }
}

// Paths, "..", doubled dots, other names and the empty string are all refused; only the exact
// identifier of our own program reaches the launcher.
TEST_F(NotificationsListTest, AnApplicationIsOpenedOnlyByTheIdentifierOfOneOfOurOwn) {
    auto model = makeModel();
    for (const char* name : {"../../../../bin/sh", "/usr/bin/xterm", "Calculator/../../tmp/x", "Safari", "..",
                             "com.morvex.mac.vpn/../../x", "com..morvex", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(model->openApp(std::string(name)));
    }
    // The streamed message is only built when the check fails, so front() is read only when the
    // vector holds an entry.
    EXPECT_TRUE(launched.empty()) << "a name from a push became a launch: " << launched.front();
    EXPECT_TRUE(model->openApp(std::string("com.morvex.mac.vpn")));
    EXPECT_EQ(launched, std::vector<std::string>{"com.morvex.mac.vpn"});

    // The default launcher starts nothing but our own program: a well-formed identifier of
    // another application is refused.
    NotificationsListModel::Collaborators c = collaborators();
    // With no launcher given, the model falls back to its default launcher.
    c.launchApplication = nullptr;
    NotificationsListModel withDefaults(c, AppPreferences(), User(), test::trackerOver(tracking));
    EXPECT_FALSE(withDefaults.openApp(std::string("org.example.other")));
}

// openScreen maps a page name to a tab number posted on the centre. Matching is case-sensitive;
// unknown names, the empty string and a non-string return false and post nothing. "settings" also
// performs the preferences segue.
TEST_F(NotificationsListTest, APageNameSwitchesTheWindowAndSettingsOpensThePreferences) {
    auto model = makeModel();
    std::vector<std::int64_t> tabs;
    // The observer stays registered while the token is in scope.
    auto token = centre.addObserver(BaseViewController::appShowControllerNotification, [&](const Notification& n) {
        if (const auto* tab = n.objectAs<std::int64_t>()) tabs.push_back(*tab);
    });
    struct Case {
        std::any screen;
        std::optional<std::int64_t> tab;
    };
    const std::vector<Case> cases = {
        {std::string("dashboard"), 0}, {std::string("locations"), 1}, {std::string("settings"), 2},
        {std::string("support"), 3},   {std::string("profile"), 4},   {std::string("refer-a-friend"), 5},
        {std::string("Settings"), std::nullopt}, {std::string("devices"), std::nullopt},
        {std::string(""), std::nullopt},         {2, std::nullopt},
    };
    for (const auto& c : cases) {
        tabs.clear();
        segues.clear();
        EXPECT_EQ(model->openScreen(c.screen), c.tab.has_value());
        EXPECT_EQ(tabs, c.tab ? std::vector<std::int64_t>{*c.tab} : std::vector<std::int64_t>{});
        // The optional equals 2 only when it holds a value and that value is 2.
        const bool settings = c.tab == 2;
        EXPECT_EQ(segues, settings ? std::vector<std::string>{"seguePreferences"} : std::vector<std::string>{});
    }
}

// Status 3 disconnects and status 2 cancels, each clearing lastVPNStateConnected. Any other status
// connects to the stored recommended server; with none stored, a refresh is requested and nothing
// is dialled.
TEST_F(NotificationsListTest, QuickConnectStopsATunnelOrConnectsToTheRecommendedLocation) {
    auto model = makeModel();
    vpn->status = 3;  // connected
    model->quickConnect();
    EXPECT_EQ(vpn->calls, std::vector<std::string>{"disconnectVPN"});
    EXPECT_FALSE(appManager.lastVPNStateConnected);

    appManager.lastVPNStateConnected = true;
    vpn->calls.clear();
    vpn->status = 2;  // connecting
    model->quickConnect();
    EXPECT_EQ(vpn->calls, std::vector<std::string>{"cancelVPN"});
    EXPECT_FALSE(appManager.lastVPNStateConnected);

    vpn->calls.clear();
    vpn->status = 1;  // neither: nothing stored yet, so a refresh is asked for and nothing dialled
    model->quickConnect();
    EXPECT_EQ(recommendedRefreshes, 1);
    EXPECT_TRUE(connects.empty());

    // A separate AppPreferences object, yet the model reads these defaults, as the connect below
    // shows.
    AppPreferences preferences;
    setEncodedServer(preferences.defaults(), std::make_shared<Server>("12", "Frankfurt", ServerType::City, "DE"),
                     AppPreferences::Key::recommendedServer);
    model->quickConnect();
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].server->id, "12");
    // A City server is connected to as a City.
    EXPECT_EQ(connects[0].connectVia, ZevuTypes::ConnectVia::City);
    // Still one refresh: with a server stored, none is requested.
    EXPECT_EQ(recommendedRefreshes, 1);
    EXPECT_TRUE(vpn->calls.empty());
}

// reload keeps the user's notices that are not closed and whose version range holds 2.0, newest
// first. future (min 3.0) and past (max 1.5) drop out, and an unset bound of 0 does not limit.
// That leaves new 300, current 250, old 100.
TEST_F(NotificationsListTest, TheListShowsTheUsersOpenNoticesForThisVersionNewestFirst) {
    auto& context = store->managedObjectContext();
    stored("old", "alice", 100);
    stored("new", "alice", 300);
    stored("bob's", "bob", 200);
    stored("closed", "alice", 400)->setClosed(true);
    stored("future", "alice", 500)->setAppVersions(3.0, 0);
    stored("past", "alice", 600)->setAppVersions(0, 1.5);
    stored("current", "alice", 250)->setAppVersions(1.0, 2.5);
    // reload fetches from the store, so the inserts must be saved first.
    ASSERT_TRUE(context.save());

    auto model = makeModel();
    model->reload(context, "alice", 2.0);
    std::vector<std::string> ids;
    for (int row = 0; row < model->rowCount(); ++row) {
        ids.push_back(model->data(model->index(row), NotificationsListModel::IdRole).toString().toStdString());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"new", "current", "old"}));
}

// The title label takes its colour from the page's appearance, which starts light, not from the
// application palette; setAppearance switches it.
TEST_F(NotificationsListTest, ThePageTitleTakesThePagesAppearanceNotTheApplications) {
    // The application in the dark look, the page in the light one its window draws.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    // A light text colour on the application palette, which the title must not inherit.
    dark.setColor(QPalette::WindowText, QColor(0xF1, 0xF3, 0xF5));
    QApplication::setPalette(dark);
    NotificationsController page(makeModel(), &store->managedObjectContext());
    auto* title = page.view()->findChild<QLabel*>("title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), appkit::colorNamed("HeadingText", appkit::Appearance::Light));
    page.setAppearance(appkit::Appearance::Dark);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), appkit::colorNamed("HeadingText", appkit::Appearance::Dark));
    // Restores the palette so later tests start from the original one.
    QApplication::setPalette(before);
}

// Rows are persistent (300) then offer (200). The offer's secondary action "shell" is unknown,
// returns false and leaves clicked unset. Its primary "screen" action posts its value and marks
// the notice clicked. A "persistant" notice cannot be closed. A reopened store shows both changes
// were saved to the file.
TEST_F(NotificationsListTest, ClosingAndCallsToActionAreKeptInTheStore) {
    auto& context = store->managedObjectContext();
    stored("persistent", "alice", 300, "persistant");
    auto offer = stored("offer", "alice", 200);
    offer->setText("ctaPrimaryTitle", "Open");
    offer->setText("ctaPrimaryAction", "screen");
    offer->setText("ctaPrimaryValue", "settings");
    offer->setText("ctaSecondaryTitle", "Run");
    offer->setText("ctaSecondaryAction", "shell");
    offer->setText("ctaSecondaryValue", "rm -rf /");
    ASSERT_TRUE(context.save());
    auto model = makeModel();
    model->reload(context, "alice", 1.0);
    // Row 0 is the persistent notice and row 1 the offer.
    ASSERT_EQ(model->rowCount(), 2);

    std::vector<std::string> posted;
    auto token = centre.addObserver(OpenScreenPushNotification, [&](const Notification& n) {
        if (const auto* s = n.objectAs<std::string>()) posted.push_back(*s);
    });
    // Arguments are row then button: 1 is the secondary button.
    EXPECT_FALSE(model->performCallToAction(1, 1, context)) << "an action we do not know does nothing";
    EXPECT_FALSE(offer->clicked());
    EXPECT_TRUE(model->performCallToAction(1, 0, context));
    EXPECT_EQ(posted, std::vector<std::string>{"settings"});
    EXPECT_TRUE(offer->clicked());

    EXPECT_FALSE(model->close(0, context)) << "a persistent notice has no close box";
    EXPECT_TRUE(model->close(1, context));
    EXPECT_EQ(model->rowCount(), 1);

    // Read back from the file by a new stack.
    store.reset();
    CoreDataService reopened(dir.path() / "store.sqlite");
    // This fetch returns closed notices too, so both come back.
    auto all = AppNotification::fetch(reopened.managedObjectContext(), "alice");
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    for (const auto& n : *all) {
        // Only the offer was closed and clicked; the persistent notice is neither.
        EXPECT_EQ(n->closed(), n->id() == "offer");
        EXPECT_EQ(n->clicked(), n->id() == "offer");
    }
}

// The inbox holds the entry points on the default centre, and the page's model posts there. A
// click therefore reaches the entry collaborators, which share the fixture's vectors with the
// page's model, so a doubled action would show twice.
TEST_F(NotificationsListTest, ThePageListsTheStoreAndTheUsersClicksReachTheEntryPoints) {
    appkit::Application app;
    User().setVpnUsername("alice");
    // Created now, so its day reads as today.
    auto welcome = stored("welcome", "alice", Date::now().secondsSince1970);
    welcome->setText("ctaPrimaryTitle", "Open");
    welcome->setText("ctaPrimaryAction", "url");
    welcome->setText("ctaPrimaryValue", "https://example.com");
    welcome->setText("ctaSecondaryTitle", "Support");
    welcome->setText("ctaSecondaryAction", "screen");
    welcome->setText("ctaSecondaryValue", "support");
    ASSERT_TRUE(store->managedObjectContext().save());
    // The entry points are the application's: the page's buttons post to them.
    NotificationsListModel::Collaborators entry = collaborators();
    entry.centre = &NotificationCenter::defaultCenter();
    NotificationsInbox inbox(NotificationsInbox::Hooks{entry, nullptr, &store->managedObjectContext()});
    inbox.install();

    appkit::Window window(QSize(760, 500));
    auto* page = new NotificationsController(makeModel(), &store->managedObjectContext());
    // Without this the page's model would post on the fixture's own centre, set in
    // collaborators().
    page->model().collaborators().centre = &NotificationCenter::defaultCenter();
    window.setContentViewController(page);
    window.show();

    NotificationListView* list = page->listView();
    ASSERT_TRUE(list && list->isVisible());
    ASSERT_EQ(list->model()->rowCount(), 1);
    const auto texts = NotificationCardDelegate::textsOf(list->model()->index(0, 0));
    EXPECT_EQ(texts.title, "Title");
    EXPECT_EQ(texts.day.toStdString(), localized("date.relative.today"));
    EXPECT_FALSE(page->view()->findChild<QLabel*>("emptyText")->isVisible());
    using Part = NotificationListView::Part;
    // The clicks below aim at this rect, so it must exist.
    ASSERT_FALSE(list->partRect(0, Part::Primary).isEmpty());

    // A press on the button released elsewhere is no click.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, list->partRect(0, Part::Primary).center());
    // Released on the card outside the button, so no action runs.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, list->partRect(0, Part::Card).topLeft() + QPoint(4, 4));
    EXPECT_TRUE(opened.empty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partRect(0, Part::Primary).center());
    // One entry: the page posts, and only the entry point opens.
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com"}) << "carried out once, by the entry point";
    EXPECT_TRUE(welcome->clicked());
    std::vector<std::int64_t> tabs;
    auto token = NotificationCenter::defaultCenter().addObserver(BaseViewController::appShowControllerNotification,
                                                                 [&](const Notification& n) {
                                                                     if (const auto* tab = n.objectAs<std::int64_t>()) tabs.push_back(*tab);
                                                                 });
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partRect(0, Part::Secondary).center());
    // "support" is tab 3.
    EXPECT_EQ(tabs, std::vector<std::int64_t>{3}) << "the secondary button's page";

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partRect(0, Part::Close).center());
    EXPECT_EQ(list->model()->rowCount(), 0);
    // With no rows the list hides and the empty text shows.
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(page->view()->findChild<QLabel*>("emptyText")->isVisible());
    EXPECT_TRUE(welcome->closed());
}

// Cards as high as their texts: a long message wraps at the card's width and makes its card
// taller, and a narrower page wraps it again; the buttons and the close box sit inside the card.
TEST_F(NotificationsListTest, CardsGrowWithTheirWrappedTextsAndKeepTheirPartsInside) {
    // Widgets need a running application object.
    appkit::Application app;
    User().setVpnUsername("alice");
    stored("short", "alice", 300)->setText("ctaPrimaryTitle", "Open");
    auto longOne = stored("long", "alice", 200);
    // A 40-character unbroken word, then 120 repeats of "word ", wrap onto many lines.
    longOne->setText("message", std::string(40, 'w') + " " + QString("word ").repeated(120).toStdString());
    longOne->setText("ctaPrimaryTitle", "Renew now");
    longOne->setText("ctaSecondaryTitle", "Later");
    // A "persistant" notice has no close box.
    stored("persistent", "alice", 100, "persistant");
    ASSERT_TRUE(store->managedObjectContext().save());

    appkit::Window window(QSize(760, 500));
    auto* page = new NotificationsController(makeModel(), &store->managedObjectContext());
    window.setContentViewController(page);
    window.show();
    NotificationListView* list = page->listView();
    // Rows are short (300), long (200), persistent (100).
    ASSERT_EQ(list->model()->rowCount(), 3);
    // Lets pending layout finish before the cards are measured.
    test::drain();
    using Part = NotificationListView::Part;
    const auto height = [&](int row) { return list->partRect(row, Part::Card).height(); };
    EXPECT_GT(height(1), 2 * height(0)) << "the long message wraps onto many lines";
    for (int row = 0; row < 3; ++row) {
        const QRect card = list->partRect(row, Part::Card);
        for (Part part : {Part::Primary, Part::Secondary, Part::Close}) {
            const QRect r = list->partRect(row, part);
            // An empty rect means the card lacks that part.
            if (!r.isEmpty()) {
                EXPECT_TRUE(card.contains(r)) << "row " << row;
            }
        }
        if (row < 2) {
            // Strictly below the next card's top, so there is a gap between cards.
            EXPECT_LT(card.bottom(), list->partRect(row + 1, Part::Card).top()) << "cards do not overlap";
        }
    }
    EXPECT_TRUE(list->partRect(2, Part::Close).isEmpty()) << "a persistent notice has no close box";
    // The short notice has only a primary title.
    EXPECT_TRUE(list->partRect(0, Part::Secondary).isEmpty()) << "a button the notice does not have";
    EXPECT_FALSE(list->partRect(1, Part::Secondary).isEmpty());

    const int wide = height(1);
    window.resize(QSize(520, 500));
    // The resize lays out later, so the test waits for the card to grow.
    ASSERT_TRUE(test::waitUntil([&] { return height(1) > wide; })) << "a narrower page wraps the message again";
}

}  // namespace
}  // namespace morvex
