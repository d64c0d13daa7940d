#pragma once
// The location lists' rows as an item model: a flat list of the rows a screen arranged (locations,
// and in some lists section titles, notes and a message), read by the view through roles. Nothing
// is made per row: 10,000 locations cost 10,000 small records, and a reload resets the model.
// Beside it, the favourites' edits a row's star makes.
//
// Threads: main thread.
#include <QAbstractListModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <optional>
#include <string>
#include <vector>

#include "catalog/LocationLists.h"

namespace morvex {

// The star's edit of the favourites. Not a favourite: a country, city or fastest-location row adds
// it (a recents row adds it as coming from the recents); favourite rows, unset rows and dedicated
// IPs add nothing. A favourite: removed, whatever the row. Nothing without a server. The lists
// redraw from the store's "FavoritesUpdated".
void editFavorite(const ZevuDataFetcherTypes::ServerPtr& server, ListItem::RowType rowType);

// The sectioned list's star: turns the favourite over, in the location and in the store, and
// answers the new state; the list then redraws the row and tells whoever keeps its lists.
bool toggleFavorite(const ZevuDataFetcherTypes::ServerPtr& server);

// The list that keeps its own favourites: told after a star click, with the location turned over.
class NSTableCellViewDelegate {
public:
    virtual ~NSTableCellViewDelegate() = default;
    virtual void favoriteChanged(const ZevuDataFetcherTypes::ServerPtr& server) = 0;
};

class LocationRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using ServerPtr = ZevuDataFetcherTypes::ServerPtr;

    enum Role { ServerRole = Qt::UserRole + 1, RowTypeRole, FavoriteRole, ArrowRole, StarRole, KindRole };

    // A location, or (in the favourites panel) a section's title with its icon, or the note of an
    // empty section, or (in the sectioned list) the centred message of an empty list; titles,
    // notes and messages cannot be chosen.
    enum class Kind { Location, Header, Note, Message };
    // How a location row is laid out: the star at the end with the city arrow before it; the star
    // before a slot for the arrow that is kept even when empty (the sectioned list); or the
    // flag and the name only, in medium weight, 40 high (recent connections).
    enum class Style { Standard, StarThenArrow, Plain };

    struct Row {
        ServerPtr server;
        ListItem::RowType rowType = ListItem::RowType::NotSet;
        // The city arrow (a country with cities, outside the favourites tab).
        bool arrow = false;
        Kind kind = Kind::Location;
        Style style = Style::Standard;
        // The P2P tag after the name.
        bool p2p = false;
        // A title's or a note's text, and a title's image.
        QString text;
        QString imageName;
    };

    // How a location reads on screen, given by the view: its name as shown, and its flag
    // picture's name from its country code (nothing when there is none). Asked only for the rows
    // the view shows.
    struct Texts {
        std::function<QString(const ServerPtr&)> name;
        std::function<std::optional<std::string>(const std::string& code)> flagImageName;
    };

    explicit LocationRowsModel(Texts texts, QObject* parent = nullptr);

    // A dedicated IP cannot be a favourite, so its row has no star.
    static bool hasStar(const Row& row);

    // All rows at once: one reset, whatever changed.
    void setRows(std::vector<Row> rows);
    // The rows of a list of locations (shared with its owner, who keeps it unchanged), each made
    // by `rowOf` when first read: one reset, and no row made for a location the view never shows
    // (a search over a large catalogue finds thousands). With `order`, the rows are the locations
    // at those positions of the list, in that order (each position inside the list).
    void setLocations(std::shared_ptr<const std::vector<ServerPtr>> servers, std::shared_ptr<const std::vector<std::uint32_t>> order,
                      std::function<Row(const ServerPtr&)> rowOf);
    // One row again (its star or name changed): one data change, the other rows untouched.
    void replaceRow(int row, Row value);

    const Row* rowAt(int row) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    Texts texts_;
    std::vector<Row> rows_;
    // Rows of a list of locations, made when read (and replaced rows).
    std::shared_ptr<const std::vector<ServerPtr>> locations_;
    std::shared_ptr<const std::vector<std::uint32_t>> order_;
    std::function<Row(const ServerPtr&)> rowOf_;
    mutable std::unordered_map<int, Row> made_;
};

}  // namespace morvex
