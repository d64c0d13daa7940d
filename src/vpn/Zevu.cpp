/*
 * Drives VPN connections for the app and reports on them: it reads the current connection, fetches
 * and stores the recommended location, and turns a location request into dialled SDK properties.
 * Each connect entry point hops to the main queue, routes the server by type to the country, city
 * or dedicated-IP builder, then passes through connect and connectOnMain, whose checks must all
 * pass before dial hands the properties to the SDK. dial records the attempt (ongoing id, last
 * connection) in AppPreferences before dialling, and its completion and error blocks return to the
 * main queue to report or undo that record. Callbacks capture copies of the facade, not `this`,
 * and share state only through the preference stores, the SDK manager and the notification center.
 */
#include "vpn/Zevu.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <mutex>

#include "alerts/Alert.h"
#include "api/Networking.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "model/BundleInfo.h"
#include "state/CountryCache.h"
#include "state/StoredServers.h"
#include "state/StoredValueCoding.h"
#include "vpn/ConnectAttemptProperties.h"
#include "vpn/StateListener.h"
#include "zevu/ExtensionManager.h"

namespace morvex {

namespace {

using zevu::ZevuProperties;
using zevu::ZevuProtocol;

// With no QCoreApplication there is no main thread to hop to, so every caller counts as on it and
// runs inline.
bool onMainThread() {
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Builds the Error handed to an ErrorHandler when an attempt is refused; the domain view is copied
// into an owned string.
Error refusal(std::string_view domain, int code, std::string message) {
    return Error(std::string(domain), code, std::move(message));
}

std::string protocolWord(VPNProtocol p) { return std::string(rawValue(p)); }

// "Automatic" takes precedence over whatever protocol is stored as selected.
std::string selectedProtocolName(const PreservedPreferences& prefs) {
    return prefs.automaticProtocol() ? std::string("Automatic") : protocolWord(prefs.selectedProtocol());
}

// The cached SDK country list (CountryCache); empty when absent.
std::vector<zevu::ZevuCountry> storedCountries() {
    // With no cache, connectToCity finds no city and dials nothing.
    return CountryCache::decoded<zevu::ZevuCountry>().value_or(std::vector<zevu::ZevuCountry>{});
}

// Runs `block` on the main queue; at once when already there.
void onMain(std::function<void()> block) {
    if (onMainThread()) block();
    else DispatchQueue::main().async(std::move(block));
}

}  // namespace

Zevu::Zevu(std::shared_ptr<zevu::ZevuManager> manager, ErrorSender sentry_, ZevuDataFetcher fetcher, User user_,
           AppPreferences appPreference_, EventTracker eventTracker_, PreservedPreferences preservedPreferences_,
           NetworkingProtocol* networking)
    : zevuManager(std::move(manager)),
      sentry(sentry_),
      zevuDataFetcher(fetcher),
      user(std::move(user_)),
      appPreference(std::move(appPreference_)),
      eventTracker(std::move(eventTracker_)),
      preservedPreferences(std::move(preservedPreferences_)),
      networkingManager(networking),
      isNetworkReachable([] {
          // Only an explicit notReachable status counts as offline, so an unknown status lets
          // connectOnMain go on.
          return Networking::shared().reachablityManager.status() != NetworkReachabilityManager::Status::notReachable;
      }) {}

// ---- facts ----

ZevuTypes::ConnectionInfo Zevu::currentConnectionInfo() const {
    // The state comes from this facade's manager (status 0 when there is none), while the details
    // below come from the SDK's shared instance.
    ConnectionInfo info;
    info.state = connectionStateFromVPNStatus(zevuManager ? zevuManager->getCurrentVPNStatus() : 0);
    info.connectionId = appPreference.onGoingConnectionId();
    auto shared = zevu::ZevuManager::sharedInstance();
    auto details = shared ? shared->zevuConnectionDetails() : nullptr;
    // Without details the text fields are emptied and both flags cleared; cancelled and
    // manualDisconnection keep their constructed values.
    if (!details) {
        info.connectedTo = info.connectedIp = info.connectionDns = info.dialedProtocol = std::string();
        info.selectedProtocol = "";
        info.quantumResistentServer = info.obfuscationEnabled = false;
        return info;
    }
    std::string where;
    // A named city reads "city, country", for example "Paris" with country "France" gives "Paris,
    // France"; without a city name the country alone is used, or an empty string.
    if (details->city && details->city->name) {
        where = *details->city->name;
        if (details->city->country) where += ", " + *details->city->country;
    } else {
        where = details->country.value_or("");
    }
    info.connectedTo = where;
    info.connectedIp = details->serverIp;
    info.cancelled = details->isCancelled;
    info.manualDisconnection = details->isDisconnectedManually;
    info.connectionDns = details->serverAddress;
    info.selectedProtocol = selectedProtocolName(preservedPreferences);
    // dialedProtocol stays as constructed when the details carry no protocol.
    if (details->protocol) info.dialedProtocol = details->protocol->protocol();
    info.quantumResistentServer = details->isDialedWithQuantumResistantServer;
    info.obfuscationEnabled = details->IsDialedWithOVPNObfuscatedServer;
    return info;
}

std::optional<std::string> Zevu::lastConnectionCountryCode() const {
    auto last = appPreference.lastConnection();
    // No stored last connection, or one without a server, has no country code.
    if (!last || !last->server) return std::nullopt;
    return last->server->code;
}

// ---- the recommended location ----

void Zevu::updateRecommendedLocation() {
    // No fetch while connected, or when there is no manager to ask.
    if (!zevuManager || zevuManager->getCurrentVPNStatus() == zevu::rawValue(zevu::ZevuVPNState::Connected)) return;
    // The callbacks hold this copy, not `this`, so they stay valid after the calling facade is
    // gone.
    Zevu self = *this;
    zevuManager->getRecommendedLocation(
        [self](std::optional<zevu::ZevuLocation> location) {
            // The result is handled on the main queue, where the stored recommendation is written
            // and posted.
            onMain([self, location]() mutable {
                // Every failure path clears the stored recommendation, posts a null server so
                // listeners drop theirs, and tracks the failure.
                auto clear = [&] {
                    setEncodedServer(self.appPreference.defaults(), nullptr, AppPreferences::Key::recommendedServer);
                    NotificationCenter::defaultCenter().post(ZevuTypes::recommendedServerUpdatedNotification, ServerPtr());
                    self.recommendedLocationFailed();
                };
                if (!location) {
                    log::print("[RECOMMENDED LOCATION] ERROR 1");
                    return clear();
                }
                log::print("[RECOMMENDED LOCATION] UPDATED SUCCESSFUL");
                ServerPtr server;
                if (location->city) {
                    const auto& city = *location->city;
                    // A city lacking its name or its country clears the recommendation instead of
                    // storing a partial server.
                    if (!city.country || !city.name) return clear();
                    // A city server takes the city id as text for its id, which is what
                    // isSameServer and citiesMatchingServer compare against.
                    server = std::make_shared<Server>(std::to_string(city.cityId), *city.name,
                                                      ZevuDataFetcherTypes::ServerType::City, *city.country);
                } else {
                    // A country needs both its code and its name; the code becomes the server's id
                    // and its code alike.
                    if (!location->country || !location->country->country || !location->country->name) return clear();
                    const auto& c = *location->country;
                    server = std::make_shared<Server>(*c.country, *c.name, ZevuDataFetcherTypes::ServerType::Country,
                                                      *c.country);
                }
                // The favourite flag is set when any stored favourite has the same id; null
                // favourites are skipped.
                for (const auto& f : self.preservedPreferences.favorites())
                    if (f && f->id == server->id) server->favorite = true;
                self.eventTracker.track(AnalyticsEvent::app_recommended_location_response,
                                        Dictionary{{"succeed", true}, {"name", server->name}});
                setEncodedServer(self.appPreference.defaults(), server, AppPreferences::Key::recommendedServer);
                NotificationCenter::defaultCenter().post(ZevuTypes::recommendedServerUpdatedNotification, server);
            });
        },
        [self](std::optional<Error>) {
            // The error value is ignored: this path logs and tracks the failure but leaves the
            // stored recommendation untouched.
            onMain([self]() mutable {
                log::print("[RECOMMENDED LOCATION] ERROR 2");
                self.recommendedLocationFailed();
            });
        });
}

void Zevu::recommendedLocationFailed() {
    // A failure is tracked with an empty name so the event keeps the same keys as a success.
    eventTracker.track(AnalyticsEvent::app_recommended_location_response, Dictionary{{"succeed", false}, {"name", ""}});
}

// ---- connect entry points ----

void Zevu::quickConnect(ConnectVia connectVia, SelectedInterfaceScreen screen, ConnectionInitiatedBy initiator,
                        SelectedInterface selectedInterface, bool checkBusy, ErrorHandler onError) {
    // Off the main thread the whole call is re-posted there on a copy of the facade, with the same
    // arguments.
    if (!onMainThread()) {
        Zevu self = *this;
        return DispatchQueue::main().async([=]() mutable {
            self.quickConnect(connectVia, screen, initiator, selectedInterface, checkBusy, std::move(onError));
        });
    }
    // The request names the recommended location itself (a country or a city, with its own code),
    // so that what is kept of it (the last connection, the recents) shows its flag and can be
    // dialled again, switched from or reconnected on another protocol. Without a recommendation it
    // is a smart connection to nowhere in particular.
    const auto recommended = appPreference.recommendedServer();
    // The stored recommendation is copied into a new Server, so flags set on the request do not
    // alter the stored one; without one, a FastestServer with empty id, name and code is used.
    auto server = recommended ? std::make_shared<Server>(*recommended)
                              : std::make_shared<Server>("", "", ZevuDataFetcherTypes::ServerType::FastestServer, "");
    // Listeners hear of the request before any check in connectOnMain can refuse it.
    NotificationCenter::defaultCenter().post(connectionRequestedNotification, server);
    // Fixed to IPSEC with the Fastest and LeastLoaded tags; these properties never pass through
    // configureProperties, so the protocol policy and filters are not applied.
    auto properties = ZevuProperties::initWithProtocol(
        ZevuProtocol("IPSEC"),
        {zevu::rawValue(zevu::ZevuSmartConnectTag::Fastest), zevu::rawValue(zevu::ZevuSmartConnectTag::LeastLoaded)});
    LastConnection record{selectedInterface, connectVia, screen, initiator, server, "", false, false};
    // The connection is always made as SmartConnect, whatever connectVia the caller passed; the
    // caller's value survives only in the record.
    connect(std::move(properties), ConnectVia::SmartConnect, record, checkBusy, std::move(onError));
}

void Zevu::logQuickConnectError(const std::optional<Error>& error) {
    // A null error means success and logs nothing.
    if (error) log::print("Quick connect connection error: " + error->localizedDescription());
}

void Zevu::connectToLocation(const ServerPtr& server, ConnectVia connectVia, SelectedInterfaceScreen screen,
                             ConnectionInitiatedBy initiator, SelectedInterface selectedInterface,
                             bool allowProtocolFallback, bool checkBusy, ErrorHandler onError) {
    // Same main-queue hop as quickConnect, on a copy of the facade.
    if (!onMainThread()) {
        Zevu self = *this;
        return DispatchQueue::main().async([=]() mutable {
            self.connectToLocation(server, connectVia, screen, initiator, selectedInterface, allowProtocolFallback,
                                   checkBusy, std::move(onError));
        });
    }
    // A smart connection kept from before quick connects named their location (a recent, a last
    // connection) dials the location it went to, as the lists would, with the protocol policy and
    // the switch-server and personal filters; one the catalogue does not know is a quick connect.
    if (server && server->type == ZevuDataFetcherTypes::ServerType::FastestServer) {
        // A smart connection the catalogue can name is dialled again as that named location
        // through this same method.
        if (auto named = zevuDataFetcher.locationOfSmartConnection(*server))
            return connectToLocation(named, connectVia, screen, initiator, selectedInterface, allowProtocolFallback,
                                     checkBusy, std::move(onError));
        // The caller's connectVia is replaced by SmartConnect here as well.
        return quickConnect(ConnectVia::SmartConnect, screen, initiator, selectedInterface, checkBusy, std::move(onError));
    }
    // Posted even for a null server, which then ends the request without calling onError.
    NotificationCenter::defaultCenter().post(connectionRequestedNotification, server);
    if (!server) return;
    // This record is what dial stores as the last connection and what handleConnected later reads.
    LastConnection record{selectedInterface, connectVia, screen, initiator, server, "", false, false};
    using Type = ZevuDataFetcherTypes::ServerType;
    switch (server->type) {
    case Type::Country:
        // The catalogue names the country to dial; a cache without it dials nothing.
        if (auto country = zevuDataFetcher.resolveCountry(*server))
            connectToCountry(*country, record, checkBusy, std::move(onError));
        return;
    case Type::City: return connectToCity(server, record, checkBusy, std::move(onError));
    case Type::DedicatedIp:
        // A dedicated IP without hosts passes an empty list to connectToDedicatedIP.
        return connectToDedicatedIP(server->hosts.value_or(std::vector<DedicatedIPHost>{}), record,
                                    allowProtocolFallback, checkBusy, std::move(onError));
    case Type::FastestServer:  // dialled above
    // Shortcuts dial nothing and do not call onError.
    case Type::Shortcut: return;
    }
}

void Zevu::connectToLocation(const ConnectRequest& request, ErrorHandler onError) {
    connectToLocation(request.server, request.connectVia, request.selectedInterfaceScreen, request.connectionInitiatedBy,
                      request.selectedInterface, request.allowProtocolFallback, request.checkBusy, std::move(onError));
}

ConnectToLocation Zevu::connectToLocationHook() const {
    // The hook captures a copy of the facade, so it can outlive the facade it came from.
    return [self = *this](const ConnectRequest& request, ConnectErrorHandler onError) mutable {
        self.connectToLocation(request, std::move(onError));
    };
}

LocationEngine Zevu::locationEngine() const {
    // Pairs the connect hook with a dedicated-IP ping, each bound to its own copy of the facade.
    return {connectToLocationHook(), [self = *this]() mutable { self.pingDedicatedIPServer(); }};
}

// Any protocol other than IPSEC or WireGuard is used as is; those two become IKEV only under the
// automatic protocol or an allowed fallback. For example, WireGuard selected, automatic off and no
// fallback gives nullopt, which connectToDedicatedIP refuses.
std::optional<ZevuProtocol> Zevu::selectedProtocol(bool allowProtocolFallback) const {
    const auto word = protocolWord(preservedPreferences.selectedProtocol());
    if (word != "IPSEC" && word != "WireGuard") return ZevuProtocol(word);
    if (preservedPreferences.automaticProtocol() || allowProtocolFallback) return ZevuProtocol("IKEV");
    return std::nullopt;
}

std::vector<zevu::ZevuMultipleDNS> Zevu::orderedDedicatedHosts(std::vector<zevu::ZevuMultipleDNS> entries,
                                                               const ZevuProtocol& chosen) {
    const auto wanted = chosen.name();
    // Each match is swapped into slot 0, so the last matching entry ends first: [A IKEV, B TCP, C
    // IKEV] wanting IKEV gives [C, B, A].
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].protocol().name() == wanted) std::swap(entries[i], entries[0]);
    return entries;
}

void Zevu::connectToDedicatedIP(const std::vector<DedicatedIPHost>& hosts, const LastConnection& record,
                                bool allowProtocolFallback, bool checkBusy, ErrorHandler onError) {
    const auto chosen = selectedProtocol(allowProtocolFallback);
    if (!chosen) {
        // Refused through onError before anything is recorded or dialled.
        if (onError) onError(refusal(morvexVPNErrorDomain, protocolNotSupportedCode, "Selected protocol not supported"));
        return;
    }
    std::vector<zevu::ZevuMultipleDNS> entries;
    // Each host's dns fills both of the first two fields, with the host's own protocol.
    for (const auto& host : hosts) entries.emplace_back(host.dns, host.dns, ZevuProtocol(host.serverProtocol));
    // These properties skip configureProperties: the chosen protocol and host order are all the
    // policy a dedicated IP gets.
    auto properties = ZevuProperties::initWithMultipleDedicatedHost(orderedDedicatedHosts(std::move(entries), *chosen),
                                                                    *chosen);
    connect(std::move(properties), ConnectVia::DedicatedIp, record, checkBusy, std::move(onError));
}

void Zevu::connectToCountry(const zevu::ZevuCountry& country, const LastConnection& record, bool checkBusy,
                            ErrorHandler onError) {
    // Country and city properties both get the protocol policy and the server filters before
    // connecting.
    auto properties = ZevuProperties::initWithCountry(country, std::nullopt);
    configureProperties(properties, record);
    connect(std::move(properties), ConnectVia::Country, record, checkBusy, std::move(onError));
}

void Zevu::connectToCity(const ServerPtr& server, const LastConnection& record, bool checkBusy, ErrorHandler onError) {
    if (!server) return;
    // citiesMatchingServer yields at most one city per country; the first country's match is
    // dialled.
    const auto cities = citiesMatchingServer(storedCountries(), *server);
    // A city absent from the cache dials nothing and does not call onError.
    if (cities.empty()) return;
    auto properties = ZevuProperties::initWithCity(cities.front(), std::nullopt);
    configureProperties(properties, record);
    connect(std::move(properties), ConnectVia::City, record, checkBusy, std::move(onError));
}

// ---- the central connect routine ----

bool Zevu::isBusy() const {
    // Busy means the status is Connected or Connecting; with no manager the status reads 0 and
    // nothing is busy.
    const int status = zevuManager ? zevuManager->getCurrentVPNStatus() : 0;
    if (status == zevu::rawValue(zevu::ZevuVPNState::Connected)) return true;
    return zevuManager && zevuManager->getCurrentVPNStatus() == zevu::rawValue(zevu::ZevuVPNState::Connecting);
}

// A dedicated IP is compared by address and anything else by id; with neither a requested nor a
// stored server both sides are nullopt and count as the same server.
bool Zevu::isSameServer(const std::optional<LastConnection>& record) const {
    const auto last = appPreference.lastConnection();
    const ServerPtr requested = record ? record->server : nullptr;
    const ServerPtr stored = last ? last->server : nullptr;
    if (requested && requested->type == ZevuDataFetcherTypes::ServerType::DedicatedIp)
        return stored && stored->ip == requested->ip;
    // Locations are told apart by id: a name is in the language it was stored in (the lists' and
    // the SDK's differ), so a location would not know itself again by its name.
    const std::optional<std::string> a = requested ? std::optional(requested->id) : std::nullopt;
    const std::optional<std::string> b = stored ? std::optional(stored->id) : std::nullopt;
    return a == b;
}

void Zevu::activateExtensionIfNeeded() const {
    // Logged on every call, even when nothing is activated.
    log::print("installing extension from connect method");
    // Under the automatic protocol no extension is requested; otherwise TCP and UDP share the
    // packet tunnel, WireGuard has its own, and every other protocol requests none.
    if (preservedPreferences.automaticProtocol()) return;
    switch (preservedPreferences.selectedProtocol()) {
    case VPNProtocol::TCP:
    case VPNProtocol::UDP: zevu::ExtensionManager::shared().activate(infoPacketTunnelIdentifier()); break;
    case VPNProtocol::WireGuard: zevu::ExtensionManager::shared().activate(infoWireguardPacketTunnelIdentifier()); break;
    default: break;
    }
}

void Zevu::connect(ZevuProperties properties, ConnectVia connectVia, const std::optional<LastConnection>& record,
                   bool checkBusy, ErrorHandler onError) {
    // Off the main thread this goes straight to connectOnMain on a copy of the facade, with the
    // same arguments.
    if (!onMainThread()) {
        Zevu self = *this;
        return DispatchQueue::main().async([=]() mutable {
            self.connectOnMain(std::move(properties), connectVia, record, checkBusy, std::move(onError));
        });
    }
    connectOnMain(std::move(properties), connectVia, record, checkBusy, std::move(onError));
}

void Zevu::connectOnMain(ZevuProperties properties, ConnectVia connectVia, std::optional<LastConnection> record,
                         bool checkBusy, ErrorHandler onError) {
    // A null handler makes every refusal silent.
    auto refuse = [&](Error error) {
        if (onError) onError(std::move(error));
    };
    // 1. The selected protocol's system extension must be ready (a dedicated IP picks its own).
    if (connectVia != ConnectVia::DedicatedIp && preservedPreferences.systemExtensionStatus()) {
        showWireGuardBetaInformation();
        return;
    }
    // 2. Ask for the extension without waiting for it.
    activateExtensionIfNeeded();
    // 3-4. Busy: refuse unless the caller replaces the running connection.
    if (checkBusy && isBusy()) {
        if (isSameServer(record)) return refuse(refusal(connectionDomain, sameServerCode, "Same server, please disconnect first"));
        return refuse(refusal(connectionDomain, disconnectFirstCode, "Please disconnect first."));
    }
    // Every attempt that passes the busy check turns the SDK's connectivity check back on, after a
    // drop's reconnect ran with it off.
    if (zevuManager) zevuManager->setDoCheckInternetConnectivity(true);
    // 6-10. Network and account.
    if (isNetworkReachable && !isNetworkReachable()) return refuse(refusal(networkDomain, noInternetCode, localized("no.internet")));
    // Refused only when there is neither a VPN username nor a stored VPN account.
    if (!user.vpnUsername() && preservedPreferences.vpnAccounts().empty())
        return refuse(refusal(noSubscriptionDomain, noSubscriptionCode, "No Subscription"));
    // Checked in order: expired, then disabled, then a changed password; the first that holds is
    // the only refusal reported.
    if (user.status() == User::Status::Expired) return refuse(refusal(userStatusDomain, accountExpiredCode, "Account Expired"));
    if (user.status() == User::Status::Disabled)
        return refuse(refusal(userStatusDomain, accountDisabledCode, "Account Disabled"));
    if (preservedPreferences.passwordChanged())
        return refuse(refusal(userStatusDomain, passwordChangedCode, "Password Changed"));
    dial(std::move(properties), std::move(record), std::move(onError));
}

void Zevu::dial(ZevuProperties properties, std::optional<LastConnection> record, ErrorHandler onError) {
    // Starts the analytics timer for "app_ttc", so the time to connect tracked later by the
    // listener counts from here.
    eventTracker.mixpanel().time(std::string(eventName(AnalyticsEvent::app_ttc)));
    // 12-13. Record the attempt, keeping what it replaces for the error block.
    const auto previousId = appPreference.onGoingConnectionId();
    // Stored before dialling, so the Connecting post and the error block can tell which attempt is
    // current.
    const std::string attemptId = connectionIdNow();
    appPreference.setOnGoingConnectionId(attemptId);
    const auto previousLast = appPreference.lastConnection();
    // Written before dialling so handleConnected reads this attempt's record; the previous one is
    // kept for the error block.
    appPreference.setLastConnection(record);
    properties.setUseAutomaticPort(true);

    // Only the first server filter's NAS identifier goes into the "app_connect" properties.
    std::optional<std::string> firstFilter;
    if (properties.serverFilters() && !properties.serverFilters()->empty())
        firstFilter = properties.serverFilters()->front().nasIdentifier;

    Zevu self = *this;
    // The completion's string is ignored; success tracks "app_connect" and calls onError with
    // nullopt.
    auto completion = [self, onError, firstFilter](std::optional<std::string>) mutable {
        onMain([self, onError, firstFilter]() mutable {
            self.eventTracker.track(AnalyticsEvent::app_connect,
                                    connectAttemptProperties(self.appPreference, self.preservedPreferences, firstFilter));
            if (onError) onError(std::nullopt);
        });
    };
    // A null error from the SDK is ignored entirely.
    auto errorBlock = [self, onError, record, previousId, previousLast, attemptId](std::optional<Error> error) mutable {
        if (!error) return;
        onMain([self, onError, record, previousId, previousLast, attemptId, error]() mutable {
            // A newer attempt has recorded itself since: what this one would restore is out of date.
            const bool stillCurrent = self.appPreference.onGoingConnectionId() == attemptId;
            // Already-connecting and cancelled errors count as success: the previous attempt id is
            // put back, this attempt's record stays as the last connection, and onError gets
            // nullopt.
            if (error->code == alreadyConnectingCode || error->code == cancelledCode) {
                if (stillCurrent) {
                    self.appPreference.setOnGoingConnectionId(previousId);
                    self.appPreference.setLastConnection(record);
                }
                if (onError) onError(std::nullopt);
                return;
            }
            // Any other error puts back the previous last connection but keeps this attempt's id,
            // then reports the error.
            if (stillCurrent) self.appPreference.setLastConnection(previousLast);
            if (onError) onError(*error);
        });
    };
    // The SDK may call back on any thread, which is why both blocks move to the main queue.
    zevuManager->connectWithProperties(std::move(properties), std::move(completion), std::move(errorBlock));
}

// ---- protocol policy ----

ZevuProperties& Zevu::configureProperties(ZevuProperties& properties, const std::optional<LastConnection>& record) const {
    // The automatic protocol lets the SDK reuse its last successful protocol and sets no explicit
    // one.
    if (preservedPreferences.automaticProtocol()) {
        properties.setUseLastSuccessfulDialedProtocol(true);
    } else {
        const auto word = protocolWord(preservedPreferences.selectedProtocol());
        properties.setProtocol(ZevuProtocol(word));
        const bool fallback = preservedPreferences.connectToFallback();
        if (!fallback) {
            // Without fallback the secondary and tertiary protocols repeat the primary, so no step
            // can change protocol; protocol switching is enabled exactly when fallback is.
            properties.setSecondaryProtocol(ZevuProtocol(word));
            properties.setTertiaryProtocol(ZevuProtocol(word));
        }
        properties.setEnableProtocolSwitch(fallback);
    }
    const bool present = record && record->server;
    // A switch-server request excludes each stored identifier with filter value 1 and returns
    // early, so personal ratings never combine with it.
    if (present && record->selectedInterface == SelectedInterface::SwitchServer) {
        const auto excluded = appPreference.defaults().stringArray(AppPreferences::Key::excludedIdentifiersForSwitchServer)
                                  .value_or(std::vector<std::string>{});
        std::vector<zevu::ServerFilter> filters;
        for (const auto& id : excluded) filters.emplace_back(id, 1);
        properties.setServerFilters(std::move(filters));
        return properties;
    }
    // Personal filters apply only to a recent or favourite and only when ratings exist for the
    // server's code; liked entries get 0, others 1.
    if (present && preservedPreferences.enablePersonaliseServer()) {
        const auto ratings = preservedPreferences.personalizeServer();
        if (ratings && !ratings->empty()) {
            const auto it = ratings->find(record->server->code);
            if (it != ratings->end() && (record->selectedInterface == SelectedInterface::Recent ||
                                         record->selectedInterface == SelectedInterface::Favorite)) {
                std::vector<zevu::ServerFilter> filters;
                for (const auto& entry : it->second) filters.emplace_back(entry.identifier, entry.liked ? 0 : 1);
                properties.setServerFilters(std::move(filters));
            }
        }
    }
    return properties;
}

std::vector<zevu::ZevuCity> Zevu::citiesMatchingServer(const std::vector<zevu::ZevuCountry>& countries,
                                                       const Server& server) {
    std::vector<zevu::ZevuCity> out;
    for (const auto& country : countries) {
        // A country with no city list is skipped; within a country the search stops at the first
        // city whose id as text equals the server's id.
        if (!country.cities) continue;
        for (const auto& city : *country.cities) {
            if (std::to_string(city.cityId) == server.id) {
                out.push_back(city);
                break;
            }
        }
    }
    return out;
}

void Zevu::showWireGuardBetaInformation() const {
    const std::string title = localized("wiregurad.beta.information.title");
    std::string message = localized("wiregurad.beta.information.details");
    // The alert text names the selected protocol's title even when the check that shows it
    // concerns the extension status.
    const std::string name(morvex::title(preservedPreferences.selectedProtocol()));
    // Only the first "%@" in the message is replaced.
    if (auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, name);
    // The alert is always shown from the main queue.
    onMain([title, message] { Alert().showInfo(title, message); });
}

}  // namespace morvex
