// A page following stored settings: which keys name a setting, one refresh on the main queue for a
// burst of changes from any thread, nothing for other keys or unchanged values, nothing once the
// page has gone.
#include <QObject>
#include <gtest/gtest.h>
#include <thread>

#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "viewmodels/StoredSettingsWatch.h"

namespace morvex {
namespace {

TEST(StoredSettingsWatchTest, AKeyHoldsASettingByItsWholeNameOrItsLastDottedPart) {
    struct Case {
        const char* key;
        const char* name;
        bool holds;
    } cases[] = {
        {"alice.enableIKS", "enableIKS", true},       {"AppPreference.appearance", "appearance", true},
        {"hideFromDock", "hideFromDock", true},       {"alice.xenableIKS", "enableIKS", false},
        {"alice.enableIKS.old", "enableIKS", false},  {"enableIKS", "", false},
        {".enableIKS", "enableIKS", true},            {"alice.enablePing", "enableIKS", false},
    };
    for (const auto& c : cases) EXPECT_EQ(keyHoldsSetting(c.key, c.name), c.holds) << c.key << " / " << c.name;
}

class StoredSettingsWatchFollowTest : public test::TempConfigTest {};

TEST_F(StoredSettingsWatchFollowTest, ABurstOfChangesFromAnyThreadRefreshesOnceOnTheMainThread) {
    auto owner = std::make_unique<QObject>();
    int refreshes = 0;
    bool onMain = true;
    const auto mainThread = std::this_thread::get_id();
    auto token = followStoredSettings({"enableIKS", "appearance"}, owner.get(), [&] {
        ++refreshes;
        onMain = onMain && std::this_thread::get_id() == mainThread;
    });
    UserDefaults defaults = UserDefaults::standard();

    std::thread([&] {
        defaults.set(true, "alice.enableIKS");
        defaults.set(Value(std::int64_t(2)), "AppPreference.appearance");
    }).join();
    EXPECT_EQ(refreshes, 0) << "never on the writer's thread, nor before the main queue runs";
    test::drain();
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(onMain);

    defaults.set(true, "alice.enableIKS");  // the value it already holds
    defaults.set(true, "alice.enablePing");  // another setting
    test::drain();
    EXPECT_EQ(refreshes, 1);

    defaults.removeObject("alice.enableIKS");
    owner.reset();  // the page went before the main queue ran
    test::drain();
    EXPECT_EQ(refreshes, 1);
}

}  // namespace
}  // namespace morvex
