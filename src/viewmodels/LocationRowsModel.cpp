#include "viewmodels/LocationRowsModel.h"

#include "catalog/SavedLocations.h"

namespace morvex {

void editFavorite(const ZevuDataFetcherTypes::ServerPtr& server, ListItem::RowType rowType) {
    if (!server) return;
    // Over the shared stores, as every edit of the favourites goes through them.
    SavedLocations fetcher;
    if (server->favorite) {
        fetcher.removeFromFavorites(server);
        return;
    }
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
    server->favorite = !server->favorite;
    if (server->favorite) fetcher.addToFavorites(server, SavedLocations::FavoriteSource::Location);
    else fetcher.removeFromFavorites(server);
    return server->favorite;
}

// ---- the model ----

LocationRowsModel::LocationRowsModel(Texts texts, QObject* parent) : QAbstractListModel(parent), texts_(std::move(texts)) {}

bool LocationRowsModel::hasStar(const Row& row) {
    return row.server && row.server->type != ZevuDataFetcherTypes::ServerType::DedicatedIp;
}

void LocationRowsModel::setRows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void LocationRowsModel::replaceRow(int row, Row value) {
    if (row < 0 || row >= rowCount()) return;
    rows_[std::size_t(row)] = std::move(value);
    emit dataChanged(index(row), index(row));
}

const LocationRowsModel::Row* LocationRowsModel::rowAt(int row) const {
    return row >= 0 && row < rowCount() ? &rows_[std::size_t(row)] : nullptr;
}

int LocationRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant LocationRowsModel::data(const QModelIndex& index, int role) const {
    const Row* row = rowAt(index.row());
    if (!row || !index.isValid()) return {};
    switch (role) {
    case KindRole: return static_cast<int>(row->kind);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (row->kind != Kind::Location) return row->text;
        // Names are made on demand: only the rows on screen ask.
        return row->server && texts_.name ? texts_.name(row->server) : QString();
    case Qt::DecorationRole: {
        if (row->kind == Kind::Header) return row->imageName;
        if (!row->server) return {};
        const auto name = texts_.flagImageName ? texts_.flagImageName(row->server->code) : std::nullopt;
        return name ? QVariant(QString::fromStdString(*name)) : QVariant();
    }
    case ServerRole: return QVariant::fromValue(static_cast<const void*>(row->server.get()));
    case RowTypeRole: return static_cast<int>(row->rowType);
    case FavoriteRole: return row->server && row->server->favorite;
    case ArrowRole: return row->arrow;
    case StarRole: return hasStar(*row);
    default: return {};
    }
}

Qt::ItemFlags LocationRowsModel::flags(const QModelIndex& index) const {
    const Row* row = rowAt(index.row());
    if (!row || !index.isValid()) return Qt::NoItemFlags;
    // Titles and notes are read, never chosen: the keyboard passes over them.
    return row->kind == Kind::Location ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                                       : Qt::ItemNeverHasChildren;
}

}  // namespace morvex
