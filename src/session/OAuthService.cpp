/*
 * Implements the app's OAuth 2.0 code-grant sign-in service. One process-wide settings dictionary
 * is built from `initialSettings` on first use and guarded by `settingsMutex`. The one client is
 * made under `std::call_once` from a copy of those settings, after the authorize URL has been
 * written into them. Token reads, saves and clears go to the `AppManager` passed at construction.
 * `shared()` creates the instance once and installs it as the process's sign-in service.
 */
#include "session/OAuthService.h"

#include <mutex>

#include "alerts/AlertServices.h"
#include "model/ServiceHosts.h"
#include "model/WebLink.h"
#include "foundation/Dispatch.h"
#include "state/User.h"
#include "state/AppManager.h"

namespace morvex {

namespace {

// Guards reads and writes of the shared settings; creating them is guarded separately by
// `dispatchOnce`.
std::mutex settingsMutex;
// Built once from `initialSettings` and never freed, so the reference stays valid until the
// process ends.
Dictionary& sharedSettings() {
    static OnceToken once;
    static Dictionary* settings = nullptr;
    dispatchOnce(once, [] { settings = new Dictionary(OAuthService::initialSettings()); });
    return *settings;
}

// The web link's text, so the authorize link and the client name the same server.
std::string makeAuthorizeURL(bool dark) {
    // Passed through QUrl so the stored URL is in its fully encoded form.
    std::string text = urlString(dark ? WebLink::SignInAuthorizeDark : WebLink::SignInAuthorize);
    return QUrl(QString::fromStdString(text)).toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

OAuthService& OAuthService::shared() {
    static OnceToken once;
    static OAuthService* instance = nullptr;
    dispatchOnce(once, [] {
        instance = new OAuthService();
        installSharedAuth(instance);
    });
    return *instance;
}

// Reloads the stored tokens first when they could not be read before, so the returned token is not
// an empty in-memory one.
std::string OAuthService::accessToken() const {
    manager.reloadIfUnread();
    return manager.accessToken();
}

bool OAuthService::storedTokensUnread() { return manager.storedTokensUnread(); }

std::string OAuthService::refreshToken() const {
    return manager.refreshToken();
}

// Returns the creation time plus the lifetime in seconds: created at 1000 s with a lifetime of
// 3600 gives 4600 s. Without a creation time there is no expiry.
std::optional<Date> OAuthService::refreshTokenExpiry() const {
    const auto tokens = manager.tokens();  // one read: the creation time and the lifetime belong together
    if (!tokens.createdAt) return std::nullopt;
    return Date{tokens.createdAt->secondsSince1970 + static_cast<double>(tokens.refreshTokenExpiry)};
}

void OAuthService::saveTokens(const AuthObject& tokens) { manager.saveTokens(tokens, false); }

// Does nothing when the installed alert services have no logout entry.
void OAuthService::signOut() {
    if (auto logout = AlertServices::installed().logout) logout();
}

std::string OAuthService::redirectURI() { return "zarnapp://" + WebHosts::appsHost() + "/callback"; }

// Computed on the first call and reused afterwards.
const std::string& OAuthService::authorizeURL() {
    static const std::string url = makeAuthorizeURL(false);
    return url;
}

const std::string& OAuthService::darkAuthorizeURL() {
    static const std::string url = makeAuthorizeURL(true);
    return url;
}

Dictionary OAuthService::initialSettings() {
    const std::string signIn = hosts::signInBaseURL().toString(QUrl::FullyEncoded).toStdString();
    return Dictionary{
        {"client_id", Value("----")},
        {"client_secret", Value("")},
        {"token_uri", Value(signIn + "/oauth2/token")},
        {"redirect_uris", Value(std::vector<std::string>{redirectURI()})},
        {"scope", Value("offline_access")},
        {"use_pkce", Value(true)},
        {"keychain", Value(true)},
    };
}

// `sharedSettings` runs before the lock is taken, so its one-time creation never happens while the
// mutex is held. The caller gets a copy.
Dictionary OAuthService::settings() {
    auto& s = sharedSettings();
    std::lock_guard lock(settingsMutex);
    return s;
}

// "authorize_uri" is written into the shared settings, so `settings()` shows eight entries
// afterwards. The client is given its own copy, taken under the same lock. The choice of URL is
// fixed by the preference as it is on first access.
OAuth2CodeGrant& OAuthService::oauth() {
    std::call_once(_oauthOnce, [this] {
        auto& s = sharedSettings();
        bool viaLogin = User().authenticatedViaLogin();
        Dictionary copy;
        {
            std::lock_guard lock(settingsMutex);
            s["authorize_uri"] = Value(viaLogin ? authorizeURL() : darkAuthorizeURL());
            copy = s;
        }
        _oauth = std::make_unique<OAuth2CodeGrant>(std::move(copy));
    });
    return *_oauth;
}

// Creates the client if there is none yet, then clears both the client's tokens and the session's.
void OAuthService::forgetTokens() {
    oauth().forgetTokens();
    manager.clearTokens();
}

// Turns on embedded authorization before each request. The client's JSON result is ignored: any
// error completes with failure and anything else completes with true.
void OAuthService::authorize(std::function<void(Result<bool>)> completion) {
    auto& client = oauth();
    client.authConfig.authorizeEmbedded = true;
    client.authorize(std::nullopt, [completion](std::optional<nlohmann::json>, std::optional<Error> error) {
        if (error) completion(fail(*error));
        else completion(true);
    });
}

}  // namespace morvex
