// helper_app_client: a program built from the application's own libraries and signed with the
// build's key, standing in for the application in the helper's tests: it starts as the application
// starts (foundation's hardenProcess, first in main), makes its desktop application object on the
// platform the environment names (with whatever platform theme and input method it names), then
// walks the roads that made the helper refuse the application before (an alert begun as a sheet on
// a window and answered, a notice's text split into words, a list searched), and only then asks the
// helper what the application asks it: its version (the firewall manager's status query) and the
// tunnel provider's engines (the SDK's dialler, the first step of a connect).
//   helper_app_client [--without-start] [--web URL] SOCKET
//       --without-start leaves the application's start out (the control case); --web also loads
//       URL in a web view (the in-process web engine) before asking.
// Writes one line per answer ("version 1.0.0", "engines …", or "refused <kind>: <reason>",
// "not-running", "not-installed", "failed <message>") and "anonymous-code N" (executable mappings
// that no file backs, as the helper counts them) and "plugins  NAME  NAME …" (the Qt plug-ins it
// loaded). Exit 0 when both were answered, 3 otherwise.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "appkit/AlertSheet.h"
#include "appkit/Application.h"
#include "appkit/WebView.h"
#include "appkit/Window.h"
#include "foundation/HelperChannel.h"
#include "foundation/ProcessHardening.h"
#include "zevu/FirewallManager.h"
#include "zevu/internal/ProviderDialer.h"

namespace {

// Executable mappings that no file backs, read as the helper reads them.
int anonymousCode() {
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);) {
        std::size_t at = 0;
        std::string perms, path;
        for (int field = 0; field < 5; ++field) {
            while (at < line.size() && line[at] == ' ') ++at;
            const auto end = std::min(line.find(' ', at), line.size());
            if (field == 1) perms = line.substr(at, end - at);
            at = end;
        }
        while (at < line.size() && line[at] == ' ') ++at;
        path = line.substr(std::min(at, line.size()));
        if (perms.size() >= 3 && perms[2] == 'x' && (path.empty() || path.front() != '/') && path != "[vdso]" &&
            path != "[vsyscall]") {
            ++n;
            std::fprintf(stderr, "anonymous code: %s\n", line.c_str());
        }
    }
    return n;
}

// The Qt plug-ins mapped into the process (platform, theme, input method, …), by file name.
std::string qtPlugins() {
    std::ifstream maps("/proc/self/maps");
    std::string names;
    for (std::string line; std::getline(maps, line);) {
        const auto at = line.find("/qt6/plugins/");
        if (at == std::string::npos) continue;
        const std::string name = line.substr(line.rfind('/') + 1);
        if (names.find(" " + name + " ") == std::string::npos) names += " " + name + " ";
    }
    return names;
}

std::string failure(const morvex::Error& error) {
    if (auto refusal = morvex::helperRefusalOf(error)) return "refused " + refusal->kind + ": " + refusal->reason;
    switch (morvex::helperFailureOf(error)) {
    case morvex::HelperFailure::NotRunning: return "not-running";
    case morvex::HelperFailure::NotInstalled: return "not-installed";
    default: return "failed " + error.message;
    }
}

// Runs the loop until `done` holds (or thirty seconds pass).
void spinUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool start = true;
    std::string web;
    while (!args.empty() && args.front().starts_with("--")) {
        if (args.front() == "--without-start") {
            start = false;
            args.erase(args.begin());
        } else if (args.front() == "--web" && args.size() >= 2) {
            web = args[1];
            args.erase(args.begin(), args.begin() + 2);
        } else {
            break;
        }
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: helper_app_client [--without-start] [--web URL] SOCKET\n");
        return 2;
    }
    const std::string socket = args[0];
    // As the application's main begins.
    if (start) morvex::hardenProcess();
    QApplication qt(argc, argv);
    morvex::appkit::Application application;

    // An alert, begun as a sheet on a window and answered with its first button.
    morvex::appkit::Window window(QSize(640, 420));
    window.setTitle("MorvexVPN");
    window.show();
    auto* alert = new morvex::appkit::AlertSheet;
    alert->setMessageText("Change location?");
    alert->setInformativeText("You are connected to /Germany/Frankfurt. Disconnect and connect to the new location?");
    alert->addButton("Yes");
    alert->addButton("No");
    bool answered = false;
    alert->beginSheetModalForWindow(&window, [&](morvex::appkit::ModalResponse) { answered = true; });
    spinUntil([&] { return alert->isVisible(); });
    QTimer::singleShot(0, [&] {
        if (!alert->buttons().empty()) alert->buttons().front()->click();
    });
    spinUntil([&] { return answered; });

    // A notice's text split into words, as the notice bars measure theirs.
    QLabel notice(QStringLiteral("MorvexVPN couldn't connect to the selected location. Try another location."));
    const auto words = notice.text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);

    // A list searched: the list's filter matches the typed text anywhere in each name.
    QStringListModel names(QStringList{QStringLiteral("Germany"), QStringLiteral("Netherlands"), QStringLiteral("Nepal"),
                                       QStringLiteral("New Zealand"), QStringLiteral("Norway")});
    QSortFilterProxyModel search;
    search.setSourceModel(&names);
    search.setFilterCaseSensitivity(Qt::CaseInsensitive);
    search.setFilterFixedString(QStringLiteral("ne"));
    const int found = search.rowCount();

    if (!web.empty()) {
        morvex::appkit::WebView view(&window);
        bool loaded = false;
        view.didFinishNavigation = [&](bool) { loaded = true; };
        view.load(QUrl(QString::fromStdString(web)));
        view.show();
        spinUntil([&] { return loaded; });
        // The page's script ran (in the engine's own process); its text, read back.
        std::optional<QString> text;
        view.runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                           [&](const QString& result) { text = result; });
        spinUntil([&] { return text.has_value(); });
        std::printf("web %s %s\n", loaded ? "loaded" : "not-loaded", text.value_or(QString()).trimmed().toStdString().c_str());
    }
    window.hide();
    std::printf("alert %s, %lld words, %d found\n", answered ? "answered" : "unanswered",
                static_cast<long long>(words.size()), found);

    bool ok = true;
    std::fflush(stdout);
    std::printf("anonymous-code %d\n", anonymousCode());
    std::printf("plugins%s\n", qtPlugins().c_str());

    // The firewall manager's status query (the kill switch's toggle), by the helper's version.
    zevu::FirewallManager::Configuration configuration;
    configuration.socketPath = socket;
    configuration.timeout = std::chrono::seconds(10);
    zevu::FirewallManager firewall(configuration);
    const auto installed = firewall.installHelperTool();
    if (installed && *installed) std::printf("version answered\n");
    else {
        ok = false;
        std::printf("version %s\n", installed ? "not answered" : failure(installed.error()).c_str());
    }
    // The dialler's first question to the tunnel provider.
    ::setenv("ZEVU_HELPER_SOCKET", socket.c_str(), 1);
    const auto engines = zevu::detail::ProviderDialer::installedEngines();
    if (engines) {
        // The words it has engines for (none where no engine is installed): an answer all the same.
        std::string list;
        for (const auto& e : *engines) list += (list.empty() ? "" : ",") + e;
        std::printf("engines %s\n", list.c_str());
    } else {
        ok = false;
        std::printf("engines %s\n", failure(engines.error()).c_str());
    }
    std::fflush(stdout);
    return ok ? 0 : 3;
}
