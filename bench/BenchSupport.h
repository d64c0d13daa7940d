#pragma once
// What the benchmark programs that show the application's pages share: running the event loop for a
// while, and a process set up as the application runs against the fake service.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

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

// The process as the application runs against the started fake service: offscreen, the keychain in
// a file, no session bus, the configuration in a scratch folder of its own (removed with this
// object), the build's bundle, the storyboards, the value transformers and the theme. Made first
// in main, before anything reads the environment.
class PageProcess {
public:
    PageProcess(int& argc, char** argv, const fake::FakeService& service, const char* name)
        : scratch_(prepareEnvironment(service, name)), qt_(argc, argv) {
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
    static std::string prepareEnvironment(const fake::FakeService& service, const char* name) {
        const std::string scratch =
            QDir::temp().filePath(QStringLiteral("morvex-bench-%1-%2").arg(QString::fromLatin1(name)).arg(::getpid())).toStdString();
        ::setenv("MORVEX_SERVICE_URL", service.baseURL().c_str(), 1);
        ::setenv("ZEVU_SERVER_OVERRIDE", ("127.0.0.1:" + std::to_string(service.port())).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
