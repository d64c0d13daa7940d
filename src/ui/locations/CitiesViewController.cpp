/*
 * Shows one country's cities as a list with a back button and two sort choices.
 * CitiesControllerModel supplies the content; the screen keeps the sorted copy in arranged_ and
 * rebuilds the table rows in rearrange whenever the content or the sort changes, or the view
 * appears. The model calls back through CitiesViewCallbacks, and clicking a row passes the account
 * gate before the model is asked to connect.
 */
#include "ui/locations/CitiesViewController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "alerts/BaseViewController.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "ui/kit/DashboardStyle.h"
#include "ui/locations/ExploreTabViewController.h"
#include "ui/locations/CountriesProtocolAlert.h"
#include "ui/kit/CustomButtons.h"
#include "ui/locations/LocationsCellStyle.h"
#include "flows/MorvexVPNService.h"
#include "appkit/ServiceText.h"

namespace morvex {

// The model's two callbacks, held by the model; they reach the screen only while it exists.
struct CitiesViewCallbacks : ContentUpdateDelegate, CitiesModelDelegate {
    // The model holds these callbacks and may outlive the screen; the QPointer turns null with the
    // screen, so late calls do nothing.
    QPointer<CitiesViewController> screen;
    void reloadItem(const std::string& id) override {
        if (screen) screen->rowUpdated(id);
    }
    void reloadContent() override {
        if (screen) screen->contentReloaded();
    }
    void showProtocolsAlert() override {
        if (screen) screen->showProtocolAlert();
    }
};

namespace {

QPushButton* sortChoice(const char* name, const char* textKey, int tag, QWidget* parent) {
    auto* button = new QPushButton(QString::fromStdString(localized(textKey)), parent);
    button->setObjectName(QString::fromLatin1(name));
    // The tag names the sort, 0 for name and 1 for ping; sortButton and rearrange find the buttons
    // by it.
    button->setProperty("tag", tag);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(dashboard::font(13));
    // The colours are read once, when the button is made.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 4px 10px; border-radius: 12px; color: %1;"
                                         " background: transparent; }"
                                         "QPushButton:checked { color: white; background: %2; }")
                              .arg(dashboard::color("TabText").name(), dashboard::color("ThemeColor").name()));
    return button;
}

}  // namespace

// The default model is built from the service's location engine and event tracker, a fresh data
// fetcher and the stored preferences.
CitiesViewController::CitiesViewController(QObject* parent)
    : CitiesViewController(std::make_unique<CitiesControllerModel>(MorvexVPNService::makeZevu().locationEngine(), ZevuDataFetcher(),
                                                                   PreservedPreferences(),
                                                                   MorvexVPNService::makeEventTracker()),
                           parent) {}

CitiesViewController::CitiesViewController(std::unique_ptr<CitiesControllerModel> model, QObject* parent)
    : ViewController(parent),
      accountGate([] { return BaseViewController().accountStatusCheck(); }),
      model_(std::move(model)),
      callbacks_(std::make_shared<CitiesViewCallbacks>()) {
    // The callbacks point at this screen from the start but reach the model only in viewDidLoad.
    callbacks_->screen = this;
    // "content" re-sorts the rows; "countryName" retitles only once the view exists, since
    // lblTitle_ is null before loadView.
    connect(model_.get(), &LocationListModel::propertyChanged, this, [this](const QString& name) {
        if (name == QLatin1String("content")) rearrange();
        if (name == QLatin1String("countryName") && lblTitle_) appkit::setServiceText(lblTitle_, model_->countryName().value_or(""));
    });
}

CitiesViewController::~CitiesViewController() {
    // Stops watching the window that viewWillAppear attached this controller to.
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
}

// The first live button with that tag, or null when none has it.
QAbstractButton* CitiesViewController::sortButton(int tag) const {
    for (const auto& button : sortButtons_)
        if (button && button->property("tag").toInt() == tag) return button;
    return nullptr;
}

void CitiesViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("CitiesView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QHBoxLayout;
    // The left inset is 8 less than the side padding, which brings the back arrow nearer the edge.
    bar->setContentsMargins(cellstyle::kSidePadding - 8, 4, cellstyle::kSidePadding, 4);
    bar->setSpacing(6);
    auto* back = cellstyle::iconButton("btnBack", "LocationsBackArrow", view);
    back->setToolTip(QString::fromStdString(localized("cities.back")));
    btnBack_ = back;
    lblTitle_ = cellstyle::titleLabel(view, 14);
    lblTitle_->setObjectName(QStringLiteral("lblCountry"));
    lblTitle_->setFont(dashboard::font(14, QFont::Medium));
    lblCity_ = cellstyle::titleLabel(view, 13);
    lblCity_->setObjectName(QStringLiteral("lblCity"));
    bar->addWidget(back);
    bar->addWidget(lblTitle_, 1);
    bar->addWidget(lblCity_);
    for (auto [name, key, tag] : {std::tuple{"btnSortName", "cities.sort.name", 0}, std::tuple{"btnSortPing", "cities.sort.ping", 1}}) {
        QPushButton* choice = sortChoice(name, key, tag, view);
        sortButtons_.emplace_back(choice);
        bar->addWidget(choice);
        // A checkable button flips itself on click; rearrange then sets both states from the
        // chosen sort, so clicking the already chosen one leaves it checked.
        connect(choice, &QPushButton::clicked, this, [this, tag] { sortPreferrenceChanged(tag); });
    }
    column->addLayout(bar);

    table_ = new LocationListView(view);
    table_->setObjectName(QStringLiteral("citiesTable"));
    // Solid hairlines between the rows.
    table_->setStyleSheet(QStringLiteral("QListView { background: %1; } QListView::item { border-bottom: 1px solid %2; }"
                                         "QListView::item:selected, QListView::item:hover { background: %3; }")
                              .arg(dashboard::color("BottomColor").name(), dashboard::color("Separator").name(),
                                   dashboard::color("WindowBackground").name()));
    column->addWidget(table_, 1);
    connect(back, &QAbstractButton::clicked, this, [this] { goBack(); });
    connect(table_, &LocationListView::rowActivated, this, [this](int row) { rowClicked(row); });
    connect(table_, &LocationListView::starClicked, this, [this](int row) {
        // The star takes its city from the table's own rows; a row the table does not have is
        // ignored.
        if (const LocationRowsModel::Row* shown = table_->rows()->rowAt(row)) editFavorite(shown->server, shown->rowType);
    });
    setView(view);
}

void CitiesViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The delegates are set before addObservers, so the notifications those observers deliver find
    // them.
    model_->delegate = callbacks_;
    model_->citiesDelegate = callbacks_;
    model_->addObservers();
    lblCity_->hide();
    appkit::setServiceText(lblTitle_, model_->countryName().value_or(""));
    rearrange();
}

void CitiesViewController::viewWillAppear() {
    ViewController::viewWillAppear();
    lblCity_->hide();
    // Each appearance clears the search and picks the sort from the ping preference (ping on sorts
    // by ping), so a sort chosen by hand is not kept once the view appears again; the cities are
    // then loaded, searched and arranged.
    model_->setSearchingValue("");
    const bool ping = PreservedPreferences().enablePing();
    sortDescriptors_ = ping ? model_->pingSortDescriptor : model_->nameSortDescriptor;
    model_->setSearching(false);
    model_->trackCountryOpened();
    model_->loadCities();
    model_->applySearch();
    rearrange();
    // The cities are measured again whenever the window comes to the front.
    if (QWidget* top = view()->window(); top != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        if (top) top->installEventFilter(this);
    }
}

bool CitiesViewController::eventFilter(QObject* watched, QEvent* event) {
    // Only activation of the watched window reloads the cities, and the event is passed on, not
    // consumed.
    if (watched == watchedWindow_ && event->type() == QEvent::WindowActivate) model_->loadCities();
    return ViewController::eventFilter(watched, event);
}

void CitiesViewController::goBack() {
    // Going back only works under an ExploreTabViewController parent; under any other parent the
    // button does nothing.
    if (auto* explore = qobject_cast<ExploreTabViewController*>(parent()))
        explore->selectTabViewItem(ExploreTabViewController::Countries);
}

void CitiesViewController::sortPreferrenceChanged(int tag) {
    // Tag 1 chooses ping and any other tag chooses name.
    sortDescriptors_ = tag == 1 ? model_->pingSortDescriptor : model_->nameSortDescriptor;
    rearrange();
}

void CitiesViewController::rearrange() {
    // Missing content arranges as an empty list, which empties the table.
    arranged_ = LocationSearch::arranged(model_->content().value_or(ServerList{}), sortDescriptors_);
    for (const auto& button : sortButtons_)
        if (button) button->setChecked((button->property("tag").toInt() == 1) == (sortDescriptors_ == model_->pingSortDescriptor));
    // The sort buttons are updated even before the table exists.
    if (!table_) return;
    std::vector<LocationRowsModel::Row> rows;
    rows.reserve(arranged_.size());
    // The favourites are read once per rearrange rather than once per row.
    const ServerList favorites = PreservedPreferences().favorites();
    for (const ServerPtr& city : arranged_) rows.push_back(rowFor(city, favorites));
    table_->rows()->setRows(std::move(rows));
}

LocationRowsModel::Row CitiesViewController::rowFor(const ServerPtr& city, const ServerList& favorites) const {
    // The catalogue's copy may not know that the city is a favourite; the favourites list does.
    if (city)
        for (const auto& favourite : favorites)
            if (favourite && favourite->id == city->id) {
                // The flag is set on the shared server object itself, so it also shows wherever
                // that object is used; this code only ever sets it to true.
                city->favorite = true;
                break;
            }
    return {city, ListItem::RowType::City, false};
}

void CitiesViewController::rowClicked(int row) {
    // Rows outside the arranged list and null cities are ignored.
    if (row < 0 || row >= static_cast<int>(arranged_.size())) return;
    const ServerPtr city = arranged_[static_cast<std::size_t>(row)];
    if (!city) return;
    // An empty gate lets the click through.
    if (accountGate && !accountGate()) return;
    model_->connectCity(city, model_->searching());
}

void CitiesViewController::showProtocolAlert() {
    // The model's protocol preference decides what the alert says.
    presentProtocolAlert(*this, model_->preference);
}

void CitiesViewController::rowUpdated(const std::string& id) {
    // When no city has that id, row stays 0 and the first row is rebuilt from arranged_[0]; with
    // an empty list the size check below skips it.
    int row = 0;
    for (int i = 0; i < static_cast<int>(arranged_.size()); ++i)
        if (arranged_[static_cast<std::size_t>(i)] && arranged_[static_cast<std::size_t>(i)]->id == id) {
            row = i;
            break;
        }
    if (table_ && row < static_cast<int>(arranged_.size())) table_->rows()->replaceRow(row, rowFor(arranged_[static_cast<std::size_t>(row)], PreservedPreferences().favorites()));
}

// The model's full reload rebuilds every row.
void CitiesViewController::contentReloaded() { rearrange(); }

void CitiesViewController::showCities(const std::optional<ServerList>& cities,
                                      const std::optional<std::string>& countryName) {
    // The content and the country name only reach the screen when the model reports them through
    // propertyChanged to the connection made in the constructor.
    model_->setContent(cities);
    model_->setContentWithCities(cities);
    model_->setCountryName(countryName);
}

}  // namespace morvex
