// The dedicated-IP add-on's page in its sheet over the connected dashboard, the page served by the
// fake service's copy of the web site.
#include "Shots.h"

#include <QPushButton>

#include "FakeService.h"
#include "alerts/AlertServices.h"
#include "app/AppMainViewController.h"
#include "app/StatusMenu.h"
#include "appkit/Sheet.h"
#include "appkit/Window.h"
#include "foundation/NotificationCenter.h"
#include "state/AppPreferences.h"
#include "ui/kit/AddonDialog.h"
#include "ui/dashboard/ConnectionComponentsController.h"
#include "ui/dashboard/ConnectionDetailController.h"
#include "ui/dashboard/DashboardViewController.h"

namespace morvex::shots {
namespace {

// The SDK reports a tunnel that is up.
class TunnelUp : public VPNControl {
public:
    // Always reports Connected. The other overrides do nothing, so any disconnect, reconnect or
    // cancel the page triggers leaves the reported state unchanged.
    int getCurrentVPNStatus() override { return zevu::rawValue(zevu::ZevuVPNState::Connected); }
    void setDoCheckInternetConnectivity(bool) override {}
    void reconnectVPN() override {}
    void cancelVPN() override {}
    void disconnectVPN() override {}
    void disableFirewall() override {}
};

QImage dedicatedIp(Context& context) {
    // The installed services are kept so they can be put back once the picture is taken.
    const AlertServices previous = AlertServices::installed();
    AlertServices services = previous;
    services.vpn = std::make_shared<TunnelUp>();
    AlertServices::install(services);
    // This id is read back into info.connectionId below, so the state notifications name the
    // ongoing connection.
    AppPreferences().setOnGoingConnectionId("760000000.5");

    appkit::Window window(QSize(760, 500));
    auto* content = showMainContentIn(window);
    auto* dashboard = qobject_cast<DashboardViewController*>(content->currentPageController());
    if (!dashboard) return {};
    ZevuTypes::ConnectionInfo info;
    info.connectionId = AppPreferences().onGoingConnectionId();
    info.selectedProtocol = "IKEV";
    // Connecting is posted before Connected, so the dashboard goes through the same order of
    // states as a real connection.
    for (auto state : {ZevuConnectionState::Connecting, ZevuConnectionState::Connected}) {
        info.state = state;
        NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, info);
    }
    // Opens the info card with the connection details. The longer settle gives it time to finish
    // before the detail controller is read.
    dashboard->connectionPanel()->model().toggleInfoCard();
    settle(600);
    ConnectionDetailController* detail = dashboard->connectionDetail();
    if (!detail) return {};
    // The page from the fake service in place of the web site, with the same path and query.
    const std::string site = context.service.baseURL();
    // Keeps the requested page's path and query but takes the scheme, host and port from the fake
    // service's base URL. For example, a request for /a?b=1 is served from that base, followed by
    // /a?b=1.
    detail->makeAddonDialog = [site](const QUrl& page) {
        auto* dialog = new AddonDialog;
        QUrl local(QString::fromStdString(site));
        local.setPath(page.path());
        local.setQuery(page.query());
        dialog->addonURL = local;
        return dialog;
    };
    AddonDialog* dialog = nullptr;
    detail->dedicatedIpButton()->click();
    if (appkit::Sheet* sheet = window.attachedSheet()) dialog = sheet->findChild<AddonDialog*>();
    if (!dialog) return {};
    // Waits, with a longer limit, until the dialog stops loading the served page.
    waitFor([&] { return !dialog->loading.value(); }, 30000);
    settle(300);
    QImage image = renderWindow(window);
    AlertServices::install(previous);
    return image;
}

const Registration addonShots({
    {"addon", "dedicated-ip", dedicatedIp},
});

}  // namespace
}  // namespace morvex::shots
