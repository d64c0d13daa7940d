// The main window on the splash, after the splash hands over, and asking before quit; the version
// and feedback window.
#include "Shots.h"

#include "alerts/AlertServices.h"
#include "app/AppDelegate.h"
#include "app/MainViewController.h"
#include "ui/kit/QtAlertPresenter.h"
#include "app/SingleInstance.h"
#include "app/SplashViewController.h"
#include "ui/shell/MainStoryboard.h"
#include "ui/shell/Router.h"
#include "appkit/Application.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "appkit/WindowController.h"

namespace morvex::shots {
namespace {

class ConnectedEngine : public VpnEngine {
public:
    void setUpSDK(const User&) override {}
    int vpnStatus() const override { return 3; }
    void disconnectVPN() override {}
    void reconnectVPN() override {}
    void setDoCheckInternetConnectivity(bool) override {}
    void fetchCountries(std::function<void(std::optional<Countries>)> completion) override { completion(std::nullopt); }
};

// The main window with the splash as its content, in a storyboard of its own whose sign-in page is
// the application's.
std::unique_ptr<appkit::WindowController> openOnSplash() {
    constexpr std::string_view kSplashScene = "Splash";
    appkit::Storyboard& own = appkit::Storyboard::define("SplashShots");
    if (!own.hasScene(kSplashScene)) {
        own.scene(std::string(kSplashScene), [] { return new SplashViewController; })
            .scene(std::string(SplashViewController::kLoginStoryboardID),
                   [] { return router::instantiate(SplashViewController::kLoginStoryboardID); });
    }
    auto controller = openMainWindow();
    if (!controller) return controller;
    auto* splash = qobject_cast<appkit::ViewController*>(own.instantiateController(kSplashScene));
    if (splash) controller->setContentViewController(splash);
    return controller;
}

QImage splash(Context&) {
    auto controller = openOnSplash();
    return controller ? renderWindow(*controller->window()) : QImage();
}

QImage afterSplash(Context&) {
    auto controller = openOnSplash();
    if (!controller) return {};
    if (auto* s = qobject_cast<SplashViewController*>(controller->contentViewController())) s->showLogin();
    return renderWindow(*controller->window());
}

// The main window with what `arrange` puts up on it, the sheet taken down once drawn.
QImage withSheet(const std::function<void()>& arrange) {
    auto controller = openMainWindow();
    if (!controller) return {};
    arrange();
    QImage image = renderWindow(*controller->window());
    if (auto* sheet = controller->window()->attachedSheet()) controller->window()->endSheet(sheet);
    return image;
}

AppDelegate::Collaborators connected() {
    AppDelegate::Collaborators c;
    c.engine = std::make_shared<ConnectedEngine>();
    return c;
}

QImage quitSheet(Context&) {
    AppDelegate delegate(connected());
    return withSheet([&] { delegate.applicationShouldTerminate(); });
}

// The notice of a setting or a secret that could not be saved (a full disk), over the window.
QImage cannotSave(Context&) {
    AppDelegate delegate(connected());
    // The delegate's notice is an Alert of the installed services: on screen, for this picture.
    const AlertServices previous = AlertServices::installed();
    AlertServices shown = previous;
    shown.presenter = std::make_shared<QtAlertPresenter>();
    AlertServices::install(shown);
    QImage image = withSheet([&] { delegate.tellCannotSave(); });
    AlertServices::install(previous);
    return image;
}

// The dialog of a launch that finds its name held by another program. It shows on its own before
// any window; drawn here over the main window, with the same texts and style.
QImage sessionTaken(Context&) {
    return withSheet([] {
        Alert alert = sessionTakenAlert();
        alert.window = QtAlertPresenter::alertWindow(appkit::Application::shared().firstWindow());
        QtAlertPresenter().beginSheet(alert, {});
    });
}

// "Version and feedback" from the application menu: its own small window.
QImage versionWindow(Context&) {
    if (!router::presentAsWindow("MainViewController")) return {};
    appkit::Window* shown = nullptr;
    for (appkit::Window* w : appkit::Application::shared().windows())
        if (w->isVisible() && qobject_cast<MainViewController*>(w->contentViewController())) shown = w;
    if (!shown) return {};
    settle();
    QImage image = renderWindow(*shown);
    delete shown;
    return image;
}

const Registration mainWindowShots({
    {"splash", "default", splash},
    {"main-window", "after-splash", afterSplash},
    {"main-window", "quit-sheet", quitSheet},
    {"main-window", "cannot-save", cannotSave},
    {"main-window", "session-taken", sessionTaken},
    {"version-window", "default", versionWindow},
});

}  // namespace
}  // namespace morvex::shots
