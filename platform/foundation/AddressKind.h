#pragma once
// What kind of address a text names, for every address that comes from outside and will stand for
// a host beyond this machine: a VPN server from the catalogue or a service answer, the device's
// address and the server's inside a tunnel as the service or the server itself gave them, a
// resolver. Such an address is never loopback, unspecified ("this network", 0.0.0.0/8 and ::),
// the limited broadcast address, multicast, or of IPv4's reserved block 240.0.0.0/4; an IPv4
// address mapped into IPv6 (::ffff:a.b.c.d) is of its IPv4 address's kind. What depends on the
// machine itself (its own addresses, its router, the subnets its links are on) is checked where
// the links are known: the privileged helper.
//
// This file depends on the standard library and the C library only, so the intent's parser that
// uses it can be built into a fuzzer.
#include <optional>
#include <string>
#include <string_view>

namespace morvex::ip {

enum class AddressKind { unicast, unspecified, loopback, broadcast, multicast, reserved };

// The kind of an IPv4 or IPv6 address in any form inet_pton reads; nothing for any other text
// (a NUL byte included).
std::optional<AddressKind> addressKind(std::string_view text);

// "a loopback address", "the unspecified address", …; empty for unicast.
std::string_view kindText(AddressKind kind);

// Why `text` cannot be a remote host's address ("198.51.100.1" → empty; "127.0.0.1" → "127.0.0.1
// is a loopback address"; "vpn" → "the text is not an IP address"), or empty when it can.
std::string remoteAddressProblem(std::string_view text);

}  // namespace morvex::ip
