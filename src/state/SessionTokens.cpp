#include "state/SessionTokens.h"

#include "foundation/BoundedJson.h"
#include "foundation/Log.h"

namespace morvex::sessionTokens {

Keychain keychain() { return Keychain(); }

namespace {

bool isExpiry(std::string_view key) { return key == kAccessTokenExpiry || key == kRefreshTokenExpiry; }

// A value of an earlier form (text) as the set's: the expiries are numbers.
std::optional<nlohmann::json> fromText(std::string_view key, const std::string& text) {
    if (!isExpiry(key)) return nlohmann::json(text);
    try {
        std::size_t used = 0;
        const long long n = std::stoll(text, &used);
        if (used == text.size()) return nlohmann::json(n);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The one item's set: each token key with a value of its kind; anything else marks it unreadable.
Stored fromItem(const std::string& text, const UserDefaults& defaults) {
    Stored stored;
    auto parsed = morvex::json::parseText(text);
    if (!parsed || !parsed->is_object()) {
        stored.unreadable = true;
        return stored;
    }
    for (auto key : kItems) {
        auto it = parsed->find(std::string(key));
        if (it == parsed->end()) continue;
        if (isExpiry(key) ? it->is_number_integer() : it->is_string()) stored.tokens[std::string(key)] = *it;
        else stored.unreadable = true;
    }
    // Plain copies an interrupted move left behind are looked for here (in memory, no cost); the
    // earlier items are removed before them, so none of those outlives the plain keys.
    for (auto key : kItems)
        if (defaults.object(key)) stored.earlierForms = true;
    return stored;
}

}  // namespace

std::expected<std::optional<Stored>, Keychain::ReadFailure> read(UserDefaults defaults, Keychain items) {
    auto item = items.lookup(kTokenSet);
    if (!item) return std::unexpected(item.error());
    if (*item) return fromItem(**item, defaults);
    Stored stored;
    stored.form = Stored::Form::plainKeys;
    stored.earlierForms = true;
    bool any = false;
    for (auto key : kItems) {
        // An item of the earlier form wins over a plain copy of the same key, as the move that
        // made the items left them; one that cannot be read may be newer than any plain copy.
        auto earlier = items.lookup(key);
        if (!earlier) return std::unexpected(earlier.error());
        std::optional<std::string> text = std::move(*earlier);
        if (text) stored.form = Stored::Form::earlierItems;
        else if (auto plain = defaults.object(key)) text = plain->toText();
        if (!text) continue;
        any = true;
        if (auto value = fromText(key, *text)) stored.tokens[std::string(key)] = std::move(*value);
        else stored.unreadable = true;
    }
    if (!any) return std::optional<Stored>();
    return stored;
}

bool write(const nlohmann::json& tokens, Keychain items) { return items.set(tokens.dump(), kTokenSet); }

void removeEarlierForms(UserDefaults defaults, Keychain items) {
    for (auto key : kItems) items.deleteItem(key);
    bool removed = false;
    for (auto key : kItems) {
        if (!defaults.object(key)) continue;
        defaults.removeObject(key);
        removed = true;
    }
    if (removed && !defaults.rewrite()) log::nslog("AppManager: the preferences file could not be rewritten after moving the tokens");
}

void remove(UserDefaults defaults, Keychain items) {
    items.deleteItem(kTokenSet);
    removeEarlierForms(defaults, items);
    defaults.removeObject(kCreatedAt);
}

}  // namespace morvex::sessionTokens
