// The location lists' hot paths: a search-and-sort pass over 10,000 locations as the country list
// runs it on every keystroke (a typed query, the P2P filter, then each sort kind), and a full
// country load from the simulated SDK's list (protocol filter, built-in table, conversion, store).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <random>
#include <string>

#include "ReportOutput.h"
#include "catalog/LocationSearch.h"
#include "catalog/ZevuDataFetcher.h"
#include "foundation/Bundle.h"
#include "foundation/Keychain.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "zevu/ZevuManager.h"

namespace {

using namespace morvex;
using ServerList = ZevuDataFetcherTypes::ServerList;

struct Sandbox {
    std::filesystem::path root;
    Sandbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvex-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        paths::setConfigDirectoryOverride(root / "config");
        UserDefaults::releaseStores();
        Bundle::setMainBundlePath(MORVEX_BUNDLE_DIR);
        Keychain::setBackend(Keychain::Backend::File);
    }
    ~Sandbox() {
        UserDefaults::releaseStores();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// `count` locations with names of mixed case and some accents, a third P2P, varied priorities and
// latencies (a tenth never measured).
ServerList locations(int count) {
    static const char* words[] = {"United", "States", "Kingdom", "Zürich", "São", "Paulo", "New", "York",
                                  "germany", "Frankfurt", "Amsterdam", "Tokyo", "Sydney", "Cape", "Town"};
    std::mt19937 random(42);
    ServerList out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        std::string name = std::string(words[random() % 15]) + " " + words[random() % 15] + " " + std::to_string(i);
        auto s = std::make_shared<ZevuDataFetcherTypes::Server>(std::to_string(i), name,
                                                                ZevuDataFetcherTypes::ServerType::City, "XX");
        s->p2p = i % 3 == 0;
        s->priority = static_cast<std::int64_t>(random() % 1000);
        if (i % 10 != 0) s->latency = static_cast<std::int64_t>(random() % 400 + 1);
        out.push_back(std::move(s));
    }
    return out;
}

const ServerList& tenThousand() {
    static const ServerList list = locations(10000);
    return list;
}

void BM_SearchAndSort(benchmark::State& state) {
    const auto kind = static_cast<LocationSearch::SortKind>(state.range(0));
    const bool p2p = state.range(1) != 0;
    auto filters = LocationSearch::defaultFilters();
    filters[0].status = p2p;
    const SharedServerList source = tenThousand();
    for (auto _ : state) {
        const auto text = LocationSearch::cleanedSearchText("united st");
        auto found = LocationSearch::search(source, text, LocationSearch::filterClause(filters));
        auto sorted = LocationSearch::sortedServers(*found, kind);
        benchmark::DoNotOptimize(sorted.data());
    }
}
BENCHMARK(BM_SearchAndSort)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"kind", "p2p"})
    ->Unit(benchmark::kMicrosecond);

// Typing "united st" one key at a time into the search field over 10,000 locations, as the list
// model searches (its keys kept from one keystroke to the next): the time per keystroke. Against
// it, the same keystrokes folding every name again each time (the floor of the old way).
void BM_SearchPerKeystroke(benchmark::State& state) {
    const bool keptKeys = state.range(0) != 0;
    const SharedServerList source = tenThousand();
    const std::string typed = "united st";
    LocationSearch::Keys keys;
    for (auto _ : state) {
        for (std::size_t n = 1; n <= typed.size(); ++n) {
            auto found = LocationSearch::search(source, typed.substr(0, n), "", keptKeys ? &keys : nullptr);
            benchmark::DoNotOptimize(found);
        }
    }
    // Seconds per keystroke (target: under 0.3 ms with the keys kept).
    state.counters["per_keystroke"] = benchmark::Counter(double(typed.size()),
                                                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SearchPerKeystroke)->Arg(1)->Arg(0)->ArgName("kept_keys")->Unit(benchmark::kMillisecond);

// The first keystroke into a list of 10,000 or 100,000 locations, keys included: with the keys the
// list model makes off the main thread when the list is loaded (kept_keys=1), against making them
// on the keystroke (kept_keys=0, the baseline). What the countries screen asks: the finds as
// positions in the list, none copied. Target: under 5 ms at 100,000.
void BM_FirstKeystroke(benchmark::State& state) {
    const SharedServerList source = locations(int(state.range(0)));
    const bool prepared = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        LocationSearch::Keys keys;
        if (prepared) keys = LocationSearch::Keys::madeFrom(LocationSearch::Keys::sourcesOf(*source));
        state.ResumeTiming();
        auto found = LocationSearch::narrowed(source, "u", "", &keys);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FirstKeystroke)->ArgsProduct({{10000, 100000}, {1, 0}})->ArgNames({"locations", "kept_keys"})->Unit(benchmark::kMillisecond);

// The whole list with no text or filter, each sort kind: the worst case for the sort.
void BM_SortAll(benchmark::State& state) {
    const auto kind = static_cast<LocationSearch::SortKind>(state.range(0));
    for (auto _ : state) {
        auto found = LocationSearch::search(tenThousand(), "", "");
        auto sorted = LocationSearch::sortedServers(*found, kind);
        benchmark::DoNotOptimize(sorted.data());
    }
}
BENCHMARK(BM_SortAll)->Arg(0)->Arg(1)->Arg(2)->ArgName("kind")->Unit(benchmark::kMicrosecond);

// A load from the cached list as the country list makes it.
void BM_LoadCountriesFromSimulatedSDK(benchmark::State& state) {
    Sandbox sandbox;
    zevu::ZevuManager::sharedInstanceWithZevuConfiguration(zevu::ZevuConfiguration{});
    ZevuDataFetcher fetcher;
    std::promise<ServerList> first;
    fetcher.loadCountries({}, [&](ServerList s, std::optional<Error>) { first.set_value(std::move(s)); });
    if (first.get_future().get().empty()) {
        state.SkipWithError("the simulated SDK answered no countries");
        return;
    }
    const auto cached = fetcher.cachedCountries();
    std::size_t loaded = 0;
    for (auto _ : state) {
        fetcher.loadCountries(cached, [&](ServerList s, std::optional<Error>) { loaded = s.size(); });
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["countries"] = static_cast<double>(loaded);
}
BENCHMARK(BM_LoadCountriesFromSimulatedSDK)->Unit(benchmark::kMicrosecond);

}  // namespace

MORVEX_BENCHMARK_MAIN()
