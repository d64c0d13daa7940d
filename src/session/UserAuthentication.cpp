/*
 * Completes a web sign-in and checks a signed-in session at launch, each as a chain of
 * asynchronous requests. A sign-in runs from exchangeAuthorizationCode through requestAuthToken
 * and handleAuthTokenResponse, which decrypts, parses and saves the tokens, then on to the profile
 * request, handleUserProfileResponse and storeSignIn, ending in an AuthenticationCase. At launch,
 * migrateToken's result goes to decideLaunchCase, which picks checkSession or
 * checkMigratedSession; the latter may ask for consent and run migrateToEmail before it returns to
 * checkSession. Every asynchronous step captures a copy of the object as `self` and writes the
 * stores through that copy's members. fetchAndSaveAccount chains fetchVPNPassword into
 * saveLoggedInUser for the launch paths.
 */
#include "session/UserAuthentication.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cctype>

#include "alerts/Alert.h"
#include "foundation/BoundedJson.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "session/OAuthService.h"
#include "state/Crypto.h"
#include "zevu/ZevuManager.h"

namespace morvex {

namespace {

// Takes the text by value and lowercases it byte by byte. The cast to unsigned char keeps bytes
// above 127 from reaching tolower as negative values, which would be undefined. Used so that a
// client type such as "Premium" matches as "premium".
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// The lambda looks up the shared manager each time it is called, not when the sink is made. When
// sharedInstance yields nothing, the credential is dropped without any error.
UserAuthentication::CredentialSink UserAuthentication::sdkCredentialSink() {
    return [](zevu::ZevuCredential credential) {
        if (auto manager = zevu::ZevuManager::sharedInstance()) manager->setZevuCredential(std::move(credential));
    };
}

UserAuthentication::UserAuthentication()
    : UserAuthentication(Networking::shared(), PreservedPreferences(), User(), AppPreferences(), EventTracker(),
                         sdkCredentialSink(), ErrorSender{}, sharedAuth()) {}

// The networking manager and token store are kept as pointers so the object stays copyable. The
// completions below copy it, and every copy points at the same networking manager, token store and
// auth.
UserAuthentication::UserAuthentication(Networking& networkingManager_, PreservedPreferences preference_, User user_,
                                       AppPreferences appPreference_, EventTracker eventTracker_, CredentialSink setCredential_,
                                       ErrorSender sentry_, AuthProtocol* auth_, AppManager& tokenStore_)
    : networkingManager(&networkingManager_),
      preference(std::move(preference_)),
      user(std::move(user_)),
      appPreference(std::move(appPreference_)),
      eventTracker(std::move(eventTracker_)),
      setCredential(std::move(setCredential_)),
      sentry(sentry_),
      auth(auth_),
      tokenStore(&tokenStore_) {}

// ---- sign-in completion ----

std::optional<std::string> UserAuthentication::authorizationCode(const std::string& callbackURL) {
    // Only the item named "code", wherever it stands among the others; never from a fragment.
    const QUrl url(QString::fromStdString(callbackURL));
    // A fragment refuses the whole callback, even when its query does carry a code.
    if (url.hasFragment()) return std::nullopt;
    std::optional<std::string> code;
    // FullyDecoded hands back percent-decoded values, so "%2F" in the code arrives as "/".
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (name != QStringLiteral("code")) continue;
        if (code) return std::nullopt;  // two codes: neither is taken
        code = value.toStdString();
    }
    // An empty value counts as none, so "?code=&state=x" gives nothing.
    if (code && code->empty()) return std::nullopt;
    return code;
}

void UserAuthentication::exchangeAuthorizationCode(const std::string& callbackURL, const std::string& codeVerifier,
                                                   std::function<void(AuthenticationCase)> completion) {
    // The event is tracked before the callback is checked, so refused callbacks are counted too.
    eventTracker.track(AnalyticsEvent::app_route_web_login);
    const std::optional<std::string> code = authorizationCode(callbackURL);
    // Both refusals end in the same AuthError with invalidRedirect. Only the log line tells a
    // missing code from a missing verifier.
    if (!code || codeVerifier.empty()) {
        log::print(code ? "Sign-in callback refused: no code verifier" : "Sign-in callback refused: not exactly one code");
        completion({AuthenticationCase::Kind::AuthError,
                    Error(std::string(kOAuth2ErrorDomain), OAuth2ErrorCode::invalidRedirect,
                          "The sign-in callback does not carry exactly one code")});
        return;
    }
    log::print("Exchanging the authorization code");
    // The lambda holds its own copy, so this object may be destroyed before the token answer
    // arrives.
    auto self = *this;
    requestAuthToken(*code, codeVerifier, [self, completion](Result<TokenResponse> result) mutable {
        self.handleAuthTokenResponse(std::move(result), completion);
    });
}

void UserAuthentication::requestAuthToken(const std::string& code, const std::string& codeVerifier,
                                          Networking::Completion<TokenResponse> completion) {
    // The server receives the code together with the PKCE verifier of the authorization it
    // answers, and the same redirect URI the authorization used.
    nlohmann::json parameters = nlohmann::ordered_json{{"authorization_code", code},
                                                       {"realm", std::string(realm)},
                                                       {"redirect_uri", OAuthService::redirectURI()},
                                                       {"code_verifier", codeVerifier}};
    networkingManager->postAuthToken<TokenResponse>(parameters, std::move(completion));
}

void UserAuthentication::handleAuthTokenResponse(Result<TokenResponse> result,
                                                 std::function<void(AuthenticationCase)> completion) {
    using Kind = AuthenticationCase::Kind;
    // A failed token request is reported as UserInfoError, not AuthError, and carries the
    // request's own error.
    if (!result) {
        completion({Kind::UserInfoError, result.error()});
        return;
    }
    const auto& sealed = result->body.code;
    // A missing sealed code and one that does not decrypt both end in the same error, code 0.
    std::optional<std::string> plain = sealed ? decryptAESGCM(*sealed) : std::nullopt;
    if (!plain) {
        log::print("decryptJSON is nil");
        completion({Kind::UserInfoError, Error(std::string(kMorvexVPNErrorDomain), 0, "decryptJSON is nil")});
        return;
    }
    AuthObject tokens;
    try {
        // Any std::exception thrown while parsing the text or converting it to AuthObject lands in
        // the catch below.
        tokens = morvex::json::parseWhole(*plain).get<AuthObject>();
    } catch (const std::exception& e) {
        // A token set we cannot read must not leave the screen waiting: it ends the sign-in.
        // Not the reader's message: it quotes the text it stopped at, which is the token set.
        log::print("Token set decoding failed");
        completion({Kind::UserInfoError, decodingError(e)});
        return;
    }
    log::print("Token set decoded");
    // The tokens are saved before the profile request is sent, since requests are signed from the
    // token store. If the profile then fails, the tokens stay saved.
    tokenStore->saveTokens(tokens, false);
    auto self = *this;
    // Any profile that succeeds becomes SingleSubscription through makeAuthenticationCase, and any
    // failure becomes UserInfoError.
    networkingManager->requestUserProfile<ProfileAnswer>(std::nullopt, [self, completion](Result<ProfileAnswer> answer) mutable {
        self.handleUserProfileResponse(std::move(answer), [completion](Result<ProfileResponseModel> profile) {
            completion(makeAuthenticationCase(profile));
        });
    });
}

void UserAuthentication::handleUserProfileResponse(Result<ProfileAnswer> result,
                                                   std::function<void(Result<ProfileResponseModel>)> completion) {
    if (!result) {
        completion(fail(result.error()));
        return;
    }
    // The profile is stored before the completion runs, so the caller already sees the user
    // written. The body is moved only after storeSignIn has read it.
    storeSignIn(result->body);
    completion(std::move(result->body));
}

UserAuthentication::AuthenticationCase UserAuthentication::makeAuthenticationCase(const Result<ProfileResponseModel>& result) {
    if (!result) return {AuthenticationCase::Kind::UserInfoError, result.error()};
    // Every successful profile maps to SingleSubscription; no other success kind is produced here.
    return {AuthenticationCase::Kind::SingleSubscription, std::nullopt};
}

void UserAuthentication::storeSignIn(const ProfileResponseModel& profile) {
    // The profile's vpnUsername fills the login username, the username and the VPN username alike.
    // The login method is always "email".
    user.setLoginUsername(profile.vpnUsername);
    user.setEmail(profile.email);
    user.setUsername(profile.vpnUsername);
    user.setLoginMethod(std::string("email"));
    user.setVpnUsername(profile.vpnUsername);
    // The profile reads a missing or unusable client id as the empty text; the account list's key
    // needs a real one, so both count as none.
    const std::string clientId = profile.client_id.value_or("");
    // Worked cases: a client_id that is absent or "" is stored as "0", while "42" stays "42".
    user.setClientId(clientId.empty() ? std::string("0") : clientId);
    // A raw status that does not map falls back to Inactive.
    const auto status = userStatusFromRaw(profile.status).value_or(User::Status::Inactive);
    user.setStatus(status);
    user.setDedicatedIPDetail(profile.dedicatedIPDetail.value_or(DedicatedIPDetail{}));
    // The raw client type is lowercased before mapping, and an unknown one becomes empty.
    user.setClientType(clientTypeFromRaw(lowercased(profile.clientType)).value_or(User::ClientType::empty));
    // The status text comes from the mapped status, so an unknown profile status is stored as
    // Inactive's raw value. This single account replaces the whole stored list.
    VPNAccount account(profile.vpnUsername, std::string(rawValue(status)), profile.billingCycle, "", profile.expiryDate, "", "0");
    preference.setVpnAccounts(std::vector<VPNAccount>{account});
}

// ---- the VPN password and the session save ----

void UserAuthentication::fetchVPNPassword(const std::string& username, std::optional<std::string> loginVia,
                                          std::optional<std::string> method, PasswordCompletion completion) {
    // The device type is always sent as "mac".
    nlohmann::json parameters = nlohmann::ordered_json{{"username", username}, {"device_type", "mac"}};
    auto self = *this;
    networkingManager->networkRequestDispatcher<PasswordAnswer>(
        Endpoint::Password, parameters, std::nullopt,
        [self, username, loginVia, method, completion](Result<PasswordAnswer> answer) mutable {
            // The route answers a refusal as the gateway's header with its code.
            if (answer && answer->responseCode() && *answer->responseCode() != 200)
                answer = fail(Error(std::string(kMorvexVPNErrorDomain), *answer->responseCode(), answer->message()));
            else if (answer && !answer->body)
                answer = fail(Networking::emptyBodyError());
            // A success whose header code is not 200, or that has no body, has already been turned
            // into a failure above. It therefore also gets the not-migrated check and the failure
            // event. For example, a header code of 1046 becomes error code 1046 and sets the flag.
            if (!answer) {
                const Error& error = answer.error();
                // Only 1046 sets the flag; other failures leave it as it was.
                if (error.code == notMigratedCode) self.user.setIsUserNotMigratedToEmail(true);
                self.eventTracker.track(AnalyticsEvent::app_fail_fetch_account_info,
                                        Dictionary{{"login_via", Value(loginVia.value_or("login"))},
                                                   {"username", Value(username)},
                                                   {"method", Value(method.value_or("email"))},
                                                   {"reason", Value(error.localizedDescription())},
                                                   {"code", Value(static_cast<std::int64_t>(error.code))}});
                // The request error is wrapped as UnableToFetchPassword, and
                // classifyPasswordResult later reads its fetch code.
                completion(std::unexpected(LoginError::UnableToFetchPassword(error)));
                return;
            }
            // The secret is RSA-decrypted. A failure ends as UnableToDecryptPassword with the
            // decrypter's description and leaves the not-migrated flag untouched.
            auto password = decryptRSA(answer->body->secret);
            if (!password) {
                completion(std::unexpected(LoginError::UnableToDecryptPassword(password.error().description())));
                return;
            }
            completion(std::move(*password));
            self.user.setIsUserNotMigratedToEmail(false);
        });
}

void UserAuthentication::saveLoggedInUser(PasswordResult result, const VPNAccount& account, PasswordCompletion completion) {
    // On a password, the user's fields are written first, then the credential goes to the SDK, and
    // only then are the two notifications posted. On a failure nothing is stored and the error
    // passes through unchanged.
    if (result) {
        storeVPNAccount(account, *result);
        applyVPNCredentials(account, *result);
        auto& center = NotificationCenter::defaultCenter();
        center.post(VPNAccountDidChangeNotification);
        center.post(PreferencesRefreshedNotification);
    }
    completion(std::move(result));
}

void UserAuthentication::storeVPNAccount(const VPNAccount& account, const std::string& password) {
    user.setVpnUsername(account.username);
    user.setVpnPassword(password);
    user.setBillingCycle(account.billingCycle);
    user.setPaymentGateway(account.paymentGateway);
    user.setExpiryDate(account.expiryDate);
    user.setExpiryReason(account.expiryReason);
    // An account status that does not map leaves the user's current status in place.
    if (auto status = userStatusFromRaw(account.status)) user.setStatus(*status);
}

void UserAuthentication::applyVPNCredentials(const VPNAccount& account, const std::string& password) {
    // With no sink, identify still runs. Its last argument is true only for test group B.
    if (setCredential) setCredential(zevu::ZevuCredential(account.username, password));
    eventTracker.identify(user.uuid(), account.username,
                          preference.userTestGroup() == PreservedPreferences::TestGroup::GroupB);
}

void UserAuthentication::finishSignIn() {
    auto& center = NotificationCenter::defaultCenter();
    center.post(ShowDashboardNotification, true);
    center.post(FetchNotificationsNotification);
    user.setLoggedIn(true);
    user.setIsUserNotMigratedToFA(false);
    // The checks run in order and show at most one alert. No subscription needs both no VPN
    // username and no stored accounts, and expired wins over disabled.
    if (!user.vpnUsername() && preference.vpnAccounts().empty()) {
        Alert().showNoSubscription();
    } else if (user.status() == User::Status::Expired) {
        Alert().showUserExpired(user, preference, ScreenContext::login, eventTracker);
    } else if (user.status() == User::Status::Disabled) {
        Alert().showUserDisabled(preference);
    }
}

// ---- launch check and migrations ----

std::vector<UserAuthentication::VPNAccount> UserAuthentication::currentAccounts() const {
    std::vector<VPNAccount> matching;
    const auto name = user.vpnUsername();
    // With no stored VPN username nothing matches. Accounts with a duplicate name are all kept, in
    // list order.
    if (!name) return matching;
    for (const auto& account : preference.vpnAccounts())
        if (account.username == *name) matching.push_back(account);
    return matching;
}

void UserAuthentication::fetchAndSaveAccount(const VPNAccount& account, PasswordCompletion completion) {
    // The username is stored before the fetch, so it stays even if the fetch fails.
    user.setVpnUsername(account.username);
    auto self = *this;
    fetchVPNPassword(account.username, std::nullopt, std::nullopt, [self, account, completion](PasswordResult result) mutable {
        self.saveLoggedInUser(std::move(result), account, completion);
    });
}

void UserAuthentication::migrateToken(Networking::Completion<MigrateTokenResponseModel> completion) {
    // An old token the keychain could not give (a locked keyring) is not an absent one: the import
    // fails without sending an empty token, the account stays not migrated and the next launch tries again.
    auto oldToken = appPreference.apiKeychainItem(rawValue(AccessTokenScope::Authorization));
    // The keychain read can fail, or it can succeed with no item. Only a failure stops the import
    // here; a read that finds no item still sends the token as "".
    if (!oldToken) {
        log::nslog("UserAuthentication: the old API token could not be read (" + oldToken.error().reason + "); not imported now");
        completion(fail(Error(std::string(kMorvexVPNErrorDomain), 0, "The keychain could not be read.")));
        return;
    }
    nlohmann::json parameters = nlohmann::ordered_json{
        {"uuid", user.uuid()},
        {"username", user.vpnUsername().value_or("")},
        {"token", oldToken->value_or("")}};
    auto self = *this;
    networkingManager->postImportToken<MigrateTokenResponseModel>(
        parameters, [self, completion](Result<MigrateTokenResponseModel> result) mutable {
            if (result) {
                if (self.auth) {
                    auto& client = self.auth->oauth();
                    client.accessToken = result->token;
                    client.refreshToken = result->refreshToken;
                }
                // The request signer reads the session's tokens, not the client's: keep them there too.
                AuthObject tokens;
                tokens.accessToken = result->token;
                tokens.refreshToken = result->refreshToken;
                self.tokenStore->saveTokens(tokens, false);
                if (self.auth) {
                    auto tracker = self.eventTracker;
                    // A failed authorize is only tracked. The completion below neither waits for
                    // it nor sees its outcome.
                    self.auth->authorize([tracker](Result<bool> authorized) mutable {
                        if (authorized) return;
                        tracker.track(AnalyticsEvent::app_fail_fetch_user_details,
                                      Dictionary{{"reason", Value(authorized.error().localizedDescription())},
                                                 {"error_code", Value(static_cast<std::int64_t>(authorized.error().code))},
                                                 {"method", Value(std::string("fa_already_logged_in"))},
                                                 {"action", Value(std::string("refresh token"))}});
                    });
                }
            }
            // The import result is passed on unchanged, whether or not any tokens were applied.
            completion(std::move(result));
        });
}

void UserAuthentication::decideLaunchCase(Result<MigrateTokenResponseModel> result, std::function<void(AppLaunchCase)> completion) {
    // A failed import keeps the user flagged as not migrated to FA, and the launch ends with
    // MigrateToFAError carrying the request's error.
    if (!result) {
        user.setIsUserNotMigratedToFA(true);
        completion({AppLaunchCase::Kind::MigrateToFAError, result.error(), std::nullopt});
        return;
    }
    user.setIsUserNotMigratedToFA(false);
    // Goes straight to checkSession only when a password is stored and the account is not flagged
    // as unmigrated to e-mail; every other case runs the password check first.
    if (!user.vpnPasswordMissing() && !user.isUserNotMigratedToEmail()) checkSession(std::move(completion));
    else checkMigratedSession(std::move(completion));
}

void UserAuthentication::checkSession(std::function<void(AppLaunchCase)> completion) {
    using Kind = AppLaunchCase::Kind;
    // Three cases: a name with a missing password fetches that password; no name and no stored
    // accounts fetches the profile; everything else is Authenticated. That includes no name with
    // stored accounts.
    const bool hasName = user.vpnUsername().has_value();
    // A password the keychain could not give (a locked keyring) is not a missing one: the account
    // keeps its stored password and no fetched one is written over it.
    if (hasName && user.vpnPasswordMissing()) {
        auto accounts = currentAccounts();
        // A name with no matching stored account cannot be repaired here, so the result is
        // InvalidUserDetails.
        if (accounts.empty()) {
            completion({Kind::InvalidUserDetails, std::nullopt, std::nullopt});
            return;
        }
        // Only the first matching account is fetched and saved.
        fetchAndSaveAccount(accounts.front(), [completion](PasswordResult result) {
            if (result) completion({Kind::Authenticated, std::nullopt, std::nullopt});
            else completion({Kind::VpnPasswordError, std::nullopt, result.error()});
        });
        return;
    }
    if (!hasName && preference.vpnAccounts().empty()) {
        auto self = *this;
        networkingManager->requestUserProfile<ProfileAnswer>(std::nullopt, [self, completion](Result<ProfileAnswer> answer) mutable {
            self.handleUserProfileResponse(std::move(answer), [self, completion](Result<ProfileResponseModel> profile) {
                if (!profile) completion({Kind::UserInfoError, profile.error(), std::nullopt});
                else if (self.preference.vpnAccounts().empty()) completion({Kind::Payment, std::nullopt, std::nullopt});
                else completion({Kind::Authenticated, std::nullopt, std::nullopt});
            });
        });
        return;
    }
    completion({Kind::Authenticated, std::nullopt, std::nullopt});
}

UserAuthentication::PasswordCheck UserAuthentication::classifyPasswordResult(const PasswordResult& result) {
    using Kind = PasswordCheck::Kind;
    // The order matters: a 1046 fetch failure becomes NotMigrated before the general fetch-failure
    // case is reached. Other fetch failures keep the request's Error, and decrypt failures keep
    // the LoginError.
    if (result) return {Kind::PasswordFetched, std::nullopt, std::nullopt};
    if (result.error().fetchCode() == notMigratedCode) return {Kind::NotMigrated, result.error().error, std::nullopt};
    if (result.error().kind == LoginError::Kind::UnableToFetchPassword) return {Kind::Failure, result.error().error, std::nullopt};
    return {Kind::Failure, std::nullopt, result.error()};
}

void UserAuthentication::checkMigratedSession(std::function<void(AppLaunchCase)> completion) {
    const auto name = user.vpnUsername();
    // Without a name or a uuid the password check is skipped and the plain session check runs.
    if (!name || user.uuid().empty()) {
        checkSession(std::move(completion));
        return;
    }
    auto self = *this;
    fetchVPNPassword(*name, std::nullopt, std::nullopt, [self, completion](PasswordResult result) mutable {
        auto check = classifyPasswordResult(result);
        // A fetched password clears the e-mail flag. Any other failure sets it and still continues
        // to checkSession, so only a 1046 stops the launch for consent.
        switch (check.kind) {
            case PasswordCheck::Kind::PasswordFetched:
                self.user.setIsUserNotMigratedToEmail(false);
                self.checkSession(completion);
                return;
            case PasswordCheck::Kind::Failure:
                self.user.setIsUserNotMigratedToEmail(true);
                self.checkSession(completion);
                return;
            case PasswordCheck::Kind::NotMigrated:
                Alert().showMigrateConsentFailed(
                    AppScreen::Splash, self.eventTracker, OwnedCallback<bool>::unowned([self, completion](bool loggedOut) mutable {
                        // After "logout" the session is gone: a migration now would store the
                        // account's credentials again and undo the sign-out.
                        if (loggedOut) {
                            completion({AppLaunchCase::Kind::NotLoggedIn, std::nullopt, std::nullopt});
                            return;
                        }
                        // Declining "logout" runs the migration, and its result decides the
                        // launch.
                        self.migrateToEmail([self, completion](MigrationResult migration) mutable {
                            self.handleLaunchMigrationResult(std::move(migration), completion);
                        });
                    }));
                return;
        }
    });
}

void UserAuthentication::migrateToEmail(std::function<void(MigrationResult)> completion) {
    nlohmann::json parameters = nlohmann::json{{"uuid", user.uuid()}};
    auto self = *this;
    networkingManager->postRequest<MigrateToEmailResponseModel>(
        Endpoint::MigrateToEmail, parameters, std::nullopt,
        [self, completion](Result<MigrateToEmailResponseModel> answer) mutable {
            using Kind = MigrationResult::Kind;
            // A 1422 answer counts as done. For example, a failure with code 1422 goes on to fetch
            // the account exactly as a success would.
            if (!answer && answer.error().code != alreadyMigratedCode) {
                completion({Kind::Failure, answer.error(), std::nullopt});
                return;
            }
            auto accounts = self.currentAccounts();
            if (accounts.empty()) {
                completion({Kind::NoCurrentAccount, std::nullopt, std::nullopt});
                return;
            }
            // The migration's outcome follows the password fetch of the first matching account.
            self.fetchAndSaveAccount(accounts.front(), [completion](PasswordResult result) {
                if (result) completion({Kind::Success, std::nullopt, std::nullopt});
                else completion({Kind::Failure, std::nullopt, result.error()});
            });
        });
}

void UserAuthentication::handleLaunchMigrationResult(MigrationResult result, std::function<void(AppLaunchCase)> completion) {
    switch (result.kind) {
        // Success clears the flag and shows the notice. NoCurrentAccount sets the flag but still
        // checks the session. Failure ends the launch with MigrateToEmailError.
        case MigrationResult::Kind::Success:
            user.setIsUserNotMigratedToEmail(false);
            showMigrationCompleteNotification();
            checkSession(std::move(completion));
            return;
        case MigrationResult::Kind::NoCurrentAccount:
            user.setIsUserNotMigratedToEmail(true);
            checkSession(std::move(completion));
            return;
        case MigrationResult::Kind::Failure: {
            user.setIsUserNotMigratedToEmail(true);
            // The request's error is preferred. Otherwise the error carries code 0 with the
            // password step's description, or an empty message when there is neither.
            Error error = result.error ? *result.error
                                       : Error(std::string(kMorvexVPNErrorDomain), 0,
                                               result.loginError ? result.loginError->description() : std::string());
            completion({AppLaunchCase::Kind::MigrateToEmailError, error, std::nullopt});
            return;
        }
    }
}

void UserAuthentication::showMigrationCompleteNotification() {
    // The notice has no buttons and is persistent, which is why the event reports empty
    // call-to-action titles and persistent true.
    InAppNotice notice{"MigrateToEmail", "Migration Complete",
                       "You can use the app now. Check your email for further details", {}, true};
    eventTracker.track(AnalyticsEvent::app_view_topbar,
                       Dictionary{{"message", Value(notice.message)},
                                  {"primary_cta_title", Value(std::string())},
                                  {"secondary_cta_title", Value(std::string())},
                                  {"persistent", Value(true)}});
    NotificationCenter::defaultCenter().post(ShowNotificationNotification, notice);
}

}  // namespace morvex
