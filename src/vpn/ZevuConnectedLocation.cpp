// The dedicated-IP ping, the connected-location answer and the firewall query.
#include <limits>

#include "catalog/CountryNames.h"
#include "foundation/Dispatch.h"
#include "vpn/Zevu.h"

namespace morvex {

using ServerType = ZevuDataFetcherTypes::ServerType;

// The ping works on a copy of the stored dedicated server, and that copy is written back only from
// the success path. A missing server or manager returns before any SDK call, so the completion is
// never invoked in that case.
void Zevu::pingDedicatedIPServer(std::function<void(std::optional<Error>)> completion) {
    auto server = preservedPreferences.dedicatedServer();
    if (!server || !zevuManager) return;
    // The ping targets the first host's DNS name when the server has a non-empty host list, and
    // otherwise its single host field. The server's IP is set on the ping separately.
    const std::string address = server->hosts && !server->hosts->empty() ? server->hosts->front().dns : server->host;
    zevu::ZevuDedicatedIPServerPing ping(address);
    ping.setServerIP(server->ip);
    // The SDK answers later, so the handler captures a copy of this Zevu rather than `this`. The
    // copy's stores are the same shared ones.
    Zevu self = *this;
    zevuManager->pingDedicatedIPServer(
        ping,
        [self, server, completion](std::optional<zevu::ZevuDedicatedIPServerPing> answer) mutable {
            server->latency = answer && answer->latency() ? *answer->latency() : std::numeric_limits<std::int64_t>::max();
            self.preservedPreferences.setDedicatedServer(server);
            if (completion) completion(std::nullopt);
        },
        [completion](std::optional<Error> error) {
            if (completion) completion(error);
        });
}

void Zevu::getConnectedLocation(const std::optional<zevu::ZevuLocation>& location,
                                const ConnectedInfoCompletion& completion) {
    const auto stored = appPreference.lastConnection();
    // The stored record is rebuilt only when it has a server and the answer names a country.
    // Otherwise the stored record stays as it is, and only the info below is built.
    if (stored && stored->server && location && location->country) {
        const auto& old = *stored->server;
        const auto& country = *location->country;
        ServerPtr rebuilt;
        // Any other type leaves `rebuilt` null, so nothing is stored and no NAS mismatch is
        // tracked.
        switch (old.type) {
        case ServerType::DedicatedIp:
            rebuilt = std::make_shared<Server>(old.id, old.ip, ServerType::DedicatedIp, old.code);
            break;
        case ServerType::City:
            rebuilt = std::make_shared<Server>(old.id, old.name, ServerType::City, old.code);
            break;
        case ServerType::Country: {
            // Named in the user's language, as the lists name it: the SDK answers in English.
            const std::string code = country.country.value_or(old.id);
            const std::string name = country.name ? countryDisplayName(code, *country.name) : std::string(old.name);
            rebuilt = std::make_shared<Server>(code, name, old.type, country.country.value_or(old.code));
            break;
        }
        default: break;
        }
        if (rebuilt) {
            // The constructors do not take these fields, so they are copied over to survive the
            // rebuild.
            rebuilt->latency = old.latency;
            rebuilt->p2p = old.p2p;
            rebuilt->quantumResistant = old.quantumResistant;
            rebuilt->host = old.host;
            rebuilt->hosts = old.hosts;
            rebuilt->ip = old.ip;
            // Favourite is recomputed by the rebuilt id, because the country may differ from the
            // stored one.
            for (const auto& f : preservedPreferences.favorites())
                if (f && f->id == rebuilt->id) rebuilt->favorite = true;
            auto record = *stored;
            record.server = rebuilt;
            // An answer without a server clears the stored NAS identifier.
            record.nasIdentifier = location->server ? location->server->nasIdentifier : std::nullopt;
            appPreference.setLastConnection(record);
            // Appearing, disappearing or changed NAS values all count as a mismatch. Each side is
            // added to the properties only when it is present.
            if (record.nasIdentifier != stored->nasIdentifier) {
                Dictionary properties{{"via", "Get Connected Location"}};
                if (stored->nasIdentifier) properties["connected_NAS"] = *stored->nasIdentifier;
                if (record.nasIdentifier) properties["returned-NAS"] = *record.nasIdentifier;
                eventTracker.track(AnalyticsEvent::app_detect_ip_mismatch, properties);
            }
        }
    }
    // The info is delivered whether or not the record was rebuilt.
    ConnectedInfo info;
    info.locationName = connectedLocationName(location);
    info.isoCode = connectedIsoCode(location);
    info.ip = location ? location->ip : std::nullopt;
    if (completion) completion(info);
}

void Zevu::connectedLocationFailed(const std::optional<Error>& error, const ConnectedInfoCompletion& completion) {
    const Error e = error ? *error
                          : Error(std::string(errorDomain), connectedLocationFailedCode,
                                  "ZevuSDK failed to fetch connected location.");
    eventTracker.track(AnalyticsEvent::app_fail_get_connected_location, Dictionary{{"error", e.localizedDescription()}});
    if (completion) completion(std::unexpected(e));
}

std::string Zevu::connectedLocationName(const std::optional<zevu::ZevuLocation>& location) {
    const auto detail = user.dedicatedIPDetail();
    // The user's dedicated IP wins over city and country, so such a location is named by its
    // address.
    if (location && detail && location->ip == detail->ip) return detail->ip;
    if (location) {
        const auto code = location->country ? location->country->country : std::nullopt;
        // Example: city "Paris" with code "FR" gives "Paris, FR"; without a code it gives just
        // "Paris".
        if (location->city && location->city->name) return *location->city->name + (code ? ", " + *code : "");
        if (location->country && location->country->name) return *location->country->name;
    }
    eventTracker.track(AnalyticsEvent::app_fail_get_connected_location,
                       Dictionary{{"error", "City/Country object not available"}});
    return "";
}

std::optional<std::string> Zevu::connectedIsoCode(const std::optional<zevu::ZevuLocation>& location) const {
    if (!location) return std::nullopt;
    const auto countryCode = location->country ? location->country->country : std::nullopt;
    // Only the user's dedicated IP takes its code from the dedicated-IP detail rather than from
    // the answer's country.
    if (const auto detail = user.dedicatedIPDetail(); detail && location->ip == detail->ip) {
        // Read afresh: a sign-out meanwhile leaves the location's own code.
        if (auto again = User().dedicatedIPDetail()) return again->iso;
        return countryCode;
    }
    return countryCode;
}

void HelperComunicator::isAnyFirewallEnabled(bool ask, std::function<void(bool)> completion) const {
    if (!ask) {
        if (completion) completion(false);
        return;
    }
    // The query may answer on any thread, so the result is moved to the main queue before the
    // completion runs.
    query([completion](bool enabled) {
        DispatchQueue::main().async([completion, enabled] {
            if (completion) completion(enabled);
        });
    });
}

}  // namespace morvex
