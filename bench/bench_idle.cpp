// What the application costs while it waits: the signed-in dashboard on an X server of its own
// (Xvfb: each frame is flushed to the display, as on a desktop) against the fake service, left
// alone for 10 s shown and 10 s minimised, disconnected and connected. Each figure is the
// process's CPU time over the wall time (per cent of one core) and the main thread's wake-ups a
// second, with the X server's own CPU beside it and how many of the connect button's frames a
// second were copied to the window straight or repainted; beside them the floor, a plain Qt Widgets window
// in a process of its own on the same X server over the same 10 s. Targets: 0.3 % shown, 0.01 %
// minimised. Each benchmark puts the window in its state itself and lets it settle first, so any
// one runs alone (--benchmark_filter) as it does among the others. The 10 s are timed and read by a
// thread of the benchmark's own, whose time is taken out: nothing of the benchmark's runs in the
// process inside them. "Connected" here is a fixed status, with no tunnel and no helper: what a real
// tunnel costs the whole system is bench_idle_connected's.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "BenchSupport.h"
#include "ReportOutput.h"
#include "alerts/AlertServices.h"
#include "app/AppMainViewController.h"
#include "viewmodels/MainTab.h"
#include "app/StatusMenu.h"
#include "appkit/Window.h"
#include "foundation/NotificationCenter.h"
#include "session/OAuthService.h"
#include "state/AppPreferences.h"
#include "ui/dashboard/ConnectButtonController.h"
#include "ui/dashboard/DashboardViewController.h"
#include "model/ZevuTypes.h"
#include "zevu/ZevuCore.h"

namespace {

using namespace morvex;
constexpr int kSeconds = 10;

// The SDK's status as the screens read it, fixed (nothing is dialled).
class FixedStatus : public VPNControl {
public:
    int status = 0;
    int getCurrentVPNStatus() override { return status; }
    void setDoCheckInternetConnectivity(bool) override {}
    void reconnectVPN() override {}
    void cancelVPN() override {}
    void disconnectVPN() override {}
    void disableFirewall() override {}
};

struct Fixture {
    std::shared_ptr<FixedStatus> vpn = std::make_shared<FixedStatus>();
    std::unique_ptr<appkit::Window> window;
    DashboardViewController* dashboard = nullptr;
};
Fixture* g_fixture = nullptr;
pid_t g_xserver = 0;

// CPU time on a clock: the process's (CLOCK_PROCESS_CPUTIME_ID) or the calling thread's.
double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

using bench::runFor;

void post(ZevuConnectionState state) {
    ZevuTypes::ConnectionInfo info;
    info.state = state;
    info.connectionId = AppPreferences().onGoingConnectionId();
    info.selectedProtocol = "IKEV";
    NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, info);
}

double processTicks(qint64 pid);

// How often the process's main thread has gone to sleep so far (its voluntary context switches).
double mainThreadSleeps() {
    std::ifstream status("/proc/self/task/" + std::to_string(::getpid()) + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size()));
    return 0;
}

// Leaves the application alone for kSeconds and reports its cost.
void measureIdle(benchmark::State& state, bool shown, bool connected) {
    Fixture& f = *g_fixture;
    f.vpn->status = zevu::rawValue(connected ? zevu::ZevuVPNState::Connected : zevu::ZevuVPNState::Disconnected);
    if (connected) {
        post(ZevuConnectionState::Connecting);
        post(ZevuConnectionState::Connected);
    } else {
        post(ZevuConnectionState::Disconnected);
    }
    if (shown) f.window->showNormal();
    else f.window->showMinimized();
    runFor(3000);  // the hand-over animations end and the loops have drawn their frames
    // The window is opened, timed and read by a thread of the benchmark's own, and the loop is
    // ended only once it has been read: nothing of the benchmark's wakes the main thread inside it
    // (ending a loop with a timer of its own would charge that wake-up to the application). The
    // main thread's wake-ups are the times it went to sleep, as the kernel counts them: counting
    // them in the process would run the benchmark's code on each.
    const appkit::AnimationView* button = f.dashboard->connectButton()->animationView();
    for (auto _ : state) {
        const auto frames0 = button->frameCounts();
        QElapsedTimer span;
        span.start();
        double cpu = 0, server = 0, seconds = 0, wakeups = 0;
        QEventLoop loop;
        std::thread clock([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the loop waits by then
            // This thread's own time (waking, reading the clocks) is the benchmark's: it is
            // taken out of the process's.
            const double server0 = processTicks(g_xserver);
            QElapsedTimer wall;
            wall.start();
            const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), own0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            const double sleeps0 = mainThreadSleeps();
            std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
            wakeups = mainThreadSleeps() - sleeps0;
            const double own1 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - (own1 - own0);
            seconds = double(wall.nsecsElapsed()) / 1e9;
            server = processTicks(g_xserver) - server0;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        clock.join();
        const double spanSeconds = double(span.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["cpu_percent"] = 100.0 * cpu / seconds;
        state.counters["wakeups_per_s"] = wakeups / seconds;
        // How the connect button's frames reached the window: copied straight (X11) or repainted.
        state.counters["frames_copied_per_s"] = double(button->frameCounts().copied - frames0.copied) / spanSeconds;
        state.counters["frames_repainted_per_s"] = double(button->frameCounts().repainted - frames0.repainted) / spanSeconds;
        state.counters["xserver_percent"] = 100.0 * server / double(::sysconf(_SC_CLK_TCK)) / seconds;
    }
    state.counters["target_percent"] = shown ? 0.3 : 0.01;
}

void BM_IdleDashboardShownDisconnected(benchmark::State& s) { measureIdle(s, true, false); }
void BM_IdleDashboardMinimisedDisconnected(benchmark::State& s) { measureIdle(s, false, false); }
void BM_IdleDashboardShownConnected(benchmark::State& s) { measureIdle(s, true, true); }
void BM_IdleDashboardMinimisedConnected(benchmark::State& s) { measureIdle(s, false, true); }
BENCHMARK(BM_IdleDashboardShownDisconnected)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleDashboardMinimisedDisconnected)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleDashboardShownConnected)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleDashboardMinimisedConnected)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// CPU ticks (user + system) of a process, from /proc.
double processTicks(qint64 pid) {
    if (pid <= 0) return 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return utime + stime;
}

// The floor: a plain window in a process of its own on the same X server, shown, over the same time.
void BM_IdleFloorWindow(benchmark::State& state) {
    for (auto _ : state) {
        QProcess floor;
        floor.start(QStringLiteral(MORVEX_FLOOR_PROGRAM), {});
        if (!floor.waitForStarted(10000) || !floor.waitForReadyRead(10000)) {
            state.SkipWithError("the floor program did not show its window");
            return;
        }
        QThread::sleep(3);
        const double t0 = processTicks(floor.processId());
        const double server0 = processTicks(g_xserver);
        QElapsedTimer wall;
        wall.start();
        QThread::sleep(kSeconds);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const double ticks = processTicks(floor.processId()) - t0;
        state.SetIterationTime(seconds);
        state.counters["cpu_percent"] = 100.0 * ticks / double(::sysconf(_SC_CLK_TCK)) / seconds;
        state.counters["xserver_percent"] =
            100.0 * (processTicks(g_xserver) - server0) / double(::sysconf(_SC_CLK_TCK)) / seconds;
        floor.kill();
        floor.waitForFinished();
    }
}
BENCHMARK(BM_IdleFloorWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    morvex::bench::reportAloneOnStandardOutput();
    morvex::bench::XServer xserver;
    if (xserver.pid() <= 0) {
        std::fprintf(stderr, "bench_idle: Xvfb did not start (./dev setup installs it)\n");
        return 1;
    }
    g_xserver = xserver.pid();
    morvex::fake::FakeService service;
    if (!service.start()) return 1;
    morvex::bench::PageProcess process(argc, argv, service, "idle", "xcb");
    morvex::OAuthService::shared();

    Fixture fixture;
    g_fixture = &fixture;
    AlertServices services = AlertServices::installed();
    services.vpn = fixture.vpn;
    AlertServices::install(services);
    AppPreferences().setOnGoingConnectionId("760000000.5");

    // The signed-in main content on its dashboard page, as the application shows it.
    AppMainViewController::Hooks hooks;
    hooks.activateExtension = [](const std::string&) {};
    hooks.makeStatusMenu = [] { return std::unique_ptr<StatusMenu>(); };
    hooks.migrationCheck = [] {};
    fixture.window = std::make_unique<appkit::Window>(QSize(760, 500));
    auto* content = new AppMainViewController(hooks);
    fixture.window->setContentViewController(content);
    fixture.window->show();
    runFor(100);
    NotificationCenter::defaultCenter().post(kAppShowControllerNotification, MainTab::Dashboard);
    runFor(100);
    fixture.dashboard = qobject_cast<DashboardViewController*>(content->currentPageController());
    if (!fixture.dashboard) return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture.window.reset();
    return 0;
}
