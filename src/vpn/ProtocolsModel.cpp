/*
 * Handles a protocol pick. When a tunnel is up, a last connection exists and the pick differs, the
 * pick goes through a delayed reconnect question; otherwise it is stored at once. On acceptance
 * the choice is stored, the delegate is told and, after a further delay, the last connection is
 * redialled. Both delays run through afterDelay, and the callbacks are wrapped by lifetime_. The
 * model also combines the two tunnels' stored system-extension statuses and reports them with the
 * live-chat event.
 */
#include "vpn/ProtocolsModel.h"

#include <algorithm>
#include <array>

#include "alerts/Alert.h"
#include "alerts/AlertServices.h"
#include "foundation/Log.h"
#include "zevu/ZevuCore.h"

namespace morvex {

namespace {

// Indexed by SystemExtensionStatus's value through at(), so the order must follow the enum's; a
// value past the fifth entry throws std::out_of_range.
constexpr std::array<std::string_view, 5> kStatusTexts{"NotInstalled", "Installed", "RebootRequired",
                                                        "UserApprovalRequired", "Error"};

// Refusals and SDK failures the protocol page shows: busy (-1002, -1001), offline (-1000), an
// attempt already under way (5043), a cancelled one (5104) and 5129.
constexpr std::array<int, 6> kShownConnectErrors{-1002, -1001, -1000, 5043, 5104, 5129};

bool isDedicatedIP(const AppPreferences::LastConnection& record) {
    return record.server && record.server->type == ZevuDataFetcherTypes::ServerType::DedicatedIp;
}

}  // namespace

ProtocolsModel::ProtocolsModel(PreservedPreferences preservedPreference_, AppPreferences appPreferences_, Zevu zevu_,
                               EventTracker eventTracker_)
    : preservedPreference(std::move(preservedPreference_)),
      appPreferences(std::move(appPreferences_)),
      zevu(std::move(zevu_)),
      eventTracker(std::move(eventTracker_)),
      afterDelay([](double seconds, std::function<void()> block) {
          // When no installed services offer afterDelay, the block is dropped, so no confirmation
          // question appears and no reconnect follows.
          auto services = AlertServices::installed();
          if (services.afterDelay) services.afterDelay(seconds, std::move(block));
      }) {}

void ProtocolsModel::selectProtocol(VPNProtocol protocol) {
    // Without a manager, the status falls back to 0.
    const int status = zevu.zevuManager ? zevu.zevuManager->getCurrentVPNStatus() : 0;
    const bool connected = status == zevu::rawValue(zevu::ZevuVPNState::Connected);
    // With no last connection there is nothing to reconnect to, so no question would come and the
    // pick would be lost: it is stored for the next connection instead.
    if (connected && preservedPreference.selectedProtocol() != protocol && appPreferences.lastConnection()) {
        log::print("[Protocol Selected] " + std::string(rawValue(protocol)));
        // The delegate is not told here, so the view keeps the stored protocol until the question
        // is answered.
        afterDelay(0.1, lifetime_.callback<>([this, protocol] {
                            confirmProtocolChange(protocol, [this, protocol](bool accepted) {
                                saveSelectedProtocol(accepted, protocol);
                            });
                        }));
        return;
    }
    preservedPreference.setSelectedProtocol(protocol);
    if (delegate) delegate->selectedProtocolChanged(preservedPreference.selectedProtocol());
}

// The delegate always gets the stored protocol. After a refusal this is still the old one, so the
// view returns to it.
void ProtocolsModel::saveSelectedProtocol(bool accepted, VPNProtocol protocol) {
    if (accepted) preservedPreference.setSelectedProtocol(protocol);
    if (delegate) delegate->selectedProtocolChanged(preservedPreference.selectedProtocol());
}

// The "not supported" message appears only when the server lists its protocols and the pick is
// absent. A missing server or protocol list gives the ordinary message.
std::string_view ProtocolsModel::reconnectMessageKey(const LastConnection& record, VPNProtocol protocol) {
    if (record.server && record.server->protocols &&
        std::ranges::find(*record.server->protocols, protocol) == record.server->protocols->end())
        return "alert.protocol.change.reconnect.not.supported.message";
    return "alert.protocol.change.reconnect.message";
}

void ProtocolsModel::confirmProtocolChange(VPNProtocol protocol, std::function<void(bool)> completion) {
    const auto record = appPreferences.lastConnection();
    // On this return and the two returns below, completion is never called, so the stored protocol
    // and the delegate stay as they were.
    if (!record) return;
    const auto messageKey = reconnectMessageKey(*record, protocol);
    const VPNProtocol stored = preservedPreference.selectedProtocol();
    log::print("-- PreSelected Protocol Name: " + std::string(title(stored)));
    log::print("-- Selected Protocol Name: " + std::string(title(protocol)));
    // With automatic selection on and the same protocol picked again, no question is asked.
    if (preservedPreference.automaticProtocol() && stored == protocol) return;
    // A dedicated-IP record with a protocol that cannot reach it only shows the warning. Nothing
    // is stored and no reconnect is made.
    if (isDedicatedIP(*record) && !reachesDedicatedIp(protocol)) {
        Alert().showDedicatedProtocolWarning(title(protocol));
        return;
    }
    const ConnectionDescription requested{record->connectVia, record->selectedInterface,
                                          ZevuTypes::SelectedInterfaceScreen::ConnectionProtocol,
                                          record->server ? record->server->name : std::string()};
    // Without a delegate, the alert gets a null window.
    auto window = delegate ? delegate->alertWindow() : nullptr;
    Alert().showProtocolChangeReconnect(std::move(window), messageKey, requested, EventTracker(),
                                        lifetime_.callback<bool>([this, record = *record, completion](bool accepted) {
                                            scheduleReconnect(accepted, record, completion);
                                        }));
}

void ProtocolsModel::scheduleReconnect(bool accepted, const LastConnection& record,
                                       const std::function<void(bool)>& completion) {
    // Completion runs first, so an accepted protocol is stored before the reconnect is scheduled.
    // A refusal ends here.
    if (completion) completion(accepted);
    if (!accepted) return;
    afterDelay(0.2, lifetime_.callback<>([this, record] { reconnectWithSelectedProtocol(record); }));
}

void ProtocolsModel::reconnectWithSelectedProtocol(const LastConnection& record) {
    // Redials the record captured when the question was shown, not a fresh read of the last
    // connection. Any connect error goes to alertOnConnectError.
    zevu.connectToLocation(record.server, record.connectVia, ZevuTypes::SelectedInterfaceScreen::ConnectionProtocol,
                           ZevuTypes::ConnectionInitiatedBy::User, record.selectedInterface, false, false,
                           alertOnConnectError);
}

SystemExtensionStatus ProtocolsModel::systemExtensionStatus() const {
    const auto openVPN = appPreferences.openVPNSystemExtensionStatus();
    const auto wireGuard = appPreferences.wgSystemExtensionStatus();
    // Either tunnel missing or NotRecorded gives NotRecorded. Otherwise, the status declared later
    // in SystemExtensionStatus wins.
    if (!openVPN || !wireGuard || *openVPN == SystemExtensionStatus::NotRecorded ||
        *wireGuard == SystemExtensionStatus::NotRecorded)
        return SystemExtensionStatus::NotRecorded;
    return std::max(*openVPN, *wireGuard);
}

std::string_view ProtocolsModel::systemExtensionStatusText(SystemExtensionStatus status) {
    return kStatusTexts.at(static_cast<std::size_t>(status));
}

void ProtocolsModel::trackExtensionLiveChat(std::string_view extensionType, EventTracker tracker) const {
    std::int64_t errorCode = 0;
    // OpenVPN's stored error code is taken when its extension failed. Otherwise WireGuard's is
    // taken if that one failed, and otherwise the code stays 0.
    if (appPreferences.openVPNSystemExtensionStatus() == SystemExtensionStatus::Failed)
        errorCode = appPreferences.defaults().integer(AppPreferences::Key::openVPNSystemExtensionErrorCode);
    else if (appPreferences.wgSystemExtensionStatus() == SystemExtensionStatus::Failed)
        errorCode = appPreferences.defaults().integer(AppPreferences::Key::wgSystemExtensionErrorCode);
    tracker.track(AnalyticsEvent::app_click_live_chat_extension,
                  Dictionary{{"extension_type", std::string(extensionType)},
                             {"error_code", errorCode},
                             {"error_message", std::string(systemExtensionStatusText(systemExtensionStatus()))},
                             {"selected_interface", std::string("Preferences")},
                             {"selected_interface_screen", std::string("Protocol")}});
}

void alertOnConnectError(const std::optional<Error>& error) {
    if (!error) return;
    // Only codes in kShownConnectErrors raise an alert. A null error or any other code is dropped
    // silently.
    if (std::ranges::find(kShownConnectErrors, error->code) == kShownConnectErrors.end()) return;
    Alert().showError(*error);
}

}  // namespace morvex
