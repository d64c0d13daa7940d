/*
 * Tests the store of per-user preferences through the raw values it leaves in
 * `UserDefaults::standard()` and the notifications it posts on
 * `NotificationCenter::defaultCenter()`. All tests share both. Per-user keys are the VPN user
 * name, a dot and the setting name; they are rebuilt on each access, so signing in moves an
 * existing instance to another user's keys, and before any sign-in the prefix is empty, as
 * ".recents" shows. Tables with member-function pointers run one check over many flags. The cases
 * cover how stored values of the wrong type are read or dropped, how the test group is drawn once,
 * even by concurrent threads, what the clean-up keeps, and that the country list lives in a file
 * of its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/NotificationCenter.h"
#include "state/AppPreferences.h"
#include "state/PreservedPreferences.h"
#include "state/StoredValueCoding.h"
#include "state/User.h"
#include "support/TestSupport.h"

using namespace morvex;
using json = nlohmann::json;
using Server = ZevuDataFetcherTypes::Server;
using ServerPtr = ZevuDataFetcherTypes::ServerPtr;

namespace {

// The code becomes both the id and the last argument, and the name is "Name " plus the code; for
// example, "C8" gives the id "C8" and the name "Name C8", which the country-list test relies on.
ServerPtr country(const std::string& code) {
    return std::make_shared<Server>(code, "Name " + code, ZevuDataFetcherTypes::ServerType::Country, code);
}

class PreservedPreferencesTest : public test::TempConfigTest {
protected:
    // Fetched again at each call, so the tests read exactly what the preferences wrote, with no
    // cached copy in between.
    UserDefaults defaults() { return UserDefaults::standard(); }
    // A fresh `User` is enough because the preferences read the name at each access rather than
    // keeping it.
    void signIn(const std::string& vpnUser) { User().setVpnUsername(vpnUser); }
};

TEST_F(PreservedPreferencesTest, KeysFollowTheVpnUserNameReadAtEveryAccess) {
    PreservedPreferences prefs;
    std::vector<std::size_t> posted;
    // Collects the size of the list posted with each "RecentsUpdated", so the test can check that
    // each store posts once and carries the list it was given.
    auto token = NotificationCenter::defaultCenter().addObserver("RecentsUpdated", [&](const Notification& n) {
        ASSERT_TRUE(n.objectAs<PreservedPreferences::ServerList>());
        posted.push_back(n.objectAs<PreservedPreferences::ServerList>()->size());
    });

    // No user is signed in yet, so the key is the empty name plus ".recents".
    prefs.setRecents(PreservedPreferences::ServerList{country("DE")});
    EXPECT_TRUE(defaults().object(".recents"));
    ASSERT_EQ(prefs.recents().size(), 1u);

    signIn("U");  // the same instance now addresses U's set
    EXPECT_TRUE(prefs.recents().empty());
    prefs.setRecents(PreservedPreferences::ServerList{country("FR"), country("IT")});
    EXPECT_TRUE(defaults().object("U.recents"));
    ASSERT_EQ(prefs.recents().size(), 2u);
    EXPECT_EQ(prefs.recents()[1]->id, "IT");
    EXPECT_EQ(PreservedPreferences::perUserKey("favorites"), "U.favorites");
    // One post per `setRecents`, with one entry and then two; the reads between them post nothing.
    EXPECT_EQ(posted, (std::vector<std::size_t>{1, 2}));

    // The account list lives under the client id instead.
    User().setClientId("client-7");
    // The account list takes its prefix from the client id set just above, so its key does not
    // change with the VPN user name.
    prefs.setVpnAccounts(std::vector<PreservedPreferences::VPNAccount>{{"a", "active", "", "", "", ""}});
    EXPECT_TRUE(defaults().object("client-7.vpnAccounts"));
    EXPECT_FALSE(defaults().object("U.vpnAccounts"));
}

// Each case clears the stored selection, may store a raw value, may set the automatic flag, and
// then reads. Only the integers 3 and 4 map to a protocol here; the text "4", the double 4.0, the
// out-of-range 7 and an absent value all read as IPSec. With automatic turned on, even a stored 4
// reads as IPSec; with it turned off, 4 reads as WireGuard.
TEST_F(PreservedPreferencesTest, SelectedProtocolReadsOnlyStoredIndicesAndAutomaticChoiceResetsIt) {
    struct Case {
        const char* stored;
        std::optional<Value> value;
        std::optional<bool> automatic;  // what automaticProtocol is then set to
        VPNProtocol expected;
    } cases[] = {
        {"nothing", std::nullopt, std::nullopt, VPNProtocol::IPSec},
        {"7", Value(7), std::nullopt, VPNProtocol::IPSec},
        {"text 4", Value("4"), std::nullopt, VPNProtocol::IPSec},
        {"4.0", Value(4.0), std::nullopt, VPNProtocol::IPSec},
        {"4", Value(4), std::nullopt, VPNProtocol::WireGuard},
        {"3", Value(3), std::nullopt, VPNProtocol::UDP},
        {"7, automatic on", Value(7), true, VPNProtocol::IPSec},
        {"text 4, automatic on", Value("4"), true, VPNProtocol::IPSec},
        {"4, automatic on", Value(4), true, VPNProtocol::IPSec},
        {"4, automatic off", Value(4), false, VPNProtocol::WireGuard},
        {"7, automatic off", Value(7), false, VPNProtocol::IPSec},
    };
    // One instance serves every case. The automatic flag is not cleared between rows, so each row
    // that depends on it sets it itself.
    PreservedPreferences prefs;
    for (const auto& c : cases) {
        defaults().removeObject(".selectedProtocol");
        if (c.value) defaults().set(*c.value, ".selectedProtocol");
        if (c.automatic) prefs.setAutomaticProtocol(*c.automatic);
        EXPECT_EQ(prefs.selectedProtocol(), c.expected) << c.stored;
    }

    prefs.setSelectedProtocol(VPNProtocol::TCP);
    // With 3 as UDP and 4 as WireGuard in the table above, the index written for TCP is 2.
    EXPECT_EQ(defaults().object(".selectedProtocol"), Value(2));  // the case index, not "TCP"

    std::vector<bool> posted;
    auto token = NotificationCenter::defaultCenter().addObserver(
        "AutomaticProtocolChanged", [&](const Notification& n) { posted.push_back(*n.objectAs<bool>()); });
    prefs.setAutomaticProtocol(true);
    prefs.setAutomaticProtocol(false);
    // Each call posts its new value, so turning the flag on and then off gives two posts in that
    // order.
    EXPECT_EQ(posted, (std::vector<bool>{true, false}));
}

// Each default-true flag must have no key before its first read. The read returns true and writes
// true under the user's key. After false is written by hand, the read must return false, which
// shows the getter goes by the store and does not just answer its default.
TEST_F(PreservedPreferencesTest, DefaultTrueFlagsAreStoredOnTheirFirstRead) {
    PreservedPreferences prefs;
    signIn("U");
    // Pairs a key name with a const getter, so one loop covers seven flags.
    const std::pair<const char*, bool (PreservedPreferences::*)() const> defaultTrue[] = {
        {"allowVPNNotifications", &PreservedPreferences::allowVPNNotifications},
        {"launchOnStartUp", &PreservedPreferences::launchOnStartUp},
        {"automaticallyCheckForUpdate", &PreservedPreferences::automaticallyCheckForUpdate},
        {"automaticProtocol", &PreservedPreferences::automaticProtocol},
        {"isB2C", &PreservedPreferences::isB2C},
        {"connectToFallback", &PreservedPreferences::connectToFallback},
        {"autoReconnectOnConnectionDrop", &PreservedPreferences::autoReconnectOnConnectionDrop},
    };
    for (const auto& [name, getter] : defaultTrue) {
        const std::string key = std::string("U.") + name;
        EXPECT_FALSE(defaults().object(key)) << name;
        EXPECT_TRUE((prefs.*getter)()) << name;
        EXPECT_EQ(defaults().object(key), Value(true)) << name;
        defaults().set(Value(false), key);
        EXPECT_FALSE((prefs.*getter)()) << name;
    }
    // These default-false flags read false, and `enablePing` leaves no key behind, unlike the
    // flags above.
    EXPECT_FALSE(prefs.enablePing());
    EXPECT_FALSE(defaults().object("U.enablePing"));
    EXPECT_FALSE(prefs.reconnectOnLaunch());
}

// Default-false flags read false without writing a key; each setter then stores a real `true`
// under the user's key, and the getter returns it.
TEST_F(PreservedPreferencesTest, DefaultFalseFlagsReadWithoutStoringAndKeepTheirKeys) {
    PreservedPreferences prefs;
    signIn("U");
    struct Flag {
        const char* key;
        bool (PreservedPreferences::*get)() const;
        void (PreservedPreferences::*set)(bool);
    };
    const Flag flags[] = {
        {"enablePing", &PreservedPreferences::enablePing, &PreservedPreferences::setEnablePing},
        {"isFromDetail", &PreservedPreferences::isFromDetail, &PreservedPreferences::setIsFromDetail},
        {"isInstallNow", &PreservedPreferences::isInstallNow, &PreservedPreferences::setIsInstallNow},
        {"isAlreadyShownDetailScreen", &PreservedPreferences::isAlreadyShownDetailScreen,
         &PreservedPreferences::setIsAlreadyShownDetailScreen},
        {"reconnectOnLaunch", &PreservedPreferences::reconnectOnLaunch, &PreservedPreferences::setReconnectOnLaunch},
        {"preventSleep", &PreservedPreferences::preventSleep, &PreservedPreferences::setPreventSleep},
        {"autoConnectFromSleep", &PreservedPreferences::autoConnectFromSleep,
         &PreservedPreferences::setAutoConnectFromSleep},
        {"enablePersonaliseServer", &PreservedPreferences::enablePersonaliseServer,
         &PreservedPreferences::setEnablePersonaliseServer},
        {"manuallyCheckForUpdate", &PreservedPreferences::manuallyCheckForUpdate,
         &PreservedPreferences::setManuallyCheckForUpdate},
        {"desiredOutcomeAchieved", &PreservedPreferences::desiredOutcomeAchieved,
         &PreservedPreferences::setDesiredOutcomeAchieved},
        {"ratedOnStore", &PreservedPreferences::ratedOnStore, &PreservedPreferences::setRatedOnStore},
        {"referredAFriend", &PreservedPreferences::referredAFriend, &PreservedPreferences::setReferredAFriend},
        {"onDemandRulesEnabled", &PreservedPreferences::onDemandRulesEnabled,
         &PreservedPreferences::setOnDemandRulesEnabled},
        {"enableIKS", &PreservedPreferences::enableIKS, &PreservedPreferences::setEnableIKS},
        {"passwordChanged", &PreservedPreferences::passwordChanged, &PreservedPreferences::setPasswordChanged},
    };
    std::vector<bool> passwordChanges;
    auto token = NotificationCenter::defaultCenter().addObserver(
        "PasswordChanged", [&](const Notification& n) { passwordChanges.push_back(*n.objectAs<bool>()); });
    // The structured binding takes the key name, the getter and the setter in the order the `Flag`
    // fields are declared.
    for (const auto& [name, get, set] : flags) {
        const std::string key = std::string("U.") + name;
        EXPECT_FALSE((prefs.*get)()) << name;
        EXPECT_FALSE(defaults().object(key)) << name;
        (prefs.*set)(true);
        EXPECT_EQ(defaults().object(key), Value(true)) << name;
        EXPECT_TRUE((prefs.*get)()) << name;
    }
    // Only `passwordChanged` posts "PasswordChanged", once and with `true`; the other setters in
    // the table post nothing under that name.
    EXPECT_EQ(passwordChanges, std::vector<bool>{true});
}

// The first read returns true and stores the text "FALSE", not a boolean, so later reads return
// false. The clean-up leaves that key alone, and another user's key is separate, so V's first read
// is true again.
TEST_F(PreservedPreferencesTest, FirstLoginIsTrueOnceAndSurvivesTheCleanUp) {
    PreservedPreferences prefs;
    signIn("U");
    EXPECT_TRUE(prefs.firstLogin());
    EXPECT_EQ(defaults().string("U.firstLogin"), "FALSE");
    EXPECT_FALSE(prefs.firstLogin());
    prefs.clearUserPreferences();
    EXPECT_FALSE(prefs.firstLogin());
    signIn("V");
    EXPECT_TRUE(prefs.firstLogin());
}

// Only the exact text "GroupB" (or "GroupA") is taken as stored. A lowercase "groupa" or an
// integer 1 makes the read draw a group and overwrite the key with that group's exact text, which
// must equal the enum's `rawValue`.
TEST_F(PreservedPreferencesTest, TestGroupIsDrawnForAnythingButTheTwoExactTexts) {
    PreservedPreferences prefs;
    defaults().set(Value("GroupB"), ".userTestGroup");
    EXPECT_EQ(prefs.userTestGroup(), PreservedPreferences::TestGroup::GroupB);

    for (Value stored : {Value("groupa"), Value(1)}) {
        defaults().set(stored, ".userTestGroup");
        auto drawn = prefs.userTestGroup();
        auto text = defaults().string(".userTestGroup");
        ASSERT_TRUE(text == "GroupA" || text == "GroupB") << *text;
        EXPECT_EQ(rawValue(drawn), *text);
        EXPECT_EQ(prefs.userTestGroup(), drawn);  // kept once drawn
    }
}

// In each of 100 rounds the key is cleared, and four threads, each with its own
// `PreservedPreferences`, read the group at the same moment. Every thread must see the group that
// ends up stored, so a draw by one instance must not be overwritten by another's.
TEST_F(PreservedPreferencesTest, TestGroupDrawnOnSeveralThreadsAtOnceIsOneGroup) {
    constexpr int kThreads = 4;
    for (int round = 0; round < 100; ++round) {
        defaults().removeObject(".userTestGroup");
        std::atomic<int> ready{0};
        std::vector<PreservedPreferences::TestGroup> seen(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // A spin barrier: each thread counts itself in and waits until all four have, so
                // the reads start together rather than one after another.
                ++ready;
                while (ready.load() < kThreads) {
                }
                seen[static_cast<std::size_t>(t)] = PreservedPreferences().userTestGroup();
            });
        }
        for (auto& thread : threads) thread.join();
        const auto stored = defaults().string(".userTestGroup");
        ASSERT_TRUE(stored);
        for (auto group : seen) ASSERT_EQ(rawValue(group), *stored) << "round " << round;
    }
}

// IPSec and IKEv2 are never reported as not ready, whatever the stored statuses are. For UDP, TCP
// and WireGuard, the row's stored OpenVPN and WireGuard statuses decide, as the table gives them.
TEST_F(PreservedPreferencesTest, SystemExtensionStatusByProtocolAndStoredStatus) {
    struct Case {
        VPNProtocol protocol;
        std::optional<std::int64_t> openVPN, wireGuard;
        bool notReady;
    } cases[] = {
        {VPNProtocol::IPSec, 0, 0, false},
        {VPNProtocol::IKEv2, std::nullopt, std::nullopt, false},
        {VPNProtocol::IKEv2, 3, 4, false},
        {VPNProtocol::UDP, std::nullopt, 1, true},
        {VPNProtocol::UDP, 0, 1, true},
        {VPNProtocol::UDP, 1, 0, false},
        {VPNProtocol::TCP, 3, 1, true},
        {VPNProtocol::WireGuard, 0, 1, false},
        {VPNProtocol::WireGuard, 1, 9, true},
        {VPNProtocol::WireGuard, 1, 2, true},
    };
    PreservedPreferences prefs;
    for (const auto& c : cases) {
        prefs.setSelectedProtocol(c.protocol);
        // Both keys are written or removed in every row, so no status from an earlier row carries
        // into the next one.
        for (auto [key, value] : {std::pair{"AppPreference.openVPNSystemExtensionStatus", c.openVPN},
                                  std::pair{"AppPreference.wgSystemExtensionStatus", c.wireGuard}}) {
            if (value) defaults().set(Value(*value), key);
            else defaults().removeObject(key);
        }
        EXPECT_EQ(prefs.systemExtensionStatus(), c.notReady) << title(c.protocol);
    }
}

// Fills settings under the user key and the client key, and a recommended server marked favorite
// under a fixed key that has no user prefix. The clean-up must post the recommended server with
// its favorite mark cleared, then post "PreferencesRefreshed", and store the unmarked server
// again.
TEST_F(PreservedPreferencesTest, CleanUpRemovesTheListedSettingsAndUnmarksTheRecommendedServer) {
    PreservedPreferences prefs;
    signIn("U");
    User().setClientId("C");
    prefs.setRecents(PreservedPreferences::ServerList{country("DE")});
    prefs.setEnableIKS(true);
    prefs.setSelectedProtocol(VPNProtocol::UDP);
    prefs.setDialedProtocol(VPNProtocol::UDP);
    prefs.setAutoConnectVia(PreservedPreferences::AutoConnectVia::Location);
    prefs.setPersonalizeServer(PreservedPreferences::Ratings{{"DE", {{"x", true}}}});
    prefs.setPasswordChanged(true);
    prefs.setVpnAccounts(std::vector<PreservedPreferences::VPNAccount>{{"a", "active", "", "", "", ""}});
    (void)prefs.launchOnStartUp();
    auto recommended = country("NL");
    recommended->favorite = true;
    auto store = defaults();
    setEncodable(store, std::optional(*recommended), "AppPreference.recommendedServer");

    std::vector<std::string> order;
    ServerPtr postedServer;
    auto t1 = NotificationCenter::defaultCenter().addObserver("ZevuRecommendedServerUpdated", [&](const Notification& n) {
        order.push_back(n.name);
        postedServer = *n.objectAs<ServerPtr>();
    });
    auto t2 = NotificationCenter::defaultCenter().addObserver(
        "PreferencesRefreshed", [&](const Notification& n) { order.push_back(n.name); });
    prefs.clearUserPreferences();

    // The order matters: the server update is posted before the refresh.
    EXPECT_EQ(order, (std::vector<std::string>{"ZevuRecommendedServerUpdated", "PreferencesRefreshed"}));
    ASSERT_TRUE(postedServer);
    EXPECT_FALSE(postedServer->favorite);
    auto stored = AppPreferences().recommendedServer();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, "NL");
    EXPECT_FALSE(stored->favorite);

    for (const char* gone : {"U.recents", "U.enableIKS", "U.selectedProtocol", "U.autoConnectVia",
                             "U.personalizeServer", "U.launchOnStartUp"})
        EXPECT_FALSE(defaults().object(gone)) << gone;
    // The dialed protocol, the password-changed flag and the client-keyed account list survive the
    // clean-up.
    for (const char* kept : {"U.dialedProtocol", "U.passwordChanged", "C.vpnAccounts"})
        EXPECT_TRUE(defaults().object(kept)) << kept;
    // With its key gone, the selection falls back to IPSec and the default-true flag reads true
    // again.
    EXPECT_EQ(prefs.selectedProtocol(), VPNProtocol::IPSec);
    EXPECT_EQ(prefs.dialedProtocol(), VPNProtocol::UDP);
    EXPECT_TRUE(prefs.launchOnStartUp());
}

// Even with nothing stored, the clean-up posts the update, carrying an empty `ServerPtr`, and
// stores no server.
TEST_F(PreservedPreferencesTest, CleanUpWithoutARecommendedServerPostsNone) {
    PreservedPreferences prefs;
    bool posted = false;
    auto token = NotificationCenter::defaultCenter().addObserver("ZevuRecommendedServerUpdated", [&](const Notification& n) {
        posted = true;
        ASSERT_TRUE(n.objectAs<ServerPtr>());
        EXPECT_FALSE(*n.objectAs<ServerPtr>());
    });
    prefs.clearUserPreferences();
    EXPECT_TRUE(posted);
    EXPECT_FALSE(AppPreferences().recommendedServer());
}

// Ratings map a country code to a list of identifiers with a liked flag. `likedServers` joins the
// liked identifiers of one code with commas, in the order stored, for example "a,c" for DE. An
// unknown code or no code gives "".
TEST_F(PreservedPreferencesTest, RatingsReadOnlyTheirJsonFormAndDropAnythingElse) {
    PreservedPreferences prefs;
    EXPECT_FALSE(prefs.personalizeServer());
    prefs.setPersonalizeServer(PreservedPreferences::Ratings{{"DE", {{"a", true}, {"b", false}, {"c", true}}},
                                                             {"FR", {{"z", true}}}});
    EXPECT_EQ(prefs.likedServers("DE"), "a,c");
    EXPECT_EQ(prefs.dislikedServers("DE"), "b");
    EXPECT_EQ(prefs.dislikedServers("FR"), "");
    EXPECT_EQ(prefs.likedServers("IT"), "");
    EXPECT_EQ(prefs.likedServers(std::nullopt), "");

    auto bytes = [](std::string_view s) { return Value(Bytes(s.begin(), s.end())); };
    const std::pair<const char*, Value> invalid[] = {
        {"a string", Value("DE")},
        {"a binary archive", bytes("bplist00\xd4\x01\x02")},
        {"a list at the top", bytes(R"([{"identifier":"a","liked":true}])")},
        {"a code without a list", bytes(R"({"DE": {"identifier":"a"}})")},
        {"an entry without identifier", bytes(R"({"DE": [{"liked": true}]})")},
        {"a numeric identifier", bytes(R"({"DE": [{"identifier": 5, "liked": true}]})")},
        {"a textual liked flag", bytes(R"({"DE": [{"identifier": "a", "liked": "yes"}]})")},
    };
    // Each invalid form must read as none and be deleted from the store, so it is not parsed again
    // on the next read.
    for (const auto& [what, value] : invalid) {
        defaults().set(value, ".personalizeServer");
        EXPECT_FALSE(prefs.personalizeServer()) << what;
        EXPECT_FALSE(defaults().object(".personalizeServer")) << what << " must be dropped";
    }

    // An entry without "liked" is still accepted and reads as not liked.
    defaults().set(bytes(R"({"DE": [{"identifier": "a"}]})"), ".personalizeServer");
    auto lenient = prefs.personalizeServer();
    ASSERT_TRUE(lenient);
    EXPECT_FALSE(lenient->at("DE").front().liked);

    // An identifier that is not UTF-8 must not fail the write and lose the other ratings.
    prefs.setPersonalizeServer(PreservedPreferences::Ratings{{"DE", {{"ok", true}, {"bad\xff", false}}}});
    ASSERT_TRUE(prefs.personalizeServer());
    EXPECT_EQ(prefs.likedServers("DE"), "ok");
    // The identifier that is not UTF-8 is kept as an entry, not dropped.
    EXPECT_EQ(prefs.personalizeServer()->at("DE").size(), 2u);

    // Setting none stores an empty map, so the read gives an empty set of ratings rather than
    // none.
    prefs.setPersonalizeServer(std::nullopt);
    ASSERT_TRUE(prefs.personalizeServer());
    EXPECT_TRUE(prefs.personalizeServer()->empty());
}

// Covers the stored servers, the `AutoConnectVia` text form, the error stored as JSON, and dates
// that read only from a stored `Date`.
TEST_F(PreservedPreferencesTest, StoredServersEnumerationsAndErrors) {
    PreservedPreferences prefs;
    prefs.setAutoConnectServer(country("SE"));
    EXPECT_EQ(prefs.autoConnectServer()->id, "SE");
    prefs.setAutoConnectServer(nullptr);
    EXPECT_TRUE(defaults().object(".autoConnectServer"));  // the stored null
    EXPECT_FALSE(prefs.autoConnectServer());

    std::vector<ServerPtr> posted;
    auto token = NotificationCenter::defaultCenter().addObserver(
        "DedicatedIpUpdated", [&](const Notification& n) { posted.push_back(*n.objectAs<ServerPtr>()); });
    auto dedicated = country("US");
    prefs.setDedicatedServer(dedicated);
    prefs.setDedicatedServer(nullptr);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0], dedicated);
    EXPECT_FALSE(posted[1]);
    EXPECT_FALSE(prefs.dedicatedServer());

    EXPECT_EQ(prefs.autoConnectVia(), PreservedPreferences::AutoConnectVia::AutoSelect);
    defaults().set(Value("location"), ".autoConnectVia");
    // The lowercase "location" does not match any case's text, so the default, AutoSelect, is
    // read.
    EXPECT_EQ(prefs.autoConnectVia(), PreservedPreferences::AutoConnectVia::AutoSelect);
    prefs.setAutoConnectVia(PreservedPreferences::AutoConnectVia::LastConnected);
    // Stored as the case's exact name, in the same form that reading expects.
    EXPECT_EQ(defaults().string(".autoConnectVia"), "LastConnected");
    EXPECT_EQ(prefs.autoConnectVia(), PreservedPreferences::AutoConnectVia::LastConnected);
    auto titles = autoConnectViaTitles();
    ASSERT_EQ(titles.size(), 4u);
    // The first two titles are the same string, so a lookup of either one gives AutoSelect. The
    // fourth title maps to Location.
    EXPECT_EQ(titles[0], titles[1]);
    EXPECT_EQ(autoConnectViaFromTitle(titles[1]), PreservedPreferences::AutoConnectVia::AutoSelect);
    EXPECT_EQ(autoConnectViaFromTitle(titles[3]), PreservedPreferences::AutoConnectVia::Location);

    prefs.setDedicatedIpApiError(Error("MorvexVPNError", 1111, "busy"));
    // The error is stored as JSON data with at least "code" and "domain".
    auto stored = json::parse(*defaults().data(".dedicatedIpApiError"));
    EXPECT_EQ(stored["code"], 1111);
    EXPECT_EQ(stored["domain"], "MorvexVPNError");
    // An error text that is not UTF-8 (bytes of a server's answer) is stored, not thrown on.
    prefs.setDedicatedIpApiError(Error("MorvexVPNError", 7, "bad \xff\xfe answer"));
    ASSERT_TRUE(defaults().data(".dedicatedIpApiError"));
    EXPECT_EQ(json::parse(*defaults().data(".dedicatedIpApiError"))["code"], 7);
    // Setting no error removes the key rather than storing a null.
    prefs.setDedicatedIpApiError(std::nullopt);
    EXPECT_FALSE(defaults().object(".dedicatedIpApiError"));

    defaults().set(Value(Date{5}), ".pingedAt");
    EXPECT_EQ(prefs.pingedAt(), (Date{5}));
    // An integer at the same key is not taken as a date.
    defaults().set(Value(5), ".pingedAt");
    EXPECT_FALSE(prefs.pingedAt());
}

}  // namespace

// The user's last country list is kept in a file of its own: however long it is, the preferences
// stay small, and a list an earlier version kept in them is removed (their file rewritten without
// it) when the next list is stored. A user name with characters no file name should hold is
// written out, so every user has a file of their own.
TEST_F(PreservedPreferencesTest, TheCountryListIsKeptApartFromThePreferences) {
    // The name holds a slash, ".." and a space, so its file name must be encoded.
    signIn("a/../b c");
    PreservedPreferences prefs;
    const std::string key = PreservedPreferences::perUserKey("countries");
    // As an earlier version left it: the list inside the preferences.
    PreservedPreferences::ServerList earlier{country("DE"), country("FR")};
    std::vector<json> docs;
    for (const auto& s : earlier) docs.push_back(serverJSON(*s));
    UserDefaults store = defaults();
    // Writes the list into the preferences under the per-user key, as the old format kept it, so
    // the next store has to remove it.
    setEncodableArray(store, std::optional(docs), key);
    ASSERT_TRUE(defaults().object(key));

    PreservedPreferences::ServerList many;
    // 5000 entries make a large list; the size check below bounds the preferences file at 64 KiB
    // to show that the list was not put there.
    for (int i = 0; i < 5000; ++i) many.push_back(country("C" + std::to_string(i)));
    many[7]->favorite = true;
    prefs.setCountries(many);
    // The list is stored as it was handed over, whatever its Servers become afterwards.
    many[7]->favorite = false;
    many[8]->name = "Renamed";

    EXPECT_FALSE(defaults().object(key)) << "the earlier version's list left the preferences";
    EXPECT_LT(std::filesystem::file_size(defaults().storePath()), 64u * 1024) << "and their file was rewritten without it";
    const auto file = PreservedPreferences::countriesPath();
    EXPECT_EQ(file.parent_path().filename(), "Locations");
    // "a/../b c" becomes "a%2F..%2Fb%20c": the slash is written as %2F and the space as %20, and
    // the dots are kept, so the name stays a single path component inside "Locations".
    EXPECT_EQ(file.filename(), "a%2F..%2Fb%20c.countries.jsonl");
    const auto stored = prefs.countries();
    ASSERT_EQ(stored.size(), many.size());
    EXPECT_EQ(stored[4999]->id, "C4999");
    // The stored list keeps the favorite mark and the name it had at hand-over, even though both
    // were changed afterwards.
    EXPECT_TRUE(stored[7]->favorite);
    EXPECT_EQ(stored[8]->name, "Name C8");
    // Stores are kept in the order they came: a read sees the last.
    prefs.setCountries(PreservedPreferences::ServerList{country("XA")});
    prefs.setCountries(PreservedPreferences::ServerList{country("XB"), country("XC")});
    ASSERT_EQ(prefs.countries().size(), 2u);
    EXPECT_EQ(prefs.countries()[0]->id, "XB");
    // The large list is stored again before the user switch, so the empty read for "other" shows
    // that the file is chosen per user.
    prefs.setCountries(many);

    signIn("other");
    EXPECT_TRUE(prefs.countries().empty()) << "another user's list is their own";
    signIn("a/../b c");
    // The user is switched back first, so that `nullopt` removes this user's file.
    prefs.setCountries(std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file)) << "none removes the list";
    EXPECT_TRUE(prefs.countries().empty());
}
