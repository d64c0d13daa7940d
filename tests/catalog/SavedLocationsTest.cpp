// Recents and favourites over the stores: the three newest recents, and a favourite edit reaching
// every stored copy of the location and announcing the list.
#include "CatalogTestSupport.h"

namespace morvex::test {
namespace {

class SavedLocationsTest : public CatalogTest {
protected:
    // Returns a copy of what was recorded under the name, so a size taken earlier stays fixed
    // while more notifications arrive; a name never posted yields an empty list, because
    // operator[] inserts an empty entry.
    std::vector<Notification> posted(std::string_view name) {
        return std::vector<Notification>(notes_[std::string(name)]);
    }
    // Registers an observer on the default center that files each notification under its own name,
    // and keeps the returned token in tokens_ for the fixture's lifetime.
    void listen(std::string_view name) {
        tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
            name, [this](const Notification& n) { notes_[n.name].push_back(n); }));
    }

private:
    // Notification name to the notifications received under it, in arrival order.
    std::map<std::string, std::vector<Notification>> notes_;
    std::vector<ObserverToken> tokens_;
};

// Each case stores a recents list, adds one location and reads the list back. For example, A,B,C
// plus D gives D,A,B: the new entry goes first and the oldest falls off at three. Adding B, which
// is already present, moves it to the front without a second copy. Stored duplicates A,A,B
// collapse to A,B.
TEST_F(SavedLocationsTest, RecentsKeepThreeNewestFirstWithOneEntryPerId) {
    struct Case {
        std::vector<std::string> stored;
        std::string added;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {{"A", "B", "C"}, "D", {"D", "A", "B"}},
        {{"A", "B", "C"}, "B", {"B", "A", "C"}},
        {{"A", "A", "B"}, "A", {"A", "B"}},
        {{}, "A", {"A"}},
    };
    // setRecents overwrites the list at the start of each case, so no case depends on the one
    // before.
    for (const auto& c : cases) {
        ServerList stored;
        for (const auto& id : c.stored) stored.push_back(make(id));
        PreservedPreferences().setRecents(stored);
        saved().addToRecents(make(c.added));
        EXPECT_EQ(ids(PreservedPreferences().recents()), c.expected) << "adding " << c.added;
    }
}


// Three stored copies of DE are set up: the recommended server, the last connection's server, and
// recents[1]. A favourite edit must reach all three.
TEST_F(SavedLocationsTest, FavouriteEditsReachEveryStoredCopyAndAnnounceTheList) {
    // Both observers are registered before any edit, so every post made by the edits below is
    // recorded.
    listen(ZevuDataFetcherTypes::favoritesUpdatedNotification);
    listen(AppPreferences::recommendedServerUpdatedNotification);
    auto f = saved();
    setRecommended(make("DE", "Germany"));
    AppPreferences().setLastConnection(record(make("DE", "Germany")));
    PreservedPreferences().setRecents(ServerList{make("FR"), make("DE", "Germany")});

    // The same DE added through a second FavoriteSource is not merged with the first entry. The
    // expectation below shows two DE entries.
    f.addToFavorites(make("DE", "Germany"), SavedLocations::FavoriteSource::Location);
    f.addToFavorites(make("DE", "Germany"), SavedLocations::FavoriteSource::Recent);  // appended again
    f.addToFavorites(make("FR"), SavedLocations::FavoriteSource::Connected);
    EXPECT_EQ(ids(PreservedPreferences().favorites()), (std::vector<std::string>{"DE", "DE", "FR"}));
    EXPECT_TRUE(AppPreferences().recommendedServer()->favorite);
    EXPECT_TRUE(PreservedPreferences().recents()[1]->favorite) << "the recent entry is replaced in place";
    EXPECT_TRUE(AppPreferences().lastConnection()->server->favorite) << "the last connection's copy follows too";
    // The event reflects the last add, FR through Connected, and reports its type as Country.
    EXPECT_EQ(event("app_mark_favorite"),
              (Dictionary{{"name", "FR"}, {"type", "Country"}, {"via", "Connected"}}));

    // The count is taken before the removal, so the check below requires exactly one more
    // recommended-server announcement.
    const auto announcedBefore = posted(AppPreferences::recommendedServerUpdatedNotification).size();
    // The last connection is replaced by a fresh record whose copy is already flagged as a
    // favourite. The check below therefore shows that the removal clears the flag, not that it was
    // never set.
    AppPreferences().setLastConnection([] {
        auto r = EngineTest::record(make("DE", "Germany"));
        r.server->favorite = true;
        return r;
    }());
    // The removal drops both DE entries added above.
    f.removeFromFavorites(make("DE", "Germany"));
    EXPECT_EQ(ids(PreservedPreferences().favorites()), (std::vector<std::string>{"FR"})) << "every entry of the id goes";
    EXPECT_FALSE(AppPreferences().recommendedServer()->favorite);
    EXPECT_EQ(posted(AppPreferences::recommendedServerUpdatedNotification).size(), announcedBefore + 1);
    EXPECT_FALSE(AppPreferences().lastConnection()->server->favorite) << "removal clears the last connection's flag";
    EXPECT_FALSE(PreservedPreferences().recents()[1]->favorite);

    // The newest favourites notification is the one from the removal. Its object is a UserInfo
    // holding Added, the removed Object and the remaining List.
    const auto last = posted(ZevuDataFetcherTypes::favoritesUpdatedNotification).back();
    const auto* info = last.objectAs<UserInfo>();
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(std::any_cast<bool>(info->at("Added")));
    EXPECT_EQ(std::any_cast<ServerPtr>(info->at("Object"))->id, "DE");
    EXPECT_EQ(ids(std::any_cast<ServerList>(info->at("List"))), (std::vector<std::string>{"FR"}));

    // An id the recommended Server does not have leaves it untouched.
    const auto announced = posted(AppPreferences::recommendedServerUpdatedNotification).size();
    // The recommended server is DE, so removing FR must post no recommended-server announcement.
    f.removeFromFavorites(make("FR"));
    EXPECT_EQ(posted(AppPreferences::recommendedServerUpdatedNotification).size(), announced);
}


}  // namespace
}  // namespace morvex::test
