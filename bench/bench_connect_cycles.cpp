// Memory over connect cycles: the signed-in dashboard in this process against the fake service,
// its connect button clicked to connect and clicked again to disconnect, on the simulated SDK at a
// thousandth of real time, 1,000 times. The resident memory after 1,000 cycles is reported beside
// the baseline measured in the same run, after the first 100 (what the first connections make
// once: the pages, the caches, the SDK's threads). Target: within 2 MB of it.
//
// MORVEX_CYCLES overrides the number of cycles (a heap profile over a shorter or longer run).
// Analytics are sent every second, and the in-process fake service forgets its records each cycle,
// so that neither stands in for the application's own memory.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "ReportOutput.h"
#include "alerts/AlertServices.h"
#include "catalog/ZevuDataFetcher.h"
#include "foundation/Analytics.h"
#include "flows/MorvexVPNService.h"
#include "foundation/NotificationCenter.h"
#include "session/OAuthService.h"
#include "state/AppPreferences.h"
#include "state/User.h"
#include "ui/dashboard/ConnectButtonController.h"
#include "ui/dashboard/DashboardViewController.h"
#include "vpn/Zevu.h"
#include "zevu/ZevuManager.h"
#include "zevu/ZevuTestAPI.h"

namespace {

using namespace morvex;

struct Fixture {
    std::unique_ptr<appkit::Window> window;
    DashboardViewController* dashboard = nullptr;
    fake::FakeService* service = nullptr;
};
Fixture* g_fixture = nullptr;

using bench::residentMegabytes;

int sdkStatus() { return zevu::ZevuManager::sharedInstance()->getCurrentVPNStatus(); }

// Runs the loop until the SDK reports `state` (at most 10 s).
bool runUntil(zevu::ZevuVPNState state) {
    QElapsedTimer deadline;
    deadline.start();
    while (sdkStatus() != zevu::rawValue(state)) {
        if (deadline.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// One cycle as the user makes it: a click connects, a click disconnects.
bool cycle(QAbstractButton* button) {
    button->click();
    if (!runUntil(zevu::ZevuVPNState::Connected)) return false;
    bench::runFor(2);
    button->click();
    if (!runUntil(zevu::ZevuVPNState::Disconnected)) return false;
    bench::runFor(2);
    return true;
}

int cycles() {
    const char* text = std::getenv("MORVEX_CYCLES");
    return text && std::atoi(text) > 100 ? std::atoi(text) : 1000;
}

void BM_ConnectCycles(benchmark::State& state) {
    QAbstractButton* button = g_fixture->dashboard->connectButton()->buttonConnect();
    const int total = cycles();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        double after100 = 0;
        qsizetype widgetsAfter100 = 0;
        for (int i = 1; i <= total; ++i) {
            // The fake service stands in for the remote one: what it records of each request is
            // not this process's memory.
            g_fixture->service->clearRequests();
            if (!cycle(button)) {
                state.SkipWithError(("cycle " + std::to_string(i) + " did not finish; the SDK is at " +
                                     std::to_string(sdkStatus())).c_str());
                return;
            }
            if (i == 100) {
                bench::runFor(200);
                after100 = residentMegabytes();
                widgetsAfter100 = QApplication::allWidgets().size();
            }
        }
        bench::runFor(200);
        const double afterAll = residentMegabytes();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["rss_after_100_MB"] = after100;
        state.counters["rss_after_all_MB"] = afterAll;
        state.counters["grown_MB"] = afterAll - after100;
        state.counters["per_cycle_kB"] = (afterAll - after100) * 1024.0 / double(total - 100);
        state.counters["cycles"] = total;
        // Widgets made by a cycle and never let go of show here.
        state.counters["widgets_grown"] = double(QApplication::allWidgets().size() - widgetsAfter100);
        state.counters["analytics_queued"] = double(AnalyticsClient::mainInstance().queuedCount());
    }
}
BENCHMARK(BM_ConnectCycles)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    morvex::bench::reportAloneOnStandardOutput();
    morvex::fake::FakeService service;
    if (!service.start()) return 1;
    morvex::bench::PageProcess process(argc, argv, service, "cycles");
    morvex::OAuthService::shared();
    zevu::ZevuTestAPI::setTimeScale(0.001);
    // Analytics are sent to the fake service as the application sends them, every flush interval;
    // the interval is a second here, since a cycle takes milliseconds instead of seconds (without
    // sending, every event of every cycle would stay queued).
    AnalyticsClient::initialize("bench", 1.0);

    // A signed-in user whose SDK is set up as the application sets it up; the screens drive it.
    User user;
    user.setVpnUsername("alice");
    user.setVpnPassword("secret");
    user.setStatus(User::Status::Active);
    user.setLoggedIn(true);
    AlertServices services = AlertServices::installed();
    services.vpn = AlertServices::defaults().vpn;
    AlertServices::install(services);
    Zevu::configureSDK(User(), MorvexVPNService::makeZevu);
    // The country list the launch caches; the recommended location is dialled through it.
    bool catalogued = false;
    MorvexVPNService::makeZevuDataFetcher().loadCountries({}, [&](auto&&...) { catalogued = true; });
    QElapsedTimer wait;
    wait.start();
    while (!catalogued && wait.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    Fixture fixture;
    fixture.service = &service;
    g_fixture = &fixture;
    // The signed-in main content on its dashboard page, as the application shows it.
    fixture.dashboard = bench::showDashboard(fixture.window);
    if (!fixture.dashboard) return 1;
    // The first click may only fetch the recommended location; the user clicks again once it is there.
    QAbstractButton* button = fixture.dashboard->connectButton()->buttonConnect();
    button->click();
    wait.restart();
    while (sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected) && !AppPreferences().recommendedServer() &&
           wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (sdkStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected)) button->click();
    if (!runUntil(zevu::ZevuVPNState::Connected)) return 1;
    button->click();
    if (!runUntil(zevu::ZevuVPNState::Disconnected)) return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture.window.reset();
    return 0;
}
