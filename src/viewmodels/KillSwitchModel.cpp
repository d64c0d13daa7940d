/*
 * Runs the kill-switch toggle over the preference store, the event tracker and the firewall
 * operations it is given. Turning off stores false, reports it and asks the firewall to remove the
 * rules without waiting for the answer. Turning on asks whether the helper is installed, then on
 * the main queue stores that answer and, when it is false, installs the helper, stores the result,
 * reports it and gives `done` an outcome with the reason text. mayChange reads the tunnel status
 * from the given control or the installed one.
 */
#include "viewmodels/KillSwitchModel.h"

#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/HelperChannel.h"
#include "foundation/Log.h"
#include "zevu/FirewallManager.h"
#include "vpn/AppError.h"
#include "zevu/ZevuCore.h"

namespace morvex {

namespace {

const char* word(bool value) { return value ? "true" : "false"; }

// The toggle event names the state the store holds after the change.
void trackToggle(EventTracker& tracker, const PreservedPreferences& preferences) {
    tracker.track(AnalyticsEvent::app_toggle_iks,
                  Dictionary{{"status", std::string(preferences.enableIKS() ? "enabled" : "disabled")}});
}

}  // namespace

KillSwitchModel::KillSwitchModel(PreservedPreferences preferences, EventTracker eventTracker,
                                 KillSwitchFirewall firewall, std::shared_ptr<VPNControl> vpn)
    : preferences_(std::move(preferences)),
      eventTracker_(std::move(eventTracker)),
      firewall_(std::move(firewall)),
      vpn_(std::move(vpn)) {}

bool KillSwitchModel::mayChange() const {
    // With no control given and none installed, there is no status to check, so a change is
    // allowed.
    std::shared_ptr<VPNControl> vpn = vpn_ ? vpn_ : AlertServices::installed().vpn;
    if (!vpn) return true;
    const int status = vpn->getCurrentVPNStatus();
    return status != zevu::rawValue(zevu::ZevuVPNState::Connecting) &&
           status != zevu::rawValue(zevu::ZevuVPNState::Connected);
}

void KillSwitchModel::turnOff() {
    // Stored before trackToggle, which reads the store, so the event says "disabled".
    preferences_.setEnableIKS(false);
    log::print(std::string("IKS Status: ") + word(preferences_.enableIKS()));
    trackToggle(eventTracker_, preferences_);
    if (firewall_.disable) firewall_.disable([](bool) {});
}

std::pair<KillSwitchModel::Outcome, std::string> KillSwitchModel::whyNotInstalled(const Error& error) {
    // Checked in this order: a helper's refusal gives Refused with its own reason, a helper that
    // is not running gives its own text, and any other error gives the no-helper text.
    if (auto refused = AppError::helperRefusalText(error)) return {Outcome::Refused, std::move(*refused)};
    if (helperFailureOf(error) == HelperFailure::NotRunning) return {Outcome::NotInstalled, localized(kNotRunningKey)};
    return {Outcome::NotInstalled, localized(kNoHelperKey)};
}

void KillSwitchModel::turnOn(std::function<void(Outcome, const std::string&)> done) {
    log::print(std::string("IKS Status: ") + word(true));
    // Everything the answer needs is copied: the model may be gone when it arrives.
    auto preferences = preferences_;
    auto tracker = eventTracker_;
    auto install = firewall_.installHelperTool;
    firewall_.isHelperToolInstalled([preferences, tracker, install, done](bool answer) mutable {
        // The answer may come on the firewall's thread; the store is written and the installation
        // run only after the hop to the main queue.
        DispatchQueue::main().async([preferences, tracker, install, done, answer]() mutable {
            preferences.setEnableIKS(answer);
            if (answer) {
                trackToggle(tracker, preferences);
                if (done) done(Outcome::AlreadyOn, {});
                return;
            }
            // With no install operation, the attempt counts as a plain false, which ends as
            // NotInstalled with the refused text. For example, a user who declines gives false:
            // "enableIKS" stays false, app_helpertool reports "false" and `done` gets
            // NotInstalled.
            Result<bool> installed = install ? install() : Result<bool>(false);
            if (!installed) log::print(installed.error().message);
            const bool ok = installed && *installed;
            preferences.setEnableIKS(ok);
            if (ok) trackToggle(tracker, preferences);
            // Reported after every installation attempt, even when no `done` was given.
            tracker.track(AnalyticsEvent::app_helpertool, Dictionary{{"installed", std::string(word(ok))}});
            if (!done) return;
            if (ok) return done(Outcome::Installed, {});
            if (installed) return done(Outcome::NotInstalled, localized(kRefusedKey));
            const auto [outcome, why] = whyNotInstalled(installed.error());
            done(outcome, why);
        });
    });
}

}  // namespace morvex
