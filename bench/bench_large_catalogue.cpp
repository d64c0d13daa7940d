// The whole application with a catalogue of 100,000 locations (the SDK's server list generated:
// one country each, with one city and one data centre), beside the same application with the
// bundle's own list of 82 countries as the baseline, each measured in the same run and in a process
// of its own:
// - BM_DashboardWithLocations: the program started as a returning signed-in user's against the
//   fake service, until its dashboard is up and the catalogue loaded (the country list fetched and
//   cached) and the process has gone quiet; its resident memory and the CPU time it took, and of
//   that time the main thread's and the SDK worker's.
//   Targets at 100,000: under 200 MB, under 2 s of CPU.
// - BM_SearchKeystrokes: the locations page of this process loaded through the catalogue's own road
//   (the SDK, the fetcher, the list model) and left until the process is quiet, as a user reads
//   it first, then "united st" typed into its search field one key at a time, each key until the
//   list has drawn its new rows (the window's own repaint, once, as a user sees it); the slowest
//   key (the first included), the first and the mean, as wall time and the process's CPU time.
//   A key's CPU time holds what any thread of the process did meanwhile, so the mean is the
//   process's whole cost a key. Target at 100,000: under 5 ms a key.
// - BM_LocationsTabVisits: the locations tab of this process (the explore page: the country list,
//   the favourites panel, the header) opened in a window, until its list holds the catalogue (the
//   SDK asked, the list cached and converted) and it has drawn; then left, and once the process is
//   quiet, opened again until it has drawn. Each visit's wall time and the process's CPU time, and
//   the resident memory each added. Targets at 100,000: the first visit under 1 s, a second visit
//   under 50 ms and 1 MB.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QKeyEvent>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchSupport.h"
#include "ProgramOutput.h"
#include "ReportOutput.h"
#include "SignedInUser.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "foundation/FreedMemory.h"
#include "foundation/Keychain.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "ui/locations/CountriesViewController.h"
#include "ui/locations/ExploreTabViewController.h"
#include "viewmodels/MainTab.h"
#include "ui/locations/LocationListView.h"

namespace {

using namespace morvex;

const fake::FakeService* g_service = nullptr;

// The SDK's server list with `count` countries, in the form of the bundle's own list. Names repeat
// the bundle's words with a number, so a search narrows as it would over real names.
void writeServerList(const std::filesystem::path& file, int count) {
    static const char* words[] = {"United States", "United Kingdom", "Germany", "France",     "Japan",
                                  "Brazil",        "Kenya",          "Canada",  "Australia",  "Spain",
                                  "Switzerland",   "Netherlands",    "Sweden",  "Singapore", "India"};
    std::ofstream out(file);
    out << R"({"version":1,"defaultRecommendedCountry":"L0","countries":[)";
    for (int i = 0; i < count; ++i) {
        const std::string code = "L" + std::to_string(i);
        nlohmann::json dc = {{"dataCenterId", 100000000 + i},
                             {"hostname", "l" + std::to_string(i) + ".zevu.invalid"},
                             {"ip", "198.51.100." + std::to_string(i % 250 + 1)},
                             {"port", 443},
                             {"ports", {{"IPSEC", 500}, {"IKEV", 500}, {"TCP", 443}, {"UDP", 1194}, {"WireGuard", 51820}}},
                             {"protocols", {"IPSEC", "IKEV", "TCP", "UDP", "WireGuard"}},
                             {"nasIdentifier", "l" + std::to_string(i) + "-nas"},
                             {"p2p", i % 3 == 0},
                             {"quantumResistant", false},
                             {"obfuscated", false},
                             {"load", i % 100}};
        nlohmann::json city = {{"cityId", 10000000 + i},
                               {"name", "City " + std::to_string(i)},
                               {"country", code},
                               {"data_centers", nlohmann::json::array({dc})}};
        nlohmann::json country = {{"country", code},
                                  {"name", std::string(words[i % 15]) + " " + std::to_string(i)},
                                  {"iso_code", code},
                                  {"cities", nlohmann::json::array({city})}};
        out << (i ? "," : "") << country.dump();
    }
    out << R"(],"dedicatedHosts":[]})";
}

std::string scratchFolder(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string("morvex-bench-") + name + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data());
}

// ---- the program, started as a returning signed-in user's ----

struct ProcessTimes {
    double cpuSeconds = 0;
    double residentMB = 0;
};

// The CPU time (user and system) in a /proc stat file: a process's or one of its threads'.
double cpuSecondsIn(const std::string& statFile) {
    std::ifstream stat(statFile);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stol(field);  // utime, stime
        if (i == 15) break;
    }
    return double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

// The CPU time of the process's thread named `name` (the main thread bears the program's name).
double threadCpuSeconds(pid_t pid, std::string_view name) {
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return cpuSecondsIn((task.path() / "stat").string());
    }
    return 0;
}

ProcessTimes timesOf(pid_t pid) {
    ProcessTimes t;
    t.cpuSeconds = cpuSecondsIn("/proc/" + std::to_string(pid) + "/stat");
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) t.residentMB = std::stod(line.substr(6)) / 1024.0;
    return t;
}

void BM_DashboardWithLocations(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string scratch = scratchFolder("catalogue");
    const std::string serverList = scratch + "/servers.json";
    if (count > 0) writeServerList(serverList, count);
    // The returning user, stored where the program will look.
    paths::setConfigDirectoryOverride(scratch + "/config/MorvexVPN");
    Bundle::setMainBundlePath(MORVEX_BUNDLE_DIR);
    Keychain::setBackend(Keychain::Backend::File);
    UserDefaults::releaseStores();
    fake::storeSignedInUser();
    UserDefaults::releaseStores();

    ProcessTimes reached;
    double mainThreadCpu = 0, sdkThreadCpu = 0;
    bool came = false;
    for (auto _ : state) {
        std::vector<std::string> env;
        for (char** e = ::environ; *e; ++e)
            if (std::string_view(*e).rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0) env.emplace_back(*e);
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("MORVEX_KEYCHAIN=file");
        env.push_back("XDG_CONFIG_HOME=" + scratch + "/config");
        env.push_back("MORVEX_SERVICE_URL=" + g_service->baseURL());
        env.push_back("ZEVU_SERVER_OVERRIDE=127.0.0.1:" + std::to_string(g_service->port()));
        env.push_back("ZEVU_SIMULATED_TUNNELS=1");
        if (count > 0) env.push_back("ZEVU_SERVER_LIST=" + serverList);
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::string program = MORVEX_APPLICATION_PROGRAM;
        char* argv[] = {program.data(), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        std::string output;
        // The dashboard is up, and the catalogue fetched and cached (the launch fetches it when no
        // list is cached), then the process has gone quiet (under 10 ms of CPU over a second).
        const auto cached = std::filesystem::path(scratch) / "config/MorvexVPN/CountryCache.jsonl";
        came = pid > 0 && bench::waitForLine(pipeFds[0], "main window shown", output, 60000);
        for (int polls = 0; came && polls < 1200; ++polls) {
            std::error_code ec;
            if (std::filesystem::file_size(cached, ec) > 0 && !ec) break;
            ::usleep(100 * 1000);
        }
        came = came && std::filesystem::exists(cached);
        for (int polls = 0; came && polls < 120; ++polls) {
            const double before = timesOf(pid).cpuSeconds;
            ::usleep(1000 * 1000);
            if (timesOf(pid).cpuSeconds - before < 0.01) break;
        }
        reached = timesOf(pid);
        // Where it went: the main thread (the launch, the window, caching the list) and the SDK's
        // worker (reading its server list, answering the country request).
        mainThreadCpu = cpuSecondsIn("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
        sdkThreadCpu = threadCpuSeconds(pid, "zevu.sdk");
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(pipeFds[0]);
        state.SetIterationTime(reached.cpuSeconds);
    }
    std::filesystem::remove_all(scratch);
    if (!came) {
        state.SkipWithError("the program did not reach its dashboard with the catalogue loaded");
        return;
    }
    state.counters["cpu_s"] = reached.cpuSeconds;
    state.counters["rss_MB"] = reached.residentMB;
    state.counters["main_thread_cpu_s"] = mainThreadCpu;
    state.counters["sdk_thread_cpu_s"] = sdkThreadCpu;
    if (count >= 100000) {
        state.counters["target_cpu_s"] = 2;
        state.counters["target_rss_MB"] = 200;
    }
}
BENCHMARK(BM_DashboardWithLocations)
    ->Arg(0)
    ->Arg(100000)
    ->ArgName("locations")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- typing into the locations page's search, in a process of its own ----

double processCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One key typed into the field as the keyboard sends it: pressed, then released.
void typeKey(QWidget* field, QChar c) {
    const int key = c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_A + (c.toLower().unicode() - 'a');
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &release);
}

// Whether a widget has been drawn since the last reset.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    void reset() { seen_ = false; }
    bool seen() const { return seen_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) seen_ = true;
        return false;
    }

private:
    bool seen_ = false;
};

int searchKeystrokesCase(int argc, char** argv, int count) {
    fake::FakeService service;
    if (!service.start()) return 1;
    const std::string scratch = scratchFolder("keystrokes");
    if (count > 0) {
        writeServerList(scratch + "/servers.json", count);
        ::setenv("ZEVU_SERVER_LIST", (scratch + "/servers.json").c_str(), 1);
    }
    int status = 1;
    {
        bench::PageProcess process(argc, argv, service, "keystrokes");
        fake::storeSignedInUser();
        auto window = std::make_unique<appkit::Window>(QSize(760, 500));
        auto* screen = new CountriesViewController;
        window->setContentViewController(screen);
        window->show();
        screen->model().refreshCountries();
        QElapsedTimer deadline;
        deadline.start();
        const int wanted = count > 0 ? count : 1;
        while ((!screen->tableView || screen->tableView->model()->rowCount() < wanted || screen->model().fetching()) &&
               deadline.elapsed() < 40000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The page is left until the process has gone quiet (under 10 ms of CPU over a second):
        // the first key meets what a user's would, nothing of the load still running or cached.
        for (int quiet = 0; quiet < 30; ++quiet) {
            const double before = processCpuMs();
            bench::runFor(1000);
            if (processCpuMs() - before < 10) break;
        }
        window->repaint();
        if (screen->tableView && screen->tableView->model()->rowCount() >= wanted) {
            double slowestMs = 0, slowestCpuMs = 0, firstMs = 0, firstCpuMs = 0, totalMs = 0, totalCpuMs = 0;
            const QString typed = QStringLiteral("united st");
            PaintWatch painted(screen->tableView->viewport());
            for (int i = 0; i < typed.size(); ++i) {
                QElapsedTimer timer;
                timer.start();
                const double cpu0 = processCpuMs();
                painted.reset();
                typeKey(screen->searchField, typed[i]);
                // The key's work: the search, the list's rows and the repaint it asks for, until the
                // list has been drawn (as the window would show it, once).
                while (!painted.seen() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
                const double ms = double(timer.nsecsElapsed()) / 1e6, cpu = processCpuMs() - cpu0;
                if (i == 0) {
                    firstMs = ms;
                    firstCpuMs = cpu;
                }
                slowestMs = std::max(slowestMs, ms);
                slowestCpuMs = std::max(slowestCpuMs, cpu);
                totalMs += ms;
                totalCpuMs += cpu;
            }
            std::printf("figure rows %d\nfigure found %d\nfigure first_key_ms %f\nfigure first_key_cpu_ms %f\n"
                        "figure slowest_key_ms %f\nfigure slowest_key_cpu_ms %f\nfigure mean_key_ms %f\n"
                        "figure mean_key_cpu_ms %f\n",
                        wanted, screen->tableView->model()->rowCount(), firstMs, firstCpuMs, slowestMs, slowestCpuMs,
                        totalMs / typed.size(), totalCpuMs / typed.size());
            status = 0;
        }
        window.reset();
    }
    std::filesystem::remove_all(scratch);
    return status;
}

void BM_SearchKeystrokes(benchmark::State& state) {
    if (bench::measureCaseInItsOwnProcess(state, "keystrokes", "slowest_key_ms") && state.range(0) >= 100000)
        state.counters["target_key_ms"] = 5;
}
BENCHMARK(BM_SearchKeystrokes)->Arg(0)->Arg(100000)->ArgName("locations")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- visiting the locations tab, in a process of its own ----

// Runs the loop until the process has gone quiet (under 10 ms of CPU over a second), at most 30 s.
void untilQuiet() {
    for (int quiet = 0; quiet < 30; ++quiet) {
        const double before = processCpuMs();
        bench::runFor(1000);
        if (processCpuMs() - before < 10) break;
    }
}

int tabVisitsCase(int argc, char** argv, int count) {
    fake::FakeService service;
    if (!service.start()) return 1;
    const std::string scratch = scratchFolder("visits");
    if (count > 0) {
        writeServerList(scratch + "/servers.json", count);
        ::setenv("ZEVU_SERVER_LIST", (scratch + "/servers.json").c_str(), 1);
    }
    int status = 1;
    {
        bench::PageProcess process(argc, argv, service, "visits");
        fake::storeSignedInUser();
        std::unique_ptr<appkit::Window> window;
        DashboardViewController* dashboard = bench::showDashboard(window);
        auto* content = window ? qobject_cast<AppMainViewController*>(window->contentViewController()) : nullptr;
        untilQuiet();
        PaintWatch painted(window.get());
        CountriesViewController* list = nullptr;
        // One visit, as the tab bar makes it: the locations tab shown until its country list holds
        // the catalogue, no load runs, and the window has drawn it. Its wall and CPU time (ms).
        const int wanted = count > 0 ? count : 1;
        auto inPlace = [&] {
            if (!list && content)
                if (auto* explore = qobject_cast<ExploreTabViewController*>(content->currentPageController()))
                    list = qobject_cast<CountriesViewController*>(explore->childViewControllerAt(ExploreTabViewController::Countries));
            return list && list->tableView && list->tableView->model()->rowCount() >= wanted && !list->model().fetching();
        };
        auto visit = [&](double& ms, double& cpuMs) {
            QElapsedTimer timer;
            timer.start();
            const double cpu0 = processCpuMs();
            painted.reset();
            NotificationCenter::defaultCenter().post(kAppShowControllerNotification, MainTab::Locations);
            while (!(inPlace() && painted.seen()) && timer.elapsed() < 60000) {
                if (inPlace() && !painted.seen()) window->repaint();
                else QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            }
            ms = double(timer.nsecsElapsed()) / 1e6;
            cpuMs = processCpuMs() - cpu0;
            return inPlace() && painted.seen();
        };
        double firstMs = 0, firstCpuMs = 0, secondMs = 0, secondCpuMs = 0;
        const double before = bench::residentMegabytes();
        if (dashboard && content && visit(firstMs, firstCpuMs)) {
            untilQuiet();
            const double afterFirst = bench::residentMegabytes();
            NotificationCenter::defaultCenter().post(kAppShowControllerNotification, MainTab::Dashboard);
            untilQuiet();
            const double left = bench::residentMegabytes();
            if (visit(secondMs, secondCpuMs)) {
                // What the visit left behind once its queued work ran too.
                untilQuiet();
                std::printf("figure rows %d\nfigure first_visit_ms %f\nfigure first_visit_cpu_ms %f\n"
                            "figure first_visit_added_MB %f\nfigure second_visit_ms %f\nfigure second_visit_cpu_ms %f\n"
                            "figure second_visit_added_MB %f\n",
                            list->tableView->model()->rowCount(), firstMs, firstCpuMs, afterFirst - before, secondMs,
                            secondCpuMs, bench::residentMegabytes() - left);
                status = 0;
            }
        }
        window.reset();
    }
    std::filesystem::remove_all(scratch);
    return status;
}

void BM_LocationsTabVisits(benchmark::State& state) {
    if (bench::measureCaseInItsOwnProcess(state, "visits", "second_visit_ms") && state.range(0) >= 100000) {
        state.counters["target_first_visit_ms"] = 1000;
        state.counters["target_second_visit_ms"] = 50;
        state.counters["target_second_visit_added_MB"] = 1;
    }
}
BENCHMARK(BM_LocationsTabVisits)->Arg(0)->Arg(100000)->ArgName("locations")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::string caseName;
    long caseArg = 0;
    if (bench::isCaseCall(argc, argv, caseName, caseArg)) {
        // A case runs the application's code in a process of its own, set up as its main sets it up.
        morvex::memory::setUpAllocator();
        int qtArgc = 1;
        if (caseName == "visits") return tabVisitsCase(qtArgc, argv, int(caseArg));
        return caseName == "keystrokes" ? searchKeystrokesCase(qtArgc, argv, int(caseArg)) : 2;
    }
    morvex::bench::reportAloneOnStandardOutput();
    fake::FakeService service;
    if (!service.start()) return 1;
    g_service = &service;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
