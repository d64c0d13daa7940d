// The request pipeline against the local fake service: dispatch, answer handling, token refresh
// and the move to alternative domains.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "FakeService.h"
#include "api/DomainFronting.h"
#include "api/Envelopes.h"
#include "api/FakeAuth.h"
#include "api/Networking.h"
#include "foundation/Log.h"
#include "foundation/LogMasking.h"
#include "model/BundleInfo.h"
#include "model/ServiceHosts.h"
#include "state/AppPreferences.h"
#include "support/TestSupport.h"
#include "support/RecordingTracking.h"

namespace morvex {
namespace {

using fake::Answer;
using namespace std::chrono_literals;

// Body type for the port-forwarding answer. The fake's default answer gives port "51820", as the
// first test's last check shows.
struct Port {
    static constexpr bool emptyObjectRepresentable = true;
    std::string port;
};
void from_json(const nlohmann::json& j, Port& p) { p.port = coding::requiredString(j, "port"); }

using test::RecordingTracking;

// Each test gets a fresh Networking on the fixture's FakeAuth. Its event trackers write into a
// RecordingTracking, so the tests can count the events.
class RequestPipelineTest : public test::TempConfigTest {
protected:
    void SetUp() override {
        TempConfigTest::SetUp();
        ASSERT_TRUE(service.start());
        hosts::setServiceURLOverride(service.baseURL());
        // Every tracker the pipeline makes records into analytics, the source of the
        // app_api_response_time counts.
        networking.makeEventTracker = [this] {
            return EventTracker(analytics, AppPreferences(), PreservedPreferences());
        };
    }
    void TearDown() override {
        // The shared alternative-domain list is reset, so domains set by one test do not reach the
        // next.
        DomainFronting::shared().domainData.reset();
        hosts::setServiceURLOverride(std::nullopt);
        TempConfigTest::TearDown();
    }

    // Collects the completions of requests; waits until `n` have come and every request sent has
    // been answered.
    template <class T>
    struct Answers {
        // Results in the order the completions were called.
        std::vector<Result<T>> results;
        Networking::Completion<T> completion() {
            // The lambda captures this, so an Answers object must outlive every request it was
            // handed to; waitFor keeps it alive until they have all answered.
            return [this](Result<T> r) { results.push_back(std::move(r)); };
        }
    };
    template <class T>
    void waitFor(const Answers<T>& answers, std::size_t n) {
        // Waits for at least n results, lets the remaining requests settle, then requires exactly
        // n, so a completion called twice fails the test.
        EXPECT_TRUE(test::waitUntil([&] { return answers.results.size() >= n; }));
        test::settleRequests();
        EXPECT_EQ(answers.results.size(), n);
    }

    // Sends one port-forwarding request for "alex" and returns its single result; with no result,
    // an empty Error makes the caller's assertion fail.
    Result<Port> portForwarding() {
        Answers<Port> answers;
        networking.requestPortForwarding<Port>(nlohmann::json{{"username", "alex"}}, answers.completion());
        waitFor(answers, 1);
        return answers.results.empty() ? fail(Error()) : answers.results[0];
    }

    // The fake's refreshes.
    std::size_t refreshes() const { return service.requestsTo("/refresh/token").size(); }

    fake::FakeService service;
    test::FakeAuth auth{"access-0"};
    std::shared_ptr<RecordingTracking> analytics = std::make_shared<RecordingTracking>();
    // Declared after auth, so the pointer it is built with refers to a FakeAuth that already
    // exists, and it is destroyed before auth.
    Networking networking{&auth};
};

// --- answer handling -------------------------------------------------------------------------

TEST_F(RequestPipelineTest, GatewayAnswersAreUnwrappedOrFailWithTheServiceCodeAndMessage) {
    // Each case answers the next port-forwarding request with one failure. The error is always in
    // the app's domain, and when the envelope has them it keeps the service's response_code and
    // message, even under a 400.
    const std::string path = "/MorvexVPN/user/portforwarding/v3";
    struct Case {
        const char* name;
        Answer answer;
        int code;
        std::string message;  // empty: not checked
    };
    // The header code is not 200, so the request must fail even though a valid body is present.
    nlohmann::json refused = {{"header", {{"response_code", 1046}, {"message", "Account on hold"}}}, {"body", {{"port", "1"}}}};
    std::vector<Case> cases = {
        {"1046 with 200", Answer::json(refused, 200), 1046, "Account on hold"},
        {"1046 with 400", Answer::json(refused, 400), 1046, "Account on hold"},
        {"200 without body", Answer::json({{"header", {{"response_code", 200}, {"message", "OK"}}}}), -1,
         "Something went wrong. Please try again later or contact support. (-1)"},
        {"400 that is not JSON", Answer::malformed(400), 3840, ""},
        {"500", Answer::plain(500, "down"), 500, ""},
        {"200 with empty body", Answer::empty(200), 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.failNext(path, c.answer);
        auto result = portForwarding();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().domain, kMorvexVPNErrorDomain);
        EXPECT_EQ(result.error().code, c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(result.error().message, c.message);
        }
    }
    // The -1 error carries the reason beneath it.
    service.failNext(path, Answer::json({{"header", {{"response_code", 200}, {"message", "OK"}}}, {"body", nlohmann::json::object()}}));
    // An envelope whose body is an empty object also fails, and emptyBodyError is underneath the
    // error.
    auto empty = portForwarding();
    ASSERT_FALSE(empty.has_value());
    // ASSERT here because the next two lines dereference underlying.
    ASSERT_TRUE(empty.error().underlying);
    EXPECT_EQ(empty.error().underlying->code, -1);
    EXPECT_EQ(empty.error().underlying->message, Networking::emptyBodyError().message);

    // With nothing armed, the fake gives its default answer.
    auto fine = portForwarding();
    ASSERT_TRUE(fine.has_value());
    EXPECT_EQ(fine->port, "51820");
}

// The 401, armed once, is never decoded and so leaves no log line. The next answer is decoded and
// logs a line that names the endpoint without the checked body text.
TEST_F(RequestPipelineTest, OnlyDecodedAnswersAreLogged) {
    log::Capture capture;
    service.failNext("/MorvexVPN/user/portforwarding/v3", Answer::plain(401, "nope"), 1);
    // An expiry one hour ahead keeps the session young, so the 401 leads to a refresh rather than
    // a sign-out.
    auth.expiry = Date{Date::now().secondsSince1970 + 3600};
    (void)portForwarding();
    EXPECT_FALSE(capture.containsText("Response of ")) << "a 401 is not decoded";
    (void)portForwarding();
    EXPECT_TRUE(capture.containsText("Response of Optional(\"portforwarding\"): ")) << "a decoded answer is";
    EXPECT_FALSE(capture.containsText("morvex0s1234567")) << "by its size only";

    // The debug switch shows the body, with the user's fields masked.
    ::setenv("MORVEX_LOG_BODIES", "1", 1);
    // The capture starts after the variable is set, and the variable is removed right after the
    // request, so only this answer is logged with its body.
    log::Capture shown;
    (void)portForwarding();
    ::unsetenv("MORVEX_LOG_BODIES");
    EXPECT_TRUE(shown.containsText("\"ports\":\"51820, 51821\"")) << "the body is shown";
    EXPECT_TRUE(shown.containsText("\"username\":\"<masked>\""));
    EXPECT_FALSE(shown.containsText("morvex0s1234567"));
}

// At every depth, including inside arrays, the values of token, code, password, email, user-name,
// client-name and verifier keys must be masked, and so must email addresses inside other text.
// Fields such as status and response_code are kept.
TEST(LogMaskingTest, EverySecretOrPersonalFieldIsMaskedAtAnyDepth) {
    const nlohmann::json answer = {
        {"header", {{"response_code", 200}, {"message", "OK"}}},
        {"body", {{"access_token", "at-1"}, {"refreshToken", "rt-1"}, {"code", "sealed"}, {"password", "pw"},
                  {"email", "alex@example.com"}, {"note", "write to alex@example.com"}, {"vpn_username", "morvex0s9"},
                  {"client_name", "Alex"}, {"code_verifier", "v"}, {"list", {{{"token", "t"}}, "bob@example.com"}},
                  {"status", "active"}}}};
    auto masked = log::maskedJSON(answer.dump());
    ASSERT_TRUE(masked.has_value());
    // Short secrets are searched for with their quotes, so they are not matched inside longer
    // words.
    for (const char* secret : {"at-1", "rt-1", "sealed", "\"pw\"", "example.com", "morvex0s9", "Alex", "\"v\"", "\"t\""})
        EXPECT_EQ(masked->find(secret), std::string::npos) << secret << " in " << *masked;
    EXPECT_NE(masked->find("\"status\":\"active\""), std::string::npos) << "plain fields stay";
    EXPECT_NE(masked->find("\"response_code\":200"), std::string::npos);
    EXPECT_FALSE(log::maskedJSON("token=abc").has_value()) << "what is not JSON is not shown";
    // "token=abc" is 9 bytes, and the description gives only that size.
    EXPECT_EQ(log::describeBody("token=abc"), "9 bytes");
}

// The profile path without a version is not checked for a response code, so an envelope carrying
// 1046 still succeeds and its body is read.
TEST_F(RequestPipelineTest, BareHostsAreNeverCheckedForAResponseCode) {
    service.failNext("/MorvexVPN/user/profile",
                     Answer::json({{"header", {{"response_code", 1046}, {"message", "no"}}}, {"body", {{"port", "9"}}}}));
    Answers<HttpResponseModel<Port>> answers;
    // HttpResponseModel keeps the envelope, so the test reads the port through body.
    networking.requestUserProfile<HttpResponseModel<Port>>(std::nullopt, answers.completion());
    waitFor(answers, 1);
    ASSERT_TRUE(answers.results[0].has_value());
    EXPECT_EQ(answers.results[0]->body.port, "9");
}

// Numbers and booleans in GET parameters reach the query as their JSON text, 3 and true.
TEST_F(RequestPipelineTest, GetParametersThatAreNotTextAreSentAsText) {
    Answers<Port> answers;
    networking.requestPortForwarding<Port>(nlohmann::json{{"username", "alex"}, {"count", 3}, {"active", true}},
                                           answers.completion());
    waitFor(answers, 1);
    auto sent = service.requestsTo("/MorvexVPN/user/portforwarding/v3");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].queryValue("username"), "alex");
    EXPECT_EQ(sent[0].queryValue("count"), "3");
    EXPECT_EQ(sent[0].queryValue("active"), "true");
}

// Both posts are in flight together, so the fake may get them in either order; the checks count
// matches instead of indexing. A nullopt body is sent as an empty object, and each answer records
// one response-time event.
TEST_F(RequestPipelineTest, PostsSendTheirParametersOrAnEmptyObject) {
    Answers<SupportAPIResponseModel> answers;
    networking.postSupportTicket<SupportAPIResponseModel>(nlohmann::json{{"message", "hi"}, {"count", 2}}, answers.completion());
    networking.postSupportTicket<SupportAPIResponseModel>(std::nullopt, answers.completion());
    waitFor(answers, 2);
    auto sent = service.requestsTo("/MorvexVPN/ticket/create");
    ASSERT_EQ(sent.size(), 2u);
    std::vector<nlohmann::json> bodies{*sent[0].json(), *sent[1].json()};
    EXPECT_TRUE(std::count(bodies.begin(), bodies.end(), nlohmann::json{{"message", "hi"}, {"count", 2}}) == 1);
    EXPECT_TRUE(std::count(bodies.begin(), bodies.end(), nlohmann::json::object()) == 1);
    EXPECT_EQ(analytics->count("app_api_response_time"), 2);
}

// --- token refresh ---------------------------------------------------------------------------

constexpr double kDay = 86400;
// Fourteen days in seconds. The expiry minus this gives the time the session was made, which the
// tests place 10 or 15 days back.
constexpr double kRefreshLifetime = 1209600;

// Made 10 days ago, the session expires 4 days from now, so it counts as young. The 401 brings one
// refresh with the stored refresh token. The new access token is saved and also stored in the
// keychain under a key built from the release code, and the failed request is not resent.
TEST_F(RequestPipelineTest, A401WithAYoungSessionRefreshesAndStoresTheScopedToken) {
    auth.expiry = Date{Date::now().secondsSince1970 - 10 * kDay + kRefreshLifetime};  // made 10 days ago
    service.failNext("/MorvexVPN/user/portforwarding/v3", Answer::plain(401, "expired"));
    auto failed = portForwarding();
    ASSERT_FALSE(failed.has_value()) << "the request that met the 401 fails with its own error";
    EXPECT_EQ(failed.error().code, 401);
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_EQ(service.requestsTo("/refresh/token")[0].json()->value("refresh_token", ""), "refresh-1");
    ASSERT_EQ(auth.saved.size(), 1u);
    std::string fresh = *auth.saved[0].accessToken;
    EXPECT_EQ(AppPreferences().keychain().get(infoReleaseCode() + "_API_dialer-api/user"), fresh);
    EXPECT_EQ(service.requestsTo("/MorvexVPN/user/portforwarding/v3").size(), 1u) << "never sent again";
    EXPECT_EQ(auth.signOuts, 0);

    ASSERT_TRUE(portForwarding().has_value());
    // The next request is signed with the refreshed token.
    EXPECT_EQ(service.requestsTo("/MorvexVPN/user/portforwarding/v3").back().header("Authorization"), "Bearer " + fresh);
}

TEST_F(RequestPipelineTest, A401WithAnExpiredSessionSignsOutAndStillAnswers) {
    // Made 15 days ago, the expiry was a day ago, so the 401 signs out and no refresh is sent.
    auth.expiry = Date{Date::now().secondsSince1970 - 15 * kDay + kRefreshLifetime};  // made 15 days ago
    service.failNext("/MorvexVPN/user/portforwarding/v3", Answer::plain(401, "expired"));
    auto failed = portForwarding();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, 401);
    EXPECT_EQ(auth.signOuts, 1);
    EXPECT_EQ(refreshes(), 0u);
}

// A session whose stored tokens the keychain would not give (a locked keyring at start-up) has no
// creation time in memory, which reads as expired: its 401 must neither sign out nor refresh with
// an empty refresh token. The request fails with its own error; the same 401 once the tokens are
// known to be gone signs out.
TEST_F(RequestPipelineTest, A401WhileTheStoredTokensCannotBeReadSignsNobodyOut) {
    struct Case {
        const char* name;
        std::optional<Date> expiry;
        bool unread;
        int signOuts;
    };
    const Case cases[] = {
        {"unread, no creation time", std::nullopt, true, 0},
        {"unread, expired", Date{Date::now().secondsSince1970 - 15 * kDay + kRefreshLifetime}, true, 0},
        {"read, no creation time", std::nullopt, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // signOuts is reset for each case because auth is shared across the loop, while
        // refreshes() counts over the whole test and must stay 0.
        auth.signOuts = 0;
        auth.expiry = c.expiry;
        auth.unread = c.unread;
        service.failNext("/MorvexVPN/user/portforwarding/v3", Answer::plain(401, "expired"));
        auto failed = portForwarding();
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().code, 401);
        EXPECT_EQ(auth.signOuts, c.signOuts);
        EXPECT_EQ(refreshes(), 0u);
    }
}

// Neither 403 nor 500 refreshes or signs out; each request keeps its status as the code.
TEST_F(RequestPipelineTest, OtherFailuresRefreshNothing) {
    for (int status : {403, 500}) {
        service.failNext("/MorvexVPN/user/portforwarding/v3", Answer::plain(status, "no"));
        auto failed = portForwarding();
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().code, status);
    }
    EXPECT_EQ(refreshes(), 0u);
    EXPECT_EQ(auth.signOuts, 0);
}

// Only the receipt host is moved to a second fake. Its 401 sends no refresh, the request goes out
// unsigned, and the API fake receives nothing.
TEST_F(RequestPipelineTest, A401FromAnotherHostRefreshesNothing) {
    fake::FakeService receipts;
    ASSERT_TRUE(receipts.start());
    hosts::setServiceURLOverride(ServiceHost::Receipt, receipts.baseURL());
    receipts.route("POST", "/verifyReceipt", Answer::plain(401, "no"));
    Answers<Port> answers;
    networking.postRequest<Port>(Endpoint::VerifyReceipt, std::nullopt, std::nullopt, answers.completion());
    waitFor(answers, 1);
    ASSERT_EQ(receipts.requestsTo("/verifyReceipt").size(), 1u);
    EXPECT_FALSE(receipts.requestsTo("/verifyReceipt")[0].header("Authorization")) << "only the API host is signed";
    EXPECT_EQ(refreshes(), 0u);
    EXPECT_EQ(service.requests().size(), 0u);
}

// Each case fails the refresh in its own way after a 401, and the waiting request still completes
// once. It takes the refresh's transport or empty-body error when there was nothing to read, and
// its own 401 when an answer came without a usable token. No case saves any tokens.
TEST_F(RequestPipelineTest, EveryFailedRefreshStillAnswersTheWaitingRequest) {
    struct Case {
        const char* name;
        Answer refresh;
        int code;
    };
    std::vector<Case> cases = {
        {"refresh unreachable", Answer::dropped(), -1005},
        {"empty refresh answer (the library's empty-body error)", Answer::empty(200), http::SessionError::inputDataNilOrZeroLength},
        {"refresh answer not JSON", Answer::malformed(200), 401},
        {"code not decryptable", Answer::json({{"header", {{"response_code", 200}, {"message", "OK"}}}, {"body", {{"code", "bm90IHNlYWxlZA=="}}}}), 401},
        {"no code", Answer::json({{"header", {{"response_code", 200}, {"message", "OK"}}}, {"body", nlohmann::json::object()}}), 401},
        {"token set without access token", fake::tokenAnswer({{"oem-rt", "r"}}), 401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.failNext("/MorvexVPN/user/portforwarding/v3", Answer::plain(401, "expired"));
        service.failNext("/refresh/token", c.refresh);
        auto failed = portForwarding();
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().code, c.code);
    }
    EXPECT_TRUE(auth.saved.empty());
}

// Five requests meet a 401 while the refresh answer is held back 200 ms, so they overlap it. The
// test expects one refresh, one save, five failures with 401 and five response-time events.
TEST_F(RequestPipelineTest, RequestsMeetingA401TogetherCauseOneRefresh) {
    service.failNext("/MorvexVPN/user/portforwarding/v3", Answer::plain(401, "expired"), 5);
    service.failNext("/refresh/token", fake::tokenAnswer({{"oem-at", "new"}, {"oem-rt", "r2"}}).withDelay(200ms));
    Answers<Port> answers;
    for (int i = 0; i < 5; ++i) networking.requestPortForwarding<Port>(std::nullopt, answers.completion());
    waitFor(answers, 5);
    EXPECT_EQ(refreshes(), 1u);
    ASSERT_EQ(auth.saved.size(), 1u);
    for (const auto& r : answers.results) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code, 401);
    }
    EXPECT_EQ(analytics->count("app_api_response_time"), 5);
}

// --- alternative domains ---------------------------------------------------------------------

TEST_F(RequestPipelineTest, FailuresMoveThroughTheAlternativeDomainsOnce) {
    // Three alternative fakes answer 503 up to ten times each. After the main service's 503, the
    // request tries each alternative once and fails with 503. It records one event and leaves the
    // last alternative as the active domain.
    std::vector<std::unique_ptr<fake::FakeService>> alternatives;
    std::vector<Domain> domains;
    for (int i = 0; i < 3; ++i) {
        alternatives.push_back(std::make_unique<fake::FakeService>());
        ASSERT_TRUE(alternatives.back()->start());
        alternatives.back()->failNext(".*", Answer::plain(503, "busy"), 10);
        // The second field, the services host, points at this alternative's port.
        domains.push_back(Domain{"auth.invalid", "127.0.0.1:" + std::to_string(alternatives.back()->port())});
    }
    DomainFronting::shared().domainData = std::make_shared<BaseURL>(domains);
    service.failNext("/MorvexVPN/user/portforwarding/v3", Answer::plain(503, "busy"));

    auto failed = portForwarding();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, 503);
    for (const auto& alternative : alternatives) EXPECT_EQ(alternative->requests().size(), 1u);
    EXPECT_EQ(analytics->count("app_api_response_time"), 1);
    EXPECT_EQ(AppPreferences().activeDomain(), domains.back());

    // 400 and 401 are answers of the service: never moved.
    AppPreferences().setActiveDomain(Domain::builtIn());
    for (int status : {400, 401}) {
        service.failNext("/MorvexVPN/user/portforwarding/v3", Answer::plain(status, "no"));
        // A young session again, so each 401 refreshes instead of signing out.
        auth.expiry = Date{Date::now().secondsSince1970 + 3600};
        (void)portForwarding();
    }
    // The counts are unchanged, so neither status moved a request to an alternative.
    for (const auto& alternative : alternatives) EXPECT_EQ(alternative->requests().size(), 1u);
}

class BaseURLTest : public test::TempConfigTest {};

TEST_F(BaseURLTest, HandsOutEachDomainThenNothingThenStartsOver) {
    // The first entry has a scheme and a trailing slash and the second is bare; both parse to bare
    // hosts, as the next check shows for the first.
    auto list = nlohmann::json::parse(R"({"baseUrls": [{"authTokenUrl": "https://a1.example/", "servicesUrl": "https://s1.example/"},
                                                       {"authTokenUrl": "a2.example", "servicesUrl": "s2.example"}]})")
                    .get<BaseURL>();
    EXPECT_EQ(list.baseUrls[0], (Domain{"a1.example", "s1.example"}));
    AppPreferences preferences;
    QUrl url(QString::fromStdString("https://" + Domain::builtIn().servicesUrl + "/MorvexVPN/user/profile"));
    // A URL on the built-in host moves to the first alternative and one on an alternative moves to
    // the next. A third call on the built-in host, after both were handed out, gives nothing. An
    // unrelated host is left as it is, and the active domain stays the first entry.
    EXPECT_EQ(list.nextURL(url, preferences), QUrl("https://s1.example/MorvexVPN/user/profile"));
    EXPECT_EQ(list.nextURL(QUrl("https://s1.example/x"), preferences), QUrl("https://s2.example/x"));
    EXPECT_EQ(list.nextURL(url, preferences), std::nullopt);
    EXPECT_EQ(list.nextURL(QUrl("https://other.example/x"), preferences), QUrl("https://other.example/x"));
    EXPECT_EQ(preferences.activeDomain(), list.baseUrls[0]);
}

}  // namespace
}  // namespace morvex
