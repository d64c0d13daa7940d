/*
 * Checks how the access-token interceptor adapts outgoing requests. A fixture helper runs `adapt`
 * with a fake authenticator and hands back the adapted request. The tests then compare the Token,
 * Authorization and Content-Type headers it set, over a range of request bodies, queries,
 * endpoints and hosts.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/AccessTokenInterceptor.h"
#include "api/Networking.h"
#include "model/ServiceHosts.h"
#include "api/FakeAuth.h"
#include "support/TestSupport.h"

namespace morvex {
namespace {

class AccessTokenInterceptorTest : public test::TempConfigTest {
protected:
    void SetUp() override {
        TempConfigTest::SetUp();
        hosts::setServiceURLOverride(std::nullopt);
    }

    // Builds an interceptor for the Login scope and expects `adapt` to call its completion before
    // returning. If the completion never ran or failed, the test is marked failed and an empty
    // request is returned.
    http::Request adapt(http::Request request) {
        AccessTokenInterceptor interceptor(scope(Endpoint::Login), AppPreferences(), User(), nullptr, &auth);
        std::optional<Result<http::Request>> out;
        interceptor.adapt(request, [&](Result<http::Request> r) { out = std::move(r); });
        EXPECT_TRUE(out && out->has_value());
        return out && out->has_value() ? **out : http::Request{};
    }

    // Its token "access-1" is the one expected after "Bearer " in the Authorization header.
    test::FakeAuth auth{"access-1"};

    static http::Request post(Endpoint e, std::optional<std::string> body) {
        http::Request r{Networking::makeURL(e), http::Method::POST};
        r.body = std::move(body);
        return r;
    }
};

// Pins the digest for one fixed identity, so any change to how the digest is formed fails here.
TEST(TokenDigestTest, IsTheMd5OfTheSaltAndTheIdentity) {
    EXPECT_EQ(AccessTokenInterceptor::tokenDigest("alex"), "18fe763eef89677a616bfa9a1f7d860f");
}

TEST_F(AccessTokenInterceptorTest, TokenDigestUsesTheRequestsUserNameOrTheDeviceUUID) {
    const std::string device = AccessTokenInterceptor::tokenDigest(Networking::deviceUUID());
    struct Case { const char* name; http::Request request; std::string expected; };
    auto get = [](std::string query) {
        QUrl url = Networking::makeURL(Endpoint::Password);
        url.setQuery(QString::fromStdString(query));
        return http::Request{url};
    };
    // The user name is used only when it is a non-empty JSON string in the body, or the first
    // non-empty `username` query item. Every other shape falls back to the digest of the device
    // UUID.
    const std::vector<Case> cases = {
        {"POST with user name", post(Endpoint::Login, R"({"username":"alex","password":"x"})"), AccessTokenInterceptor::tokenDigest("alex")},
        {"POST with empty user name", post(Endpoint::Login, R"({"username":""})"), device},
        {"POST with numeric user name", post(Endpoint::Login, R"({"username":7})"), device},
        {"POST without user name", post(Endpoint::Login, R"({"password":"x"})"), device},
        {"POST with JSON text fragment", post(Endpoint::Login, R"("alex")"), device},
        {"POST with no body", post(Endpoint::Login, std::nullopt), device},
        {"POST with non-JSON body", post(Endpoint::Login, "username=alex"), device},
        {"GET with user name", get("device_type=mac&username=bo%20b"), AccessTokenInterceptor::tokenDigest("bo b")},
        {"GET where the first match wins", get("username=first&username=second"), AccessTokenInterceptor::tokenDigest("first")},
        {"GET with empty user name", get("username=&username=second"), device},
        {"GET without user name", get("device_type=mac"), device},
    };
    for (const auto& c : cases) {
        auto adapted = adapt(c.request);
        EXPECT_EQ(adapted.headers.value("Token"), c.expected) << c.name;
        EXPECT_EQ(adapted.headers.value("Authorization"), "Bearer access-1") << c.name;
        EXPECT_EQ(adapted.headers.value("Content-Type"), "application/json") << c.name;
    }
}

// These token, receipt and asset endpoints get no headers at all, even with a user name in the
// body.
TEST_F(AccessTokenInterceptorTest, TokenReceiptAndAssetRequestsCarryNoHeaders) {
    test::BuiltInHosts builtInHosts;
    for (auto e : {Endpoint::authToken, Endpoint::CheckUpdateMac, Endpoint::RestoreSubscription, Endpoint::VerifyReceipt,
                   Endpoint::DownloadUpdate, Endpoint::DownloadUpdateQA, Endpoint::DownloadRemoteConfig}) {
        auto adapted = adapt(post(e, R"({"username":"alex"})"));
        EXPECT_TRUE(adapted.headers.empty()) << caseName(e);
    }
    // Any other host: the request goes out unchanged.
    http::Request elsewhere{QUrl("https://example.org/MorvexVPN/user/profile/v3")};
    elsewhere.headers.set("X-Mine", "1");
    auto adapted = adapt(elsewhere);
    EXPECT_EQ(adapted.headers.fields().size(), 1u);
}

TEST_F(AccessTokenInterceptorTest, EmptyTokenStillSendsTheBearerPrefixAndHeadersReplaceEarlierOnes) {
    auth.token.clear();
    auto request = post(Endpoint::Profile, "{}");
    // A lowercase "authorization" is replaced, not duplicated, so exactly Authorization, Token and
    // Content-Type remain.
    request.headers.set("authorization", "Bearer stale");
    request.headers.set("Token", "old");
    auto adapted = adapt(request);
    // An empty token still yields the "Bearer " prefix with its trailing space.
    EXPECT_EQ(adapted.headers.value("Authorization"), "Bearer ");
    EXPECT_EQ(adapted.headers.fields().size(), 3u);
}

}  // namespace
}  // namespace morvex
