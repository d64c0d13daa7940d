// What the window says when the privileged helper cannot be had, from the socket to the text: a
// helper that answers and refuses this application (a stand-in that speaks the helper's Refused
// frame), a socket nobody serves (the helper is not running) and no socket at all (not
// installed). Both roads to the helper are followed: the connect (the SDK's tunnel provider link,
// its error through the state listener to the unable-to-connect bar) and the kill switch (the
// SDK's firewall manager through the toggle's model to the text beside the switch).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "foundation/FrameCodec.h"
#include "foundation/HelperChannel.h"
#include "foundation/NotificationCenter.h"
#include "support/TestSupport.h"
#include "ui/dashboard/DashboardTestSupport.h"
#include "viewmodels/ConnectionComponentsModel.h"
#include "viewmodels/KillSwitchModel.h"
#include "vpn/AppError.h"
#include "vpn/StateListener.h"
#include "zevu/FirewallManager.h"
#include "zevu/ZevuCore.h"
#include "zevu/internal/ProviderDialer.h"
#include "zevu/internal/ProviderLink.h"

namespace morvex {
namespace {

using Bar = ConnectionComponentsModel::Bar;

int listenAt(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// A helper that refuses every caller the way the helper does: one Refused frame, then the end.
class RefusingHelper {
public:
    RefusingHelper(const std::filesystem::path& path, std::string kind, std::string reason) : fd_(listenAt(path)) {
        const auto frame = *wire::encodeFrame({wire::FrameKind::Refused, 0, {std::move(kind), std::move(reason)}});
        thread_ = std::thread([this, frame] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                [[maybe_unused]] auto sent = ::send(c, frame.data(), frame.size(), MSG_NOSIGNAL);
                ::close(c);
            }
        });
    }
    ~RefusingHelper() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    bool listening() const { return fd_ >= 0; }

private:
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class HelperFailureMessagesTest : public test::AlertTest {
protected:
    // The bar the connection panel raises for the failure the provider link met.
    std::optional<Bar> connectBar(const std::string& socket) {
        zevu::detail::ProviderLink link(socket);
        auto answer = link.call({"tunnelEngines"}, std::chrono::seconds(5));
        link.close();
        EXPECT_FALSE(answer);
        if (answer) return std::nullopt;
        const auto error = zevu::detail::ProviderDialer::providerError(answer.error());

        std::optional<ZevuTypes::ConnectionInfo> posted;
        auto token = NotificationCenter::defaultCenter().addObserver(ZevuTypes::stateNotification, [&](const Notification& n) {
            if (auto info = n.objectAs<ZevuTypes::ConnectionInfo>()) posted = *info;
        });
        auto listener = std::make_shared<StateListener>(AppPreferences(), tracker(), PreservedPreferences());
        listener->firewall = {[](const std::string&, const std::string&) {}, [] {}};
        listener->isNetworkReachable = [] { return true; };
        listener->handleDialError(error, nullptr);
        token.remove();
        EXPECT_TRUE(posted && posted->error);
        if (!posted || !posted->error) return std::nullopt;

        std::vector<Bar> bars;
        ConnectionComponentsModel::Collaborators c;
        c.services = services();
        c.eventTracker = tracker();
        c.connectionInfo = [&] { return *posted; };
        c.connectedSince = [] { return std::optional<Date>(); };
        c.now = [] { return Date{2'000'000}; };
        c.accountGate = [] { return true; };
        c.connectToRecommendedServer = [] {};
        c.hideBar = [] {};
        c.dismissPresented = [] {};
        c.firewallEnabled = [](std::function<void(bool)> answer) { answer(false); };
        c.showBar = [&](const Bar& bar) { bars.push_back(bar); };
        c.savedLocations = SavedLocations(PreservedPreferences(), AppPreferences(), tracker());
        ConnectionComponentsModel model(std::move(c));
        model.zevuStateDidChange(*posted, {});
        EXPECT_EQ(bars.size(), 1u);
        if (bars.empty()) return std::nullopt;
        return bars.front();
    }

    // The text beside the kill switch when it is turned on against the helper at `socket`.
    std::string killSwitchText(const std::string& socket, KillSwitchModel::Outcome& outcome) {
        zevu::FirewallManager::Configuration configuration;
        configuration.socketPath = socket;
        configuration.timeout = std::chrono::seconds(5);
        auto manager = std::make_shared<zevu::FirewallManager>(configuration);
        KillSwitchFirewall firewall;
        firewall.disable = [manager](std::function<void(bool)> done) { manager->disableFirewall(std::move(done)); };
        firewall.isHelperToolInstalled = [manager](std::function<void(bool)> done) {
            manager->isHelperToolInstalled(std::move(done));
        };
        firewall.installHelperTool = [manager] { return manager->installHelperTool(); };
        KillSwitchModel model(PreservedPreferences(), tracker(), firewall, vpn);
        std::optional<std::string> why;
        model.turnOn([&](KillSwitchModel::Outcome o, const std::string& text) {
            outcome = o;
            why = text;
        });
        EXPECT_TRUE(test::waitUntil([&] { return why.has_value(); }));
        EXPECT_FALSE(PreservedPreferences().enableIKS());
        return why.value_or("");
    }

    test::TempDir dir;
};

TEST_F(HelperFailureMessagesTest, EachWayTheHelperCannotBeHadIsToldAsWhatItIs) {
    const std::string reason = "the process runs code that no file backs";
    const std::string refusedText = AppError::helperRefusalText(HelperRefusal{std::string(wire::kRefusalCode), reason});

    // A helper that refused: its reason, in the words of the refusal's kind.
    const auto refusing = (dir.path() / "refusing.sock").string();
    RefusingHelper helper(refusing, std::string(wire::kRefusalCode), reason);
    ASSERT_TRUE(helper.listening());
    // A socket that is there with nobody behind it: a helper that does not run.
    const auto stale = (dir.path() / "stale.sock").string();
    ::close(listenAt(stale));
    // No socket at all.
    const auto missing = (dir.path() / "missing.sock").string();

    using Outcome = KillSwitchModel::Outcome;
    struct Case {
        const char* name;
        std::string socket;
        std::string connectMessage;
        std::string killSwitchMessage;
        Outcome killSwitchOutcome;
    };
    const Case cases[] = {
        {"refused", refusing, refusedText, refusedText, Outcome::Refused},
        {"not running", stale, localized("error.5501"), localized(KillSwitchModel::kNotRunningKey), Outcome::NotInstalled},
        {"not installed", missing, localized("error.5506"), localized(KillSwitchModel::kNoHelperKey), Outcome::NotInstalled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bar = connectBar(c.socket);
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->id, ConnectionComponentsModel::unableToConnectBarId);
        EXPECT_EQ(bar->message, c.connectMessage);
        Outcome outcome = Outcome::AlreadyOn;
        EXPECT_EQ(killSwitchText(c.socket, outcome), c.killSwitchMessage);
        EXPECT_EQ(outcome, c.killSwitchOutcome);
    }

    // The refusal's text is the refusal's own: it names it, gives the helper's reason, and says
    // nothing of a helper that is missing or stopped.
    EXPECT_EQ(refusedText.rfind(localized("helper.refused %@").substr(0, localized("helper.refused %@").find("%@")), 0), 0u)
        << refusedText;
    EXPECT_NE(refusedText.find(reason), std::string::npos);
    for (const auto& c : cases)
        if (std::string_view(c.name) != "refused") {
            EXPECT_NE(refusedText, c.connectMessage);
            EXPECT_NE(refusedText, c.killSwitchMessage);
        }
    // Every kind has words of its own in the strings table.
    for (std::string_view kind : {wire::kRefusalSession, wire::kRefusalSignature, wire::kRefusalTraced,
                                  wire::kRefusalLoader, wire::kRefusalCode, wire::kRefusalOther}) {
        SCOPED_TRACE(kind);
        const auto text = AppError::helperRefusalText(HelperRefusal{std::string(kind), "why"});
        EXPECT_EQ(text.find("helper.refused"), std::string::npos) << "a key shown as text: " << text;
        EXPECT_EQ(text.find("%@"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace morvex
