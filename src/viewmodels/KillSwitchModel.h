#pragma once
// The internet kill-switch toggle, shared by the VPN and advanced pages: both store the same
// per-user "enableIKS" and reach the privileged helper through the SDK's firewall manager.
// Turning it off removes the rules at once; turning it on only makes sure the helper is installed
// (the engine loads the rules when a tunnel needs them). Refused while a tunnel is coming up or
// up. No widgets.
//
// Threads: main thread. The firewall's status answer arrives on its own thread and is carried to
// the main queue before anything is stored; the helper installation then runs on the main thread
// (it waits for the user to authorise it).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "alerts/AlertServices.h"
#include "foundation/Error.h"
#include "state/EventTracker.h"
#include "state/PreservedPreferences.h"

namespace morvex {

// The firewall manager's three operations the toggle uses; tests put recorders here.
struct KillSwitchFirewall {
    // Removes the rules; the answer may come on any thread.
    std::function<void(std::function<void(bool)>)> disable;
    // True when the helper is installed and answers; the answer may come on any thread.
    std::function<void(std::function<void(bool)>)> isHelperToolInstalled;
    // Installs the helper and waits; true once it answers, an error when it could not be run.
    std::function<Result<bool>()> installHelperTool;
};

class KillSwitchModel {
public:
    enum class Outcome {
        AlreadyOn,     // the helper answered: on without an installation
        Installed,     // the helper was installed: on
        NotInstalled,  // the helper is not there or not running, or its installation failed or was refused: off
        Refused,       // the helper answers, and refused this application: off (nothing to install)
    };

    // The installed VPN control's status unless `vpn` is given.
    KillSwitchModel(PreservedPreferences preferences, EventTracker eventTracker,
                    KillSwitchFirewall firewall, std::shared_ptr<VPNControl> vpn = nullptr);

    bool isEnabled() const { return preferences_.enableIKS(); }
    // False while a tunnel is coming up or up.
    bool mayChange() const;
    // Stores false, reports it and removes the rules (whatever is loaded).
    void turnOff();
    // Asks the helper; `done` runs on the main queue with the outcome once "enableIKS" holds it,
    // and for NotInstalled and Refused the localized text that tells the user why (empty
    // otherwise). The caller keeps `done` from outliving what it touches.
    void turnOn(std::function<void(Outcome, const std::string& why)> done);

    // Why the switch could not be turned on: no helper here and no way to install it (an error),
    // a helper whose socket is there but that does not run, or an installation that was refused
    // or after which the helper did not answer. A helper that refused this application says so
    // with its reason (AppError::helperRefusalText).
    static constexpr std::string_view kNoHelperKey = "killswitch.unavailable.no.helper";
    static constexpr std::string_view kNotRunningKey = "killswitch.unavailable.not.running";
    static constexpr std::string_view kRefusedKey = "killswitch.unavailable.refused";
    // The text for a failed installation (its error); Refused when the helper refused this
    // application.
    static std::pair<Outcome, std::string> whyNotInstalled(const Error& error);

    KillSwitchFirewall& firewall() { return firewall_; }

private:
    PreservedPreferences preferences_;
    EventTracker eventTracker_;
    KillSwitchFirewall firewall_;
    std::shared_ptr<VPNControl> vpn_;
};

}  // namespace morvex
