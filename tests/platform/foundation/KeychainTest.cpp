#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <map>
#include <nlohmann/json.hpp>

#include "foundation/Codec.h"
#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "support/DesktopKeyring.h"
#include "support/RunsHere.h"
#include "support/StoreFiles.h"
#include "support/TestSupport.h"

using namespace morvex;

namespace {

// The same cases run against the file store and, in the secret-service run (started under its own
// session bus with gnome-keyring), against the real Secret Service.
class KeychainTest : public test::TempConfigTest {
protected:
    void SetUp() override {
        test::TempConfigTest::SetUp();
        Keychain("").clear();
    }
};

TEST_F(KeychainTest, ItemsLiveUnderTheirPrefix) {
    Keychain a("UserPreferences");
    Keychain b("AppPreferences");
    EXPECT_FALSE(a.get("com.morvex.mac.vpn.vpnPassword"));
    ASSERT_TRUE(a.set("s3cret ✓", "com.morvex.mac.vpn.vpnPassword"));
    EXPECT_EQ(a.get("com.morvex.mac.vpn.vpnPassword"), "s3cret ✓");
    EXPECT_FALSE(b.get("com.morvex.mac.vpn.vpnPassword"));
    EXPECT_EQ(Keychain("UserPreferencescom.morvex.mac.").get("vpn.vpnPassword"), "s3cret ✓");
    ASSERT_TRUE(a.set("changed", "com.morvex.mac.vpn.vpnPassword"));
    EXPECT_EQ(Keychain("UserPreferences").get("com.morvex.mac.vpn.vpnPassword"), "changed");
}

TEST_F(KeychainTest, DataAndBoolRoundTrip) {
    Keychain k("P");
    Bytes blob{0, 1, 2, 0xff, 0};
    ASSERT_TRUE(k.set(blob, "blob"));
    EXPECT_EQ(k.getData("blob"), blob);
    ASSERT_TRUE(k.set(true, "flag"));
    EXPECT_EQ(k.getBool("flag"), true);
    EXPECT_EQ(k.getBool("blob"), std::nullopt);
}

TEST_F(KeychainTest, DeleteRemovesAndMissingItemsAreFine) {
    Keychain k("P");
    ASSERT_TRUE(k.set("v", "item"));
    ASSERT_TRUE(k.set("w", "other"));
    EXPECT_TRUE(k.deleteItem("item"));
    EXPECT_FALSE(k.get("item"));
    EXPECT_EQ(k.get("other"), "w");
    EXPECT_TRUE(k.deleteItem("item"));
    EXPECT_TRUE(k.deleteItem("never-there"));
}

TEST_F(KeychainTest, ClearRemovesOnlyItsPrefix) {
    Keychain mine("Mine"), theirs("Theirs");
    mine.set("1", "a");
    mine.set("2", "b");
    theirs.set("3", "a");
    EXPECT_TRUE(mine.clear());
    EXPECT_FALSE(mine.get("a"));
    EXPECT_FALSE(mine.get("b"));
    EXPECT_EQ(theirs.get("a"), "3");
}

TEST_F(KeychainTest, FileStoreIsPrivate) {
    if (Keychain::activeBackend() != Keychain::Backend::File) GTEST_SKIP() << "secret-service run";
    Keychain("P").set("v", "k");
    struct stat st {};
    ASSERT_EQ(::stat((configDir() / "keychain.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Copies of the file store that kills left between a write and its rename hold every secret it
// held. A run whose items are in the Secret Service now removes what an earlier run of the file store
// left, at its first use of the keychain (the file store's own run: StoreFilesTest).
TEST_F(KeychainTest, CopiesOfTheFileStoreThatKillsLeftGoInARunOnTheSecretService) {
    if (!test::runsHere(test::Needs::KeyringWithLoginCollection)) return;
    test::leaveUnfinishedWrites(configDir() / "keychain.json", R"({"P.item":"bGVmdA=="})");
    Keychain::resetForTests();  // as a new process
    EXPECT_FALSE(Keychain("P.").get("item"));
    EXPECT_EQ(test::filesNamed(configDir(), "keychain.json.tmp."),
              std::vector<std::string>{std::string("keychain.json") + test::kNotALeftover});
}

bool keyringWithoutLogin() {
    const char* login = std::getenv("MORVEX_KEYRING_LOGIN");
    return login && std::string_view(login) == "none";
}

TEST_F(KeychainTest, RunsOnTheBackendTheRunAskedFor) {
    const char* wanted = std::getenv("MORVEX_KEYCHAIN");
    // A service without a usable collection is passed over for the file.
    auto expected = wanted && std::string_view(wanted) == "secret-service" && !keyringWithoutLogin()
                        ? Keychain::Backend::SecretService
                        : Keychain::Backend::File;
    EXPECT_EQ(Keychain::activeBackend(), expected);
}

}  // namespace

namespace {

using test::DesktopKeyring;

// What a lookup answered, as text: the value, "(absent)" or "(could not read)".
std::string answer(const Keychain::Lookup<std::string>& read) {
    if (!read) return "(could not read)";
    return read->value_or("(absent)");
}

std::string textOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What an earlier run left in the private file store: items by full name, written `age` ago.
void writeFileStore(const std::filesystem::path& file, const std::map<std::string, std::string>& items,
                    std::chrono::seconds age) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [name, value] : items) j[name] = base64Encode(toBytes(value));
    std::ofstream(file) << j.dump();
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
}

// A keyring locked when the program starts is still the one store of its secrets: a write while it
// stays locked fails rather than landing in the file, and once the user has unlocked it the items an
// earlier run left in the file have moved in, the newer version of each winning, and the file is
// gone: one set of secrets.
using KeychainOnALockedKeyring = test::TempConfigTest;

TEST_F(KeychainOnALockedKeyring, LockedThenUnlockedKeepsOneSetOfSecrets) {
    if (!test::runsHere(test::Needs::KeyringWithLoginCollection)) return;
    const auto file = configDir() / "keychain.json";
    Keychain::setBackend(Keychain::Backend::Automatic);
    Keychain tokens("LockedKeyring.");
    ASSERT_TRUE(tokens.clear());
    ASSERT_TRUE(tokens.set("keyring-access-1", "accessToken"));
    ASSERT_TRUE(tokens.set("keyring-device", "deviceKey"));
    // An earlier version, finding the keyring locked, kept a later sign-in's token in the file.
    writeFileStore(file, {{"LockedKeyring.accessToken", "file-access-2"}}, std::chrono::seconds(0));

    DesktopKeyring keyring;
    ASSERT_TRUE(keyring.lock());
    Keychain::setBackend(Keychain::Backend::Automatic);  // a program starting now
    EXPECT_EQ(Keychain::activeBackend(), Keychain::Backend::SecretService) << "a locked keyring is still the store";
    // Nobody answers the keyring's prompt here (it has no display): the write fails, the file is untouched.
    EXPECT_FALSE(tokens.set("refresh-while-locked", "refreshToken"));
    EXPECT_EQ(textOf(file).find("refreshToken"), std::string::npos);
    EXPECT_NE(textOf(file).find("LockedKeyring.accessToken"), std::string::npos) << "waits for the keyring";

    ASSERT_TRUE(keyring.unlock());
    EXPECT_EQ(tokens.get("accessToken"), "file-access-2") << "the newer version wins";
    EXPECT_EQ(tokens.get("deviceKey"), "keyring-device");
    EXPECT_FALSE(tokens.get("refreshToken"));
    EXPECT_FALSE(std::filesystem::exists(file)) << "the file's items have moved: no second copy";

    // A file item older than the keyring's own is dropped, not written over it.
    writeFileStore(file, {{"LockedKeyring.deviceKey", "file-device-old"}}, std::chrono::hours(1));
    EXPECT_EQ(tokens.get("deviceKey"), "keyring-device");
    EXPECT_FALSE(std::filesystem::exists(file));

    EXPECT_TRUE(tokens.clear());
    Keychain::resetForTests();  // the refused write above is this case's, not the next one's
}

// A read whose unlock prompt nobody answered is no answer about the item: lookup() says it could not
// read, for an item that is there and for one that is not (the locked collection tells neither),
// and the value-only readers get nothing. Once the keyring is open again the item is there as it was.
TEST_F(KeychainOnALockedKeyring, AReadWhileLockedFailsInsteadOfFindingNothing) {
    if (!test::runsHere(test::Needs::KeyringWithLoginCollection)) return;
    Keychain::setBackend(Keychain::Backend::Automatic);
    Keychain items("LockedRead.");
    ASSERT_TRUE(items.clear());
    ASSERT_TRUE(items.set("stored-token", "tokens"));
    ASSERT_EQ(answer(items.lookup("never-written")), "(absent)") << "open: an absent item is absent";

    DesktopKeyring keyring;
    ASSERT_TRUE(keyring.lock());
    for (const char* key : {"tokens", "never-written"}) {
        SCOPED_TRACE(key);
        const auto read = items.lookup(key);
        ASSERT_EQ(answer(read), "(could not read)");
        EXPECT_FALSE(read.error().reason.empty());
        EXPECT_FALSE(items.get(key));
    }

    ASSERT_TRUE(keyring.unlock());
    EXPECT_EQ(answer(items.lookup("tokens")), "stored-token");
    EXPECT_TRUE(items.clear());
}

}  // namespace

namespace {

// A damaged store is moved aside (never overwritten), each damage under its own name; a store that
// exists but cannot be read is left alone and writes fail instead of replacing it.
TEST_F(KeychainTest, FileStoreNeverWritesOverItemsItCouldNotRead) {
    if (Keychain::activeBackend() != Keychain::Backend::File) GTEST_SKIP() << "secret-service run";
    auto store = configDir() / "keychain.json";
    Keychain k("P");
    for (int round = 0; round < 2; ++round) {
        std::ofstream(store) << "{not json";
        EXPECT_FALSE(k.get("any"));
        EXPECT_TRUE(k.set("v", "item"));
        EXPECT_EQ(k.get("item"), "v");
        std::filesystem::remove(store);
    }
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(configDir()))
        aside += e.path().filename().string().starts_with("keychain.json.damaged-");
    EXPECT_EQ(aside, 2);

    if (::geteuid() == 0) return;  // root reads any file
    ASSERT_TRUE(k.set("kept", "other"));
    std::filesystem::permissions(store, std::filesystem::perms::none);
    EXPECT_FALSE(k.set("v", "item"));
    EXPECT_FALSE(k.deleteItem("other"));
    std::filesystem::permissions(store, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(k.get("other"), "kept");
}

// A file nested past the readers' bound is damage like any other unreadable file (and writing the
// store back must not walk it).
TEST_F(KeychainTest, FileStoreTakesAFileNestedTooDeeplyForDamage) {
    if (Keychain::activeBackend() != Keychain::Backend::File) GTEST_SKIP() << "secret-service run";
    auto store = configDir() / "keychain.json";
    std::ofstream(store) << "{\"Pold\": \"dg==\", \"Pdeep\": " << std::string(100000, '[') << std::string(100000, ']') << "}";
    log::Capture capture;
    Keychain k("P");
    EXPECT_FALSE(k.get("old"));
    EXPECT_TRUE(capture.containsText("damaged"));
    EXPECT_TRUE(k.set("v", "item"));
    EXPECT_EQ(k.get("item"), "v");
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(configDir()))
        aside += e.path().filename().string().starts_with("keychain.json.damaged-");
    EXPECT_EQ(aside, 1);
}

}  // namespace

namespace {

// On a Secret Service with no login collection (a keyring daemon nobody unlocked at log-in) every
// write would fail or ask for a password nobody has. The items go to the private file instead, the
// log says so once, and the next run of the program (a restart) finds them there.
using KeychainWithoutLoginCollection = test::TempConfigTest;
// Set for the restart: the configuration folder the run before it stored its items in.
constexpr const char* kEarlierRun = "MORVEX_TEST_KEYCHAIN_EARLIER_RUN";
constexpr const char* kSaid = "Keychain: the Secret Service cannot keep items without asking";

// The restart's side: what the run before it stored is there, in the file.
void readWhatAnEarlierRunStored(const char* earlier) {
    paths::setConfigDirectoryOverride(earlier);
    Keychain tokens("OAuthSessionTokens");
    EXPECT_EQ(tokens.get("accessToken"), "access-token-1");
    EXPECT_EQ(tokens.get("refreshToken"), "refresh-token-1");
    EXPECT_EQ(Keychain::activeBackend(), Keychain::Backend::File);
}

TEST_F(KeychainWithoutLoginCollection, ItemsGoToThePrivateFileSaidOnceAndSurviveARestart) {
    if (const char* earlier = std::getenv(kEarlierRun)) return readWhatAnEarlierRunStored(earlier);
    if (!test::runsHere(test::Needs::KeyringWithoutLoginCollection)) return;
    log::Capture capture;
    Keychain::setBackend(Keychain::Backend::Automatic);  // choose afresh, as a new process does
    Keychain tokens("OAuthSessionTokens");
    ASSERT_TRUE(tokens.set("access-token-1", "accessToken"));
    ASSERT_TRUE(tokens.set("refresh-token-1", "refreshToken"));
    EXPECT_EQ(tokens.get("accessToken"), "access-token-1");
    EXPECT_EQ(Keychain::activeBackend(), Keychain::Backend::File);
    std::size_t said = 0;
    for (const auto& line : capture.lines()) said += line.find(kSaid) != std::string::npos;
    EXPECT_EQ(said, 1u) << "said once, not per item";
    EXPECT_FALSE(capture.containsText("store failed"));
    struct stat st {};
    ASSERT_EQ(::stat((configDir() / "keychain.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The restart: this program again, in the same session, reading what this run stored.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = std::string(kEarlierRun) + "='" + configDir().string() + "' '" + self +
                                "' --gtest_filter=KeychainWithoutLoginCollection.ItemsGoToThePrivateFileSaidOnceAndSurviveARestart 2>&1";
    FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, child)) output.append(buffer, n);
    EXPECT_EQ(::pclose(child), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
