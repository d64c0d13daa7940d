// Searching, filtering and ordering location lists, and the country and city list models over the
// simulated SDK.
#include "CatalogTestSupport.h"

#include "catalog/CitiesControllerModel.h"
#include "catalog/CountryNames.h"
#include "catalog/CountriesModel.h"
#include "state/AppManager.h"
#include "state/CountryCache.h"

namespace morvex::test {
namespace {

using SortKind = LocationSearch::SortKind;

class LocationListsTest : public CatalogTest {
protected:
    std::unique_ptr<CountriesModel> countriesModel() {
        return std::make_unique<CountriesModel>(engine().locationEngine(), fetcher(), PreservedPreferences(), tracker());
    }
    static ServerPtr row(std::string id, std::string name, bool p2p = false, std::int64_t priority = 0,
                         std::int64_t latency = Server::unmeasuredLatency) {
        auto s = make(std::move(id), std::move(name));
        s->p2p = p2p;
        s->priority = priority;
        s->latency = latency;
        return s;
    }
    // United States (P2P), United Kingdom, Zürich-like accented name, Germany (P2P).
    ServerList catalogue{row("US", "United States", true), row("GB", "United Kingdom"), row("CH", "Zürich"),
                         row("DE", "Germany", true)};
};

TEST_F(LocationListsTest, SearchTextIsCleanedWrittenBackAndMatchedAsOneSubstring) {
    auto model = countriesModel();
    model->setCountriesContent(catalogue);
    struct Case {
        std::string typed;
        std::string cleaned;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"united-states!", "unitedstates", {}},
        {"UNITED STATES", "UNITED STATES", {"US"}},
        {"united states", "united states", {"US"}},
        {"unitedstates", "unitedstates", {}},
        {"zur\"ich", "zurich", {"CH"}},  // accents ignored, the quote cannot break the match
        {"gb", "gb", {"GB"}},            // the code is searched too
        {"-!", "", {"US", "GB", "CH", "DE"}},
    };
    for (const auto& c : cases) {
        model->setSearchingValue(c.typed);
        model->applySearch();
        EXPECT_EQ(model->searchingValue(), c.cleaned) << c.typed;
        EXPECT_EQ(ids(model->content()), c.expected) << c.typed;
    }
}

// A loaded list's keys are made off the main thread when it is loaded: the first keystroke makes
// none. A list loaded again before they arrive gets the newer list's keys, and a location renamed
// since they were made is searched by what it says now.
TEST_F(LocationListsTest, ALoadedListsSearchKeysAreMadeBeforeTheFirstKeystroke) {
    auto model = countriesModel();
    model->setCountriesContent(ServerList{row("FR", "France")});
    model->setCountriesContent(catalogue);
    ASSERT_TRUE(waitUntil([&] { return !model->searchKeysPending(); }));
    const auto* keys = model->searchKeys(model->countriesContent());
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->size(), catalogue.size()) << "the newer list's keys";

    catalogue[1]->name = "Great Britain";
    model->setSearchingValue("zur");
    model->applySearch();
    EXPECT_EQ(ids(model->content()), std::vector<std::string>{"CH"});
    model->setSearchingValue("great");
    model->applySearch();
    EXPECT_EQ(ids(model->content()), std::vector<std::string>{"GB"});
    EXPECT_EQ(keys->made(), 1u) << "only the renamed location's key was made on a keystroke";
}

// A search typed straight after a load waits for the keys being made for it instead of making its
// own.
TEST_F(LocationListsTest, TheFirstSearchAfterALoadTakesTheKeysMadeForIt) {
    auto model = countriesModel();
    model->setCountriesContent(catalogue);
    model->setSearchingValue("un");
    model->applySearch();
    EXPECT_EQ(ids(model->content()), (std::vector<std::string>{"US", "GB"}));
    EXPECT_FALSE(model->searchKeysPending());
    const auto* keys = model->searchKeys(model->countriesContent());
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->size(), catalogue.size());
    EXPECT_EQ(keys->made(), 0u) << "no key made on the keystroke";
    drain();  // the keys' own hand-over to the main queue finds them taken
    EXPECT_EQ(model->searchKeys(model->countriesContent()), keys);
}

// The list shown shares the catalogue's own while nothing narrows it (no text, or a text every
// location holds); a narrower search shows a list of its own, and the lists replaced are let go
// of: after a new load, nothing holds the first list's locations.
TEST_F(LocationListsTest, TheListShownSharesTheCatalogueUntilASearchNarrowsIt) {
    auto model = countriesModel();
    std::vector<std::weak_ptr<Server>> first;
    {
        ServerList list;
        for (int i = 0; i < 5000; ++i) list.push_back(row("L" + std::to_string(i), (i % 2 ? "Harbour " : "Hill ") + std::to_string(i)));
        for (const auto& s : list) first.push_back(s);
        model->setCountriesContent(list);
    }
    const auto shared = [&] { return model->content().shared() == model->countriesContent().shared(); };
    model->setContent(model->countriesContent());
    EXPECT_TRUE(shared());
    model->setSearchingValue("h");
    model->applySearch();
    EXPECT_TRUE(shared()) << "every location holds the text";
    model->setSearchingValue("harbour");
    model->applySearch();
    EXPECT_EQ(model->content()->size(), 2500u);
    EXPECT_FALSE(shared());
    model->setSearchingValue("harbour 4999");
    model->applySearch();
    EXPECT_EQ(ids(model->content()), std::vector<std::string>{"L4999"});
    model->filterValue[0].status = true;  // a filter narrows too
    model->setSearchingValue("");
    model->applySearch();
    EXPECT_FALSE(shared());
    model->filterValue[0].status = false;
    model->applySearch();
    EXPECT_TRUE(shared());

    model->setCountriesContent(catalogue);  // a new load: the first list's locations are held by nothing
    model->applySearch();
    EXPECT_EQ(ids(model->content()), (std::vector<std::string>{"US", "GB", "CH", "DE"}));
    EXPECT_TRUE(shared());
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](const auto& w) { return w.expired(); }));
}

// One user typing, deleting and retyping over the same keys: each text finds what a search without
// kept keys finds, whatever the keystroke before found (narrowing, widening after a backspace, the
// same letters in another case, accents in the names but not in the text).
TEST_F(LocationListsTest, TypingDeletingAndRetypingFindsWhatAFreshSearchFinds) {
    const std::optional<ServerList> source = ServerList{
        row("US", "United States"), row("GB", "United Kingdom"), row("CH", "Zürich"), row("BR", "São Paulo"),
        row("CW", "Curaçao"),       row("DE", "Germany"),        row("AE", "United Arab Emirates"), nullptr,
        row("AT", "Österreich"),    row("PT", "Lisboa"),         row("FR", "Paris 12"), row("SE", "Göteborg")};
    struct Step {
        const char* typed;
        std::vector<std::string> expected;
    };
    const std::vector<Step> steps{
        {"u", {"US", "GB", "CH", "BR", "CW", "AE"}},
        {"un", {"US", "GB", "AE"}},
        {"uni", {"US", "GB", "AE"}},
        {"united k", {"GB"}},
        {"united", {"US", "GB", "AE"}},  // backspaces: wider again
        {"UNITED A", {"AE"}},
        {"Un", {"US", "GB", "AE"}},
        {"zu", {"CH"}},
        {"ZUR", {"CH"}},   // the same letters in capitals
        {"zurich", {"CH"}},
        {"sao", {"BR"}},   // "São" without its accent
        {"sa", {"BR"}},
        {"a", {"US", "BR", "CW", "DE", "AE", "AT", "PT", "FR"}},
        {"ao", {"BR", "CW"}},
        {"os", {"AT"}},
        {"o", {"GB", "BR", "CW", "AT", "PT", "SE"}},
        {"ot", {"SE"}},
        {"goteborg", {"SE"}},
        {"12", {"FR"}},
        {"s 1", {"FR"}},
        {"se", {"SE"}},    // a code
        {"at", {"US", "AE", "AT"}},
    };
    LocationSearch::Keys keys;
    for (const auto& step : steps) {
        EXPECT_EQ(ids(LocationSearch::search(source, step.typed, "", &keys)), step.expected) << step.typed;
        EXPECT_EQ(ids(LocationSearch::search(source, step.typed, "")), step.expected) << step.typed << " without keys";
    }
    EXPECT_EQ(keys.made(), source->size() - 1) << "each location's key made once";
}

// Keys made again and again (locations renamed in place many times) still find what the
// locations say now, also once the text they left behind has been packed away.
TEST_F(LocationListsTest, KeysMadeAgainManyTimesFindWhatTheLocationsSayNow) {
    ServerList list;
    for (int i = 0; i < 200; ++i) list.push_back(row("L" + std::to_string(i), "Location number " + std::to_string(i)));
    const std::optional<ServerList> source = list;
    LocationSearch::Keys keys;
    for (int round = 0; round < 6; ++round) {
        const std::string word = round % 2 ? "Harbour" : "Mountain";
        for (int i = 0; i < 200; i += 2) list[std::size_t(i)]->name = word + " town " + std::to_string(round) + " " + std::to_string(i);
        const auto found = ids(LocationSearch::search(source, "harbour town", "", &keys));
        EXPECT_EQ(found.size(), round % 2 ? 100u : 0u) << round;
        EXPECT_EQ(ids(LocationSearch::search(source, "town " + std::to_string(round) + " 198", "", &keys)),
                  std::vector<std::string>{"L198"})
            << round;
        EXPECT_EQ(ids(LocationSearch::search(source, "number 199", "", &keys)), std::vector<std::string>{"L199"}) << round;
    }
    EXPECT_EQ(keys.made(), 200u + 5 * 100u) << "the renamed ones made again each round";
}

// The folded keys are made once per location; a location renamed in place, or a list that changed
// under them, is searched by what it says now.
TEST_F(LocationListsTest, SearchKeysAreMadeOncePerLocationAndFollowARename) {
    LocationSearch::Keys keys;
    const std::optional<ServerList> source = catalogue;
    for (const char* typed : {"u", "un", "uni", "zur", "z"}) LocationSearch::search(source, typed, "", &keys);
    EXPECT_EQ(keys.made(), catalogue.size());
    EXPECT_EQ(ids(LocationSearch::search(source, "zurich", "", &keys)), std::vector<std::string>{"CH"});

    catalogue[2]->name = "Genève";
    EXPECT_EQ(ids(LocationSearch::search(source, "zurich", "", &keys)), std::vector<std::string>{});
    EXPECT_EQ(ids(LocationSearch::search(source, "geneve", "", &keys)), std::vector<std::string>{"CH"});
    EXPECT_EQ(keys.made(), catalogue.size() + 1);

    const std::optional<ServerList> reordered = ServerList{catalogue[3], catalogue[2]};
    EXPECT_EQ(ids(LocationSearch::search(reordered, "germ", "", &keys)), std::vector<std::string>{"DE"});
    EXPECT_EQ(ids(LocationSearch::search(reordered, "gen", "(p2p == true)", &keys)), std::vector<std::string>{});
}

// A location renamed while a list that does not reach its place (shorter, or with none there) was
// searched with the same keys is found by its new name when its own list is searched again.
TEST_F(LocationListsTest, ARenameSeenWhileAnotherListWasSearchedIsFoundLater) {
    const std::optional<ServerList> source = catalogue;
    const std::vector<std::pair<const char*, std::optional<ServerList>>> between{
        {"shorter", ServerList{catalogue[0]}},
        {"none there", ServerList{catalogue[0], nullptr, catalogue[2], catalogue[3]}},
    };
    for (const auto& [what, other] : between) {
        catalogue[1]->name = "United Kingdom";
        LocationSearch::Keys keys;
        EXPECT_EQ(ids(LocationSearch::search(source, "kingdom", "", &keys)), std::vector<std::string>{"GB"});
        catalogue[1]->name = std::string("Britain ") + what;
        EXPECT_EQ(ids(LocationSearch::search(other, "britain", "", &keys)), std::vector<std::string>{}) << what;
        EXPECT_EQ(ids(LocationSearch::search(source, "kingdom", "", &keys)), std::vector<std::string>{}) << what;
        EXPECT_EQ(ids(LocationSearch::search(source, "britain", "", &keys)), std::vector<std::string>{"GB"}) << what;
    }
}

// Typing on looks only at what the keystroke before found; what was not looked at then, or has
// changed since, is looked at in full. The same keys run through each case in turn.
TEST_F(LocationListsTest, TypingOnFindsWhatTheTextBeforeFoundAndWhatChangedSince) {
    LocationSearch::Keys keys;
    const auto found = [&](const std::optional<ServerList>& list, const char* typed) {
        return ids(LocationSearch::search(list, typed, "", &keys));
    };
    const std::optional<ServerList> source = catalogue;
    EXPECT_EQ(found(source, "un"), (std::vector<std::string>{"US", "GB"}));
    EXPECT_EQ(found(source, "united"), (std::vector<std::string>{"US", "GB"}));
    EXPECT_EQ(found(source, "united k"), std::vector<std::string>{"GB"});

    // Renamed since the last keystroke, which did not find it.
    catalogue[3]->name = "United Kingdoms";
    EXPECT_EQ(found(source, "united ki"), (std::vector<std::string>{"GB", "DE"}));
    catalogue[3]->name = "Germany";

    // A text that does not hold the last one starts afresh.
    EXPECT_EQ(found(source, "ger"), std::vector<std::string>{"DE"});

    // A search over a list where Germany's place held none, then one holding the text before.
    EXPECT_EQ(found(source, "zz"), std::vector<std::string>{});
    const std::optional<ServerList> gap = ServerList{catalogue[0], catalogue[1], catalogue[2], nullptr};
    EXPECT_EQ(found(gap, "g"), std::vector<std::string>{"GB"});
    EXPECT_EQ(found(source, "ge"), std::vector<std::string>{"DE"}) << "the place left out of the search before is looked at";

    // The filter applies after the text: what the text found still counts for the next keystroke.
    EXPECT_EQ(ids(LocationSearch::search(source, "united", "(p2p == true)", &keys)), std::vector<std::string>{"US"});
    EXPECT_EQ(found(source, "united s"), std::vector<std::string>{"US"});
    EXPECT_EQ(found(source, "united k"), std::vector<std::string>{"GB"});
}

TEST_F(LocationListsTest, TheFavouritesTabAndTheP2PFilterNarrowTheirSource) {
    auto model = countriesModel();
    model->setCountriesContent(catalogue);
    PreservedPreferences().setFavorites(ServerList{row("GB", "United Kingdom"), row("DE", "Germany", true)});
    model->showFavorites();
    EXPECT_EQ(model->listItems(), 2);
    for (const auto& item : model->favoriteListItems()) EXPECT_EQ(item.rowType, ListItem::RowType::Favorite);
    model->favoriteSeleceted = true;
    model->setSearchingValue("united");
    model->applySearch();
    EXPECT_EQ(ids(model->content()), (std::vector<std::string>{"GB"})) << "only favourites are searched";

    model->favoriteSeleceted = false;
    model->filterValue[0].status = true;
    model->setSearchingValue("");
    model->applySearch();
    EXPECT_EQ(ids(model->content()), (std::vector<std::string>{"US", "DE"}));
    model->setSearchingValue("united");
    model->applySearch();
    EXPECT_EQ(ids(model->content()), (std::vector<std::string>{"US"}));
}

TEST_F(LocationListsTest, SingleKeySortsAreStableWithUnmeasuredLast) {
    const ServerList servers{row("a", "beta", false, 5, 30), row("b", "Zulu", false, 9),
                             row("c", "alpha", false, 5, 30), row("d", "Alpha", false, 1, 10)};
    struct Case {
        SortKind kind;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {SortKind::ping, {"d", "a", "c", "b"}},          // equal latencies keep their order; never measured last
        {SortKind::popularity, {"b", "a", "c", "d"}},    // equal priorities keep their order
        {SortKind::alphabetical, {"d", "b", "c", "a"}},  // by code point: capitals first
    };
    auto model = countriesModel();
    for (const auto& c : cases) {
        EXPECT_EQ(ids(model->sortedServers(servers, c.kind)), c.expected) << static_cast<int>(c.kind);
        EXPECT_EQ(AppManager::shared().isPingSortingEnabled(), c.kind == SortKind::ping);
    }
    EXPECT_EQ(ids(LocationSearch::arranged(servers, LocationSearch::pingSortDescriptor())),
              (std::vector<std::string>{"d", "c", "a", "b"}))
        << "the bound order breaks ties by priority, then name";
}

// A list shown in order keeps the places of the list it last arranged in full: a search's finds
// (in their source's order) are ordered by those places, and the answer is always the full
// arrangement's. A location measured or renamed in place since, one the places do not know, a
// list in another order than its source's, or other descriptors: arranged in full again.
TEST_F(LocationListsTest, AnOrderKeptBetweenSearchesAnswersAsAFullArrangement) {
    const ServerList source{row("a", "beta", false, 5, 30), row("b", "Zulu", false, 9), row("c", "alpha", false, 5, 30),
                            row("d", "Alpha", false, 1, 10), row("e", "beta", false, 5, 30), row("f", "Kappa", false, 9)};
    const auto ping = LocationSearch::pingSortDescriptor(), rank = LocationSearch::rankSortDescriptor();
    const auto part = [&](std::initializer_list<std::size_t> at) {
        ServerList out;
        for (auto i : at) out.push_back(source[i]);
        return out;
    };
    LocationSearch::Order order;
    auto same = [&](const ServerList& list, const LocationSearch::SortDescriptors& d) {
        EXPECT_EQ(ids(at(list, order.arrange(list, d))), ids(LocationSearch::arranged(list, d)));
    };
    same(source, rank);
    ASSERT_EQ(order.fullArrangements(), 1u);
    same(part({0, 2, 4, 5}), rank);  // a search's finds
    same(part({1}), rank);
    same({}, rank);
    EXPECT_EQ(order.fullArrangements(), 1u) << "finds were ordered by their places";
    same(part({4, 0}), rank);  // equal keys in another order than the source's
    EXPECT_EQ(order.fullArrangements(), 2u);
    same(part({0, 2, 4, 5}), rank);
    EXPECT_EQ(order.fullArrangements(), 2u) << "a part arranged in full leaves the whole list's places";

    source[5]->priority = 1;  // changed in place since
    same(part({1, 5}), rank);
    same(part({0, 2, 4}), rank);
    same(part({0, 4, 5}), rank);
    EXPECT_EQ(order.fullArrangements(), 4u) << "a list the places no longer order is arranged in full";
    same(source, rank);
    same(part({0, 4, 5}), rank);
    EXPECT_EQ(order.fullArrangements(), 5u) << "the whole list arranged again gives the places anew";

    source[2]->name = "zeta";  // renamed in place since: now after both "beta"
    same(part({0, 2, 4}), rank);
    same(part({1, 4}), rank);
    EXPECT_EQ(order.fullArrangements(), 6u) << "a list the places no longer order by name is arranged in full";

    same(ServerList{source[0], row("g", "aardvark", false, 5, 30)}, rank);  // one the places do not know
    same(part({0, 3}), ping);                                                // other descriptors
    same(ServerList{source[3], nullptr, source[0]}, ping);
    EXPECT_EQ(order.fullArrangements(), 8u);
}

// Search keys and places are kept by a location's address: a location made where one that has
// ended was is searched and ordered by what it says itself, its name and its numbers.
TEST_F(LocationListsTest, ALocationMadeWhereAnEndedOneWasIsSearchedAndOrderedByItsOwnNameAndNumbers) {
    alignas(Server) unsigned char memory[sizeof(Server)];
    const auto madeThere = [&](const char* id, const char* name) {
        return ServerPtr(new (memory) Server(id, name, ZevuDataFetcherTypes::ServerType::Country, id),
                         [](Server* s) { s->~Server(); });
    };
    const auto name = LocationSearch::nameSortDescriptor();
    LocationSearch::Keys keys;
    LocationSearch::Order order;
    const ServerPtr kenya = row("KE", "Kenya");
    std::optional<ServerList> list = ServerList{madeThere("DE", "Germany"), kenya};
    EXPECT_EQ(ids(LocationSearch::search(list, "ger", "", &keys)), std::vector<std::string>{"DE"});
    EXPECT_EQ(ids(at(*list, order.arrange(*list, name))), (std::vector<std::string>{"DE", "KE"}));

    list.reset();
    list = ServerList{madeThere("ZA", "Zambia"), kenya};
    EXPECT_EQ(ids(LocationSearch::search(list, "zam", "", &keys)), std::vector<std::string>{"ZA"});
    EXPECT_EQ(ids(LocationSearch::search(list, "ger", "", &keys)), std::vector<std::string>{});
    EXPECT_EQ(ids(at(*list, order.arrange(*list, name))), (std::vector<std::string>{"KE", "ZA"}));
    EXPECT_EQ(order.fullArrangements(), 2u);

    // Its numbers too, though none was assigned: ordered by priority alone, no name is compared,
    // and only the count of texts, which the ended location's end moved, tells the order that the
    // numbers may not be those placed.
    const LocationSearch::SortDescriptors byPriority{{"priority", false}};
    const ServerPtr low = row("LO", "Low", false, 1);
    list.reset();
    list = ServerList{madeThere("HI", "High"), low};
    (*list)[0]->priority = 5;
    EXPECT_EQ(ids(at(*list, order.arrange(*list, byPriority))), (std::vector<std::string>{"HI", "LO"}));
    const std::uint64_t numbers = LocationNumber::changes();
    list.reset();
    list = ServerList{madeThere("NU", "New"), low};  // priority 0, never assigned
    EXPECT_EQ(LocationNumber::changes(), numbers);
    const std::vector<std::uint32_t> both{0, 1};
    EXPECT_EQ(ids(at(*list, order.arrange(*list, both, byPriority))), (std::vector<std::string>{"LO", "NU"}));
    EXPECT_EQ(ids(at(*list, order.arrange(*list, byPriority))), (std::vector<std::string>{"LO", "NU"}));
}

// The same over a list long enough that a few finds are sorted by their places and many are
// gathered by a walk over all places; a location that comes twice is arranged in full.
TEST_F(LocationListsTest, AnOrderKeptForALongListAnswersAsAFullArrangementForFewAndManyFinds) {
    ServerList source;
    for (int i = 0; i < 64; ++i)
        source.push_back(row(std::to_string(i), std::string(1, char('a' + i % 7)) + std::to_string(i % 5), false, i % 3));
    const auto rank = LocationSearch::rankSortDescriptor();
    LocationSearch::Order order;
    const auto same = [&](const ServerList& list) {
        EXPECT_EQ(ids(at(list, order.arrange(list, rank))), ids(LocationSearch::arranged(list, rank))) << list.size();
    };
    same(source);
    const auto part = [&](const std::vector<std::size_t>& at) {
        ServerList out;
        for (const auto i : at) out.push_back(source[i]);
        return out;
    };
    // Few finds (sorted by place) and many (a walk over the places), in the source's order.
    const std::vector<std::vector<std::size_t>> parts{{40}, {2, 63}, {3, 9, 50}, {5, 6, 7, 8, 9, 10, 11}, {}};
    for (const auto& at : parts) same(part(at));
    ServerList evens;
    for (std::size_t i = 0; i < source.size(); i += 2) evens.push_back(source[i]);
    same(evens);
    EXPECT_EQ(order.fullArrangements(), 1u) << "finds were ordered by their places";

    // Equal keys in another order than the source's, and a location that comes twice.
    for (const auto& at : parts) same(part(std::vector<std::size_t>(at.rbegin(), at.rend())));
    same(part({7, 3, 7}));
    same(part({63, 0, 63, 0, 1, 2, 3}));
}

// A long list answers as the plain search and the full arrangement: typing on, renames in place
// along the list, a filter, a backspace, and a location measured in place since.
TEST_F(LocationListsTest, ALongListSearchedAndOrderedAnswersAsThePlainSearchAndTheFullArrangement) {
    constexpr int kCount = 20000;
    static const char* words[] = {"United States", "Germany", "Kenya", "Brazil", "Uruguay"};
    ServerList list;
    for (int i = 0; i < kCount; ++i)
        list.push_back(row("L" + std::to_string(i), std::string(words[i % 5]) + " " + std::to_string(i), i % 3 == 0, i % 7,
                           i % 11 == 0 ? Server::unmeasuredLatency : i % 97));
    const std::optional<ServerList> source = list;
    LocationSearch::Keys keys = LocationSearch::Keys::madeFrom(LocationSearch::Keys::sourcesOf(list));
    LocationSearch::Order order, copiedOrder;
    const auto ping = LocationSearch::pingSortDescriptor();
    order.arrange(list, ping);
    copiedOrder.arrange(list, ping);

    struct Step {
        std::string typed, clause;
        std::vector<int> renamed;  // renamed to "Zanzibar <i>" just before the step
    };
    // Renamed at the ends of the list, at powers of two, and between.
    const std::vector<Step> steps{
        {"u", "", {}},
        {"ur", "", {}},
        {"uru", "", {0, 2047, 2048, 4095, 4096, kCount / 4, kCount / 3, kCount / 2 - 1, kCount / 2, 2 * kCount / 3, 3 * kCount / 4, kCount - 1}},
        {"zan", "", {}},
        {"zanz", "(p2p == true)", {}},
        {"z", "", {}},
        {"uruguay 1", "", {1, kCount / 2 + 1}},
        {"a", "", {}},
    };
    std::size_t renames = 0;
    for (const auto& step : steps) {
        for (const int i : step.renamed) list[std::size_t(i)]->name = "Zanzibar " + std::to_string(i);
        renames += step.renamed.size();
        const auto narrowed = LocationSearch::narrowed(source, step.typed, step.clause, &keys);
        const auto found = narrowed.list();
        const auto plain = LocationSearch::search(source, step.typed, step.clause);
        ASSERT_TRUE(found && plain);
        EXPECT_EQ(ids(found), ids(plain)) << step.typed;
        const ServerList arranged = LocationSearch::arranged(*found, ping);
        // The finds arranged as positions in the list searched, as a screen arranges them, and
        // as a list of their own, by two orders kept alike.
        const auto positions = narrowed.positions ? order.arrange(list, *narrowed.positions, ping) : order.arrange(list, ping);
        EXPECT_EQ(ids(at(list, positions)), ids(arranged)) << step.typed;
        EXPECT_EQ(ids(at(*found, copiedOrder.arrange(*found, ping))), ids(arranged)) << step.typed;
    }
    EXPECT_EQ(keys.made(), renames) << "only the renamed locations' keys were made again";

    // Measured in place since the places were given, out of order with the one before only: at the
    // ends, at powers of two, and between. Each is arranged in full again.
    const ServerList whole = at(list, order.arrange(list, ping));
    const std::size_t n = whole.size();
    for (const std::size_t i : {std::size_t(1), std::size_t(2047), std::size_t(2048), std::size_t(4096), n / 3, n / 2, n - 1}) {
        const std::int64_t latency = whole[i]->latency;
        whole[i]->latency = whole[i - 1]->latency - 1;
        const std::size_t full = order.fullArrangements();
        EXPECT_EQ(ids(at(whole, order.arrange(whole, ping))), ids(LocationSearch::arranged(whole, ping))) << i;
        EXPECT_EQ(order.fullArrangements(), full + 1) << i;
        whole[i]->latency = latency;
        order.arrange(whole, ping);  // the places anew
    }
}

TEST_F(LocationListsTest, ThePingOrderNeedsPingingOn) {
    auto model = countriesModel();
    model->updateSortDescriptors(SortKind::ping);
    EXPECT_EQ(model->sortDescriptors(), model->rankSortDescriptor);
    PreservedPreferences().setEnablePing(true);
    model->updateSortDescriptors(SortKind::ping);
    EXPECT_EQ(model->sortDescriptors(), model->pingSortDescriptor);
    model->updateSortDescriptors(SortKind::alphabetical);
    EXPECT_EQ(model->sortDescriptors(), model->nameSortDescriptor);
    EXPECT_EQ(LocationSearch::sortKindFromTag(7), SortKind::alphabetical);
}

TEST_F(LocationListsTest, ALoadWhileOneRunsIsIgnoredAndEachCountryIsFollowedByItsCities) {
    auto model = countriesModel();
    std::vector<bool> first, second;
    model->refreshCountries([&](bool ok) { first.push_back(ok); });
    model->refreshCountries([&](bool ok) { second.push_back(ok); });
    ASSERT_TRUE(waitUntil([&] { return !first.empty(); }));
    settleWithSdk();
    EXPECT_EQ(first, std::vector<bool>{true});
    EXPECT_TRUE(second.empty());
    EXPECT_FALSE(model->fetching());
    const auto& countries = *model->countriesContent();
    ASSERT_FALSE(countries.empty());
    ASSERT_TRUE(countries[0]->servers && !countries[0]->servers->empty());
    const auto& all = *model->contentWithCities();
    EXPECT_EQ(all[1]->id, (*countries[0]->servers)[0]->id) << "the first country's first city follows it";
}

TEST_F(LocationListsTest, WithPingingOnAllCountriesComeBeforeAllCitiesAndTheDedicatedIPIsPingedAfter) {
    zevu::ZevuTestAPI::setPingTimeout(std::chrono::milliseconds(20));
    PreservedPreferences().setEnablePing(true);
    auto dedicated = make("DE", "My IP", Type::DedicatedIp);
    dedicated->ip = "192.0.2.200";
    dedicated->host = "dip.zevu.invalid";
    dedicated->latency = 5;
    PreservedPreferences().setDedicatedServer(dedicated);
    auto model = countriesModel();
    bool done = false;
    model->refreshCountries([&](bool) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(model->fetching());
    const auto& all = *model->contentWithCities();
    const auto firstCity = std::find_if(all.begin(), all.end(), [](const ServerPtr& s) { return s->type == Type::City; });
    ASSERT_NE(firstCity, all.end());
    EXPECT_TRUE(std::all_of(firstCity, all.end(), [](const ServerPtr& s) { return s->type == Type::City; }));
    EXPECT_EQ(static_cast<std::size_t>(firstCity - all.begin()), model->countriesContent()->size());
    EXPECT_TRUE(PreservedPreferences().pingedAt());
    // Nothing answers at that address: the measurement stores "unmeasured" over the old figure.
    EXPECT_TRUE(waitUntil([] { return PreservedPreferences().dedicatedServer()->latency != 5; }));
}

// A visit reads the catalogue only when it changed: the SDK's cached list or the selected
// protocol. Favourites edited meanwhile are marked on the loaded rows without a load.
TEST_F(LocationListsTest, AVisitShowsTheLoadedListsUntilTheCatalogueChanges) {
    auto model = countriesModel();
    int answers = 0;
    auto visit = [&] {
        const int before = answers;
        model->showCountries([&](bool ok) {
            EXPECT_TRUE(ok);
            ++answers;
        });
        return waitUntil([&] { return answers > before; });
    };
    ASSERT_TRUE(visit());
    const auto loaded = model->countriesContent().shared();
    ASSERT_TRUE(loaded && loaded->size() > 1);

    // Again, nothing changed: answered at once, the same lists.
    model->showCountries([&](bool) { ++answers; });
    EXPECT_EQ(answers, 2) << "answered without a load";
    EXPECT_FALSE(model->fetching());
    EXPECT_EQ(model->countriesContent().shared(), loaded);

    // A favourite stored elsewhere (the dashboard's card): marked on the row it names, a row no
    // longer a favourite unmarked.
    const ServerPtr first = (*loaded)[0], second = (*loaded)[1];
    first->favorite = true;
    PreservedPreferences().setFavorites(ServerList{make(second->id, second->name)});
    ASSERT_TRUE(visit());
    EXPECT_EQ(model->countriesContent().shared(), loaded);
    EXPECT_FALSE(first->favorite);
    EXPECT_TRUE(second->favorite);

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Change> changes{
        {"the SDK's list cached anew without the first country shown",
         [&] {
             auto countries = fetcher().cachedCountries();
             ASSERT_EQ(std::erase_if(countries, [&](const zevu::ZevuCountry& c) { return c.country == first->id; }), 1u);
             ASSERT_TRUE(CountryCache::storeEncoded(countries));
         }},
        {"another protocol selected", [] { PreservedPreferences().setSelectedProtocol(VPNProtocol::WireGuard); }},
    };
    for (const auto& change : changes) {
        const auto shown = model->countriesContent().shared();
        change.make();
        ASSERT_TRUE(visit()) << change.what;
        EXPECT_NE(model->countriesContent().shared(), shown) << change.what << ": loaded again";
    }
    const auto& now = *model->countriesContent();
    EXPECT_TRUE(std::none_of(now.begin(), now.end(), [&](const ServerPtr& s) { return s->id == first->id; }))
        << "the list shows the catalogue as it is now";
}

TEST_F(LocationListsTest, AFailedLoadEndsFetchingSoALaterLoadRuns) {
    auto model = countriesModel();
    zevu::ZevuTestAPI::failCountryRequests(Error("Zevu", 5000, "no catalogue"));
    std::vector<bool> answers;
    model->refreshCountries([&](bool ok) { answers.push_back(ok); });
    ASSERT_TRUE(waitUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_FALSE(model->fetching());

    zevu::ZevuTestAPI::failCountryRequests(std::nullopt);
    model->refreshCountries([&](bool ok) { answers.push_back(ok); });
    ASSERT_TRUE(waitUntil([&] { return answers.size() > 1; }));
    EXPECT_EQ(answers.back(), true);
    EXPECT_TRUE(model->content() && !model->content()->empty());
}

TEST_F(LocationListsTest, AnAccountOrSignInChangeTurnsTheP2PFilterOff) {
    for (auto name : {locationNotifications::vpnAccountDidChange, UserLoggedInChangedNotification}) {
        auto model = countriesModel();
        model->addObservers();
        model->filterValue[0].status = true;
        NotificationCenter::defaultCenter().post(name);
        EXPECT_EQ(model->filterValue, LocationSearch::defaultFilters()) << name;
    }
}

TEST_F(LocationListsTest, FavouriteNotificationsFlagTheShownRowOnly) {
    struct Recorder : ContentUpdateDelegate {
        std::vector<std::string> items;
        void reloadItem(const std::string& id) override { items.push_back(id); }
        void reloadContent() override {}
    };
    auto delegate = std::make_shared<Recorder>();
    CitiesControllerModel cities(engine().locationEngine(), fetcher(), PreservedPreferences(), tracker());
    cities.delegate = delegate;
    cities.addObservers();
    auto vienna = make("42", "Vienna", Type::City);
    cities.setContentWithCities(ServerList{vienna});
    cities.setContent(ServerList{vienna});
    saved().addToFavorites(make("42", "Vienna", Type::City), SavedLocations::FavoriteSource::Location);
    saved().addToFavorites(make("43", "Graz", Type::City), SavedLocations::FavoriteSource::Location);
    EXPECT_TRUE(vienna->favorite);
    EXPECT_EQ(delegate->items, std::vector<std::string>{"42"});
    EXPECT_EQ(cities.sortDescriptors(), cities.nameSortDescriptor);
}


// A long catalogue is turned into Servers and stored in runs on several threads: each country keeps
// its place, its cities, its favourite marks and the table's flags, the recommended location is
// refreshed from the Server made for it, and the stored list reads back in the same order.
TEST_F(LocationListsTest, ALongCatalogueKeepsItsOrderWhenConvertedAndStored) {
    constexpr int count = 20000;
    const auto code = [](int i) { return i == 7 ? std::string("DE") : "L" + std::to_string(i); };
    std::vector<zevu::ZevuCountry> countries;
    for (int i = 0; i < count; ++i) {
        auto c = sdkCountry(code(i), "Place " + std::to_string(i));
        zevu::ZevuDatacenters dc;
        dc.dataCenterId = 5000000 + i;
        dc.hostname = "h" + std::to_string(i) + ".zevu.invalid";
        c.dataCenters = std::vector{dc};
        if (i % 5 != 4) {
            zevu::ZevuCity city;
            city.cityId = 1000000 + i;
            city.name = "City " + std::to_string(i);
            city.country = code(i);
            city.data_centers = std::vector{dc};
            c.cities = std::vector{city};
        }
        if (i == 11) c.name.reset();  // left out
        countries.push_back(std::move(c));
    }
    const ServerList favorites{make("L15000"), make("1018000", "City 18000", Type::City)};
    const ZevuDataFetcher::CountryTable table{{"L3", {.priority = 9, .p2p = true, .quantumResistant = true}}};
    const auto recommended = make("1018000", "City 18000", Type::City);

    const auto servers = fetcher().makeServers(countries, favorites, table, recommended);
    ASSERT_EQ(servers.size(), static_cast<std::size_t>(count - 1));
    std::vector<int> wrong;
    for (int i = 0, at = 0; i < count; ++i) {
        if (i == 11) continue;
        const auto& s = servers[static_cast<std::size_t>(at++)];
        const std::string name = i == 7 ? countryDisplayName("DE", "Place 7") : "Place " + std::to_string(i);
        bool right = s->id == code(i) && std::string(s->name) == name && s->type == Type::Country &&
                     s->favorite == (i == 15000) && s->p2p == (i == 3) && s->priority == (i == 3 ? 9 : 0) &&
                     s->quantumResistant == (i == 3) && s->dataCenters && s->dataCenters->size() == 1 &&
                     s->dataCenters->front().id == 5000000 + i && s->servers.has_value() == (i % 5 != 4);
        if (right && s->servers) {
            const auto& cities = *s->servers;
            right = cities.size() == 1 && cities[0]->id == std::to_string(1000000 + i) && cities[0]->type == Type::City &&
                    cities[0]->favorite == (i == 18000) && std::string(cities[0]->code) == code(i);
        }
        if (!right) wrong.push_back(i);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " countries made wrong, the first " << wrong.front();
    EXPECT_TRUE(recommended->favorite) << "refreshed from the city made for it";
    ASSERT_TRUE(AppPreferences().recommendedServer());
    EXPECT_TRUE(AppPreferences().recommendedServer()->favorite);

    PreservedPreferences().setCountries(servers);
    EXPECT_EQ(ids(PreservedPreferences().countries()), ids(servers));
}

}  // namespace
}  // namespace morvex::test
