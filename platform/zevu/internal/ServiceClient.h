#pragma once
// The SDK's own requests to the VPN service: registering this device's WireGuard key for a server
// (the service answers the server's key and the device's address inside the tunnel), fetching an
// OpenVPN server's profile (typed fields: the name its certificate bears, its CA, its tls-crypt
// key; the client signs in with the VPN account), fetching an IKE server's profile for IKEv2 and
// IPSec (typed fields: the name its certificate bears, its CA, the IPSec PSK; the client signs in
// with the VPN account), and asking where a connection comes out ("what is my IP", sent through
// the tunnel once it is up).
//
// The service's base URL comes from ZEVU_API_URL (or the test API); without one, nothing is asked
// and the answer is an error. Answers are bounded and validated like every request of the process
// (foundation/HttpSession.h); the VPN account's credential travels as HTTP Basic authorization.
//
// Threads: each call blocks until its answer (the HTTP work runs on the main thread's event loop),
// so it must never be made on the main thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "zevu/ZevuCore.h"

namespace zevu::detail {

struct WireGuardPeer {
    std::string serverKey;   // raw 32 bytes
    std::string address;     // the device's address inside the tunnel (IPv4)
    std::string gateway;     // the server's address inside the tunnel (IPv4)
    std::string endpoint;    // the server's address outside
    std::uint16_t port = 0;
    std::vector<std::string> resolvers;  // the resolvers inside the tunnel (IPv4), when the service names any
};

struct OpenVpnProfile {
    std::string serverName;            // a DNS name
    std::string certificateAuthority;  // DER bytes
    std::string tlsCryptKey;           // 256 raw bytes
};

// The base URL in use; none when no service is configured.
std::optional<std::string> serviceBaseURL();

morvex::Result<WireGuardPeer> registerWireGuardPeer(const ZevuCredential& credential, const std::string& publicKey,
                                                    const std::string& server, const std::string& endpoint,
                                                    std::uint16_t port,
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The OpenVPN profile of the server with this NAS identifier.
morvex::Result<OpenVpnProfile> fetchOpenVpnProfile(const ZevuCredential& credential, const std::string& server,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(20));

// One request that its caller may give up from another thread: the request then fails at once as
// cancelled, whether it waits for its answer or has not been sent yet (then it never is). For a
// request tied to something that may end first: the connected address is asked through a tunnel,
// and a request whose tunnel has gone would otherwise wait out its whole deadline, its packets
// leaving with the tunnel's address on a way that no longer carries it.
class ServiceRequestStop {
public:
    void giveUp();
    bool givenUp() const;

private:
    std::atomic<bool> givenUp_{false};  // set under the exchanges' own lock, which their waits hold
};

// The address the service sees this connection come from; given up through `stop`, when one is given.
morvex::Result<std::string> lookUpPublicAddress(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                                std::shared_ptr<ServiceRequestStop> stop = nullptr);

// While one lives, every request above fails at once as cancelled: those waiting for their answer
// and those that start meanwhile, which are never sent. For a thread about to wait for the workers
// that make them, when it is the thread their answers need: a request a worker starts just as the
// thread begins to wait must not wait out its deadline either.
class ServiceRequestsGivenUp {
public:
    ServiceRequestsGivenUp();
    ~ServiceRequestsGivenUp();
    ServiceRequestsGivenUp(const ServiceRequestsGivenUp&) = delete;
    ServiceRequestsGivenUp& operator=(const ServiceRequestsGivenUp&) = delete;
};

struct IpsecProfile {
    std::string serverName;            // a DNS name: the IKEv2 server's identity, which its certificate bears
    std::string certificateAuthority;  // DER bytes (IKEv2)
    std::string presharedKey;          // 16-128 raw bytes (IPSec, IKEv1)
    std::vector<std::string> resolvers;  // the resolvers inside the tunnel (IPv4), when the service names any
};

// The IKE profile of the server with this NAS identifier (IKEv2 and IPSec share it).
morvex::Result<IpsecProfile> fetchIpsecProfile(const ZevuCredential& credential, const std::string& server,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace zevu::detail
