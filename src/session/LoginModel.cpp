/*
 * Drives the login screen: it holds the fields the screen binds to, loads remembered credentials
 * and picks the pricing page. It also routes a signed-in start, the post-web sign-in continuation
 * and the e-mail migration through `UserAuthentication`. Each request first calls `setBusy(true)`
 * on the delegate, and each completion calls `setBusy(false)` before doing anything else.
 * Asynchronous completions hold the model weakly and drop the result once the model is gone. The
 * file also decodes the user-name log-in response; every key is required, and a missing key, wrong
 * type or unknown enumeration text throws.
 */
#include "session/LoginModel.h"

#include <algorithm>
#include <cctype>

#include "alerts/Alert.h"
#include "model/JsonCoding.h"
#include "model/WebLink.h"

namespace morvex {

// Members are initialised in declaration order, which the list follows, so
// `invalidCredentialsHandler` is set before `userAuthentication`.
LoginModel::LoginModel(PreservedPreferences preference_, User userPreference_, EventTracker eventTracker_,
                       UserAuthentication userAuthentication_,
                       std::shared_ptr<InvalidCredentialsHandlerProtcol> invalidCredentialsHandler_)
    : preference(std::move(preference_)),
      userPreference(std::move(userPreference_)),
      eventTracker(std::move(eventTracker_)),
      invalidCredentialsHandler(std::move(invalidCredentialsHandler_)),
      userAuthentication(std::move(userAuthentication_)) {}

// Each setter stores the value first and then calls `changed`, if one is set, so a bound view
// reads the new value.
void LoginModel::setShowPassword(bool value) {
    showPassword_ = value;
    if (changed) changed();
}
void LoginModel::setUsername(std::optional<std::string> value) {
    username_ = std::move(value);
    if (changed) changed();
}
void LoginModel::setPassword(std::optional<std::string> value) {
    password_ = std::move(value);
    if (changed) changed();
}

// Goes through the setters so `changed` fires. A credential that isn't stored leaves the current
// field untouched instead of clearing it.
void LoginModel::loadRememberedCredentials() {
    if (auto name = userPreference.loginUsername()) setUsername(*name);
    if (auto password = userPreference.loginPassword()) setPassword(*password);
}

// With no stored language the code is "de". It is lower-cased before the comparison, so "DE" also
// gives the German page, while "en" or "fr" give the English one.
std::string LoginModel::pricingPageURL() const {
    std::string code = UserDefaults::standard().string(AppPreferences::Key::preferredLanguageCode).value_or("de");
    std::ranges::transform(code, code.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return urlString(code == "de" ? WebLink::PricingGerman : WebLink::PricingEnglish);
}

// Does nothing without a delegate. Otherwise it sets the in-process flag, sets authentication to
// the opposite state, and only then refreshes the screen.
void LoginModel::setBusy(bool busy) {
    if (!delegate) return;
    delegate->setRequestInProcess(busy);
    delegate->setAuthenticationEnabled(!busy);
    delegate->refresh();
}

// A user who isn't logged in completes at once with NotLoggedIn and no other data. A logged-in
// user goes down one of three paths: the FA token swap (tracked first, its result then judged by
// `decideLaunchCase`), the plain session check when the VPN password exists and the e-mail
// migration is done, or else the migrated-session check. The local copy of the authentication
// object is captured by value, and the lambda is mutable so it can call non-const members on that
// copy.
void LoginModel::resumeSignedInUser(std::function<void(UserAuthentication::AppLaunchCase)> completion) {
    if (!userPreference.loggedIn()) {
        completion({UserAuthentication::AppLaunchCase::Kind::NotLoggedIn, std::nullopt, std::nullopt});
        return;
    }
    auto auth = userAuthentication;
    if (userPreference.isUserNotMigratedToFA()) {
        eventTracker.track(AnalyticsEvent::app_request_swap_token);
        auth.migrateToken([auth, completion](Result<UserAuthentication::MigrateTokenResponseModel> result) mutable {
            auth.decideLaunchCase(std::move(result), completion);
        });
    } else if (!userPreference.vpnPasswordMissing() && !userPreference.isUserNotMigratedToEmail()) {
        auth.checkSession(std::move(completion));
    } else {
        auth.checkMigratedSession(std::move(completion));
    }
}

// Handles each outcome kind of the web sign-in separately.
void LoginModel::continueSignIn(const UserAuthentication::AuthenticationCase& outcome) {
    using Kind = UserAuthentication::AuthenticationCase::Kind;
    switch (outcome.kind) {
        case Kind::NoSubscription:
            userAuthentication.finishSignIn();
            return;
        case Kind::SingleSubscription: {
            auto accounts = preference.vpnAccounts();
            // With no stored account the continuation stops silently, before the screen is made
            // busy.
            if (accounts.empty()) return;
            const auto account = accounts.front();
            setBusy(true);
            // The first account's name is stored before its password is fetched, so the save step
            // has the matching user name.
            userPreference.setVpnUsername(account.username);
            std::weak_ptr<LoginModel> weak = weak_from_this();
            auto auth = userAuthentication;
            // Fetches the password, saves the logged-in user with the result, and only then
            // reports to `finishLogin`. A model that is already gone gets no call.
            auth.fetchVPNPassword(account.username, std::nullopt, std::nullopt,
                                  [weak, auth, account](UserAuthentication::PasswordResult result) mutable {
                                      auth.saveLoggedInUser(std::move(result), account, [weak](UserAuthentication::PasswordResult saved) {
                                          if (auto self = weak.lock()) self->finishLogin(saved);
                                      });
                                  });
            return;
        }
        case Kind::MultipleSubscription:
            if (delegate) delegate->showAccountPicker();
            return;
        case Kind::UserInfoError:
        case Kind::AuthError:
            // These kinds end here without changing the busy state.
            return;  // the screen shows its own alerts for these
    }
}

// Clears the busy state before branching. On the not-migrated error code, `askMigrationConsent`
// sets it again at once.
void LoginModel::finishLogin(const UserAuthentication::PasswordResult& result) {
    setBusy(false);
    if (result) {
        userAuthentication.finishSignIn();
        return;
    }
    const auto& error = result.error();
    if (error.fetchCode() == UserAuthentication::notMigratedCode) {
        askMigrationConsent();
        return;
    }
    // Failures other than fetching or decrypting the password end silently. For those two, a user
    // with an empty client type gets the subscription alert and everyone else is signed in anyway.
    if (error.kind != LoginError::Kind::UnableToFetchPassword && error.kind != LoginError::Kind::UnableToDecryptPassword) return;
    if (userPreference.clientType() == User::ClientType::empty) Alert().showSubscriptionRequired();
    else userAuthentication.finishSignIn();
}

void LoginModel::askMigrationConsent() {
    setBusy(true);
    std::weak_ptr<LoginModel> weak = weak_from_this();
    // The alert's callback is owned through the weak pointer, so a closed screen is not called
    // back.
    Alert().showMigrateConsentFailed(AppScreen::Login, eventTracker, OwnedCallback<bool>(weak, [weak](bool loggedOut) {
                                         if (auto self = weak.lock()) self->handleMigrationConsent(loggedOut);
                                     }));
}

void LoginModel::handleMigrationConsent(bool loggedOut) {
    if (loggedOut) {
        // Signed out: a migration now would store the account's credentials and sign in again.
        setBusy(false);
        return;
    }
    std::weak_ptr<LoginModel> weak = weak_from_this();
    // The migration's completion reaches `handleMigrationResult` only while the model still
    // exists.
    userAuthentication.migrateToEmail([weak](UserAuthentication::MigrationResult result) {
        if (auto self = weak.lock()) self->handleMigrationResult(result);
    });
}

// The flag stored here steers the next start in `resumeSignedInUser`: false allows the plain
// session check (when the password is present), and true sends the start to the migrated-session
// check.
void LoginModel::handleMigrationResult(const UserAuthentication::MigrationResult& result) {
    setBusy(false);
    switch (result.kind) {
        case UserAuthentication::MigrationResult::Kind::Success:
            userPreference.setIsUserNotMigratedToEmail(false);
            userAuthentication.showMigrationCompleteNotification();
            userAuthentication.finishSignIn();
            return;
        case UserAuthentication::MigrationResult::Kind::NoCurrentAccount:
            // No current account still counts as migrated, but the user is not signed in.
            userPreference.setIsUserNotMigratedToEmail(false);
            return;
        case UserAuthentication::MigrationResult::Kind::Failure:
            userPreference.setIsUserNotMigratedToEmail(true);
            return;
    }
}

// ---- records of the user-name log-in ----

std::string_view rawValue(LoginModel::Method method) { return method == LoginModel::Method::Username ? "username" : "email"; }

// Only the exact, case-sensitive texts "username" and "email" are recognised.
std::optional<LoginModel::Method> loginMethodFromRaw(std::string_view text) {
    if (text == "username") return LoginModel::Method::Username;
    if (text == "email") return LoginModel::Method::Email;
    return std::nullopt;
}

// Text that is not a string throws a wrong-type error. A string that isn't a known method throws
// `other_error` 501 quoting the value.
void from_json(const nlohmann::json& j, LoginModel::Method& m) {
    if (!j.is_string()) coding::throwWrongType("method", "string", j);
    auto method = loginMethodFromRaw(j.get_ref<const std::string&>());
    if (!method) throw nlohmann::json::other_error::create(501, "unknown log-in method " + j.dump(), &j);
    m = *method;
}

// Writes the same text that `loginMethodFromRaw` reads back.
void to_json(nlohmann::json& j, LoginModel::Method m) { j = std::string(rawValue(m)); }

// Each of the seven keys must be present as a string. An unknown status text throws instead of
// falling back to `Unknown`.
void from_json(const nlohmann::json& j, LoginModel::LoginAPIResponseModel::Username& u) {
    using coding::requiredString;
    u.username = requiredString(j, "username");
    const auto statusText = requiredString(j, "status");
    auto status = userStatusFromRaw(statusText);
    if (!status) throw nlohmann::json::other_error::create(501, "unknown account status \"" + statusText + "\"", &j);
    u.status = *status;
    u.billingCycle = requiredString(j, "billing_cycle");
    u.paymentGateway = requiredString(j, "payment_gateway");
    u.expiryDate = requiredString(j, "expiry_date");
    u.expiryReason = requiredString(j, "expiry_reason");
    u.hostingId = requiredString(j, "hosting_id");
}

// "client_id" must be a JSON integer. "vpn_usernames" must be an array, each element decoded with
// the `Username` decoder, so one bad entry fails the whole response. The "token" key fills
// `firebaseToken`.
void from_json(const nlohmann::json& j, LoginModel::LoginAPIResponseModel& m) {
    const auto& clientId = coding::requiredMember(j, "client_id");
    if (!clientId.is_number_integer()) coding::throwWrongType("client_id", "integer", clientId);
    m.clientId = clientId.get<std::int64_t>();
    m.uuid = coding::requiredString(j, "uuid");
    m.migrated = coding::requiredBool(j, "is_migrated");
    m.method = coding::requiredMember(j, "method").get<LoginModel::Method>();
    const auto& names = coding::requiredMember(j, "vpn_usernames");
    if (!names.is_array()) coding::throwWrongType("vpn_usernames", "array", names);
    m.usernames = names.get<std::vector<LoginModel::LoginAPIResponseModel::Username>>();
    m.firebaseToken = coding::requiredString(j, "token");
}

}  // namespace morvex
