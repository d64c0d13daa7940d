// A restart with a large cached country list. What the application does with it before its first
// window: read the preferences and tell whether a list is cached (AppDelegate's launch check). With
// the list in a file of its own (CountryCache) beside the baseline in the same run: the same launch
// as an earlier version made it, the list inside the preferences and decoded to be checked. Then
// the steps that read the list itself: its one-time move out of an earlier version's preferences,
// and a full read when the locations are first asked for. CPU time of the process; the files'
// sizes as counters. Each benchmark makes its own configuration folder, so any one runs alone.
//
// The baseline stops at 20,000 locations: an earlier version's preferences file with a larger
// list passes the preferences' size bound (UserDefaults::kMaxStoreFileSize) and is not read at all.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ReportOutput.h"
#include "foundation/Keychain.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "state/AppPreferences.h"
#include "state/CountryCache.h"
#include "state/StoredValueCoding.h"
#include "zevu/ZevuCore.h"

namespace {

using namespace morvex;

struct Sandbox {
    std::filesystem::path root;
    Sandbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvex-bench-cache-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        paths::setConfigDirectoryOverride(root / "config");
        UserDefaults::releaseStores();
        Keychain::setBackend(Keychain::Backend::File);
    }
    ~Sandbox() {
        UserDefaults::releaseStores();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// `count` SDK country records, each with a city and two data centres, as the SDK lists them.
std::vector<zevu::ZevuCountry> countries(int count) {
    std::vector<zevu::ZevuCountry> out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        zevu::ZevuDatacenters dc;
        dc.dataCenterId = i * 2;
        dc.ip = "198.51.100." + std::to_string(i % 250 + 1);
        dc.hostname = "dc" + std::to_string(i) + ".servers.invalid";
        dc.port = 443;
        dc.ports = {{"IKEV", 500}, {"WIREGUARD", 51820}};
        dc.protocols = {"IKEV", "WIREGUARD"};
        dc.nasIdentifier = "nas-" + std::to_string(i);
        zevu::ZevuCity city;
        city.cityId = i;
        city.name = "City " + std::to_string(i);
        city.country = "C" + std::to_string(i);
        city.data_centers = std::vector{dc, dc};
        zevu::ZevuCountry c;
        c.country = "C" + std::to_string(i);
        c.name = "Country " + std::to_string(i);
        c.iso_code = c.country;
        c.cities = std::vector{city};
        c.dataCenters = std::vector{dc, dc};
        c.protocols = std::vector{zevu::ZevuProtocol("IKEV"), zevu::ZevuProtocol("WIREGUARD")};
        out.push_back(std::move(c));
    }
    return out;
}

// A returning user's settings besides the list.
void storeSettings() {
    UserDefaults defaults = AppPreferences().defaults();
    for (int i = 0; i < 40; ++i) defaults.set(Value(std::string("value ") + std::to_string(i)), "AppPreference.setting" + std::to_string(i));
}

// As an earlier version kept it: in the preferences, one Data element per record.
void storeInPreferences(const std::vector<zevu::ZevuCountry>& list) {
    UserDefaults defaults = AppPreferences().defaults();
    std::vector<nlohmann::json> docs(list.begin(), list.end());
    setEncodableArray(defaults, std::optional(docs), AppPreferences::Key::countries);
}

double megabytes(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? 0 : double(size) / (1024.0 * 1024.0);
}

// The launch: the preferences read afresh, and whether a list is cached.
void BM_LaunchCheckWithTheListInItsOwnFile(benchmark::State& state) {
    Sandbox sandbox;
    storeSettings();
    CountryCache::storeEncoded(countries(int(state.range(0))));
    bool cached = false;
    for (auto _ : state) {
        UserDefaults::releaseStores();
        benchmark::DoNotOptimize(UserDefaults::standard().string("AppPreference.setting1"));
        cached = CountryCache::hasRecords();
    }
    if (!cached) state.SkipWithError("no list was cached");
    state.counters["preferences_MB"] = megabytes(UserDefaults::standard().storePath());
    state.counters["list_MB"] = megabytes(CountryCache::path());
}
BENCHMARK(BM_LaunchCheckWithTheListInItsOwnFile)->Arg(10000)->Arg(40000)->Arg(100000)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// The baseline: the same launch as an earlier version made it.
void BM_LaunchCheckWithTheListInThePreferences(benchmark::State& state) {
    Sandbox sandbox;
    storeSettings();
    storeInPreferences(countries(int(state.range(0))));
    bool cached = false;
    for (auto _ : state) {
        UserDefaults::releaseStores();
        benchmark::DoNotOptimize(UserDefaults::standard().string("AppPreference.setting1"));
        const auto list = decodableArray<zevu::ZevuCountry>(UserDefaults::standard(), AppPreferences::Key::countries);
        cached = list && !list->empty();
    }
    if (!cached) state.SkipWithError("no list was cached");
    state.counters["preferences_MB"] = megabytes(UserDefaults::standard().storePath());
}
BENCHMARK(BM_LaunchCheckWithTheListInThePreferences)->Arg(10000)->Arg(20000)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// Once per user: an earlier version's list moved out of the preferences at the first launch.
void BM_MoveTheListOutOfThePreferences(benchmark::State& state) {
    Sandbox sandbox;
    storeSettings();
    const auto list = countries(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        CountryCache::clear();
        storeInPreferences(list);
        UserDefaults::releaseStores();
        state.ResumeTiming();
        benchmark::DoNotOptimize(CountryCache::hasRecords());
    }
    state.counters["preferences_MB"] = megabytes(UserDefaults::standard().storePath());
}
BENCHMARK(BM_MoveTheListOutOfThePreferences)->Arg(10000)->Arg(20000)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// The list read whole and decoded, as when the locations are first asked for.
void BM_ReadTheCachedList(benchmark::State& state) {
    Sandbox sandbox;
    CountryCache::storeEncoded(countries(int(state.range(0))));
    std::size_t read = 0;
    for (auto _ : state) read = CountryCache::decoded<zevu::ZevuCountry>().value_or(std::vector<zevu::ZevuCountry>{}).size();
    if (read != std::size_t(state.range(0))) state.SkipWithError("the list did not read back whole");
}
BENCHMARK(BM_ReadTheCachedList)->Arg(10000)->Arg(100000)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

MORVEX_BENCHMARK_MAIN()
