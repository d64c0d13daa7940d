/*
 * Presents location rows to Qt views in one of two modes. In the first, setRows hands over a
 * finished vector. In the second, setLocations shares a server list and an optional display order;
 * each row is built on first request by rowOf_ and kept in made_ until the next reset. Both
 * setters reset the model so views query again. The free functions edit favourites through
 * SavedLocations, which holds the shared stores.
 */
#include "viewmodels/LocationRowsModel.h"

#include "catalog/SavedLocations.h"

namespace morvex {

void editFavorite(const ZevuDataFetcherTypes::ServerPtr& server, ListItem::RowType rowType) {
    if (!server) return;
    // Over the shared stores, as every edit of the favourites goes through them.
    SavedLocations fetcher;
    // An existing favourite is removed from any row kind. The flag on the server is not flipped
    // here, unlike in toggleFavorite.
    if (server->favorite) {
        fetcher.removeFromFavorites(server);
        return;
    }
    // The source records where the add came from: location-list rows and the fastest row count as
    // Location, recents as Recent. Favourite, unset and dedicated-IP rows add nothing.
    switch (rowType) {
    case ListItem::RowType::Country:
    case ListItem::RowType::City:
    case ListItem::RowType::FastestServer: fetcher.addToFavorites(server, SavedLocations::FavoriteSource::Location); return;
    case ListItem::RowType::Recent: fetcher.addToFavorites(server, SavedLocations::FavoriteSource::Recent); return;
    case ListItem::RowType::Favorite:
    case ListItem::RowType::NotSet:
    case ListItem::RowType::DedicatedIp: return;
    }
}

bool toggleFavorite(const ZevuDataFetcherTypes::ServerPtr& server) {
    if (!server) return false;
    SavedLocations fetcher;
    // The flag on the shared server is flipped first and the store then follows it. A server that
    // is not a favourite becomes one, is added with source Location, and the call returns true.
    server->favorite = !server->favorite;
    if (server->favorite) fetcher.addToFavorites(server, SavedLocations::FavoriteSource::Location);
    else fetcher.removeFromFavorites(server);
    return server->favorite;
}

// ---- the model ----

LocationRowsModel::LocationRowsModel(Texts texts, QObject* parent) : QAbstractListModel(parent), texts_(std::move(texts)) {}

bool LocationRowsModel::hasStar(const Row& row) {
    // Dedicated-IP servers and rows without a server show no star.
    return row.server && row.server->type != ZevuDataFetcherTypes::ServerType::DedicatedIp;
}

void LocationRowsModel::setRows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    // Clearing locations_ switches back to the vector mode, which rowCount and rowAt then use.
    locations_.reset();
    order_.reset();
    rowOf_ = nullptr;
    made_.clear();
    endResetModel();
}

void LocationRowsModel::setLocations(std::shared_ptr<const std::vector<ServerPtr>> servers,
                                     std::shared_ptr<const std::vector<std::uint32_t>> order,
                                     std::function<Row(const ServerPtr&)> rowOf) {
    beginResetModel();
    rows_.clear();
    // A null list is replaced by an empty one, so locations_ stays set and the model stays in list
    // mode with zero rows.
    locations_ = servers ? std::move(servers) : std::make_shared<const std::vector<ServerPtr>>();
    order_ = std::move(order);
    rowOf_ = std::move(rowOf);
    // Cached rows belong to the old list's indexes, so they are dropped.
    made_.clear();
    endResetModel();
}

void LocationRowsModel::replaceRow(int row, Row value) {
    if (row < 0 || row >= rowCount()) return;
    // In list mode the replacement goes into the cache, so it wins over the built row until the
    // next reset; the server list is left unchanged.
    if (locations_) {
        made_.insert_or_assign(row, std::move(value));
    } else {
        rows_[std::size_t(row)] = std::move(value);
    }
    emit dataChanged(index(row), index(row));
}

const LocationRowsModel::Row* LocationRowsModel::rowAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    if (!locations_) return &rows_[std::size_t(row)];
    auto it = made_.find(row);
    if (it == made_.end()) {
        // order_ maps a display row to a server index: with order {2, 0, 1}, row 0 shows server 2.
        // Without order_, row n shows server n.
        const ServerPtr& server = (*locations_)[order_ ? (*order_)[std::size_t(row)] : std::size_t(row)];
        // Without rowOf_, a bare row holding only the server is used. Either way the row is built
        // once and then read from the cache.
        it = made_.emplace(row, rowOf_ ? rowOf_(server) : Row{server}).first;
    }
    return &it->second;
}

int LocationRowsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // The order's length takes precedence over the list's length, and the list's over the
    // vector's.
    return static_cast<int>(order_ ? order_->size() : locations_ ? locations_->size() : rows_.size());
}

QVariant LocationRowsModel::data(const QModelIndex& index, int role) const {
    const Row* row = rowAt(index.row());
    // An invalid index has row -1, so rowAt already returns null for it.
    if (!row || !index.isValid()) return {};
    switch (role) {
    case KindRole: return static_cast<int>(row->kind);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (row->kind != Kind::Location) return row->text;
        // Names are made on demand: only the rows on screen ask.
        return row->server && texts_.name ? texts_.name(row->server) : QString();
    case Qt::DecorationRole: {
        // Headers show their named image. A location shows the flag for its server code, or
        // nothing when there is no flag name.
        if (row->kind == Kind::Header) return row->imageName;
        if (!row->server) return {};
        const auto name = texts_.flagImageName ? texts_.flagImageName(row->server->code) : std::nullopt;
        return name ? QVariant(QString::fromStdString(*name)) : QVariant();
    }
    // The raw pointer of the shared server, without a reference count; the row's shared_ptr keeps
    // it alive.
    case ServerRole: return QVariant::fromValue(static_cast<const void*>(row->server.get()));
    case RowTypeRole: return static_cast<int>(row->rowType);
    case FavoriteRole: return row->server && row->server->favorite;
    case ArrowRole: return row->arrow;
    case StarRole: return hasStar(*row);
    default: return {};
    }
}

Qt::ItemFlags LocationRowsModel::flags(const QModelIndex& index) const {
    // A row outside the range, or an invalid index, gets no flags at all.
    const Row* row = rowAt(index.row());
    if (!row || !index.isValid()) return Qt::NoItemFlags;
    // Titles and notes are read, never chosen: the keyboard passes over them.
    return row->kind == Kind::Location ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                                       : Qt::ItemNeverHasChildren;
}

}  // namespace morvex
