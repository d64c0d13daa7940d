// What the stores do with files under their names that no store reads, and what they clean up:
// a FIFO (opening it to read waits for a writer for ever), a device (bytes without end), a file past
// the store's bound and a link to a file elsewhere are refused at once, moved aside like damage, and
// the store starts afresh and keeps what it is given; the keychain's copies that a kill cut off are
// removed; the configuration folder is closed to other users.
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
#include "support/StoreFiles.h"
#include "support/TestSupport.h"

namespace morvex {
namespace {

std::string textOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class StoreFilesTest : public test::TempConfigTest {};

TEST_F(StoreFilesTest, WhatIsNoStoreFileIsRefusedAtOnceMovedAsideAndTheStoreStartsAfresh) {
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
        for (test::UnfitFile kind : test::kUnfitFiles) {
            SCOPED_TRACE(std::string(store.name) + ", " + test::nameOf(kind));
            UserDefaults::releaseStores();
            if (kind == test::UnfitFile::link) {
                ASSERT_TRUE(store.keepsWhatItIsGiven()) << "the store's own file";
                UserDefaults::releaseStores();
            }
            if (!test::makeUnfitFile(store.file, kind, store.bound)) {
                ASSERT_EQ(kind, test::UnfitFile::deviceNode) << "only a device node may be out of reach";
                continue;  // no root here
            }
            const std::string target = kind == test::UnfitFile::link ? textOf(test::linkTarget(store.file)) : "";
            ASSERT_TRUE(test::endsWithoutWaiting(store.open, store.file)) << "the store waited on its file";
            const auto aside = test::filesNamed(configDir(), store.file.filename().string() + ".damaged-");
            EXPECT_EQ(aside.size(), 1u) << "moved aside, not replaced";
            EXPECT_TRUE(store.keepsWhatItIsGiven());
            struct stat status {};
            ASSERT_EQ(::lstat(store.file.c_str(), &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode)) << "a store file of its own takes its place";
            if (kind == test::UnfitFile::link) {
                EXPECT_EQ(textOf(test::linkTarget(store.file)), target) << "the link's file is neither read into the store nor written";
                std::filesystem::remove(test::linkTarget(store.file));
            }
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
    test::leaveUnfinishedWrites(configDir() / "keychain.json", textOf(configDir() / "keychain.json"));
    Keychain::resetForTests();  // as a new process
    EXPECT_EQ(Keychain("P").get("item"), "secret");
    EXPECT_EQ(test::filesNamed(configDir(), "keychain.json.tmp."),
              std::vector<std::string>{std::string("keychain.json") + test::kNotALeftover});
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
