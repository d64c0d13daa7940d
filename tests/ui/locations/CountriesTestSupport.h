#pragma once
// The country lists' test world: the engine's (the simulated SDK set up, recorded alerts), the
// catalogue cached as at launch (Germany with Frankfurt, France, the United Arab Emirates,
// Azerbaijan), the sort flags cleared, and the country list shown in a window with the helpers
// that type into it and click its rows' parts.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <map>

#include "app/AppMainViewController.h"
#include "app/Storyboards.h"
#include "app/TabsViewController.h"
#include "appkit/Application.h"
#include "appkit/Sheet.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "FakeService.h"
#include "model/ServiceHosts.h"
#include "catalog/CountriesModel.h"
#include "state/CountryCache.h"
#include "state/PreservedPreferences.h"
#include "state/StoredServers.h"
#include "state/StoredValueCoding.h"
#include "ui/kit/LayerViews.h"
#include "ui/locations/CountriesStyle.h"
#include "ui/locations/CountriesViewController.h"
#include "ui/locations/CountriesViewController1.h"
#include "ui/locations/ExploreTabViewController.h"
#include "ui/preferences/PreferencesViewController.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/kit/ProtocolsAlertViewController.h"
#include "ui/locations/FilterViewController.h"
#include "ui/locations/KillDedicatedSession.h"
#include "ui/locations/PopOver.h"
#include "ui/locations/SortView.h"
#include "vpn/EngineTestSupport.h"

namespace morvex {
// Test-local: each test file has its own copy, so no two classes of one name meet in the program.
namespace {

using Type = ZevuDataFetcherTypes::ServerType;
using ServerPtr = ZevuDataFetcherTypes::ServerPtr;

inline zevu::ZevuCountry sdkCountry(const std::string& code, const std::string& name) {
    zevu::ZevuCountry c;
    c.country = code;
    c.name = name;
    c.iso_code = code;
    c.protocols = std::vector<zevu::ZevuProtocol>{zevu::ZevuProtocol("IPSEC")};
    return c;
}

inline ServerPtr location(const std::string& code, const std::string& name) {
    return std::make_shared<ZevuDataFetcherTypes::Server>(code, name, Type::Country, code);
}

class CountriesViewControllerTest : public test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        registerStoryboards();
        sortFlags(false, false, false);
        auto germany = sdkCountry("DE", "Germany");
        zevu::ZevuCity frankfurt;
        frankfurt.cityId = 153;
        frankfurt.name = "Frankfurt";
        frankfurt.country = "DE";
        germany.cities = std::vector{frankfurt};
        // Popularity: Germany, France, United Arab Emirates, Azerbaijan; only the first two allow P2P.
        CountryCache::storeEncoded(std::vector{germany, sdkCountry("AZ", "Azerbaijan"), sdkCountry("FR", "France"),
                                               sdkCountry("AE", "United Arab Emirates")});
    }
    void TearDown() override {
        window.reset();
        sortFlags(false, false, false);
        if (sdkStatus() != zevu::rawValue(zevu::ZevuVPNState::Disconnected)) {
            zevu::ZevuManager::sharedInstance()->disconnectVPN();
            test::waitUntil([] { return sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected); });
        }
        EngineTest::TearDown();
    }

    static void sortFlags(bool popularity, bool alphabetical, bool ping) {
        AppManager& app = AppManager::shared();
        // One kind at most: the first flag set wins.
        app.setSortKind(popularity     ? AppManager::SortKind::popularity
                        : alphabetical ? AppManager::SortKind::alphabetical
                        : ping         ? AppManager::SortKind::ping
                                       : AppManager::SortKind::none);
    }

    // The screen shown in a main window, its countries loaded.
    std::unique_ptr<CountriesModel> makeModel() {
        return std::make_unique<CountriesModel>(
            engine().locationEngine(), ZevuDataFetcher(PreservedPreferences(), AppPreferences(), zevu::ZevuManager::sharedInstance(), tracker()),
            PreservedPreferences(), tracker());
    }
    CountriesViewController* show() {
        window = std::make_unique<appkit::Window>(QSize(760, 500));
        screen = new CountriesViewController([this] { return makeModel(); });
        window->setContentViewController(screen);
        window->show();
        EXPECT_TRUE(test::waitUntil([&] { return rowCount() == 4; })) << "the catalogue loads";
        return screen;
    }
    // The locations page as the main storyboard makes it, in a shown window.
    ExploreTabViewController* showExplore() {
        window = std::make_unique<appkit::Window>(QSize(760, 500));
        auto* explore = qobject_cast<ExploreTabViewController*>(
            appkit::Storyboard::named(kMainStoryboard)->instantiateController(ExploreTabViewController::kStoryboardID));
        if (!explore) return nullptr;
        window->setContentViewController(explore);
        window->show();
        return explore;
    }
    std::vector<std::string> shownNames() const {
        std::vector<std::string> out;
        for (const auto& s : screen->arrangedObjects()) out.push_back(s->name);
        return out;
    }
    // Typed key by key; a character with no key of its own arrives as the text of a key press.
    void type(const QString& text) {
        for (const QChar c : text) {
            if (c.unicode() < 0x7f) QTest::keyClick(screen->searchField, c.toLatin1());
            else QTest::sendKeyEvent(QTest::Click, screen->searchField, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    void clearField() {
        screen->searchField->selectAll();
        QTest::keyClick(screen->searchField, Qt::Key_Backspace);
    }
    int rowCount() const { return screen->tableView->model()->rowCount(); }
    int rowNamed(const std::string& name) const {
        for (int r = 0; r < static_cast<int>(screen->arrangedObjects().size()); ++r)
            if (screen->arrangedObjects()[static_cast<std::size_t>(r)]->name == name) return r;
        return -1;
    }
    // A click on a part of a row as the list draws it (the row itself, its arrow or its star).
    QRect partRect(int row, LocationListView::Part part) const {
        return screen->tableView->partRect(screen->tableView->model()->index(row, 0), part);
    }
    void clickRow(int row, LocationListView::Part part = LocationListView::Part::Row) {
        const QRect at = partRect(row, part);
        ASSERT_FALSE(at.isEmpty()) << "row " << row << " has no such part";
        QTest::mouseClick(screen->tableView->viewport(), Qt::LeftButton, {}, at.center());
    }
    static void clickTab(QWidget* tab) { QTest::mouseClick(tab, Qt::LeftButton); }
    bool listControlsEnabled() const { return screen->btnP2P->isEnabled() && screen->btnSort->isEnabled(); }
    QString tabTitle(QWidget* tab) const { return qobject_cast<QLabel*>(viewWithTag(tab, 2))->text(); }
    static void storeFavorites(int count) {
        const ServerPtr all[] = {location("DE", "Germany"), location("FR", "France"), location("AZ", "Azerbaijan"),
                                 location("AE", "United Arab Emirates")};
        ZevuDataFetcherTypes::ServerList favorites;
        for (int i = 0; i < count; ++i) {
            all[i]->favorite = true;
            favorites.push_back(all[i]);
        }
        PreservedPreferences().setFavorites(favorites);
    }
    bool sheetShown() const { return window->attachedSheet() && !window->attachedSheet()->hasEnded(); }

    appkit::Application app;
    std::unique_ptr<appkit::Window> window;
    CountriesViewController* screen = nullptr;
};

}  // namespace
}  // namespace morvex
