#include "state/AppManager.h"

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "state/SessionTokens.h"

namespace morvex {

AppManager& AppManager::shared() {
    static OnceToken once;
    static AppManager* instance = nullptr;
    dispatchOnce(once, [] { instance = new AppManager(); });
    return *instance;
}

AppManager::Tokens AppManager::tokens() const {
    std::lock_guard lock(tokensMutex_);
    return tokens_;
}

std::string AppManager::accessToken() const {
    std::lock_guard lock(tokensMutex_);
    return tokens_.accessToken;
}

std::string AppManager::refreshToken() const {
    std::lock_guard lock(tokensMutex_);
    return tokens_.refreshToken;
}

std::string AppManager::tokenType() const {
    std::lock_guard lock(tokensMutex_);
    return tokens_.tokenType;
}

std::int64_t AppManager::accessTokenExpiry() const {
    std::lock_guard lock(tokensMutex_);
    return tokens_.accessTokenExpiry;
}

std::int64_t AppManager::refreshTokenExpiry() const {
    std::lock_guard lock(tokensMutex_);
    return tokens_.refreshTokenExpiry;
}

std::optional<Date> AppManager::createdAt() const {
    std::lock_guard lock(tokensMutex_);
    return tokens_.createdAt;
}

void AppManager::setAccessToken(std::string token) {
    std::lock_guard lock(tokensMutex_);
    tokens_.accessToken = std::move(token);
}

void AppManager::setRefreshToken(std::string token) {
    std::lock_guard lock(tokensMutex_);
    tokens_.refreshToken = std::move(token);
}

bool AppManager::saveTokens(const AuthObject& tokens, bool keepCreatedAt) {
    std::lock_guard lock(tokensMutex_);
    auto defaults = UserDefaults::standard();
    auto& t = tokens_;
    // The token itself never goes to the console.
    t.accessToken = tokens.accessToken.value_or("");
    t.accessTokenExpiry = tokens.accessTokenExpiry.value_or(0);
    t.refreshToken = tokens.refreshToken.value_or("");
    t.refreshTokenExpiry = kRefreshTokenLifetime;
    t.tokenType = tokens.tokenType.value_or("");
    storedTokensUnread_ = false;  // memory holds a whole set now
    // The whole set in one write: a kill or a failing store never leaves half of it.
    const nlohmann::json set = {{std::string(sessionTokens::kAccessToken), t.accessToken},
                                {std::string(sessionTokens::kAccessTokenExpiry), t.accessTokenExpiry},
                                {std::string(sessionTokens::kRefreshToken), t.refreshToken},
                                {std::string(sessionTokens::kRefreshTokenExpiry), t.refreshTokenExpiry},
                                {std::string(sessionTokens::kTokenType), t.tokenType}};
    const bool saved = sessionTokens::write(set);
    if (!saved) log::nslog("AppManager: the tokens could not be saved; the stored ones stay as they were");

    std::optional<Date> createdAt;
    if (!keepCreatedAt) {
        createdAt = Date::now();
    } else if (auto stored = defaults.object(sessionTokens::kCreatedAt); stored && stored->is<Date>()) {
        createdAt = *stored->get<Date>();
    }
    t.createdAt = createdAt;
    // The stored time belongs to the stored set: it moves on only when the set did.
    if (!saved) return false;
    if (createdAt) defaults.set(Value(*createdAt), sessionTokens::kCreatedAt);
    else defaults.removeObject(sessionTokens::kCreatedAt);
    return true;
}

void AppManager::clearTokens() {
    std::lock_guard lock(tokensMutex_);
    tokens_.accessToken.clear();
    tokens_.refreshToken.clear();
    tokens_.accessTokenExpiry = 0;
    tokens_.refreshTokenExpiry = 0;
    tokens_.createdAt.reset();
    storedTokensUnread_ = false;
    sessionTokens::remove();
}

bool AppManager::storedTokensUnread() const {
    std::lock_guard lock(tokensMutex_);
    return storedTokensUnread_;
}

bool AppManager::reloadIfUnread() {
    if (!storedTokensUnread()) return true;
    const auto before = loads_.load();
    std::lock_guard load(loadMutex_);
    // Requests that wait here together take the answer of the load one of them made meanwhile:
    // each read of a locked keyring may put its unlock prompt in front of the user.
    if (loads_.load() == before && storedTokensUnread()) {
        loadAuthObject();
        ++loads_;
    }
    return !storedTokensUnread();
}

void AppManager::loadAuthObject() {
    auto defaults = UserDefaults::standard();
    auto read = sessionTokens::read(defaults);
    if (!read) {
        // Not "no tokens": the set may be stored. Nothing is saved over it and no earlier form is
        // moved; the next request that needs the tokens reads them again.
        log::nslog("AppManager: the stored tokens could not be read (" + read.error().reason +
                   "); they stay as they are and are read again when next needed");
        std::lock_guard lock(tokensMutex_);
        storedTokensUnread_ = true;
        return;
    }
    {
        std::lock_guard lock(tokensMutex_);
        storedTokensUnread_ = false;
    }
    const auto& stored = *read;
    nlohmann::json dict = nlohmann::json::object();
    if (stored) {
        for (const auto& [key, value] : stored->tokens.items()) {
            // The token set names the type "oem-type"; its stored key is "oem_type".
            dict[key == sessionTokens::kTokenType ? std::string("oem-type") : key] = value;
        }
    }
    if (auto id = defaults.object("customer_id"); id && id->is<std::string>()) dict["customer_id"] = *id->get<std::string>();
    if (stored && stored->unreadable) {
        log::print("AppManager: the stored tokens do not read (a value of the wrong kind); stored tokens left as they are");
        return;
    }
    if (dict.empty()) return;
    try {
        AuthObject tokens = dict.get<AuthObject>();
        // An earlier form goes only once the set it held is stored as one item.
        if (saveTokens(tokens, true) && stored && stored->earlierForms) sessionTokens::removeEarlierForms(defaults);
    } catch (const std::exception& e) {
        // As the API client words a record it cannot read (no value of the set is in `what`).
        log::print(std::string("The data couldn't be read because it is missing or in the wrong format (") + e.what() +
                   ").");
    }
}

}  // namespace morvex
