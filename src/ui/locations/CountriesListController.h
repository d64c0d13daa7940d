#pragma once
// What the two country lists (the explore tab's list, CountriesViewController, and its sectioned
// variant, CountriesViewController1) share: the catalogue model they drive, the search box with its
// field and the filter and sort buttons, the filter and sort sheets they open, the P2P filter's
// application with its analytics, and the way up to the explore tab that holds them.
//
// Threads: main thread only.
#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>

#include "appkit/Storyboard.h"
#include "appkit/ViewController.h"
#include "catalog/CountriesModel.h"
#include "ui/locations/FilterViewController.h"
#include "ui/locations/LocationListView.h"
#include "ui/locations/SortViewController.h"

namespace morvex {

class CustomView;
class ExploreTabViewController;

class CountriesListController : public appkit::ViewController,
                                public FilterViewControllerDelegate,
                                public SortViewControllerDelegate {
    Q_OBJECT
public:
    using ServerPtr = ZevuDataFetcherTypes::ServerPtr;
    using ServerList = ZevuDataFetcherTypes::ServerList;
    using ModelFactory = std::function<std::unique_ptr<CountriesModel>()>;

    CountriesModel& model() { return *model_; }
    bool searching = false;

    // The rows: an item view over the locations shown, one record per row and no widget.
    QPointer<LocationListView> tableView;
    QPointer<CustomView> searchBox;
    QPointer<QLineEdit> searchField;
    QPointer<QAbstractButton> btnP2P;
    QPointer<QAbstractButton> btnSort;

    // The filter sheet, on the P2P filter's current state.
    void showFilterSheet();

protected:
    CountriesListController(const ModelFactory& factory, QObject* parent);

    // A flat 32-point button showing `imageName`, with the tool tip `tip` when there is one.
    static QPushButton* iconButton(QWidget* parent, const char* objectName, const char* imageName,
                                   const std::string& tip = {});
    // The search box (a rounded field with the magnifying glass) in `parent`: sets `searchBox`
    // and `searchField`.
    CustomView* makeSearchBox(QWidget* parent);
    // The field's text and placeholder in the colours of the window the list shows in.
    void colorSearchField();

    // Presents `Sheet` from its storyboard over the list after `prepare` has set it up; nothing
    // when the scene is missing or there is no window to show it on.
    template <class Sheet, class Prepare>
    void presentSheet(Prepare prepare) {
        auto* storyboard = appkit::Storyboard::named(Sheet::kStoryboard);
        auto* sheet = storyboard ? qobject_cast<Sheet*>(storyboard->instantiateController(Sheet::kStoryboardID)) : nullptr;
        if (!sheet) return;
        prepare(*sheet);
        if (!presentAsSheet(sheet)) delete sheet;
    }

    // Turns the P2P filter on or off, searches again and reports the filters now on.
    void applyP2PFilter(bool isFilterOn);
    // Sends "app_filter_list" with the names of the filters on (the empty text when none).
    void sendFilterList();

    // The explore tab the list is a page of; null outside it.
    ExploreTabViewController* exploreTab() const;

    std::unique_ptr<CountriesModel> model_;
};

}  // namespace morvex
