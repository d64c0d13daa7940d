/*
 * Builds the locations page around the tab container. The constructor adds the three pages from
 * their scenes, and loadView wraps the container's stack of pages in a row: the left column with
 * the favourites panel, a one-point separator, then the header stacked over the pages. Every page
 * change goes through selectTabViewItem, which first hands the city page the cities and title
 * stored by showCities. Appearance is passed on to the panel and the header, and leaving from the
 * sectioned page resets to the country list. registerLocationStoryboards adds the page, the city
 * list, the panel and the panel's preferences segue to the main storyboard.
 */
#include "ui/locations/ExploreTabViewController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/shell/MainStoryboard.h"
#include "ui/shell/WindowMetrics.h"
#include "appkit/Application.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "ui/kit/DashboardStyle.h"
#include "ui/locations/LeftPanelViewController.h"
#include "ui/kit/PreferencesSegue.h"
#include "ui/shell/PageInputs.h"
#include "ui/shell/Router.h"
#include "ui/locations/CitiesViewController.h"
#include "ui/locations/ExploreController.h"

namespace morvex {
namespace {

// The scene's controller, or the empty page while the scene is not registered.
appkit::ViewController* sceneOrEmptyPage(std::string_view identifier) { return router::embed(identifier); }

constexpr int kLeftColumnWidth = 220;

}  // namespace

// The order of these calls sets the page indices that the Page enum relies on (Countries 0, Cities
// 1, Sectioned 2); reordering them would make selectTabViewItem(Cities) open the wrong page.
ExploreTabViewController::ExploreTabViewController(QObject* parent) : TabViewController(parent) {
    addChildViewController(sceneOrEmptyPage(kCountriesScene));
    addChildViewController(sceneOrEmptyPage(kCitiesScene));
    addChildViewController(sceneOrEmptyPage(kSectionedScene));
}

void ExploreTabViewController::loadView() {
    // The tab container's own view is the stack of pages; the page puts it under the header and
    // beside the favourites panel.
    TabViewController::loadView();
    // This is the stack of pages built by the base loadView; it has to be taken before
    // setView(page) below replaces the controller's view.
    QWidget* pages = view();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("LocationsView"));
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The panel is parented to this controller but not added as a child page, so the tab indices
    // stay 0 to 2.
    leftPanel_ = sceneOrEmptyPage(kLeftPanelScene);
    leftPanel_->setParent(this);
    auto* column = new QWidget(page);
    column->setObjectName(QStringLiteral("leftColumn"));
    column->setFixedWidth(kLeftColumnWidth);
    column->setAutoFillBackground(true);
    QPalette white = column->palette();
    white.setColor(QPalette::Window, dashboard::color("BottomColor"));
    column->setPalette(white);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 8, 0, 0);
    columnLayout->addWidget(leftPanel_->view());
    auto* separator = new QWidget(page);
    separator->setFixedWidth(1);
    separator->setAutoFillBackground(true);
    QPalette line = separator->palette();
    line.setColor(QPalette::Window, dashboard::color("Separator"));
    separator->setPalette(line);

    header_ = new ExploreController(this);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(header_->view());
    // Stretch 1 gives the pages all the spare height; the header keeps its own height.
    right->addWidget(pages, 1);

    row->addWidget(column);
    row->addWidget(separator);
    // The right side takes all the width left over beside the fixed 220-point column and the
    // separator.
    row->addLayout(right, 1);
    setView(page);
}

void ExploreTabViewController::viewDidLoad() {
    TabViewController::viewDidLoad();
    if (auto* window = appkit::Application::shared().firstWindow()) window->setContentSize(kMainWindowContentSize);
}

void ExploreTabViewController::viewWillAppear() {
    TabViewController::viewWillAppear();
    // The panel and the header are parts of this page rather than pages of their own, so they
    // hear of its appearance from here.
    if (leftPanel_) leftPanel_->viewWillAppear();
    if (header_) header_->viewWillAppear();
}

void ExploreTabViewController::viewDidDisappear() {
    TabViewController::viewDidDisappear();
    // Left from the sectioned list: the next visit starts on the usual country list.
    if (selectedTabViewItemIndex() == Sectioned) selectTabViewItem(Countries);
}

void ExploreTabViewController::showCities(const ZevuDataFetcherTypes::ServerPtr& country) {
    // A null country is ignored: the stored cities and title stay as they were and no page
    // changes.
    if (!country) return;
    citiesToShow_ = country->servers;
    // Stored rather than passed on directly, because willSelectTabViewItem hands them to the page
    // being selected; a country named "France" gives the title "Cities / France".
    citiesCountryName_ = "Cities / " + country->name;
    selectTabViewItem(Cities);
}

void ExploreTabViewController::selectTabViewItem(int index) {
    // The content is handed over before the index changes, so the city page already has it when it
    // is shown.
    willSelectTabViewItem(childViewControllerAt(index));
    setSelectedTabViewItemIndex(index);
}

void ExploreTabViewController::willSelectTabViewItem(appkit::ViewController* page) {
    // Only a page for which router::inputOf finds a CityListInput receives the cities; other pages
    // pass through untouched. Before any showCities the optionals are passed on empty.
    if (auto* cities = router::inputOf<CityListInput>(page)) cities->showCities(citiesToShow_, citiesCountryName_);
}

void registerLocationStoryboards() {
    appkit::Storyboard& main = appkit::Storyboard::define(kMainStoryboard);
    // The chained calls register three scenes plus a Show segue from the panel's scene to the
    // preferences window scene.
    main.scene(std::string(ExploreTabViewController::kStoryboardID), [] { return new ExploreTabViewController; })
        .scene(std::string(ExploreTabViewController::kCitiesScene), [] { return new CitiesViewController; })
        .scene(std::string(ExploreTabViewController::kLeftPanelScene), [] { return new LeftPanelViewController; })
        .segue(std::string(ExploreTabViewController::kLeftPanelScene), std::string(kSeguePreferences),
               std::string(kPreferencesWindowScene), appkit::SegueKind::Show);
}

}  // namespace morvex
