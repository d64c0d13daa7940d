#pragma once
// Asks the server for an answer through the tunnel: an ICMP echo to its address inside the tunnel,
// sent on the tunnel's interface alone (never on another way out). The answer itself is not read:
// it shows in the interface's received bytes, which the provider watches.
#include <memory>
#include <string>

namespace morvex::helper {

class TunnelProbe {
public:
    // Nothing when no raw socket can be had or bound to the interface.
    static std::unique_ptr<TunnelProbe> open(const std::string& interfaceName);
    ~TunnelProbe();
    TunnelProbe(const TunnelProbe&) = delete;
    TunnelProbe& operator=(const TunnelProbe&) = delete;

    // Sends one echo request to an IPv4 address; what came in meanwhile is dropped unread.
    bool send(const std::string& address);

private:
    explicit TunnelProbe(int fd) : fd_(fd) {}
    int fd_ = -1;
    unsigned short sequence_ = 0;
};

}  // namespace morvex::helper
