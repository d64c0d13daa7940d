/*
 * Builds and drives one dashboard tile from a Tile spec. Tile::named derives the widget and
 * accessible names, and loadView lays out a caption over a card button that holds a
 * RecentsCellView. viewDidLoad subscribes to the spec's reloadOn notifications, and viewWillAppear
 * runs beforeAppearing and then reload. reload reads the location from the model through the spec
 * and shows it in the cell. A click passes the account gate, reloads, and dials the freshly read
 * location through the spec's member pointer.
 */
#include "ui/dashboard/DashboardTileController.h"

#include <QVBoxLayout>
#include <cctype>

#include "foundation/Bundle.h"
#include "viewmodels/MainThreadObserver.h"
#include "ui/dashboard/DashboardPaneParts.h"
#include "appkit/ServiceText.h"

namespace morvex {

using namespace dashboard_panes;

// Example: named("First", "recommended") gives "DashboardFirstView", "lblRecommendedCaption",
// "recommendedTile" and "btn_recommended_location"; only the caption name capitalises the card.
DashboardTileController::Tile DashboardTileController::Tile::named(std::string_view view, std::string_view card) {
    Tile t;
    t.viewName = "Dashboard" + std::string(view) + "View";
    std::string capitalised(card);
    // The cast through unsigned char keeps toupper defined for bytes above 127; an empty card
    // leaves the caption name as "lblCaption".
    if (!capitalised.empty()) capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
    t.captionName = "lbl" + capitalised + "Caption";
    t.cardName = std::string(card) + "Tile";
    t.accessibleName = "btn_" + std::string(card) + "_location";
    return t;
}

DashboardTileController::DashboardTileController(Tile tile, DashboardRecentModel::Collaborators c, QObject* parent)
    : ViewController(parent), accountGate(defaultGate), spec_(std::move(tile)), model_(std::move(c)) {}

// Drops the observer tokens in the destructor body, before any member of the controller is
// destroyed.
DashboardTileController::~DashboardTileController() { observers_.clear(); }

void DashboardTileController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QString::fromStdString(spec_.viewName));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* caption = text(spec_.captionName.c_str(), view, 12, QFont::Normal, "TabText");
    caption->setText(QString::fromStdString(localized(spec_.captionKey)));
    column->addWidget(caption);
    tile_ = tileButton(spec_.cardName.c_str(), view);
    tile_->setAccessibleName(QString::fromStdString(spec_.accessibleName));
    auto* inside = new QVBoxLayout(tile_);
    inside->setContentsMargins(0, 0, 0, 0);
    cell_ = new RecentsCellView(tile_);
    inside->addWidget(cell_);
    column->addWidget(tile_);
    // The click goes through tileClicked, so the gate and a fresh read apply to it.
    connect(tile_, &QPushButton::clicked, this, [this] { tileClicked(); });
    setView(view);
}

void DashboardTileController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Adds one observer per name in reloadOn, each of which simply re-reads and re-shows the
    // location.
    for (const auto name : spec_.reloadOn)
        observers_.push_back(dashboard::observeOnMainThread(name, this, [this](const Notification&) { reload(); }));
}

void DashboardTileController::viewWillAppear() {
    ViewController::viewWillAppear();
    // The hook runs before reload, so reload shows whatever the stores hold at that moment.
    if (beforeAppearing) beforeAppearing();
    reload();
}

void DashboardTileController::reload() {
    // A spec without a location function leaves the tile configured with a null location.
    location_ = spec_.location ? spec_.location(model_) : nullptr;
    view();
    cell_->configure(location_);
    // Without a title function the cell keeps its own name for the location; with one, the title
    // is set even when the location is null.
    if (spec_.title) appkit::setServiceText(cell_->lblTitle(), spec_.title(location_));
}

void DashboardTileController::tileClicked() {
    // A gate that returns false ends the click; an empty gate lets it through.
    if (accountGate && !accountGate()) return;
    reload();
    // The reload makes the dial use the location as the stores hold it now, not the one last
    // shown; with no location or no dial, the click only refreshes the tile.
    if (location_ && spec_.dial) (model_.*spec_.dial)(location_);
}

}  // namespace morvex
