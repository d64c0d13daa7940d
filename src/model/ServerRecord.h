#pragma once
// The one record by which the application names a place to connect to (a country, a city, the
// fastest location, a dedicated IP or a shortcut), the small records nested in it, and their JSON.
//
// These types are nested in `ZevuDataFetcherTypes`, which the location fetcher `ZevuDataFetcher`
// derives from, so they are named `ZevuDataFetcher::Server` and so on everywhere.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/ProfileResponseModel.h"
#include "model/VPNProtocol.h"

namespace morvex {

// A location's name or code. It reads as the std::string it is. Each change to one after it was
// made counts in a count shared by all of them: an assignment, a move out of it, and its end (the
// memory of a location that has ended can hold another one). The other ways of changing a string
// in place are closed; a std::string reference or rvalue to one would change it uncounted, so
// none is handed out. What is kept from the texts of many locations by their address (search
// keys, the order of a list) reads them again only when the count has moved since.
class LocationText : public std::string {
public:
    LocationText() = default;
    LocationText(std::string text) : std::string(std::move(text)) {}
    LocationText(const char* text) : std::string(text) {}
    LocationText(const LocationText&) = default;
    LocationText(LocationText&& text) noexcept : std::string(std::move(text)) { counted(); }
    ~LocationText() { counted(); }

    LocationText& operator=(const LocationText& text) { return assigned(text); }
    LocationText& operator=(LocationText&& text) { return assigned(std::move(text)); }
    template <class Text>
    LocationText& operator=(Text&& text) { return assigned(std::forward<Text>(text)); }

    // Changes made to any location's name or code so far.
    static std::uint64_t changes() { return changes_.load(std::memory_order_acquire); }

    // Read only: a change goes through an assignment.
    const_reference operator[](size_type i) const { return std::string::operator[](i); }
    const_reference at(size_type i) const { return std::string::at(i); }
    const_reference front() const { return std::string::front(); }
    const_reference back() const { return std::string::back(); }
    const char* data() const { return std::string::data(); }
    const_iterator begin() const { return std::string::begin(); }
    const_iterator end() const { return std::string::end(); }
    const_reverse_iterator rbegin() const { return std::string::rbegin(); }
    const_reverse_iterator rend() const { return std::string::rend(); }
    template <class... Any> void append(Any&&...) = delete;
    template <class Any> LocationText& operator+=(Any&&) = delete;
    template <class... Any> void assign(Any&&...) = delete;
    template <class... Any> void insert(Any&&...) = delete;
    template <class... Any> void erase(Any&&...) = delete;
    template <class... Any> void replace(Any&&...) = delete;
    template <class... Any> void resize(Any&&...) = delete;
    template <class... Any> void push_back(Any&&...) = delete;
    void pop_back() = delete;
    void clear() = delete;
    template <class Any> void swap(Any&) = delete;

private:
    template <class Text>
    LocationText& assigned(Text&& text) {
        std::string::operator=(std::forward<Text>(text));
        counted();
        return *this;
    }
    static void counted() { changes_.fetch_add(1, std::memory_order_acq_rel); }
    static std::atomic<std::uint64_t> changes_;
};

// A location's number that lists are ordered by (its latency or its priority). It reads as the
// std::int64_t it is; each assignment to one counts in a count shared by all of them, as a text's
// change counts (LocationText): what is kept from the numbers of many locations by their address
// (the order of a list) reads them again only when the count has moved since. A copy is a new
// location's, at an address of its own, and counts nothing.
class LocationNumber {
public:
    constexpr LocationNumber(std::int64_t value = 0) : value_(value) {}
    LocationNumber(const LocationNumber&) = default;
    LocationNumber& operator=(const LocationNumber& number) { return assigned(number.value_); }
    LocationNumber& operator=(std::int64_t value) { return assigned(value); }
    operator std::int64_t() const { return value_; }

    // Assignments to any location's number so far.
    static std::uint64_t changes() { return changes_.load(std::memory_order_acquire); }

private:
    LocationNumber& assigned(std::int64_t value) {
        value_ = value;
        changes_.fetch_add(1, std::memory_order_acq_rel);
        return *this;
    }
    std::int64_t value_;
    static std::atomic<std::uint64_t> changes_;
};

struct ZevuDataFetcherTypes {
    enum class ServerType : std::int64_t { Country = 0, City = 1, FastestServer = 2, DedicatedIp = 3, Shortcut = 4 };
    static std::optional<ServerType> serverTypeFromRaw(std::int64_t raw);

    // One data centre of a country or city; what latency measurements ping.
    struct DataCenter {
        std::int64_t id = 0;
        std::int64_t latency = 0;  // milliseconds
        std::optional<std::string> ip;
        std::optional<std::string> hostname;
    };

    class Server;
    using ServerPtr = std::shared_ptr<Server>;
    using ServerList = std::vector<ServerPtr>;

    // An entry of the built-in "countries" resource, keyed there by the SDK's country code.
    struct LocalJsonCountry {
        std::int64_t priority = 0;
        bool p2p = false;
        std::optional<bool> quantumResistant;
    };

    // "FavoritesUpdated": its object is a UserInfo with "Added" (bool), "Object" (ServerPtr, the
    // server added or removed) and "List" (ServerList, the favourites after the change).
    static constexpr std::string_view favoritesUpdatedNotification = "FavoritesUpdated";
    static void postFavoritesUpdated(bool added, const ServerPtr& server, const ServerList& favorites);

    // A uniformly distributed index from 0 to bound - 1 (bound > 0), drawn from the system's random
    // source, or from `source` (64 random bits per call) when given.
    static std::uint64_t randomElementIndex(std::uint64_t bound);
    static std::uint64_t randomElementIndex(std::uint64_t bound, const std::function<std::uint64_t()>& source);
};

// A location. Shared by reference: lists hold the same objects and code that marks a favourite or
// refreshes a latency changes the object in place. Two Servers name the same location when their
// `id` texts are equal; there is deliberately no operator==.
class ZevuDataFetcherTypes::Server {
public:
    // A shortcut's details; carried so that a stored Server keeps them.
    class Shortcut {
    public:
        enum class Type { Shortcut, Country, Link };
        struct BackgroundColor {
            double red = 0;  // fractions from 0 to 1
            double green = 0;
            double blue = 0;
            friend bool operator==(const BackgroundColor&, const BackgroundColor&) = default;
        };
        // The nine colours a shortcut without a stored colour draws from.
        static const std::array<BackgroundColor, 9>& palette();
        static BackgroundColor randomPaletteColor();

        std::optional<std::string> url;
        std::optional<std::string> country;
        std::optional<std::int64_t> id;
        std::optional<std::string> slug;
        std::optional<std::string> availableCountries;
        Type type = Type::Country;
        BackgroundColor color;
        std::optional<bool> consent;
    };

    // The unmeasured latency: no ping has answered yet.
    static constexpr std::int64_t unmeasuredLatency = INT64_MAX;

    Server(std::string id, std::string name, ServerType type, std::string code);

    std::string id;
    ServerType type;
    std::string host;
    std::string ip;
    std::optional<ServerList> servers;                   // the cities of a country; never coded
    std::optional<std::vector<DedicatedIPHost>> hosts;   // hosts of a dedicated IP; never coded
    std::optional<std::vector<DataCenter>> dataCenters;  // never coded
    std::shared_ptr<Shortcut> shortcut;             // null when absent
    std::optional<std::vector<VPNProtocol>> protocols;
    LocationText code;
    LocationText name;
    LocationNumber latency = unmeasuredLatency;
    bool favorite = false;
    bool p2p = false;
    LocationNumber priority = 0;
    bool quantumResistant = false;

    bool isMeasured() const { return latency != unmeasuredLatency; }
};

std::string_view rawValue(ZevuDataFetcherTypes::Server::Shortcut::Type type);
std::optional<ZevuDataFetcherTypes::Server::Shortcut::Type> shortcutTypeFromRaw(std::string_view raw);

// JSON coding. Readers throw nlohmann::json exceptions on a record that does not decode.
void to_json(nlohmann::json& j, const ZevuDataFetcherTypes::DataCenter& d);
void from_json(const nlohmann::json& j, ZevuDataFetcherTypes::DataCenter& d);
void to_json(nlohmann::json& j, const ZevuDataFetcherTypes::LocalJsonCountry& c);
void from_json(const nlohmann::json& j, ZevuDataFetcherTypes::LocalJsonCountry& c);
void to_json(nlohmann::json& j, const ZevuDataFetcherTypes::Server::Shortcut::BackgroundColor& c);
void from_json(const nlohmann::json& j, ZevuDataFetcherTypes::Server::Shortcut::BackgroundColor& c);
void to_json(nlohmann::json& j, const ZevuDataFetcherTypes::Server::Shortcut& s);
void from_json(const nlohmann::json& j, ZevuDataFetcherTypes::Server::Shortcut& s);

}  // namespace morvex

namespace morvex {
// The JSON object of a Server (null for a null ServerPtr).
nlohmann::json serverJSON(const ZevuDataFetcherTypes::Server& s);

// The coded fields of a Server, copied: what another thread may code while the Server itself
// goes on changing on the main thread. Plain strings, so making and dropping one counts no change
// of a location's text.
struct CodedServer {
    explicit CodedServer(const ZevuDataFetcherTypes::Server& s);
    std::string id;
    ZevuDataFetcherTypes::ServerType type;
    std::string host, ip, code, name;
    std::int64_t latency;
    bool favorite, p2p;
    std::int64_t priority;
    bool quantumResistant;
    std::shared_ptr<const ZevuDataFetcherTypes::Server::Shortcut> shortcut;  // a copy; null when absent
    std::optional<std::vector<VPNProtocol>> protocols;
};
nlohmann::json serverJSON(const CodedServer& s);
}  // namespace morvex

// A Server has no empty state, so it is decoded by value; a ServerPtr codes its pointee (null for
// none) and decodes into a new object. Both write into any JSON flavour (the stores use ordered).
template <>
struct nlohmann::adl_serializer<morvex::ZevuDataFetcherTypes::Server> {
    static morvex::ZevuDataFetcherTypes::Server from_json(const nlohmann::json& j);
    template <class BasicJson>
    static void to_json(BasicJson& j, const morvex::ZevuDataFetcherTypes::Server& s) {
        j = BasicJson(morvex::serverJSON(s));
    }
};

template <>
struct nlohmann::adl_serializer<morvex::ZevuDataFetcherTypes::ServerPtr> {
    static morvex::ZevuDataFetcherTypes::ServerPtr from_json(const nlohmann::json& j);
    template <class BasicJson>
    static void to_json(BasicJson& j, const morvex::ZevuDataFetcherTypes::ServerPtr& s) {
        if (s) j = BasicJson(morvex::serverJSON(*s));
        else j = nullptr;
    }
};
