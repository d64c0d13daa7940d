// The connection details card's model: traffic as the card writes it, and the port-forwarding
// policy from the service's answer or failure, applied on the main thread.
#include <gtest/gtest.h>

#include <QThread>
#include <thread>

#include "viewmodels/ConnectionDetailModel.h"
#include "ui/dashboard/DashboardTestSupport.h"

namespace morvex {
namespace {

using Response = ConnectionDetailModel::PortForwardingResponseModel;

// The request collaborator never answers by itself: it records the parameters and keeps the
// completion in `pending`, leaving the model loading until a test calls it.
class ConnectionDetailModelTest : public test::AlertTest {
protected:
    std::vector<nlohmann::json> asked;
    ConnectionDetailModel::PortForwardingCompletion pending;

    bool addon = false;

    // The flag is stored inverted as "not migrated"; the username reaches both the request
    // parameters and the member-page link.
    std::unique_ptr<ConnectionDetailModel> makeModel(bool migrated = true) {
        User user;
        user.setIsUserNotMigratedToFA(!migrated);
        user.setVpnUsername(std::string("morvex0s1"));
        ConnectionDetailModel::Collaborators c;
        c.user = user;
        c.eventTracker = tracker();
        c.requestPortForwarding = [this](const nlohmann::json& parameters, auto completion) {
            asked.push_back(parameters);
            pending = std::move(completion);
        };
        c.hasPortForwardingAddon = [this] { return addon; };
        c.openURL = [this](const std::string& url) { opened.push_back(url); };
        return std::make_unique<ConnectionDetailModel>(std::move(c));
    }
    // Any exception thrown while decoding becomes an error result, so a body that does not decode
    // reaches the model as a failure rather than a policy.
    static Result<Response> answer(const nlohmann::json& body) {
        try {
            return body.get<Response>();
        } catch (const std::exception& e) {
            return std::unexpected(Error("DecodingError", 4865, e.what()));
        }
    }
    // The "except" flag is true only when neither "open all" nor "block all" is set.
    static nlohmann::json body(std::string status, bool open, bool blocked, std::string ports = "8080, 51820") {
        return {{"open_all_ports", open},   {"block_all_ports", blocked}, {"block_all_ports_except", !open && !blocked},
                {"ports", ports},           {"status", status},          {"expiry_date", "2027-01-31"}};
    }
};

TEST_F(ConnectionDetailModelTest, TrafficIsScaledByPowersOfTwoAndWrittenWithTwoDecimalsAtMost) {
    struct Case {
        std::uint64_t in, out;
        const char *dataIn, *inUnit, *dataOut, *outUnit;
    };
    // Binary steps of 1024: 1'234'567 / 1'048'576 ≈ 1.177 → "1.18" MiB; 5'000'000 → 4.768 → "4.77"
    // MiB; 1'572'864 is exactly 1.5 MiB, written "1.5" with no trailing zero.
    const std::vector<Case> cases = {
        {1024, 0, "1", "KiB", "0", "B"},
        {1'234'567, 2048, "1.18", "MiB", "2", "KiB"},
        {1'572'864, 5'000'000, "1.5", "MiB", "4.77", "MiB"},
        {1ull << 40, 900, "1", "TiB", "900", "B"},
        {3ull << 30, 1ull << 40, "3", "GiB", "1", "TiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto model = makeModel();
        model->applyTraffic({c.in, c.out});
        EXPECT_EQ(model->dataIn.value(), c.dataIn);
        EXPECT_EQ(model->dataInUnit.value(), c.inUnit);
        EXPECT_EQ(model->dataOut.value(), c.dataOut);
        EXPECT_EQ(model->dataOutUnit.value(), c.outUnit);
    }
}

TEST_F(ConnectionDetailModelTest, UnderOneKilobyteReceivedTheCardKeepsWhatItShows) {
    auto model = makeModel();
    // Below 1024 bytes received, the whole update is skipped, so both sides keep their initial "0"
    // and "KiB".
    model->applyTraffic({1023, 5000});
    EXPECT_EQ(model->dataIn.value(), "0");
    EXPECT_EQ(model->dataInUnit.value(), "KiB");
    EXPECT_EQ(model->dataOut.value(), "0");
    model->applyTraffic({4096, 10});
    // Received is again below 1024, so the outgoing gigabyte is ignored as well and the card still
    // shows 4 KiB in and 10 B out.
    model->applyTraffic({10, 1ull << 30});
    EXPECT_EQ(model->dataIn.value(), "4");
    EXPECT_EQ(model->dataOutUnit.value(), "B");
}

TEST_F(ConnectionDetailModelTest, TheAnswerDecidesThePolicyShown) {
    struct Case {
        const char* name;
        nlohmann::json body;
        std::string shown;
    };
    // Only an "active" status yields a policy; with both flags set "all opened" wins, and a port
    // list is shown exactly as received, spaces included.
    const std::vector<Case> cases = {
        {"expired, even with all open", body("expired", true, false), localized("connection.details.port.forwarding.failed.to.load")},
        {"disabled", body("disabled", false, false), localized("connection.details.port.forwarding.failed.to.load")},
        {"all open", body("active", true, true), localized("connection.details.port.forwarding.all.opened")},
        {"all blocked", body("active", false, true), localized("connection.details.port.forwarding.all.blocked")},
        {"ports as received", body("active", false, false, " 22 ,8080-8090"), " 22 ,8080-8090"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        analytics->tracked.clear();
        auto model = makeModel();
        model->loadPortForwardingStatus();
        // Loading stays true from the request until the completion runs.
        EXPECT_TRUE(model->loadingPortForwardingStatus.value());
        ASSERT_TRUE(pending);
        pending(answer(c.body));
        EXPECT_EQ(model->portForwardingStatus.value(), c.shown);
        EXPECT_TRUE(model->portForwardingStatusUpdated.value());
        EXPECT_FALSE(model->loadingPortForwardingStatus.value());
        EXPECT_EQ(eventNames(), std::vector<std::string>{"app_view_firewall_policies"});
    }
    ASSERT_FALSE(asked.empty());
    // The request carries the username, an empty uuid and the add-on being asked about.
    EXPECT_EQ(asked.back(), (nlohmann::json{{"username", "morvex0s1"}, {"uuid", ""}, {"addon_status", "port_forwarding"}}));
}

TEST_F(ConnectionDetailModelTest, AnAnswerThatDoesNotDecodeIsAFailureNotAPolicy) {
    // An unknown status, a missing ports field and a string where a bool belongs all fail to
    // decode.
    auto unknownStatus = body("paused", true, false);
    auto missingPorts = body("active", false, false);
    missingPorts.erase("ports");
    auto wrongType = body("active", false, false);
    wrongType["open_all_ports"] = "yes";
    for (const auto& b : {unknownStatus, missingPorts, wrongType}) EXPECT_FALSE(answer(b).has_value()) << b.dump();
}

TEST_F(ConnectionDetailModelTest, ATransportFailureOffersARetryAndKeepsTheTextWhileAnUnusableAnswerShowsTheFailure) {
    auto model = makeModel();
    model->loadPortForwardingStatus();
    pending(answer(body("active", true, false)));
    const std::string before = model->portForwardingStatus.value();

    // A retry tracks its click and starts a new request, which sets loading again.
    model->retry();
    EXPECT_EQ(analytics->count("app_click_retry_firewall_policies"), 1);
    EXPECT_TRUE(model->loadingPortForwardingStatus.value());
    // With this error the earlier text stays, the updated flag goes false, and the failure event
    // carries the code and message.
    pending(std::unexpected(Error("NSURLErrorDomain", -1009, "The Internet connection appears to be offline.")));
    EXPECT_EQ(model->portForwardingStatus.value(), before);
    EXPECT_FALSE(model->portForwardingStatusUpdated.value());
    EXPECT_FALSE(model->loadingPortForwardingStatus.value());
    const Dictionary failed = event("app_fail_get_firewall_policies");
    EXPECT_EQ(failed.at("api_error_code"), Value(-1009));
    EXPECT_EQ(failed.at("reason"), Value("The Internet connection appears to be offline."));

    model->retry();
    // With this error the failed-to-load text replaces the policy and counts as an update.
    pending(std::unexpected(Error("MorvexVPNError", 0, "unusable")));
    EXPECT_EQ(model->portForwardingStatus.value(), localized("connection.details.port.forwarding.failed.to.load"));
    EXPECT_TRUE(model->portForwardingStatusUpdated.value());
}

TEST_F(ConnectionDetailModelTest, AUserNotYetMovedToTheNewSignInNeverCausesARequest) {
    auto model = makeModel(/*migrated=*/false);
    // No request is made at all; the failed text shows at once and loading never starts.
    model->loadPortForwardingStatus();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(model->portForwardingStatus.value(), localized("connection.details.port.forwarding.failed.to.load"));
    EXPECT_FALSE(model->loadingPortForwardingStatus.value());
}

TEST_F(ConnectionDetailModelTest, AnAnswerFromAnotherThreadIsAppliedOnTheMainThread) {
    auto model = makeModel();
    Qt::HANDLE appliedOn = nullptr;
    // Records the thread on which the status changes, so the test can see where the answer was
    // applied.
    auto watch = model->portForwardingStatus.observe([&](const std::string&) { appliedOn = QThread::currentThreadId(); });
    model->loadPortForwardingStatus();
    std::thread client([&] { pending(answer(body("active", true, false))); });
    client.join();
    // Right after the client thread ends nothing has been applied, because the answer is only
    // queued for the main thread.
    EXPECT_EQ(appliedOn, nullptr) << "applied on the client's thread";
    ASSERT_TRUE(test::waitUntil([&] { return appliedOn != nullptr; }));
    EXPECT_EQ(appliedOn, QThread::currentThreadId());
    EXPECT_EQ(model->portForwardingStatus.value(), localized("connection.details.port.forwarding.all.opened"));

    // An answer after the card has gone is dropped.
    model->loadPortForwardingStatus();
    auto late = std::move(pending);
    // The model is destroyed before its completion runs on another thread.
    model.reset();
    std::thread(std::move(late), answer(body("active", true, false))).join();
    // Running the queued work must find the model gone and do nothing.
    test::drain();  // the hop to the main thread finds no model
}

TEST_F(ConnectionDetailModelTest, ThePortForwardingButtonGoesToTheMemberPageOnlyWithTheAddOn) {
    for (bool has : {true, false}) {
        SCOPED_TRACE(has);
        addon = has;
        analytics->tracked.clear();
        opened.clear();
        // A temporary model is enough: the click acts at once and needs no answer.
        makeModel()->buyPortForwarding();
        if (has) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(eventNames(), std::vector<std::string>{"app_click_addon"});
            EXPECT_NE(opened[0].find("/applinks/portforwarding?"), std::string::npos) << opened[0];
            EXPECT_NE(opened[0].find("sUsername=morvex0s1"), std::string::npos) << opened[0];
        } else {
            EXPECT_EQ(eventNames(), std::vector<std::string>{"app_click_addon_details"});
            EXPECT_TRUE(opened.empty()) << "the card shows the add-on's page in its dialog";
        }
        // Both branches end with an event naming the add-on "Port Forwarding".
        EXPECT_EQ(analytics->tracked.back().second.at("addon"), Value("Port Forwarding"));
    }
}

}  // namespace
}  // namespace morvex
