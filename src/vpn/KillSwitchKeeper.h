#pragma once
// Keeps the kill switch's table as the stored switch says whenever who uses the application
// changes: at launch, at every sign-in and sign-out and at a change of VPN account. The table is
// wanted only while a user is signed in whose kill switch is on; a table that is not wanted (left
// by a sign-out that disconnected with the switch stored off, by a session that ended, by another
// account, by an earlier run) is removed through the helper, whose owner rules decide whether this
// user may. A wanted table is kept: it holds the network until a tunnel comes up through it, and
// the signed-in user can switch it off. Nothing is ever loaded here: the engine loads the table
// when a tunnel is up.
//
// Threads: made, started and destroyed on the main thread; the firewall's answers may come on any
// thread and only call the firewall again.
#include <functional>
#include <memory>
#include <vector>

#include "foundation/NotificationCenter.h"

namespace morvex {

class KillSwitchKeeper {
public:
    struct Firewall {
        // Answers whether the kill switch's table is loaded (false when the helper cannot say).
        std::function<void(std::function<void(bool)>)> isEnabled;
        std::function<void()> disable;
    };
    // The SDK's shared FirewallManager.
    static Firewall sharedFirewall();

    explicit KillSwitchKeeper(Firewall firewall = sharedFirewall());
    ~KillSwitchKeeper();
    KillSwitchKeeper(const KillSwitchKeeper&) = delete;
    KillSwitchKeeper& operator=(const KillSwitchKeeper&) = delete;

    // Settles once now, then after every sign-in, sign-out and change of VPN account.
    void start();
    // Removes the table when it is loaded and not wanted.
    void settle();
    // Whether the stored state wants a table: a signed-in user whose kill switch is on.
    static bool wanted();

private:
    std::shared_ptr<const Firewall> firewall_;
    std::vector<ObserverToken> observers_;
};

}  // namespace morvex
