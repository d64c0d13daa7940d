// The locations page driven as a user would: a country's cities open on page 1, the city list's
// order and back button, a city row's click, and the header's ping refresh. (The country lists'
// arrows that open them are driven with those lists.)
#include <QDateTime>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "app/Storyboards.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "appkit/WindowController.h"
#include "ui/kit/PreferencesSegue.h"
#include "catalog/CountriesModel.h"
#include "catalog/LocationLists.h"
#include "flows/MorvexVPNService.h"
#include "foundation/NotificationCenter.h"
#include "state/AppPreferences.h"
#include "state/PreservedPreferences.h"
#include "ui/dashboard/DashboardTestSupport.h"
#include "ui/locations/LeftPanelViewController.h"
#include "ui/kit/ProtocolsAlertViewController.h"
#include "ui/locations/CitiesViewController.h"
#include "ui/locations/ExploreTabViewController.h"

namespace morvex {
namespace {

using Type = ZevuDataFetcherTypes::ServerType;
using ServerList = ZevuDataFetcherTypes::ServerList;

// Builds a German city row with a given latency. The three cities in SetUp get 80, 120 and 15, so
// their insertion order (Munich, Berlin, Frankfurt), name order (Berlin, Frankfurt, Munich) and
// latency order (Frankfurt, Munich, Berlin) all differ.
ZevuDataFetcherTypes::ServerPtr city(std::string id, std::string name, std::int64_t latency) {
    auto c = test::location(std::move(id), std::move(name), Type::City, "DE");
    c->latency = latency;
    return c;
}

// Reduces a server list to its names so that a whole order can be checked with one EXPECT_EQ.
std::vector<std::string> names(const ServerList& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s->name);
    return out;
}

// The location a list row draws.
std::string rowName(const QModelIndex& index) {
    // The row model hands out its server as a raw pointer through ServerRole. A row without one
    // yields an empty name, so a missing server shows up as a failed comparison and not as a null
    // dereference.
    const auto* server = static_cast<const ZevuDataFetcherTypes::Server*>(index.data(LocationRowsModel::ServerRole).value<const void*>());
    return server ? std::string(server->name) : std::string();
}

class ExploreTabTest : public test::AlertTest {
protected:
    // The storyboards are registered before any controller is built, because the explore tab's
    // left panel is expected to be a storyboard scene.
    void SetUp() override {
        test::AlertTest::SetUp();
        registerStoryboards();
        // Germany's cities are stored in neither name nor latency order, so any sorted result
        // proves that a sort ran.
        germany->servers = ServerList{city("3", "Munich", 80), city("1", "Berlin", 120), city("2", "Frankfurt", 15)};
    }
    // Each test gets a fresh fixture, so changes to Germany's server list never carry over between
    // tests.
    ZevuDataFetcherTypes::ServerPtr germany = test::location("DE", "Germany", Type::Country, "DE");
};

TEST_F(ExploreTabTest, ACountrysCitiesOpenOnTheCityPageAndBackGoesToTheCountries) {
    ExploreTabViewController explore;
    // The view is shown and its appearance callbacks are called by hand, without a window. A fresh
    // tab is expected to start on the country page.
    explore.view()->resize(688, 500);
    explore.view()->show();
    explore.viewWillAppear();
    explore.viewDidAppear();
    EXPECT_EQ(explore.selectedTabViewItemIndex(), ExploreTabViewController::Countries);
    // Child controllers are looked up by the tab enum. The cities page already exists before any
    // country has been opened.
    auto* cities = qobject_cast<CitiesViewController*>(explore.childViewControllerAt(ExploreTabViewController::Cities));
    ASSERT_NE(cities, nullptr);

    // Opening a country switches to the cities page and hands that country's servers to the page's
    // model.
    explore.showCities(germany);

    EXPECT_EQ(explore.selectedTabViewItemIndex(), ExploreTabViewController::Cities);
    EXPECT_EQ(explore.citiesCountryName(), "Cities / Germany");
    EXPECT_EQ(cities->model().countryName(), "Cities / Germany");
    ASSERT_TRUE(cities->model().contentWithCities());
    // The model keeps the insertion order (Munich, Berlin, Frankfurt). Sorting shows only in the
    // arranged objects, which the next test checks.
    EXPECT_EQ(names(*cities->model().contentWithCities()), (std::vector<std::string>{"Munich", "Berlin", "Frankfurt"}));
    EXPECT_EQ(cities->titleLabel()->text(), QStringLiteral("Cities / Germany"));
    EXPECT_EQ(cities->tableView()->model()->rowCount(), 3);

    // The page's back button returns the tab to the country page.
    QTest::mouseClick(cities->backButton(), Qt::LeftButton);
    EXPECT_EQ(explore.selectedTabViewItemIndex(), ExploreTabViewController::Countries);

    // A country with an empty server list still opens the cities page. The page has no rows and
    // shows the new country's name, so it is refilled and does not keep Germany's three rows.
    auto empty = test::location("LU", "Luxembourg", Type::Country, "LU");
    empty->servers = ServerList{};
    explore.showCities(empty);
    EXPECT_EQ(explore.selectedTabViewItemIndex(), ExploreTabViewController::Cities);
    EXPECT_EQ(cities->tableView()->model()->rowCount(), 0);
    EXPECT_EQ(cities->titleLabel()->text(), QStringLiteral("Cities / Luxembourg"));
}

TEST_F(ExploreTabTest, TheCityOrderFollowsTheChoiceUntilThePageShowsAgain) {
    CitiesViewController cities;
    cities.model().setContentWithCities(germany->servers);
    cities.view()->resize(460, 400);
    cities.view()->show();
    cities.viewWillAppear();
    // With no ping preference set, the first sort button is checked and orders by name.
    EXPECT_EQ(names(cities.arrangedObjects()), (std::vector<std::string>{"Berlin", "Frankfurt", "Munich"})) << "ping is off";
    EXPECT_TRUE(cities.sortButton(0)->isChecked());

    // The second sort button orders by latency: 15, 80 and 120 give Frankfurt, Munich, Berlin.
    QTest::mouseClick(cities.sortButton(1), Qt::LeftButton);
    EXPECT_EQ(names(cities.arrangedObjects()), (std::vector<std::string>{"Frankfurt", "Munich", "Berlin"}));
    EXPECT_TRUE(cities.sortButton(1)->isChecked());
    // The table's rows follow the arranged order, so row 0 is the lowest-latency city.
    const QModelIndex first = cities.tableView()->model()->index(0, 0);
    EXPECT_EQ(rowName(first), "Frankfurt") << "the rows follow the order";
    // A city row has a star but no arrow. Arrows only open a country's cities.
    EXPECT_TRUE(cities.tableView()->partRect(first, LocationListView::Part::Arrow).isEmpty()) << "a city has no arrow";
    EXPECT_FALSE(cities.tableView()->partRect(first, LocationListView::Part::Star).isEmpty());

    // A second viewWillAppear resets the order to the name sort. The chosen order therefore lasts
    // only until the page shows again.
    cities.viewWillAppear();
    EXPECT_EQ(names(cities.arrangedObjects()), (std::vector<std::string>{"Berlin", "Frankfurt", "Munich"}));
}

TEST_F(ExploreTabTest, AFavouriteCityShowsItsStarFilledEvenWhenTheCatalogueCopyDoesNotKnowAndAStarAddsACity) {
    // The stored favourite is a separate object from the catalogue's Frankfurt, whose own favorite
    // flag is never set. The filled star must therefore come from the stored list.
    PreservedPreferences().setFavorites(ServerList{city("2", "Frankfurt", 15)});
    CitiesViewController cities;
    cities.model().setContentWithCities(germany->servers);
    cities.view()->show();
    cities.viewWillAppear();
    // Only Frankfurt's row may report FavoriteRole as true. The streamed row name tells which row
    // failed.
    for (int row = 0; row < cities.tableView()->model()->rowCount(); ++row) {
        const QModelIndex index = cities.tableView()->model()->index(row, 0);
        EXPECT_EQ(index.data(LocationRowsModel::FavoriteRole).toBool(), rowName(index) == "Frankfurt") << rowName(index);
    }

    // A city's star adds it beside the one stored.
    LocationListView* table = cities.tableView();
    // Munich's row is found by name, because the displayed order is the controller's sort and not
    // the insertion order.
    int munich = -1;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        if (rowName(table->model()->index(row, 0)) == "Munich") munich = row;
    ASSERT_GE(munich, 0);
    // Clicks the centre of the star part of Munich's row, in viewport coordinates.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->partRect(table->model()->index(munich, 0), LocationListView::Part::Star).center());
    std::vector<std::string> stored;
    for (const auto& f : PreservedPreferences().favorites()) stored.push_back(f->name);
    // The store's order is not part of the contract, so the names are sorted before they are
    // compared.
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"Frankfurt", "Munich"}));
}

TEST_F(ExploreTabTest, ACityClickConnectsOnlyAfterTheAccountCheckAndNeverStaysSelected) {
    PreservedPreferences prefs;
    // The protocol is fixed to UDP instead of automatic, and the OpenVPN extension is left
    // awaiting approval. This setup is what lets the connect path stop at the protocol alert.
    prefs.setAutomaticProtocol(false);
    prefs.setSelectedProtocol(VPNProtocol::UDP);
    AppPreferences().setOpenVPNSystemExtensionStatus(SystemExtensionStatus::AwaitingApproval);
    // The controller lives inside a window so that a sheet can be attached and then checked
    // through attachedSheet.
    appkit::Window window(QSize(460, 400));
    auto* cities = new CitiesViewController;
    int asked = 0;
    bool allowed = false;
    // The comma operator counts the call first and then returns the current value of allowed. The
    // test can flip the answer between clicks.
    cities->accountGate = [&] { return ++asked, allowed; };
    cities->model().setContentWithCities(germany->servers);
    window.setContentViewController(cities);
    window.show();
    cities->viewWillAppear();
    LocationListView* table = cities->tableView();
    // Clicks the middle of a row's visual rectangle, not a star or arrow part.
    auto clickRow = [&](int row) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 0)).center());
    };

    // A refused account check asks the gate exactly once, attaches no sheet and leaves no row
    // selected.
    clickRow(0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(window.attachedSheet(), nullptr) << "a refused account connects nothing";
    EXPECT_FALSE(table->selectionModel()->hasSelection());

    // With the account allowed the city goes to the list's connect, which here stops at the
    // protocol whose extension is not ready and names it.
    allowed = true;
    clickRow(1);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(table->selectionModel()->hasSelection());
    // The alert is found as a child of the cities controller once its sheet is attached to the
    // window.
    ASSERT_NE(window.attachedSheet(), nullptr);
    auto* alert = cities->findChild<ProtocolsAlertViewController*>();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->alertMessage->text().contains(QStringLiteral("UDP"))) << alert->alertMessage->text().toStdString();
}

TEST_F(ExploreTabTest, TheHeaderShowsTheLastPingAndItsRefreshFollowsThePreference) {
    PreservedPreferences prefs;
    // Ping is enabled here, so the header's refresh button starts out visible.
    prefs.setEnablePing(true);
    ExploreController header;
    header.view()->show();
    header.viewWillAppear();
    // Before any ping run, lastPing holds "N/A".
    EXPECT_EQ(header.lastPing.value(), "N/A") << "before any ping run";
    EXPECT_TRUE(header.refreshButton()->isVisible());

    int asked = 0;
    // The observer counts each refreshPingValues post. Its token stays in scope for the rest of
    // the test.
    auto token = NotificationCenter::defaultCenter().addObserver(locationNotifications::refreshPingValues,
                                                                 [&](const Notification&) { ++asked; });
    // One click posts exactly one refresh request and puts the header into the refreshing state.
    QTest::mouseClick(header.refreshButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(header.refreshing.value());

    // Only the day, year and 24-hour time are matched, so the month's wording is never checked.
    const QDateTime ran(QDate(2024, 12, 30), QTime(21, 5));
    prefs.setPingedAt(Date{static_cast<double>(ran.toSecsSinceEpoch())});
    // Posting pingedAtChanged ends the refreshing state, and the header reformats the stored time
    // into lastPing.
    NotificationCenter::defaultCenter().post(locationNotifications::pingedAtChanged);
    EXPECT_FALSE(header.refreshing.value());
    ASSERT_TRUE(header.lastPing.value());
    EXPECT_NE(header.lastPing.value()->find("30, 2024 21:05"), std::string::npos)
        << *header.lastPing.value() << ": the calendar year and the 24-hour clock";

    // A payload that is not a bool leaves the button as it is. Only a false flag hides it.
    NotificationCenter::defaultCenter().post(locationNotifications::enablePingChanged, std::string("no"));
    EXPECT_TRUE(header.refreshButton()->isVisible()) << "a notification without a flag changes nothing";
    NotificationCenter::defaultCenter().post(locationNotifications::enablePingChanged, false);
    EXPECT_FALSE(header.refreshButton()->isVisible());
}

TEST_F(ExploreTabTest, ARefreshThatEndsWithoutAPingRunLeavesPingingAndEnablesTheButtonAgain) {
    PreservedPreferences prefs;
    prefs.setEnablePing(true);
    ExploreController header;
    header.view()->show();
    header.viewWillAppear();
    // The header counts as waiting while it reports refreshing or keeps its button disabled. Both
    // must clear when a run ends.
    const auto waiting = [&] { return header.refreshing.value() || !header.refreshButton()->isEnabled(); };
    // The localized text that the last-ping label shows while a run is in progress.
    const std::string pinging = localized("explore.pinging");

    // No catalogue listens: nothing would ever end the run.
    QTest::mouseClick(header.refreshButton(), Qt::LeftButton);
    // With no listener, the click never leaves the header waiting or showing the pinging text.
    EXPECT_FALSE(waiting());
    EXPECT_NE(header.lastPingLabel()->text().toStdString(), pinging);

    // The country list's catalogue, whose countries cannot be fetched (no SDK to ask).
    CountriesModel catalogue(MorvexVPNService::makeZevu().locationEngine(),
                             ZevuDataFetcher(PreservedPreferences(), AppPreferences(), nullptr, EventTracker()),
                             PreservedPreferences(), EventTracker());
    // The catalogue only reacts to the refresh once addObservers has registered it, so this click
    // starts a run that then fails.
    catalogue.addObservers();
    QTest::mouseClick(header.refreshButton(), Qt::LeftButton);
    // waitUntil polls until the failed run clears both parts of the waiting state. lastPing stays
    // "N/A" because no run succeeded.
    ASSERT_TRUE(test::waitUntil([&] { return !waiting(); })) << "the failed run ends the waiting";
    EXPECT_NE(header.lastPingLabel()->text().toStdString(), pinging);
    EXPECT_EQ(header.lastPing.value(), "N/A") << "no run succeeded";
}

TEST_F(ExploreTabTest, TheFavouritesPanelSitsBesideThePagesAndItsStarRemovesAFavourite) {
    auto france = test::location("fr", "France", Type::Country, "FR");
    // France is marked as a favourite both on the object itself and in the store.
    france->favorite = true;
    PreservedPreferences().setFavorites(ServerList{france});
    ExploreTabViewController explore;
    explore.view()->resize(688, 500);
    explore.view()->show();
    explore.viewWillAppear();
    auto* panel = qobject_cast<LeftPanelViewController*>(explore.leftPanel());
    ASSERT_NE(panel, nullptr) << "the panel is the storyboard's scene";
    EXPECT_EQ(panel->identifier(), ExploreTabViewController::kLeftPanelScene);
    LocationListView* table = panel->tableView();
    // The panel fills its rows later, so the test polls until there are two rows. The favourite
    // sits at index 1.
    ASSERT_TRUE(test::waitUntil([&] { return table->model()->rowCount() == 2; }));
    // Mapped into the explore view's coordinates, the panel's left edge lies left of the header's,
    // so the panel sits beside the pages.
    EXPECT_LT(table->mapTo(explore.view(), QPoint(0, 0)).x(), explore.header()->view()->mapTo(explore.view(), QPoint(0, 0)).x());

    const QModelIndex favourite = table->model()->index(1, 0);
    EXPECT_EQ(static_cast<ListItem::RowType>(favourite.data(LocationRowsModel::RowTypeRole).toInt()), ListItem::RowType::Favorite);
    EXPECT_TRUE(favourite.data(LocationRowsModel::FavoriteRole).toBool()) << "a favourite's star is drawn filled";
    // Clicking the star removes France from the store at once.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->partRect(favourite, LocationListView::Part::Star).center());
    EXPECT_TRUE(PreservedPreferences().favorites().empty());
    // The panel only redraws later, after the store's notification. Row 1 becomes a note while the
    // row count stays at two.
    ASSERT_TRUE(test::waitUntil([&] {
        return table->model()->rowCount() == 2 &&
               static_cast<LocationRowsModel::Kind>(table->model()->index(1, 0).data(LocationRowsModel::KindRole).toInt()) ==
                   LocationRowsModel::Kind::Note;
    })) << "the panel redraws from the store's notification";
}

TEST_F(ExploreTabTest, ThePanelOpensThePreferencesOnTheProtocolPage) {
    // Each destination window gets a tab controller with three plain pages, so the preferences
    // segue has a protocol page to select.
    auto makeWindow = [] {
        auto window = std::make_unique<appkit::WindowController>();
        auto* pages = new appkit::TabViewController;
        for (int i = 0; i < 3; ++i) pages->addChildViewController(new appkit::ViewController);
        window->setContentViewController(pages);
        return window;
    };
    auto pagesOf = [](appkit::WindowController& w) { return qobject_cast<appkit::TabViewController*>(w.contentViewController()); };
    LeftPanelViewController panel;
    auto preferences = makeWindow();
    // The segue is named by kSeguePreferences, with the panel as its source and the window
    // controller as its destination. prepareForSegue selects the protocol tab on the destination's
    // tab controller.
    appkit::StoryboardSegue segue(std::string(kSeguePreferences), &panel, preferences.get(), appkit::SegueKind::Show, {});
    panel.prepareForSegue(segue, {});
    EXPECT_EQ(pagesOf(*preferences)->selectedTabViewItemIndex(), kPreferencesProtocolTab);

    auto other = makeWindow();
    // A segue with any other identifier leaves the destination on its first page.
    appkit::StoryboardSegue elsewhere("segueElsewhere", &panel, other.get(), appkit::SegueKind::Show, {});
    panel.prepareForSegue(elsewhere, {});
    EXPECT_EQ(pagesOf(*other)->selectedTabViewItemIndex(), 0) << "other segues are left alone";
}

}  // namespace
}  // namespace morvex
