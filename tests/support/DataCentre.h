#pragma once
// The local data centre of the tests (tools/datacentre/datacentre.sh): network namespaces for the
// desktop ("client"), the VPN data centre ("dc", with a WireGuard server) and the internet
// ("inet"), joined on documentation addresses, made for one test and removed after it. Nothing of
// it touches the host's own network.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "support/TestSupport.h"

namespace morvex::test {

class DataCentre {
public:
    // Makes the data centre, or takes the one a test's wrapper made (MORVEX_DATACENTRE_STATE names
    // its state folder; the program then runs inside its client namespace); `ready()` says whether
    // it stands, `why()` why not (not root, no namespaces, no engine) — tests skip then.
    DataCentre();
    ~DataCentre();
    DataCentre(const DataCentre&) = delete;
    DataCentre& operator=(const DataCentre&) = delete;

    bool ready() const { return ready_; }
    const std::string& why() const { return why_; }
    // A value the script wrote into its state (DC_CLIENT_NS, DC_WG_UAPI, …); empty when absent.
    std::string value(const std::string& key) const;
    std::string clientNamespace() const { return value("DC_CLIENT_NS"); }
    std::string dcNamespace() const { return value("DC_DC_NS"); }
    std::string inetNamespace() const { return value("DC_INET_NS"); }
    const std::filesystem::path& stateDir() const { return state_; }

    // Adds a WireGuard peer to the data centre's server, as the service does (`publicKey` raw).
    bool addWireGuardPeer(const std::string& publicKey, const std::string& allowedAddress) const;

private:
    TempDir ownState_;
    std::filesystem::path state_;
    std::string name_;  // set when this object made the data centre
    bool ready_ = false;
    std::string why_;
    std::map<std::string, std::string> values_;
};

// The addresses and routes of a namespace as `ip` prints them, link-local addresses left out (for
// "as they were before").
std::string networkState(const std::string& ns);

}  // namespace morvex::test
