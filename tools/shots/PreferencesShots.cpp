// The preferences: the window on its protocol tab with and without the status dot, the page of
// the main window with its protocol and location panels, and the protocol sheet.
#include "Shots.h"

#include <QAbstractButton>

#include "app/AppMainViewController.h"
#include "ui/shell/MainStoryboard.h"
#include "appkit/Application.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "state/AppPreferences.h"
#include "state/PreservedPreferences.h"
#include "ui/kit/PreferencesSegue.h"
#include "ui/preferences/Preferences1ViewController.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/kit/ProtocolsAlertViewController.h"

namespace morvex::shots {
namespace {

// Writes both extension statuses into the app defaults as 64-bit integers, so the protocol tab and
// its status dot read them when the window or page is built; every shot stores them before opening
// anything.
void storeStatuses(SystemExtensionStatus openVPN, SystemExtensionStatus wireGuard) {
    AppPreferences preferences;
    preferences.defaults().set(Value(std::int64_t(openVPN)), AppPreferences::Key::openVPNSystemExtensionStatus);
    preferences.defaults().set(Value(std::int64_t(wireGuard)), AppPreferences::Key::wgSystemExtensionStatus);
}

// Turns the automatic protocol off and selects the given protocol, so the pages show a manual
// choice.
void storeManual(VPNProtocol protocol) {
    PreservedPreferences prefs;
    prefs.setAutomaticProtocol(false);
    prefs.setSelectedProtocol(protocol);
}

// The preferences window as the connect button opens it (on the protocol tab).
std::function<QImage(Context&)> window(SystemExtensionStatus wireGuard, bool manual) {
    // The status and mode are captured by value, so each registered entry keeps its own until it
    // runs.
    return [wireGuard, manual](Context&) {
        storeStatuses(SystemExtensionStatus::Activated, wireGuard);
        // Both branches write the automatic flag, so a manual choice left by an earlier shot does
        // not carry into the automatic one.
        if (manual) storeManual(VPNProtocol::WireGuard);
        else PreservedPreferences().setAutomaticProtocol(true);
        // The source controller is owned here and freed when the lambda returns; the window the
        // segue opens is found afterwards among the application's windows.
        std::unique_ptr<QObject> source(appkit::Storyboard::named(kMainStoryboard)->instantiateController("ConnectButtonController"));
        auto* button = qobject_cast<appkit::ViewController*>(source.get());
        // An unknown controller or a segue that reports failure gives an empty image.
        if (!button || !button->performSegue(kSeguePreferences)) return QImage();
        std::unique_ptr<PreferencesWindowController> opened;
        // The controller of a visible window whose delegate is a PreferencesWindowController goes
        // into opened, which deletes it when the shot returns.
        for (appkit::Window* w : appkit::Application::shared().windows())
            if (auto* c = dynamic_cast<PreferencesWindowController*>(w->delegate()); c && w->isVisible()) opened.reset(c);
        if (!opened) return QImage();
        settle();  // the window takes the page's size
        return renderWindow(*opened->window());
    };
}

// The window owns the page, so page is only valid while window lives.
struct MainPage {
    std::unique_ptr<appkit::Window> window;
    Preferences1ViewController* page = nullptr;
};

// Shows the main content in a 760 by 500 window and posts the notification that switches it to the
// preferences tab, then waits so the page exists before it is looked up.
MainPage openPage() {
    MainPage open;
    open.window = std::make_unique<appkit::Window>(QSize(760, 500));
    auto* content = new AppMainViewController(quietMainHooks());
    open.window->setContentViewController(content);
    open.window->show();
    NotificationCenter::defaultCenter().post(kAppShowControllerNotification, MainTab::Prefences);
    settle();
    open.page = open.window->findChild<Preferences1ViewController*>();
    // If the window search finds nothing, the content's children are searched, keeping the last
    // match; page stays null when neither finds one.
    if (!open.page)
        for (QObject* o : content->findChildren<Preferences1ViewController*>()) open.page = qobject_cast<Preferences1ViewController*>(o);
    return open;
}

// An empty notification opens no panel; any other name is posted once the page is shown, opening
// the panel that listens for it.
std::function<QImage(Context&)> page(std::string_view notification) {
    return [notification](Context&) {
        storeStatuses(SystemExtensionStatus::Activated, SystemExtensionStatus::AwaitingApproval);
        storeManual(VPNProtocol::UDP);
        MainPage open = openPage();
        if (!notification.empty()) NotificationCenter::defaultCenter().post(notification);
        settle();
        QImage image = renderWindow(*open.window);
        // Clears the global flag after the picture so the next shot does not start with it set.
        isSettingsLocationOpen = false;
        return image;
    };
}

// A page chosen from the sidebar's links, in the detail area with its one way back.
std::function<QImage(Context&)> link(int index) {
    return [index](Context&) {
        storeStatuses(SystemExtensionStatus::Activated, SystemExtensionStatus::Activated);
        storeManual(VPNProtocol::UDP);
        MainPage open = openPage();
        // Links are found by object name, e.g. index 3 looks for "PreferencesLink3"; a missing
        // button gives an empty image.
        auto* button = open.window->findChild<QAbstractButton*>(QStringLiteral("PreferencesLink%1").arg(index));
        if (!button) return QImage();
        button->click();
        settle();
        return renderWindow(*open.window);
    };
}

// The texts are read when the shot is taken, once the bundle is in place.
std::function<QImage(Context&)> sheet(std::function<ProtocolAlertConfig()> config) {
    return [config](Context&) {
        appkit::Window window(QSize(760, 500));
        auto* host = new appkit::ViewController;
        window.setContentViewController(host);
        window.show();
        // A null result from instantiate gives an empty image; the config is set before the sheet
        // is presented so it shows these texts.
        ProtocolsAlertViewController* alert = ProtocolsAlertViewController::instantiate();
        if (!alert) return QImage();
        alert->config = config();
        host->presentAsSheet(alert);
        return renderWindow(window);
    };
}

// Replaces only the first "%@" in the localized text with "UDP"; a text without it is returned
// unchanged.
std::string protocolNotReadyMessage() {
    std::string message = localized("wiregurad.beta.information.details");
    if (auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, "UDP");
    return message;
}

// Each entry pairs a group and a name with the function that draws that picture.
const Registration preferencesShots({
    {"preferences-window", "protocol-dot", window(SystemExtensionStatus::AwaitingApproval, true)},
    {"preferences-window", "protocol", window(SystemExtensionStatus::Activated, true)},
    {"preferences-window", "protocol-automatic", window(SystemExtensionStatus::Activated, false)},
    {"preferences-page", "settings", page("")},
    {"preferences-page", "protocol-panel", page(kOpenProtocolsViewControllerNotification)},
    {"preferences-page", "location-panel", page(kOpenSettingsLocationNotification)},
    {"preferences-page", "protocol-link", link(1)},
    {"preferences-page", "languages-link", link(3)},
    {"protocol-alert", "protocol-not-ready",
     sheet([] {
         // A single button: the second button title is std::nullopt and the last two fields stay
         // empty.
         return ProtocolAlertConfig{localized("wiregurad.beta.information.title"), protocolNotReadyMessage(), localized("ok"),
                                    std::nullopt, {}, {}};
     })},
    {"protocol-alert", "installation-steps",
     sheet([] {
         return ProtocolAlertConfig{localized("system.extension.install.title"), localized("system.extension.install.details"),
                                    localized("system.extension.install.primary.button.title"), std::nullopt, {}, {}};
     })},
    {"protocol-alert", "two-buttons-no-title",
     sheet([] {
         // A std::nullopt title gives the sheet with no heading, and both button titles are set.
         return ProtocolAlertConfig{std::nullopt, localized("alert.protocol.change.reconnect.message"),
                                    localized("alert.protocol.change.reconnect.button.one"),
                                    localized("alert.protocol.change.reconnect.button.two"), {}, {}};
     })},
});

}  // namespace
}  // namespace morvex::shots
