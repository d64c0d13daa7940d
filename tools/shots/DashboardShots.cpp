// The dashboard while the tunnel is down, coming up, up, and after a failed attempt, with fixed
// locations and figures so the pictures do not depend on the clock or the network.
#include "Shots.h"

#include "alerts/AlertServices.h"
#include "app/AppMainViewController.h"
#include "app/StatusMenu.h"
#include "appkit/AnimationView.h"
#include "appkit/Application.h"
#include "appkit/Window.h"
#include "foundation/NotificationCenter.h"
#include "state/AppPreferences.h"
#include "state/StoredServers.h"
#include "ui/dashboard/ConnectButtonController.h"
#include "ui/dashboard/ConnectionComponentsController.h"
#include "ui/dashboard/ConnectionLocationController.h"
#include "ui/dashboard/CursorChangingView.h"
#include "ui/dashboard/ConnectionDetailController.h"
#include "ui/dashboard/DashboardPanes.h"
#include "ui/dashboard/DashboardViewController.h"
#include "ui/locations/LeftPanelViewController.h"
#include "vpn/AppError.h"

namespace morvex::shots {

// The card and panel of a tunnel to Frankfurt that has been up for 12 minutes 45 seconds.
void showConnectedToFrankfurt(DashboardViewController& d) {
    // Writes into the location card's model by reference and clears loadingLocation, so the card
    // shows this fixed location, IP and time instead of a loading state.
    auto& card = d.locationCard()->model();
    card.loadingLocation = false;
    card.location = std::make_shared<ZevuDataFetcherTypes::Server>("DE", "Frankfurt, DE", ZevuDataFetcherTypes::ServerType::Country, "DE");
    card.ip = std::string("198.51.100.23");
    card.connectedTime = std::string("00:12:45");
    auto& panel = d.connectionPanel()->model();
    // `auto` makes a copy of the panel's state; every text is set on the copy, and the single
    // assignment at the end writes all of them back at once.
    auto s = panel.state.value();
    s.counterText = "00:12:45";
    s.recentlyConnectedName = "Frankfurt, DE";
    s.recentlyConnectedVisible = true;
    s.recentlyConnectedFlag = "de";
    s.quickConnectFlag = "de";
    s.protocolText = "IKEv2";
    panel.state = s;
}

namespace {

using S = ZevuConnectionState;
using Type = ZevuDataFetcherTypes::ServerType;

// Each call makes a new Server object, so a flag set on one result, such as favorite in leftPanel,
// does not reach the others.
ZevuDataFetcherTypes::ServerPtr germany() { return std::make_shared<ZevuDataFetcherTypes::Server>("DE", "Germany", Type::Country, "DE"); }

// Called at the start of every dashboard render, so each picture starts from the same stored
// values: Netherlands as the recommended server, and a last connection to Germany made by the user
// from the dashboard through the recommended choice.
void storeLocations() {
    AppPreferences preferences;
    UserDefaults defaults = preferences.defaults();
    setEncodedServer(defaults, std::make_shared<ZevuDataFetcherTypes::Server>("NL", "Netherlands", Type::Country, "NL"),
                     AppPreferences::Key::recommendedServer);
    preferences.setLastConnection(AppPreferences::LastConnection{
        ZevuTypes::SelectedInterface::Recommended, ZevuTypes::ConnectVia::Country,
        ZevuTypes::SelectedInterfaceScreen::Dashboard, ZevuTypes::ConnectionInitiatedBy::User, germany(), "", false, false});
    // post() reads this id back, so every state it posts carries the same ongoing connection id.
    preferences.setOnGoingConnectionId("760000000.5");
}

// The SDK's status as the pictured state has it (the simulated SDK has no tunnel up here).
class FixedStatus : public VPNControl {
public:
    explicit FixedStatus(int status) : status_(status) {}
    // Returns the integer given at construction; the other overrides do nothing, so nothing the
    // dashboard asks of this control changes the pictured state.
    int getCurrentVPNStatus() override { return status_; }
    void setDoCheckInternetConnectivity(bool) override {}
    void reconnectVPN() override {}
    void cancelVPN() override {}
    void disconnectVPN() override {}
    void disableFirewall() override {}

private:
    int status_;
};

// Builds the connection info a tunnel would report, with the stored ongoing id, the optional error
// and the fixed protocol "IKEV", and posts it on the state notification for the dashboard to
// receive.
void post(S state, std::shared_ptr<const AppError> error = nullptr) {
    ZevuTypes::ConnectionInfo info;
    info.state = state;
    info.connectionId = AppPreferences().onGoingConnectionId();
    info.error = std::move(error);
    info.selectedProtocol = "IKEV";
    NotificationCenter::defaultCenter().post(ZevuTypes::stateNotification, info);
}

// Moves the button's animation on, so its picture is the settled one rather than the first frame.
void settleAnimation(DashboardViewController& dashboard, double seconds) {
    // When the button has no animation view, nothing is advanced. Otherwise the player moves
    // forward by the given seconds, and update() asks the view to redraw at that point.
    if (auto* view = dashboard.connectButton()->animationView()) {
        view->player().advance(seconds);
        view->update();
    }
}

// `last` runs once the screen has settled, just before the picture: a connected time redoes its
// text when it comes into view, so the pictured times go in there.
QImage render(zevu::ZevuVPNState status, const std::function<void(DashboardViewController&)>& arrange,
              const std::function<void(DashboardViewController&)>& last = {}) {
    // The locations are stored before the window is built, so the dashboard reads them as it
    // opens.
    storeLocations();
    const AlertServices previous = AlertServices::installed();
    AlertServices services = previous;
    // The pictured state is turned into its raw integer, which FixedStatus then returns as the SDK
    // status for as long as these services are installed.
    services.vpn = std::make_shared<FixedStatus>(zevu::rawValue(status));
    AlertServices::install(services);
    // The dashboard as the main content shows it, beside the tab bar and over the world map.
    appkit::Window window(QSize(760, 500));
    auto* dashboard = showDashboardIn(window);
    if (!dashboard) return {};
    // The order is arrange, then settle, then `last`, then the picture, so whatever `last` writes
    // is not changed by the settling that comes before it.
    arrange(*dashboard);
    settle();  // the card's fades end
    if (last) last(*dashboard);
    QImage image = renderWindow(window);
    // Puts back the services that were installed before, so the next picture does not inherit the
    // fixed status.
    AlertServices::install(previous);
    return image;
}


// Disconnected with no posted state; the button's animation is moved on by one second.
QImage disconnected(Context&) {
    return render(zevu::ZevuVPNState::Disconnected, [](DashboardViewController& d) { settleAnimation(d, 1.0); });
}

QImage connecting(Context&) {
    // The request for Germany is posted first, then the Connecting state, in the order a user's
    // attempt would produce them.
    return render(zevu::ZevuVPNState::Connecting, [](DashboardViewController& d) {
        NotificationCenter::defaultCenter().post(ZevuTypes::connectionRequestedNotification, germany());
        post(S::Connecting);
        settleAnimation(d, 0.7);
    });
}

QImage connected(Context&) {
    // Connecting is posted before Connected, so the dashboard passes through both states just as a
    // real attempt does.
    return render(zevu::ZevuVPNState::Connected, [](DashboardViewController& d) {
        NotificationCenter::defaultCenter().post(ZevuTypes::connectionRequestedNotification, germany());
        post(S::Connecting);
        post(S::Connected);
        // The IP arrives in the user info under "ip", as a std::string, on the "FetchIP"
        // notification.
        NotificationCenter::defaultCenter().post("FetchIP", std::any(), UserInfo{{"ip", std::string("198.51.100.23")}});
        // Applied here and again as `last`: once while arranging and once after settling, just
        // before the picture.
        showConnectedToFrankfurt(d);
        settleAnimation(d, 2.0);
    }, showConnectedToFrankfurt);
}

QImage unableToConnect(Context&) {
    return render(zevu::ZevuVPNState::Disconnected, [](DashboardViewController& d) {
        // The error carries two action texts, set before it is posted with the UnableToConnect
        // state.
        auto error = std::make_shared<AppError>(AppError::makeFallback(5001));
        error->primaryCta = "Troubleshoot";
        error->secondaryCta = "Dismiss";
        post(S::UnableToConnect, error);
        settleAnimation(d, 1.0);
    });
}

// With `any` false, the stored recents are cleared. With `any` true, two are stored in this order:
// Berlin as a city, then Germany as a country.
void storeRecents(bool any) {
    PreservedPreferences preferences;
    if (!any) return preferences.setRecents(std::nullopt);
    preferences.setRecents(ZevuDataFetcherTypes::ServerList{
        std::make_shared<ZevuDataFetcherTypes::Server>("DE-BER", "Berlin", Type::City, "DE"), germany()});
}

// Clears the recents before rendering, so any recents left by an earlier shot are gone.
QImage recentsEmpty(Context&) {
    storeRecents(false);
    return render(zevu::ZevuVPNState::Disconnected, [](DashboardViewController& d) { settleAnimation(d, 1.0); });
}

// The recents are cleared again after the picture, so later shots start with none.
QImage recentsFilled(Context&) {
    storeRecents(true);
    QImage image = render(zevu::ZevuVPNState::Disconnected, [](DashboardViewController& d) { settleAnimation(d, 1.0); });
    storeRecents(false);
    return image;
}

// Takes the same steps as the connecting picture; only the registered name differs.
QImage cancelPane(Context&) {
    return render(zevu::ZevuVPNState::Connecting, [](DashboardViewController& d) {
        NotificationCenter::defaultCenter().post(ZevuTypes::connectionRequestedNotification, germany());
        post(S::Connecting);
        settleAnimation(d, 0.7);
    });
}

QImage connectionDetails(Context&) {
    return render(zevu::ZevuVPNState::Connected, [](DashboardViewController& d) {
        NotificationCenter::defaultCenter().post(ZevuTypes::connectionRequestedNotification, germany());
        post(S::Connecting);
        post(S::Connected);
        showConnectedToFrankfurt(d);
        // Opening the info card and settling come before connectionDetail() is asked for, since
        // the detail controller may be null until then; when it is null, the traffic and port
        // figures are skipped.
        d.connectionPanel()->model().toggleInfoCard();
        settle();
        if (auto* detail = d.connectionDetail()) {
            // Fixed traffic figures of 1,234,567 and 482,113, so the card does not depend on real
            // counters.
            detail->model().applyTraffic({1'234'567, 482'113});
            detail->model().showPortForwardingStatus(
                {ConnectionDetailModel::PortForwardingStatus::Kind::AllBlockedExpect, "51820, 51821"});
        }
        settleAnimation(d, 2.0);
    }, showConnectedToFrankfurt);
}

// The look this picture is taken in, and the other one.
appkit::Appearance pictureLook() { return appkit::Application::shared().effectiveAppearance(); }
void chooseLook(appkit::Appearance look) {
    // Stores 2 for Dark and 1 for any other look, then applies the look to the application as
    // well.
    AppPreferences().setAppearance(look == appkit::Appearance::Dark ? 2 : 1);
    appkit::Application::shared().setAppearance(look);
}
appkit::Appearance otherLook(appkit::Appearance look) {
    // Swaps Dark and Light; any other appearance value maps to Dark.
    return look == appkit::Appearance::Dark ? appkit::Appearance::Light : appkit::Appearance::Dark;
}

// The connected dashboard (with its details card open, or not) opened in the other look and
// switched to this picture's look while shown (as when the desktop turns dark with the window
// open): every card takes the new look.
QImage connectedLookSwitched(bool detailsOpen) {
    // The look is read before anything changes it. For a Light run, the dashboard opens in Dark
    // and is switched back to Light inside `last`.
    const appkit::Appearance look = pictureLook();
    chooseLook(otherLook(look));
    QImage image = render(zevu::ZevuVPNState::Connected, [detailsOpen](DashboardViewController& d) {
        NotificationCenter::defaultCenter().post(ZevuTypes::connectionRequestedNotification, germany());
        post(S::Connecting);
        post(S::Connected);
        showConnectedToFrankfurt(d);
        if (detailsOpen) {
            d.connectionPanel()->model().toggleInfoCard();
            settle();
            if (auto* detail = d.connectionDetail()) detail->model().applyTraffic({1'234'567, 482'113});
        }
        settleAnimation(d, 2.0);
    }, [look](DashboardViewController& d) {
        // The switch comes after settling, while the dashboard is on screen. The settle lets every
        // card take the new look, and the Frankfurt texts are then written again for the picture.
        chooseLook(look);
        settle();
        showConnectedToFrankfurt(d);
    });
    // Set again after rendering, because render returns early, without running `last`, when there
    // is no dashboard. The stored preference and the application then still end in the picture's
    // look.
    chooseLook(look);
    return image;
}

QImage leftPanel(Context&) {
    PreservedPreferences preferences;
    ZevuDataFetcherTypes::ServerList favourites{
        germany(), std::make_shared<ZevuDataFetcherTypes::Server>("FR-PAR", "Paris", Type::City, "FR"),
        std::make_shared<ZevuDataFetcherTypes::Server>("NL", "Netherlands", Type::Country, "NL")};
    // Stored favourites carry their flag, so their rows show the filled star.
    for (const auto& s : favourites) s->favorite = true;
    // Three favourites are stored, with their flags set just above, before the panel is built, so
    // it reads them when it appears.
    preferences.setFavorites(favourites);
    appkit::Window window(QSize(240, 260));
    auto* panel = new LeftPanelViewController;
    window.setContentViewController(panel);
    window.show();
    // viewWillAppear is called directly after show, then settled, so the panel loads the stored
    // favourites before the picture is taken.
    panel->viewWillAppear();
    settle();
    QImage image = renderWindow(window);
    // The favourites are cleared afterwards, so later shots start with none.
    preferences.setFavorites(std::nullopt);
    return image;
}

QImage leftPanelEmpty(Context&) {
    // The favourites are cleared first, and the window is shorter (160 rather than 260) because
    // there are no rows.
    PreservedPreferences().setFavorites(std::nullopt);
    appkit::Window window(QSize(240, 160));
    auto* panel = new LeftPanelViewController;
    window.setContentViewController(panel);
    window.show();
    panel->viewWillAppear();
    settle();
    return renderWindow(window);
}

// Each entry is a group name, a picture name and the function that draws it. The two look-switched
// entries pass false or true for the details card.
const Registration dashboardShots({
    {"dashboard", "disconnected", disconnected},
    {"dashboard", "connecting", connecting},
    {"dashboard", "connected", connected},
    {"dashboard", "error-bar", unableToConnect},
    {"dashboard", "recents-empty", recentsEmpty},
    {"dashboard", "recents", recentsFilled},
    {"dashboard", "cancel-pane", cancelPane},
    {"dashboard", "connection-details", connectionDetails},
    {"dashboard", "connected-look-switched", [](Context&) { return connectedLookSwitched(false); }},
    {"dashboard", "connection-details-look-switched", [](Context&) { return connectedLookSwitched(true); }},
    {"dashboard", "left-panel", leftPanel},
    {"dashboard", "left-panel-empty", leftPanelEmpty},
});

}  // namespace
}  // namespace morvex::shots
