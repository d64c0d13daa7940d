// The country list on a shown window over the simulated SDK and a cached catalogue: the search
// field's limits, the three tabs, the sort overlay and order, the filter sheet and what a row
// click does.
#include <QApplication>
#include <QScopeGuard>

#include "ui/locations/CountriesTestSupport.h"

namespace morvex {
namespace {

TEST_F(CountriesViewControllerTest, TheSearchFieldKeepsFiftyAllowedCharactersAndNarrowsTheList) {
    show();
    // Each case types its text into an empty field. kept is what the field then holds, shown is
    // the sorted matching names, and noResultLabel says whether nothing matched.
    const struct {
        const char* what;
        QString typed;
        QString kept;
        std::vector<std::string> shown;
        bool noResultLabel;
    } cases[] = {
        {"sixty characters are cut to fifty", QString(60, QLatin1Char('a')), QString(50, QLatin1Char('a')), {}, true},
        {"fifty characters stay", QString(50, QLatin1Char('b')), QString(50, QLatin1Char('b')), {}, true},
        {"a hyphen, an exclamation mark and an accent disappear in order", QString::fromUtf8("Fr-a!nc\u00e9e"),
         QStringLiteral("France"), {"France"}, false},
        {"digits and spaces stay", QStringLiteral("Ger 1"), QStringLiteral("Ger 1"), {}, true},
        {"a name part matches", QStringLiteral("an"), QStringLiteral("an"), {"Azerbaijan", "France", "Germany"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The field is emptied before each case so the texts don't add up.
        clearField();
        // Each character passes through the field's rules. "Fr-a!ncée" loses the hyphen, the
        // exclamation mark and the é, leaving "France"; sixty a's stop at fifty.
        type(c.typed);
        EXPECT_EQ(screen->searchField->text(), c.kept);
        EXPECT_TRUE(screen->model().searching());
        EXPECT_EQ(screen->labelLocations->isVisible(), c.noResultLabel);
        // While the no-result label shows, the grid has no lines; when rows show, it has
        // horizontal ones.
        EXPECT_EQ(screen->gridStyleMask(), c.noResultLabel ? CountriesViewController::kGridNone
                                                           : CountriesViewController::kGridHorizontal);
        if (!c.noResultLabel) {
            auto names = shownNames();
            // Sorted first, because these cases don't check the list's order.
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, c.shown);
        } else {
            EXPECT_TRUE(shownNames().empty());
        }
        // While any text is in the field, filter and sort are off and the width constraint is 0.
        EXPECT_FALSE(listControlsEnabled()) << "filter and sort wait while a search runs";
        EXPECT_EQ(screen->stackViewWidthConstraint(), 0.0);
    }

    // Nothing but removed characters: an empty field, the whole list, the buttons back.
    clearField();
    // All three characters are removed, so the field stays empty and no search starts. The
    // constraint goes back to 18.
    type(QString::fromUtf8("-!\u00e9"));
    EXPECT_EQ(screen->searchField->text(), QString());
    EXPECT_FALSE(screen->model().searching()) << "an emptied text searches for nothing";
    EXPECT_EQ(screen->arrangedObjects().size(), 4u);
    EXPECT_TRUE(listControlsEnabled());
    EXPECT_FALSE(screen->labelLocations->isVisible());
    EXPECT_EQ(screen->stackViewWidthConstraint(), 18.0);
}

// Each keystroke's rows are laid out as the key is handled: the window draws the field and the
// list's new rows together, once, instead of drawing the field first and the list again after.
TEST_F(CountriesViewControllerTest, EachKeystrokeIsDrawnOnceWithTheListsNewRows) {
    // A blinking cursor would draw the field again however long a busy machine takes.
    const int flash = QApplication::cursorFlashTime();
    // Flash time 0 stops the cursor blinking. The scope guard restores the old value when the test
    // ends, also after a failed ASSERT.
    QApplication::setCursorFlashTime(0);
    const auto restore = qScopeGuard([flash] { QApplication::setCursorFlashTime(flash); });
    show();
    // Counts the window's UpdateRequest events, one per drawing pass, and notes the row count at
    // each viewport paint. It returns false, so every event still reaches its target.
    struct Drawn : QObject {
        int windowDrawn = 0;            // the window's drawing passes
        std::vector<int> listDrawnWith;  // the rows the list had at each of its paints
        QListView* list = nullptr;
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() == QEvent::UpdateRequest) ++windowDrawn;
            if (event->type() == QEvent::Paint && object == list->viewport()) listDrawnWith.push_back(list->model()->rowCount());
            return false;
        }
    } drawn;
    drawn.list = screen->tableView;
    window->installEventFilter(&drawn);
    screen->tableView->viewport()->installEventFilter(&drawn);
    // Each key extends the text. "a" is in all four names, "an" in three and "anc" only in France,
    // so the list must paint 4, 3 and 1 rows.
    for (const auto& [key, found] : std::vector<std::pair<char, int>>{{'a', 4}, {'n', 3}, {'c', 1}}) {
        drawn.windowDrawn = 0;
        drawn.listDrawnWith.clear();
        QTest::keyClick(screen->searchField, key);
        ASSERT_TRUE(test::waitUntil([&] { return !drawn.listDrawnWith.empty(); })) << key;
        // After the first paint, three more event rounds let any later drawing show up. The key
        // must cause exactly one window pass and one list paint.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // whatever else the key asked for
        EXPECT_EQ(drawn.windowDrawn, 1) << key;
        EXPECT_EQ(drawn.listDrawnWith, std::vector<int>{found}) << key;
    }
}

TEST_F(CountriesViewControllerTest, TabsShowTheirListsAndEnableOnlyTheirControls) {
    // The favourites are stored before the screen appears, so the tab title counts them from the
    // start.
    storeFavorites(3);
    show();
    EXPECT_EQ(tabTitle(screen->favoriteTabView), "Favorites (3)");
    EXPECT_TRUE(screen->allTabView->isSelected());

    // "Ger" is typed on All only to show that moving to another tab clears it.
    type(QStringLiteral("Ger"));
    clickTab(screen->favoriteTabView);
    EXPECT_TRUE(screen->favoriteTabView->isSelected());
    EXPECT_FALSE(screen->allTabView->isSelected());
    EXPECT_EQ(screen->searchField->text(), QString()) << "entering a tab empties the search";
    EXPECT_EQ(shownNames().size(), 3u);
    EXPECT_EQ(screen->gridStyleMask(), CountriesViewController::kGridNone) << "three favourites: no lines";
    EXPECT_FALSE(listControlsEnabled());
    EXPECT_EQ(countries::alphaValue(screen->btnSort), 0.5);
    EXPECT_TRUE(screen->searchField->isEnabled());
    EXPECT_TRUE(screen->model().favoriteSeleceted);
    // A search text emptied again on the favourites tab leaves the buttons off.
    type(QStringLiteral("!"));
    // The field removes "!", so the text is empty again, yet on the favourites tab the buttons
    // stay off.
    EXPECT_FALSE(listControlsEnabled());

    clickTab(screen->recentTabView);
    EXPECT_TRUE(screen->recentTabView->isSelected());
    EXPECT_FALSE(screen->searchField->isEnabled());
    EXPECT_EQ(countries::alphaValue(screen->searchBox), 0.5);
    EXPECT_FALSE(listControlsEnabled());
    EXPECT_FALSE(screen->model().favoriteSeleceted);
    EXPECT_TRUE(shownNames().empty()) << "no recents stored";

    clickTab(screen->allTabView);
    EXPECT_TRUE(test::waitUntil([&] { return screen->arrangedObjects().size() == 4; }));
    EXPECT_TRUE(screen->searchField->isEnabled());
    EXPECT_TRUE(listControlsEnabled());
    EXPECT_EQ(screen->gridStyleMask(), CountriesViewController::kGridHorizontal);
}

TEST_F(CountriesViewControllerTest, TheFavouritesTabFollowsTheStoredFavourites) {
    // Four favourites give the favourites tab horizontal lines, where three gave none.
    storeFavorites(4);
    show();
    clickTab(screen->favoriteTabView);
    EXPECT_EQ(screen->gridStyleMask(), CountriesViewController::kGridHorizontal) << "four favourites: lines";
    EXPECT_EQ(tabTitle(screen->favoriteTabView), "Favorites (4)");

    // Unmarking the favourites through the rows' stars, one at a time; the last one gone returns to All.
    for (int left = 4; left > 0; --left) {
        // Each round waits until the tab shows the remaining count, then clicks the first row's
        // star, which takes one favourite out of the store.
        ASSERT_TRUE(test::waitUntil([&] { return screen->favoriteTabView->isSelected() && rowCount() == left; })) << left;
        clickRow(0, LocationListView::Part::Star);
        EXPECT_EQ(PreservedPreferences().favorites().size(), static_cast<std::size_t>(left - 1));
    }
    // With the last favourite gone, the screen moves to All and reloads the four rows.
    EXPECT_TRUE(test::waitUntil([&] { return screen->allTabView->isSelected(); }));
    EXPECT_FALSE(screen->favoriteTabView->isSelected());
    EXPECT_TRUE(test::waitUntil([&] { return screen->arrangedObjects().size() == 4; }));
}

TEST_F(CountriesViewControllerTest, TheSortOverlayOpensAndClosesOnTheButtonAndItsChoiceOrdersTheList) {
    show();
    // The first click creates the overlay as a child of the window; a second click on the button
    // deletes it and leaves the pointer null.
    QTest::mouseClick(screen->btnSort, Qt::LeftButton);
    ASSERT_NE(screen->popOver, nullptr);
    EXPECT_EQ(screen->popOver->view()->parentWidget(), window.get());
    QTest::mouseClick(screen->btnSort, Qt::LeftButton);
    EXPECT_EQ(screen->popOver, nullptr) << "the second click closes it";

    QTest::mouseClick(screen->btnSort, Qt::LeftButton);
    ASSERT_NE(screen->popOver, nullptr);
    // Choosing alphabetical closes the overlay, orders the list and sets the shared alphabetical
    // flag.
    QTest::mouseClick(screen->popOver->sortView()->alphabeticalControl(), Qt::LeftButton);
    EXPECT_EQ(screen->popOver, nullptr) << "a choice closes the overlay";
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Azerbaijan", "France", "Germany", "United Arab Emirates"}));
    EXPECT_TRUE(AppManager::shared().isAlphabaticalSortingEnabled());

    QTest::mouseClick(screen->btnSort, Qt::LeftButton);
    ASSERT_NE(screen->popOver, nullptr);
    // When reopened, the overlay draws the alphabetical label in the theme colour, marking the
    // order in use.
    EXPECT_EQ(countries::textColorOf(screen->popOver->sortView()->lblAlphabetically),
              ThemedColor::colorNamed("ThemeColor").resolve(screen->popOver->sortView()))
        << "the overlay marks the order in use";
    // Popularity restores the catalogue order and clears the alphabetical flag.
    QTest::mouseClick(screen->popOver->sortView()->popularityControl(), Qt::LeftButton);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Germany", "France", "United Arab Emirates", "Azerbaijan"}));
    EXPECT_TRUE(AppManager::shared().isPopularitySortingEnabled());
    EXPECT_FALSE(AppManager::shared().isAlphabaticalSortingEnabled());

    // Ping without pinging turned on falls back to popularity and leaves the flags.
    screen->sortSelected(0);
    // Choice 0 first sets the alphabetical flag. Choice 2 then asks for ping, which with ping off
    // orders by popularity and leaves that flag set.
    screen->sortSelected(2);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Germany", "France", "United Arab Emirates", "Azerbaijan"}));
    EXPECT_TRUE(AppManager::shared().isAlphabaticalSortingEnabled());

    // The overlay goes with the screen.
    QTest::mouseClick(screen->btnSort, Qt::LeftButton);
    // A QPointer follows the overlay; replacing the window's content must delete it or detach it
    // from the window.
    QPointer<PopOver> overlay = screen->popOver.data();
    window->setContentViewController(new appkit::ViewController);
    EXPECT_TRUE(test::waitUntil([&] { return overlay.isNull() || overlay->view()->parentWidget() == nullptr; }));
}

TEST_F(CountriesViewControllerTest, AnAlphabeticalOrderChosenBeforeSurvivesTheNextAppearance) {
    // The flags are stored before the screen appears, and the screen must order by them when it
    // shows.
    sortFlags(false, true, false);
    show();
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Azerbaijan", "France", "Germany", "United Arab Emirates"}));
    EXPECT_FALSE(AppManager::shared().isPopularitySortingEnabled());
}

TEST_F(CountriesViewControllerTest, TheFilterSheetTurnsTheP2PFilterOnAndOffAndReportsIt) {
    show();
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        // Tracked events are cleared each round, so exactly one event belongs to this round.
        analytics->tracked.clear();
        // The button opens a sheet whose P2P switch starts in the list's current state. A click
        // flips the switch and OKAY applies it.
        QTest::mouseClick(screen->btnP2P, Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return sheetShown(); }));
        auto* sheet = window->attachedSheet()->findChild<QAbstractButton*>("p2pSwitch");
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->isChecked(), !on) << "the sheet opens with the list's state";
        QTest::mouseClick(sheet, Qt::LeftButton);
        auto buttons = window->attachedSheet()->findChildren<QAbstractButton*>();
        for (auto* b : buttons)
            if (b->text() == "OKAY") QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_TRUE(test::waitUntil([&] { return !sheetShown(); }));
        // The first filter entry is the P2P one; at throws if the model holds no filters.
        EXPECT_EQ(screen->model().filterValue.at(0).status, on);
        auto names = shownNames();
        std::sort(names.begin(), names.end());
        // With the filter on, the list keeps the two P2P locations; with it off, all four come
        // back.
        const std::vector<std::string> expected = on ? std::vector<std::string>{"France", "Germany"}
                                                     : std::vector<std::string>{"Azerbaijan", "France", "Germany", "United Arab Emirates"};
        EXPECT_EQ(names, expected);
        const auto events = analytics->named("app_filter_list");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].second.at("selected_filters_list"), Value(on ? "p2p" : ""));
    }
}

TEST_F(CountriesViewControllerTest, ARowClickOrEnterConnectsWithTheInterfaceOfHowTheRowWasFound) {
    show();
    const struct {
        QString search;
        bool keyboard;
        ZevuTypes::SelectedInterface interface;
    } cases[] = {{QString(), false, ZevuTypes::SelectedInterface::List},
                 {QStringLiteral("Fra"), false, ZevuTypes::SelectedInterface::Search},
                 {QString(), true, ZevuTypes::SelectedInterface::List}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search.toStdString() + (c.keyboard ? " by keyboard" : " by click"));
        // Clears the previous case's search. The "Fra" case then types it, so France is found
        // through search.
        clearField();
        if (!c.search.isEmpty()) type(c.search);
        const int row = rowNamed("France");
        ASSERT_GE(row, 0);
        if (c.keyboard) {
            // Down from the first row to France, then Enter, as a user walks the list.
            QTest::keyClick(screen->tableView, Qt::Key_Home);
            // Home goes to row 0 and each Down one row further, to France's row. Moving selects
            // without connecting; Enter connects.
            for (int r = 0; r < row; ++r) QTest::keyClick(screen->tableView, Qt::Key_Down);
            EXPECT_EQ(screen->tableView->currentIndex().row(), row);
            EXPECT_TRUE(screen->tableView->selectionModel()->isRowSelected(row)) << "the keyboard's row is marked";
            EXPECT_FALSE(AppPreferences().lastConnection()) << "moving through the list connects nothing";
            QTest::keyClick(screen->tableView, Qt::Key_Return);
        } else {
            clickRow(row);
            EXPECT_FALSE(screen->tableView->selectionModel()->hasSelection()) << "the row does not stay selected";
        }
        // The wait needs France stored as the last connection and the SDK connected.
        ASSERT_TRUE(test::waitUntil([] {
            auto last = AppPreferences().lastConnection();
            return last && last->server && last->server->code == "FR" &&
                   sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Connected);
        }));
        const auto last = AppPreferences().lastConnection();
        // A click on a searched list records Search, while the plain list and the keyboard record
        // List. All three record the location screen.
        EXPECT_EQ(last->selectedInterface, c.interface);
        EXPECT_EQ(last->selectedInterfaceScreen, ZevuTypes::SelectedInterfaceScreen::Location);
        // Disconnects, waits for the SDK and clears the last connection, so the next case's wait
        // can't pass on this case's result.
        zevu::ZevuManager::sharedInstance()->disconnectVPN();
        ASSERT_TRUE(test::waitUntil([] { return sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected); }));
        AppPreferences().setLastConnection(std::nullopt);
    }
}

TEST_F(CountriesViewControllerTest, AStarClickMarksTheLocationAFavouriteAndConnectsNothing) {
    show();
    const int france = rowNamed("France");
    ASSERT_GE(france, 0);
    const QModelIndex index = screen->tableView->model()->index(france, 0);
    EXPECT_FALSE(index.data(LocationRowsModel::FavoriteRole).toBool());
    // Only the star part of France's row is clicked.
    clickRow(france, LocationListView::Part::Star);
    const auto ids = [] {
        std::vector<std::string> out;
        for (const auto& f : PreservedPreferences().favorites()) out.push_back(f->code);
        return out;
    };
    EXPECT_EQ(ids(), std::vector<std::string>{"FR"});
    // The tab title is updated asynchronously, so the test waits for it.
    ASSERT_TRUE(test::waitUntil([&] { return tabTitle(screen->favoriteTabView) == "Favorites (1)"; }));
    const int shown = rowNamed("France");
    EXPECT_TRUE(screen->tableView->model()->index(shown, 0).data(LocationRowsModel::FavoriteRole).toBool())
        << "the row draws its star filled";
    test::settleWithSdk();
    EXPECT_FALSE(AppPreferences().lastConnection()) << "the star is not the row";
    EXPECT_EQ(sdkStatus(), zevu::rawValue(zevu::ZevuVPNState::Disconnected));
}

TEST_F(CountriesViewControllerTest, ARefusedAccountShowsItsAlertAndConnectsNothing) {
    show();
    // The account is marked expired only after the screen shows, so the refusal comes from the
    // click.
    User().setStatus(User::Status::Expired);
    clickRow(0);
    test::settleWithSdk();
    // Exactly one alert, the expiry one, and no connection.
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->last().title, localized("user.expire.popup.title"));
    EXPECT_FALSE(AppPreferences().lastConnection());
    EXPECT_EQ(sdkStatus(), zevu::rawValue(zevu::ZevuVPNState::Disconnected));
}


TEST_F(CountriesViewControllerTest, AnExtensionNotReadyShowsTheProtocolSheetNamingTheProtocolInsteadOfConnecting) {
    show();
    PreservedPreferences prefs;
    // Automatic protocol is off, so the sheet must name the selected protocol. That protocol's
    // extension status is set to NotRecorded.
    prefs.setAutomaticProtocol(false);
    prefs.setSelectedProtocol(VPNProtocol::WireGuard);
    AppPreferences().setWgSystemExtensionStatus(SystemExtensionStatus::NotRecorded);
    clickRow(0);
    ASSERT_TRUE(test::waitUntil([&] { return sheetShown(); }));
    bool named = false;
    for (auto* label : window->attachedSheet()->findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral("WireGuard"))) named = true;
    EXPECT_TRUE(named) << "the sheet names the selected protocol";
    test::settleWithSdk();
    EXPECT_FALSE(AppPreferences().lastConnection());
    EXPECT_EQ(sdkStatus(), zevu::rawValue(zevu::ZevuVPNState::Disconnected));
}

TEST_F(CountriesViewControllerTest, ACountrysArrowOpensItsCitiesInTheExploreTab) {
    ExploreTabViewController* explore = showExplore();
    ASSERT_NE(explore, nullptr);
    // The explore page holds exactly one country list. It becomes screen, so the fixture's row
    // helpers act on it.
    auto lists = explore->findChildren<CountriesViewController*>();
    ASSERT_EQ(lists.size(), 1);
    screen = lists.first();
    ASSERT_TRUE(test::waitUntil([&] { return rowCount() == 4; }));
    // France has no cities, so its row draws no arrow; Germany has one city.
    EXPECT_TRUE(partRect(rowNamed("France"), LocationListView::Part::Arrow).isEmpty()) << "a country without cities has no arrow";
    const int germany = rowNamed("Germany");
    ASSERT_GE(germany, 0);
    clickRow(germany, LocationListView::Part::Arrow);
    EXPECT_EQ(explore->selectedTabViewItemIndex(), ExploreTabViewController::Cities);
    EXPECT_EQ(explore->citiesCountryName(), std::optional<std::string>("Cities / Germany"));
    // The cities page receives Germany's one city, Frankfurt.
    ASSERT_TRUE(explore->citiesToShow().has_value());
    ASSERT_EQ(explore->citiesToShow()->size(), 1u);
    EXPECT_EQ(explore->citiesToShow()->front()->name, "Frankfurt");
}

TEST_F(CountriesViewControllerTest, ThePreferencesSegueOpensThePreferencesOnTheProtocolPage) {
    // Made from the main storyboard by its ID; the unique_ptr owns it for the test.
    std::unique_ptr<QObject> made(
        appkit::Storyboard::named(kMainStoryboard)->instantiateController(CountriesViewController::kStoryboardID));
    auto* list = qobject_cast<CountriesViewController*>(made.get());
    ASSERT_NE(list, nullptr);
    // The segue must open a visible window whose delegate is a preferences window controller. If
    // several match, the last one found is used.
    ASSERT_TRUE(list->performSegue(kSeguePreferences));
    PreferencesWindowController* shown = nullptr;
    for (appkit::Window* w : appkit::Application::shared().windows())
        if (auto* c = dynamic_cast<PreferencesWindowController*>(w->delegate()); c && w->isVisible()) shown = c;
    ASSERT_NE(shown, nullptr);
    // The found controller is owned here and deleted when the test ends.
    std::unique_ptr<PreferencesWindowController> owned(shown);
    auto* pages = qobject_cast<PreferencesViewController*>(shown->contentViewController());
    ASSERT_NE(pages, nullptr);
    // The preferences must open on the protocol tab.
    EXPECT_EQ(pages->selectedTabViewItemIndex(), kPreferencesProtocolTab);
}

// ---- the sectioned list ----

}  // namespace
}  // namespace morvex
