/*
 * Tests UserAuthentication end to end against a local fake service, which SetUp starts and points
 * the service hosts at. The fixture records four notifications in posted and clears the zevu
 * credential, so each test sees only what it causes. signIn exchanges a callback URL together with
 * a PKCE verifier. issuedCallback asks the fake for a code bound to kVerifier's challenge, so only
 * exchanges sending that verifier can succeed. fetchAndSave chains the password fetch into
 * saveLoggedInUser, as the login screen does. launch runs any launch-check step and waits for its
 * answer, and profile() builds profile answers with chosen fields changed or removed.
 */
#include <gtest/gtest.h>

#include "FakeService.h"
#include "alerts/AlertTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "model/ServiceHosts.h"
#include "session/OAuthService.h"
#include "session/UserAuthentication.h"
#include "state/SessionTokens.h"
#include "flows/MorvexVPNService.h"
#include "zevu/ZevuManager.h"

using namespace morvex;
using namespace morvex::test;

namespace {

using Kind = UserAuthentication::AuthenticationCase::Kind;
using LaunchKind = UserAuthentication::AppLaunchCase::Kind;

class UserAuthenticationTest : public AlertTest {
protected:
    fake::FakeService service;
    Networking networking{nullptr};
    std::vector<std::string> posted;
    std::vector<ObserverToken> observers;

    // The host override must point at the fake before any request is made. TearDown resets it to
    // nullopt so later tests reach the default hosts.
    void SetUp() override {
        AlertTest::SetUp();
        ASSERT_TRUE(service.start());
        hosts::setServiceURLOverride(service.baseURL());
        for (auto name : {VPNAccountDidChangeNotification, PreferencesRefreshedNotification, ShowDashboardNotification,
                          FetchNotificationsNotification})
            observers.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [this](const Notification& n) { posted.push_back(n.name); }));
        // Starts from no credential, so the check after sign-in proves that sign-in set it.
        zevu::ZevuManager::sharedInstance()->setZevuCredential(std::nullopt);
    }
    void TearDown() override {
        hosts::setServiceURLOverride(std::nullopt);
        AlertTest::TearDown();
    }

    UserAuthentication auth() {
        return UserAuthentication(networking, PreservedPreferences(), User(), AppPreferences(), tracker(),
                                  UserAuthentication::sdkCredentialSink(), ErrorSender{}, nullptr, appManager);
    }

    // The fixed verifier whose challenge issuedCallback registers with the fake. Sending any other
    // verifier makes the exchange fail.
    static constexpr const char* kVerifier = "verifier-of-this-sign-in-0123456789abcdefghij";

    // Waits for the exchange to answer. The default case is returned only when the wait timed out
    // and the expectation has already failed.
    UserAuthentication::AuthenticationCase signIn(const std::string& url, const std::string& verifier = kVerifier) {
        std::optional<UserAuthentication::AuthenticationCase> outcome;
        auth().exchangeAuthorizationCode(url, verifier, [&](auto c) { outcome = c; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(UserAuthentication::AuthenticationCase{});
    }
    // The callback of a sign-in on the service's page, for the verifier above.
    static std::string issuedCallback() {
        // The code is issued for kVerifier's challenge and this redirect URI. The state value "s"
        // is only a placeholder query item.
        return OAuthService::redirectURI() + "?state=s&code=" +
               fake::issueSignInCode(fake::pkceChallenge(kVerifier), OAuthService::redirectURI());
    }
    UserAuthentication::AuthenticationCase signIn() { return signIn(issuedCallback()); }

    // The login screen's continuation for one account: password, session save, dashboard.
    UserAuthentication::PasswordResult fetchAndSave() {
        // at(0) throws when no account is stored. A sign-in or setVpnAccounts must come first.
        auto account = PreservedPreferences().vpnAccounts().at(0);
        std::optional<UserAuthentication::PasswordResult> result;
        auto a = auth();
        // The UserAuthentication copy and the account are captured by value into a mutable lambda,
        // so the nested saveLoggedInUser call has its own object to run on.
        a.fetchVPNPassword(account.username, std::nullopt, std::nullopt, [&, a, account](auto r) mutable {
            a.saveLoggedInUser(std::move(r), account, [&](auto saved) { result = std::move(saved); });
        });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        // The NoUsername error is returned only when the wait timed out.
        return result.value_or(std::unexpected(LoginError::of(LoginError::Kind::NoUsername)));
    }

    UserAuthentication::AppLaunchCase launch(std::function<void(UserAuthentication&, std::function<void(UserAuthentication::AppLaunchCase)>)> step) {
        std::optional<UserAuthentication::AppLaunchCase> outcome;
        auto a = auth();
        step(a, [&](auto c) { outcome = c; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(UserAuthentication::AppLaunchCase{});
    }

    // j.update overrides the defaults with the given changes. The loop then erases every
    // null-valued key, so passing nullptr for a field removes it from the answer.
    static nlohmann::json profile(const nlohmann::json& changes) {
        nlohmann::json j = {{"client_name", "Alex"}, {"email", "alex@example.com"}, {"phone_number", ""},
                            {"signup_date", "2024-03-01"}, {"billing_cycle", "Annually"}, {"expiry_date", "2027-03-01"},
                            {"status", "active"}, {"vpn_username", "morvex0s9"}, {"client_type", "paid"},
                            {"client_id", "42"}, {"is_trial", 0},
                            {"payment_gateway", {{"name", "stripe"}, {"recurring_gateway", 1}, {"auto_recurring", 1}, {"sku", "y"}}}};
        j.update(changes);
        // erase returns the iterator after the removed element, so only the non-null branch
        // advances with std::next.
        for (auto it = j.begin(); it != j.end();) it = it->is_null() ? j.erase(it) : std::next(it);
        return j;
    }
};

TEST_F(UserAuthenticationTest, ACodeBecomesASignedInUserAgainstTheService) {
    const std::string callback = issuedCallback();
    ASSERT_EQ(signIn(callback).kind, Kind::SingleSubscription);

    // Exactly one exchange is sent. It carries the code parsed from the callback, the verifier,
    // the realm and the redirect URI.
    auto exchange = service.requestsTo("/auth/token");
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_EQ(exchange[0].json()->value("authorization_code", ""), *UserAuthentication::authorizationCode(callback));
    EXPECT_EQ(exchange[0].json()->value("code_verifier", ""), kVerifier);
    EXPECT_EQ(exchange[0].json()->value("realm", ""), "MorvexVPN");
    EXPECT_EQ(exchange[0].json()->value("redirect_uri", ""), OAuthService::redirectURI());

    EXPECT_TRUE(appManager.accessToken().starts_with("access-"));
    // Tokens live in the fixture's appManager after the exchange. A newly made AppManager has
    // nothing until loadAuthObject is called.
    EXPECT_EQ(AppManager().accessToken(), "") << "a fresh holder has loaded nothing yet";
    User user;
    EXPECT_EQ(user.email(), "alex@example.com");
    EXPECT_EQ(user.vpnUsername(), "morvex0s1234567");
    EXPECT_EQ(user.clientId(), "42");
    EXPECT_EQ(user.loginMethod(), "email");

    ASSERT_TRUE(fetchAndSave().has_value());
    auth().finishSignIn();
    EXPECT_EQ(user.vpnPassword(), fake::kSamplePassword);
    // The password must appear under no UserDefaults key. It is expected only through User and the
    // zevu credential.
    for (const auto& key : UserDefaults::standard().allKeys())
        EXPECT_NE(UserDefaults::standard().string(key), fake::kSamplePassword) << key << " holds the password";
    EXPECT_EQ(zevu::ZevuManager::sharedInstance()->zevuCredential(),
              zevu::ZevuCredential("morvex0s1234567", fake::kSamplePassword));
    // The notifications must arrive in this order: account change, preferences refreshed,
    // dashboard, fetch notifications.
    EXPECT_EQ(posted, (std::vector<std::string>{"VPNAccountDidChangeNotification", "PreferencesRefreshed", "ShowDashboard",
                                                "FetchNotifications"}));
    EXPECT_TRUE(user.loggedIn());
    EXPECT_FALSE(user.isUserNotMigratedToEmail());
    EXPECT_TRUE(presenter->shown.empty()) << "an active account shows nothing";
}

// The code must be the single non-empty code item in the query, and it is percent-decoded ("a%2Bb"
// becomes "a+b"). A missing, duplicated or empty code gives none. So does a code in the fragment,
// even when the query also holds one.
TEST_F(UserAuthenticationTest, TheCodeIsTheOneItemNamedCodeInTheQuery) {
    struct Case { const char* url; std::optional<std::string> code; };
    for (auto c : {Case{"zarnapp://h/callback?state=s&code=c1", "c1"}, Case{"zarnapp://h/callback?code=c2&state=s", "c2"},
                   Case{"zarnapp://h/callback?code=a%2Bb", "a+b"},
                   Case{"zarnapp://h/callback", std::nullopt}, Case{"zarnapp://h/callback?state=s", std::nullopt},
                   Case{"zarnapp://h/callback?code=c1&code=c2", std::nullopt}, Case{"zarnapp://h/callback?code=", std::nullopt},
                   Case{"zarnapp://h/callback#code=c3", std::nullopt}, Case{"zarnapp://h/callback?code=c1#code=c3", std::nullopt}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(UserAuthentication::authorizationCode(c.url), c.code);
    }
}

// A code refused once stays spent, even when it is later sent with its own verifier.
TEST_F(UserAuthenticationTest, TheServiceTakesACodeOnlyWithItsOwnVerifierAndOnlyOnce) {
    struct Case {
        const char* name;
        std::string verifier;
        Kind outcome;
    };
    const std::string stolen = issuedCallback();
    for (const auto& c : {Case{"another verifier", "verifier-of-someone-else-0123456789abcdefghij", Kind::UserInfoError},
                          Case{"its own verifier, after a refusal", kVerifier, Kind::UserInfoError}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(signIn(stolen, c.verifier).kind, c.outcome) << "a refused code is spent";
    }
    EXPECT_FALSE(User().email()) << "no profile stored";

    const std::string callback = issuedCallback();
    ASSERT_EQ(signIn(callback).kind, Kind::SingleSubscription);
    EXPECT_EQ(signIn(callback).kind, Kind::UserInfoError) << "a code is exchanged once";
    const auto exchanges = service.requestsTo("/auth/token");
    // Four exchanges: two for the refused code, one successful and one repeat for the second
    // callback.
    ASSERT_EQ(exchanges.size(), 4u);
    EXPECT_EQ(exchanges[0].json()->value("code_verifier", ""), "verifier-of-someone-else-0123456789abcdefghij");

    // Without a verifier, or without exactly one code, nothing is sent.
    service.clearRequests();
    // A missing verifier, a duplicated code or a fragment code is rejected before anything is
    // sent, as AuthError with invalidRedirect.
    for (const auto& [url, verifier] : std::vector<std::pair<std::string, std::string>>{
             {issuedCallback(), ""}, {"zarnapp://h/callback?code=c1&code=c2", kVerifier}, {"zarnapp://h/callback#code=c1", kVerifier}}) {
        SCOPED_TRACE(url);
        auto outcome = signIn(url, verifier);
        EXPECT_EQ(outcome.kind, Kind::AuthError);
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->code, OAuth2ErrorCode::invalidRedirect);
    }
    EXPECT_TRUE(service.requestsTo("/auth/token").empty());
}

// The profile omits client_id, has the unknown status "gone" and the uppercase type "TRIAL". These
// give client id "0", status Inactive and client type trial.
TEST_F(UserAuthenticationTest, ProfileStoreKeepsOneAccountAndDefaultsTheClientId) {
    service.route("GET", "/MorvexVPN/user/profile",
                  fake::Answer::bodyOnly(profile({{"client_id", nullptr}, {"status", "gone"}, {"client_type", "TRIAL"}})));
    PreservedPreferences().setVpnAccounts(std::vector<UserAuthentication::VPNAccount>{{"old", "active", "", "", "", ""}});
    ASSERT_EQ(signIn().kind, Kind::SingleSubscription);
    User user;
    EXPECT_EQ(UserDefaults::standard().string("UserPreferences.clientId"), "0");
    EXPECT_EQ(user.status(), User::Status::Inactive);
    EXPECT_EQ(user.clientType(), User::ClientType::trial);
    // The stored account "old" is replaced, not appended to: the only account left is the
    // profile's. It keeps empty payment gateway and expiry reason.
    auto accounts = PreservedPreferences().vpnAccounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].username, "morvex0s9");
    EXPECT_EQ(accounts[0].status, "inactive");
    EXPECT_EQ(accounts[0].paymentGateway, "");
    EXPECT_EQ(accounts[0].expiryReason, "");
}

// Each case fails one step of the sign-in with failNext, which affects only the next request to
// that path. Every case ends as UserInfoError carrying an error, and no email is stored.
TEST_F(UserAuthenticationTest, FailuresOfTheExchangeEndInUserInfoError) {
    struct Case {
        const char* name;
        std::string path;
        fake::Answer answer;
    };
    const std::vector<Case> cases = {
        {"exchange refused", "/auth/token", fake::Answer::plain(500)},
        {"sealed with another key", "/auth/token",
         fake::Answer::json({{"header", {{"response_code", 200}, {"message", "OK"}}}, {"body", {{"code", "AAAAAAAAAAAAAAAAAAAAAAAA"}}}})},
        {"no code", "/auth/token", fake::Answer::json({{"header", {{"response_code", 200}, {"message", "OK"}}}, {"body", nlohmann::json::object()}})},
        {"a sealed text that is no token set", "/auth/token", fake::tokenAnswer("not a token set")},
        {"profile refused", "/MorvexVPN/user/profile", fake::Answer::plain(500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.failNext(c.path, c.answer);
        auto outcome = signIn();
        EXPECT_EQ(outcome.kind, Kind::UserInfoError);
        EXPECT_TRUE(outcome.error.has_value());
        EXPECT_FALSE(User().email()) << "no profile stored";
    }
}

// The password fetch answers 1046 inside checkMigratedSession. The user is flagged, the consent
// alert is shown and the failure event records code 1046. The launch answer waits on the alert.
TEST_F(UserAuthenticationTest, NotMigratedPasswordSetsTheFlagAndLaunchAsksForConsent) {
    User user;
    user.setLoggedIn(true);
    user.setUuid("uuid-1");
    user.setVpnUsername("morvex0s1234567");
    user.setIsUserNotMigratedToEmail(false);
    PreservedPreferences().setVpnAccounts(std::vector<UserAuthentication::VPNAccount>{{"morvex0s1234567", "active", "", "", "", ""}});
    service.failNext("/MorvexVPN/vpn/account/password",
                     fake::Answer::json({{"header", {{"response_code", 1046}, {"message", "Not migrated"}}}, {"body", nlohmann::json::object()}}, 400));

    std::optional<UserAuthentication::AppLaunchCase> outcome;
    auth().checkMigratedSession([&](auto c) { outcome = c; });
    ASSERT_TRUE(waitUntil([&] { return !presenter->shown.empty(); }));
    EXPECT_TRUE(user.isUserNotMigratedToEmail());
    EXPECT_EQ(presenter->last().message, localized("migrate.consent.failed"));
    EXPECT_EQ(event("app_fail_fetch_account_info").at("code"), Value(std::int64_t{1046}));

    // "proceed": the back end answers 1422 (already migrated), which counts as done.
    service.failNext("/MorvexVPN/user/migrateemail/v3", fake::Answer::envelope(nlohmann::json::object(), 1422, "Already migrated"));
    // Button 0 proceeds. The migration request goes out, then the password is fetched and the flag
    // is cleared before the launch answers Authenticated.
    presenter->press(0);
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->kind, LaunchKind::Authenticated);
    EXPECT_EQ(service.requestsTo("/MorvexVPN/user/migrateemail/v3").size(), 1u);
    EXPECT_EQ(user.vpnPassword(), fake::kSamplePassword);
    EXPECT_FALSE(user.isUserNotMigratedToEmail());
    EXPECT_EQ(eventNames().back(), "app_view_topbar");
}

TEST_F(UserAuthenticationTest, LogoutAtTheConsentSendsNoMigration) {
    User user;
    user.setLoggedIn(true);
    user.setUuid("uuid-1");
    user.setVpnUsername("morvex0s1234567");
    PreservedPreferences().setVpnAccounts(std::vector<UserAuthentication::VPNAccount>{{"morvex0s1234567", "active", "", "", "", ""}});
    service.failNext("/MorvexVPN/vpn/account/password",
                     fake::Answer::json({{"header", {{"response_code", 1046}, {"message", "Not migrated"}}}, {"body", nlohmann::json::object()}}, 400));
    // The presenter is preset to answer with the second button, so the consent alert resolves to
    // logout without a press.
    presenter->answer = alertSecondButtonReturn;
    auto outcome = launch([](UserAuthentication& a, auto done) { a.checkMigratedSession(done); });
    // Logout gives NotLoggedIn and one logout. The password endpoint saw only the first, failed
    // fetch.
    EXPECT_EQ(outcome.kind, LaunchKind::NotLoggedIn);
    EXPECT_EQ(logouts, 1);
    settleRequests();
    EXPECT_TRUE(service.requestsTo("/MorvexVPN/user/migrateemail/v3").empty());
    EXPECT_EQ(service.requestsTo("/MorvexVPN/vpn/account/password").size(), 1u) << "no password fetched after the logout";
}

// A name matching no account and no password gives InvalidUserDetails. Name and password answer
// Authenticated with no request. With nothing stored, the profile is fetched and stores one
// account.
TEST_F(UserAuthenticationTest, SessionCheckAnswersByWhatIsStored) {
    User user;
    PreservedPreferences preferences;
    // A name that matches no stored account, and no password.
    user.setVpnUsername("nobody");
    preferences.setVpnAccounts(std::vector<UserAuthentication::VPNAccount>{{"someone", "active", "", "", "", ""}});
    EXPECT_EQ(launch([](UserAuthentication& a, auto done) { a.checkSession(done); }).kind, LaunchKind::InvalidUserDetails);
    // Name and password: at once, no request.
    user.setVpnPassword("pw");
    service.clearRequests();
    EXPECT_EQ(launch([](UserAuthentication& a, auto done) { a.checkSession(done); }).kind, LaunchKind::Authenticated);
    EXPECT_TRUE(service.requests().empty());
    // Nothing stored: the profile is fetched, which brings an account.
    user.setVpnPassword(std::nullopt);
    user.setVpnUsername(std::nullopt);
    preferences.setVpnAccounts(std::nullopt);
    EXPECT_EQ(launch([](UserAuthentication& a, auto done) { a.checkSession(done); }).kind, LaunchKind::Authenticated);
    EXPECT_EQ(PreservedPreferences().vpnAccounts().size(), 1u);
}

// migrateToken's result is passed on to decideLaunchCase. The copy self is captured, so the
// callback holds its own UserAuthentication.
TEST_F(UserAuthenticationTest, ImportedTokensSignTheRequests) {
    User().setVpnPassword("pw");
    User().setIsUserNotMigratedToEmail(false);
    User().setVpnUsername("morvex0s1234567");
    auto outcome = launch([](UserAuthentication& a, auto done) {
        auto self = a;
        a.migrateToken([self, done](auto result) mutable { self.decideLaunchCase(std::move(result), done); });
    });
    EXPECT_EQ(outcome.kind, LaunchKind::Authenticated);
    auto import = service.requestsTo("/MorvexVPN/user/importtoken");
    ASSERT_EQ(import.size(), 1u);
    // With no legacy token stored, the import still goes out with an empty token. The reply's
    // tokens land in appManager.
    EXPECT_EQ(import[0].json()->value("token", "?"), "") << "no old token stored: an empty text";
    EXPECT_TRUE(appManager.accessToken().starts_with("access-"));
    EXPECT_TRUE(appManager.refreshToken().starts_with("refresh-"));
    EXPECT_FALSE(User().isUserNotMigratedToFA());
}

// finishSignIn alerts by account: expired shows the expiry title, no username shows the error
// title, and active shows nothing.
TEST_F(UserAuthenticationTest, FinishShowsTheAlertTheAccountCallsFor) {
    struct Case {
        const char* name;
        std::optional<User::Status> status;
        bool hasAccount;
        std::string title;  // none: no alert
    };
    const std::vector<Case> cases = {
        {"expired", User::Status::Expired, true, localized("user.expire.popup.title")},
        {"no account at all", std::nullopt, false, localized("alert.title.error")},
        {"active", User::Status::Active, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presenter->shown.clear();
        User user;
        user.setVpnUsername(c.hasAccount ? std::optional<std::string>("u") : std::nullopt);
        if (c.status) user.setStatus(*c.status);
        auth().finishSignIn();
        if (c.title.empty()) {
            EXPECT_TRUE(presenter->shown.empty());
        } else {
            ASSERT_EQ(presenter->shown.size(), 1u);
            EXPECT_EQ(presenter->last().title, c.title);
        }
    }
}

TEST_F(UserAuthenticationTest, ASessionOutlivesARestartAndASignOutDoesNot) {
    ASSERT_EQ(signIn().kind, Kind::SingleSubscription);
    ASSERT_TRUE(fetchAndSave().has_value());
    auth().finishSignIn();
    const std::string token = appManager.accessToken();

    {  // quit and start again: a new token holder loads what was stored
        // A new AppManager loads the stored tokens, getting back the same access token. The launch
        // check then answers Authenticated.
        AppManager restarted;
        restarted.loadAuthObject();
        EXPECT_EQ(restarted.accessToken(), token);
        EXPECT_TRUE(User().loggedIn());
        EXPECT_EQ(launch([](UserAuthentication& a, auto done) { a.checkSession(done); }).kind, LaunchKind::Authenticated);
    }

    // After forgetTokens and User().reset(), a new AppManager loads no token. Each listed keychain
    // item and the VPN password are gone.
    OAuthService(appManager).forgetTokens();
    User().reset();
    AppManager restarted;
    restarted.loadAuthObject();
    EXPECT_FALSE(User().loggedIn());
    EXPECT_EQ(restarted.accessToken(), "");
    for (auto key : {"oem-tokens", "oem-at", "oem-ate", "oem-rt", "oem-rte", "oem_type"})
        EXPECT_FALSE(Keychain().get(key)) << key << " survived the sign-out";
    EXPECT_FALSE(User().vpnPassword());
}

}  // namespace
