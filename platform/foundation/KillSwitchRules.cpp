/*
 * Reads and writes the nftables text of a kill switch: one table of family kFamily holding an
 * output chain whose policy drops, with fixed kinds of accept statements for loopback, the link's
 * own traffic, one server, service hosts, tunnel interfaces and DNS resolvers reached through
 * those tunnels. parseRules splits the text into words with tokens, then a Reader walks them once,
 * filling an Intent and stopping at the first statement outside that shape, with its reason kept
 * in problem_. writeRules goes the other way, laying an Intent out as statements in the order the
 * Reader accepts. canonicalAddress gives each address one spelling, so addresses compare equal
 * between what is read and what is written.
 */
#include "foundation/KillSwitchRules.h"

#include <arpa/inet.h>

#include <algorithm>

namespace morvex::killswitch {

namespace {

// The words of an nft script with comments dropped; a quoted string is one word, quotes kept.
// Nothing when a string is left open or holds a control character.
std::optional<std::vector<std::string_view>> tokens(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    // A bare word ends at whitespace, a backslash, '#', a quote, a brace or a semicolon, so
    // `drop;` gives "drop" and ";", and `a"b"` gives "a" then "b" with its quotes.
    constexpr std::string_view separators = " \t\r\n\\#\"{};";
    while (i < text.size()) {
        const char c = text[i];
        // Backslashes count as blanks, so a line continued with a backslash reads as one line.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\\') {
            ++i;
            continue;
        }
        // A comment runs to the end of its line; the newline is skipped on the next pass.
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == '"') {
            // There are no escapes: the next quote closes the string, and a control character or
            // DEL inside it rejects the whole text.
            const auto end = text.find('"', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            for (std::size_t k = i + 1; k < end; ++k)
                if (static_cast<unsigned char>(text[k]) < 0x20 || text[k] == 0x7f) return std::nullopt;
            out.push_back(text.substr(i, end - i + 1));
            i = end + 1;
            continue;
        }
        // Braces and semicolons are single-character words even when nothing separates them from
        // their neighbours.
        if (c == '{' || c == '}' || c == ';') {
            out.push_back(text.substr(i, 1));
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && separators.find(text[j]) == std::string_view::npos) ++j;
        out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::uint16_t> portNumber(std::string_view s) {
    // Leading zeros and more than five digits are refused, so "0" and "080" fail; "65536" passes
    // the length test but fails the bound.
    if (!isDigits(s) || s.size() > 5 || s[0] == '0') return std::nullopt;
    unsigned long v = 0;
    for (char c : s) v = v * 10 + static_cast<unsigned long>(c - '0');
    if (v == 0 || v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

// `""` gives an empty view; a lone quote is refused because it is shorter than two characters.
std::optional<std::string_view> unquoted(std::string_view word) {
    if (word.size() < 2 || word.front() != '"' || word.back() != '"') return std::nullopt;
    return word.substr(1, word.size() - 2);
}

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A server's comment is this prefix plus its protocol name; an empty protocol is written as
// "server " with nothing after it and reads back as the same empty protocol.
constexpr std::string_view kCommentPrefix = "server ";
constexpr std::string_view kServiceComment = "\"service\"";

// The link's housekeeping, always these statements in this order.
constexpr std::string_view kLinkStatements[] = {
    "udp sport 68 udp dport 67 accept",
    "udp sport 546 udp dport 547 accept",
    "icmpv6 type nd-router-solicit accept",
    "icmpv6 type nd-neighbor-solicit accept",
    "icmpv6 type nd-neighbor-advert accept",
};
// DNS to anything but the tunnels' resolvers, after the statements that let those through.
constexpr std::string_view kDnsComment = "\"dns\"";
constexpr std::string_view kDnsDrops[] = {"udp dport 53 drop comment \"dns\"", "tcp dport 53 drop comment \"dns\""};
// What follows a tunnel's name when only IPv4 goes through it.
constexpr std::string_view kIPv4Only = "meta nfproto ipv4";

// Walks the words of one rules text, statement by statement.
class Reader {
public:
    Reader(const std::vector<std::string_view>& words, std::string_view table) : words_(words), table_(table) {}

    // The header must match word for word, including kFamily and this table's name, so a table of
    // another name or family is refused before any statement is read.
    Parsed read() {
        Intent intent;
        for (std::string_view w : {std::string_view("table"), kFamily, table_, std::string_view("{"),
                                   std::string_view("chain"), std::string_view("output"), std::string_view("{")})
            if (!expect(w)) return failure();
        for (std::string_view w : {"type", "filter", "hook", "output", "priority", "0", ";", "policy", "drop", ";"})
            if (!expect(w)) return failure();
        for (;;) {
            if (atEnd()) return fail("the rules end inside the chain");
            const std::string_view w = next();
            if (w == "}") break;
            // Stray semicolons between statements are skipped, whether or not a statement ended
            // with one.
            if (w == ";") continue;
            bool ok = false;
            // The first word picks the statement: "udp" followed by "dport" starts the DNS drops,
            // any other "udp" starts the link block, and a lone "tcp" is refused because the TCP
            // drop is only read inside dnsDrops.
            if (w == "oif") ok = loopback(intent);
            else if (w == "udp" && peek() == "dport") ok = dnsDrops(intent);
            else if (w == "udp") ok = link(intent);
            else if (w == "tcp") return fail("unexpected \"tcp\" in the chain");
            else if (w == "ip" || w == "ip6") ok = server(intent, w == "ip6");
            else if (w == "oifname") ok = tunnel(intent);
            else return fail("unexpected \"" + std::string(w) + "\" in the chain");
            if (!ok) return failure();
        }
        // The resolvers' statements are exactly each tunnel's to each resolver, by UDP and TCP, and
        // the drops come with them.
        if (!intent.resolvers.empty() || dropsSeen_) {
            if (!dropsSeen_) return fail("the resolvers are let through but other DNS is not dropped");
            if (intent.resolvers.empty() || intent.tunnels.empty()) return fail("DNS is dropped but no resolver is let through");
            if (dnsStatements_.size() != intent.tunnels.size() * intent.resolvers.size() * 2)
                return fail("the resolvers are not let through by every tunnel alike");
            for (const auto& t : intent.tunnels)
                for (const auto& r : intent.resolvers)
                    for (const char* transport : {"udp", "tcp"})
                        if (std::find(dnsStatements_.begin(), dnsStatements_.end(), t + " " + r + " " + transport) == dnsStatements_.end())
                            return fail("the resolvers are not let through by every tunnel alike");
        }
        if (!expect("}")) return failure();
        // Only semicolons may follow the table's closing brace.
        while (!atEnd())
            if (next() != ";") return fail("the rules go on after the table");
        return {std::move(intent), {}};
    }

private:
    bool atEnd() const { return at_ >= words_.size(); }
    std::string_view next() { return words_[at_++]; }
    std::string_view peek() const { return atEnd() ? std::string_view() : words_[at_]; }

    // On a mismatch the position is left where it was and problem_ records what was expected and
    // what was found.
    bool expect(std::string_view word) {
        if (!atEnd() && words_[at_] == word) {
            ++at_;
            return true;
        }
        problem_ = "expected \"" + std::string(word) + "\"" +
                   (atEnd() ? std::string(" at the end") : " instead of \"" + std::string(words_[at_]) + "\"");
        return false;
    }
    // Every word of `statement` (words split by single spaces), in order.
    bool expectWords(std::string_view statement) {
        while (!statement.empty()) {
            const auto space = statement.find(' ');
            if (!expect(statement.substr(0, space))) return false;
            statement.remove_prefix(space == std::string_view::npos ? statement.size() : space + 1);
        }
        return true;
    }
    Parsed fail(std::string problem) {
        problem_ = std::move(problem);
        return failure();
    }
    // Carries whichever reason expect or refuse set last.
    Parsed failure() const { return {std::nullopt, problem_}; }
    bool refuse(std::string problem) {
        problem_ = std::move(problem);
        return false;
    }

    bool loopback(Intent& intent) {
        if (atEnd()) return refuse("the rules end inside a statement");
        const std::string_view name = next();
        // Both the quoted and the bare name are accepted; writeRules writes the quoted one.
        if (name != "\"lo\"" && name != "lo") return refuse("only loopback may be named by oif");
        if (!expect("accept")) return false;
        if (intent.loopback) return refuse("loopback is let through twice");
        intent.loopback = true;
        return true;
    }

    // The link's statements come as one block: the first word ("udp") has been read.
    bool link(Intent& intent) {
        if (intent.link) return refuse("the link's own traffic is let through twice");
        // Steps back so the block's first statement is matched from its own "udp"; each of the
        // five statements may end with a semicolon.
        --at_;
        for (auto statement : kLinkStatements) {
            if (!expectWords(statement)) return false;
            if (peek() == ";") next();
        }
        intent.link = true;
        return true;
    }

    bool server(Intent& intent, bool v6) {
        if (!expect("daddr")) return false;
        if (atEnd()) return refuse("the rules end inside a statement");
        const std::string_view text = next();
        const auto address = canonicalAddress(text);
        if (!address) return refuse("not an address: \"" + std::string(text) + "\"");
        if ((address->find(':') != std::string::npos) != v6) return refuse("the address is not of the family named");
        std::optional<Port> port;
        if (peek() == "tcp" || peek() == "udp") {
            const Transport transport = next() == "tcp" ? Transport::tcp : Transport::udp;
            if (!expect("dport")) return false;
            if (atEnd()) return refuse("the rules end inside a statement");
            const std::string_view word = next();
            const auto number = portNumber(word);
            if (!number) return refuse("not a port: \"" + std::string(word) + "\"");
            port = Port{transport, *number};
        }
        if (!expect("accept")) return false;
        // A "service" comment makes the statement a service host, which is kept apart from the
        // server.
        if (peek() == "comment" && at_ + 1 < words_.size() && words_[at_ + 1] == kServiceComment) {
            at_ += 2;
            return serviceHost(intent, *address, port);
        }
        std::string protocol;
        if (peek() == "comment") {
            next();
            const std::optional<std::string_view> comment = atEnd() ? std::nullopt : unquoted(next());
            if (!comment || !comment->starts_with(kCommentPrefix) ||
                !isProtocolName(comment->substr(kCommentPrefix.size())))
                return refuse("the server's comment must be \"server\" and the protocol's name");
            protocol = std::string(comment->substr(kCommentPrefix.size()));
        }
        if (!intent.server) {
            intent.server = Server{*address, std::move(protocol), {}};
        } else {
            // More statements of the same server: each adds one port its protocol needs.
            Server& s = *intent.server;
            if (s.address != *address || s.protocol != protocol) return refuse("a second server");
            if (!port || s.ports.empty()) return refuse("the server is let through whole and by port");
            for (const auto& p : s.ports)
                if (p == *port) return refuse("a server port is named twice");
            // The bound is checked before the push, so the list never grows past kMaxPorts.
            if (s.ports.size() == kMaxPorts) return refuse("too many server ports");
        }
        if (port) intent.server->ports.push_back(*port);
        return true;
    }

    // A host of the service: one address by TCP and one port, each pair once.
    bool serviceHost(Intent& intent, const std::string& address, const std::optional<Port>& port) {
        // Only a TCP port is accepted here; a statement without a port or by UDP is refused.
        if (!port || port->transport != Transport::tcp) return refuse("a service host is let through by TCP and one port");
        const ServiceHost host{address, port->number};
        for (const auto& h : intent.serviceHosts)
            if (h == host) return refuse("a service host is named twice");
        if (intent.serviceHosts.size() == kMaxServiceHosts) return refuse("too many service hosts");
        intent.serviceHosts.push_back(host);
        return true;
    }

    // "udp dport 53 drop comment "dns"" and the same for TCP: the first word has been read.
    bool dnsDrops(Intent&) {
        // The pair of drops may appear once; both are read together, each with an optional
        // semicolon.
        if (dropsSeen_) return refuse("other DNS is dropped twice");
        --at_;
        for (auto statement : kDnsDrops) {
            if (!expectWords(statement)) return false;
            if (peek() == ";") next();
        }
        dropsSeen_ = true;
        return true;
    }

    // `oifname "<tunnel>" ip daddr <resolver> udp|tcp dport 53 accept comment "dns"`, after the name.
    bool dnsAccept(Intent& intent, std::string_view name) {
        // Every resolver accept must come before the drops; writeRules writes them in that order.
        if (dropsSeen_) return refuse("a resolver is let through after other DNS is dropped");
        if (!expect("ip") || !expect("daddr")) return false;
        if (atEnd()) return refuse("the rules end inside a statement");
        const std::string_view text = next();
        const auto address = canonicalAddress(text);
        // Resolvers are IPv4 only, because the statement names them with "ip daddr".
        if (!address || address->find(':') != std::string::npos) return refuse("a resolver is not an IPv4 address");
        if (atEnd()) return refuse("the rules end inside a statement");
        const std::string_view transport = next();
        if (transport != "udp" && transport != "tcp") return refuse("a resolver is let through by another transport than UDP or TCP");
        if (!expectWords("dport 53 accept comment") || !expect(kDnsComment)) return false;
        const std::string key = std::string(name) + " " + *address + " " + std::string(transport);
        if (std::find(dnsStatements_.begin(), dnsStatements_.end(), key) != dnsStatements_.end())
            return refuse("a resolver is let through twice");
        dnsStatements_.push_back(key);
        // A resolver reached by several tunnels or both transports is listed once.
        if (std::find(intent.resolvers.begin(), intent.resolvers.end(), *address) == intent.resolvers.end()) {
            if (intent.resolvers.size() == kMaxResolvers) return refuse("too many resolvers");
            intent.resolvers.push_back(*address);
        }
        return true;
    }

    bool tunnel(Intent& intent) {
        if (atEnd()) return refuse("the rules end inside a statement");
        const std::string_view word = next();
        const auto name = unquoted(word);
        if (!name || !isInterfaceName(*name)) return refuse("not an interface name: " + std::string(word));
        // After the name, "ip" means a DNS accept for a resolver; otherwise it is the tunnel's own
        // accept, optionally limited to IPv4.
        if (peek() == "ip") return dnsAccept(intent, *name);
        bool ipv4Only = false;
        if (peek() == "meta") {
            if (!expectWords(kIPv4Only)) return false;
            ipv4Only = true;
        }
        if (!expect("accept")) return false;
        for (const auto& t : intent.tunnels)
            if (t == *name) return refuse("the interface " + std::string(*name) + " is named twice");
        if (intent.tunnels.size() == kMaxTunnels) return refuse("too many tunnel interfaces");
        // The first tunnel sets whether IPv6 goes through, and every later tunnel must agree with
        // it.
        if (!intent.tunnels.empty() && intent.tunnelsCarryIPv6 == ipv4Only)
            return refuse("the tunnels differ in whether they carry IPv6");
        intent.tunnelsCarryIPv6 = !ipv4Only;
        intent.tunnels.emplace_back(*name);
        return true;
    }

    const std::vector<std::string_view>& words_;
    std::string_view table_;
    std::vector<std::string> dnsStatements_;  // "<tunnel> <resolver> <transport>"
    bool dropsSeen_ = false;
    std::size_t at_ = 0;
    std::string problem_;
};

}  // namespace

std::optional<std::string> canonicalAddress(std::string_view text) {
    // inet_pton reads a C string: a NUL would end the address early and hide what follows it.
    if (text.empty() || text.size() > INET6_ADDRSTRLEN || text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string s(text);
    unsigned char buf[16];
    char out[INET6_ADDRSTRLEN];
    // IPv4 is tried first; writing the parsed bytes back out with inet_ntop gives one spelling per
    // address, so "0::1" becomes "::1".
    if (::inet_pton(AF_INET, s.c_str(), buf) == 1) {
        if (!::inet_ntop(AF_INET, buf, out, sizeof out)) return std::nullopt;
        return std::string(out);
    }
    if (::inet_pton(AF_INET6, s.c_str(), buf) == 1) {
        if (!::inet_ntop(AF_INET6, buf, out, sizeof out)) return std::nullopt;
        return std::string(out);
    }
    return std::nullopt;
}

bool isInterfaceName(std::string_view name) {
    // Letters, digits, '_', '.' and '-' only, up to kMaxInterfaceName characters, so a name can
    // hold no quote or blank that would change the written rules.
    if (name.empty() || name.size() > kMaxInterfaceName) return false;
    for (char c : name)
        if (!isLetterOrDigit(c) && c != '_' && c != '.' && c != '-') return false;
    return true;
}

bool isProtocolName(std::string_view name) {
    // Letters and digits only, at most kMaxProtocolName of them; an empty name is accepted.
    if (name.size() > kMaxProtocolName) return false;
    for (char c : name)
        if (!isLetterOrDigit(c)) return false;
    return true;
}

Parsed parseRules(std::string_view text, std::string_view table) {
    const auto words = tokens(text);
    // A text that cannot be split into words gets this one reason, whatever the exact fault.
    if (!words) return {std::nullopt, "the rules hold an unterminated string or a control character"};
    return Reader(*words, table).read();
}

std::string writeRules(const Intent& intent, std::string_view table) {
    // The header matches word for word the one read() expects.
    std::string rules = "table " + std::string(kFamily) + " " + std::string(table) + " {\n";
    rules += "\tchain output {\n";
    rules += "\t\ttype filter hook output priority 0; policy drop;\n";
    if (intent.loopback) rules += "\t\toif \"lo\" accept\n";
    if (intent.link)
        for (auto statement : kLinkStatements) rules += "\t\t" + std::string(statement) + "\n";
    // A server with no ports gets one line without a port; otherwise one line per port, each with
    // the same address and comment.
    if (const auto& s = intent.server) {
        const std::string head = std::string("\t\t") + (s->address.find(':') != std::string::npos ? "ip6" : "ip") +
                                 " daddr " + s->address;
        const std::string tail = " accept comment \"" + std::string(kCommentPrefix) + s->protocol + "\"\n";
        if (s->ports.empty()) rules += head + tail;
        for (const auto& p : s->ports)
            rules += head + (p.transport == Transport::tcp ? " tcp" : " udp") + " dport " + std::to_string(p.number) + tail;
    }
    // Each host is written with "ip" or "ip6" chosen by whether its address holds ':', the same
    // test read() uses.
    for (const auto& h : intent.serviceHosts)
        rules += std::string("\t\t") + (h.address.find(':') != std::string::npos ? "ip6" : "ip") + " daddr " + h.address +
                 " tcp dport " + std::to_string(h.port) + " accept comment " + std::string(kServiceComment) + "\n";
    // DNS: to the tunnels' resolvers through the tunnels, and nowhere else.
    if (!intent.resolvers.empty() && !intent.tunnels.empty()) {
        for (const auto& t : intent.tunnels)
            for (const auto& r : intent.resolvers)
                for (const char* transport : {"udp", "tcp"})
                    rules += "\t\toifname \"" + t + "\" ip daddr " + r + " " + transport + " dport 53 accept comment " +
                             std::string(kDnsComment) + "\n";
        for (auto statement : kDnsDrops) rules += "\t\t" + std::string(statement) + "\n";
    }
    // Tunnels come last; when they do not carry IPv6, each line gets the IPv4-only words that
    // tunnel() reads back.
    for (const auto& t : intent.tunnels)
        rules += "\t\toifname \"" + t + "\"" + (intent.tunnelsCarryIPv6 ? "" : " " + std::string(kIPv4Only)) + " accept\n";
    rules += "\t}\n}\n";
    return rules;
}

}  // namespace morvex::killswitch
