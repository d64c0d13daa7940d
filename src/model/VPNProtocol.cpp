/*
 * Keeps one table of rows, in case order, pairing each VPNProtocol with its raw word, display
 * title and tunnel protocol. Every conversion below either reads one row or searches the table.
 */
#include "model/VPNProtocol.h"

#include <nlohmann/json.hpp>

namespace morvex {

namespace {

struct ProtocolNames {
    VPNProtocol value;
    std::string_view raw;
    std::string_view title;
    tunnel::Protocol tunnel;
};

// The word and title come from the tunnel traits row, so they live in one place.
constexpr ProtocolNames row(VPNProtocol value, tunnel::Protocol protocol) {
    const auto& t = tunnel::traits(protocol);
    return {value, t.word, t.title, protocol};
}

constexpr auto kProtocols = enumTable<ProtocolNames>("VPNProtocol", {
    row(VPNProtocol::IPSec, tunnel::Protocol::IPSec),
    row(VPNProtocol::IKEv2, tunnel::Protocol::IKEv2),
    row(VPNProtocol::TCP, tunnel::Protocol::OpenVpnTcp),
    row(VPNProtocol::UDP, tunnel::Protocol::OpenVpnUdp),
    row(VPNProtocol::WireGuard, tunnel::Protocol::WireGuard),
});
// Compilation fails if the rows differ in order from allVPNProtocols; that order is the stored
// case index.
static_assert(kProtocols.cases() == allVPNProtocols);

}  // namespace

std::string_view rawValue(VPNProtocol protocol) { return kProtocols.raw(protocol); }
std::optional<VPNProtocol> vpnProtocolFromRaw(std::string_view raw) { return kProtocols.fromRaw(raw); }

std::string_view title(VPNProtocol protocol) { return kProtocols.row(protocol).title; }
std::optional<VPNProtocol> vpnProtocolFromTitle(std::string_view text) {
    // Matches the title column only; a raw word such as "IKEV" finds nothing here.
    return kProtocols.find(&ProtocolNames::title, text);
}

// The index is the row's position, 0 for IPSec through 4 for WireGuard.
std::int64_t caseIndex(VPNProtocol protocol) { return kProtocols.index(protocol); }
std::optional<VPNProtocol> vpnProtocolFromIndex(std::int64_t index) { return kProtocols.fromIndex(index); }

tunnel::Protocol tunnelProtocol(VPNProtocol protocol) { return kProtocols.row(protocol).tunnel; }
// Goes through tunnelProtocol, so both OpenVPN cases share the traits of their tunnel rows.
const tunnel::ProtocolTraits& traits(VPNProtocol protocol) { return tunnel::traits(tunnelProtocol(protocol)); }

bool needsSystemExtension(VPNProtocol protocol) { return traits(protocol).needsSystemExtension; }
bool reachesDedicatedIp(VPNProtocol protocol) { return traits(protocol).reachesDedicatedIp; }

MORVEX_DEFINE_ENUM_JSON(VPNProtocol, kProtocols);

}  // namespace morvex
