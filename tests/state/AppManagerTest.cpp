#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <random>
#include <csignal>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <thread>
#include <vector>

#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "state/SessionTokens.h"
#include "state/User.h"
#include "foundation/UserDefaults.h"
#include "state/AppManager.h"
#include "support/TestSupport.h"

namespace morvex {
namespace {

class AppManagerTest : public test::TempConfigTest {
protected:
    UserDefaults defaults() { return UserDefaults::standard(); }
    std::optional<std::string> item(std::string_view key) { return sessionTokens::keychain().get(key); }
    // The stored set, as the one item holds it.
    nlohmann::json stored() { return nlohmann::json::parse(item("oem-tokens").value_or("null")); }
};

TEST_F(AppManagerTest, TokensSavedSurviveARestartWithTheirCreationTime) {
    AppManager before;
    AuthObject tokens{"at-1", "rt-1", "Bearer", 3600, 60, "cust-9"};
    before.saveTokens(tokens, false);
    ASSERT_TRUE(before.createdAt());
    EXPECT_EQ(before.refreshTokenExpiry(), 1209600);
    EXPECT_EQ(stored(), nlohmann::json({{"oem-at", "at-1"}, {"oem-ate", 3600}, {"oem-rt", "rt-1"}, {"oem-rte", 1209600},
                                        {"oem_type", "Bearer"}}));
    for (const char* key : {"oem-at", "oem-rt", "oem_type", "oem-type"}) EXPECT_FALSE(item(key)) << "one item, not " << key;

    UserDefaults::releaseStores();  // the next process reads the stores from disk
    AppManager after;
    after.loadAuthObject();
    EXPECT_EQ(after.accessToken(), "at-1");
    EXPECT_EQ(after.refreshToken(), "rt-1");
    EXPECT_EQ(after.tokenType(), "Bearer");
    EXPECT_EQ(after.accessTokenExpiry(), 3600);
    EXPECT_EQ(after.refreshTokenExpiry(), 1209600);
    ASSERT_TRUE(after.createdAt());
    EXPECT_EQ(*after.createdAt(), *before.createdAt());
}

TEST_F(AppManagerTest, PartialTokenSetsStoreEmptyValues) {
    AppManager manager;
    manager.saveTokens(AuthObject{.accessToken = "only"}, false);
    EXPECT_EQ(stored(), nlohmann::json({{"oem-at", "only"}, {"oem-ate", 0}, {"oem-rt", ""}, {"oem-rte", 1209600}, {"oem_type", ""}}));
}

TEST_F(AppManagerTest, LoadingWithNothingStoredWritesNothing) {
    AppManager manager;
    manager.loadAuthObject();
    EXPECT_TRUE(manager.accessToken().empty());
    EXPECT_FALSE(manager.createdAt());
    EXPECT_TRUE(defaults().allKeys().empty());
    EXPECT_FALSE(item("oem-tokens"));
}

TEST_F(AppManagerTest, LoadingOnlyACustomerIdFillsTheOtherKeys) {
    defaults().set(Value("cust-1"), "customer_id");
    AppManager manager;
    manager.loadAuthObject();
    EXPECT_EQ(stored(), nlohmann::json({{"oem-at", ""}, {"oem-ate", 0}, {"oem-rt", ""}, {"oem-rte", 1209600}, {"oem_type", ""}}));
    EXPECT_FALSE(manager.createdAt());
    EXPECT_FALSE(defaults().object("access_token_created_at"));
}

TEST_F(AppManagerTest, AStoredSetThatDoesNotReadLeavesEverythingAsItWas) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> items;
    };
    const Case cases[] = {
        {"an earlier item's expiry that is no number", {{"oem-ate", "soon"}, {"oem-rt", "rt"}}},
        {"the set's expiry as text", {{"oem-tokens", R"({"oem-at":"a","oem-ate":"soon","oem-rt":"rt"})"}}},
        {"a set that is no object", {{"oem-tokens", "[\"a\"]"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sessionTokens::remove();
        for (const auto& [key, value] : c.items) ASSERT_TRUE(sessionTokens::keychain().set(value, key));
        AppManager manager;
        manager.setAccessToken("in-memory");
        manager.loadAuthObject();
        EXPECT_EQ(manager.accessToken(), "in-memory");
        for (const auto& [key, value] : c.items) EXPECT_EQ(item(key), value);
        if (c.items.front().first != "oem-tokens") {
            EXPECT_FALSE(item("oem-tokens"));
        }
    }
}

TEST_F(AppManagerTest, TokensNeverReachTheConsole) {
    log::Capture capture;
    log::print("control: secret-marker");  // shows that the capture sees this thread's lines
    AppManager manager;
    manager.saveTokens(AuthObject{"secret-access", "secret-refresh", "Bearer", 1, 2, "c"}, false);
    manager.loadAuthObject();
    ASSERT_TRUE(capture.contains("control: secret-marker"));
    for (const auto& line : capture.lines()) {
        if (line == "control: secret-marker") continue;
        EXPECT_EQ(line.find("secret-"), std::string::npos) << line;
    }
}

// The forms earlier versions kept the set in: plain keys in the preferences, then five keychain
// items. A user who stored either stays signed in after the update, and the set moves into the one
// item; the earlier form goes only once it is there.
TEST_F(AppManagerTest, TokensOfAnEarlierVersionStaySignedInAndMoveIntoTheOneItem) {
    const std::string sentinel = "SENTINEL-a81f3c";
    struct Case {
        const char* name;
        bool items;  // the five keychain items, else plain keys in the preferences
    };
    for (const Case c : {Case{"plain keys in the preferences", false}, Case{"five keychain items", true}}) {
        SCOPED_TRACE(c.name);
        sessionTokens::remove();
        UserDefaults::releaseStores();
        const std::vector<std::pair<std::string, std::string>> earlier = {
            {"oem-at", sentinel}, {"oem-rt", sentinel + "-refresh"}, {"oem-rte", "1209600"}, {"oem_type", "Bearer"}};
        for (const auto& [key, value] : earlier) {
            if (c.items) ASSERT_TRUE(sessionTokens::keychain().set(value, key));
            else ASSERT_TRUE(defaults().set(key == "oem-rte" ? Value(std::int64_t{1209600}) : Value(value), key));
        }
        ASSERT_FALSE(test::configFilesHolding(c.items ? "U0VOVElORUwtYTgxZjNj" : sentinel).empty()) << "stored before the update";

        AppManager manager;
        manager.loadAuthObject();
        EXPECT_EQ(manager.accessToken(), sentinel);
        EXPECT_EQ(manager.refreshToken(), sentinel + "-refresh");
        EXPECT_EQ(manager.tokenType(), "Bearer");
        EXPECT_EQ(stored().value("oem-at", ""), sentinel);
        EXPECT_EQ(stored().value("oem-rt", ""), sentinel + "-refresh");
        for (const auto& [key, value] : earlier) {
            EXPECT_FALSE(item(key)) << key;
            EXPECT_FALSE(defaults().object(key)) << key;
        }
        EXPECT_TRUE(test::configFilesHolding(sentinel).empty()) << "not in the preferences' journal either";

        UserDefaults::releaseStores();  // a restart after the move
        AppManager restarted;
        restarted.loadAuthObject();
        EXPECT_EQ(restarted.accessToken(), sentinel);
        EXPECT_EQ(restarted.refreshToken(), sentinel + "-refresh");
    }
}

// A keychain that refuses the set: the earlier form stays where it is until the set is in the one
// item, and what was stored before a refused save is what the next start finds. The first refusal
// is posted once for the application to tell the user.
TEST_F(AppManagerTest, AFailedKeychainWriteKeepsThePlainCopyAndThePreviousSet) {
    if (Keychain::activeBackend() != Keychain::Backend::File) GTEST_SKIP() << "the file store is the one a full disk refuses";
    const Date madeAt{1.7e9};
    defaults().set(Value("plain-access"), "oem-at");
    defaults().set(Value("plain-refresh"), "oem-rt");
    defaults().set(Value(madeAt), "access_token_created_at");
    int notices = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(kKeychainCannotSaveNotification, [&](const Notification&) { ++notices; });
    {
        test::FileSizeLimit full(0);
        AppManager manager;
        manager.loadAuthObject();
        EXPECT_EQ(manager.accessToken(), "plain-access") << "signed in for this run all the same";
    }
    EXPECT_FALSE(item("oem-tokens"));
    EXPECT_EQ(defaults().string("oem-at"), "plain-access");
    UserDefaults::releaseStores();
    EXPECT_EQ(UserDefaults::standard().string("oem-rt"), "plain-refresh") << "the plain copy is still on disk";

    // Moved at a start whose keychain takes it; then a refresh whose tokens the keychain refuses.
    AppManager manager;
    manager.loadAuthObject();
    ASSERT_EQ(stored().value("oem-at", ""), "plain-access");
    ASSERT_EQ(manager.createdAt(), madeAt);
    {
        test::FileSizeLimit full(0);
        EXPECT_FALSE(manager.saveTokens(AuthObject{"renewed-access", "renewed-refresh", "Bearer", 1, 2, std::nullopt}, false));
        EXPECT_FALSE(manager.saveTokens(AuthObject{"again-access", "again-refresh", "Bearer", 1, 2, std::nullopt}, false));
    }
    EXPECT_EQ(manager.accessToken(), "again-access") << "memory keeps the renewed set for this run";
    EXPECT_TRUE(Keychain::cannotSave());
    EXPECT_EQ(notices, 1);
    UserDefaults::releaseStores();
    AppManager restarted;
    restarted.loadAuthObject();
    EXPECT_EQ(restarted.accessToken(), "plain-access");
    EXPECT_EQ(restarted.refreshToken(), "plain-refresh");
    EXPECT_EQ(restarted.createdAt(), madeAt) << "with the time of the set it belongs to";
}

// Each round a writer process saves set after set (access and refresh token of one save share its
// number) and is killed at a point of its own progress on the disk: once the keychain's file has
// been replaced a chosen number of times, wherever in a save that falls. The next start finds one
// whole set, never the access token of one save beside the refresh token of another, and no set
// older than the last save that returned.
TEST_F(AppManagerTest, AKillAtAnyPointOfASaveNeverPairsTokensOfTwoSaves) {
    if (Keychain::activeBackend() != Keychain::Backend::File) GTEST_SKIP() << "the kill points are the file store's writes";
    std::mt19937 random(20240611);
    std::vector<int> killAfterReplacements;  // the table of runs
    for (int i = 0; i < 16; ++i) killAfterReplacements.push_back(1 + static_cast<int>(random() % 12));
    int last = 0;
    for (std::size_t round = 0; round < killAfterReplacements.size(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, configDir().c_str(), IN_MOVED_TO), 0);
        int pipefd[2];
        ASSERT_EQ(::pipe(pipefd), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::close(pipefd[0]);
            AppManager manager;
            const std::string pad(2000, 'p');
            for (int n = last + 1;; ++n) {
                const std::string id = std::to_string(n);
                manager.saveTokens(AuthObject{"a-" + id + pad, "r-" + id + pad, "Bearer", n, n, std::nullopt}, false);
                if (::write(pipefd[1], &n, sizeof n) != sizeof n) ::_exit(1);
            }
        }
        ::close(pipefd[1]);
        // The keychain's file replaced (a write renamed over it) as often as this round says.
        int replaced = 0;
        alignas(inotify_event) char events[4096];
        while (replaced < killAfterReplacements[round]) {
            const ssize_t n = ::read(watch, events, sizeof events);
            ASSERT_GT(n, 0);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                if (e->len > 0 && std::string_view(e->name) == "keychain.json") ++replaced;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        ::close(watch);
        int n = 0;
        while (::read(pipefd[0], &n, sizeof n) == sizeof n) last = n;
        ::close(pipefd[0]);

        UserDefaults::releaseStores();
        AppManager restarted;
        restarted.loadAuthObject();
        const std::string access = restarted.accessToken(), refresh = restarted.refreshToken();
        ASSERT_TRUE(access.starts_with("a-") && refresh.starts_with("r-")) << access.substr(0, 12) << " " << refresh.substr(0, 12);
        const int accessSave = std::stoi(access.substr(2)), refreshSave = std::stoi(refresh.substr(2));
        EXPECT_EQ(accessSave, refreshSave) << "tokens of two saves";
        EXPECT_GE(accessSave, last) << "a returned save was lost";
        EXPECT_EQ(restarted.accessTokenExpiry(), accessSave);
        last = std::max(last, accessSave);
    }
}

TEST_F(AppManagerTest, ReadersOnOtherThreadsSeeWholeTokenSetsWhileTheyChange) {
    // Sign-in, refresh and sign-out write on one thread while the API client reads on others:
    // every set read is one a writer left whole (an access and a refresh token of the same save)
    // or the cleared set, and every single token read is a value some writer wrote.
    AppManager manager;
    constexpr int kSaves = 40;
    const std::string pad(64, 'x');  // longer than any small-string buffer: a torn copy would show
    std::atomic<bool> writing{true};
    std::atomic<int> torn{0}, reads{0};
    auto reader = [&] {
        while (writing.load()) {
            const auto t = manager.tokens();
            const bool cleared = t.accessToken.empty() && t.refreshToken.empty();
            const bool oneSave = t.accessToken.size() > 2 && t.accessToken.substr(2) == t.refreshToken.substr(2) &&
                                 t.accessToken.starts_with("a-") && t.refreshToken.starts_with("r-");
            if (!cleared && !oneSave) ++torn;
            const auto access = manager.accessToken();
            if (!access.empty() && !(access.starts_with("a-") && access.ends_with(pad))) ++torn;
            ++reads;
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) readers.emplace_back(reader);
    for (int n = 0; n < kSaves; ++n) {
        const std::string id = std::to_string(n) + pad;
        manager.saveTokens(AuthObject{"a-" + id, "r-" + id, "Bearer", n, n, std::nullopt}, n % 2 == 0);
        if (n % 5 == 4) manager.clearTokens();
    }
    // The setters alone, against the same readers: a set whose two tokens come from different
    // calls is expected here, so only the single reads are checked from now on.
    const int before = reads.load();
    test::waitUntil([&] { return reads.load() >= before + 3; });
    writing = false;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);

    std::atomic<bool> setting{true};
    std::atomic<int> wrong{0};
    std::thread singleReader([&] {
        while (setting.load()) {
            const auto access = manager.accessToken();
            if (!access.empty() && !(access.starts_with("a-") && access.ends_with(pad))) ++wrong;
        }
    });
    for (int n = 0; n < 200; ++n) manager.setAccessToken("a-set" + std::to_string(n) + pad);
    setting = false;
    singleReader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(manager.accessToken(), "a-set199" + pad);
}

}  // namespace
}  // namespace morvex
