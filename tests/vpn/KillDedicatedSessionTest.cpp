// Ending the other session on the user's dedicated IP against the fake service: the request the
// service gets, what counts as success, and that a failure reaches the caller and changes nothing.
#include <gtest/gtest.h>

#include "alerts/FakeServiceTest.h"
#include "vpn/KillDedicatedSessionModel.h"

namespace morvex::test {
namespace {

constexpr const char* kRoute = "/MorvexVPN/kill/session/dedicated/ip";

class KillDedicatedSessionTest : public FakeServiceTest {
protected:
    // Runs one kill on a model built from a default User and the fixture's networking, then waits
    // for the completion. settleRequests drains pending work before the call count is checked, so
    // a second, late callback would show up as 2. With no answer, a "test" error with code -1 is
    // returned, so the caller's assertions fail rather than reading an empty optional.
    Result<bool> killSession() {
        KillDedicatedSessionModel model(User(), &networking);
        std::optional<Result<bool>> outcome;
        int calls = 0;
        model.killSession([&](Result<bool> r) {
            ++calls;
            outcome = std::move(r);
        });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        test::settleRequests();
        EXPECT_EQ(calls, 1);
        return outcome.value_or(std::unexpected(Error("test", -1, "no answer")));
    }
};

TEST_F(KillDedicatedSessionTest, PostsTheStoredVPNUserNameOrAnEmptyOne) {
    struct Case {
        std::optional<std::string> stored;
        std::string sent;
    };
    // With no stored name the body still carries the vpn_username key, holding an empty string
    // rather than leaving the key out.
    for (const auto& c : std::vector<Case>{{"morvex0s1234567", "morvex0s1234567"}, {std::nullopt, ""}}) {
        SCOPED_TRACE(c.sent);
        // Cleared on each pass so that the single expected POST belongs to this case alone.
        service.clearRequests();
        User().setVpnUsername(c.stored);
        auto result = killSession();
        ASSERT_TRUE(result) << result.error().localizedDescription();
        EXPECT_TRUE(*result);
        const auto requests = service.requestsTo(kRoute);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].json(), (nlohmann::json{{"vpn_username", c.sent}}));
    }
}

TEST_F(KillDedicatedSessionTest, AnyAcceptedAnswerIsASuccessWhateverItsBodySays) {
    for (const auto& body : {nlohmann::json::object(), nlohmann::json{{"anything", {1, 2}}}}) {
        SCOPED_TRACE(body.dump());
        // Queues an accepted envelope with the given body. The result is true both for an empty
        // object and for an unrelated field, so success does not depend on the body's contents.
        service.failNext(kRoute, fake::Answer::envelope(body));
        auto result = killSession();
        ASSERT_TRUE(result);
        EXPECT_TRUE(*result);
    }
}

// Logs in a user with a VPN name, a dedicated server and an ongoing connection id, then checks
// after each failure that all four are unchanged.
TEST_F(KillDedicatedSessionTest, AFailureReachesTheCallerAndLeavesTheSessionAsItWas) {
    User user;
    user.setLoggedIn(true);
    user.setVpnUsername("morvex0s1234567");
    PreservedPreferences().setDedicatedServer(server("DIP", "192.0.2.10", ZevuDataFetcherTypes::ServerType::DedicatedIp));
    AppPreferences().setOnGoingConnectionId("earlier-id");
    struct Case {
        const char* what;
        fake::Answer answer;
        std::optional<int> code;  // the code the caller sees, when the service gave one
    };
    const std::vector<Case> cases{
        {"refused by the gateway", fake::Answer::envelope(nlohmann::json::object(), 1301, "No session"), 1301},
        {"server error", fake::Answer::plain(500, "down"), std::nullopt},
        {"dropped", fake::Answer::dropped(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.failNext(kRoute, c.answer);
        auto result = killSession();
        ASSERT_FALSE(result.has_value());
        // Only the envelope answer carries a service code (1301 here); the HTTP 500 and the
        // dropped connection are only required to fail.
        if (c.code) {
            EXPECT_EQ(result.error().code, *c.code);
        }
        EXPECT_TRUE(User().loggedIn());
        EXPECT_EQ(User().vpnUsername(), "morvex0s1234567");
        ASSERT_NE(PreservedPreferences().dedicatedServer(), nullptr);
        EXPECT_EQ(PreservedPreferences().dedicatedServer()->id, "DIP");
        EXPECT_EQ(AppPreferences().onGoingConnectionId(), "earlier-id");
    }
}

}  // namespace
}  // namespace morvex::test
