// Logout clean-up (User::reset) on a preferences store that also holds about 1 MB of other values,
// as it does once the country list is cached. Each iteration starts from a signed-in record.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ReportOutput.h"
#include "foundation/Bundle.h"
#include "foundation/Keychain.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "state/User.h"

namespace {

using namespace morvex;

// A private configuration directory and a bundle whose Info values name the application.
struct Sandbox {
    // Unique temporary directory made by mkdtemp, holding the bundle and the configuration store;
    // removed in the destructor.
    std::filesystem::path root;
    Sandbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvex-bench-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's writable buffer.
        root = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root / "bundle" / "Resources");
        std::ofstream(root / "bundle" / "Resources" / "Info.json")
            << R"({"Application Bundle identifier": "com.morvex.mac.vpn"})";
        paths::setConfigDirectoryOverride(root / "config");
        UserDefaults::releaseStores();
        Bundle::setMainBundlePath(root / "bundle");
        Keychain::setBackend(Keychain::Backend::File);
    }
    ~Sandbox() {
        UserDefaults::releaseStores();
        // The error_code overload of remove_all keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void fillOtherValues(UserDefaults& defaults) {
    Array countries;
    // 1024 entries of 1024 bytes make the 1 MB; each entry's fill byte is i cast to uint8, so the
    // bytes 0 to 255 repeat four times.
    for (int i = 0; i < 1024; ++i) countries.emplace_back(Bytes(1024, static_cast<std::uint8_t>(i)));
    defaults.set(Value(std::move(countries)), "AppPreference.countries");
}

void signIn(User& user) {
    user.setLoggedIn(true);
    user.setClientId("4711");
    user.setVpnUsername("vpn-alice");
    user.setUsername("alice");
    user.setEmail("alice@example.com");
    user.setStatus(User::Status::Active);
    user.setClientType(User::ClientType::paid);
    user.setBillingCycle("monthly");
    user.setExpiryDate("2027-01-01");
    user.setActiveAddons(std::vector{ActiveAddon("dip", "Dedicated IP", "2027-01-01", "active")});
    user.setDedicatedIPDetail(DedicatedIPDetail{"203.0.113.7", "DE", {}});
    user.setVpnPassword("vpn-secret");
    // Written straight into the store under a key that begins with the client id set above.
    user.defaults().set(Value(Array{}), "4711.vpnAccounts");
}

void BM_UserReset(benchmark::State& state) {
    // The sandbox and the 1 MB value are set up once, outside the timed loop, and stay for every
    // iteration.
    Sandbox sandbox;
    auto defaults = UserDefaults::standard();
    fillOtherValues(defaults);
    User user;
    for (auto _ : state) {
        // Only reset() is timed; signing in again restores the record it clears.
        state.PauseTiming();
        signIn(user);
        state.ResumeTiming();
        user.reset();
    }
}
// Ten repetitions, and only their aggregates are reported, in microseconds.
BENCHMARK(BM_UserReset)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

MORVEX_BENCHMARK_MAIN()
