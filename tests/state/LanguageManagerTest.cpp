/*
 * Tests how the app language is chosen and used for lookups. The fixture writes a temporary main
 * bundle with English and German string tables, points Bundle at it, and turns on lookup tracing
 * so the cases can check captured console lines. TearDown restores both. LanguageManager stores a
 * new code in the preferences, applies it through Bundle::setLanguage and posts
 * languageDidChangeNotification, and localized() then reads the chosen language's table. A missing
 * folder or no override falls back to the plain lookup, and a missing key answers with the key
 * itself. The bundle switch runs once per process, so a case can't know whether an earlier case
 * already did it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "state/AppPreferences.h"
#include "state/LanguageManager.h"
#include "support/TestSupport.h"

using namespace morvex;

namespace {

// The parent folders are created first because the stream cannot create them.
void write(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// A main bundle with English and German texts.
class LanguageManagerTest : public test::TempConfigTest {
protected:
    void SetUp() override {
        TempConfigTest::SetUp();
        write(bundle_.path() / "Resources/Info.json", R"({"Application Bundle identifier": "com.morvex.mac.vpn"})");
        // `only.en` exists only in English so that the cases can tell a fallback to English apart
        // from no fallback.
        write(bundle_.path() / "Resources/en.lproj/Localizable.strings",
              "\"greeting\" = \"Hello\"; \"only.en\" = \"English only\";");
        write(bundle_.path() / "Resources/de.lproj/Localizable.strings", "\"greeting\" = \"Hallo\";");
        Bundle::setMainBundlePath(bundle_.path());
        // The lookups' own console lines, which these cases read.
        PrivateBundle::setTracesLookups(true);
    }
    // Tracing is reset and the test bundle path restored before the base fixture's own teardown
    // runs.
    void TearDown() override {
        PrivateBundle::setTracesLookups(std::nullopt);
        Bundle::setMainBundlePath(MORVEX_TEST_BUNDLE_DIR);
        TempConfigTest::TearDown();
    }

    // This counts the notifications posted and keeps the language carried by the last one.
    struct Posted {
        int count = 0;
        std::string language;
    };
    ObserverToken observe(Posted& posted) {
        // The handler holds `posted` by reference, so `posted` must outlive the returned token.
        return NotificationCenter::defaultCenter().addObserver(languageDidChangeNotification, [&](const Notification& n) {
            ++posted.count;
            if (auto l = n.info<std::string>("language")) posted.language = *l;
        });
    }

    test::TempDir bundle_;
};

}  // namespace

// With `en` stored, `en-GB` reduces to `en`, as the log line shows. Since that is the same
// language, nothing is posted and `SelectedAppLanguage` stays unwritten.
TEST_F(LanguageManagerTest, SettingTheStoredLanguageWithARegionPostsNothing) {
    auto defaults = UserDefaults::standard();
    defaults.set("en", AppPreferences::Key::preferredLanguageCode);
    Posted posted;
    auto token = observe(posted);
    log::Capture console;
    LanguageManager().setCurrentLanguage("en-GB");
    EXPECT_TRUE(console.contains("LanguageManager: SET - Attempted to set same language 'en'. No change."));
    EXPECT_EQ(posted.count, 0);
    EXPECT_EQ(defaults.object("SelectedAppLanguage"), std::nullopt);
}

// Two keys receive the new code, one notification carries it, and lookups switch from "Hallo" to
// "Hello".
TEST_F(LanguageManagerTest, ANewLanguageIsStoredAppliedAndAnnounced) {
    LanguageManager manager;  // nothing stored: German
    EXPECT_EQ(manager.currentLanguage(), "de");
    EXPECT_EQ(localized("greeting"), "Hallo");

    Posted posted;
    auto token = observe(posted);
    log::Capture console;
    manager.setCurrentLanguage("en");
    auto defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.string(AppPreferences::Key::preferredLanguageCode), "en");
    EXPECT_EQ(defaults.string("SelectedAppLanguage"), "en");
    EXPECT_EQ(posted.count, 1);
    EXPECT_EQ(posted.language, "en");
    EXPECT_EQ(localized("greeting"), "Hello");
    EXPECT_TRUE(console.contains("LanguageManager: SET - Changing language from 'de' to 'en'."));
    EXPECT_TRUE(console.contains("[Bundle Ext] ✅ Associated language 'en' with main bundle instance."));
    // The once-block ran at the latest with the manager's creation; later calls do not repeat it.
    EXPECT_FALSE(console.containsText("[DispatchQueue.once]"));
    EXPECT_FALSE(console.containsText("ENTERING ONCE BLOCK"));
    EXPECT_TRUE(Bundle::mainFollowsLanguageOverride());
}

// `xx` has no lproj folder, so the plain lookup answers, and it still finds the English-only key.
TEST_F(LanguageManagerTest, AnUnknownLanguageFallsBackToThePlainLookup) {
    Bundle::setLanguage("xx");
    log::Capture console;
    EXPECT_EQ(localized("greeting"), Bundle::main().plainLocalizedString("greeting"));
    EXPECT_EQ(localized("only.en"), "English only");
    EXPECT_TRUE(console.contains(
        "[PrivateBundle] ❌ FAILED: Path not found for 'xx.lproj' in main bundle. Falling back to super."));
}

// Once `de` is chosen, a key missing from the German table answers as itself even though English
// has it. An explicit default is returned in its place.
TEST_F(LanguageManagerTest, AMissingKeyAnswersTheKeyWithAWarning) {
    Bundle::setLanguage("de");
    log::Capture console;
    EXPECT_EQ(localized("only.en"), "only.en");  // no fallback to English once a language is chosen
    EXPECT_EQ(localized("no.such.key"), "no.such.key");
    EXPECT_EQ(Bundle::main().localizedString("no.such.key", "Default"), "Default");
    EXPECT_TRUE(console.contains(
        "[PrivateBundle] ⚠️ WARNING: Key 'no.such.key' may not be present in 'de.lproj/Localizable.strings'."));
    EXPECT_EQ(localized("greeting"), "Hallo");
    EXPECT_TRUE(console.contains(
        "[PrivateBundle] ✅ Result for key 'greeting' in 'de' (table 'Localizable'): ---> 'Hallo' <---"));
}

// Whether the switch already ran depends on earlier cases in this process, so the expected count
// of once-lines is 0 or 1. Every call still logs its own line.
TEST_F(LanguageManagerTest, TheSwitchHappensOncePerProcess) {
    const bool switchedBefore = Bundle::mainFollowsLanguageOverride();
    log::Capture console;
    Bundle::setLanguage("en");
    Bundle::setLanguage("de");
    const std::size_t expected = switchedBefore ? 0 : 1;
    EXPECT_EQ(console.count("[DispatchQueue.once] Executing block for token 'morvex.bundle.languageOverride'."),
              expected);
    EXPECT_EQ(console.count("[Bundle Ext] ✅ Swizzled Bundle.main's class to PrivateBundle ONCE."), expected);
    EXPECT_EQ(console.count("[Bundle Ext] setLanguage called with: de"), 1u);
    EXPECT_EQ(localized("greeting"), "Hallo");
}

TEST_F(LanguageManagerTest, LookupsWriteTheirStepsOnlyWhenAskedTo) {
    // Resetting to nullopt hands the decision to this variable, so the quiet half of the case
    // cannot hold when it is set.
    if (std::getenv("MORVEX_LOG_LOOKUPS")) GTEST_SKIP() << "MORVEX_LOG_LOOKUPS is set for this run";
    Bundle::setLanguage("de");
    PrivateBundle::setTracesLookups(std::nullopt);  // as the program starts: the environment decides
    {
        log::Capture console;
        EXPECT_EQ(localized("greeting"), "Hallo");
        EXPECT_EQ(localized("no.such.key"), "no.such.key");
        EXPECT_FALSE(console.containsText("[PrivateBundle]")) << "a window's hundreds of lookups stay off the console";
    }
    PrivateBundle::setTracesLookups(true);
    log::Capture console;
    EXPECT_EQ(localized("greeting"), "Hallo");
    EXPECT_TRUE(console.contains("[PrivateBundle] Attempting to localize key: 'greeting' in table: 'Localizable'"));
    EXPECT_EQ(localized("no.such.key"), "no.such.key");
    EXPECT_TRUE(console.containsText("Key 'no.such.key' may not be present in 'de.lproj/Localizable.strings'"))
        << "asked for, a missing key is named";
}

// With the override cleared after the switch, the switched bundle falls back to the plain lookup
// and logs why.
TEST_F(LanguageManagerTest, WithoutAnOverrideTheSwitchedBundleUsesThePlainLookup) {
    Bundle::setLanguage("en");
    Bundle::main().setLanguageOverride(std::nullopt);
    log::Capture console;
    EXPECT_EQ(localized("greeting"), Bundle::main().plainLocalizedString("greeting"));
    EXPECT_TRUE(console.contains("[PrivateBundle] ❌ FAILED: Bundle.main.languageOverride is nil. Falling back to super."));
}
