// The memory a sign-in through the web window leaves behind: the process's resident memory with
// a window shown, then after a sign-in page was opened in the sign-in window, answered with the
// callback, and the window closed (the processes started for it, the window's own and the web
// engine's helpers, are counted beside it).
// Target: within 15 MB of the memory before the sign-in, with no process left running.
// The sign-in window runs in a process of its own ("window_process", what the application does);
// "window_in_this_process" runs it in the measuring process instead, for comparison, and runs
// last, since the engine it loads stays.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "FakeService.h"
#include "ReportOutput.h"
#include "appkit/WebAuthenticationSession.h"
#include "appkit/WebView.h"
#include "foundation/Bundle.h"

namespace {

using namespace morvex;
fake::FakeService* g_service = nullptr;

void runFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool runUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < milliseconds) runFor(20);
    return done();
}

double statusMegabytes(const std::string& pid, const char* field) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    return 0;
}

// The processes under this one (the sign-in window's and the web engine's helpers, at any depth),
// with their resident memory.
std::pair<int, double> helpers() {
    std::vector<std::string> found{std::to_string(::getpid())};
    for (std::size_t next = 0; next < found.size(); ++next) {
        std::ifstream children("/proc/" + found[next] + "/task/" + found[next] + "/children");
        for (std::string child; children >> child;) found.push_back(child);
    }
    double megabytes = 0;
    for (std::size_t i = 1; i < found.size(); ++i) megabytes += statusMegabytes(found[i], "VmRSS");
    return {static_cast<int>(found.size()) - 1, megabytes};
}

void BM_SignInWindowThenClosed(benchmark::State& state, bool inThisProcess) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Signed out")));
    window.resize(760, 500);
    window.show();
    runFor(500);
    const std::string self = std::to_string(::getpid());
    const double before = statusMegabytes(self, "VmRSS");
    double during = 0, after = 0;
    std::pair<int, double> helpersDuring, helpersAfter;
    for (auto _ : state) {
        bool ended = false;
        std::optional<QUrl> callback;
        appkit::WebAuthenticationSession session(
            QUrl(QString::fromStdString(g_service->baseURL() + "/sign-in")), QStringLiteral("morvexbench"),
            [&](std::optional<QUrl> url, std::optional<Error>) {
                callback = std::move(url);
                ended = true;
            });
        session.prefersEphemeralWebBrowserSession = true;
        session.presentationAnchor = [&] { return &window; };
        session.runsInThisProcess = inThisProcess;
        session.start();
        if (!runUntil([&] { return helpers().first > 1 || ended; }, 60000)) {
            state.SkipWithError("the sign-in window did not start");
            return;
        }
        // While the page is open, once it has loaded (its title is there).
        runUntil([&] { return !session.pageTitle().isEmpty() || ended; }, 60000);
        helpersDuring = helpers();
        if (!runUntil([&] { return ended; }, 60000) || !callback) {
            state.SkipWithError("the sign-in page did not answer with the callback");
            return;
        }
        during = statusMegabytes(self, "VmHWM");
        // The window is gone; the engine lets go of what it held once control is back in the loop,
        // and a window process ends.
        runFor(3000);
        runUntil([&] { return helpers().first == 0; }, 10000);
        after = statusMegabytes(self, "VmRSS");
        helpersAfter = helpers();
    }
    state.counters["rss_before_MB"] = before;
    state.counters["rss_peak_MB"] = during;
    state.counters["rss_after_MB"] = after;
    state.counters["rss_added_MB"] = after - before;
    state.counters["helpers_open"] = helpersDuring.first;
    state.counters["helpers_open_MB"] = helpersDuring.second;
    state.counters["helpers_after"] = helpersAfter.first;
    state.counters["helpers_after_MB"] = helpersAfter.second;
    state.counters["target_added_MB"] = 15;
    const double added = after - before + helpersAfter.second;
    char label[160];
    std::snprintf(label, sizeof label, "%s the 15 MB target: %.1f MB added, %d processes left",
                  added <= 15 && helpersAfter.first == 0 ? "within" : "OVER", added, helpersAfter.first);
    state.SetLabel(label);
}
BENCHMARK_CAPTURE(BM_SignInWindowThenClosed, window_process, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SignInWindowThenClosed, window_in_this_process, true)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    morvex::bench::reportAloneOnStandardOutput();
    fake::FakeService service;
    if (!service.start()) return 1;
    g_service = &service;
    // A sign-in page that hands over to the callback once it has loaded, as the service's does.
    service.route("GET", "/sign-in", [](const fake::RecordedRequest&) {
        fake::Answer a;
        a.contentType = "text/html; charset=utf-8";
        a.body = "<!DOCTYPE html><html><head><title>Sign in</title></head><body><form>"
                 "<input name='email'><input type='password' name='password'></form>"
                 "<script>setTimeout(function(){ location.href = 'morvexbench://callback?code=1'; }, 300);</script>"
                 "</body></html>";
        return a;
    });
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Chromium refuses to run its sandbox as root (CI containers).
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    QApplication app(argc, argv);
    Bundle::setMainBundlePath(MORVEX_BUNDLE_DIR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
