/*
 * Drives the networking layer against a local fake service. The fixture points the service host at
 * the fake and sends each request through the shared HTTP session, with an access-token
 * interceptor backed by a FakeAuth. Each completion must arrive exactly once and on the main
 * thread. The tests cover signing of GET and POST, how transport failures map to user-facing
 * errors, refused cross-host redirects, line breaks in a token, the path encoding of the client
 * id, package downloads, the remaining-time estimate, reachability reports and the reading of
 * device identity files. SetUp starts the fake before using its URL as the override, and TearDown
 * clears the override.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <fstream>

#include "FakeService.h"
#include "api/AccessTokenInterceptor.h"
#include "api/FakeAuth.h"
#include "zevu/ZevuCore.h"
#include "api/ApiResponse.h"
#include "api/Networking.h"
#include "model/ServiceHosts.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "foundation/Value.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

namespace morvex {
namespace {

using fake::Answer;
using namespace std::chrono_literals;

// Minimal body type for the profile answer; the first test compares only its name.
struct Greeting {
    static constexpr bool emptyObjectRepresentable = true;
    std::string name;
};
// The name is read through coding::requiredString, so the later check on decoded->body->name
// covers exactly the field the fake put in its envelope.
void from_json(const nlohmann::json& j, Greeting& g) { g.name = coding::requiredString(j, "name"); }

// Compares the calling thread with the application's thread, so a QCoreApplication must exist.
// Callbacks fold this into a flag, so the tests can require that answers and progress reach the
// main thread.
bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

class NetworkingServiceTest : public test::TempConfigTest {
protected:
    // ASSERT_TRUE stops the test if the fake cannot start, so no test body runs without the
    // override in place.
    void SetUp() override {
        TempConfigTest::SetUp();
        ASSERT_TRUE(service.start());
        hosts::setServiceURLOverride(service.baseURL());
    }
    // The override is cleared before the base TearDown, so the next test does not start pointed at
    // this fixture's stopped fake.
    void TearDown() override {
        hosts::setServiceURLOverride(std::nullopt);
        TempConfigTest::TearDown();
    }

    // Sends through the session with the endpoint's interceptor; checks one answer on the main thread.
    http::DataResponse send(Endpoint endpoint, http::Method method, std::optional<nlohmann::json> body = {}) {
        // The URL comes from the endpoint alone, and a JSON body is attached only when one is
        // given, so GET requests go out without one.
        http::Request request{Networking::makeURL(endpoint), method};
        if (body) request.setJSONBody(*body);
        // Holds every completion the session makes; more than one fails the size check below.
        std::vector<http::DataResponse> answers;
        // Starts true and stays true only if every completion ran on the main thread.
        bool main = true;
        // A new interceptor is built for each request, with the endpoint's scope and the fixture's
        // FakeAuth, which supplies the access token it signs with.
        http::Session::shared().request(request, std::make_shared<AccessTokenInterceptor>(scope(endpoint), AppPreferences(), User(), nullptr, &auth), true,
                                        [&](const http::DataResponse& r) {
                                            main = main && onMainThread();
                                            answers.push_back(r);
                                        });
        // The wait ends at the first answer. settleRequests then gives any duplicate completion
        // time to land before the size is checked.
        EXPECT_TRUE(test::waitUntil([&] { return !answers.empty(); }));
        test::settleRequests();
        EXPECT_EQ(answers.size(), 1u);
        EXPECT_TRUE(main);
        // Gives back an empty response when nothing came, so the caller's own assertions fail
        // instead of reading past an empty vector.
        return answers.empty() ? http::DataResponse{} : answers[0];
    }

    fake::FakeService service;
    // The token "access-9" is what the first test expects to see as the Bearer value.
    test::FakeAuth auth{"access-9"};
};

// The GET must carry the FakeAuth token as a Bearer header. The ticket POST must carry a Token
// header equal to tokenDigest of the username, and its body and path must reach the fake
// unchanged.
TEST_F(NetworkingServiceTest, GetAndPostReachTheServiceSignedAndAreAnsweredOnce) {
    service.route("GET", "/MorvexVPN/user/profile/v3", Answer::envelope({{"name", "alex"}}));
    auto got = send(Endpoint::Profile, http::Method::GET);
    ASSERT_FALSE(got.error);
    // Answer::envelope wraps the given body, so decoding as ApiResponse<Greeting> reads the name
    // back.
    auto decoded = decode<ApiResponse<Greeting>>(*got.data);
    ASSERT_TRUE(decoded && decoded->body);
    EXPECT_EQ(decoded->body->name, "alex");

    auto posted = send(Endpoint::SubmitTicket, http::Method::POST, nlohmann::json{{"username", "alex"}, {"message", "hi"}});
    ASSERT_FALSE(posted.error);

    // The records are in order of sending (GET first, then POST), because send waits for each
    // answer before returning.
    auto records = service.requests();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].header("Authorization"), "Bearer access-9");
    EXPECT_EQ(records[1].header("Token"), AccessTokenInterceptor::tokenDigest("alex"));
    EXPECT_EQ(records[1].json()->at("message"), "hi");
    EXPECT_EQ(records[1].path, "/MorvexVPN/ticket/create");
}

// Each case answers the profile request with one failure. handleFailedResponse must turn it into
// an error in the app's domain, with the case's code and the message errorMessage gives for that
// code. A 500 keeps its status as the code, and an empty 200 becomes the session's empty-input
// error.
TEST_F(NetworkingServiceTest, TransportFailuresBecomeTheUserFacingErrors) {
    struct Case { const char* name; Answer answer; int code; };
    const Case cases[] = {
        {"dropped connection", Answer::dropped(), -1005},
        {"dropped mid body", Answer::dropped(Answer::Drop::midBody), -1005},
        {"server error", Answer::json({{"error", "boom"}}, 500), 500},
        {"empty answer", Answer::empty(200), http::SessionError::inputDataNilOrZeroLength},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // failNext arms this answer for the next profile request, so each loop pass meets its own
        // failure.
        service.failNext("/MorvexVPN/user/profile/v3", c.answer);
        auto answer = send(Endpoint::Profile, http::Method::GET);
        ASSERT_TRUE(answer.error);
        Error shown = Networking::handleFailedResponse(answer);
        EXPECT_EQ(shown.domain, "MorvexVPNError");
        EXPECT_EQ(shown.code, c.code);
        EXPECT_EQ(shown.localizedDescription(), Networking::errorMessage(c.code));
    }
}

// For each redirect status, both the signed GET and the login POST that carries a password get a
// Location on a second fake. Both must fail as too many redirects, and the second fake must record
// no request, so neither the token nor the password leaves the service host.
TEST_F(NetworkingServiceTest, ARedirectAwayFromTheServiceIsRefusedAndNoTokenOrPasswordLeaves) {
    fake::FakeService elsewhere;
    ASSERT_TRUE(elsewhere.start());
    // The second fake answers every method and path, so any request that did follow the redirect
    // would succeed and be recorded.
    elsewhere.route("*", ".*", Answer::envelope({}));
    for (int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        // Both paths are armed on every pass, because each send uses up one armed answer.
        for (auto path : {"/MorvexVPN/user/profile/v3", "/MorvexVPN/user/login/v3"})
            service.failNext(path, Answer::redirect(status, elsewhere.baseURL() + "/collect"));
        auto profile = send(Endpoint::Profile, http::Method::GET);
        auto login = send(Endpoint::Login, http::Method::POST, nlohmann::json{{"username", "alex"}, {"password", "hunter2"}});
        for (const auto* answer : {&profile, &login}) {
            ASSERT_TRUE(answer->error);
            EXPECT_EQ(Networking::handleFailedResponse(*answer).code, http::URLError::httpTooManyRedirects);
        }
    }
    // Checked once after all four statuses, so a single followed redirect of any kind fails the
    // test.
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(NetworkingServiceTest, AnAccessTokenWithALineBreakIsNeverSent) {
    // A CR LF inside the token would start a header line of its own.
    auth.token = "access-9\r\nX-Injected: 1";
    auto answer = send(Endpoint::Profile, http::Method::GET);
    ASSERT_TRUE(answer.error);
    // The session must refuse the request with invalidRequestHeader before sending, which is why
    // the fake's request log stays empty.
    EXPECT_EQ(answer.error->code, http::SessionError::invalidRequestHeader);
    EXPECT_TRUE(service.requests().empty());
}

// Each client id is written to the defaults and then used to build the refer-a-friend URL. The ids
// hold separators, dot segments, query and fragment marks, a percent-encoded sequence and a space.
// The raw target must keep each of them as a single path segment.
TEST_F(NetworkingServiceTest, TheClientIdReachesTheServiceAsOnePathSegment) {
    test::LocalHttpServer raw;  // it keeps the request target as it came
    // Only for this test; TearDown clears the override afterwards.
    hosts::setServiceURLOverride(raw.baseURL());
    const std::string prefix = "/MorvexVPN/refer-a-friend/";
    for (std::string id : {"42", "../../user/profile/v3", "..", ".", "a/b", "a?b#c", "%2e%2e%2F", "a b"}) {
        SCOPED_TRACE(id);
        UserDefaults::standard().set(Value(id), "UserPreferences.clientId");
        send(Endpoint::ReferAFriend, http::Method::GET);
        ASSERT_FALSE(raw.requests().empty());
        const std::string target = raw.requests().back().target;
        ASSERT_TRUE(target.starts_with(prefix)) << target;
        const std::string segment = target.substr(prefix.size());
        // No unencoded '/', '?' or '#' may remain, and the segment may not be a bare dot segment
        // that a server would resolve against the path.
        EXPECT_EQ(segment.find_first_of("/?#"), std::string::npos) << target;
        EXPECT_NE(segment, "..");
        EXPECT_NE(segment, ".");
        // Percent-decoding the segment must give back the id exactly, so the encoding loses
        // nothing, even for the id that is already percent-encoded.
        EXPECT_EQ(QUrl::fromPercentEncoding(QByteArray::fromStdString(segment)).toStdString(), id) << target;
    }
}

// Adds a helper that runs Networking::shared().downloadPackage to its completion and checks the
// bookkeeping of the download.
class DownloadTest : public NetworkingServiceTest {
protected:
    // When remaining is given, it collects in order the seconds-left values the progress callback
    // reports.
    Result<std::filesystem::path> download(const std::string& path, std::vector<double>* remaining = nullptr) {
        std::optional<Result<std::filesystem::path>> result;
        bool main = true;
        auto& networking = Networking::shared();
        // The id returned must be listed in downloadRequests while the download runs, and must be
        // gone once the completion has come.
        std::string id = networking.downloadPackage(
            service.baseURL() + path,
            [&](const http::Progress&, double left) {
                main = main && onMainThread();
                if (remaining) remaining->push_back(left);
            },
            [&](Result<std::filesystem::path> r) {
                main = main && onMainThread();
                result = std::move(r);
            });
        EXPECT_TRUE(networking.downloadRequests.contains(id));
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(main);
        EXPECT_FALSE(networking.downloadRequests.contains(id));
        // With no completion, a test error is returned, so the caller's assertion reports that
        // instead of reading an empty optional.
        return result ? *result : fail(Error("test", 0, "no answer"));
    }

    // Reads the whole file in binary so contents compare byte for byte; a missing file gives an
    // empty string.
    static std::string contents(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST_F(DownloadTest, PackageLandsInTheDownloadsOwnFolderWithProgress) {
    // 96 KiB sent as six 16 KiB chunks, 5 ms apart, gives the progress callback several chances to
    // fire before the final value of 0.
    std::string bytes(96 * 1024, 'p');
    service.route("GET", "/pkg/Channel.pkg", Answer::file(bytes, "Channel.pkg").inChunks(16 * 1024, 5ms));
    std::vector<double> remaining;
    auto landed = download("/pkg/Channel.pkg", &remaining);
    ASSERT_TRUE(landed) << landed.error().localizedDescription();
    EXPECT_EQ(*landed, configDir() / "Downloads" / "Channel.pkg");
    EXPECT_EQ(contents(*landed), bytes);
    ASSERT_FALSE(remaining.empty());
    EXPECT_EQ(remaining.back(), 0.0);
}

TEST_F(DownloadTest, ANameThatIsNoneOrAPathStillLandsAsAFileInsideTheFolder) {
    const auto downloads = configDir() / "Downloads";
    // A folder named keep, holding a file, is the target that the second download below tries to
    // reach.
    std::filesystem::create_directories(downloads / "keep");
    std::ofstream(downloads / "keep" / "note") << "mine";
    // No name at all: the URL ends in a slash and the server proposes none.
    service.route("GET", "/pkg/", Answer::file("first"));
    // With no name in the URL or from the server, the package falls back to the application's own
    // name.
    auto unnamed = download("/pkg/");
    ASSERT_TRUE(unnamed) << unnamed.error().localizedDescription();
    EXPECT_EQ(*unnamed, downloads / "MorvexVPN.pkg");
    EXPECT_EQ(contents(*unnamed), "first");

    // A proposed path is cut to its last name; a folder of that name is never replaced.
    service.route("GET", "/pkg/evil", Answer::file("second", "../../keep"));
    // "../../keep" is cut to "keep", which already exists as a folder, so the download fails and
    // the file inside the folder is untouched.
    auto evil = download("/pkg/evil");
    ASSERT_FALSE(evil);
    EXPECT_EQ(contents(downloads / "keep" / "note"), "mine");

    // A later download replaces the earlier file.
    service.route("GET", "/pkg/", Answer::file("third"));
    ASSERT_TRUE(download("/pkg/"));
    EXPECT_EQ(contents(downloads / "MorvexVPN.pkg"), "third");
}

// The state files sit in the configuration folder: a server that names one of them (by itself,
// by a path, by the URL's last segment) or a name as long as a file system allows still lands its
// package in the downloads' folder, under a name the application made, and changes none of them.
TEST_F(DownloadTest, AServersNameNeverReplacesAStateFile) {
    // Both state files are written with known contents before the cases and rechecked after every
    // download.
    const std::vector<std::string> stateFiles = {"keychain.json", "standard.defaults"};
    for (const auto& name : stateFiles) std::ofstream(configDir() / name) << "state of " << name;
    auto stateUnchanged = [&] {
        for (const auto& name : stateFiles) EXPECT_EQ(contents(configDir() / name), "state of " + name) << name;
    };
    // 251 times 'n' plus ".pkg" makes 255 characters, which the last line confirms. The name it is
    // kept as is cut to 60 'n' plus the extension.
    const std::string longName = std::string(251, 'n') + ".pkg";
    struct Case {
        std::string path;        // the URL's path
        std::string proposed;    // the server's Content-Disposition name; empty: none
        std::string keptAs;
    };
    // The kept name is the last path component, with a leading dot dropped and each space, bracket
    // or '$' turned into '_'. For example " (" becomes "__" and ") $" becomes "___". Even a name
    // equal to a state file lands in Downloads, not at the configuration root.
    const Case cases[] = {
        {"/pkg/a", "../keychain.json", "keychain.json"},
        {"/pkg/b", "keychain.json", "keychain.json"},
        {"/pkg/c", "standard.defaults", "standard.defaults"},
        {"/pkg/standard.defaults", "", "standard.defaults"},
        {"/pkg/d", "..\\..\\keychain.json", "keychain.json"},
        {"/pkg/e", ".standard.defaults", "standard.defaults"},
        {"/pkg/f", "MorvexVPN 2.0 (beta) $HOME.pkg", "MorvexVPN_2.0__beta___HOME.pkg"},
        {"/pkg/g", longName, std::string(60, 'n') + ".pkg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.proposed.substr(0, 40));
        const std::string bytes = "package from " + c.path;
        // An empty proposal sends no Content-Disposition, so the name comes from the URL's last
        // segment, as in the "/pkg/standard.defaults" case.
        service.route("GET", c.path, c.proposed.empty() ? Answer::file(bytes) : Answer::file(bytes, c.proposed));
        auto landed = download(c.path);
        ASSERT_TRUE(landed) << landed.error().localizedDescription();
        EXPECT_EQ(*landed, configDir() / "Downloads" / c.keptAs);
        EXPECT_EQ(contents(*landed), bytes);
        stateUnchanged();
    }
    EXPECT_EQ(longName.size(), 255u);
}

TEST_F(DownloadTest, AMissingPackageFailsAndLeavesNoFile) {
    // Nothing is routed to this path, so the fake answers 404. The error keeps 404 as its code,
    // and no file appears at the root or in Downloads.
    auto missing = download("/pkg/Nope.pkg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, 404);
    EXPECT_FALSE(std::filesystem::exists(configDir() / "Nope.pkg"));
    EXPECT_FALSE(std::filesystem::exists(configDir() / "Downloads" / "Nope.pkg"));
}

// The cases fit elapsed times (1 minus fraction), divided by fraction, rounded up: 10×0.75/0.25 is
// 30, and 10×0.7/0.3 is 23.33, which becomes 24. A finished download gives 0, and a zero fraction
// gives no estimate.
TEST(DownloadEstimateTest, RemainingTimeGrowsFromElapsedAndFraction) {
    EXPECT_EQ(Networking::remainingSeconds(10, 0.25), 30.0);
    EXPECT_EQ(Networking::remainingSeconds(10, 0.3), 24.0);  // 23.33 rounds up
    EXPECT_EQ(Networking::remainingSeconds(4, 1.0), 0.0);
    EXPECT_EQ(Networking::remainingSeconds(10, 0.0), std::nullopt);
}

// The first reachable report after construction posts nothing. notReachable and unknown then post
// false and reachable posts true. Once vpnStatus returns the Connected raw value, a reachable
// report posts nothing, which leaves false, false, true.
TEST(ReachabilityTest, TheFirstReachableReportIsSwallowedAndAConnectedVPNSilencesIt) {
    Networking networking;
    std::vector<bool> posted;
    auto token = NotificationCenter::defaultCenter().addObserver(
        kNetworkReachabilityChangedNotification, [&](const Notification& n) {
            const auto* report = NetworkReachabilityReport::in(n);
            ASSERT_TRUE(report);
            posted.push_back(report->reachable);
        });
    int vpn = 0;
    // vpnStatus reads the local int, so the test changes the VPN state without a real tunnel.
    networking.vpnStatus = [&] { return vpn; };
    networking.handleReachabilityChange(Networking::Status::reachable);
    EXPECT_TRUE(posted.empty());
    networking.handleReachabilityChange(Networking::Status::notReachable);
    networking.handleReachabilityChange(Networking::Status::unknown);
    networking.handleReachabilityChange(Networking::Status::reachable);
    vpn = zevu::rawValue(zevu::ZevuVPNState::Connected);
    networking.handleReachabilityChange(Networking::Status::reachable);
    EXPECT_EQ(posted, (std::vector<bool>{false, false, true}));
}

// deviceUUIDFrom turns 32 hex digits into upper-case 8-4-4-4-12 groups and gives an empty string
// for a short or absent file. hardwareModelFrom drops the newline, stops at a NUL, and gives an
// empty string for bytes it cannot decode as text.
TEST(DeviceIdentityTest, MachineIdAndProductNameAreReadStrictly) {
    test::TempDir dir;
    // Binary mode writes the bytes exactly, and returning the path lets each call feed a reader
    // directly.
    auto write = [&](const char* name, std::string text) {
        std::ofstream(dir.path() / name, std::ios::binary) << text;
        return dir.path() / name;
    };
    EXPECT_EQ(Networking::deviceUUIDFrom(write("id", "0123456789abcdef0123456789abcdef\n")),
              "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_EQ(Networking::deviceUUIDFrom(write("short", "0123\n")), "");
    EXPECT_EQ(Networking::deviceUUIDFrom(dir.path() / "absent"), "");
    EXPECT_EQ(Networking::hardwareModelFrom(write("model", "ThinkPad X1\n")), "ThinkPad X1");
    // The length of 8 keeps the embedded NUL and the text after it, which a C string literal alone
    // would cut off.
    EXPECT_EQ(Networking::hardwareModelFrom(write("zero", std::string("Box\0junk", 8))), "Box");
    EXPECT_EQ(Networking::hardwareModelFrom(write("bad", "\xff\xfe")), "");
}

}  // namespace
}  // namespace morvex
