#pragma once
// Which is which: this is the sectioned variant (scene "CountriesViewController1", the explore
// tab's third page, opened by the country list's sections button); the list the explore tab
// shows first is CountriesViewController.
//
// The sectioned country list: the same catalogue model as the country list, with a segment row
// (all, favourites, recents) instead of tab headers, lists of its own that it rebuilds on every
// appearance, segment change, search, filter and sort, one row layout per kind of row, the filter
// and sort choices as sheets, and a back action to the country list.
//
// Its `locations`, `favorites` and `recents` are snapshots, rebuilt on appearance, segment change,
// search, filter and sort (never observed). Rows: on all locations the star before a 31-point slot
// for the arrow, on favourites the P2P tag, on recents the flag and the name only without a star,
// and for an empty list one centred message row ("empty.favorites", "empty.recents", otherwise
// "empty.locations"). The star turns the favourite over itself (toggleFavorite) and tells the list
// through NSTableCellViewDelegate::favoriteChanged. The filter turned on keeps only P2P locations
// in their order; turned off, the list is rebuilt in the order in use. A row click connects only
// while the SDK is not in the middle of connecting. The segment marked is the one of the list shown
// (all, favourites, recents), not the one numbered like the list's filter value.
//
// Threads: main thread only.
#include <QPointer>
#include <memory>
#include <string_view>

#include "ui/locations/CountriesListController.h"
#include "ui/locations/FilterTypeCellView.h"

namespace morvex {

class CountriesViewController1 : public CountriesListController,
                                 public FilterTypeCellViewDelegate,
                                 public NSTableCellViewDelegate {
    Q_OBJECT
public:
    static constexpr std::string_view kStoryboardID = "CountriesViewController1";

    // What the list shows: All, PF and P2P the locations, Recents the recents, Favorites the favourites.
    enum class Filter { All = 0, Recents = 1, Favorites = 2, PF = 3, P2P = 4 };

    explicit CountriesViewController1(QObject* parent = nullptr);
    explicit CountriesViewController1(const ModelFactory& factory, QObject* parent = nullptr);
    ~CountriesViewController1() override;

    QPointer<QWidget> containerSegment;
    Filter filterType = Filter::All;
    ServerList dedicatedip, recents, favorites, locations;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

    // The buttons: the filter sheet, the sort sheet, back to the country list (the first tab when
    // the page stands outside the locations page).
    void showFilterVC();
    void showSortVC();
    void popVC();
    void searchTextChanged();

    // The table: rows (one empty row for an empty list), the server of a row, and a click, which
    // answers whether the row may be selected. A click on the user's dedicated IP while another
    // session holds it presents the sheet that ends that session (KillDedicatedSession).
    int numberOfRows() const;
    ServerPtr objectValue(int row) const;
    bool shouldSelectRow(int row);

    // Collaborators' callbacks.
    void filterApplied(bool isFilterOn) override;
    void sortSelected(int kind) override;
    void showProtocolAlert();
    void filterTypeSelected(int tag);
    void filterTypeSelected(QObject* sender) override;
    void favoriteChanged(const ServerPtr& server) override;
    FilterTypeCellView* segmentView() const { return segmentView_; }
    // The segment that shows a filter: all (0), favourites (1) or recents (2); the port-forwarding
    // and P2P filters show the locations, so the all segment.
    static int segmentTag(Filter filter);

    // The list the current segment shows.
    const ServerList& shownList() const;

private:
    void resetForFilterType(Filter filter);
    void reloadStoredLists();
    void rebuildLocations();
    void reloadData();
    LocationRowsModel::Row rowFor(int row) const;
    void showSegment(int tag);
    void showReleaseSheet();

    std::shared_ptr<CountriesModelDelegate> countriesDelegate_;
    QPointer<FilterTypeCellView> segmentView_;
};

}  // namespace morvex
