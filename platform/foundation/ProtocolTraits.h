#pragma once
// Every fact the programs hold about a tunnel protocol, one row a protocol: its words, what its
// intent carries, its ports, the interface its engine makes, the engine and the Debian package
// that provides it, and what the screens show of it. The helper's provider picks the engine and
// names the interface from the row, the kill switch lets the row's ports through, the SDK's dialler
// takes its default port from it, and the stored choice (model/VPNProtocol.h) its words and title.
//
// Adding a protocol: a case of `Protocol`, a row below, a case of `VPNProtocol` (stores keep its
// index) and, when none of the engines serves it, an engine in the helper (helpertool/TunnelEngine.h)
// with its case in `TunnelProvider::startEngine`. The dialler's `intentFor` fills its fields.
//
// Standard library only (and the kill switch's port type), so the intent's fuzzer builds it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/KillSwitchRules.h"

namespace morvex::tunnel {

enum class Protocol { WireGuard, OpenVpnUdp, OpenVpnTcp, IKEv2, IPSec };

// The fields of an intent (TunnelIntent.h has their keys and shapes).
enum class Field {
    protocol, server, port, privateKey, serverKey, address, gateway,
    username, password, serverName, ca, tlsCrypt, psk, dns,
};

// The helper's engines: wireguard-go, openvpn, strongSwan's charon.
enum class Engine { wireGuardGo, openVpn, charon };

struct ProtocolTraits {
    Protocol protocol;
    // The SDK's word, also the stored choice's raw value, the analytics' and the kill switch's comment.
    std::string_view word;
    // What the screens call it.
    std::string_view title;
    // The intent's fields besides protocol, server and port (and the optional dns), all required,
    // in the order the intent's items list them.
    std::span<const Field> fields;
    // The server's port when the catalogue names none.
    std::uint16_t defaultPort;
    // What the kill switch lets through to the server: `transport` to the dialled port, and to
    // `fixedPorts` (0: unused) besides it whatever port was dialled.
    killswitch::Transport transport;
    std::array<std::uint16_t, 2> fixedPorts;
    // The engine's interface: a name the provider picks (this prefix and six hex digits, unique on
    // the host), or the one name the engine always makes.
    std::string_view interfacePrefix;
    std::string_view fixedInterface;
    Engine engine;
    // The Debian package that provides the engine (the package depends on each).
    std::string_view package;
    // The screens: the protocol pop-up's tag (0: not offered there), whether a dedicated IP can be
    // reached with it, whether it runs in the system extension.
    int menuTag;
    bool reachesDedicatedIp;
    bool needsSystemExtension;
};

namespace detail {
inline constexpr Field kWireGuardFields[] = {Field::privateKey, Field::serverKey, Field::address, Field::gateway};
inline constexpr Field kOpenVpnFields[] = {Field::username, Field::password, Field::serverName, Field::ca, Field::tlsCrypt};
inline constexpr Field kIkev2Fields[] = {Field::username, Field::password, Field::serverName, Field::ca};
inline constexpr Field kIpsecFields[] = {Field::username, Field::password, Field::psk};
}  // namespace detail

// In the order of `Protocol`.
inline constexpr std::array<ProtocolTraits, 5> kProtocolTraits{{
    {Protocol::WireGuard, "WireGuard", "WireGuard", detail::kWireGuardFields, 51820, killswitch::Transport::udp, {},
     "mvwg", "", Engine::wireGuardGo, "wireguard-go", 4, false, true},
    {Protocol::OpenVpnUdp, "UDP", "UDP", detail::kOpenVpnFields, 1194, killswitch::Transport::udp, {},
     "mvov", "", Engine::openVpn, "openvpn", 3, true, true},
    {Protocol::OpenVpnTcp, "TCP", "TCP", detail::kOpenVpnFields, 443, killswitch::Transport::tcp, {},
     "mvov", "", Engine::openVpn, "openvpn", 0, true, true},
    // IKE, then ESP in UDP; charon's kernel-libipsec makes one interface of its own.
    {Protocol::IKEv2, "IKEV", "IKEv2", detail::kIkev2Fields, 500, killswitch::Transport::udp, {500, 4500},
     "", "ipsec0", Engine::charon, "strongswan-charon", 1, true, false},
    {Protocol::IPSec, "IPSEC", "IPSec", detail::kIpsecFields, 500, killswitch::Transport::udp, {500, 4500},
     "", "ipsec0", Engine::charon, "strongswan-charon", 2, false, false},
}};

constexpr const ProtocolTraits& traits(Protocol protocol) { return kProtocolTraits[static_cast<std::size_t>(protocol)]; }

constexpr bool rowsInOrder() {
    for (std::size_t i = 0; i < kProtocolTraits.size(); ++i)
        if (static_cast<std::size_t>(kProtocolTraits[i].protocol) != i) return false;
    return true;
}
static_assert(rowsInOrder(), "kProtocolTraits lists the protocols in the order of Protocol");

// "WireGuard", "UDP", "TCP", "IKEV", "IPSEC".
constexpr std::string_view protocolWord(Protocol protocol) { return traits(protocol).word; }
constexpr std::optional<Protocol> protocolFromWord(std::string_view word) {
    for (const auto& row : kProtocolTraits)
        if (row.word == word) return row.protocol;
    return std::nullopt;
}
// Every protocol, in the order of `Protocol`.
const std::vector<Protocol>& allProtocols();

}  // namespace morvex::tunnel
