#include <gtest/gtest.h>

#include <QByteArray>
#include <QUrl>

#include <map>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "foundation/OAuth2.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

using namespace morvex;

namespace {

// Reads an application/x-www-form-urlencoded body as a form decoder on the server does.
std::map<std::string, std::string> decodeForm(const std::string& body) {
    std::map<std::string, std::string> out;
    for (const auto& pair : QByteArray::fromStdString(body).split('&')) {
        auto eq = pair.indexOf('=');
        auto decode = [](QByteArray text) {
            text.replace('+', ' ');
            return QByteArray::fromPercentEncoding(text).toStdString();
        };
        out[decode(pair.left(eq))] = decode(pair.mid(eq + 1));
    }
    return out;
}

TEST(OAuth2CodeGrantTest, TheRefreshFormCarriesTheTokenByteForByte) {
    test::LocalHttpServer server;
    OAuth2CodeGrant grant(Dictionary{{"client_id", Value("app+id")}, {"token_uri", Value(server.baseURL() + "/token")}});
    // Characters that a form decoder would otherwise change: "+", "%41", "&", "=", a space.
    const std::string token = "a+b/c%41d e&f=g";
    grant.refreshToken = token;
    std::optional<std::optional<Error>> outcome;
    grant.authorize(std::nullopt, [&](std::optional<nlohmann::json>, std::optional<Error> error) { outcome = error; });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    // The test server answers "1", which holds no access token.
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ((*outcome)->code, OAuth2ErrorCode::requestFailed);

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "POST");
    auto form = decodeForm(server.requests()[0].body);
    EXPECT_EQ(form["grant_type"], "refresh_token");
    EXPECT_EQ(form["refresh_token"], token);
    EXPECT_EQ(form["client_id"], "app+id");
    EXPECT_EQ(grant.refreshToken, token);
}

// Anyone can open a callback address, so a callback's state is read before anything else in it:
// only one that answers the authorization made last is read for an error or a code, and once one
// has answered it (a code or an error), every later callback is ignored.
TEST(OAuth2CodeGrantTest, ACallbacksStateIsCheckedFirstAndTheFirstAnswerIsTheOnlyOne) {
    const std::string redirect = "zarnapp://apps.example.com/callback";
    enum class Reads { code, denied, wrongState, ignored };
    struct Step {
        std::string query;  // "STATE" stands for the authorization's own state
        Reads reads;
    };
    struct Case {
        const char* name;
        std::vector<Step> callbacks;  // delivered in turn for one authorization
    };
    const Case cases[] = {
        {"code with our state", {{"state=STATE&code=c1", Reads::code}}},
        {"code with another state", {{"state=other&code=c1", Reads::wrongState}}},
        {"code without a state", {{"code=c1", Reads::wrongState}}},
        {"error with our state", {{"state=STATE&error=access_denied", Reads::denied}}},
        {"error with another state", {{"state=other&error=access_denied&error_description=Call+us", Reads::wrongState}}},
        {"error without a state", {{"error=access_denied&error_description=Call+us", Reads::wrongState}}},
        {"a second answer after a code",
         {{"state=STATE&code=c1", Reads::code},
          {"state=STATE&code=c2", Reads::ignored},
          {"state=STATE&error=access_denied", Reads::ignored},
          {"error=server_error", Reads::ignored}}},
        {"a second answer after an error",
         {{"state=STATE&error=access_denied", Reads::denied},
          {"state=STATE&code=c1", Reads::ignored},
          {"code=c1", Reads::ignored}}},
        // A callback that answers nothing of ours leaves the authorization waiting for its answer.
        {"our answer after forged ones",
         {{"error=access_denied", Reads::wrongState},
          {"state=other&code=forged", Reads::wrongState},
          {"state=STATE&code=c1", Reads::code}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OAuth2CodeGrant grant(Dictionary{{"client_id", Value("apps")},
                                         {"authorize_uri", Value("https://signin.example.com/auth")},
                                         {"redirect_uris", Value(Array{Value(redirect)})}});
        ASSERT_TRUE(grant.makeAuthorizeURL());
        const std::string state = grant.state();
        ASSERT_FALSE(state.empty());
        for (const auto& step : c.callbacks) {
            std::string query = step.query;
            if (const auto at = query.find("STATE"); at != std::string::npos) query.replace(at, 5, state);
            const std::string url = redirect + "?" + query;
            SCOPED_TRACE(url);
            const auto [parameters, error] = grant.readRedirect(url);
            switch (step.reads) {
            case Reads::code:
                ASSERT_TRUE(parameters.has_value());
                EXPECT_FALSE(error.has_value());
                EXPECT_EQ(parameters->at("code"), url);
                break;
            case Reads::denied:
                EXPECT_FALSE(parameters.has_value());
                ASSERT_TRUE(error.has_value());
                EXPECT_EQ(error->code, OAuth2ErrorCode::authorizationDenied);
                break;
            case Reads::wrongState:
                EXPECT_FALSE(parameters.has_value());
                ASSERT_TRUE(error.has_value());
                EXPECT_EQ(error->code, OAuth2ErrorCode::invalidState) << error->message;
                EXPECT_EQ(error->message.find("Call us"), std::string::npos) << "a forged description is not read";
                break;
            case Reads::ignored:
                EXPECT_FALSE(parameters.has_value());
                EXPECT_FALSE(error.has_value()) << error->message;
                break;
            }
        }
    }
}

}  // namespace
