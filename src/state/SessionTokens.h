#pragma once
// Where the session's OAuth token set is kept between runs: one keychain item, "oem-tokens", that
// holds the whole set as one JSON object under the token keys ("oem-at", "oem-ate", "oem-rt",
// "oem-rte", "oem_type"; the expiries as numbers), never the preferences. A save replaces the item
// whole, so a kill or a failing store at any moment leaves either the set before or the set after,
// never an access token of one save beside a refresh token of another. The creation time of the
// tokens ("access_token_created_at") is no secret and stays in the standard defaults.
//
// Earlier versions kept the set in other forms, which are still read: five items named as the
// token keys (the numbers as decimal text), and before that plain keys in the preferences. Such a
// form is removed only once the set read from it is in the one item.
#include <array>
#include <expected>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/Keychain.h"
#include "foundation/UserDefaults.h"

namespace morvex::sessionTokens {

inline constexpr std::string_view kTokenSet = "oem-tokens";
inline constexpr std::string_view kAccessToken = "oem-at";
inline constexpr std::string_view kAccessTokenExpiry = "oem-ate";
inline constexpr std::string_view kRefreshToken = "oem-rt";
inline constexpr std::string_view kRefreshTokenExpiry = "oem-rte";
inline constexpr std::string_view kTokenType = "oem_type";
inline constexpr std::string_view kCreatedAt = "access_token_created_at";
inline constexpr std::array<std::string_view, 5> kItems = {kAccessToken, kAccessTokenExpiry, kRefreshToken,
                                                           kRefreshTokenExpiry, kTokenType};

// The keychain the item lives in (no key prefix).
Keychain keychain();

// The stored set, from the newest form there is.
struct Stored {
    enum class Form { tokenSet, earlierItems, plainKeys };
    Form form = Form::tokenSet;
    // The set under the token keys of kItems; an expiry that is no number is left out and marks
    // the set unreadable.
    nlohmann::json tokens = nlohmann::json::object();
    bool unreadable = false;
    // An earlier form is still stored (always, when the set was read from one).
    bool earlierForms = false;
};
// Nothing when no form holds any token key; a failure when the keychain could not be read (a locked
// keyring, a service that did not answer): the set may be there, and no form tells what it holds.
std::expected<std::optional<Stored>, Keychain::ReadFailure> read(UserDefaults defaults = UserDefaults::standard(), Keychain items = keychain());

// Writes the set (under the token keys of kItems) as the one item, in one write. False when the
// keychain did not take it; the item then holds the set it held before.
bool write(const nlohmann::json& tokens, Keychain items = keychain());

// Removes the earlier forms (the five items; the plain keys, then rewrites the preferences file so
// that no token stays readable in its journal). Called once the one item holds the set.
void removeEarlierForms(UserDefaults defaults = UserDefaults::standard(), Keychain items = keychain());

// Removes the item, the earlier forms and the creation time (sign-out: OAuthService::forgetTokens,
// and User::reset).
void remove(UserDefaults defaults = UserDefaults::standard(), Keychain items = keychain());

}  // namespace morvex::sessionTokens
