// What the whole system costs while a real tunnel waits: the signed-in dashboard on an X server of
// its own (Xvfb), connected through a real WireGuard tunnel in a local data centre
// (tools/datacentre) the application's own way (the SDK set-up the application runs, the bundle's
// helper as its own process starting wireguard-go), left alone for a minute shown and a minute minimised
// (nothing is sent through the tunnel meanwhile: the helper neither looks at it nor asks its server,
// and both engines' own keepalive every 25 s is all that crosses it).
// Each figure is a process's CPU time over the wall time (per cent of one core): the application
// (this process, the benchmark's own timing thread taken out), the helper, the engine, and their
// sum; beside them the wake-ups a second of the application's main thread and of the helper's
// threads. The floor is measured in the same two minutes as the minimised system: the bare engine
// (wireguard-go brought up by hand to the same server, no application, no helper) keeps its own
// tunnel beside the application's, so both engines idle through the same minutes of the machine.
// Last, the application's tunnel down, the helper with no tunnel over a minute: its wake-ups.
//
// Needs root, network namespaces, wireguard-go and Xvfb; without them each benchmark is skipped
// with the reason. Run alone it makes its data centre and runs itself again inside the client
// namespace; everything it started (the tunnels, the engines, the helper, the service, the X
// server, the namespaces) is taken down as it ends.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>

#include <ctime>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "BenchSupport.h"
#include "ReportOutput.h"
#include "TunnelSupport.h"
#include "alerts/AlertServices.h"
#include "flows/MorvexVPNService.h"
#include "state/User.h"
#include "session/OAuthService.h"
#include "state/AppPreferences.h"
#include "ui/dashboard/DashboardViewController.h"
#include "vpn/Zevu.h"
#include "zevu/ZevuManager.h"
#include "zevu/ZevuTestAPI.h"
#include "zevu/internal/DeviceKeys.h"

namespace {

using namespace morvex;
using bench::runFor;
using bench::spinUntil;
constexpr int kShownSeconds = 60;
constexpr int kMinimisedSeconds = 120;  // two engines' few ms of CPU a minute: a longer look evens them out
constexpr int kNoTunnelSeconds = 60;

std::string g_skipped;  // why nothing can be measured here, when so
std::string g_scratch;
std::string g_wireGuardServerKey;
std::string g_barePrivateKey;
pid_t g_helper = -1;
std::unique_ptr<appkit::Window> g_window;
DashboardViewController* g_dashboard = nullptr;

double cpuSeconds(clockid_t clock) {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return 0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A process's CPU time so far (all its threads, to the nanosecond), or 0 when it is gone.
double processCpuSeconds(pid_t pid) {
    clockid_t clock;
    if (pid <= 0 || clock_getcpuclockid(pid, &clock) != 0) return 0;
    return cpuSeconds(clock);
}

// How often the threads of a process have gone to sleep so far (their voluntary context
// switches, as the kernel counts them); `onlyThread` counts that thread alone.
double sleepsOf(pid_t pid, pid_t onlyThread = 0) {
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return 0;
    const std::string key = "voluntary_ctxt_switches:";
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        if (onlyThread > 0 && std::to_string(onlyThread) != entry->d_name) continue;
        std::ifstream status(tasks + "/" + entry->d_name + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(key, 0) == 0) total += std::stod(line.substr(key.size()));
    }
    ::closedir(dir);
    return total;
}

// The wireguard-go the helper started: the one in this network namespace (the bare engine is
// started only after the application's tunnel is down).
pid_t helperEngine() {
    std::error_code ignored;
    const auto ownNamespace = std::filesystem::read_symlink("/proc/self/ns/net", ignored);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (command != "wireguard-go") continue;
        if (std::filesystem::read_symlink(entry.path() / "ns/net", ignored) == ownNamespace) return std::stoi(name);
    }
    return -1;
}

bool connected() {
    auto manager = zevu::ZevuManager::sharedInstance();
    return manager && manager->getCurrentVPNStatus() == zevu::rawValue(zevu::ZevuVPNState::Connected);
}

// The application's WireGuard tunnel to the data centre's server, up (once for the benchmarks that need it).
bool connectTunnel() {
    if (connected()) return true;
    auto manager = zevu::ZevuManager::sharedInstance();
    manager->connectWithProperties(zevu::ZevuProperties::initWithDedicatedHostName("bench.zevu.invalid", bench::kTunnelServer,
                                                                                  zevu::ZevuProtocol("WireGuard")),
                                   nullptr, nullptr);
    return spinUntil(connected);
}

void disconnectTunnel() {
    auto manager = zevu::ZevuManager::sharedInstance();
    if (!manager || manager->getCurrentVPNStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected)) return;
    manager->disconnectVPN();
    spinUntil([&] { return manager->getCurrentVPNStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected); });
}

// What the processes did over a window.
struct Costs {
    double seconds = 0, app = 0, helper = 0, engine = 0, bareEngine = 0, appWakeups = 0, helperWakeups = 0;
};

// Lets `seconds` pass with the event loop running and nothing of the benchmark's in the process: the
// window is opened, timed and read by a thread of its own, whose own time is taken out, and the
// loop is ended only once it has been read.
Costs measure(int seconds, pid_t engine, pid_t bareEngine = -1) {
    Costs w;
    QEventLoop loop;
    std::thread clock([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the loop waits by then
        QElapsedTimer wall;
        wall.start();
        const double app0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), own0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double helper0 = processCpuSeconds(g_helper), engine0 = processCpuSeconds(engine);
        const double bare0 = processCpuSeconds(bareEngine);
        const double appSleeps0 = sleepsOf(::getpid(), ::getpid()), helperSleeps0 = sleepsOf(g_helper);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        w.appWakeups = sleepsOf(::getpid(), ::getpid()) - appSleeps0;
        w.helperWakeups = sleepsOf(g_helper) - helperSleeps0;
        w.helper = processCpuSeconds(g_helper) - helper0;
        w.engine = processCpuSeconds(engine) - engine0;
        w.bareEngine = processCpuSeconds(bareEngine) - bare0;
        const double own1 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        w.app = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - app0 - (own1 - own0);
        w.seconds = double(wall.nsecsElapsed()) / 1e9;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    clock.join();
    return w;
}

double percent(double cpu, double seconds) { return 100.0 * cpu / seconds; }

// The bare engine beside the application's tunnel, as the floor: interface, handshake and all; -1
// when it did not come up.
pid_t startBareEngine() {
    const std::string name = "mvbare" + std::to_string(::getpid() % 100000);
    const pid_t engine =
        bench::startBareWireGuard(name, g_barePrivateKey, g_wireGuardServerKey, g_scratch + "/bare.log", bench::BareRoutes::none);
    if (engine > 0 && spinUntil([&] { return bench::bareHandshakeDone(name); }, std::chrono::seconds(20))) return engine;
    bench::endBareWireGuard(engine, bench::BareRoutes::none);
    return -1;
}

void measureConnected(benchmark::State& state, bool shown) {
    if (!g_skipped.empty()) {
        state.SkipWithError(g_skipped.c_str());
        return;
    }
    if (!connectTunnel()) {
        state.SkipWithError("the application's WireGuard tunnel did not come up");
        return;
    }
    const pid_t engine = helperEngine();
    if (engine <= 0) {
        state.SkipWithError("the helper's wireguard-go was not found");
        return;
    }
    if (shown) g_window->showNormal();
    else g_window->showMinimized();
    // Minimised, the floor idles in the same minutes: the bare engine's own tunnel to the same
    // server, beside the application's (its packets to the server take the route the helper made).
    const pid_t bare = shown ? -1 : startBareEngine();
    if (!shown && bare <= 0) {
        state.SkipWithError("the bare engine's tunnel did not come up");
        return;
    }
    runFor(3000);  // the hand-over animations end and the loops have drawn their frames
    for (auto _ : state) {
        const Costs w = measure(shown ? kShownSeconds : kMinimisedSeconds, engine, bare);
        if (!connected() || helperEngine() != engine) {
            state.SkipWithError("the tunnel went down inside the window");
            break;
        }
        state.SetIterationTime(w.seconds);
        const double system = percent(w.app + w.helper + w.engine, w.seconds);
        state.counters["app_percent"] = percent(w.app, w.seconds);
        state.counters["helper_percent"] = percent(w.helper, w.seconds);
        state.counters["engine_percent"] = percent(w.engine, w.seconds);
        state.counters["system_percent"] = system;
        state.counters["app_wakeups_per_s"] = w.appWakeups / w.seconds;
        state.counters["helper_wakeups_per_s"] = w.helperWakeups / w.seconds;
        if (bare > 0) {
            state.counters["bare_engine_percent"] = percent(w.bareEngine, w.seconds);
            if (w.bareEngine > 0) state.counters["system_to_bare_engine"] = system / percent(w.bareEngine, w.seconds);
        }
    }
    if (bare > 0) bench::endBareWireGuard(bare, bench::BareRoutes::none);
}

void BM_IdleConnectedShown(benchmark::State& s) { measureConnected(s, true); }
void BM_IdleConnectedMinimised(benchmark::State& s) { measureConnected(s, false); }
BENCHMARK(BM_IdleConnectedShown)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleConnectedMinimised)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The helper once the application's tunnel is down: it has nothing to look at.
void BM_IdleHelperWithoutTunnel(benchmark::State& state) {
    if (!g_skipped.empty()) {
        state.SkipWithError(g_skipped.c_str());
        return;
    }
    disconnectTunnel();
    runFor(3000);
    for (auto _ : state) {
        const Costs w = measure(kNoTunnelSeconds, -1);
        state.SetIterationTime(w.seconds);
        state.counters["helper_percent"] = percent(w.helper, w.seconds);
        state.counters["helper_wakeups_per_s"] = w.helperWakeups / w.seconds;
    }
}
BENCHMARK(BM_IdleHelperWithoutTunnel)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Inside the data centre's client namespace: the X server, the service on the internet side, the
// helper, the application's SDK set-up and its dashboard; then the benchmarks.
int runInside(const test::DataCentre& dc, int argc, char** argv) {
    bench::XServer xserver;
    if (xserver.pid() <= 0) {
        std::fprintf(stderr, "bench_idle_connected: Xvfb did not start (./dev setup installs it)\n");
        return 1;
    }
    fake::FakeService service;
    if (!bench::startServiceOnInternetSide(service, dc.inetNamespace())) return 1;
    g_wireGuardServerKey = dc.value("DC_WG_PUBLIC_KEY");
    service.setWireGuardServer({g_wireGuardServerKey, dc.value("DC_WG_UAPI"), bench::kTunnelGateway, "10.8.0.0/24"});
    bench::PageProcess process(argc, argv, service, "idle-connected", "xcb");
    OAuthService::shared();

    char dir[] = "/tmp/morvex-bench-idle-XXXXXX";
    g_scratch = ::mkdtemp(dir);
    std::string helperSocket;
    g_helper = bench::startHelper(MORVEX_HELPERTOOL_PATH, g_scratch, helperSocket);
    if (g_helper < 0) {
        std::fprintf(stderr, "bench_idle_connected: the helper did not start (%s/helper.log)\n", g_scratch.c_str());
        return 1;
    }
    // The bare engine's own peer on the server, as a person would add it.
    g_barePrivateKey = bench::randomKey();
    dc.addWireGuardPeer(zevu::detail::publicKeyOf(g_barePrivateKey).value_or(""), "10.8.0.200/32");

    // The SDK as the application sets it up (its listener turns the SDK's states into the
    // screens' notifications), its tunnels real, through this helper.
    zevu::ZevuTestAPI::setSimulatedTunnels(false);
    zevu::ZevuTestAPI::setServiceURL(service.baseURL());
    zevu::ZevuTestAPI::setProviderSocket(helperSocket);
    Zevu::configureSDK(User(), MorvexVPNService::makeZevu);
    auto manager = zevu::ZevuManager::sharedInstance();
    manager->setZevuCredential(zevu::ZevuCredential(fake::kVPNUserName, fake::kSamplePassword));
    spinUntil([&] { return manager->getCurrentVPNStatus() == zevu::rawValue(zevu::ZevuVPNState::Disconnected); });
    AppPreferences().setOnGoingConnectionId("760000000.5");

    g_dashboard = bench::showDashboard(g_window);
    if (!g_dashboard) return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    disconnectTunnel();
    g_window.reset();
    test::endSpawned(g_helper);
    std::filesystem::remove_all(g_scratch);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    morvex::bench::reportAloneOnStandardOutput();
    if (::geteuid() != 0) {
        g_skipped = "a real tunnel needs root";
    } else {
        morvex::test::DataCentre dc;
        if (!dc.ready()) g_skipped = "no data centre: " + dc.why();
        else if (std::getenv("MORVEX_DATACENTRE_STATE") == nullptr) return morvex::bench::runInDataCentre(dc, argc, argv);
        else return runInside(dc, argc, argv);
    }
    // Here only to say why nothing was measured.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
