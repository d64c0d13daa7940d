// Alert sheets whose texts run long (German above all), each over a 760 x 500 window: the store
// rating's three buttons and the downloaded update that no installer took; and the notice of a link
// that no browser opened, on the help page and in the small version window.
#include "Shots.h"

#include <QApplication>

#include "alerts/Alert.h"
#include "alerts/AlertServices.h"
#include "app/LinkOpener.h"
#include "app/MainViewController.h"
#include "appkit/Window.h"
#include "state/EventTracker.h"
#include "state/PreservedPreferences.h"
#include "ui/kit/QtAlertPresenter.h"
#include "ui/support/GetHelpViewController.h"

namespace morvex::shots {
namespace {

// The alert that `show` builds, as a sheet on a window of the main window's size.
QImage sheetOver(const std::function<void(Alert&)>& show) {
    appkit::Window window(QSize(760, 500));
    window.setTitle("MorvexVPN");
    window.show();
    settle();
    AlertServices services = AlertServices::installed();
    services.presenter = std::make_shared<QtAlertPresenter>();
    Alert alert(services);
    alert.window = QtAlertPresenter::alertWindow(&window);
    show(alert);
    settle();
    QImage image = renderWindow(window);
    if (auto* sheet = window.attachedSheet()) window.endSheet(sheet);
    return image;
}

// A page in a window of its own, active, whose link no browser opened: the notice at its bottom.
QImage linkNotOpened(appkit::ViewController* page, QSize size) {
    appkit::Window window(size);
    window.setContentViewController(page);
    window.show();
    window.activateWindow();
    if (!waitFor([&] { return QApplication::activeWindow() == &window; })) return {};
    browserLinkOpener([](const std::string&) { return false; })(MainViewController::feedbackURL());
    return renderWindow(window);
}

const Registration alertShots({
    {"alert", "rate-on-store",
     [](Context&) {
         return sheetOver([](Alert& a) { a.showRateOnStore(true, PreservedPreferences(), EventTracker()); });
     }},
    {"alert", "installer-not-opened",
     [](Context&) {
         return sheetOver([](Alert& a) { a.showInstallerNotOpened("/home/alexandra/.config/MorvexVPN/MorvexVPN_Installer_9.0.0_amd64_signed.deb", {}); });
     }},
    {"link-notice", "help-page", [](Context&) { return linkNotOpened(new GetHelpViewController, QSize(688, 500)); }},
    {"link-notice", "version-window",
     [](Context&) { return linkNotOpened(new MainViewController, MainViewController::kContentSize); }},
});

}  // namespace
}  // namespace morvex::shots
