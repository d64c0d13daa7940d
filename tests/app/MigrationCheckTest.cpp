// The e-mail migration check the main content runs when it appears, against the fake service:
// what each answer of the password and migration requests stores, and the consent in between.
#include <gtest/gtest.h>

#include "alerts/FakeServiceTest.h"
#include "viewmodels/MainContentModel.h"
#include "session/UserAuthentication.h"
#include "state/PreservedPreferences.h"
#include "state/User.h"
#include "flows/MorvexVPNService.h"

namespace morvex {
namespace {

// The password request the check sends first; an answer without an error clears the not-migrated
// flag.
constexpr const char* kPasswordPath = "/MorvexVPN/vpn/account/password";
// The migration request, sent in these tests only after the user proceeds at the consent alert.
constexpr const char* kMigratePath = "/MorvexVPN/user/migrateemail/v3";

class MigrationCheckTest : public test::FakeServiceTest {
protected:
    void SetUp() override {
        FakeServiceTest::SetUp();
        // Stops if the base fixture's setup failed, so no user or account state is written over a
        // half-built fake service.
        if (HasFatalFailure()) return;
        User user;
        user.setLoggedIn(true);
        user.setVpnUsername("morvex0s1234567");
        // One active VPN account under the same username as the logged-in user.
        PreservedPreferences().setVpnAccounts(std::vector<UserAuthentication::VPNAccount>{{"morvex0s1234567", "active", "", "", "", ""}});
    }
    // A fresh authentication object per call, over the fixture's networking, tracker and app
    // manager.
    UserAuthentication auth() {
        return UserAuthentication(networking, PreservedPreferences(), User(), AppPreferences(), tracker(),
                                  UserAuthentication::sdkCredentialSink(), ErrorSender{}, nullptr, appManager);
    }
    void refuseNotMigrated() {
        // Queues a 400 answer with response code 1046 for the next password request; the check
        // reads this as not migrated and asks for consent.
        service.failNext(kPasswordPath, fake::Answer::json({{"header", {{"response_code", 1046}, {"message", "Not migrated"}}},
                                                            {"body", nlohmann::json::object()}},
                                                           400));
    }
    void run() {
        auto a = auth();
        main_content::MigrationCheck::withConsentAlert().run(a);
    }
};

TEST_F(MigrationCheckTest, AMigratedAccountOrAFailedRequestStoresItsAnswerWithoutAsking) {
    User().setIsUserNotMigratedToEmail(false);
    run();
    // Lets any stray request land before checking that none was sent.
    test::settleRequests();
    EXPECT_TRUE(service.requestsTo(kPasswordPath).empty()) << "nothing is checked once migrated";

    User().setIsUserNotMigratedToEmail(true);
    run();
    ASSERT_TRUE(test::waitUntil([&] { return !User().isUserNotMigratedToEmail(); })) << "a password means migrated";
    EXPECT_TRUE(presenter->shown.empty());

    User().setIsUserNotMigratedToEmail(true);
    // A 500 answer leaves the flag set and starts no migration, so a failed request changes
    // nothing.
    service.failNext(kPasswordPath, fake::Answer::json({{"error", "down"}}, 500));
    run();
    // Two password requests in all: the earlier successful check and this failed one.
    ASSERT_TRUE(test::waitUntil([&] { return service.requestsTo(kPasswordPath).size() == 2; }));
    test::settleRequests();
    EXPECT_TRUE(User().isUserNotMigratedToEmail());
    EXPECT_TRUE(service.requestsTo(kMigratePath).empty());
}

TEST_F(MigrationCheckTest, ANotMigratedAccountIsAskedAndMigratedOnProceedButNotAfterALogout) {
    User().setIsUserNotMigratedToEmail(true);
    refuseNotMigrated();
    run();
    ASSERT_TRUE(test::waitUntil([&] { return !presenter->shown.empty(); }));
    EXPECT_EQ(presenter->last().message, localized("migrate.consent.failed"));
    presenter->press(0);  // proceed
    // Exactly one migration request follows the proceed, and its success clears the flag.
    ASSERT_TRUE(test::waitUntil([&] { return service.requestsTo(kMigratePath).size() == 1; }));
    EXPECT_TRUE(test::waitUntil([&] { return !User().isUserNotMigratedToEmail(); }));

    // Logging out at the consent ends there: a migration would store the account again.
    User user;
    user.setLoggedIn(true);
    user.setVpnUsername("morvex0s1234567");
    user.setIsUserNotMigratedToEmail(true);
    refuseNotMigrated();
    // Counts the alerts shown so far, so the wait below sees only this run's consent.
    const std::size_t alertsBefore = presenter->shown.size();
    run();
    ASSERT_TRUE(test::waitUntil([&] { return presenter->shown.size() > alertsBefore; }));
    presenter->press(1);  // logout
    test::settleRequests();
    EXPECT_EQ(logouts, 1);
    // The count stays at the one from the first run, so logging out stopped the migration.
    EXPECT_EQ(service.requestsTo(kMigratePath).size(), 1u) << "no migration after the logout";
}

}  // namespace
}  // namespace morvex
