/*
 * Implements the record helpers declared in ZevuCore.h: stock error messages, protocol lookup, the
 * sorted PortTable and the JSON coding of the records. Every protocol word, SDK name or title
 * resolves, in any letter case, to one row of kProtocols, whose word column is the canonical form.
 * Each record's coding is a FieldTable of key/member pairs, so encoding and decoding walk the same
 * list. Integers pass through integerFrom, which refuses values that do not fit the member.
 * Decoding reports bad input as nlohmann exceptions, which decodeRecord turns into none.
 */
#include "zevu/ZevuCore.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>

namespace zevu {

// Only an empty message is replaced. A code with no sentence here, such as ServerIdentityMismatch
// or ProviderRefused, gets the generic "failed" line; a message given by the caller is kept as it
// is.
Error makeError(int code, std::string message) {
    if (message.empty()) {
        switch (code) {
        case ErrorCode::InvalidSession: message = "The VPN session is not set up: no credential was given."; break;
        case ErrorCode::TimedOut: message = "The connection timed out."; break;
        case ErrorCode::AuthenticationFailed: message = "The server refused the VPN credential."; break;
        case ErrorCode::TunnelFailed: message = "The tunnel could not be established."; break;
        case ErrorCode::AttemptSuperseded: message = "The connection attempt was replaced by a newer one."; break;
        case ErrorCode::AlreadyConnecting: message = "A connection to this location is already in progress."; break;
        case ErrorCode::Cancelled: message = "The connection attempt was cancelled."; break;
        case ErrorCode::NoServerAvailable: message = "No server is available for this location and protocol."; break;
        case ErrorCode::NoInternetThroughTunnel: message = "The internet cannot be reached through the tunnel."; break;
        case ErrorCode::ServerListUnavailable: message = "The server list could not be read."; break;
        case ErrorCode::NotConnected: message = "The VPN is not connected."; break;
        case ErrorCode::InvalidArgument: message = "The request is missing a required value."; break;
        default: message = "The VPN operation failed."; break;
        }
    }
    return Error(std::string(ZevuErrorDomain), code, std::move(message));
}

namespace {

// Each byte goes through unsigned char because std::tolower is undefined for negative char values.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A row matches a caller's text on any of its three columns. `word` is what canonicalProtocolWord
// returns, and `name` is what ZevuProtocol::name returns.
struct ProtocolEntry {
    const char* word;
    const char* name;
    const char* title;
};
// The row order is the order knownProtocolWords hands out. "udp" matches the UDP row by its word,
// and "openvpn-tcp" matches the TCP row by its name.
constexpr ProtocolEntry kProtocols[] = {
    {"IPSEC", "IPSec", "IPSec"},
    {"IKEV", "IKEv2", "IKEv2"},
    {"TCP", "OpenVPN-TCP", "TCP"},
    {"UDP", "OpenVPN-UDP", "UDP"},
    {"WireGuard", "WireGuard", "WireGuard"},
};

// Both sides are lowercased at each comparison, and the first matching row wins. An unknown word
// gives nullptr, which the callers turn into none.
const ProtocolEntry* entryFor(std::string_view word) {
    const std::string w = lower(word);
    for (const auto& e : kProtocols) {
        if (w == lower(e.word) || w == lower(e.name) || w == lower(e.title)) return &e;
    }
    return nullptr;
}

// A number read into an integer must fit it: casting one that does not is undefined, and a wrapped
// one (a port of 4e9) would read as some other number. Such a number is refused like a wrong type.
template <class T>
T integerFrom(const nlohmann::json& v) {
    using Limits = std::numeric_limits<T>;
    // For T = std::uint16_t, an unsigned 70000 fails this test and falls through to the throw
    // below.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(Limits::max())) return static_cast<T>(u);
    } else if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i >= static_cast<std::int64_t>(Limits::min()) && i <= static_cast<std::int64_t>(Limits::max()))
            return static_cast<T>(i);
    } else if (v.is_number_float()) {
        const double d = v.get<double>();
        // For int, Limits::digits is 31, so the bound is 2147483648: 2147483647.0 is read, while
        // 2147483648.0 and 80.5 (not whole) are refused.
        const double bound = std::ldexp(1.0, Limits::digits);  // the largest value + 1
        if (d == std::trunc(d) && d >= -bound && d < bound) return static_cast<T>(d);
    } else {
        return v.get<T>();  // not a number: the library's type error
    }
    // Reached by every number that did not fit. It is thrown as the library's out_of_range, so a
    // caller catching nlohmann::json::exception sees it like any other decoding error.
    throw nlohmann::json::out_of_range::create(406, "number " + v.dump() + " is out of range", &v);
}

template <class T>
T readField(const nlohmann::json& v) {
    // bool is integral too, but it is left to the library so that it is read as a JSON boolean and
    // not through integerFrom.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        return integerFrom<T>(v);
    } else if constexpr (std::is_same_v<T, PortTable>) {
        // PortTable has no from_json of its own, so it is read here. Each port goes through
        // integerFrom<int>, and emplace keeps the entries sorted by word.
        if (!v.is_object())  // refused as the library refuses any other wrong type
            throw nlohmann::json::type_error::create(302, "type must be object, but is " + std::string(v.type_name()), &v);
        T out;
        for (const auto& [k, e] : v.items()) out.emplace(k, integerFrom<int>(e));
        return out;
    } else {
        return v.get<T>();
    }
}

// One row of a record's field table: the stored key beside the member it holds, so that writing
// and reading name each key once. An optional member is written when present and read as absent
// when missing or null; any other member is always written (`omitEmpty`: not when empty) and keeps
// its default when missing or null, unless it is `required`, whose absence is a decoding error.
enum class Presence { usual, required, omitEmpty };

template <class Record, class Member>
struct Field {
    const char* key;
    Member Record::*member;
    Presence presence = Presence::usual;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class Record, class... Members>
struct FieldTable {
    std::tuple<Field<Record, Members>...> fields;

    // The fold calls put once per field, in table order.
    void encode(nlohmann::json& j, const Record& record) const {
        j = nlohmann::json::object();
        std::apply([&](const auto&... field) { (put(j, record, field), ...); }, fields);
    }
    // Starts from a default record, so a key that is missing leaves its member's default.
    void decode(const nlohmann::json& j, Record& record) const {
        // Resetting first also clears optionals left over from a previous value of `record`.
        record = {};
        std::apply([&](const auto&... field) { (take(j, record, field), ...); }, fields);
    }

private:
    template <class Member>
    static void put(nlohmann::json& j, const Record& record, const Field<Record, Member>& field) {
        const Member& value = record.*field.member;
        if constexpr (IsOptional<Member>::value) {
            // An empty optional writes no key at all, not a null.
            if (value) j[field.key] = *value;
        } else if constexpr (requires { value.empty(); }) {
            if (field.presence != Presence::omitEmpty || !value.empty()) j[field.key] = value;
        } else {
            j[field.key] = value;
        }
    }
    template <class Member>
    static void take(const nlohmann::json& j, Record& record, const Field<Record, Member>& field) {
        Member& target = record.*field.member;
        const auto it = j.find(field.key);
        // A null value counts as missing, for optional and plain members alike.
        const bool absent = it == j.end() || it->is_null();
        if constexpr (IsOptional<Member>::value) {
            if (absent) target.reset();
            else target = readField<typename Member::value_type>(*it);
        } else if (field.presence == Presence::required) {
            target = readField<Member>(j.at(field.key));
        } else if (!absent) {
            target = readField<Member>(*it);
        }
    }
};

template <class Record, class... Members>
constexpr FieldTable<Record, Members...> fieldTable(Field<Record, Members>... fields) {
    // The outer braces build the FieldTable aggregate, and the inner ones build its tuple.
    return {{fields...}};
}

template <class Record, class Member>
constexpr Field<Record, Member> field(const char* key, Member Record::*member, Presence presence = Presence::usual) {
    return {key, member, presence};
}

}  // namespace

// For example, "ikev2" finds the IKEV row by its name and returns "IKEV".
std::optional<std::string> canonicalProtocolWord(std::string_view word) {
    if (const auto* e = entryFor(word)) return std::string(e->word);
    return std::nullopt;
}

const std::vector<std::string>& knownProtocolWords() {
    // Never destroyed: the SDK's worker reads it, and at exit the worker finishes its task in flight
    // only when the runtime stops it, after statics made later than the runtime (this one) are gone.
    static const std::vector<std::string>* words = [] {
        // A function-local static is initialised once, even when the first calls come from several
        // threads.
        auto* w = new std::vector<std::string>;
        for (const auto& e : kProtocols) w->emplace_back(e.word);
        return w;
    }();
    return *words;
}

// An unknown word gives no name, even though protocol() still holds it.
std::optional<std::string> ZevuProtocol::name() const {
    if (!protocol_) return std::nullopt;
    if (const auto* e = entryFor(*protocol_)) return std::string(e->name);
    return std::nullopt;
}

std::optional<std::string> ZevuProtocol::canonicalWord() const {
    if (!protocol_) return std::nullopt;
    return canonicalProtocolWord(*protocol_);
}

// "openvpn-udp" canonicalises to "UDP" and gives true; "IKEv2" gives false.
bool ZevuProtocol::needsSystemExtension() const {
    const auto w = canonicalWord();
    return w && (*w == "TCP" || *w == "UDP" || *w == "WireGuard");
}

// Each entry goes through emplace, so the entries end up sorted and a repeated word keeps its
// first port.
PortTable::PortTable(std::initializer_list<value_type> entries) {
    entries_.reserve(entries.size());
    for (const auto& [word, port] : entries) emplace(word, port);
}

namespace {
// A binary search, so it needs entries_ sorted by word. place, emplace and operator[] keep that
// order by inserting only at this bound. It is a template so that it serves both const and mutable
// vectors.
template <class Entries>
auto firstNotBefore(Entries& entries, std::string_view word) {
    return std::lower_bound(entries.begin(), entries.end(), word,
                            [](const PortTable::value_type& e, std::string_view w) { return e.first < w; });
}
}  // namespace

std::vector<PortTable::value_type>::iterator PortTable::place(std::string_view word) {
    return firstNotBefore(entries_, word);
}

PortTable::const_iterator PortTable::find(std::string_view word) const {
    const auto at = firstNotBefore(entries_, word);
    // lower_bound gives the first entry not before the word; only an exact match counts as found.
    return at != entries_.end() && at->first == word ? at : end();
}

std::pair<PortTable::const_iterator, bool> PortTable::emplace(std::string word, int port) {
    auto at = place(word);
    // A word already present keeps its port, and the existing entry is returned with false.
    if (at != entries_.end() && at->first == word) return {at, false};
    // Inserting at the bound keeps the order. It shifts the later entries, so iterators taken
    // before the call no longer hold.
    at = entries_.emplace(at, std::move(word), port);
    return {at, true};
}

int& PortTable::operator[](const std::string& word) {
    auto at = place(word);
    // A new word goes in at its sorted place with port 0, and its slot is returned for the caller
    // to set.
    if (at == entries_.end() || at->first != word) at = entries_.emplace(at, word, 0);
    return at->second;
}

void to_json(nlohmann::json& j, const PortTable& t) {
    j = nlohmann::json::object();
    // Keys are written in the table's order, which is sorted by word.
    for (const auto& [word, port] : t) j[word] = port;
}

void to_json(nlohmann::json& j, const ZevuProtocol& p) {
    j = nlohmann::json::object();
    // The word is written as the caller set it, not canonicalised. A name is written only for a
    // known word.
    if (const auto& word = p.protocol()) j["protocol"] = *word;
    if (const auto name = p.name()) j["name"] = *name;
}
void from_json(const nlohmann::json& j, ZevuProtocol& p) {
    const auto it = j.find("protocol");
    // Only "protocol" is read, since the name is derived from it. A protocol value that is not a
    // string throws the library's type error.
    p.setProtocol(it == j.end() || it->is_null() ? std::nullopt : std::optional(readField<std::string>(*it)));
}

// The records' stored keys: cached lists and locations are read back with them, so a key never
// changes.
namespace {

// With omitEmpty, a data centre without ports stores no "ports" key.
constexpr auto kDatacenterFields = fieldTable(
    field("dataCenterId", &ZevuDatacenters::dataCenterId),
    field("latency", &ZevuDatacenters::latency),
    field("ip", &ZevuDatacenters::ip),
    field("hostname", &ZevuDatacenters::hostname),
    field("port", &ZevuDatacenters::port),
    field("ports", &ZevuDatacenters::ports, Presence::omitEmpty),
    field("protocols", &ZevuDatacenters::protocols),
    field("nasIdentifier", &ZevuDatacenters::nasIdentifier),
    field("p2p", &ZevuDatacenters::p2p),
    field("quantumResistant", &ZevuDatacenters::quantumResistant),
    field("obfuscated", &ZevuDatacenters::obfuscated),
    field("load", &ZevuDatacenters::load));

// cityId is required, so a stored city without one fails to decode, and with it the country or
// list that holds it.
constexpr auto kCityFields = fieldTable(
    field("cityId", &ZevuCity::cityId, Presence::required),
    field("name", &ZevuCity::name),
    field("country", &ZevuCity::country),
    field("data_centers", &ZevuCity::data_centers),
    field("latency", &ZevuCity::latency));

constexpr auto kCountryFields = fieldTable(
    field("country", &ZevuCountry::country),
    field("name", &ZevuCountry::name),
    field("iso_code", &ZevuCountry::iso_code),
    field("cities", &ZevuCountry::cities),
    field("dataCenters", &ZevuCountry::dataCenters),
    field("protocols", &ZevuCountry::protocols),
    field("latency", &ZevuCountry::latency));

constexpr auto kServerFields = fieldTable(
    field("nasIdentifier", &ZevuServer::nasIdentifier),
    field("hostname", &ZevuServer::hostname),
    field("ip", &ZevuServer::ip));

constexpr auto kLocationFields = fieldTable(
    field("ip", &ZevuLocation::ip),
    field("country", &ZevuLocation::country),
    field("city", &ZevuLocation::city),
    field("server", &ZevuLocation::server));

}  // namespace

void to_json(nlohmann::json& j, const ZevuDatacenters& d) { kDatacenterFields.encode(j, d); }
void from_json(const nlohmann::json& j, ZevuDatacenters& d) { kDatacenterFields.decode(j, d); }

void to_json(nlohmann::json& j, const ZevuCity& c) { kCityFields.encode(j, c); }
void from_json(const nlohmann::json& j, ZevuCity& c) { kCityFields.decode(j, c); }

void to_json(nlohmann::json& j, const ZevuCountry& c) { kCountryFields.encode(j, c); }
void from_json(const nlohmann::json& j, ZevuCountry& c) {
    // Without this check, a non-object would find none of the keys and decode silently as a
    // default country.
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a country record is an object", &j);
    kCountryFields.decode(j, c);
}

void to_json(nlohmann::json& j, const ZevuServer& s) { kServerFields.encode(j, s); }
void from_json(const nlohmann::json& j, ZevuServer& s) { kServerFields.decode(j, s); }

void to_json(nlohmann::json& j, const ZevuLocation& l) { kLocationFields.encode(j, l); }
void from_json(const nlohmann::json& j, ZevuLocation& l) { kLocationFields.decode(j, l); }

}  // namespace zevu
