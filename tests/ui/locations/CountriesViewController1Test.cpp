// The sectioned country list (the explore tab's third page) on a shown window over the simulated
// SDK and a cached catalogue: its segments and rows, the filter and sort, what a row click does
// (the user's dedicated IP held by another session offers the sheet that ends that session), the
// star, search and the way back.
#include "ui/locations/CountriesTestSupport.h"

#include "foundation/Bundle.h"
#include "support/LanguageShown.h"

namespace morvex {
namespace {

// Adds helpers for the sectioned controller to the shared country-list fixture. Each helper reads
// the sectioned member, so a test first calls showSectioned or takes that controller from the
// explore page.
class CountriesViewController1Test : public CountriesViewControllerTest {
protected:
    // Replaces any earlier window, so a loop that calls it again starts over with a new
    // controller. The controller gets a factory that calls makeModel rather than a model made
    // here.
    CountriesViewController1* showSectioned() {
        window = std::make_unique<appkit::Window>(QSize(760, 500));
        sectioned = new CountriesViewController1([this] { return makeModel(); });
        window->setContentViewController(sectioned);
        window->show();
        // The wait uses EXPECT, so a catalogue that never reaches four locations records a failure
        // but the test goes on. Four is the cached catalogue: Germany, France, United Arab
        // Emirates and Azerbaijan.
        EXPECT_TRUE(test::waitUntil([&] { return sectioned->locations.size() == 4; })) << "the catalogue loads";
        return sectioned;
    }
    // Keeps the list's order, so comparing the result to a vector checks the sort as well as which
    // locations are there.
    std::vector<std::string> names(const ZevuDataFetcherTypes::ServerList& list) const {
        std::vector<std::string> out;
        for (const auto& s : list) out.push_back(s->name);
        return out;
    }
    // Scans every row the controller reports and returns the first whose server has that name, or
    // -1 when none has it. Callers use -1 to prove that a location left the list.
    int sectionedRowNamed(const std::string& name) const {
        // objectValue gives no server for a row that holds none, such as an empty list's message
        // row, so the null test comes before the name is read.
        for (int row = 0; row < sectioned->numberOfRows(); ++row)
            if (const auto server = sectioned->objectValue(row); server && server->name == name) return row;
        return -1;
    }
    // Where the parts of a row of the sectioned list are drawn.
    LocationRowDelegate::Layout sectionedParts(int row) const {
        LocationListView* table = sectioned->tableView;
        // The rectangles come from the row's visual rect, which is in viewport coordinates, so
        // their centres can be clicked on the viewport as they are. A part the row does not draw
        // comes back empty.
        return LocationRowDelegate::layout(table->visualRect(table->model()->index(row, 0)), *table->rows()->rowAt(row));
    }
    QColor segmentText(int tag) const {
        // Tags 0, 1 and 2 are All, Favorites and Recents; any other tag reads past the array. The
        // tests find the marked segment by a white label text.
        QLabel* labels[] = {sectioned->segmentView()->lblAll(), sectioned->segmentView()->lblFavorites(),
                            sectioned->segmentView()->lblRecents()};
        return labels[tag]->palette().color(QPalette::WindowText);
    }

    // Not owned here. It stays null until showSectioned runs or a test takes the controller from
    // the explore page.
    CountriesViewController1* sectioned = nullptr;
};

TEST_F(CountriesViewController1Test, SegmentsShowTheirListsAndAnEmptyListShowsItsEmptyRow) {
    showSectioned();
    // With no sort chosen, the list comes in popularity order, and the table model holds the same
    // four rows.
    EXPECT_EQ(names(sectioned->locations),
              (std::vector<std::string>{"Germany", "France", "United Arab Emirates", "Azerbaijan"}))
        << "by popularity";
    EXPECT_EQ(sectioned->tableView->model()->rowCount(), 4);

    // Segment 1 is Favorites. Nothing is stored yet, so that list is empty and the search box is
    // hidden with it.
    QTest::mouseClick(sectioned->segmentView()->segment(1), Qt::LeftButton);
    EXPECT_EQ(sectioned->filterType, CountriesViewController1::Filter::Favorites);
    EXPECT_FALSE(sectioned->searchBox->isVisible());
    ASSERT_EQ(sectioned->numberOfRows(), 1);
    EXPECT_EQ(static_cast<LocationRowsModel::Kind>(sectioned->tableView->model()->index(0, 0).data(LocationRowsModel::KindRole).toInt()),
              LocationRowsModel::Kind::Message)
        << "an empty list's one row says so";
    EXPECT_FALSE(sectioned->shouldSelectRow(0)) << "the empty row is not selectable";

    // The two favourites are stored after the controller loaded. The second click on the same
    // segment is what reads them, giving two rows.
    storeFavorites(2);
    QTest::mouseClick(sectioned->segmentView()->segment(1), Qt::LeftButton);
    EXPECT_EQ(sectioned->numberOfRows(), 2);

    QTest::mouseClick(sectioned->segmentView()->segment(0), Qt::LeftButton);
    EXPECT_TRUE(sectioned->searchBox->isVisible());
    EXPECT_EQ(sectioned->tableView->model()->rowCount(), 4);
}

TEST_F(CountriesViewController1Test, EachSegmentsRowsShowTheStarArrowAndTagOfTheirKind) {
    auto germany = location("DE", "Germany");
    germany->favorite = true;
    germany->p2p = true;
    auto azerbaijan = location("AZ", "Azerbaijan");
    azerbaijan->favorite = true;
    // Both lists are written before showSectioned, so the controller reads them when it loads.
    // Only the stored Germany is marked P2P, and the favourites case checks its tag.
    PreservedPreferences().setFavorites(ZevuDataFetcherTypes::ServerList{germany, azerbaijan});
    PreservedPreferences().setRecents(ZevuDataFetcherTypes::ServerList{location("AE", "United Arab Emirates")});
    showSectioned();
    const int allGermany = sectionedRowNamed("Germany");
    ASSERT_GE(allGermany, 0);
    // The All rows come from the catalogue, so the All case's missing tag is not caused by a
    // location without P2P.
    ASSERT_TRUE(sectioned->objectValue(allGermany)->p2p) << "the catalogue's Germany allows P2P";

    const struct {
        int segment;
        std::string name;
        bool p2p, star, arrow;
    } cases[] = {
        // All: the star before the arrow's slot, the arrow only for a country with cities, no tag
        // (France allows P2P too).
        {0, "Germany", false, true, true},
        {0, "France", false, true, false},
        // Favourites: the tag of a location that allows P2P, no arrow.
        {1, "Germany", true, true, false},
        {1, "Azerbaijan", false, true, false},
        // Recents: the flag and the name only.
        {2, "United Arab Emirates", false, false, false},
    };
    // Each case clicks its segment before looking up the row, because the same name sits at a
    // different row in each segment's list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " on segment " + std::to_string(c.segment));
        QTest::mouseClick(sectioned->segmentView()->segment(c.segment), Qt::LeftButton);
        const int row = sectionedRowNamed(c.name);
        ASSERT_GE(row, 0);
        const auto parts = sectionedParts(row);
        EXPECT_EQ(!parts.p2p.isEmpty(), c.p2p);
        EXPECT_EQ(!parts.star.isEmpty(), c.star);
        EXPECT_EQ(!parts.arrow.isEmpty(), c.arrow);
        // The order is compared only when both parts are drawn, since an empty rectangle has no
        // meaningful edge.
        if (c.star && c.arrow) {
            EXPECT_LT(parts.star.right(), parts.arrow.left()) << "the star comes before the arrow";
        }
    }
}

TEST_F(CountriesViewController1Test, AnEmptyListSaysWhyInItsOneRow) {
    showSectioned();
    // Returns the text of the single message row, or a marker when the table holds anything else,
    // so a failed comparison shows what went wrong.
    const auto message = [&]() -> std::string {
        const QModelIndex first = sectioned->tableView->model()->index(0, 0);
        if (sectioned->tableView->model()->rowCount() != 1 ||
            static_cast<LocationRowsModel::Kind>(first.data(LocationRowsModel::KindRole).toInt()) != LocationRowsModel::Kind::Message)
            return "(no message row)";
        return first.data().toString().toStdString();
    };
    QTest::mouseClick(sectioned->segmentView()->segment(1), Qt::LeftButton);
    EXPECT_EQ(message(), localized("empty.favorites"));
    QTest::mouseClick(sectioned->segmentView()->segment(2), Qt::LeftButton);
    EXPECT_EQ(message(), localized("empty.recents"));
    QTest::mouseClick(sectioned->segmentView()->segment(0), Qt::LeftButton);
    // The search runs on the All segment; "zzz" matches none of the four names.
    QTest::keyClicks(sectioned->searchField, QStringLiteral("zzz"));
    EXPECT_EQ(message(), localized("empty.locations")) << "a search without matches";
    // The port-forwarding and P2P lists are lists of locations too.
    for (const auto filter : {CountriesViewController1::Filter::PF, CountriesViewController1::Filter::P2P}) {
        // The filter is set directly, then sortSelected(1) rebuilds the list under it. These
        // filters must show the same message as the all list.
        sectioned->filterType = filter;
        sectioned->sortSelected(1);
        EXPECT_EQ(message(), localized("empty.locations")) << static_cast<int>(filter);
    }
}

TEST_F(CountriesViewController1Test, ACountrysArrowOpensItsCitiesOnTheLocationsPage) {
    ExploreTabViewController* explore = showExplore();
    ASSERT_NE(explore, nullptr);
    auto* countries = qobject_cast<CountriesViewController*>(explore->childViewControllerAt(ExploreTabViewController::Countries));
    ASSERT_NE(countries, nullptr);
    QTest::mouseClick(countries->btnSections, Qt::LeftButton);
    sectioned = qobject_cast<CountriesViewController1*>(explore->childViewControllerAt(ExploreTabViewController::Sectioned));
    ASSERT_NE(sectioned, nullptr);
    // This controller was made by the explore page, not by showSectioned, so the catalogue is
    // waited for again.
    ASSERT_TRUE(test::waitUntil([&] { return sectioned->locations.size() == 4; })) << "the catalogue loads";
    const int germany = sectionedRowNamed("Germany");
    ASSERT_GE(germany, 0);
    const QRect arrow = sectionedParts(germany).arrow;
    ASSERT_FALSE(arrow.isEmpty());
    // Only the centre of Germany's arrow is clicked, which tests the arrow part rather than the
    // row.
    QTest::mouseClick(sectioned->tableView->viewport(), Qt::LeftButton, {}, arrow.center());
    EXPECT_EQ(explore->selectedTabViewItemIndex(), ExploreTabViewController::Cities);
    EXPECT_EQ(explore->citiesCountryName(), std::optional<std::string>("Cities / Germany"));
    // The SDK is settled before the preferences are read. No stored last connection shows that the
    // row's own action never ran.
    test::settleWithSdk();
    EXPECT_FALSE(AppPreferences().lastConnection()) << "the arrow is not the row";
}

TEST_F(CountriesViewController1Test, TheMarkedSegmentIsTheOneOfTheListShown) {
    showSectioned();
    // The cases run Recents, Favorites, All, so each click moves to a segment other than the one
    // before.
    const struct {
        int tag;
        CountriesViewController1::Filter shown;
    } cases[] = {{2, CountriesViewController1::Filter::Recents},
                 {1, CountriesViewController1::Filter::Favorites},
                 {0, CountriesViewController1::Filter::All}};
    for (const auto& c : cases) {
        QTest::mouseClick(sectioned->segmentView()->segment(c.tag), Qt::LeftButton);
        ASSERT_EQ(sectioned->filterType, c.shown);
        // Appearing again marks the segment of the list shown, not the one numbered like the filter.
        sectioned->viewWillAppear();
        // Exactly one label may be white: the one of the segment just clicked.
        for (int tag = 0; tag < 3; ++tag)
            EXPECT_EQ(segmentText(tag) == QColor(Qt::white), tag == c.tag) << "tag " << tag << " while showing " << c.tag;
    }
}

TEST_F(CountriesViewController1Test, TheP2PFilterKeepsOrderOnAndRebuildsInTheCurrentSortOff) {
    showSectioned();
    // Choice 0 picks the alphabetical order, which the next steps keep or restore.
    sectioned->sortSelected(0);
    EXPECT_EQ(names(sectioned->locations),
              (std::vector<std::string>{"Azerbaijan", "France", "Germany", "United Arab Emirates"}));
    // Turning the filter on narrows the list already shown, so the two P2P locations keep their
    // alphabetical places.
    sectioned->filterApplied(true);
    EXPECT_EQ(names(sectioned->locations), (std::vector<std::string>{"France", "Germany"})) << "previous order kept";
    // Turning it off can't widen a narrowed list, so the list is rebuilt from the catalogue in the
    // sort in use. That sort is alphabetical, not the popularity of the first load.
    sectioned->filterApplied(false);
    EXPECT_EQ(names(sectioned->locations),
              (std::vector<std::string>{"Azerbaijan", "France", "Germany", "United Arab Emirates"}))
        << "rebuilt alphabetically, the order in use";
    // One event per filter change: the first names the P2P filter, the second reports no filter
    // selected.
    const auto events = analytics->named("app_filter_list");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].second.at("selected_filters_list"), Value("p2p"));
    EXPECT_EQ(events[1].second.at("selected_filters_list"), Value(""));

    // A choice in the sort sheet reorders the list shown.
    QTest::mouseClick(sectioned->btnSort, Qt::LeftButton);
    // The sort button opens a sheet attached to the window. Every button there labelled Popularity
    // is clicked, and the sheet must close on that choice.
    ASSERT_TRUE(test::waitUntil([&] { return sheetShown(); }));
    for (auto* b : window->attachedSheet()->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("Popularity")) QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return !sheetShown(); }));
    EXPECT_EQ(names(sectioned->locations),
              (std::vector<std::string>{"Germany", "France", "United Arab Emirates", "Azerbaijan"}));
}

TEST_F(CountriesViewController1Test, ARowConnectsOnlyWhileNoConnectionIsBeingMade) {
    showSectioned();
    // The simulated SDK reports a connection in progress before the row is asked about.
    vpn->status = zevu::rawValue(zevu::ZevuVPNState::Connecting);
    // After the settle, the empty last connection shows that nothing was started while the SDK was
    // connecting.
    EXPECT_TRUE(sectioned->shouldSelectRow(0)) << "a server row is selectable either way";
    test::settleWithSdk();
    EXPECT_FALSE(AppPreferences().lastConnection());

    vpn->status = zevu::rawValue(zevu::ZevuVPNState::Disconnected);
    // With the SDK disconnected, a click on row 1 (France in popularity order) must connect to it.
    QTest::mouseClick(sectioned->tableView->viewport(), Qt::LeftButton, {},
                      sectioned->tableView->visualRect(sectioned->tableView->model()->index(1, 0)).center());
    ASSERT_TRUE(test::waitUntil([] {
        auto last = AppPreferences().lastConnection();
        return last && last->server && last->server->code == "FR";
    }));
    // No search text was typed, so the connection is recorded as coming from the list.
    EXPECT_EQ(AppPreferences().lastConnection()->selectedInterface, ZevuTypes::SelectedInterface::List);
}

TEST_F(CountriesViewController1Test, SearchNarrowsTheLocationsAndOutsideTheLocationsPageBackReturnsToTheFirstTab) {
    showSectioned();
    // The field drops the hyphen as it is typed, leaving "fra", which matches only France.
    QTest::keyClicks(sectioned->searchField, QStringLiteral("fr-a"));
    EXPECT_EQ(sectioned->searchField->text(), "fra");
    EXPECT_EQ(names(sectioned->locations), std::vector<std::string>{"France"});
    QTest::keyClick(sectioned->searchField, Qt::Key_Backspace);
    QTest::keyClick(sectioned->searchField, Qt::Key_Backspace);
    QTest::keyClick(sectioned->searchField, Qt::Key_Backspace);
    EXPECT_EQ(sectioned->locations.size(), 4u) << "an emptied field restores the list";

    std::vector<std::any> posted;
    auto token = NotificationCenter::defaultCenter().addObserver(
        "AppShowController", [&](const Notification& n) { posted.push_back(n.object); });
    // Outside the locations page, the back button posts one AppShowController notification whose
    // object is a 64-bit integer 0. any_cast throws if the object holds another type, which fails
    // the test.
    QTest::mouseClick(sectioned->view()->findChild<QAbstractButton*>("btnBack"), Qt::LeftButton);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(std::any_cast<std::int64_t>(posted[0]), 0);
}

// The way a user finds the one list that sorts by ping: the locations tab, the country list's
// sections button, the sort button and the ping choice, all clicked in the assembled main window.
TEST_F(CountriesViewController1Test, TheMainWindowReachesTheSectionedListAndItsPingSortOrdersByLatency) {
    PreservedPreferences().setEnablePing(true);
    // The hooks are filled so the main controller can be built here. The extension activation and
    // the migration check do nothing, and the status menu factory returns an empty pointer.
    AppMainViewController::Hooks hooks;
    hooks.activateExtension = [](const std::string&) {};
    hooks.makeStatusMenu = [] { return std::unique_ptr<StatusMenu>(); };
    hooks.migrationCheck = [] {};
    window = std::make_unique<appkit::Window>(QSize(760, 500));
    auto* content = new AppMainViewController(hooks);
    window->setContentViewController(content);
    window->show();
    QPushButton* locationsTab = content->tabsController()->buttonFor(MainTab::Locations);
    ASSERT_NE(locationsTab, nullptr);
    QTest::mouseClick(locationsTab, Qt::LeftButton);
    auto* explore = qobject_cast<ExploreTabViewController*>(content->currentPageController());
    ASSERT_NE(explore, nullptr);
    auto* countries = qobject_cast<CountriesViewController*>(explore->childViewControllerAt(ExploreTabViewController::Countries));
    ASSERT_NE(countries, nullptr);
    ASSERT_TRUE(countries->btnSections && countries->btnSections->isVisible()) << "the button sits beside sort";
    QTest::mouseClick(countries->btnSections, Qt::LeftButton);
    // The sections button switches the explore page to its Sectioned child, whose view must then
    // be visible.
    ASSERT_EQ(explore->selectedTabViewItemIndex(), ExploreTabViewController::Sectioned);
    sectioned = qobject_cast<CountriesViewController1*>(explore->childViewControllerAt(ExploreTabViewController::Sectioned));
    ASSERT_NE(sectioned, nullptr);
    ASSERT_TRUE(sectioned->view()->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return sectioned->locations.size() == 4; })) << "the catalogue loads";
    // What a ping run would have measured (the simulated hosts answer no ping here), in an order
    // unlike popularity and the alphabet.
    const std::map<std::string, std::int64_t> measured{{"DE", 90}, {"AZ", 40}, {"FR", 120}, {"AE", 15}};
    // measured.at throws for a code not in the map, so the content must hold only these four
    // codes.
    ASSERT_TRUE(sectioned->model().content());
    // The content holds pointers, so the latencies written through them are the ones the sort
    // later reads, without a reload.
    for (const auto& server : *sectioned->model().content()) server->latency = measured.at(server->code);

    QTest::mouseClick(sectioned->btnSort, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return sheetShown(); }));
    QAbstractButton* ping = nullptr;
    for (auto* b : window->attachedSheet()->findChildren<QAbstractButton*>())
        if (b->text().toStdString() == localized("sort.ping")) ping = b;
    ASSERT_NE(ping, nullptr);
    QTest::mouseClick(ping, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return !sheetShown(); }));

    // The rows, as the table shows them, go from the lowest latency up.
    std::vector<std::int64_t> shown;
    // Rows are read in the order the table shows them, skipping any row without a server.
    for (int row = 0; row < sectioned->numberOfRows(); ++row)
        if (auto server = sectioned->objectValue(row)) shown.push_back(server->latency);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);
    // The codes sort to AE 15, AZ 40, DE 90, FR 120, an order unlike both popularity and the
    // alphabet.
    EXPECT_EQ(shown, (std::vector<std::int64_t>{15, 40, 90, 120}));
    EXPECT_EQ(sectioned->tableView->model()->rowCount(), 4);

    // Its back button returns to the country list it was opened from, on the locations page.
    std::vector<std::any> pagesAsked;
    auto token = NotificationCenter::defaultCenter().addObserver(
        "AppShowController", [&](const Notification& n) { pagesAsked.push_back(n.object); });
    // Here the back button returns inside the explore page and posts nothing, unlike the sectioned
    // list shown on its own.
    QTest::mouseClick(sectioned->view()->findChild<QAbstractButton*>("btnBack"), Qt::LeftButton);
    EXPECT_EQ(explore->selectedTabViewItemIndex(), ExploreTabViewController::Countries);
    EXPECT_EQ(content->currentPageController(), explore);
    EXPECT_TRUE(pagesAsked.empty()) << "the window stays on the locations page";
    QTest::mouseClick(countries->btnSections, Qt::LeftButton);
    ASSERT_EQ(explore->selectedTabViewItemIndex(), ExploreTabViewController::Sectioned);

    // Leaving the locations page brings the usual country list back for the next visit.
    QTest::mouseClick(content->tabsController()->buttonFor(MainTab::Dashboard), Qt::LeftButton);
    QTest::mouseClick(locationsTab, Qt::LeftButton);
    EXPECT_EQ(explore->selectedTabViewItemIndex(), ExploreTabViewController::Countries);
}

TEST_F(CountriesViewController1Test, AStarChangeMovesTheLocationInOrOutOfTheFavourites) {
    showSectioned();
    // A separate copy of France with the flag set is passed in, yet the list's own France is
    // updated. So the lookup does not go by pointer.
    auto france = std::make_shared<ZevuDataFetcherTypes::Server>(*sectioned->locations[1]);
    france->favorite = true;
    sectioned->favoriteChanged(france);
    EXPECT_TRUE(sectioned->locations[1]->favorite);
    EXPECT_EQ(names(sectioned->favorites), std::vector<std::string>{"France"});
    france->favorite = false;
    sectioned->favoriteChanged(france);
    EXPECT_TRUE(sectioned->favorites.empty());
    // A location the list does not hold changes nothing.
    sectioned->favoriteChanged(location("ZZ", "Nowhere"));
    // Nowhere is not among the four locations, so the favourites stay empty.
    EXPECT_TRUE(sectioned->favorites.empty());

    // The star drawn on France's row marks it, stores it and redraws it filled; the row is not chosen.
    LocationListView* table = sectioned->tableView;
    // The click lands on the star's centre. It must store the favourite and redraw the row without
    // selecting it.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->partRect(table->model()->index(1, 0), LocationListView::Part::Star).center());
    EXPECT_EQ(names(sectioned->favorites), std::vector<std::string>{"France"});
    ASSERT_EQ(PreservedPreferences().favorites().size(), 1u);
    EXPECT_EQ(PreservedPreferences().favorites().front()->name, "France");
    EXPECT_TRUE(table->model()->index(1, 0).data(LocationRowsModel::FavoriteRole).toBool());
    EXPECT_FALSE(table->selectionModel()->hasSelection());

    // On the favourites segment the star takes the location out of the store and of the list.
    QTest::mouseClick(sectioned->segmentView()->segment(1), Qt::LeftButton);
    ASSERT_EQ(sectionedRowNamed("France"), 0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->partRect(table->model()->index(0, 0), LocationListView::Part::Star).center());
    EXPECT_TRUE(PreservedPreferences().favorites().empty());
    EXPECT_TRUE(sectioned->favorites.empty());
    // No connection is recorded after the settle, so the star on this segment did not connect
    // either.
    test::settleWithSdk();
    EXPECT_FALSE(AppPreferences().lastConnection());
}

// A favourite taken out on the favourites segment leaves the list at once, also when the all list
// was narrowed first and no longer holds it; a second click has nothing left to add back.
TEST_F(CountriesViewController1Test, AFavouriteTakenOutLeavesTheListWhateverNarrowedTheAllList) {
    // The lambdas capture by reference and read sectioned only when called. That is after
    // showSectioned has made that case's controller.
    const struct {
        const char* narrowing;
        std::function<void()> narrow;
    } cases[] = {
        {"a search", [&] { QTest::keyClicks(sectioned->searchField, QStringLiteral("ger")); }},
        {"the P2P filter", [&] { sectioned->filterApplied(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.narrowing);
        auto azerbaijan = location("AZ", "Azerbaijan");
        azerbaijan->favorite = true;
        PreservedPreferences().setFavorites(ZevuDataFetcherTypes::ServerList{azerbaijan});
        showSectioned();
        // "ger" leaves only Germany, and the P2P filter leaves France and Germany, so either way
        // the all list loses Azerbaijan.
        c.narrow();
        ASSERT_EQ(std::ranges::count(names(sectioned->locations), "Azerbaijan"), 0) << "the all list lost it";

        QTest::mouseClick(sectioned->segmentView()->segment(1), Qt::LeftButton);
        ASSERT_EQ(sectionedRowNamed("Azerbaijan"), 0);
        LocationListView* table = sectioned->tableView;
        const QPoint star = table->partRect(table->model()->index(0, 0), LocationListView::Part::Star).center();
        // Removing the favourite must drop it from the store and the list even though the all list
        // has no entry to update.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, star);
        EXPECT_TRUE(PreservedPreferences().favorites().empty());
        EXPECT_EQ(sectionedRowNamed("Azerbaijan"), -1);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, star);  // where the row was: the empty row now
        // A click on the message row must not store Azerbaijan again.
        EXPECT_TRUE(PreservedPreferences().favorites().empty());
        EXPECT_EQ(sectionedRowNamed("Azerbaijan"), -1);
    }
}

// The user's dedicated IP, held by another of the account's sessions: choosing it presents the
// sheet that ends that session (as the service is asked), says how that went, and closes; while
// it is free, choosing it connects.
TEST_F(CountriesViewController1Test, ADedicatedIPInUseElsewhereOffersTheSheetThatEndsThatSession) {
    // A local fake service answers the requests, and the host override points the app at it.
    // RestoreHosts clears the override when the test ends, even if an ASSERT returns early.
    fake::FakeService service;
    ASSERT_TRUE(service.start());
    hosts::setServiceURLOverride(service.baseURL());
    struct RestoreHosts {
        ~RestoreHosts() { hosts::setServiceURLOverride(std::nullopt); }
    } restoreHosts;
    // The kill request must carry this username in its body.
    User().setVpnUsername("morvex0s1234567");
    auto dedicated = std::make_shared<ZevuDataFetcherTypes::Server>("DE", "Germany", Type::DedicatedIp, "DE");
    dedicated->ip = "198.51.100.100";
    dedicated->host = "de1.dedicated.invalid";
    PreservedPreferences().setRecents(ZevuDataFetcherTypes::ServerList{dedicated});
    std::vector<std::string> requested;
    // Records the ip of each connection request. A notification without a server object, or with
    // an empty pointer, is skipped.
    auto token = NotificationCenter::defaultCenter().addObserver(ZevuTypes::connectionRequestedNotification, [&](const Notification& n) {
        if (const auto* s = n.objectAs<ServerPtr>(); s && *s) requested.push_back((*s)->ip);
    });
    showSectioned();
    QTest::mouseClick(sectioned->segmentView()->segment(2), Qt::LeftButton);
    ASSERT_EQ(sectionedRowNamed("Germany"), 0);
    auto choose = [&] {
        LocationListView* table = sectioned->tableView;
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    };

    // Only the next status request answers connected, meaning another session holds the ip. Later
    // requests get the service's usual answer.
    service.failNext("/MorvexVPN/status/dedicated/ip", fake::Answer::bodyOnly({{"connected", true}}));
    choose();
    ASSERT_TRUE(test::waitUntil([&] { return sheetShown(); })) << "no sheet offered to end the other session";
    // A QPointer becomes null if closing destroys the sheet, rather than dangling.
    QPointer<KillDedicatedSession> sheet = sectioned->findChild<KillDedicatedSession*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(requested.empty()) << "nothing is dialled while another session holds the IP";

    // A refusal says so under the message and leaves the button for another try.
    service.failNext("/MorvexVPN/kill/session/dedicated/ip", fake::Answer::plain(503));
    // The next kill request gets a 503. The sheet must show an outcome other than the success text
    // and enable the button again.
    QTest::mouseClick(sheet->killButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->outcome().isEmpty(); }));
    EXPECT_NE(sheet->outcome().toStdString(), localized("dedicated.ip.release.done"));
    ASSERT_TRUE(test::waitUntil([&] { return sheet->killButton()->isEnabled(); }));
    EXPECT_TRUE(sheetShown());

    // The second kill gets the usual answer and succeeds. The button stays disabled afterwards,
    // and the sheet stays up.
    QTest::mouseClick(sheet->killButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return sheet->outcome().toStdString() == localized("dedicated.ip.release.done"); }));
    EXPECT_FALSE(sheet->killButton()->isEnabled());
    // Both attempts reached the service. The second one's JSON body holds only the username set
    // above.
    const auto kills = service.requestsTo("/MorvexVPN/kill/session/dedicated/ip");
    ASSERT_EQ(kills.size(), 2u);
    EXPECT_EQ(kills[1].json(), (nlohmann::json{{"vpn_username", "morvex0s1234567"}}));
    EXPECT_TRUE(sheetShown()) << "the sheet stays until the user closes it";
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return !sheetShown(); }));
    // A close with no sheet attached to the window does nothing.
    KillDedicatedSession loose;
    // view() builds the sheet's widgets, which the close button needs. This sheet is attached to
    // no window, so closing it shows no sheet.
    loose.view();
    QTest::mouseClick(loose.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(sheetShown());

    // Free now (the service's usual answer): the same choice connects.
    choose();
    // The status answer is the usual one again, so choosing the row requests a connection with the
    // dedicated location's ip and opens no sheet.
    ASSERT_TRUE(test::waitUntil([&] { return !requested.empty(); }));
    EXPECT_EQ(requested.front(), "198.51.100.100");
    EXPECT_FALSE(sheetShown());
    test::settleWithSdk();
}

// The release sheet keeps its buttons inside its margins in every language: German's longer words
// widen the sheet instead of pushing the buttons past its edge.
TEST_F(CountriesViewController1Test, TheReleaseSheetHoldsItsButtonsInsideItsMarginsInEnglishAndGerman) {
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        const test::LanguageShown shown(language);
        KillDedicatedSession sheet;
        QWidget* view = sheet.view();
        // Activating the layout sets the buttons' geometry without showing the sheet.
        view->layout()->activate();
        const QRect close = sheet.closeButton()->geometry(), kill = sheet.killButton()->geometry();
        EXPECT_EQ(sheet.killButton()->text().toStdString(), localized("kill.session"));
        // The kill button must be at least as wide as its text in its font, so the longer German
        // label is not clipped.
        EXPECT_GE(kill.width(), sheet.killButton()->fontMetrics().horizontalAdvance(sheet.killButton()->text()));
        EXPECT_GE(close.left(), 20);
        // QRect::right() is left + width - 1, so 1 is added to get the outer edge. A button at x
        // 100 that is 80 wide has right() 179 and edge 180, which must stay 20 pixels inside the
        // sheet.
        EXPECT_LE(kill.right() + 1, view->width() - 20) << "the button runs past the sheet's margin";
        EXPECT_LE(close.right(), kill.left());
    }
}

}  // namespace
}  // namespace morvex
