/*
 * Drives the sectioned country list, whose three segments (all, favourites, recents) each show a
 * vector the screen holds itself. `locations` is rebuilt from the model's content once the model's
 * showCountries call answers: narrowed by a case-insensitive name match while a search runs,
 * sorted by popularity otherwise. The filter and sort sheets then narrow or reorder that same
 * vector. Favourites and recents are read from the model's preference store at each appearance and
 * on segment changes. Changes end in reloadData, which rebuilds all rows from the list the current
 * filter type selects. The model reaches the screen only through ProtocolAlertRequest, installed
 * in viewDidLoad and removed in the destructor.
 */
#include "ui/locations/CountriesViewController1.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>

#include "alerts/AlertServices.h"
#include "alerts/BaseViewController.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/NotificationCenter.h"
#include "state/AppManager.h"
#include "ui/locations/CountriesProtocolAlert.h"
#include "ui/locations/CountriesSearchText.h"
#include "ui/locations/CountriesStyle.h"
#include "ui/locations/CountriesViewController.h"
#include "ui/locations/ExploreTabViewController.h"
#include "ui/locations/KillDedicatedSession.h"

namespace morvex {

namespace {

// Held through a shared pointer by both the screen and the model; the QPointer turns the forwarded
// call into a no-op once the screen is destroyed.
class ProtocolAlertRequest : public CountriesModelDelegate {
public:
    explicit ProtocolAlertRequest(CountriesViewController1* screen) : screen_(screen) {}
    void showProtocolsAlert() override {
        if (screen_) screen_->showProtocolAlert();
    }

private:
    QPointer<CountriesViewController1> screen_;
};

// Works byte by byte, and the cast to unsigned char keeps std::tolower defined for bytes above
// 127, so matching is case-insensitive for ASCII letters only under the default C locale.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

CountriesViewController1::CountriesViewController1(QObject* parent)
    : CountriesViewController1(&CountriesViewController::makeDefaultModel, parent) {}

CountriesViewController1::CountriesViewController1(const ModelFactory& factory, QObject* parent)
    : CountriesListController(factory, parent), countriesDelegate_(std::make_shared<ProtocolAlertRequest>(this)) {}

// Takes the forwarding delegate off the model, so the model stops holding it once the screen goes.
CountriesViewController1::~CountriesViewController1() { model_->countriesDelegate.reset(); }

// ---- the view ----

void CountriesViewController1::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("CountriesView1"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(20, 16, 20, 0);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    // The back button is kept only as a local; the connection below sends its click to popVC.
    auto* back = iconButton(view, "btnBack", "LocationsBackArrow");
    top->addWidget(back);
    top->addWidget(makeSearchBox(view), 1);
    btnP2P = iconButton(view, "btnP2P", "LocationsFilter");
    btnSort = iconButton(view, "btnSort", "LocationsSort");
    top->addWidget(btnP2P);
    top->addWidget(btnSort);
    column->addLayout(top);

    // Left empty here; viewDidLoad places the segment control inside it.
    containerSegment = new QWidget(view);
    containerSegment->setObjectName(QStringLiteral("containerSegment"));
    containerSegment->setFixedHeight(40);
    column->addWidget(containerSegment);

    tableView = new LocationListView(view);
    tableView->setObjectName(QStringLiteral("tableView"));
    column->addWidget(tableView, 1);

    connect(back, &QAbstractButton::clicked, this, [this] { popVC(); });
    connect(btnP2P, &QAbstractButton::clicked, this, [this] { showFilterVC(); });
    connect(btnSort, &QAbstractButton::clicked, this, [this] { showSortVC(); });
    connect(searchField, &QLineEdit::textEdited, this, [this] { searchTextChanged(); });
    // A row chosen for a connection stays marked; one that connects nothing does not.
    connect(tableView, &LocationListView::rowActivated, this, [this](int row) {
        const QModelIndex index = tableView->model()->index(row, 0);
        // shouldSelectRow both decides the marking and may start a connection, so it runs exactly
        // once per activation; the message row of an empty list gives false and clears the
        // selection.
        tableView->selectionModel()->select(index, shouldSelectRow(row) ? QItemSelectionModel::ClearAndSelect
                                                                        : QItemSelectionModel::Clear);
    });
    connect(tableView, &LocationListView::starClicked, this, [this](int row) {
        // objectValue gives null for the message row, so a star there does nothing; the base
        // toggle runs first, then favoriteChanged brings this screen's lists in line.
        if (const ServerPtr server = objectValue(row)) {
            toggleFavorite(server);
            favoriteChanged(server);
        }
    });
    connect(tableView, &LocationListView::arrowClicked, this, [this](int row) {
        const ServerPtr server = objectValue(row);
        if (!server) return;
        // The list is a page of the locations page, which opens the cities.
        if (ExploreTabViewController* explore = exploreTab()) explore->showCities(server);
    });
    setView(view);
}

void CountriesViewController1::viewDidLoad() {
    ViewController::viewDidLoad();
    // From here until the destructor resets it, the model's protocol-alert request reaches
    // showProtocolAlert.
    model_->countriesDelegate = countriesDelegate_;
    searchField->setPlaceholderText(countries::qs(localized("search")));
    segmentView_ = new FilterTypeCellView(containerSegment);
    auto* holder = new QHBoxLayout(containerSegment);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(segmentView_);
    segmentView_->delegate = this;
    // segmentTag maps Favorites to 1, Recents to 2 and every other filter type to 0.
    showSegment(segmentTag(filterType));
}

void CountriesViewController1::viewWillAppear() {
    ViewController::viewWillAppear();
    colorSearchField();
    const QColor separator = ThemedColor::colorNamed("Separator").resolve(tableView);
    // The separator colour serves both as each row's bottom hairline and as the selected row's
    // background.
    tableView->setStyleSheet(QStringLiteral("QListView { background: %1; border-top-left-radius: 12px; border-top-right-radius: 12px; }"
                                            "QListView::item { border-bottom: 1px solid %2; }"
                                            "QListView::item:selected { background: %2; }")
                                 .arg(ThemedColor::colorNamed("BottomColor").resolve(tableView).name(), separator.name()) +
                             countries::slimScrollBarStyle(separator));
    // Each appearance drops any search and re-marks the current segment before the stored lists
    // are read again.
    resetForFilterType(filterType);
    reloadStoredLists();
}

// ---- lists ----

const CountriesViewController1::ServerList& CountriesViewController1::shownList() const {
    // Only Recents and Favorites have lists of their own; All, PF and P2P all show `locations`.
    switch (filterType) {
    case Filter::Recents: return recents;
    case Filter::Favorites: return favorites;
    case Filter::All:
    case Filter::PF:
    case Filter::P2P: break;
    }
    return locations;
}

void CountriesViewController1::resetForFilterType(Filter filter) {
    view();
    searchBox->setVisible(filter != Filter::Recents && filter != Filter::Favorites);
    showSegment(segmentTag(filter));
    // Clears the search in the model and in the field, reapplies it and drops the local flag;
    // filterType itself is left to the callers.
    model_->setSearchingValue("");
    searchField->setText(QString());
    model_->applySearch();
    searching = false;
}

void CountriesViewController1::reloadStoredLists() {
    dedicatedip.clear();
    recents = model_->preference.recents();
    favorites = model_->preference.favorites();
    QPointer<CountriesViewController1> self(this);
    // The bool passed back is ignored; the QPointer drops the rebuild when the screen is gone by
    // the time the model answers.
    model_->showCountries([self](bool) {
        if (self) self->rebuildLocations();
    });
}

void CountriesViewController1::rebuildLocations() {
    // Three cases: searching with text keeps the content's entries whose lowercased name contains
    // the text (value "Ger" keeps "Germany"), in content order; not searching takes the whole
    // content by popularity; searching with empty text leaves `locations` as it is.
    const std::string text = lowercased(model_->searchingValue());
    if (searching && !text.empty()) {
        // The search value is applied before the content is read, so the name match runs over the
        // content as it stands after applying it.
        model_->applySearch();
        locations.clear();
        if (const auto& content = model_->content())
            for (const auto& s : *content)
                if (s && lowercased(s->name).find(text) != std::string::npos) locations.push_back(s);
    } else if (!searching) {
        locations = model_->sortedServers(model_->content().value_or(ServerList{}), LocationSearch::SortKind::popularity);
    }
    reloadData();
}

// ---- actions ----

void CountriesViewController1::showFilterVC() { showFilterSheet(); }

void CountriesViewController1::showSortVC() {
    presentSheet<SortViewController>([this](SortViewController& sheet) { sheet.delegate = this; });
}

void CountriesViewController1::popVC() {
    // Back to the country list this page was opened from; outside the locations page, the first tab.
    if (ExploreTabViewController* explore = exploreTab()) return explore->selectTabViewItem(ExploreTabViewController::Countries);
    NotificationCenter::defaultCenter().post(BaseViewController::appShowControllerNotification,
                                             BaseViewController::dashboardPage);
}

void CountriesViewController1::searchTextChanged() {
    const auto edit = countries::cleanSearchEdit(searchField->text());
    // QLineEdit::setText does not emit textEdited, so rewriting the field to its cleaned form does
    // not re-enter this method.
    if (edit.cleaned != searchField->text()) searchField->setText(edit.cleaned);
    model_->setSearchingValue(edit.cleaned.toStdString());
    model_->setSearching(!edit.cleaned.isEmpty());
    searching = model_->searching();
    // An emptied field resets the search and sets the flag to false, so the rebuild below restores
    // the full list by popularity.
    if (edit.cleaned.isEmpty()) resetForFilterType(filterType);
    rebuildLocations();
}

void CountriesViewController1::filterTypeSelected(int tag) {
    // Tags 0, 1 and 2 map to All, Favorites and Recents (the inverse of segmentTag); any other tag
    // returns before reloadData, having only moved the segment mark.
    showSegment(tag);
    switch (tag) {
    case 0:
        searchBox->show();
        filterType = Filter::All;
        resetForFilterType(Filter::All);
        searchField->setEnabled(true);
        countries::setAlphaValue(searchField, 1.0);
        // The All segment starts from the model's filterCountries rather than its content, ordered
        // by popularity.
        locations = model_->sortedServers(model_->filterCountries().value_or(ServerList{}), LocationSearch::SortKind::popularity);
        break;
    case 1:
        searchBox->hide();
        filterType = Filter::Favorites;
        resetForFilterType(Filter::Favorites);
        searchField->setEnabled(false);
        countries::setAlphaValue(searchField, 0.5);
        // The stored favourites and recents are read again each time their segment is chosen.
        favorites = model_->preference.favorites();
        break;
    case 2:
        searchBox->hide();
        filterType = Filter::Recents;
        resetForFilterType(Filter::Recents);
        searchField->setEnabled(false);
        countries::setAlphaValue(searchField, 0.5);
        recents = model_->preference.recents();
        break;
    default: return;
    }
    reloadData();
}

void CountriesViewController1::filterApplied(bool isFilterOn) {
    applyP2PFilter(isFilterOn);
    // Off rebuilds the whole content in the order the alphabetical flag names, so any search
    // narrowing goes with the filter; on narrows the current list in place, keeping its order and
    // any search narrowing and also dropping null entries.
    if (!isFilterOn) {
        const auto kind = AppManager::shared().isAlphabaticalSortingEnabled() ? LocationSearch::SortKind::alphabetical
                                                                             : LocationSearch::SortKind::popularity;
        locations = model_->sortedServers(model_->content().value_or(ServerList{}), kind);
    } else {
        std::erase_if(locations, [](const ServerPtr& s) { return !s || !s->p2p; });
    }
    reloadData();
}

void CountriesViewController1::sortSelected(int kind) {
    // Sheet kind 0 is alphabetical, 1 popularity and any other value ping. Only `locations` is
    // re-sorted, so the order shows only on the segments that display it.
    const auto sortKind = kind == 0   ? LocationSearch::SortKind::alphabetical
                          : kind == 1 ? LocationSearch::SortKind::popularity
                                      : LocationSearch::SortKind::ping;
    locations = model_->sortedServers(locations, sortKind);
    reloadData();
}

void CountriesViewController1::showProtocolAlert() { presentProtocolAlert(*this, model_->preference); }

void CountriesViewController1::favoriteChanged(const ServerPtr& server) {
    if (!server) return;
    // The first entry with the same id takes the flag; a city's goes to the entries of the model's
    // content with cities, any other location's to `locations`.
    auto copyFlag = [&](ServerList& list) {
        for (auto& entry : list) {
            if (entry && entry->id == server->id) {
                entry->favorite = server->favorite;
                return true;
            }
        }
        return false;
    };
    bool matched = false;
    if (server->type == ZevuDataFetcherTypes::ServerType::City) {
        auto withCities = model_->contentWithCities().value_or(ServerList{});
        matched = copyFlag(withCities);
    } else {
        matched = copyFlag(locations);
    }
    // A star on the favourites segment names a favourite whether or not the all list, narrowed by
    // a search or the P2P filter, still holds it: its row follows the store all the same.
    const auto sameId = [&](const ServerPtr& f) { return f && f->id == server->id; };
    const bool held = std::any_of(favorites.begin(), favorites.end(), sameId);
    // When neither the search above nor the favourites knew the id, nothing changes and nothing
    // redraws. Otherwise the id toggles: starring a country absent from favourites appends it,
    // starring it again removes it.
    if (!matched && !held) return;
    if (held) std::erase_if(favorites, sameId);
    else favorites.push_back(server);
    reloadData();
}

// ---- the table ----

int CountriesViewController1::numberOfRows() const {
    const auto& list = shownList();
    // An empty list still gives one row, the message row rowFor builds, so the count is never
    // zero.
    return list.empty() ? 1 : static_cast<int>(list.size());
}

CountriesViewController1::ServerPtr CountriesViewController1::objectValue(int row) const {
    const auto& list = shownList();
    // Out-of-range rows, including row 0 of an empty list, give null.
    if (row < 0 || row >= static_cast<int>(list.size())) return nullptr;
    return list[static_cast<std::size_t>(row)];
}

// Returns whether the row stays marked. When the account check fails or the VPN is already
// connecting, the row is marked but nothing is dialled; any location other than a dedicated IP
// connects at once.
bool CountriesViewController1::shouldSelectRow(int row) {
    const ServerPtr server = objectValue(row);
    if (!server) return false;
    const auto vpn = AlertServices::installed().vpn;
    const bool connecting = vpn && vpn->getCurrentVPNStatus() == zevu::rawValue(zevu::ZevuVPNState::Connecting);
    if (!BaseViewController().accountStatusCheck() || connecting) return true;
    if (server->type != ZevuDataFetcherTypes::ServerType::DedicatedIp) {
        model_->connectToListServer(server, false);
        return true;
    }
    // The user's dedicated IP may be held by another of the account's sessions: then the sheet
    // offers to end that one instead of dialling. An unknown status dials all the same.
    QPointer<CountriesViewController1> self(this);
    // The answer may come on another thread, so it is handed to the main queue and dropped if the
    // screen has gone; the method returns true before it arrives.
    model_->checkDedicatedIPStatus(server->ip, [self, server](Result<CountriesModel::DedicatedIPStatusModel> answer) {
        DispatchQueue::main().async([self, server, answer] {
            if (!self) return;
            if (answer && answer->connected.value_or(false)) return self->showReleaseSheet();
            self->model_->connectToListServer(server, false);
        });
    });
    return true;
}

void CountriesViewController1::showReleaseSheet() {
    // Presented without any setup of the sheet.
    presentSheet<KillDedicatedSession>([](KillDedicatedSession&) {});
}

// Every row is rebuilt from scratch: three favourites on the favourites segment give three rows,
// none gives the single message row.
void CountriesViewController1::reloadData() {
    view();
    std::vector<LocationRowsModel::Row> rows;
    const int count = numberOfRows();
    rows.reserve(std::size_t(count));
    for (int row = 0; row < count; ++row) rows.push_back(rowFor(row));
    tableView->rows()->setRows(std::move(rows));
}

LocationRowsModel::Row CountriesViewController1::rowFor(int row) const {
    LocationRowsModel::Row shown;
    const ServerPtr server = objectValue(row);
    if (!server) {
        // The one row of an empty list says why it is empty.
        shown.kind = LocationRowsModel::Kind::Message;
        // The message key follows the filter type; All, PF and P2P share the locations text.
        shown.text = countries::qs(localized(filterType == Filter::Favorites ? "empty.favorites"
                                             : filterType == Filter::Recents ? "empty.recents"
                                                                             : "empty.locations"));
        return shown;
    }
    shown.server = server;
    switch (filterType) {
    case Filter::Recents:
        // Recent rows are plain, with neither star nor arrow style set.
        shown.rowType = ListItem::RowType::Recent;
        shown.style = LocationRowsModel::Style::Plain;
        return shown;
    case Filter::Favorites:
        shown.rowType = ListItem::RowType::Favorite;
        // Favourite rows keep the default style and carry the location's P2P flag.
        shown.p2p = server->p2p;
        return shown;
    case Filter::All:
    case Filter::PF:
    case Filter::P2P: break;
    }
    shown.rowType = ListItem::RowType::Country;
    shown.style = LocationRowsModel::Style::StarThenArrow;
    // The arrow shows only for a location that holds a non-empty list of servers, which the
    // arrow's handler opens as cities.
    shown.arrow = server->servers && !server->servers->empty();
    return shown;
}

int CountriesViewController1::segmentTag(Filter filter) {
    switch (filter) {
    case Filter::Favorites: return 1;
    case Filter::Recents: return 2;
    case Filter::All:
    case Filter::PF:
    case Filter::P2P: break;
    }
    return 0;
}

void CountriesViewController1::showSegment(int tag) {
    // Null until viewDidLoad creates the control, so early calls only skip the marking.
    if (segmentView_) segmentView_->select(tag);
}

void CountriesViewController1::filterTypeSelected(QObject* sender) {
    // A sender without a "tag" property converts to 0 and so selects All.
    if (sender) filterTypeSelected(sender->property("tag").toInt());
}

}  // namespace morvex
