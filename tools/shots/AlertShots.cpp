// Alert sheets whose texts run long (German above all), each over a 760 x 500 window: the store
// rating's three buttons, the downloaded update that no installer took, and the link that no
// browser opened.
#include "Shots.h"

#include "alerts/Alert.h"
#include "alerts/AlertServices.h"
#include "app/LinkOpener.h"
#include "app/MainViewController.h"
#include "appkit/Window.h"
#include "state/EventTracker.h"
#include "state/PreservedPreferences.h"
#include "ui/kit/QtAlertPresenter.h"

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

const Registration shots({
    {"alert", "rate-on-store",
     [](Context&) {
         return sheetOver([](Alert& a) { a.showRateOnStore(true, PreservedPreferences(), EventTracker()); });
     }},
    {"alert", "installer-not-opened",
     [](Context&) {
         return sheetOver([](Alert& a) { a.showInstallerNotOpened("/home/alexandra/.config/MorvexVPN/MorvexVPN_Installer_9.0.0_amd64_signed.deb", {}); });
     }},
    {"alert", "link-not-opened",
     [](Context&) {
         return sheetOver([](Alert& a) { a.showLinkNotOpened(shownLinkAddress(MainViewController::feedbackURL()), a.window); });
     }},
});

}  // namespace
}  // namespace morvex::shots
