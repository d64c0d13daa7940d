#include "vpn/KillSwitchKeeper.h"

#include "foundation/Log.h"
#include "state/PreservedPreferences.h"
#include "state/User.h"
#include "zevu/FirewallManager.h"

namespace morvex {

namespace {
// Sign-in posts it once the account is stored; so does a change of account.
constexpr std::string_view kVPNAccountDidChange = "VPNAccountDidChangeNotification";
}  // namespace

KillSwitchKeeper::Firewall KillSwitchKeeper::sharedFirewall() {
    return Firewall{
        [](std::function<void(bool)> answer) {
            auto& manager = zevu::FirewallManager::shared();
            // Simulated tunnels never load a table: there is no helper to ask.
            if (manager.configuration().tunnelsAreSimulated) return answer(false);
            manager.isAnyFirewallEnabled(std::move(answer));
        },
        [] { zevu::FirewallManager::shared().disableFirewall([](bool) {}); },
    };
}

KillSwitchKeeper::KillSwitchKeeper(Firewall firewall) : firewall_(std::make_shared<const Firewall>(std::move(firewall))) {}

KillSwitchKeeper::~KillSwitchKeeper() = default;

bool KillSwitchKeeper::wanted() { return User().loggedIn() && PreservedPreferences().enableIKS(); }

void KillSwitchKeeper::start() {
    auto& centre = NotificationCenter::defaultCenter();
    for (std::string_view name : {UserLoggedInChangedNotification, kVPNAccountDidChange})
        observers_.push_back(centre.addObserver(name, [this](const Notification&) { settle(); }));
    settle();
}

void KillSwitchKeeper::settle() {
    if (wanted() || !firewall_->isEnabled || !firewall_->disable) return;
    // The answer may come after a sign-in that wants the table again: the stores are read afresh.
    firewall_->isEnabled([firewall = firewall_](bool enabled) {
        if (!enabled || wanted()) return;
        log::print("[KillSwitch] A table the stored switch does not want holds the network: removing it.");
        firewall->disable();
    });
}

}  // namespace morvex
