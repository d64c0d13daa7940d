// What the stores do with files under their names that no store reads, and what they clean up:
// a FIFO (opening it to read waits for a writer for ever), a device (bytes without end) and a file
// past the store's bound are refused at once, moved aside like damage, and the store starts afresh
// and keeps what it is given; the keychain's copies that a kill cut off are removed; the
// configuration folder is closed to other users.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "foundation/Analytics.h"
#include "foundation/Keychain.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

namespace morvex {
namespace {

enum class Unfit { fifo, device, huge };

const char* nameOf(Unfit kind) {
    switch (kind) {
        case Unfit::fifo: return "a FIFO";
        case Unfit::device: return "a device";
        case Unfit::huge: return "a file past the bound";
    }
    return "";
}

void makeUnfit(const std::filesystem::path& file, Unfit kind, std::uint64_t bound) {
    switch (kind) {
        case Unfit::fifo: ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); break;
        case Unfit::device: std::filesystem::create_symlink("/dev/zero", file); break;
        case Unfit::huge: {
            // Sparse: one byte past the bound costs no disk.
            std::ofstream(file) << "{";
            std::filesystem::resize_file(file, bound + 1);
            break;
        }
    }
}

std::vector<std::string> filesIn(const std::filesystem::path& dir, const std::string& part) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().find(part) != std::string::npos) found.push_back(e.path().filename().string());
    return found;
}

// Runs `open` on a thread of its own; false when it did not end by itself. A reader stuck opening a
// FIFO is let go by a writer, so the test ends either way.
bool endsWithoutWaiting(const std::function<void()>& open, const std::filesystem::path& file) {
    std::atomic<bool> done{false};
    std::thread reader([&] {
        open();
        done = true;
    });
    const bool ended = test::waitUntil([&] { return done.load(); });
    if (!ended) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    reader.join();
    return ended;
}

class StoreFilesTest : public test::TempConfigTest {};

TEST_F(StoreFilesTest, AFifoADeviceOrAHugeFileIsRefusedAtOnceMovedAsideAndTheStoreStartsAfresh) {
    if (Keychain::activeBackend() != Keychain::Backend::File) GTEST_SKIP() << "secret-service run";
    struct Store {
        const char* name;
        std::filesystem::path file;
        std::uint64_t bound;
        std::function<void()> open;                  // reads the store as a start does
        std::function<bool()> keepsWhatItIsGiven;    // a value stored now reads back after a restart
    };
    const std::filesystem::path queue = configDir() / "analytics-test.json";
    auto analyticsOptions = [queue] {
        AnalyticsClient::Options o;
        o.token = "test";
        o.serverURL = "http://127.0.0.1:9";
        o.flushInterval = 0;
        o.stateFile = queue;
        return o;
    };
    const std::vector<Store> stores = {
        {"preferences", configDir() / "suite.defaults", UserDefaults::kMaxStoreFileSize,
         [] { (void)UserDefaults("suite").object("any"); },
         [] {
             if (!UserDefaults("suite").set(Value("kept"), "key")) return false;
             UserDefaults::releaseStores();
             return UserDefaults("suite").string("key") == "kept";
         }},
        {"keychain", configDir() / "keychain.json", Keychain::kMaxStoreFileSize,
         [] { (void)Keychain("P").get("any"); },
         [] { return Keychain("P").set("kept", "item") && Keychain("P").get("item") == "kept"; }},
        {"analytics queue", queue, AnalyticsClient::kMaxQueueFileSize,
         [&] { AnalyticsClient client(analyticsOptions()); },
         [&] {
             {
                 AnalyticsClient client(analyticsOptions());
                 if (client.queuedCount() != 0) return false;
                 client.track("app_kept");
             }
             return AnalyticsClient(analyticsOptions()).queuedCount() == 1;
         }},
    };
    for (const Store& store : stores) {
        for (Unfit kind : {Unfit::fifo, Unfit::device, Unfit::huge}) {
            SCOPED_TRACE(std::string(store.name) + ", " + nameOf(kind));
            UserDefaults::releaseStores();
            makeUnfit(store.file, kind, store.bound);
            ASSERT_TRUE(endsWithoutWaiting(store.open, store.file)) << "the store waited on its file";
            const auto aside = filesIn(configDir(), store.file.filename().string() + ".damaged-");
            EXPECT_EQ(aside.size(), 1u) << "moved aside, not replaced";
            EXPECT_TRUE(store.keepsWhatItIsGiven());
            struct stat status {};
            ASSERT_EQ(::lstat(store.file.c_str(), &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode)) << "a store file of its own takes its place";
            for (const auto& name : aside) std::filesystem::remove(configDir() / name);
            std::filesystem::remove(store.file);
        }
    }
}

// A kill between the keychain file's write and its rename leaves a copy of every secret beside it,
// under a name nothing reads ("keychain.json.tmp." and six characters). The first read of the store
// in a process removes them, and only them.
TEST_F(StoreFilesTest, CopiesOfTheKeychainThatAKillLeftAreRemovedAtTheFirstRead) {
    if (Keychain::activeBackend() != Keychain::Backend::File) GTEST_SKIP() << "secret-service run";
    ASSERT_TRUE(Keychain("P").set("secret", "item"));
    const std::string copy = std::string(std::istreambuf_iterator<char>(std::ifstream(configDir() / "keychain.json").rdbuf()), {});
    for (const char* name : {"keychain.json.tmp.a1B2c3", "keychain.json.tmp.Zz9_x0"}) std::ofstream(configDir() / name) << copy;
    std::ofstream(configDir() / "keychain.json.tmp.kept-by-the-user") << "not ours";
    Keychain::resetForTests();  // as a new process
    EXPECT_EQ(Keychain("P").get("item"), "secret");
    EXPECT_EQ(filesIn(configDir(), "keychain.json.tmp."), std::vector<std::string>{"keychain.json.tmp.kept-by-the-user"});
    EXPECT_EQ(test::configFilesHolding("c2VjcmV0"), std::vector<std::string>{"keychain.json"}) << "one copy of the secret";
}

TEST_F(StoreFilesTest, AConfigurationFolderOpenToOthersIsClosedAtItsFirstUse) {
    ASSERT_EQ(::chmod(configDir().c_str(), 0755), 0);
    paths::setConfigDirectoryOverride({});
    paths::setConfigDirectoryOverride(configDir());
    (void)UserDefaults("suite").object("any");
    struct stat status {};
    ASSERT_EQ(::stat(configDir().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

}  // namespace
}  // namespace morvex
