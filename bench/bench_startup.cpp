// Start-up of the program: from starting the process to its first window being shown, beside a
// plain Qt Widgets window (the floor) started alike, and its resident memory once it has settled
// (splash handed over, launch timers run, no web view made). The program runs on the display when
// there is one, else offscreen, with a configuration folder of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ProgramOutput.h"
#include "ReportOutput.h"

extern char** environ;

namespace {

struct Started {
    pid_t pid = -1;
    int output = -1;
};

Started startProgram(const std::string& configHome, std::string program = MORVEX_APPLICATION_PROGRAM) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // On a desktop (or Xvfb) the window is a real one; without a display it is offscreen.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("MORVEX_KEYCHAIN=file");
    env.push_back("XDG_CONFIG_HOME=" + configHome);
    env.push_back("MORVEX_SERVICE_URL=http://127.0.0.1:9");  // nothing leaves the machine
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char* argv[] = {program.data(), nullptr};
    Started s;
    if (posix_spawn(&s.pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) s.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    s.output = pipeFds[0];
    return s;
}

double residentMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void stopProgram(Started& s) {
    if (s.pid > 0) {
        ::kill(s.pid, SIGTERM);
        int status = 0;
        ::waitpid(s.pid, &status, 0);
    }
    if (s.output >= 0) ::close(s.output);
}

// Milliseconds from starting `program` to the line `shown` on its output; negative when it never
// came. The program is stopped unless `keep` asks for it to stay running.
double startToWindow(const std::string& home, const std::string& program, const std::string& shown, Started* keep = nullptr) {
    const auto begin = std::chrono::steady_clock::now();
    Started s = startProgram(home, program);
    std::string output;
    const bool came = s.pid > 0 && morvex::bench::waitForLine(s.output, shown, output, 10000);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    if (came && keep) *keep = s;
    else stopProgram(s);
    return came ? ms : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The application beside the floor, in one run and under the same conditions. A machine left idle
// for a few seconds starts the next program several times slower (the floor alone: about 20 ms
// back to back, 80 to 120 ms after 4.5 s idle), so the two are started back to back, in turns,
// each first in every other pair, and the ratio is the median of the pairs' ratios.
//
// Every start runs on one processor, the one this benchmark was given first. Let free, the
// scheduler spreads a start over processors in states of their own, and on a virtual machine the
// times of both programs fall into two groups about 15 ms apart: the median of either then lands
// in one group or the other from run to run, and their ratio swung between 1.17 and 1.42. On one
// processor the groups go, and the application's own threads (the bus connection) compete with
// its main thread, as they would on a busy machine.
//
// The application starts as a returning user's: its configuration is the one a first run left
// after settling (the splash handed over, the launch's timers run, the locations cached). That
// first run also gives the resident memory once settled.
void BM_StartToFirstWindow(benchmark::State& state) {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            ::sched_setaffinity(0, sizeof one, &one);  // the programs started inherit it
            break;
        }
    }
    char pattern[] = "/tmp/morvex-bench-XXXXXX";
    const std::string home = ::mkdtemp(pattern);
    const std::string application = MORVEX_APPLICATION_PROGRAM, floor = MORVEX_FLOOR_PROGRAM;
    double settledRss = 0;
    {
        Started first;
        if (startToWindow(home, application, "main window shown", &first) < 0) {
            state.SkipWithError("the program did not show its window");
            return;
        }
        ::usleep(4500 * 1000);  // the splash hands over at 3 s; the country timer runs at 1 s
        settledRss = residentMegabytes(first.pid);
        stopProgram(first);
    }
    // One start of each to wake the machine after the settling.
    startToWindow(home, floor, "floor window shown");
    startToWindow(home, application, "main window shown");

    std::vector<double> applicationMs, floorMs, ratios;
    bool applicationFirst = true;
    for (auto _ : state) {
        double app = 0, base = 0;
        if (applicationFirst) {
            app = startToWindow(home, application, "main window shown");
            base = startToWindow(home, floor, "floor window shown");
        } else {
            base = startToWindow(home, floor, "floor window shown");
            app = startToWindow(home, application, "main window shown");
        }
        applicationFirst = !applicationFirst;
        if (app < 0 || base < 0) {
            state.SkipWithError(app < 0 ? "the program did not show its window" : "the floor program did not show its window");
            break;
        }
        state.SetIterationTime(app / 1000.0);
        applicationMs.push_back(app);
        floorMs.push_back(base);
        ratios.push_back(app / base);
    }
    if (!applicationMs.empty()) {
        const double app = median(applicationMs), base = median(floorMs);
        state.counters["first_window_ms"] = app;
        state.counters["floor_first_window_ms"] = base;
        state.counters["application_to_floor"] = median(ratios);
        state.counters["idle_rss_MB"] = settledRss;
    }
    std::string cleanup = "rm -rf '" + home + "'";
    [[maybe_unused]] int rc = std::system(cleanup.c_str());
}
BENCHMARK(BM_StartToFirstWindow)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace

MORVEX_BENCHMARK_MAIN()
