#pragma once
// Which is which: this is the country list the explore tab shows (scene "CountriesViewController");
// CountriesViewController1 is the sectioned variant over the same model, opened by the sections
// button.
//
// The country list: the catalogue's countries, narrowed by a search text, the P2P filter and the
// sort order, with tabs for all locations, favourites and recently connected ones. A click on a
// row connects (after the account check); a country's arrow opens its cities in the explore tab.
// The screen keeps no list of its own: it shows the model's content in the model's order,
// resetting its rows whenever the model names `content` or `sortDescriptors`; the model reaches it
// through small forwarding objects held by the model's shared delegates, which go quiet once the
// screen is gone. Rows are made only as the view reads them (LocationListView.h), so a keystroke
// that finds thousands of locations makes a screenful of rows.
//
// A row click passes the account gate and connects with the source "Search" while the field holds
// text, "List" otherwise. While a search runs the filter and sort buttons fold away; a search
// without matches says so over an empty list without grid lines. The favourites and recents tabs
// disable the two buttons (recents the field too) and say when they have nothing to show; the
// favourites tab draws grid lines from four rows on and returns to All when its last favourite goes.
//
// The order lives only in memory, in AppManager's sort flags: the sort overlay (PopOver.h, laid over
// the first window's whole content once, its SortView hung under the sort button) posts its choice;
// the list applies it and takes the overlay down (also on a second click of the button and when the
// list disappears). An alphabetical order chosen earlier is applied again at each appearance.
//
// Threads: main thread only; the notifications it follows are carried there.
#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "ui/kit/PreferencesSegue.h"
#include "ui/locations/CountriesListController.h"

namespace morvex {

class CustomTabView;
class CustomView;
class PopOver;

class CountriesViewController : public CountriesListController {
    Q_OBJECT
public:
    static constexpr std::string_view kStoryboardID = "CountriesViewController";
    static constexpr std::string_view seguePreferences = kSeguePreferences;
    // Grid styles of the list: none, or a solid hairline under each row.
    static constexpr int kGridNone = 0;
    static constexpr int kGridHorizontal = 2;

    // The model with the default catalogue collaborators, or the one `factory` makes.
    explicit CountriesViewController(QObject* parent = nullptr);
    explicit CountriesViewController(const ModelFactory& factory, QObject* parent = nullptr);
    ~CountriesViewController() override;

    // The model with the default collaborators over the standard stores and the shared SDK.
    static std::unique_ptr<CountriesModel> makeDefaultModel();

    QPointer<CustomView> subView;
    QPointer<CustomTabView> allTabView;
    QPointer<CustomTabView> favoriteTabView;
    QPointer<CustomTabView> recentTabView;
    // Opens the sectioned list, whose sort choices include ping (only inside the explore tab).
    QPointer<QAbstractButton> btnSections;
    QPointer<QLabel> labelLocations;
    // Says that the favourites or recents tab has nothing to show yet.
    QPointer<QLabel> emptyTabLabel;
    QPointer<PopOver> popOver;

    // The width kept for the filter and sort buttons beside the search field (0 folds them away).
    qreal stackViewWidthConstraint() const { return stackViewWidth_; }
    void setStackViewWidthConstraint(qreal constant);
    int gridStyleMask() const { return gridStyleMask_; }
    // The rows shown (a copy): the model's content in the model's order.
    ServerList arrangedObjects() const;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;
    void prepareForSegue(appkit::StoryboardSegue& segue, const std::any& sender) override;

    // Tabs.
    void showAllLocations();
    void showFavoriteLocations();
    void showRecentLocations();
    // Every edit of the search field.
    void searchTextChanged();
    // The sort button, the overlay's notifications and the sort control's tag.
    void toggleSortPopOver();
    void sortPopularity();
    void sortAlphabetically();
    void dismissSortView();
    void sortPreferrenceChanged(int senderTag);
    // A filter control (tag and state); the filter button opens showFilterSheet.
    void filterPreferrenceChanged(int senderTag, bool senderIsOn);
    // The sections button.
    void openSectionedList();
    // A row's city arrow.
    void openCities(int row);
    // A click on a row, or Enter on the current one.
    void rowClicked(int row);
    // A row's star.
    void starClicked(int row);

    // The model's callbacks.
    void rowUpdated(const std::string& serverId);
    void contentReloaded();
    void showProtocolAlert();
    // The sheets' callbacks.
    void filterApplied(bool isFilterOn) override;
    void sortSelected(int kind) override;

    // The favourites tab's title for a number of stored favourites.
    static std::string favoritesTitle(std::size_t count);

private:
    void applyColors();
    void setListControlsEnabled(bool enabled, qreal alpha);
    void selectTab(CustomTabView* tab);
    void setGridStyleMask(int mask);
    void updateFavoritesTitle();
    void removePopOver();
    void favoritesChanged();
    void rearrange();
    void reloadData();
    void showEmptyTabText();
    void reloadRow(int row);
    // The location on a row shown, or null.
    const ServerPtr* shownAt(int row) const;
    LocationRowsModel::Row rowFor(const ServerPtr& server) const;

    // The rows shown: the model's content (shared with it and with the list's rows, which are made
    // from it as they are shown) and its order, as positions in it.
    SharedServerList shownList_;
    std::shared_ptr<const std::vector<std::uint32_t>> shownOrder_ = std::make_shared<const std::vector<std::uint32_t>>();
    // The places of the last list arranged in full: a search's finds are ordered by them.
    LocationSearch::Order order_;
    qreal stackViewWidth_ = 18.0;
    int gridStyleMask_ = kGridNone;
    QPointer<QWidget> buttonStack_;
    std::vector<ObserverToken> observers_;
    std::shared_ptr<ContentUpdateDelegate> contentDelegate_;
    std::shared_ptr<CountriesModelDelegate> countriesDelegate_;
};

}  // namespace morvex
