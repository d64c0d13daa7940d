/*
 * Runs the explore tab's country list over the catalogue's CountriesModel. loadView builds the
 * search box, the filter, sort and sections buttons, the All, Favourites and Recents tab headers,
 * and the list under two overlaid empty-state labels. viewDidLoad hands the model its delegates
 * and subscribes to the pop-over and favourites notifications. The model's search result feeds
 * rearrange, which keeps the list searched plus an order of indices into it. Every row lookup goes
 * through shownAt on that order. Tab switches, search edits and sort choices change the model,
 * whose content and sortDescriptors changes reload the list.
 */
#include "ui/locations/CountriesViewController.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "alerts/BaseViewController.h"
#include "foundation/Bundle.h"
#include "state/AppManager.h"
#include "viewmodels/MainThreadObserver.h"
#include "ui/kit/LayerViews.h"
#include "ui/kit/Transformers.h"
#include "ui/locations/CountriesProtocolAlert.h"
#include "ui/locations/CountriesSearchText.h"
#include "ui/locations/CountriesStyle.h"
#include "ui/locations/ExploreTabViewController.h"
#include "ui/locations/PopOver.h"
#include "flows/MorvexVPNService.h"

namespace morvex {

namespace {

// The model's callbacks, forwarded to the screen while it exists.
class ScreenCallbacks : public ContentUpdateDelegate, public CountriesModelDelegate {
public:
    // Holds the screen through a QPointer, so a callback arriving after the screen is destroyed
    // does nothing.
    explicit ScreenCallbacks(CountriesViewController* screen) : screen_(screen) {}
    void reloadItem(const std::string& id) override {
        if (screen_) screen_->rowUpdated(id);
    }
    void reloadContent() override {
        if (screen_) screen_->contentReloaded();
    }
    void showProtocolsAlert() override {
        if (screen_) screen_->showProtocolAlert();
    }

private:
    QPointer<CountriesViewController> screen_;
};

// The title carries view tag 2 and the marker tag 1; selectTab finds the marker by tag 1 and
// updateFavoritesTitle finds the title by tag 2.
CustomTabView* tabHeader(QWidget* parent, const QString& title) {
    auto* tab = new CustomTabView(Qt::Vertical, parent);
    tab->stack()->setContentsMargins(12, 10, 12, 6);
    tab->stack()->setSpacing(6);
    tab->setCursor(Qt::PointingHandCursor);
    auto* label = new QLabel(title, tab);
    label->setAlignment(Qt::AlignCenter);
    setViewTag(label, 2);
    auto* marker = new QWidget(tab);
    marker->setFixedHeight(2);
    // The strip is the charcoal panel in both looks: the dark look's colours read on it.
    marker->setStyleSheet(QStringLiteral("background: %1;").arg(ThemedColor::colorNamed("ThemeColor").resolve(appkit::Appearance::Dark).name()));
    setViewTag(marker, 1);
    tab->addArrangedSubview(label);
    tab->addArrangedSubview(marker);
    tab->setOnDarkGround(true);
    return tab;
}

// A click on a tab header.
class ClickFilter : public QObject {
public:
    // Parented to the header and installed on it, so the filter is deleted along with the header
    // widget.
    ClickFilter(QWidget* target, std::function<void()> action) : QObject(target), action_(std::move(action)) {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A mouse release anywhere on the header runs the action. Returning false lets the header
        // still receive the event.
        if (event->type() == QEvent::MouseButtonRelease) action_();
        return false;
    }

private:
    std::function<void()> action_;
};

}  // namespace

// ---- construction ----

std::unique_ptr<CountriesModel> CountriesViewController::makeDefaultModel() {
    // The default model is built over the service's location engine, data fetcher, preserved
    // preferences and event tracker.
    return std::make_unique<CountriesModel>(MorvexVPNService::makeZevu().locationEngine(), MorvexVPNService::makeZevuDataFetcher(),
                                            PreservedPreferences(), MorvexVPNService::makeEventTracker());
}

// Passes makeDefaultModel as the factory, so the base class builds the model exactly once.
CountriesViewController::CountriesViewController(QObject* parent) : CountriesViewController(&makeDefaultModel, parent) {}

CountriesViewController::CountriesViewController(const ModelFactory& factory, QObject* parent)
    : CountriesListController(factory, parent) {
    // One callbacks object plays both delegate roles. It is kept here and handed to the model only
    // in viewDidLoad.
    auto callbacks = std::make_shared<ScreenCallbacks>(this);
    contentDelegate_ = callbacks;
    countriesDelegate_ = callbacks;
}

CountriesViewController::~CountriesViewController() {
    // The observers are dropped first and the model's delegates cleared, so no notification or
    // model callback reaches a screen being destroyed.
    observers_.clear();
    model_->delegate.reset();
    model_->countriesDelegate.reset();
}

// ---- the view ----

void CountriesViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("CountriesView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(20, 20, 20, 0);
    column->setSpacing(14);

    // The search box with the filter and sort buttons beside it.
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(makeSearchBox(view), 1);

    buttonStack_ = new QWidget(view);
    auto* stack = new QHBoxLayout(buttonStack_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    btnP2P = iconButton(buttonStack_, "btnP2P", "LocationsFilter", localized("locations.filter.tooltip"));
    btnSort = iconButton(buttonStack_, "btnSort", "LocationsSort", localized("locations.sort.tooltip"));
    btnSections = iconButton(buttonStack_, "btnSections", "LocationsSections", localized("locations.sections.tooltip"));
    stack->addWidget(btnP2P);
    stack->addWidget(btnSort);
    stack->addWidget(btnSections);
    top->addWidget(buttonStack_);
    column->addLayout(top);

    // The panel: the tab headers over the list.
    subView = new CustomView(view);
    subView->setObjectName(QStringLiteral("subView"));
    auto* panel = new QVBoxLayout(subView);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);
    auto* tabs = new QHBoxLayout;
    tabs->setContentsMargins(16, 4, 16, 0);
    tabs->setSpacing(8);
    allTabView = tabHeader(subView, countries::qs(localized("locations.tab.all")));
    favoriteTabView = tabHeader(subView, countries::qs(favoritesTitle(0)));
    recentTabView = tabHeader(subView, countries::qs(localized("locations.tab.recents")));
    tabs->addWidget(allTabView);
    tabs->addWidget(favoriteTabView);
    tabs->addWidget(recentTabView);
    tabs->addStretch(1);
    panel->addLayout(tabs);

    auto* listArea = new QWidget(subView);
    auto* layers = new QStackedLayout(listArea);
    // StackAll keeps all three layers visible at once, so the empty-state labels draw over the
    // list instead of replacing it.
    layers->setStackingMode(QStackedLayout::StackAll);
    tableView = new LocationListView(listArea);
    tableView->setObjectName(QStringLiteral("tableView"));
    labelLocations = new QLabel(countries::qs(localized("empty.locations")), listArea);
    labelLocations->setObjectName(QStringLiteral("labelLocations"));
    labelLocations->setAlignment(Qt::AlignCenter);
    labelLocations->setFont(systemFont(14));
    // Clicks pass through the label to the list underneath.
    labelLocations->setAttribute(Qt::WA_TransparentForMouseEvents);
    labelLocations->hide();
    emptyTabLabel = new QLabel(listArea);
    emptyTabLabel->setObjectName(QStringLiteral("emptyTabLabel"));
    emptyTabLabel->setAlignment(Qt::AlignCenter);
    emptyTabLabel->setWordWrap(true);
    emptyTabLabel->setFont(systemFont(14));
    emptyTabLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyTabLabel->hide();
    layers->addWidget(emptyTabLabel);
    layers->addWidget(labelLocations);
    layers->addWidget(tableView);
    // Raised in this order, emptyTabLabel ends up on top, then labelLocations, then the list.
    labelLocations->raise();
    emptyTabLabel->raise();
    panel->addWidget(listArea, 1);
    column->addWidget(subView, 1);

    // textEdited fires only for the user's typing, not for setText. searchTextChanged and the tab
    // switches can therefore reset the field without calling back into the search.
    connect(searchField, &QLineEdit::textEdited, this, [this] { searchTextChanged(); });
    connect(btnSort, &QAbstractButton::clicked, this, [this] { toggleSortPopOver(); });
    connect(btnP2P, &QAbstractButton::clicked, this, [this] { showFilterSheet(); });
    connect(btnSections, &QAbstractButton::clicked, this, [this] { openSectionedList(); });
    connect(tableView, &LocationListView::rowActivated, this, [this](int row) { rowClicked(row); });
    connect(tableView, &LocationListView::arrowClicked, this, [this](int row) { openCities(row); });
    connect(tableView, &LocationListView::starClicked, this, [this](int row) { starClicked(row); });
    setView(view);
    // The list starts without row lines; a switch to a non-empty tab draws them.
    setGridStyleMask(kGridNone);
}

void CountriesViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The delegates are set before addObservers, so the first change the model observes can
    // already call back into the screen.
    model_->delegate = contentDelegate_;
    model_->countriesDelegate = countriesDelegate_;
    model_->addObservers();
    // The panel's dark ground shows at its two top corners, above the list.
    subView->setBackgroundColor(ThemedColor(QColor::fromRgbF(0.157f, 0.157f, 0.157f, 1.0f)));
    subView->setCornerRadius(20);
    subView->setTopCorners(true);

    // The sort overlay reports its choices and its dismissal by notification, delivered on the
    // main thread to this screen.
    observers_.push_back(dashboard::observeOnMainThread(PopOver::dismissPopOver, this,
                                                        [this](const Notification&) { dismissSortView(); }));
    observers_.push_back(dashboard::observeOnMainThread(PopOver::sortPopularity, this,
                                                        [this](const Notification&) { sortPopularity(); }));
    observers_.push_back(dashboard::observeOnMainThread(PopOver::sortAlphabetically, this,
                                                        [this](const Notification&) { sortAlphabetically(); }));
    observers_.push_back(dashboard::observeOnMainThread(ZevuDataFetcherTypes::favoritesUpdatedNotification, this,
                                                        [this](const Notification&) { favoritesChanged(); }));
    new ClickFilter(allTabView, [this] { showAllLocations(); });
    new ClickFilter(favoriteTabView, [this] { showFavoriteLocations(); });
    new ClickFilter(recentTabView, [this] { showRecentLocations(); });

    searchField->setPlaceholderText(countries::qs(localized("search")));

    // The model's content and order are what the list shows.
    connect(model_.get(), &LocationListModel::propertyChanged, this, [this](const QString& name) {
        // Only content and sortDescriptors changes rebuild the rows; other model properties are
        // ignored.
        if (name == QLatin1String("content") || name == QLatin1String("sortDescriptors")) reloadData();
    });
}

void CountriesViewController::applyColors() {
    colorSearchField();
    const QColor secondary = ThemedColor::colorNamed("TabText").resolve(view());
    countries::setTextColor(labelLocations, secondary);
    countries::setTextColor(emptyTabLabel, secondary);
    // Reapplies the current mask, so the list's colours are resolved again for the window it is
    // now in.
    setGridStyleMask(gridStyleMask_);
}

void CountriesViewController::viewWillAppear() {
    ViewController::viewWillAppear();
    applyColors();
    // A width of 18 brings the filter, sort and sections buttons back, even if a search had folded
    // them.
    setStackViewWidthConstraint(18.0);
    countries::setAlphaValue(searchBox, 1.0);
    searchField->setEnabled(true);
    countries::setAlphaValue(searchField, 1.0);
    setListControlsEnabled(true, 1.0);
    // The All tab is marked here, before viewDidAppear loads its countries.
    selectTab(allTabView);
    updateFavoritesTitle();
}

void CountriesViewController::viewDidAppear() {
    ViewController::viewDidAppear();
    // Each appearance starts from the All tab with an empty search.
    model_->setSearching(false);
    searching = false;
    labelLocations->hide();
    model_->setSearchingValue("");
    searchField->setText(QString());
    showAllLocations();
    model_->favoriteSeleceted = false;
    AppManager& app = AppManager::shared();
    // With alphabetical sorting enabled the model sorts by name at once; otherwise only the
    // application's sort kind is set to popularity, and the model is not touched here.
    if (app.isAlphabaticalSortingEnabled()) {
        model_->updateSortDescriptors(LocationSearch::SortKind::alphabetical);
    } else {
        app.setSortKind(AppManager::SortKind::popularity);
    }
}

void CountriesViewController::viewDidDisappear() {
    // The sort overlay does not outlive the list's appearance, and row lines are set back on.
    removePopOver();
    setGridStyleMask(kGridHorizontal);
    ViewController::viewDidDisappear();
}

void CountriesViewController::prepareForSegue(appkit::StoryboardSegue& segue, const std::any&) {
    // The preferences window opened by this segue shows its protocol tab.
    if (segue.identifier() == seguePreferences) selectPreferencesTab(segue, kPreferencesProtocolTab);
}

// ---- controls ----

void CountriesViewController::setStackViewWidthConstraint(qreal constant) {
    stackViewWidth_ = constant;
    // Folded to nothing while a search runs; otherwise as wide as its buttons.
    buttonStack_->setMaximumWidth(constant <= 0 ? 0 : QWIDGETSIZE_MAX);
    buttonStack_->setVisible(constant > 0);
}

void CountriesViewController::setListControlsEnabled(bool enabled, qreal alpha) {
    // All three buttons get the same state; 0.5 with disabled is used on the Favourites and
    // Recents tabs and during a search.
    for (QAbstractButton* button : {btnP2P.data(), btnSort.data(), btnSections.data()}) {
        countries::setAlphaValue(button, alpha);
        button->setEnabled(enabled);
    }
}

void CountriesViewController::selectTab(CustomTabView* tab) {
    for (CustomTabView* each : {allTabView.data(), favoriteTabView.data(), recentTabView.data()}) {
        // Exactly one header is selected; a tab that is none of the three leaves all unselected.
        each->setIsSelected(each == tab);
        // The title's colour marks the tab; the marker stays hidden.
        if (QWidget* marker = viewWithTag(each, 1)) marker->hide();
    }
}

void CountriesViewController::setGridStyleMask(int mask) {
    gridStyleMask_ = mask;
    const QColor line = ThemedColor::colorNamed("Separator").resolve(tableView);
    // Only kGridHorizontal draws a bottom line under each row; any other mask draws none.
    const QString rows = mask == kGridHorizontal ? QStringLiteral("border-bottom: 1px solid %1;").arg(line.name())
                                                 : QStringLiteral("border: none;");
    const QString separator = ThemedColor::colorNamed("Separator").resolve(tableView).name();
    const QString sheet = QStringLiteral("QListView { background: %1; }"
                                         "QListView::item { %2 } QListView::item:selected { background: %3; }")
                              .arg(ThemedColor::colorNamed("BottomColor").resolve(tableView).name(), rows, separator) +
                          countries::slimScrollBarStyle(QColor(separator));
    // Set again, the same sheet would still restyle the list (each keystroke sets it).
    if (sheet != tableView->styleSheet()) tableView->setStyleSheet(sheet);
}

std::string CountriesViewController::favoritesTitle(std::size_t count) {
    return localized("locations.tab.favorites") + " (" + std::to_string(count) + ")";
}

void CountriesViewController::updateFavoritesTitle() {
    // Found through view tag 2, the title that tabHeader built.
    if (auto* label = qobject_cast<QLabel*>(viewWithTag(favoriteTabView, 2)))
        label->setText(countries::qs(favoritesTitle(model_->favoritesCount())));
}

// ---- tabs ----

void CountriesViewController::showAllLocations() {
    // Called first, so the widgets exist before they are used below.
    view();
    model_->favoriteSeleceted = false;
    countries::setAlphaValue(searchBox, 1.0);
    searchField->setEnabled(true);
    countries::setAlphaValue(searchField, 1.0);
    setListControlsEnabled(true, 1.0);
    selectTab(allTabView);
    QPointer<CountriesViewController> self(this);
    // The screen is held weakly; if it is gone when the countries arrive, the callback returns at
    // once.
    model_->showCountries([self](bool) {
        if (!self) return;
        const auto& loaded = self->model_->countriesContent();
        // Row lines only when the loaded countries are present and non-empty.
        self->setGridStyleMask(loaded && !loaded->empty() ? kGridHorizontal : kGridNone);
        // The search sets the content, which reloads the list (once).
        self->model_->applySearch();
    });
    searchField->setText(QString());
    model_->setSearchingValue("");
    labelLocations->hide();
}

void CountriesViewController::showFavoriteLocations() {
    view();
    countries::setAlphaValue(searchBox, 1.0);
    searchField->setEnabled(true);
    countries::setAlphaValue(searchField, 1.0);
    // The filter, sort and sections buttons stay disabled on Favourites, but the search field
    // stays usable.
    setListControlsEnabled(false, 0.5);
    selectTab(favoriteTabView);
    model_->showFavorites();
    model_->favoriteSeleceted = true;
    searchField->setText(QString());
    model_->setSearchingValue("");
    labelLocations->hide();
    // Fewer than four favourites show without row lines. For example, 3 favourites give kGridNone
    // and 4 give kGridHorizontal.
    setGridStyleMask(model_->favoritesCount() < 4 ? kGridNone : kGridHorizontal);
    reloadData();
}

void CountriesViewController::showRecentLocations() {
    view();
    // Recents disable the search field as well as the list buttons.
    countries::setAlphaValue(searchBox, 0.5);
    searchField->setEnabled(false);
    countries::setAlphaValue(searchField, 0.5);
    setListControlsEnabled(false, 0.5);
    selectTab(recentTabView);
    model_->showRecents();
    model_->favoriteSeleceted = false;
    searchField->setText(QString());
    model_->setSearchingValue("");
    labelLocations->hide();
    setGridStyleMask(kGridNone);
    reloadData();
}

// ---- search ----

void CountriesViewController::searchTextChanged() {
    // cleanSearchEdit returns two texts: cut goes to the model as the search value, cleaned goes
    // back into the field.
    const auto edit = countries::cleanSearchEdit(searchField->text());
    model_->setSearchingValue(edit.cut.toStdString());
    const QString& cleaned = edit.cleaned;
    // Rewritten only when it differs, so the cursor is untouched while the typed text is already
    // clean.
    if (cleaned != searchField->text()) searchField->setText(cleaned);
    // A text of nothing but removed characters searches for nothing.
    model_->setSearching(!cleaned.isEmpty());
    searching = model_->searching();

    if (!cleaned.isEmpty()) {
        // While searching, the buttons fold away and the list controls are disabled.
        setStackViewWidthConstraint(0.0);
        setListControlsEnabled(false, 0.5);
        model_->applySearch();
        const bool any = !model_->found().empty();
        setGridStyleMask(any ? kGridHorizontal : kGridNone);
        // The no-results label shows exactly when the search found nothing.
        labelLocations->setVisible(!any);
    } else {
        setStackViewWidthConstraint(18.0);
        // Clearing the search on the Favourites tab leaves its buttons disabled.
        if (!favoriteTabView->isSelected()) setListControlsEnabled(true, 1.0);
        model_->applySearch();
        // The search is applied again before the value is cleared, so the model drops the previous
        // search result.
        model_->setSearchingValue("");
        searchField->setText(QString());
        labelLocations->hide();
    }
    showEmptyTabText();
}

// ---- sorting ----

void CountriesViewController::toggleSortPopOver() {
    // A second click on the sort button closes the open overlay instead of stacking another.
    if (popOver) {
        removePopOver();
        return;
    }
    auto* overlay = new PopOver(this);
    overlay->popOverFlow = PopOver::PopOverFlow::sort;
    overlay->presentInMainWindow();
    // The overlay is anchored to the sort button only when its view is already placed in a parent.
    // The button's origin is mapped into that parent's coordinates.
    if (SortView* sort = overlay->sortView(); sort && overlay->isViewLoaded() && overlay->view()->parentWidget()) {
        const QWidget* host = overlay->view()->parentWidget();
        sort->setAnchor(QRect(btnSort->mapTo(host, QPoint(0, 0)), btnSort->size()));
    }
    popOver = overlay;
}

void CountriesViewController::removePopOver() {
    if (!popOver) return;
    popOver->removeFromSuperview();
    // deleteLater, because this can run from the overlay's own notification handlers.
    popOver->deleteLater();
    popOver = nullptr;
}

void CountriesViewController::sortPopularity() {
    model_->updateSortDescriptors(LocationSearch::SortKind::popularity);
    removePopOver();
}

void CountriesViewController::sortAlphabetically() {
    model_->updateSortDescriptors(LocationSearch::SortKind::alphabetical);
    removePopOver();
}

void CountriesViewController::dismissSortView() { removePopOver(); }

void CountriesViewController::sortPreferrenceChanged(int senderTag) {
    // Tag 1 sorts by popularity, tag 2 by ping, and any other tag by name.
    model_->updateSortDescriptors(senderTag == 1   ? LocationSearch::SortKind::popularity
                                  : senderTag == 2 ? LocationSearch::SortKind::ping
                                                   : LocationSearch::SortKind::alphabetical);
}

void CountriesViewController::sortSelected(int kind) {
    // Here 1 is popularity, 0 is by name, and any other value is ping; the mapping differs from
    // the tags of sortPreferrenceChanged.
    model_->updateSortDescriptors(kind == 1   ? LocationSearch::SortKind::popularity
                                  : kind == 0 ? LocationSearch::SortKind::alphabetical
                                              : LocationSearch::SortKind::ping);
}

// ---- filtering ----

void CountriesViewController::filterApplied(bool isFilterOn) { applyP2PFilter(isFilterOn); }

void CountriesViewController::filterPreferrenceChanged(int senderTag, bool senderIsOn) {
    auto entry = model_->filterValue.find(senderTag);
    // The entry's status is stored as the opposite of senderIsOn, and a tag missing from
    // filterValue changes nothing.
    if (entry != model_->filterValue.end()) entry->second.status = !senderIsOn;
    model_->applySearch();
    // Reported only when that filter ends up on.
    if (entry != model_->filterValue.end() && entry->second.status) sendFilterList();
}

// ---- rows ----

void CountriesViewController::rearrange() {
    // What a search found is arranged as positions in the list searched, none of it copied.
    const LocationSearch::Found& found = model_->found();
    // shownList_ is the list that was searched, and the order holds indices into it.
    shownList_ = found.source;
    const auto& descriptors = model_->sortDescriptors();
    std::vector<std::uint32_t> order;
    // With positions, only the found positions are ordered; without them, the whole list is. For
    // example, list [A, B, C], positions {0, 2} and a by-name order give [0, 2], so row 1 shows C.
    if (shownList_ && found.positions) order = order_.arrange(*shownList_, *found.positions, descriptors);
    else if (shownList_) order = order_.arrange(*shownList_, descriptors);
    // A fresh shared vector each time, so an order already handed to the rows model is never
    // changed under it.
    shownOrder_ = std::make_shared<const std::vector<std::uint32_t>>(std::move(order));
}

const CountriesViewController::ServerPtr* CountriesViewController::shownAt(int row) const {
    // Rows outside the order give null; callers use that both as a bounds check and as the end of
    // iteration.
    if (row < 0 || row >= static_cast<int>(shownOrder_->size())) return nullptr;
    return &(*shownList_)[(*shownOrder_)[static_cast<std::size_t>(row)]];
}

CountriesViewController::ServerList CountriesViewController::arrangedObjects() const {
    ServerList rows;
    // Walks rows from 0 until shownAt returns null, copying each shown server in display order.
    for (int row = 0; const ServerPtr* server = shownAt(row); ++row) rows.push_back(*server);
    return rows;
}

namespace {
LocationRowsModel::Row locationRow(const ZevuDataFetcherTypes::ServerPtr& server, bool favoritesTab) {
    // A null server gives an empty row.
    if (!server) return {};
    const bool isCountry = server->type == ZevuDataFetcherTypes::ServerType::Country;
    // The city arrow: a country with cities, outside the favourites tab.
    const bool arrow = !favoritesTab && server->servers && !server->servers->empty();
    // A server is shown as a Country row only when its type is Country; any other type is shown as
    // a City row.
    return {server, isCountry ? ListItem::RowType::Country : ListItem::RowType::City, arrow};
}
}  // namespace

LocationRowsModel::Row CountriesViewController::rowFor(const ServerPtr& server) const {
    // Uses the model's current tab flag, while reloadData's maker captures the flag at reload
    // time.
    return locationRow(server, model_->favoriteSeleceted);
}

void CountriesViewController::reloadData() {
    view();
    rearrange();
    // Rows are made as they are shown, as they would have been made now.
    tableView->rows()->setLocations(shownList_.shared(), shownOrder_,
                                    [favoritesTab = model_->favoriteSeleceted](const ServerPtr& server) {
                                        return locationRow(server, favoritesTab);
                                    });
    showEmptyTabText();
}

void CountriesViewController::showEmptyTabText() {
    const bool favorites = favoriteTabView->isSelected();
    const bool recents = recentTabView->isSelected();
    if (!favorites && !recents) {
        emptyTabLabel->hide();  // the All tab has no such text (and a keystroke looks up no string)
        return;
    }
    const auto& content = model_->content();
    // A missing content is treated as an empty list.
    const bool empty = transformers::countriesEmpty(std::any(content.value_or(ServerList{})));
    emptyTabLabel->setText(countries::qs(favorites ? localized("empty.favorites") : localized("empty.recents")));
    // The tab's empty text stays hidden while the no-results label is showing, so only one message
    // appears.
    emptyTabLabel->setVisible(empty && !labelLocations->isVisible());
}

void CountriesViewController::reloadRow(int row) {
    // Rebuilds only that one row from the shown list; a row out of range is ignored.
    if (const ServerPtr* server = shownAt(row)) tableView->rows()->replaceRow(row, rowFor(*server));
}

void CountriesViewController::starClicked(int row) {
    // Reads the server and row type from the painted row rather than from shownAt.
    if (const LocationRowsModel::Row* shown = tableView->rows()->rowAt(row)) editFavorite(shown->server, shown->rowType);
}

void CountriesViewController::rowClicked(int row) {
    const ServerPtr* shown = shownAt(row);
    if (!shown) return;
    // The server is copied before the account check, so it no longer depends on the shown list
    // after the check returns.
    const ServerPtr server = *shown;
    if (!BaseViewController().accountStatusCheck()) return;
    // The second argument tells the model whether the connection came from a search, judged by the
    // field having text.
    model_->connectToListServer(server, !searchField->text().isEmpty());
}

void CountriesViewController::openSectionedList() {
    // Page switch through the explore tab; outside it the click does nothing.
    if (ExploreTabViewController* explore = exploreTab()) explore->selectTabViewItem(ExploreTabViewController::Sectioned);
}

void CountriesViewController::openCities(int row) {
    const ServerPtr* shown = shownAt(row);
    if (!shown) return;
    // Only inside the explore tab, which has the city page.
    if (ExploreTabViewController* explore = exploreTab()) explore->showCities(*shown);
}

void CountriesViewController::rowUpdated(const std::string& serverId) {
    int row = 0;
    // Finds the first shown row with this id; when none has it, row stays 0 and the first row is
    // redrawn.
    for (int r = 0; const ServerPtr* server = shownAt(r); ++r) {
        if ((*server)->id == serverId) {
            row = r;
            break;
        }
    }
    reloadRow(row);
    // A row change can be a favourite toggle, so the count in the tab title and the Favourites
    // grid are refreshed.
    updateFavoritesTitle();
    if (favoriteTabView->isSelected()) setGridStyleMask(model_->favoritesCount() < 4 ? kGridNone : kGridHorizontal);
}

void CountriesViewController::contentReloaded() { reloadData(); }

void CountriesViewController::favoritesChanged() {
    // Only the Favourites tab reacts to the favourites notification.
    if (!favoriteTabView || !favoriteTabView->isSelected()) return;
    model_->showFavorites();
    // With favourites left the list reloads; when the last one is removed the screen falls back to
    // the All tab.
    if (model_->favoritesCount() > 0) reloadData();
    else showAllLocations();
}

// Shown with the model's preference; the model asks for this through its countries delegate when
// the selected protocol needs it.
void CountriesViewController::showProtocolAlert() { presentProtocolAlert(*this, model_->preference); }

}  // namespace morvex
