// The service's notification list as the store keeps it: what an answer may hold, and how a new
// list meets the notices the user has already read, closed or acted on.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "viewmodels/AppNotification.h"
#include "viewmodels/NotificationsFeed.h"

namespace morvex {
namespace {

class NotificationsFeedTest : public test::TempConfigTest {
protected:
    test::TempDir dir;
    // A store file in a temporary folder, so each test starts with no notices.
    CoreDataService store{dir.path() / "store.sqlite"};
    ManagedObjectContext& context = store.managedObjectContext();

    // Returns the user's stored notices keyed by id; a failed fetch fails the test and gives an
    // empty map.
    std::map<std::string, AppNotificationPtr> storedFor(const std::string& user) {
        std::map<std::string, AppNotificationPtr> byId;
        const auto stored = AppNotification::fetch(context, user);
        EXPECT_TRUE(stored);
        if (stored)
            for (const auto& n : *stored) byId[n->id()] = n;
        return byId;
    }
};

TEST_F(NotificationsFeedTest, AnAnswerKeepsItsUsableRecordsAndFailsWithoutAList) {
    // Records with no id, a numeric id or no object form are dropped; "b" is kept even though its
    // title has the wrong type and its date cannot be read.
    const auto answer = nlohmann::json::parse(R"({"notifications": [
        {"id": "a", "title": "Renewal", "created_at": "2026-12-10T09:00:00Z", "app_version_from": 1.5,
         "cta_primary_title": "Open", "cta_primary_action": "url", "cta_primary_value": "https://example.com"},
        {"title": "no id"},
        {"id": 7, "title": "id not a text"},
        "not a record",
        {"id": "b", "title": 3, "created_at": "yesterday"}
    ]})").get<NotificationsFeed::Answer>();
    ASSERT_EQ(answer.notifications.size(), 2u);
    const auto& a = answer.notifications[0];
    EXPECT_EQ(a.title, "Renewal");
    EXPECT_EQ(a.createdAt, 1796893200.0);
    EXPECT_EQ(a.appVersionFrom, 1.5);
    EXPECT_EQ(a.ctaPrimaryValue, "https://example.com");
    const auto& b = answer.notifications[1];
    EXPECT_EQ(b.title, "") << "a field of the wrong type reads as empty";
    EXPECT_EQ(b.createdAt, std::nullopt);

    // An empty object, a notifications value that is not an array, and a top-level array all
    // throw.
    for (const char* bad : {R"({})", R"({"notifications": {}})", R"([])"}) {
        SCOPED_TRACE(bad);
        EXPECT_ANY_THROW((void)nlohmann::json::parse(bad).get<NotificationsFeed::Answer>());
    }
}

TEST_F(NotificationsFeedTest, ANewListKeepsWhatTheUserDidAndDropsWithdrawnNotices) {
    auto record = [](std::string id, std::string title) {
        NotificationsFeed::Record r;
        r.id = std::move(id);
        r.title = std::move(title);
        return r;
    };
    // The last argument is the app version; the long-list test shows notices whose version range
    // excludes it are left out.
    ASSERT_TRUE(NotificationsFeed::merge(context, "alice", {record("read", "Old"), record("closed", "C"), record("gone", "G")}, 2.0));
    // Bob has a notice with the same id, which shows that lists are kept apart by user.
    ASSERT_TRUE(NotificationsFeed::merge(context, "bob", {record("read", "Bob's")}, 2.0));
    auto before = storedFor("alice");
    // The user's actions are set on the stored objects and saved before the next merge, so the
    // merge has to read them back.
    before["read"]->setSeen(true);
    before["closed"]->setClosed(true);
    before["closed"]->setClicked(true);
    ASSERT_TRUE(context.save());

    // The new list updates "read", keeps "closed", adds "new" twice and leaves out "gone".
    ASSERT_TRUE(NotificationsFeed::merge(context, "alice",
                                         {record("read", "New title"), record("closed", "C"), record("new", "N"), record("new", "twice")}, 2.0));
    auto after = storedFor("alice");
    ASSERT_EQ(after.size(), 3u);
    EXPECT_FALSE(after.contains("gone"));
    EXPECT_EQ(after["read"]->title(), "New title");
    EXPECT_TRUE(after["read"]->seen());
    EXPECT_TRUE(after["closed"]->closed());
    EXPECT_TRUE(after["closed"]->clicked());
    EXPECT_EQ(after["new"]->title(), "N") << "the first of two records with one id";
    EXPECT_FALSE(after["new"]->seen());
    EXPECT_EQ(storedFor("bob").at("read")->title(), "Bob's") << "another user's list is left alone";

    // Merging an empty list removes every notice the user had stored.
    ASSERT_TRUE(NotificationsFeed::merge(context, "alice", {}, 2.0));
    EXPECT_TRUE(storedFor("alice").empty()) << "an empty list withdraws every notice";
}

// A service that sends thousands of notices: the store keeps the newest open ones meant for this
// version, up to the cap, and every notice the user closed (which would otherwise come back open).
TEST_F(NotificationsFeedTest, ALongListKeepsTheNewestOpenNoticesForThisVersionAndEveryClosedOne) {
    // A record with an optional date and a version range; from and to of 0 leave version 2.0 in
    // range, as the kept notices show.
    auto record = [](std::string id, std::optional<double> createdAt, double from = 0, double to = 0) {
        NotificationsFeed::Record r;
        r.id = std::move(id);
        r.createdAt = createdAt;
        r.appVersionFrom = from;
        r.appVersionTo = to;
        return r;
    };
    // Stores one old notice and closes it before the long list arrives.
    ASSERT_TRUE(NotificationsFeed::merge(context, "alice", {record("closed-oldest", 1.0)}, 2.0));
    storedFor("alice").at("closed-oldest")->setClosed(true);
    ASSERT_TRUE(context.save());

    std::vector<NotificationsFeed::Record> list;
    list.push_back(record("undated", std::nullopt));
    list.push_back(record("closed-oldest", 1.0));
    // Dated 1000 + i, in a shuffled order; a newer one for another version, one with ties.
    for (int i = 0; i < 3000; ++i) {
        // 7919 shares no factor with 3000, so at takes each value from 0 to 2999 once, in a mixed
        // order: i = 1 gives 1919 and i = 2 gives 838.
        const int at = (i * 7919) % 3000;
        list.push_back(record("n" + std::to_string(at), 1000.0 + at));
    }
    // Both are dated 9000, newer than every other notice, but "future" starts at 3.0 and "past"
    // ends at 1.5, so neither includes 2.0.
    list.push_back(record("future", 9000.0, 3.0));
    list.push_back(record("past", 9000.0, 0, 1.5));
    ASSERT_TRUE(NotificationsFeed::merge(context, "alice", list, 2.0));

    auto stored = storedFor("alice");
    // The cap counts open notices only; the closed one is kept on top of it.
    EXPECT_EQ(stored.size(), NotificationsFeed::kKeptNotices + 1);
    EXPECT_TRUE(stored.contains("closed-oldest") && stored.at("closed-oldest")->closed()) << "a closed notice stays closed";
    // The kKeptNotices newest dated notices are kept, and the next older one is dropped.
    for (int at = 3000 - int(NotificationsFeed::kKeptNotices); at < 3000; ++at)
        EXPECT_TRUE(stored.contains("n" + std::to_string(at))) << "n" << at;
    EXPECT_FALSE(stored.contains("n" + std::to_string(3000 - int(NotificationsFeed::kKeptNotices) - 1)));
    EXPECT_FALSE(stored.contains("undated")) << "undated notices rank last";
    EXPECT_FALSE(stored.contains("future"));
    EXPECT_FALSE(stored.contains("past"));

    // A short list of undated notices is kept whole.
    ASSERT_TRUE(NotificationsFeed::merge(context, "alice", {record("a", std::nullopt), record("b", std::nullopt)}, 2.0));
    EXPECT_EQ(storedFor("alice").size(), 2u);
}

}  // namespace
}  // namespace morvex
