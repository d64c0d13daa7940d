#pragma once
// What the benchmark programs that show the application's pages share: running the event loop for a
// while, and a process set up as the application runs against the fake service.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "FakeService.h"
#include "app/AppMainViewController.h"
#include "app/StatusMenu.h"
#include "app/Storyboards.h"
#include "app/ThemeNotifier.h"
#include "appkit/Application.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "ui/dashboard/DashboardViewController.h"
#include "viewmodels/MainTab.h"
#include "ui/kit/ValueTransformers.h"

namespace morvex::bench {

// Runs the event loop for that long; what the timers, the painting and the service's answers do
// meanwhile belongs to the measurement.
inline void runFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The signed-in main content in `window` (made at the main window's size), shown on its dashboard
// page as the application shows it; the dashboard, or null when it did not come.
inline DashboardViewController* showDashboard(std::unique_ptr<appkit::Window>& window) {
    AppMainViewController::Hooks hooks;
    hooks.activateExtension = [](const std::string&) {};
    hooks.makeStatusMenu = [] { return std::unique_ptr<StatusMenu>(); };
    hooks.migrationCheck = [] {};
    window = std::make_unique<appkit::Window>(QSize(760, 500));
    auto* content = new AppMainViewController(hooks);
    window->setContentViewController(content);
    window->show();
    runFor(100);
    NotificationCenter::defaultCenter().post(kAppShowControllerNotification, MainTab::Dashboard);
    runFor(100);
    return qobject_cast<DashboardViewController*>(content->currentPageController());
}

// The process's resident memory now, in megabytes.
inline double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// A case measured in a process of its own, so that what an earlier case made (fonts, styles,
// pictures, the allocator's free lists) is not charged to it nor spared from it: the benchmark runs
// this program again as `program --case NAME ARG`; its main hands such a call to the case (see
// `isCaseCall`), which prints its figures as "figure name value" lines on its standard output
// (among whatever else the application logs there) and exits 0. Answers the figures, or none (with `error` set) when the case failed.
inline std::optional<std::map<std::string, double>> runCaseInItsOwnProcess(const std::string& name, long arg,
                                                                           std::string& error) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        error = "no pipe";
        return std::nullopt;
    }
    std::string program = "/proc/self/exe", caseFlag = "--case", argText = std::to_string(arg), caseName = name;
    char* argv[] = {program.data(), caseFlag.data(), caseName.data(), argText.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, ::environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    char chunk[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) output.append(chunk, std::size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "the case " + name + " failed in its process";
        return std::nullopt;
    }
    std::map<std::string, double> figures;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string tag, key;
        double value = 0;
        if (fields >> tag >> key >> value && tag == "figure") figures[key] = value;
    }
    return figures;
}

// Each iteration of the benchmark runs `name`'s case (with the benchmark's first argument) in a
// process of its own, timed by its figure `timedBy` (milliseconds); the last run's figures become
// counters. False, with the benchmark skipped, when the case failed.
inline bool measureCaseInItsOwnProcess(benchmark::State& state, const std::string& name, const std::string& timedBy) {
    std::optional<std::map<std::string, double>> figures;
    for (auto _ : state) {
        std::string error;
        figures = runCaseInItsOwnProcess(name, long(state.range(0)), error);
        if (!figures) {
            state.SkipWithError(error.c_str());
            return false;
        }
        state.SetIterationTime((*figures)[timedBy] / 1000.0);
    }
    if (figures)
        for (const auto& [figure, value] : *figures) state.counters[figure] = value;
    return true;
}

// Whether main was called for one case (by runCaseInItsOwnProcess): then `name` and `arg` are set.
inline bool isCaseCall(int argc, char** argv, std::string& name, long& arg) {
    if (argc != 4 || std::string(argv[1]) != "--case") return false;
    name = argv[2];
    arg = std::stol(argv[3]);
    return true;
}

// An X server of the benchmark's own (Xvfb, on a display number it picks itself), for figures that
// the offscreen platform does not show: the flushes to the display. Made before the application
// object; DISPLAY names it from then on. `pid()` is 0 when it did not start.
class XServer {
public:
    XServer() {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        const std::string fd = std::to_string(pipeFds[1]);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x800x24",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        if (child < 0) {
            ::close(pipeFds[0]);
            return;
        }
        pid_ = child;
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        char c;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(pipeFds[0]);
        if (number.empty()) {
            stop();
            return;
        }
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    ~XServer() { stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    pid_t pid() const { return pid_; }

private:
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    pid_t pid_ = 0;
};

// The process as the application runs against the started fake service: offscreen, the keychain in
// a file, no session bus, the configuration in a scratch folder of its own (removed with this
// object), the build's bundle, the storyboards, the value transformers and the theme. Made first
// in main, before anything reads the environment. `platform` "xcb" shows the windows on the X
// server that DISPLAY names instead.
class PageProcess {
public:
    PageProcess(int& argc, char** argv, const fake::FakeService& service, const char* name, const char* platform = "offscreen")
        : scratch_(prepareEnvironment(service, name, platform)), qt_(argc, argv) {
        Bundle::setMainBundlePath(MORVEX_BUNDLE_DIR);
        application_.emplace();
        registerStoryboards();
        registerValueTransformers();
        installCurrentThemeName();
    }
    ~PageProcess() { QDir(QString::fromStdString(scratch_)).removeRecursively(); }
    PageProcess(const PageProcess&) = delete;
    PageProcess& operator=(const PageProcess&) = delete;

private:
    static std::string prepareEnvironment(const fake::FakeService& service, const char* name, const char* platform) {
        const std::string scratch =
            QDir::temp().filePath(QStringLiteral("morvex-bench-%1-%2").arg(QString::fromLatin1(name)).arg(::getpid())).toStdString();
        ::setenv("MORVEX_SERVICE_URL", service.baseURL().c_str(), 1);
        ::setenv("ZEVU_SERVER_OVERRIDE", ("127.0.0.1:" + std::to_string(service.port())).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", platform, 1);
        ::setenv("MORVEX_KEYCHAIN", "file", 1);
        // A page's process measures the window, not a tunnel: its connections are simulated.
        ::setenv("ZEVU_SIMULATED_TUNNELS", "1", 1);
        ::setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        paths::setConfigDirectoryOverride(scratch + "/config/MorvexVPN");
        return scratch;
    }

    std::string scratch_;
    QApplication qt_;
    std::optional<appkit::Application> application_;
};

}  // namespace morvex::bench
