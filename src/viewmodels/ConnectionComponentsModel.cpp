/*
 * Drives the dashboard's connection panel. Engine state reports, reachability, login changes and
 * user clicks become a PanelState published through `state`, and top bars are raised through
 * showBar. Each step copies state.value(), edits the copy and assigns it back, so each change is
 * one publish. The connected-time counter comes from a ConnectedTimeTicker, which is started on
 * Connected and stopped on disconnect, failure and destruction. A failure's error and analytics
 * properties are kept until the next Connected or Disconnected. They feed the unable-to-connect
 * bar and the troubleshoot request its primary button posts.
 */
#include "viewmodels/ConnectionComponentsModel.h"

#include <QLocale>
#include <algorithm>
#include <cctype>
#include <utility>
#include <QPointer>
#include <QUrl>

#include "alerts/Alert.h"
#include "catalog/CountryNames.h"
#include "viewmodels/MainTab.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "model/WebLink.h"
#include "model/WebLinks.h"
#include "state/AppManager.h"
#include "viewmodels/ConnectionLocationModel.h"
#include "viewmodels/DashboardText.h"

namespace morvex {

namespace {

// Raw SDK status values, compared with vpnStatus().
constexpr int kConnected = zevu::rawValue(zevu::ZevuVPNState::Connected);
constexpr int kConnecting = zevu::rawValue(zevu::ZevuVPNState::Connecting);
// Looked up when the user asks for help from the unable-to-connect bar.
constexpr std::int64_t kTroubleshootErrorCode = -408;

// The analytics properties that came with a failure: the user info's entries that are values.
std::optional<Dictionary> propertiesOf(const UserInfo& userInfo) {
    // An empty user info gives none rather than an empty dictionary; the trackers then start from
    // an empty one through value_or.
    if (userInfo.empty()) return std::nullopt;
    Dictionary properties;
    for (const auto& [key, value] : userInfo) {
        // std::any_cast needs the exact held type, so only Value, std::string, bool and
        // std::int64_t entries are kept. Example: a double or an int entry is skipped silently.
        if (const auto* v = std::any_cast<Value>(&value)) properties[key] = *v;
        else if (const auto* text = std::any_cast<std::string>(&value)) properties[key] = *text;
        else if (const auto* flag = std::any_cast<bool>(&value)) properties[key] = *flag;
        else if (const auto* number = std::any_cast<std::int64_t>(&value)) properties[key] = *number;
    }
    return properties;
}

// The whole text is one http or https link.
std::optional<std::string> wholeTextLink(const std::optional<std::string>& text) {
    // None, empty text and any text holding whitespace are refused before parsing, so a link with
    // words around it never passes.
    if (!text || text->empty()) return std::nullopt;
    for (unsigned char ch : *text)
        if (std::isspace(ch)) return std::nullopt;
    const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    // A link that parses but has no host is refused too.
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // The scheme is compared lower-cased, so upper-case schemes pass. The text itself is returned
    // unchanged.
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return *text;
}

std::string englishRegionName(std::string code) {
    // The code is upper-cased before the checks, so "us" and "US" give the same name. Anything
    // that is not two letters, or not a known territory, gives an empty string.
    std::ranges::transform(code, code.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (code.size() != 2) return {};
    const auto territory = QLocale::codeToTerritory(QString::fromStdString(code));
    if (territory == QLocale::AnyTerritory) return {};
    return QLocale::territoryToString(territory).toStdString();
}

}  // namespace

namespace {

// Forwards bar button clicks to the model. The QPointer makes a click that arrives after the model
// is destroyed do nothing.
class BarDelegate : public NotificationBarDelegate {
public:
    explicit BarDelegate(ConnectionComponentsModel* model) : model_(model) {}
    void notificationBarButtonClicked(NotificationBarAction action, const NotificationBarTypes::Notification& bar) override {
        if (model_) model_->notificationBarAction(action, bar);
    }

private:
    QPointer<ConnectionComponentsModel> model_;
};

}  // namespace

ConnectionComponentsModel::ConnectionComponentsModel(Collaborators collaborators, QObject* parent)
    : BaseViewModel(parent),
      c_(std::move(collaborators)),
      ticker_({c_.connectedSince, c_.now}, [this](const std::string& text) {
          // A tick whose text equals the shown one publishes nothing, so the first text from
          // start(), already set by startConnectionTimer, is not published twice.
          if (state.value().counterText == text) return;
          PanelState next = state.value();
          next.counterText = text;
          state = next;
      }) {
    // One delegate is shared by every bar this model raises; raise attaches it.
    barDelegate_ = std::make_shared<BarDelegate>(this);
    c_.services = AlertServices::completed(std::move(c_.services));
    if (c_.location) {
        locationSubscription_ = c_.location->location.observe([this](const ServerPtr& loaded) {
            // Only an arriving location is handled, never a reset to null. applyConnectedLocation
            // still checks the status and the connection identifier itself.
            if (loaded) applyConnectedLocation();
        });
    }
}

ConnectionComponentsModel::~ConnectionComponentsModel() { stopConnectionTimer(); }

// No VPN service reads as 0, neither connected nor connecting.
int ConnectionComponentsModel::vpnStatus() const { return c_.services.vpn ? c_.services.vpn->getCurrentVPNStatus() : 0; }

// ---- presentation ----

void ConnectionComponentsModel::apply(ZevuConnectionState shown) {
    PanelState s = state.value();
    // The header always follows the reported state, while the title folds unable-to-connect into
    // Disconnected. Redialing, Disconnecting and UnableToBrowse change only the header and keep
    // the rest of the panel.
    s.header = shown;
    switch (shown) {
    case ZevuConnectionState::Connected:
        s.title = shown;
        // The protocol text is read once, when Connected is applied.
        s.protocolText = connectedProtocolText();
        s.arrowVisible = false;
        s.ipRowVisible = true;
        s.fastestVisible = false;
        s.protocolVisible = true;
        s.bottomVisible = true;
        s.cancelVisible = false;
        s.statusKey = "disconnect";
        break;
    case ZevuConnectionState::Connecting:
        s.title = shown;
        s.arrowVisible = false;
        s.fastestVisible = false;
        s.protocolVisible = false;
        s.bottomVisible = false;
        s.cancelVisible = true;
        s.statusKey = "";
        break;
    case ZevuConnectionState::Disconnected:
    case ZevuConnectionState::UnableToConnect:
        s.title = ZevuConnectionState::Disconnected;
        // Disconnect and failure also close the info card and hide the recently-connected row.
        s.infoCardOpen = false;
        s.arrowVisible = true;
        s.ipRowVisible = false;
        s.fastestVisible = true;
        s.protocolVisible = false;
        s.bottomVisible = true;
        s.cancelVisible = false;
        s.recentlyConnectedVisible = false;
        s.recentlyConnectedEnabled = false;
        s.statusKey = "connect";
        break;
    case ZevuConnectionState::Redialing:
    case ZevuConnectionState::Disconnecting:
    case ZevuConnectionState::UnableToBrowse: break;
    }
    state = s;
}

std::string ConnectionComponentsModel::connectedProtocolText() const {
    // Without a connectionInfo source the text is empty. The dialed protocol wins over the
    // selected one.
    if (!c_.connectionInfo) return {};
    const auto info = c_.connectionInfo();
    return dashboard::protocolDisplayText(info.dialedProtocol.value_or(info.selectedProtocol));
}

std::string ConnectionComponentsModel::counterText() const {
    // Gives the same text the ticker makes, so the counter shows a value at once when it appears.
    return dashboard::connectedTimeText(c_.connectedSince ? c_.connectedSince() : std::nullopt, c_.now());
}

void ConnectionComponentsModel::startConnectionTimer() {
    PanelState s = state.value();
    s.counterVisible = true;
    s.counterText = counterText();
    state = s;
    ticker_.start();
}

void ConnectionComponentsModel::stopConnectionTimer() { ticker_.stop(); }

void ConnectionComponentsModel::refreshRecommendedServer(PanelState& s) const {
    // (server_ is assigned by the caller.)
    if (!server_) {
        // The caller sets server_ first. With no server the quick-connect name and flag are
        // cleared and the star shows unfilled.
        s.quickConnectName.clear();
        s.quickConnectFlag.clear();
        s.favoriteImage = "LocationsFavoriteUnfilled";
        return;
    }
    s.quickConnectName = dashboard::locationNameWithCode(*server_);
    s.quickConnectFlag = dashboard::flagImageName(server_->code);
    // Here the star follows the server's own favorite flag.
    s.favoriteImage = server_->favorite ? "LocationsFavoriteFilled" : "LocationsFavoriteUnfilled";
}

void ConnectionComponentsModel::applyConnectedLocation() {
    // Runs only while connected, and only when the loaded location belongs to the ongoing
    // connection. A location loaded for an earlier connection is ignored.
    if (!c_.location || vpnStatus() != kConnected) return;
    const auto& loaded = c_.location->location.value();
    const auto onGoing = c_.appPreferences.onGoingConnectionId();
    if (!loaded || c_.location->locationLoadedForId() != onGoing) return;
    const auto last = c_.appPreferences.lastConnection();
    // server_ comes from the last connection, while the name and flag shown come from the loaded
    // location.
    server_ = last ? last->server : nullptr;
    // Remembering the identifier stops zevuStateDidChange from asking for the location again
    // during the same connection.
    locationLoadedForId_ = onGoing;
    PanelState s = state.value();
    s.recentlyConnectedName = loaded->name;
    s.quickConnectFlag = dashboard::flagImageName(loaded->code);
    state = s;
}

void ConnectionComponentsModel::toggleInfoCard() {
    PanelState s = state.value();
    s.infoCardOpen = !s.infoCardOpen;
    state = s;
}

void ConnectionComponentsModel::closeInfoCard() {
    // Closing an already closed card publishes nothing.
    if (!state.value().infoCardOpen) return;
    PanelState s = state.value();
    s.infoCardOpen = false;
    state = s;
}

// ---- what the panel hears ----

void ConnectionComponentsModel::viewWillAppear() {
    // The expired bar is raised again each time the panel appears while the user is expired.
    if (isUserExpired()) raise(expiredBar());
    c_.preservedPreference.setIsFromDetail(false);
    // While connected or connecting, the panel keeps its content; only the detail flag above is
    // reset.
    if (isConnectedOrConnecting(vpnStatus())) return;
    server_ = c_.appPreferences.recommendedServer();
    PanelState s = state.value();
    refreshRecommendedServer(s);
    s.recentlyConnectedVisible = false;
    s.recentlyConnectedEnabled = false;
    state = s;
    apply(ZevuConnectionState::Disconnected);
    c_.preservedPreference.setIsAlreadyShownDetailScreen(false);
}

void ConnectionComponentsModel::zevuStateDidChange(const ZevuTypes::ConnectionInfo& info, const UserInfo& userInfo) {
    switch (info.state) {
    case ZevuConnectionState::Connected: {
        // Stopping before starting makes a repeated Connected report restart the counter from
        // connectedSince. It also drops any earlier failure.
        stopConnectionTimer();
        error_.reset();
        utcProperties_.reset();
        startConnectionTimer();
        if (c_.hideBar) c_.hideBar();
        apply(ZevuConnectionState::Connected);
        // The connected location is requested once per ongoing connection identifier.
        if (locationLoadedForId_ != c_.appPreferences.onGoingConnectionId()) {
            if (c_.location) {
                c_.location->getConnectedLocation();
                applyConnectedLocation();  // already loaded by the card
            }
        }
        // The reachability handler reconnects only while this flag is true.
        if (c_.services.appManager) c_.services.appManager->lastVPNStateConnected = true;
        return;
    }
    case ZevuConnectionState::Connecting: {
        // While the timer still runs, as when an attempt follows a live connection, the bar and
        // the error are kept.
        if (!isTimerRunning()) {
            if (c_.hideBar) c_.hideBar();
            error_.reset();
        }
        apply(ZevuConnectionState::Connecting);
        PanelState s = state.value();
        s.counterVisible = false;
        const auto onGoing = c_.appPreferences.onGoingConnectionId();
        // Repeated Connecting reports for the same identifier publish only the header and the
        // hidden counter. Example: identifiers a, a, b fill the location rows on the first a and
        // on b.
        if (connectingForId_ == onGoing) {
            state = s;
            return;
        }
        connectingForId_ = onGoing;
        // requestedServer_ is not cleared here, so a later attempt without a new request shows the
        // same server again.
        if (requestedServer_) {
            server_ = requestedServer_;
            s.recentlyConnectedVisible = true;
            s.recentlyConnectedEnabled = true;
            s.recentlyConnectedName = dashboard::locationNameWithCode(*server_);
            s.recentlyConnectedFlag = dashboard::flagImageName(server_->code);
            bool favorite = false;
            // The star is looked up by identifier in the preserved favorites; null entries are
            // skipped.
            for (const auto& f : c_.preservedPreference.favorites())
                if (f && f->id == server_->id) favorite = true;
            s.favoriteImage = favorite ? "LocationsFavoriteFilled" : "LocationsFavoriteUnfilled";
            s.quickConnectName = dashboard::locationDisplayName(*server_);
            s.quickConnectFlag = dashboard::flagImageName(server_->code);
        }
        state = s;
        return;
    }
    case ZevuConnectionState::Redialing: {
        // Redialing keeps the error and properties for a later failure or troubleshoot. It hides
        // the counter but does not stop the ticker.
        error_ = info.error;
        PanelState s = state.value();
        s.counterVisible = false;
        state = s;
        utcProperties_ = propertiesOf(userInfo);
        return;
    }
    case ZevuConnectionState::Disconnected: {
        // A clean disconnect drops the failure, hides the bar and dismisses whatever the panel
        // presented, then shows the recommended server.
        stopConnectionTimer();
        error_.reset();
        utcProperties_.reset();
        if (c_.hideBar) c_.hideBar();
        if (c_.dismissPresented) c_.dismissPresented();
        apply(ZevuConnectionState::Disconnected);
        c_.preservedPreference.setIsAlreadyShownDetailScreen(false);
        server_ = c_.appPreferences.recommendedServer();
        PanelState s = state.value();
        s.counterVisible = false;
        refreshRecommendedServer(s);
        state = s;
        return;
    }
    case ZevuConnectionState::UnableToConnect: {
        apply(ZevuConnectionState::UnableToConnect);
        c_.preservedPreference.setIsAlreadyShownDetailScreen(false);
        server_ = c_.appPreferences.recommendedServer();
        stopConnectionTimer();
        PanelState s = state.value();
        refreshRecommendedServer(s);
        s.counterVisible = false;
        state = s;
        // The error and properties are stored after the panel is reset; the bar and
        // startTroubleshoot read them.
        error_ = info.error;
        utcProperties_ = propertiesOf(userInfo);
        if (c_.firewallEnabled) {
            QPointer<ConnectionComponentsModel> self(this);
            // The firewall answer may come later; the QPointer drops it if the model is gone, and
            // a disabled firewall shows no alert.
            c_.firewallEnabled([self](bool enabled) {
                if (!self || !enabled) return;
                // The sheet counts down and reconnects by itself unless a button is pressed first.
                auto countdown = self->c_.makeCountdown ? self->c_.makeCountdown() : nullptr;
                Alert(self->c_.services).showIKSUTCAlert(std::move(countdown), self->c_.appPreferences,
                                                         self->c_.eventTracker);
            });
        }
        if (c_.dismissPresented) c_.dismissPresented();
        // An error with silentFailureCode raises no bar and tracks nothing. An error whose action
        // is ShowAdvanceScreen still raises the bar but skips the view-troubleshoot event.
        if (error_ && error_->code != silentFailureCode) {
            if (error_->action.value_or("") != rawValue(AppError::AppErrorAction::ShowAdvanceScreen))
                trackViewTroubleshoot("disconnected", false, utcProperties_);
            raise(unableToConnectBar(*error_));
        }
        return;
    }
    case ZevuConnectionState::Disconnecting:
    case ZevuConnectionState::UnableToBrowse: return;
    }
}

// Kept for the next Connecting report with a new connection identifier.
void ConnectionComponentsModel::connectionRequested(ServerPtr server) { requestedServer_ = std::move(server); }

void ConnectionComponentsModel::networkReachabilityChanged(bool reachable) {
    // While connecting, reachability reports are ignored entirely, networkLost_ included.
    if (vpnStatus() == kConnecting) return;
    if (!reachable) {
        // Each loss report raises the no-internet bar again.
        networkLost_ = true;
        raise(noInternetBar());
        return;
    }
    if (c_.hideBar) c_.hideBar();
    // Only a return of the network reconnects: the monitor also reports "reachable" when the
    // tunnel's own interface comes up, and reconnecting then would tear down a working tunnel
    // again and again.
    const bool returned = std::exchange(networkLost_, false);
    // Example: a loss, then reachable with lastVPNStateConnected true, reconnects once; a second
    // reachable finds networkLost_ already false and does nothing.
    if (!returned || !c_.services.appManager || !c_.services.appManager->lastVPNStateConnected) return;
    // The ongoing identifier is set before the reconnect, so the Connecting that follows is
    // compared against it.
    c_.appPreferences.setOnGoingConnectionId(connectionIdNow());
    if (c_.services.vpn) {
        c_.services.vpn->setDoCheckInternetConnectivity(false);
        c_.services.vpn->reconnectVPN();
    }
}

void ConnectionComponentsModel::fetchIP(const std::optional<std::string>& ip) {
    const auto last = c_.appPreferences.lastConnection();
    // Without a last connection the code is empty, so englishRegionName gives an empty string as
    // the fallback for countryDisplayName. Until an address arrives, the fetching text follows the
    // dash.
    const std::string code = last && last->server ? last->server->code : std::string();
    const std::string region = countryDisplayName(code, englishRegionName(code));
    PanelState s = state.value();
    s.quickConnectName = region + " - " + ip.value_or(localized("connection.ip.fetching"));
    state = s;
}

void ConnectionComponentsModel::loginChanged(bool loggedIn) {
    // Only a logout hides the bar; a login leaves it.
    if (!loggedIn && c_.hideBar) c_.hideBar();
}

void ConnectionComponentsModel::accountSwitched() {
    if (c_.hideBar) c_.hideBar();
}

// ---- what the user does ----

void ConnectionComponentsModel::recommendedLocationClicked() {
    const int status = vpnStatus();
    // A click while connected disconnects and a click while connecting cancels. Either way the
    // flag is cleared, even when no VPN service exists.
    if (status == kConnected || status == kConnecting) {
        if (c_.services.vpn) {
            if (status == kConnected) c_.services.vpn->disconnectVPN();
            else c_.services.vpn->cancelVPN();
        }
        if (c_.services.appManager) c_.services.appManager->lastVPNStateConnected = false;
        return;
    }
    // A refusing gate returns silently; an empty gate lets the connect go ahead.
    if (c_.accountGate && !c_.accountGate()) return;
    if (c_.connectToRecommendedServer) c_.connectToRecommendedServer();
}

void ConnectionComponentsModel::showLocationScreen() {
    // The location list is not opened while connected or connecting.
    if (isConnectedOrConnecting(vpnStatus())) return;
    NotificationCenter::defaultCenter().post(kAppShowControllerNotification, MainTab::Locations);
}

void ConnectionComponentsModel::favoriteClicked() {
    if (!server_) return;
    bool favorite = false;
    // Favorite state comes from the preserved favorites. The star is set to the opposite at once,
    // without waiting for SavedLocations.
    for (const auto& f : c_.preservedPreference.favorites())
        if (f && f->id == server_->id) favorite = true;
    if (!favorite) c_.savedLocations.addToFavorites(server_, SavedLocations::FavoriteSource::Connecting);
    else c_.savedLocations.removeFromFavorites(server_);
    PanelState s = state.value();
    s.favoriteImage = !favorite ? "LocationsFavoriteFilled" : "LocationsFavoriteUnfilled";
    state = s;
}

// ---- bars ----

ConnectionComponentsModel::Bar ConnectionComponentsModel::expiredBar() const {
    Bar bar;
    bar.id = expiredBarId;
    bar.message = localized("user.subscription.expired.message");
    bar.primaryButtonTitle = localized("renew.now");
    // Marks the bar as the expiry bar; its primary button opens the renewal page.
    bar.isFromExpire = true;
    return bar;
}

ConnectionComponentsModel::Bar ConnectionComponentsModel::noInternetBar() {
    Bar bar;
    bar.id = noInternetBarId;
    bar.message = localized("no.internet");
    return bar;
}

ConnectionComponentsModel::Bar ConnectionComponentsModel::unableToConnectBar(const AppError& error) {
    Bar bar;
    bar.id = unableToConnectBarId;
    bar.title = localized("cannot.connect");
    // A helper refusal's own text wins. Otherwise the message key is "error." plus the code, so
    // code 12 looks up "error.12". Button titles are the error's calls to action and may be
    // absent.
    bar.message = error.helperRefusal ? AppError::helperRefusalText(*error.helperRefusal)
                                      : localized("error." + std::to_string(error.code));
    bar.primaryButtonTitle = error.primaryCta;
    bar.secondaryButtonTitle = error.secondaryCta;
    return bar;
}

void ConnectionComponentsModel::raise(const Bar& request) {
    Bar bar = request;
    // Every raised bar carries the shared delegate, so its buttons reach notificationBarAction.
    // The view event is tracked even when no showBar is set.
    bar.delegate = barDelegate_;
    trackTopbarShown(bar);
    if (c_.showBar) c_.showBar(bar);
}

void ConnectionComponentsModel::notificationBarAction(BarControl control, const Bar& bar) {
    // Missing button titles are tracked as empty strings.
    const std::string primary = bar.primaryButtonTitle.value_or("");
    const std::string secondary = bar.secondaryButtonTitle.value_or("");
    // Only the unable-to-connect and expiry bars react; clicks on any other bar do nothing.
    if (bar.id == unableToConnectBarId) {
        switch (control) {
        case BarControl::primary:
            c_.eventTracker.track(AnalyticsEvent::app_click_topbar_primary_cta,
                                  Dictionary{{"title", primary}, {"action", "troubleshoot"}});
            // Only the primary button starts troubleshooting; secondary and close only track a
            // cancel.
            return startTroubleshoot();
        case BarControl::secondary:
            c_.eventTracker.track(AnalyticsEvent::app_click_topbar_secondary_cta,
                                  Dictionary{{"title", secondary}, {"action", "troubleshoot"}});
            return trackCancelTroubleshoot(utcProperties_);
        case BarControl::close:
            trackTopbarClosed(bar.title + " " + bar.message, primary, secondary);
            return trackCancelTroubleshoot(utcProperties_);
        }
    } else if (bar.id == expiredBarId) {
        switch (control) {
        case BarControl::primary: return openRenewalPage();
        // The expiry bar's secondary button does nothing.
        case BarControl::secondary: return;
        case BarControl::close:
            trackTopbarClosed(bar.title + " " + bar.message, primary, secondary);
            return trackCancelTroubleshoot(utcProperties_);
        }
    }
}

void ConnectionComponentsModel::startTroubleshoot() {
    // The attempt is cancelled and the flag cleared first, so a later reachability change does not
    // reconnect.
    if (c_.services.vpn) c_.services.vpn->cancelVPN();
    if (c_.services.appManager) c_.services.appManager->lastVPNStateConnected = false;
    // The record looked up for the fixed code decides the route. Action "troubleshoot" posts the
    // request, with the properties (empty when none) and the error when there is one. Otherwise
    // the record's url is opened only when it is one whole link, and in any other case nothing
    // happens.
    const AppError record = AppError::lookup(kTroubleshootErrorCode, false);
    if (record.action.value_or("") == "troubleshoot") {
        trackStartTroubleshoot("connecting", "troubleshoot", utcProperties_);
        UserInfo request;
        request["utcProperties"] = utcProperties_.value_or(Dictionary{});
        if (error_) request["error"] = *error_;
        NotificationCenter::defaultCenter().post(requestTroubleshootNotification, request);
        return;
    }
    if (const auto link = wholeTextLink(record.url)) {
        trackStartTroubleshoot("connecting", "support", utcProperties_);
        if (c_.services.openURL) c_.services.openURL(*link);
    }
}

// ---- the model's own ----

bool ConnectionComponentsModel::isUserExpired() const { return c_.user.status() == User::Status::Expired; }

void ConnectionComponentsModel::trackViewTroubleshoot(std::string_view vpnState, bool timeout,
                                                      const std::optional<Dictionary>& properties) {
    // The failure's properties come first, and the tracker's own keys overwrite entries of the
    // same name.
    Dictionary p = properties.value_or(Dictionary{});
    p["vpn_state"] = std::string(vpnState);
    p["is_timeout"] = timeout;
    c_.eventTracker.track(AnalyticsEvent::app_view_troubleshoot, p);
}

void ConnectionComponentsModel::trackStartTroubleshoot(std::string_view vpnState, std::string_view action,
                                                       const std::optional<Dictionary>& properties) {
    Dictionary p = properties.value_or(Dictionary{});
    p["vpn_state"] = std::string(vpnState);
    p["action"] = std::string(action);
    c_.eventTracker.track(AnalyticsEvent::app_start_troubleshoot, p);
}

void ConnectionComponentsModel::trackCancelTroubleshoot(const std::optional<Dictionary>& properties) {
    Dictionary p = properties.value_or(Dictionary{});
    p["source"] = std::string("topbar");
    c_.eventTracker.track(AnalyticsEvent::app_cancel_troubleshoot, p);
}

void ConnectionComponentsModel::trackTopbarShown(const Bar& bar) {
    // The message joins title and message with a space, so a bar without a title is tracked with a
    // leading space.
    c_.eventTracker.track(AnalyticsEvent::app_view_topbar,
                          Dictionary{{"message", bar.title + " " + bar.message},
                                     {"primary_cta_title", bar.primaryButtonTitle.value_or("")},
                                     {"secondary_cta_title", bar.secondaryButtonTitle.value_or("")},
                                     {"persistent", bar.closeable}});
}

void ConnectionComponentsModel::trackTopbarClosed(std::string_view message, std::string_view primaryTitle,
                                                  std::string_view secondaryTitle) {
    c_.eventTracker.track(AnalyticsEvent::app_click_close_topbar,
                          Dictionary{{"message", std::string(message)},
                                     {"primary_cta_title", std::string(primaryTitle)},
                                     {"secondary_cta_title", std::string(secondaryTitle)}});
}

std::string ConnectionComponentsModel::renewalPage() {
    // The renewal path on the web site host is passed through webLinkWithQueryItems before it is
    // opened.
    return webLinkWithQueryItems(WebHosts::webSite() + "/us/en/home/renewal");
}

void ConnectionComponentsModel::openRenewalPage() {
    // Without an openURL service the renewal page is not opened.
    if (c_.services.openURL) c_.services.openURL(renewalPage());
}

}  // namespace morvex
