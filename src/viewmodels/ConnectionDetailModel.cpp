/*
 * Backs the connection details card. Traffic totals arrive through `applyTraffic`, are formatted,
 * and land in the bound strings, and the SDK is told through `watchTraffic` whenever the card's
 * visibility changes. A port-forwarding load sets the loading flag, asks the service, and moves
 * the answer to the main thread. `handlePortForwardingResult` then turns the answer into a
 * `PortForwardingStatus`, and `showPortForwardingStatus` turns that into the card's text and
 * flags. The add-on buttons report their analytics and open member-area pages built from the
 * account's identity.
 */
#include "viewmodels/ConnectionDetailModel.h"

#include <QLocale>
#include <QPointer>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "alerts/AlertServices.h"
#include "api/Networking.h"
#include "model/WebLink.h"
#include "model/WebLinks.h"
#include "foundation/Bundle.h"
#include "viewmodels/MainThreadObserver.h"

namespace morvex {

namespace {
using Kind = ConnectionDetailModel::PortForwardingStatus::Kind;
}  // namespace

// Every key is read with `at`, so a missing key or a value of the wrong type throws. A status
// other than the three known strings throws `invalid_argument`, and the fields after it are left
// unread.
void from_json(const nlohmann::json& j, ConnectionDetailModel::PortForwardingResponseModel& m) {
    using Status = ConnectionDetailModel::PortForwardingResponseModel::Status;
    m.allOpened = j.at("open_all_ports").get<bool>();
    m.allBlocked = j.at("block_all_ports").get<bool>();
    m.blockAllExcept = j.at("block_all_ports_except").get<bool>();
    m.enabledPorts = j.at("ports").get<std::string>();
    const auto status = j.at("status").get<std::string>();
    if (status == "active") m.status = Status::Active;
    else if (status == "disabled") m.status = Status::Disabled;
    else if (status == "expired") m.status = Status::Expired;
    else throw std::invalid_argument("unknown port-forwarding status \"" + status + "\"");
    m.expiryDate = j.at("expiry_date").get<std::string>();
}

ConnectionDetailModel::ConnectionDetailModel(Collaborators collaborators, QObject* parent)
    : BaseViewModel(parent), c_(std::move(collaborators)) {}

// Turns the SDK's reporting off if the card was still shown. If it was already hidden, the guard
// in `setTrafficShown` sends nothing.
ConnectionDetailModel::~ConnectionDetailModel() { setTrafficShown(false); }

void ConnectionDetailModel::setTrafficShown(bool shown) {
    // Only real changes reach `watchTraffic`, so repeated calls with the same visibility do not
    // repeat the SDK call.
    if (shown == trafficShown_) return;
    trafficShown_ = shown;
    if (c_.watchTraffic) c_.watchTraffic(shown);
}

std::string ConnectionDetailModel::formatted(double value) {
    // NaN and the infinities print as "0" rather than "nan" or "inf".
    if (!std::isfinite(value)) return "0";
    // Two decimals, rounded half to even as the display has always done, then trailing zeros go.
    double scaled = std::nearbyint(value * 100.0);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", scaled / 100.0);
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // The separator follows the default `QLocale`, so under a comma locale "2.5" becomes "2,5".
    // The trimming above runs first because it looks for '.'.
    const QString point = QLocale().decimalPoint();
    if (point != QStringLiteral(".")) {
        const auto dot = s.find('.');
        if (dot != std::string::npos) s.replace(dot, 1, point.toStdString());
    }
    return s.empty() ? std::string("0") : s;
}

void ConnectionDetailModel::applyTraffic(const ZevuTypes::DataTransmission& totals) {
    const auto [in, out] = formatByteCount(totals.bitsIn, totals.bitsOut);
    // Under one kilobyte received there is nothing worth updating yet.
    if (in.unit == ByteCountUnit::B) return;
    dataIn = formatted(in.value);
    dataOut = formatted(out.value);
    dataInUnit = std::string(label(in.unit));
    dataOutUnit = std::string(label(out.unit));
}

void ConnectionDetailModel::loadPortForwardingStatus() {
    // The flag is raised before the early exits. `showPortForwardingStatus` lowers it again on
    // every path.
    loadingPortForwardingStatus = true;
    if (c_.user.isUserNotMigratedToFA()) return showPortForwardingStatus({Kind::FailedToLoad, {}});
    if (!c_.requestPortForwarding) return showPortForwardingStatus({Kind::FailedToLoad, {}});
    // An account with no username sends an empty one.
    const nlohmann::json parameters{{"username", c_.user.vpnUsername().value_or("")},
                                    {"uuid", c_.user.uuid()},
                                    {"addon_status", "port_forwarding"}};
    // The guard keeps an answer that arrives after the model has been destroyed from touching it.
    // Both the outer callback and the main-thread hop check it.
    QPointer<ConnectionDetailModel> self(this);
    c_.requestPortForwarding(parameters, [self](Result<PortForwardingResponseModel> result) {
        // The answer comes on the client's thread; the card's properties belong to the main one.
        dashboard::runOnMainThread(self.data(), [self, result = std::move(result)] {
            if (self) self->showPortForwardingStatus(self->handlePortForwardingResult(result));
        });
    });
}

void ConnectionDetailModel::retry() {
    c_.eventTracker.track(AnalyticsEvent::app_click_retry_firewall_policies);
    loadPortForwardingStatus();
}

ConnectionDetailModel::PortForwardingStatus ConnectionDetailModel::handlePortForwardingResult(
    const Result<PortForwardingResponseModel>& result) {
    if (!result) {
        const Error& error = result.error();
        c_.eventTracker.track(AnalyticsEvent::app_fail_get_firewall_policies,
                              Dictionary{{"reason", error.localizedDescription()}, {"api_error_code", error.code}});
        // A transport failure may pass; an answer the service gave but we cannot use will not.
        return {error.code < 0 ? Kind::Retry : Kind::FailedToLoad, {}};
    }
    c_.eventTracker.track(AnalyticsEvent::app_view_firewall_policies);
    const auto& answer = *result;
    // A "disabled" or "expired" policy shows the failed text even when it opens all ports.
    // `allOpened` is checked before `allBlocked`, so an answer with both flags set shows all
    // opened.
    if (answer.status != PortForwardingResponseModel::Status::Active) return {Kind::FailedToLoad, {}};
    if (answer.allOpened) return {Kind::AllOpened, {}};
    if (answer.allBlocked) return {Kind::AllBlocked, {}};
    return {Kind::AllBlockedExpect, answer.enabledPorts};
}

void ConnectionDetailModel::showPortForwardingStatus(const PortForwardingStatus& status) {
    switch (status.kind) {
    case Kind::AllOpened: portForwardingStatus = localized("connection.details.port.forwarding.all.opened"); break;
    case Kind::AllBlocked: portForwardingStatus = localized("connection.details.port.forwarding.all.blocked"); break;
    case Kind::FailedToLoad: portForwardingStatus = localized("connection.details.port.forwarding.failed.to.load"); break;
    case Kind::AllBlockedExpect: portForwardingStatus = status.ports; break;
    // Retry leaves the previous text in place and clears `portForwardingStatusUpdated`, so the
    // card can offer a retry instead of a result.
    case Kind::Retry:
        portForwardingStatusUpdated = false;
        loadingPortForwardingStatus = false;
        return;
    }
    portForwardingStatusUpdated = true;
    loadingPortForwardingStatus = false;
}

}  // namespace morvex

namespace morvex {

namespace {
Dictionary addonProperties(std::string_view addon) {
    return Dictionary{{"selected_interface_screen", "Dashboard"},
                      {"selected_interface", "connection_details"},
                      {"addon", std::string(addon)}};
}
}  // namespace

std::optional<std::string> ConnectionDetailModel::memberLink(std::string_view path) const {
    const auto method = c_.user.loginMethod();
    // The flag is absent when no login method is known, and true only for "email".
    const std::optional<bool> email = method ? std::optional<bool>(*method == "email") : std::nullopt;
    return c_.user.urlWithIdentityQuery(WebLink::Home, path, c_.user.vpnUsername().value_or(""), email, c_.user.uuid());
}

std::string ConnectionDetailModel::addonDetailsLink(std::string_view addon) {
    // Shown inside the add-on dialog: under a service override, the service's page.
    return webLinkWithQueryItems(WebHosts::inAppPagesSite() + "/applinks/addon-details?addon=" + std::string(addon));
}

std::optional<std::string> ConnectionDetailModel::buyPortForwarding() {
    // Without the add-on, only the details click is reported. The card then opens the add-on
    // dialog itself.
    if (!hasPortForwardingAddon()) {
        c_.eventTracker.track(AnalyticsEvent::app_click_addon_details, addonProperties("Port Forwarding"));
        return std::nullopt;
    }
    c_.eventTracker.track(AnalyticsEvent::app_click_addon, addonProperties("Port Forwarding"));
    std::optional<std::string> link = memberLink("/applinks/portforwarding");
    if (link && c_.openURL) c_.openURL(*link);
    return link;
}

std::optional<std::string> ConnectionDetailModel::getAddon(std::string_view addon, std::string_view memberPath) {
    c_.eventTracker.track(AnalyticsEvent::app_click_addon, addonProperties(addon));
    std::optional<std::string> link = memberLink(memberPath);
    // The address is returned even when `openURL` is not set and nothing was opened.
    if (link && c_.openURL) c_.openURL(*link);
    return link;
}

}  // namespace morvex
