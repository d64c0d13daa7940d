#pragma once
// What a client asks of the privileged tunnel provider: one tunnel, described by typed fields, never
// by engine configuration. The SDK writes an intent as a list of "key=value" items; the provider
// reads the items back with `parseIntent`, which accepts only the fields of the named protocol, each
// of its own strict shape, and refuses everything else. The provider then writes the engine's
// configuration from the parsed values itself, so no text of a caller ever reaches an engine's
// configuration, a command line or a script.
//
// Fields, by protocol (the protocol words are the SDK's own):
//   every protocol       protocol  server (an IPv4 or IPv6 address)  port (1-65535, not 53)
//   "WireGuard"          private-key  server-key (each base64 of 32 bytes)
//                        address (the device's tunnel address, IPv4 /32)  gateway (the server's
//                        address inside the tunnel, IPv4)
//   "UDP", "TCP"         username  password  server-name  ca  tls-crypt      (OpenVPN)
//   "IKEV"               username  password  server-name  ca                 (IKEv2, EAP)
//   "IPSEC"              username  password  psk                             (IKEv1, XAuth)
// Any protocol may add:  dns (the tunnel's resolvers: 1-3 IPv4 addresses, comma-separated, each
//                        reached through the tunnel; OpenVPN's server may push its own instead)
// username: 1-64 of letters, digits and "._@+-"; password: 1-128 bytes of UTF-8 without control
// characters; server-name: a DNS name (letters, digits, "-" and "."; at most 253 characters);
// ca: base64 of one DER certificate (at most 6 KiB); tls-crypt: base64 of 256 bytes; psk: base64
// of 16-128 bytes. The server, the tunnel's address and its gateway are each a host's address
// (foundation/AddressKind.h: never loopback, unspecified, broadcast, multicast or reserved), the
// three of them different; the port is never DNS's, which the kill switch would let through to
// the server. Whether an address is one of the machine's own, its router's or on a subnet it is on
// only the machine's links tell: the provider checks that when it starts the tunnel.
//
// The protocols, their words and which fields each takes are in foundation/ProtocolTraits.h.
//
// This file depends on the standard library and the C library only, so the parser can be built
// into a fuzzer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ProtocolTraits.h"

namespace morvex::tunnel {

inline constexpr std::size_t kMaxItems = 16;
inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kTlsCryptKeySize = 256;
inline constexpr std::size_t kMaxCertificateSize = 6 * 1024;
inline constexpr std::uint16_t kDnsPort = 53;
inline constexpr std::size_t kMaxResolvers = 3;

struct Intent {
    Protocol protocol = Protocol::WireGuard;
    std::string server;     // inet_ntop's form
    std::uint16_t port = 0;
    // WireGuard. Keys are raw bytes.
    std::string privateKey;
    std::string serverKey;
    std::string address;    // inet_ntop's form, without the prefix length
    std::string gateway;
    // OpenVPN, IKEv2 and IPSec.
    std::string username;
    std::string password;
    std::string serverName;
    std::string certificateAuthority;  // DER bytes
    std::string tlsCryptKey;           // raw bytes
    std::string presharedKey;          // raw bytes
    // Every protocol, optional: the tunnel's resolvers (IPv4, inet_ntop's form).
    std::vector<std::string> resolvers;
    friend bool operator==(const Intent&, const Intent&) = default;
};

struct Parsed {
    std::optional<Intent> intent;
    std::string problem;  // why there is none; never holds a secret's value
};

// The items of an intent; its fields must already be valid (the result parses back to the same).
std::vector<std::string> writeIntent(const Intent& intent);

// Reads the items back; anything but exactly the named protocol's fields, each valid, is refused.
Parsed parseIntent(const std::vector<std::string>& items);

// Standard base64 with padding; nothing for any other text.
std::optional<std::string> decodeBase64(std::string_view text);
std::string encodeBase64(std::string_view bytes);

// The resolvers of a "dns" field ("a.b.c.d[,…]": 1 to kMaxResolvers IPv4 addresses, none twice),
// in inet_ntop's form; nothing for any other text.
std::optional<std::vector<std::string>> parseResolvers(std::string_view text);

}  // namespace morvex::tunnel
