/*
 * Sorts an IP address text into unicast or one of the kinds that cannot stand for a remote host.
 * inet_pton turns the text into bytes, first as IPv4 and then as IPv6. IPv4 bytes, including those
 * mapped into IPv6, are sorted by ipv4Kind. IPv6 bytes are sorted here directly. kindText and
 * remoteAddressProblem turn a kind into a message that can be shown, and that message is empty for
 * unicast.
 */
#include "foundation/AddressKind.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

namespace morvex::ip {

namespace {

AddressKind ipv4Kind(const unsigned char* a) {
    const std::uint32_t v = (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
    if ((v >> 24) == 0) return AddressKind::unspecified;             // 0.0.0.0/8
    if ((v >> 24) == 127) return AddressKind::loopback;              // 127.0.0.0/8
    // The limited broadcast address is checked before the reserved block, because its top four
    // bits are also 0xf.
    if (v == 0xffffffffu) return AddressKind::broadcast;             // 255.255.255.255
    if ((v >> 28) == 0xe) return AddressKind::multicast;             // 224.0.0.0/4
    if ((v >> 28) == 0xf) return AddressKind::reserved;              // 240.0.0.0/4
    return AddressKind::unicast;
}

}  // namespace

std::optional<AddressKind> addressKind(std::string_view text) {
    // inet_pton reads a C string: a NUL would end the address early and hide what follows it.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN || text.find('\0') != std::string_view::npos) return std::nullopt;
    // The copy adds the NUL terminator that inet_pton needs.
    const std::string s(text);
    // 16 bytes holds an IPv6 address, and an IPv4 result fills only the first 4.
    unsigned char b[16];
    if (::inet_pton(AF_INET, s.c_str(), b) == 1) return ipv4Kind(b);
    if (::inet_pton(AF_INET6, s.c_str(), b) != 1) return std::nullopt;
    static constexpr unsigned char kZero[16] = {};
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(b, kMapped, 12) == 0) return ipv4Kind(b + 12);
    // With the first 15 bytes zero, :: is unspecified and ::1 is loopback. Any other last byte, as
    // in ::2, counts as unicast.
    if (std::memcmp(b, kZero, 15) == 0) return b[15] == 0 ? AddressKind::unspecified : b[15] == 1 ? AddressKind::loopback : AddressKind::unicast;
    if (b[0] == 0xff) return AddressKind::multicast;  // ff00::/8
    return AddressKind::unicast;
}

std::string_view kindText(AddressKind kind) {
    switch (kind) {
    case AddressKind::unicast: return {};
    case AddressKind::unspecified: return "the unspecified address";
    case AddressKind::loopback: return "a loopback address";
    case AddressKind::broadcast: return "the broadcast address";
    case AddressKind::multicast: return "a multicast address";
    case AddressKind::reserved: return "a reserved address";
    }
    // This is reached only for a value outside the enumerators, which then reads as unicast.
    return {};
}

std::string remoteAddressProblem(std::string_view text) {
    const auto kind = addressKind(text);
    // The text is quoted only when it reads as an address: anything else may hold any byte.
    if (!kind) return "the text is not an IP address";
    // An empty result means the text passes.
    if (*kind == AddressKind::unicast) return {};
    return std::string(text) + " is " + std::string(kindText(*kind));
}

}  // namespace morvex::ip
