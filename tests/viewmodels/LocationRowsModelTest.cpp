// The location lists' rows as a model, without a view: what each kind of row answers through its
// roles, which rows can be chosen, how a reload and a single row's change reach a view, and what a
// row's star does to the favourites by the kind of row.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "state/PreservedPreferences.h"
#include "support/TestSupport.h"
#include "ui/dashboard/DashboardTestSupport.h"
#include "viewmodels/LocationRowsModel.h"

namespace morvex {
namespace {

using Type = ZevuDataFetcherTypes::ServerType;
using RowType = ListItem::RowType;
using LocationRow = LocationRowsModel::Row;
using RowKind = LocationRowsModel::Kind;

class LocationRowsModelTest : public test::TempConfigTest {
protected:
    // Reads the stored favourites fresh on each call and returns their ids in stored order.
    static std::vector<std::string> favoriteIds() {
        std::vector<std::string> ids;
        for (const auto& s : PreservedPreferences().favorites()) ids.push_back(s->id);
        return ids;
    }
    // Names and flags that show which location was asked about.
    static LocationRowsModel::Texts texts() {
        // The name is "name of" plus the id, and the flag is "flag-" plus the code, or nothing for
        // an empty code, so each assertion shows which location was read.
        LocationRowsModel::Texts t;
        t.name = [](const LocationRowsModel::ServerPtr& s) { return QString::fromStdString("name of " + s->id); };
        t.flagImageName = [](const std::string& code) -> std::optional<std::string> {
            if (code.empty()) return std::nullopt;
            return "flag-" + code;
        };
        return t;
    }
    // Reads one role of a row in the flat list, the display text by default.
    QVariant data(int row, int role = Qt::DisplayRole) const { return model.data(model.index(row), role); }

    // The model under test, built with the texts above; data() reads from it.
    LocationRowsModel model{texts()};
};

TEST_F(LocationRowsModelTest, EachKindOfRowAnswersWhatItsListShows) {
    auto berlin = test::location("de-ber", "Berlin", Type::City, "DE");
    berlin->favorite = true;
    // An empty country code gives this dedicated row no flag.
    auto dedicated = test::location("dip", "Frankfurt", Type::DedicatedIp, "");
    auto germany = test::location("de", "Germany", Type::Country, "DE");
    LocationRow header{.kind = RowKind::Header, .text = "Favourites", .imageName = "StarIcon"};
    LocationRow note{.kind = RowKind::Note, .text = "No favourites yet"};
    LocationRow message{.kind = RowKind::Message, .text = "Nothing found"};
    // Seven rows: three locations with their row types (the third field set only on Germany), then
    // a header, a note, a message and a default Row.
    model.setRows({{berlin, RowType::City}, {dedicated, RowType::DedicatedIp}, {germany, RowType::Country, true}, header,
                   note, message, LocationRow{}});

    const struct {
        int row;
        QVariant name, flag;
        bool favorite, star, arrow, selectable;
        RowKind kind;
    } cases[] = {
        {0, "name of de-ber", "flag-DE", true, true, false, true, RowKind::Location},
        {1, "name of dip", {}, false, false, false, true, RowKind::Location},
        {2, "name of de", "flag-DE", false, true, true, true, RowKind::Location},
        {3, "Favourites", "StarIcon", false, false, false, false, RowKind::Header},
        {4, "No favourites yet", {}, false, false, false, false, RowKind::Note},
        {5, "Nothing found", {}, false, false, false, false, RowKind::Message},
        {6, QString(), {}, false, false, false, true, RowKind::Location},
    };
    // Each row is checked on every role and on selectability: the arrow follows the third field,
    // the header shows its imageName as decoration, the dedicated row shows no star, header, note
    // and message cannot be selected, and the default Row is a selectable location with an empty
    // name.
    for (const auto& c : cases) {
        EXPECT_EQ(data(c.row), c.name) << "row " << c.row;
        EXPECT_EQ(data(c.row, Qt::AccessibleTextRole), c.name) << "row " << c.row;
        EXPECT_EQ(data(c.row, Qt::DecorationRole), c.flag) << "row " << c.row;
        EXPECT_EQ(data(c.row, LocationRowsModel::FavoriteRole).toBool(), c.favorite) << "row " << c.row;
        EXPECT_EQ(data(c.row, LocationRowsModel::StarRole).toBool(), c.star) << "row " << c.row;
        EXPECT_EQ(data(c.row, LocationRowsModel::ArrowRole).toBool(), c.arrow) << "row " << c.row;
        EXPECT_EQ(data(c.row, LocationRowsModel::KindRole).toInt(), static_cast<int>(c.kind)) << "row " << c.row;
        EXPECT_EQ(model.flags(model.index(c.row)).testFlag(Qt::ItemIsSelectable), c.selectable) << "row " << c.row;
    }
    EXPECT_EQ(data(0, LocationRowsModel::RowTypeRole).toInt(), static_cast<int>(RowType::City));
    // ServerRole returns the location's raw pointer, compared here as const void*.
    EXPECT_EQ(data(0, LocationRowsModel::ServerRole).value<const void*>(), berlin.get());
    // Index 7 is one past the seven rows, so it gives an invalid value and no flags.
    EXPECT_FALSE(data(7).isValid()) << "a row past the end answers nothing";
    EXPECT_EQ(model.flags(model.index(7)), Qt::NoItemFlags);
}

TEST_F(LocationRowsModelTest, AReloadResetsTheListAndAChangedRowRedrawsOnlyItself) {
    auto france = test::location("fr", "France", Type::Country, "FR");
    auto germany = test::location("de", "Germany", Type::Country, "DE");
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    // setRows replaces the whole list and emits exactly one modelReset.
    model.setRows({{france, RowType::Country}, {germany, RowType::Country}});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.rowCount(model.index(0)), 0) << "a row has no children";

    // Replacing a row emits one dataChanged whose first and last index are both row 1, so a view
    // redraws only that row.
    model.replaceRow(1, {germany, RowType::Favorite});
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), 1);
    EXPECT_EQ(model.rowAt(1)->rowType, RowType::Favorite);
    EXPECT_EQ(model.rowAt(0)->server, france);

    // -1 and 2 both fall outside the two rows, so replaceRow ignores them with no signal; rowAt
    // past the end gives null.
    for (int outside : {-1, 2}) model.replaceRow(outside, {france, RowType::Recent});
    EXPECT_EQ(changes.count(), 1) << "a row that is not there changes nothing";
    EXPECT_EQ(model.rowAt(2), nullptr);
    EXPECT_EQ(resets.count(), 1);
}

// A list of locations shown as rows: one reset; a row is made when it is first read, once; a
// replaced row stays replaced; the list shown in an order of positions; rows set afterwards take
// the list's place.
TEST_F(LocationRowsModelTest, RowsOfALocationListAreMadeWhenReadOnce) {
    // A shared list of 1000 countries with ids "0" to "999", all with code "C".
    auto list = std::make_shared<std::vector<LocationRowsModel::ServerPtr>>();
    for (int i = 0; i < 1000; ++i) list->push_back(test::location(std::to_string(i), "L" + std::to_string(i), Type::Country, "C"));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    std::vector<std::string> made;
    // No order is given (nullptr), so rows follow list order; the factory is called only when a
    // row is first needed and marks id "7" with the arrow.
    model.setLocations(list, nullptr, [&](const LocationRowsModel::ServerPtr& s) {
        made.push_back(s->id);
        return LocationRow{s, RowType::Country, s->id == "7"};
    });
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 1000);
    EXPECT_TRUE(made.empty()) << "no row made before it is read";

    // Reading row 7 twice and then rowAt(7) calls the factory once, and reading row 999 once more,
    // giving made = {"7", "999"}.
    EXPECT_EQ(data(7).toString(), "name of 7");
    EXPECT_TRUE(data(7, LocationRowsModel::ArrowRole).toBool());
    EXPECT_FALSE(data(999, LocationRowsModel::ArrowRole).toBool());
    EXPECT_EQ(model.rowAt(7)->server, (*list)[7]);
    EXPECT_EQ(model.rowAt(1000), nullptr);
    EXPECT_EQ(made, (std::vector<std::string>{"7", "999"})) << "each row read made once";

    // The replacement takes the place of the row already made, without calling the factory again.
    model.replaceRow(7, {(*list)[7], RowType::Favorite});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model.rowAt(7)->rowType, RowType::Favorite);
    EXPECT_EQ(made.size(), 2u);

    made.clear();
    // An order of {999, 7, 0} shows three rows: position 0 is list item 999, position 1 is item 7,
    // position 2 is item 0; rows made or replaced for the earlier call are dropped.
    model.setLocations(list, std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{999, 7, 0}),
                       [&](const LocationRowsModel::ServerPtr& s) {
                           made.push_back(s->id);
                           return LocationRow{s, RowType::Country};
                       });
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(data(0).toString(), "name of 999");
    EXPECT_EQ(model.rowAt(1)->server, (*list)[7]);
    EXPECT_EQ(model.rowAt(1)->rowType, RowType::Country) << "a row replaced before is made again for the new list";
    EXPECT_EQ(model.rowAt(3), nullptr);
    // Only positions 0 and 1 were read, so the factory ran for 999 and 7; position 2 was never
    // read and never made.
    EXPECT_EQ(made, (std::vector<std::string>{"999", "7"}));

    auto germany = test::location("de", "Germany", Type::Country, "DE");
    // Plain rows set afterwards replace the lazy list with a new reset, so position 7 no longer
    // exists.
    model.setRows({{germany, RowType::City}});
    EXPECT_EQ(resets.count(), 3);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowAt(0)->server, germany);
    EXPECT_EQ(model.rowAt(7), nullptr);
}

TEST_F(LocationRowsModelTest, TheStarAddsByRowTypeAndAlwaysRemovesAFavourite) {
    struct Case {
        RowType rowType;
        bool favourite;
        std::vector<std::string> after;
    };
    // A location that is not a favourite is added by Country, City, FastestServer and Recent rows,
    // but not by Favorite, NotSet or DedicatedIp rows; a favourite is removed whatever the row
    // type.
    const std::vector<Case> cases{
        {RowType::Country, false, {"fr"}},   {RowType::City, false, {"fr"}},     {RowType::FastestServer, false, {"fr"}},
        {RowType::Recent, false, {"fr"}},    {RowType::Favorite, false, {}},     {RowType::NotSet, false, {}},
        {RowType::DedicatedIp, false, {}},   {RowType::Country, true, {}},       {RowType::Favorite, true, {}},
        {RowType::Recent, true, {}},
    };
    for (const auto& c : cases) {
        // A new location each pass, with its flag and the store set to agree, so one case's result
        // does not carry into the next.
        auto france = test::location("fr", "France", Type::Country, "FR");
        PreservedPreferences().setFavorites(c.favourite ? ZevuDataFetcherTypes::ServerList{france} : ZevuDataFetcherTypes::ServerList{});
        france->favorite = c.favourite;
        editFavorite(france, c.rowType);
        EXPECT_EQ(favoriteIds(), c.after) << "row type " << static_cast<int>(c.rowType) << " favourite " << c.favourite;
    }
    // A null location leaves the favourites empty.
    editFavorite(nullptr, RowType::Country);
    EXPECT_TRUE(favoriteIds().empty()) << "a row without a location changes nothing";
}

TEST_F(LocationRowsModelTest, TheSectionedListsStarTurnsTheFavouriteOverInTheLocationAndTheStore) {
    auto france = test::location("fr", "France", Type::Country, "FR");
    // toggleFavorite returns the new state and changes both the location's flag and the store; it
    // returns false for null.
    EXPECT_TRUE(toggleFavorite(france));
    EXPECT_TRUE(france->favorite);
    EXPECT_EQ(favoriteIds(), std::vector<std::string>{"fr"});
    EXPECT_FALSE(toggleFavorite(france));
    EXPECT_FALSE(france->favorite);
    EXPECT_TRUE(favoriteIds().empty());
    EXPECT_FALSE(toggleFavorite(nullptr));
}

}  // namespace
}  // namespace morvex
