// The application's entry point: notes the launch time, makes the application object, registers
// the storyboards and transformers, opens the main storyboard's window and runs the loop.
#include <QApplication>
#include <QTimer>

#include "app/AppDelegate.h"
#include "app/LinkOpener.h"
#include "ui/kit/QtAlertPresenter.h"
#include "app/SessionDesktopHooks.h"
#include "app/SingleInstance.h"
#include "app/StatusMenu.h"
#include "app/StatusMenuOptionsHandler.h"
#include "app/Storyboards.h"
#include "alerts/AlertServices.h"
#include "app/ThemeNotifier.h"
#include "appkit/Images.h"
#include "appkit/StartupNotification.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "appkit/WindowController.h"
#include "appkit/Workspace.h"
#include "foundation/Bundle.h"
#include "foundation/FreedMemory.h"
#include "foundation/Log.h"
#include "foundation/ProcessHardening.h"
#include "foundation/RunningApplications.h"
#include "model/Version.h"
#include "session/OAuthService.h"
#include "ui/kit/ValueTransformers.h"
#include "ui/notifications/NotificationsInbox.h"
#include "vpn/KillSwitchKeeper.h"
#include "flows/MorvexVPNService.h"

int main(int argc, char** argv) {
    morvex::memory::setUpAllocator();
    morvex::appLaunchStartTime = morvex::absoluteTimeNow();
    morvex::hardenProcess();
    // No shared GL context at start (Qt::AA_ShareOpenGLContexts): it loads the GL driver into every
    // run for the sake of a web view most runs never open. The web engine renders without it.
    // What the desktop handed this launch to activate its window, before the platform takes it.
    const auto launch = morvex::RunningApplications::launchActivationFromEnvironment();
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("MorvexVPN"));
    // The window's app_id (Wayland) names the installed desktop entry, whose id is the bundle
    // identifier, so the shell matches the window to the entry's name and icon.
    const auto identifier = morvex::Bundle::main().bundleIdentifier();
    if (identifier) QApplication::setDesktopFileName(QString::fromStdString(*identifier));
    morvex::appkit::Application application;

    // One instance per session: the launcher and the other processes find it by its bus name.
    auto alerts = std::make_shared<morvex::QtAlertPresenter>();
    if (identifier) {
        const auto claim = morvex::claimSessionInstance(*identifier, launch, *alerts, [](const morvex::RunningApplications::LaunchActivation& later) {
            // The window is activated with the later launch's token: a Wayland compositor raises it
            // then (Qt reads the token from the environment); on X11 the launch's startup id ends
            // the launcher's feedback and carries the time the window is activated with.
            if (!later.activationToken.empty())
                qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(later.activationToken));
            morvex::showMainWindow();
            auto* window = morvex::appkit::Application::shared().firstWindow();
            if (window && window->isVisible()) morvex::appkit::completeStartup(*window, later.startupId);
            morvex::log::print(window && window->isVisible() ? "[Application] window shown at a second launch's request"
                                                             : "[Application] a second launch asked for the window, but there is none");
        });
        if (claim == morvex::SessionClaim::shownOther) return 0;
        if (claim == morvex::SessionClaim::blocked) return 1;
    }

    morvex::OAuthService::shared();  // the API client signs its requests through it
    morvex::log::print(morvex::applicationVersionLine());
    morvex::registerStoryboards();
    morvex::registerValueTransformers();
    morvex::installCurrentThemeName();

    // Alerts show as sheets of the desktop layer, open links in the browser (a link no browser
    // takes is told in the window) and quit through the application (which asks before leaving a
    // tunnel up).
    morvex::AlertServices services;
    services.presenter = alerts;
    services.openURL =
        morvex::browserLinkOpener([](const std::string& url) { return morvex::appkit::Workspace::shared().openURL(url); });
    services.terminate = [&application] { application.terminate(); };
    // The sign-out asks first while a tunnel is up; it closes the preferences windows and clears
    // the shown notifications through the desktop hooks.
    services.logout = [] { morvex::MorvexVPNService::logoutWithDefaults(); };
    services.logoutConfirmed = [] { morvex::MorvexVPNService::logoutConfirmedWithDefaults(); };
    morvex::AlertServices::install(std::move(services));
    morvex::installSessionDesktop();
    morvex::AppDelegate::Collaborators collaborators;
    collaborators.alerts = alerts;
    morvex::AppDelegate delegate(std::move(collaborators));
    application.setDelegate(&delegate);
    application.terminateOnSignals();

    // The language is settled before the first window is made, so the login window speaks the
    // language of the sign-in window and of every alert after it.
    delegate.applicationWillFinishLaunching();
    auto* board = morvex::appkit::Storyboard::named(morvex::kMainStoryboard);
    auto* mainWindow = qobject_cast<morvex::appkit::WindowController*>(board ? board->instantiateInitialController() : nullptr);
    if (mainWindow) {
        mainWindow->setParent(&application);
        mainWindow->showWindow();
    }
    // What the first window does not need is made once it is up, before the loop runs, so it acts
    // on every event from the start without holding back the first paint.
    // The in-app notifications: the push entry points act from now on, whether or not their page
    // is ever opened, and the list is fetched for a signed-in user.
    // The kill switch's table as the stored switch says, now and at every sign-in and sign-out: a
    // table nobody signed in could switch off never outlives the session that loaded it.
    morvex::KillSwitchKeeper killSwitch;
    killSwitch.start();
    morvex::NotificationsInbox notifications;
    notifications.install();
    // The menu options (update check, support, log out) and the core services they rely on:
    // reachability and analytics now; the SDK is set up by the delegate's launch just after, and
    // again with the rest each time sign-in asks.
    morvex::StatusMenuOptionsHandler::Hooks menuHooks;
    menuHooks.setUpSDKAtCreation = false;
    morvex::StatusMenuOptionsHandler menuOptions(std::move(menuHooks));
    menuOptions.install();
    morvex::ThemeNotifier::shared();
    // The icon is an SVG, and reading one loads the SVG engine: it is set once the first window is
    // up, and every window takes it then.
    QTimer::singleShot(0, &qtApplication, [] { QApplication::setWindowIcon(morvex::appkit::imageNamed("AppIcon")); });
    return application.run();
}
