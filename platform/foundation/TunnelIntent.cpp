/*
 * Turns a tunnel intent into a list of "key=value" text items and back, checking every value on
 * the way in. writeIntent emits protocol, server and port, then the protocol's fields in the order
 * of its ProtocolTraits row, then dns when resolvers are set. Binary keys and the certificate are
 * written as padded base64, and the tunnel address gains "/32". parseIntent splits each item at
 * its first "=", refuses unknown or repeated keys, then reads protocol, server and port, refuses
 * any field outside the protocol's row (dns aside) and validates each required field, stopping at
 * the first problem. Local helpers do strict base64 and test port numbers, user names, UTF-8
 * passwords, DNS names and IPv4 addresses.
 */
#include "foundation/TunnelIntent.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "foundation/AddressKind.h"
#include "foundation/KillSwitchRules.h"

namespace morvex::tunnel {

namespace {

// The standard base64 alphabet, not the URL-safe one: a character's index is its six-bit value,
// and decoding looks it up with find.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct FieldName {
    Field field;
    std::string_view key;
};
// One row for each of the 14 cases of Field; keyOf and fieldOf search it linearly, one in each
// direction.
constexpr std::array<FieldName, 14> kFields{{
    {Field::protocol, "protocol"},     {Field::server, "server"},         {Field::port, "port"},
    {Field::privateKey, "private-key"}, {Field::serverKey, "server-key"}, {Field::address, "address"},
    {Field::gateway, "gateway"},       {Field::username, "username"},     {Field::password, "password"},
    {Field::serverName, "server-name"}, {Field::ca, "ca"},                {Field::tlsCrypt, "tls-crypt"},
    {Field::psk, "psk"},               {Field::dns, "dns"},
}};

std::string_view keyOf(Field f) {
    for (const auto& n : kFields)
        if (n.field == f) return n.key;
    // Reached only by a Field missing from kFields; every case is listed.
    return {};
}

std::optional<Field> fieldOf(std::string_view key) {
    for (const auto& n : kFields)
        if (n.key == key) return n.field;
    return std::nullopt;
}

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Only one spelling of each port is accepted: "443" passes, while "0443", "+443", "443 " and
// "70000" are refused. Five digits at most keep the value far below the range of unsigned.
std::optional<std::uint16_t> portNumber(std::string_view s) {
    if (s.empty() || s.size() > 5 || s.front() == '0') return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// One to 64 characters from letters, digits and ._@+-; a space or any non-ASCII byte refuses.
bool isUserName(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return isLetterOrDigit(c) || c == '.' || c == '_' || c == '@' || c == '+' || c == '-';
    });
}

// UTF-8 (well formed) without C0 controls and DEL.
bool isPassword(std::string_view s) {
    // The limit counts bytes, not characters: 128 bytes may hold as few as 32 four-byte
    // characters.
    if (s.empty() || s.size() > 128) return false;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Only C0 and DEL are refused. Code points from 0x80 on pass when well formed, and
        // continuation bytes are never tested here because they are all 0x80 or above.
        if (c < 0x20 || c == 0x7f) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        std::uint32_t cp = 0;
        // The lead byte's high bits give the number of continuation bytes (110, 1110, 11110). A
        // stray continuation byte, or 0xf8 and above, as a lead is refused.
        if ((c & 0xe0) == 0xc0) extra = 1, cp = c & 0x1f;
        else if ((c & 0xf0) == 0xe0) extra = 2, cp = c & 0x0f;
        else if ((c & 0xf8) == 0xf0) extra = 3, cp = c & 0x07;
        else return false;
        // The last continuation byte lies at i + extra, which must be inside the text: a lone 0xc3
        // at the end is refused.
        if (i + static_cast<std::size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Overlong forms, surrogates and values past the last code point are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff)
            return false;
        // For example, "é" as 0xc3 0xa9 decodes to cp 0xe9, at least 0x80, and i moves on by 2.
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Up to 253 characters in labels of 1 to 63 letters, digits or "-", with no "-" at either end of a
// label. "vpn-1.example.net" passes; "a..b", "-a.b", "a-.b", "a.b-" and the rooted "a.b." do not.
bool isDnsName(std::string_view s) {
    if (s.empty() || s.size() > 253 || s.front() == '.' || s.back() == '.') return false;
    std::size_t label = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '.') {
            // label > 0 guarantees i > 0, so s[i - 1] stays inside the text.
            if (label == 0 || s[i - 1] == '-') return false;
            label = 0;
            continue;
        }
        if (!isLetterOrDigit(c) && c != '-') return false;
        if (c == '-' && label == 0) return false;
        if (++label > 63) return false;
    }
    // The loop checks for a trailing hyphen only at points, so the last label's end is checked
    // here.
    return s.back() != '-';
}

// Returns the kill switch's canonical form, so later comparisons (duplicate resolvers, the
// WireGuard checks) compare one spelling. A canonical form with a colon is IPv6 and is refused.
std::optional<std::string> ipv4(std::string_view text) {
    auto a = killswitch::canonicalAddress(text);
    if (!a || a->find(':') != std::string::npos) return std::nullopt;
    return a;
}

}  // namespace

std::optional<std::vector<std::string>> parseResolvers(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        const auto comma = text.find(',');
        const auto a = ipv4(text.substr(0, comma));
        if (!a || out.size() == kMaxResolvers || std::find(out.begin(), out.end(), *a) != out.end() ||
            !ip::remoteAddressProblem(*a).empty())
            return std::nullopt;
        out.push_back(*a);
        if (comma == std::string_view::npos) return out;
        text.remove_prefix(comma + 1);
    }
}

// Built once, on the first call, from the table; the static_assert in the header keeps the table
// in the order of Protocol.
const std::vector<Protocol>& allProtocols() {
    static const std::vector<Protocol> all = [] {
        std::vector<Protocol> protocols;
        for (const auto& row : kProtocolTraits) protocols.push_back(row.protocol);
        return protocols;
    }();
    return all;
}

// Every three bytes become four characters, and the output is padded to a multiple of four: "Ma"
// (0x4d 0x61) becomes v = 0x4d6100, whose six-bit groups 19, 22 and 4 give "TWE=".
std::string encodeBase64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Writing i + 2 < size instead of i < size - 2 keeps a text of fewer than two bytes from
    // wrapping the unsigned subtraction.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte yields two characters and "==", two leftover bytes three characters and
    // "=". None leftover adds nothing.
    if (i + 1 == bytes.size()) {
        const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Accepts only the canonical padded form: no whitespace, no URL-safe characters, no missing
// padding. An empty text decodes to an empty string, which callers refuse by size.
std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    // "TWE=" gives "Ma", but "TWF=" is refused: its last character puts 0x40 into the hidden low
    // byte.
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t v = 0;
        int pad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            std::uint32_t d = 0;
            if (c == '=') {
                // Padding only at the very end, and at most two.
                if (i + 4 != text.size() || k < 2) return std::nullopt;
                ++pad;
            } else {
                // A letter after "=" inside the last group, as in "TW=E", is refused.
                if (pad > 0) return std::nullopt;
                const auto at = kAlphabet.find(c);
                if (at == std::string_view::npos) return std::nullopt;
                d = static_cast<std::uint32_t>(at);
            }
            // "=" adds six zero bits, so v always holds 24 bits and the shifts below line up.
            v = (v << 6) | d;
        }
        // The first byte is always written; each "=" drops one byte from the end.
        out += static_cast<char>((v >> 16) & 0xff);
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
        if (pad < 1) out += static_cast<char>(v & 0xff);
        // Bits the padding hides must be zero, so that one text means one value.
        if ((pad == 1 && (v & 0xff) != 0) || (pad == 2 && (v & 0xffff) != 0)) return std::nullopt;
    }
    return out;
}

// Writes the intent as given, checking nothing; parseIntent reads this order and shape back.
std::vector<std::string> writeIntent(const Intent& intent) {
    std::vector<std::string> items;
    auto add = [&items](Field f, std::string_view value) { items.push_back(std::string(keyOf(f)) + "=" + std::string(value)); };
    add(Field::protocol, protocolWord(intent.protocol));
    add(Field::server, intent.server);
    add(Field::port, std::to_string(intent.port));
    for (Field f : traits(intent.protocol).fields) {
        switch (f) {
        case Field::privateKey: add(f, encodeBase64(intent.privateKey)); break;
        case Field::serverKey: add(f, encodeBase64(intent.serverKey)); break;
        // The address is kept without a prefix; "/32" is added here and stripped again by
        // parseIntent.
        case Field::address: add(f, intent.address + "/32"); break;
        case Field::gateway: add(f, intent.gateway); break;
        case Field::username: add(f, intent.username); break;
        case Field::password: add(f, intent.password); break;
        case Field::serverName: add(f, intent.serverName); break;
        case Field::ca: add(f, encodeBase64(intent.certificateAuthority)); break;
        case Field::tlsCrypt: add(f, encodeBase64(intent.tlsCryptKey)); break;
        case Field::psk: add(f, encodeBase64(intent.presharedKey)); break;
        // Protocol, server, port and dns never appear in a protocol's row; they are written
        // outside the loop.
        default: break;
        }
    }
    if (!intent.resolvers.empty()) {
        std::string list;
        for (const auto& r : intent.resolvers) list += (list.empty() ? "" : ",") + r;
        add(Field::dns, list);
    }
    return items;
}

// The first problem found is reported and ends the parse; out.intent is set only after every check
// has passed.
Parsed parseIntent(const std::vector<std::string>& items) {
    Parsed out;
    auto refuse = [&out](std::string why) {
        out.problem = std::move(why);
        return out;
    };
    // The count is checked before any item is split, so an oversized list costs no parsing.
    if (items.size() > kMaxItems) return refuse("too many fields");
    std::vector<std::pair<Field, std::string_view>> fields;
    for (const auto& item : items) {
        // Split at the first "=", so base64 padding stays in the value: "psk=QUJD" keeps
        // everything after "psk=".
        const auto eq = item.find('=');
        if (eq == std::string::npos) return refuse("a field without a value");
        const std::string_view key = std::string_view(item).substr(0, eq);
        const auto field = fieldOf(key);
        if (!field) return refuse("an unknown field");
        // A repeated key is refused even when both values are equal.
        for (const auto& [seen, value] : fields)
            if (seen == *field) return refuse("the field \"" + std::string(key) + "\" twice");
        // The views point into `items`, which outlives this call; every value kept is copied into
        // the intent as a string.
        fields.emplace_back(*field, std::string_view(item).substr(eq + 1));
    }
    auto value = [&fields](Field f) -> std::optional<std::string_view> {
        for (const auto& [seen, v] : fields)
            if (seen == f) return v;
        return std::nullopt;
    };
    // The protocol is read first because it decides which other fields belong.
    const auto word = value(Field::protocol);
    if (!word) return refuse("no protocol");
    const auto protocol = protocolFromWord(*word);
    if (!protocol) return refuse("an unknown protocol");
    Intent intent;
    intent.protocol = *protocol;
    const auto server = value(Field::server);
    // The server may be IPv4 or IPv6 here, while the tunnel address, gateway and resolvers must be
    // IPv4.
    const auto address = server ? killswitch::canonicalAddress(*server) : std::nullopt;
    if (!address) return refuse("the server is not an IP address");
    if (auto why = ip::remoteAddressProblem(*address); !why.empty()) return refuse("the server " + why);
    intent.server = *address;
    const auto port = value(Field::port);
    const auto number = port ? portNumber(*port) : std::nullopt;
    if (!number) return refuse("the port is not a number from 1 to 65535");
    // The kill switch lets the server's port through: never the one every resolver answers on.
    if (*number == kDnsPort) return refuse("the port is DNS's (53)");
    intent.port = *number;

    // The protocol's row from ProtocolTraits, naming every field it requires.
    const auto wanted = traits(*protocol).fields;
    // First pass: any field foreign to the protocol refuses. dns belongs to every protocol and is
    // parsed here.
    for (const auto& [f, v] : fields) {
        if (f == Field::protocol || f == Field::server || f == Field::port) continue;
        if (f == Field::dns) {
            auto resolvers = parseResolvers(v);
            if (!resolvers) return refuse("the field \"dns\" is not 1 to 3 IPv4 addresses, comma-separated, none twice");
            intent.resolvers = std::move(*resolvers);
            continue;
        }
        if (std::find(wanted.begin(), wanted.end(), f) == wanted.end())
            return refuse("the field \"" + std::string(keyOf(f)) + "\" does not belong to " + std::string(*word));
    }
    // Second pass, in row order: the first missing or malformed field of the row is the one
    // reported.
    for (Field f : wanted) {
        const auto v = value(f);
        const std::string name(keyOf(f));
        if (!v) return refuse("the field \"" + name + "\" is missing");
        switch (f) {
        case Field::privateKey:
        case Field::serverKey: {
            auto key = decodeBase64(*v);
            // Both WireGuard keys must decode to exactly kKeySize bytes.
            if (!key || key->size() != kKeySize) return refuse("the field \"" + name + "\" is not a key of 32 bytes");
            (f == Field::privateKey ? intent.privateKey : intent.serverKey) = std::move(*key);
            break;
        }
        case Field::address: {
            const auto slash = v->find('/');
            const auto a = slash == std::string_view::npos ? std::nullopt : ipv4(v->substr(0, slash));
            if (!a || v->substr(slash + 1) != "32") return refuse("the address is not an IPv4 address with /32");
            if (auto why = ip::remoteAddressProblem(*a); !why.empty()) return refuse("the address " + why);
            intent.address = *a;
            break;
        }
        case Field::gateway: {
            const auto a = ipv4(*v);
            if (!a) return refuse("the gateway is not an IPv4 address");
            if (auto why = ip::remoteAddressProblem(*a); !why.empty()) return refuse("the gateway " + why);
            intent.gateway = *a;
            break;
        }
        case Field::username:
            if (!isUserName(*v)) return refuse("the user name is not of letters, digits and ._@+-");
            intent.username = std::string(*v);
            break;
        case Field::password:
            if (!isPassword(*v)) return refuse("the password is empty, too long or holds a control character");
            intent.password = std::string(*v);
            break;
        case Field::serverName:
            if (!isDnsName(*v)) return refuse("the server name is not a DNS name");
            intent.serverName = std::string(*v);
            break;
        case Field::ca: {
            auto der = decodeBase64(*v);
            // An empty certificate is refused, as is one over kMaxCertificateSize bytes after
            // decoding.
            if (!der || der->empty() || der->size() > kMaxCertificateSize)
                return refuse("the certificate authority is not base64 of at most 6 KiB");
            intent.certificateAuthority = std::move(*der);
            break;
        }
        case Field::tlsCrypt: {
            auto key = decodeBase64(*v);
            // The length is checked after decoding, against kTlsCryptKeySize.
            if (!key || key->size() != kTlsCryptKeySize) return refuse("the tls-crypt key is not 256 bytes");
            intent.tlsCryptKey = std::move(*key);
            break;
        }
        case Field::psk: {
            auto key = decodeBase64(*v);
            // The 16-to-128-byte range applies to the decoded key, not to its base64 text.
            if (!key || key->size() < 16 || key->size() > 128) return refuse("the pre-shared key is not 16 to 128 bytes");
            intent.presharedKey = std::move(*key);
            break;
        }
        default: break;
        }
    }
    // Inside the tunnel the device and the server are two hosts, neither of them the server outside:
    // a tunnel address that is the server's would take the engine's own packets off the link.
    if (intent.protocol == Protocol::WireGuard) {
        // Both sides are canonical strings, so two spellings of one address still match.
        if (intent.address == intent.server || intent.gateway == intent.server)
            return refuse("the tunnel's address or gateway is the server's own");
        if (intent.address == intent.gateway) return refuse("the tunnel's address is its gateway");
    }
    // Reached only when every check has passed; on any refusal the result carries no intent.
    out.intent = std::move(intent);
    return out;
}

}  // namespace morvex::tunnel
