#include <gtest/gtest.h>

#include "alerts/AlertServices.h"
#include "api/AccessTokenInterceptor.h"
#include "api/Networking.h"
#include "flows/MorvexVPNService.h"
#include "foundation/Keychain.h"
#include "model/BundleInfo.h"
#include "model/ServiceHosts.h"
#include "session/OAuthService.h"
#include "session/UserAuthentication.h"
#include "state/AppManager.h"
#include "state/SessionTokens.h"
#include "state/User.h"
#include "support/DesktopKeyring.h"
#include "support/RunsHere.h"
#include "support/TestSupport.h"

namespace morvex {
namespace {

// A user signed in on an earlier run starts the application while the desktop's keyring is locked
// and nobody answers its unlock prompt (the test's keyring has no display, so the prompt is
// dismissed at once). Each case runs on a gnome-keyring of its own (test::runsHere).
class SessionOnALockedKeyring : public test::TempConfigTest {
protected:
    void SetUp() override {
        TempConfigTest::SetUp();
        if (!(here = test::runsHere(test::Needs::KeyringWithLoginCollection))) return;
        Keychain::setBackend(Keychain::Backend::Automatic);
        ASSERT_TRUE(Keychain("").clear());
        hosts::setServiceURLOverride(std::nullopt);
        previous_ = AlertServices::installed();
        AlertServices services = previous_;
        // The application's sign-out proper, over this session.
        services.logout = [this] {
            ++logouts;
            auto userAuthentication = MorvexVPNService::makeUserAuthentication();
            userAuthentication.auth = &service;
            MorvexVPNService::forgetSession(User(), userAuthentication, MorvexVPNService::makeEventTracker());
        };
        AlertServices::install(services);
    }
    void TearDown() override {
        if (here) {
            AlertServices::install(previous_);
            Keychain("").clear();
            Keychain::resetForTests();
        }
        TempConfigTest::TearDown();
    }

    // What the API host's 401 hands the request's retrier; the retrier's answer.
    http::RetryResult meet401() {
        http::Request request{Networking::makeURL(Endpoint::Profile), http::Method::GET};
        request.headers.set("Authorization", "Bearer " + service.accessToken());
        http::DataResponse failed;
        failed.request = request;
        failed.response = http::HTTPResponse{request.url, 401, {}};
        failed.error = Error("HTTP", 401, "unauthorized");
        AccessTokenInterceptor interceptor(scope(Endpoint::Profile), AppPreferences(), User(), nullptr, &service);
        std::optional<http::RetryResult> answer;
        interceptor.retry(failed, 0, [&](http::RetryResult r) { answer = r; });
        EXPECT_TRUE(answer.has_value()) << "the retrier answers at once";
        return answer.value_or(http::RetryResult::doNotRetry());
    }

    AppManager manager;  // this run's session tokens
    OAuthService service{manager};
    int logouts = 0;
    bool here = false;  // this process has the keyring; otherwise a child ran the case

private:
    AlertServices previous_;
};

TEST_F(SessionOnALockedKeyring, ADismissedUnlockKeepsTheUserSignedInAndTheStoredTokens) {
    if (!here) return;  // the child on a keyring of its own ran it
    // The earlier run: signed in, the VPN password and the token set in the keyring.
    User user;
    user.setLoggedIn(true);
    user.setVpnUsername(std::string("vpn-user-1"));
    user.setIsUserNotMigratedToEmail(false);
    user.setVpnPassword(std::string("vpn-password-1"));
    {
        AppManager earlier;
        AuthObject tokens;
        tokens.accessToken = "access-1";
        tokens.refreshToken = "refresh-1";
        tokens.tokenType = "Bearer";
        ASSERT_TRUE(earlier.saveTokens(tokens, false));
    }
    const auto storedSet = Keychain().get(sessionTokens::kTokenSet);
    ASSERT_TRUE(storedSet);

    test::DesktopKeyring keyring;
    ASSERT_TRUE(keyring.lock());

    // Start-up: the token set could not be read, which is not "no tokens".
    auto read = sessionTokens::read();
    EXPECT_FALSE(read.has_value()) << "read as " << (read && *read ? "a token set" : "no tokens");
    manager.loadAuthObject();
    EXPECT_TRUE(manager.storedTokensUnread());
    EXPECT_EQ(manager.accessToken(), "");

    // The launch check takes the account as it is: no password fetched and written over the item,
    // no sign-in screen for a user who has not signed out.
    EXPECT_FALSE(user.vpnPasswordMissing());
    std::optional<UserAuthentication::AppLaunchCase::Kind> launch;
    MorvexVPNService::makeUserAuthentication().checkSession(
        [&](UserAuthentication::AppLaunchCase outcome) { launch = outcome.kind; });
    EXPECT_EQ(launch, UserAuthentication::AppLaunchCase::Kind::Authenticated);

    // A request meets the API host's 401 (it went with no token): it fails, nobody is signed out.
    const auto answer = meet401();
    EXPECT_EQ(answer.kind, http::RetryResult::Kind::doNotRetryWithError);
    EXPECT_EQ(logouts, 0);
    EXPECT_TRUE(User().loggedIn());

    // The user unlocks the keyring: everything is where it was, and the next request's signing
    // reads the set.
    ASSERT_TRUE(keyring.unlock());
    EXPECT_EQ(Keychain().get(sessionTokens::kTokenSet), storedSet);
    EXPECT_EQ(User().vpnPassword(), "vpn-password-1");
    EXPECT_EQ(service.accessToken(), "access-1");
    EXPECT_FALSE(manager.storedTokensUnread());
    EXPECT_EQ(manager.refreshToken(), "refresh-1");
    EXPECT_TRUE(User().loggedIn());
}

// The token import of an account from the legacy log-in reads its old API token from the keychain:
// one the keychain would not give is not sent as an empty token, and the account stays to migrate.
TEST_F(SessionOnALockedKeyring, TheTokenImportSendsNoEmptyTokenForOneItCouldNotRead) {
    if (!here) return;  // the child on a keyring of its own ran it
    AppPreferences preferences;
    ASSERT_TRUE(preferences.keychain().set(std::string("old-api-token"), infoReleaseCode() + "_API_dialer-api/authorization"));
    test::DesktopKeyring keyring;
    ASSERT_TRUE(keyring.lock());

    auto userAuthentication = MorvexVPNService::makeUserAuthentication();
    std::optional<Result<UserAuthentication::MigrateTokenResponseModel>> imported;
    userAuthentication.migrateToken([&](Result<UserAuthentication::MigrateTokenResponseModel> r) { imported = std::move(r); });
    ASSERT_TRUE(imported.has_value()) << "answered without a request";
    EXPECT_FALSE(imported->has_value());

    ASSERT_TRUE(keyring.unlock());
    EXPECT_EQ(preferences.apiKeychainValue("dialer-api/authorization"), "old-api-token");
}

}  // namespace
}  // namespace morvex
