/*
 * Decodes and encodes location records as JSON, and provides small helpers the records rely on. A
 * Server is read member by member, with an unknown type or protocol index rejected. It is written
 * through one template shared with the CodedServer snapshot, so a live Server and its copy give
 * the same object. DataCenter, LocalJsonCountry, BackgroundColor and Shortcut are coded from field
 * tables instead. A rejection-sampled random index picks palette colours for shortcuts decoded
 * without one. The two change counters that LocationText and LocationNumber share begin at zero
 * here.
 */
#include "model/ServerRecord.h"

#include <random>

#include "foundation/NotificationCenter.h"
#include "model/EnumTable.h"
#include "model/FieldTable.h"

namespace morvex {

using json = nlohmann::json;
using Server = ZevuDataFetcherTypes::Server;
using Shortcut = Server::Shortcut;
namespace sj = coding;

namespace {
// An optional member: present and not null.
const json* present(const json& object, const char* key) {
    // An absent member and a JSON null both give nullptr, so callers treat "shortcut": null like a
    // missing key.
    const json* m = coding::member(object, key);
    return m && !m->is_null() ? m : nullptr;
}
}  // namespace

std::optional<ZevuDataFetcherTypes::ServerType> ZevuDataFetcherTypes::serverTypeFromRaw(std::int64_t raw) {
    // Only 0 to 4 name a ServerType, from Country to Shortcut; any other number, such as 5 or -1,
    // gives nullopt, and decoding then throws.
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<ServerType>(raw);
}

void ZevuDataFetcherTypes::postFavoritesUpdated(bool added, const ServerPtr& server, const ServerList& favorites) {
    // Observers read these three keys, so they must stay as the notification's declaration lists
    // them.
    UserInfo object{{"Added", added}, {"Object", server}, {"List", favorites}};
    NotificationCenter::defaultCenter().post(favoritesUpdatedNotification, object);
}

std::uint64_t ZevuDataFetcherTypes::randomElementIndex(std::uint64_t bound) {
    // Each thread owns its device, so no device is shared between threads.
    static thread_local std::random_device device;
    return randomElementIndex(bound, [] {
        // Two draws are joined into the 64 bits the other overload expects, the first in the high
        // half and the second in the low half.
        return (static_cast<std::uint64_t>(device()) << 32) | static_cast<std::uint64_t>(device());
    });
}

// Multiply-and-shift with rejection of the few products that would bias the result.
std::uint64_t ZevuDataFetcherTypes::randomElementIndex(std::uint64_t bound,
                                                       const std::function<std::uint64_t()>& source) {
    __extension__ typedef unsigned __int128 u128;
    // The high 64 bits of source() * bound are floor(x * bound / 2^64), which always lies in 0 to
    // bound - 1.
    u128 m = static_cast<u128>(source()) * bound;
    // Only a low half below bound can need rejecting, because t is smaller than bound; this cheap
    // test skips the modulo on nearly every draw.
    if (static_cast<std::uint64_t>(m) < bound) {
        // For bound 3, 2^64 mod 3 is 1, so t is 1 and only draws whose low half is 0 are drawn
        // again.
        std::uint64_t t = (0 - bound) % bound;  // (2^64 - bound) mod bound
        while (static_cast<std::uint64_t>(m) < t) m = static_cast<u128>(source()) * bound;
    }
    return static_cast<std::uint64_t>(m >> 64);
}

// One counter per class, shared by all instances; readers only compare it with a value they saw
// before.
std::atomic<std::uint64_t> LocationText::changes_{0};
std::atomic<std::uint64_t> LocationNumber::changes_{0};

// Members are initialised in declaration order (id, type, code, name). Making code and name from
// strings counts no change, because only assignment, move and destruction of a LocationText count.
Server::Server(std::string id_, std::string name_, ServerType type_, std::string code_)
    : id(std::move(id_)), type(type_), code(std::move(code_)), name(std::move(name_)) {}

const std::array<Shortcut::BackgroundColor, 9>& Shortcut::palette() {
    // Built once, on first call; the language makes that first initialisation safe against
    // concurrent callers.
    static const std::array<BackgroundColor, 9> colors = [] {
        constexpr int rgb[9][3] = {{9, 69, 49},   {16, 120, 150}, {130, 147, 86}, {60, 100, 120}, {67, 171, 201},
                                   {181, 198, 137}, {188, 161, 54}, {194, 87, 26},  {154, 38, 23}};
        std::array<BackgroundColor, 9> out{};
        // Each 0 to 255 component is divided into a 0 to 1 fraction; for example, 51 becomes 0.2.
        for (std::size_t i = 0; i < 9; ++i) out[i] = {rgb[i][0] / 255.0, rgb[i][1] / 255.0, rgb[i][2] / 255.0};
        return out;
    }();
    return colors;
}

Shortcut::BackgroundColor Shortcut::randomPaletteColor() {
    // randomElementIndex(9) returns 0 to 8, so the index is always inside the palette.
    return palette()[randomElementIndex(palette().size())];
}

namespace {
// The string of each Type here is what rawValue, shortcutTypeFromRaw and the JSON coder all use,
// so changing one alters stored data.
constexpr auto kShortcutTypes = enumTable<Shortcut::Type>("shortcut type", {
    {Shortcut::Type::Shortcut, "Shortcut"},
    {Shortcut::Type::Country, "Country"},
    {Shortcut::Type::Link, "Link"},
});
}  // namespace

std::string_view rawValue(Shortcut::Type type) { return kShortcutTypes.raw(type); }
// A string that matches no row gives nullopt.
std::optional<Shortcut::Type> shortcutTypeFromRaw(std::string_view raw) { return kShortcutTypes.fromRaw(raw); }

namespace {
using DataCenter = ZevuDataFetcherTypes::DataCenter;
using LocalJsonCountry = ZevuDataFetcherTypes::LocalJsonCountry;
using BackgroundColor = Shortcut::BackgroundColor;

// A DataCenter without id or latency fails to decode; ip and hostname may be missing.
constexpr auto kDataCenterFields =
    sj::fieldTable(sj::required("id", &DataCenter::id), sj::required("latency", &DataCenter::latency),
                   sj::optional("ip", &DataCenter::ip), sj::optional("hostname", &DataCenter::hostname));
// The JSON key "is_p2p" fills the member p2p, and "is_quantum_resistant" fills quantumResistant;
// only those two keys differ from the member names.
constexpr auto kLocalJsonCountryFields = sj::fieldTable(sj::required("priority", &LocalJsonCountry::priority),
                                                        sj::required("is_p2p", &LocalJsonCountry::p2p),
                                                        sj::optional("is_quantum_resistant", &LocalJsonCountry::quantumResistant));
// All three components are required, so a colour missing any of them fails to decode.
constexpr auto kBackgroundColorFields = sj::fieldTable(sj::required("red", &BackgroundColor::red),
                                                       sj::required("green", &BackgroundColor::green),
                                                       sj::required("blue", &BackgroundColor::blue));
}  // namespace

void to_json(json& j, const ZevuDataFetcherTypes::DataCenter& d) { kDataCenterFields.encode(j, d); }
void from_json(const json& j, ZevuDataFetcherTypes::DataCenter& d) { kDataCenterFields.decode(j, d, "DataCenter"); }

void to_json(json& j, const ZevuDataFetcherTypes::LocalJsonCountry& c) { kLocalJsonCountryFields.encode(j, c); }
void from_json(const json& j, ZevuDataFetcherTypes::LocalJsonCountry& c) {
    kLocalJsonCountryFields.decode(j, c, "LocalJsonCountry");
}

void to_json(json& j, const Shortcut::BackgroundColor& c) { kBackgroundColorFields.encode(j, c); }
void from_json(const json& j, Shortcut::BackgroundColor& c) { kBackgroundColorFields.decode(j, c, "BackgroundColor"); }

MORVEX_DEFINE_ENUM_JSON(Shortcut::Type, kShortcutTypes);

namespace {
// A shortcut stored without a type is a country's; one stored without a colour takes a palette
// colour, kept once it is written again.
constexpr auto kShortcutFields = sj::fieldTable(
    sj::optional("url", &Shortcut::url), sj::optional("country", &Shortcut::country), sj::optional("id", &Shortcut::id),
    sj::optional("slug", &Shortcut::slug), sj::optional("availableCountries", &Shortcut::availableCountries),
    sj::orElse("type", &Shortcut::type, +[] { return Shortcut::Type::Country; }),
    sj::optional("consent", &Shortcut::consent), sj::orElse("color", &Shortcut::color, &Shortcut::randomPaletteColor));
}  // namespace

void to_json(json& j, const Shortcut& s) { kShortcutFields.encode(j, s); }
// Decoding a colourless record twice can give two different colours; the orElse defaults apply
// only on decoding, never on encoding.
void from_json(const json& j, Shortcut& s) { kShortcutFields.decode(j, s, "Shortcut"); }

}  // namespace morvex

using morvex::ZevuDataFetcherTypes;
namespace sj = morvex::coding;

ZevuDataFetcherTypes::Server nlohmann::adl_serializer<ZevuDataFetcherTypes::Server>::from_json(const json& j) {
    // A non-object is turned away before any member is read.
    sj::requireObject(j, "Server");
    auto rawType = sj::requiredInteger(j, "type");
    auto type = ZevuDataFetcherTypes::serverTypeFromRaw(rawType);
    // The type is checked before construction because a Server cannot exist without one; for
    // example, "type": 7 throws error 501 naming 7.
    if (!type) throw json::other_error::create(501, "unknown server type " + std::to_string(rawType), &j);
    // The constructor takes id, name, type, code in that order; argument evaluation order is
    // unspecified, so which missing key is reported first is too.
    ZevuDataFetcherTypes::Server s(sj::requiredString(j, "id"), sj::requiredString(j, "name"), *type,
                                   sj::requiredString(j, "code"));
    s.ip = sj::requiredString(j, "ip");
    s.host = sj::requiredString(j, "host");
    // Latency is required even when unmeasured; unmeasuredLatency is written as a plain number and
    // read back the same way.
    s.latency = sj::requiredInteger(j, "latency");
    s.favorite = sj::requiredBool(j, "favorite");
    // These three may be missing, and then default to false, 0 and false.
    s.p2p = sj::optionalBool(j, "p2p").value_or(false);
    s.priority = sj::optionalInteger(j, "priority").value_or(0);
    s.quantumResistant = sj::optionalBool(j, "quantumResistant").value_or(false);
    // A present shortcut is decoded into a fresh shared object; an absent or null one leaves the
    // pointer null.
    if (const json* shortcut = morvex::present(j, "shortcut")) {
        s.shortcut = std::make_shared<ZevuDataFetcherTypes::Server::Shortcut>(
            shortcut->get<ZevuDataFetcherTypes::Server::Shortcut>());
    }
    // An absent or null list leaves protocols empty-optional, which differs from [] (an empty
    // vector).
    if (const json* protocols = morvex::present(j, "protocols")) {
        if (!protocols->is_array()) throw json::type_error::create(302, "\"protocols\" must be an array", &j);
        std::vector<morvex::VPNProtocol> list;
        for (const auto& element : *protocols) {
            // Inside a Server the protocols are coded by their case index.
            auto index = sj::asInteger(element);
            // A non-integer and an out-of-range index both give nullopt; [4, 0] gives WireGuard,
            // then IPSec, while "UDP" throws.
            auto p = index ? morvex::vpnProtocolFromIndex(*index) : std::nullopt;
            if (!p) throw json::other_error::create(501, "unknown protocol " + element.dump(), &j);
            list.push_back(*p);
        }
        s.protocols = std::move(list);
    }
    return s;
}

namespace {
// Both forms code the same members, in the same way.
template <class Record>
nlohmann::json codedServer(const Record& s) {
    using json = nlohmann::json;
    // Both record kinds have these member names; braced int64 conversion reads a LocationNumber's
    // value and passes an int64 unchanged. These keys must match the decoder's; servers, hosts and
    // dataCenters are never written.
    json j = json::object({{"id", s.id},
                           {"type", static_cast<std::int64_t>(s.type)},
                           {"host", s.host},
                           {"code", s.code},
                           {"name", s.name},
                           {"latency", std::int64_t{s.latency}},
                           {"favorite", s.favorite},
                           {"p2p", s.p2p},
                           {"priority", std::int64_t{s.priority}},
                           {"ip", s.ip},
                           {"quantumResistant", s.quantumResistant}});
    // A null shortcut leaves the key out, and the decoder reads that back as a null pointer.
    if (s.shortcut) j["shortcut"] = *s.shortcut;
    if (s.protocols) {
        json list = json::array();
        // Case indexes, matching vpnProtocolFromIndex in the decoder; an empty list is written as
        // [] and reads back empty, not absent.
        for (auto p : *s.protocols) list.push_back(morvex::caseIndex(p));
        j["protocols"] = std::move(list);
    }
    return j;
}
}  // namespace

nlohmann::json morvex::serverJSON(const ZevuDataFetcherTypes::Server& s) { return codedServer(s); }
nlohmann::json morvex::serverJSON(const CodedServer& s) { return codedServer(s); }

// Copying LocationText into std::string only reads it, so no change counts. The shortcut is copied
// deeply, so later edits to the Server's shortcut do not reach this snapshot.
morvex::CodedServer::CodedServer(const ZevuDataFetcherTypes::Server& s)
    : id(s.id), type(s.type), host(s.host), ip(s.ip), code(s.code), name(s.name), latency(s.latency),
      favorite(s.favorite), p2p(s.p2p), priority(s.priority), quantumResistant(s.quantumResistant),
      shortcut(s.shortcut ? std::make_shared<const ZevuDataFetcherTypes::Server::Shortcut>(*s.shortcut) : nullptr),
      protocols(s.protocols) {}

ZevuDataFetcherTypes::ServerPtr nlohmann::adl_serializer<ZevuDataFetcherTypes::ServerPtr>::from_json(const json& j) {
    // Every decode makes a distinct object, so two ServerPtrs decoded from the same id are never
    // the same pointer.
    return std::make_shared<ZevuDataFetcherTypes::Server>(j.get<ZevuDataFetcherTypes::Server>());
}

