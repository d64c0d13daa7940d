/*
 * Checks the stack that keeps AppNotification and AppError objects in an SQLite file under the
 * test's config directory. Most tests insert or change objects through the stack's managed object
 * context, call saveContext, then open a second stack on the same file to see what reached disk.
 * Other tests plant a damaged, FIFO or older-schema file first and check what the stack reports
 * and keeps. The fixture supplies the store's path and a fetch helper.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include "foundation/Log.h"
#include "state/CoreDataService.h"
#include "support/TestSupport.h"

using namespace morvex;

namespace {

class CoreDataServiceTest : public test::TempConfigTest {
protected:
    // The store path the stack is expected to use; the folder and file name must match, or the
    // restart and on-disk checks look in the wrong place.
    std::filesystem::path storeFile() const { return configDir() / "com.morvex.mac.vpn" / "MorvexVPN.sqlite"; }

    // Fetches every object of one entity in the given sort order. A failed fetch becomes a test
    // failure carrying its error message and yields an empty vector, so callers fail on their size
    // check instead of dereferencing an error.
    static std::vector<ManagedObjectPtr> all(CoreDataService& stack, const std::string& entity,
                                             std::vector<SortDescriptor> sort = {}) {
        FetchRequest request(entity);
        request.sortDescriptors = std::move(sort);
        auto found = stack.managedObjectContext().fetch(request);
        EXPECT_TRUE(found) << (found ? "" : found.error().message);
        return found ? *found : std::vector<ManagedObjectPtr>{};
    }
};

}  // namespace

TEST_F(CoreDataServiceTest, RowsSurviveARestartInTheFolderItCreates) {
    // The folder must be absent at the start, so the test also shows that the stack creates it.
    ASSERT_FALSE(std::filesystem::exists(storeFile().parent_path()));
    {
        CoreDataService stack;
        auto& context = stack.managedObjectContext();
        auto n = context.insertNewObject("AppNotification");
        ASSERT_TRUE(n);
        n->setString("id", "n-1");
        // Non-ASCII letters and quotes check that text goes to disk and back unchanged.
        n->setString("title", "Hällo \"world\"");
        n->setDouble("appVersionFrom", 1.5);
        n->setDate("createdAt", Date{1700000000.25});
        n->setBool("seen", true);
        // Inserted as 5 then -99999; the ascending fetch after the restart returns -99999 first,
        // so the order comes from the sort, not from insertion.
        for (auto code : {5, -99999}) {
            auto e = context.insertNewObject("AppError");
            e->setInteger("code", code);
            e->setString("domain", "zevu");
        }
        EXPECT_TRUE(context.hasChanges());
        stack.saveContext();
        EXPECT_FALSE(context.hasChanges());
        // A positive objectID after the save shows that the store assigned the row its key.
        EXPECT_GT(n->objectID(), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(storeFile()));

    CoreDataService restarted;
    auto notifications = all(restarted, "AppNotification");
    ASSERT_EQ(notifications.size(), 1u);
    const auto& n = *notifications[0];
    EXPECT_EQ(n.string("id"), "n-1");
    EXPECT_EQ(n.string("title"), "Hällo \"world\"");
    EXPECT_EQ(n.doubleValue("appVersionFrom"), 1.5);
    EXPECT_EQ(n.date("createdAt"), Date{1700000000.25});
    EXPECT_TRUE(n.boolean("seen"));
    // Attributes never set read back as false and as nullopt.
    EXPECT_FALSE(n.boolean("closed"));
    EXPECT_EQ(n.string("message"), std::nullopt);

    auto errors = all(restarted, "AppError", {{"code", true}});
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0]->integer("code"), -99999);
    EXPECT_EQ(errors[1]->integer("code"), 5);
}

TEST_F(CoreDataServiceTest, ASaveWithNoChangesWritesNothing) {
    CoreDataService stack;
    auto& coordinator = stack.persistantStoreCoordinator();
    ASSERT_TRUE(coordinator.hasStore());
    auto e = stack.managedObjectContext().insertNewObject("AppError");
    e->setInteger("code", 1);
    stack.saveContext();
    // The transaction count and file time taken now must stay the same across a save with nothing
    // pending and one after writing back the same value.
    const auto writes = coordinator.committedTransactions();
    const auto stamp = std::filesystem::last_write_time(storeFile());

    stack.saveContext();
    e->setInteger("code", 1);  // the same value is no change
    stack.saveContext();
    EXPECT_EQ(coordinator.committedTransactions(), writes);
    EXPECT_EQ(std::filesystem::last_write_time(storeFile()), stamp);

    e->setString("title", "Cannot Connect");
    EXPECT_TRUE(stack.managedObjectContext().hasChanges());
    stack.saveContext();
    // A real change costs exactly one transaction.
    EXPECT_EQ(coordinator.committedTransactions(), writes + 1);
}

TEST_F(CoreDataServiceTest, TheContextKeepsOneObjectPerRowAndShowsPendingChanges) {
    CoreDataService stack;
    auto& context = stack.managedObjectContext();
    EXPECT_EQ(&context, &stack.managedObjectContext());
    auto a = context.insertNewObject("AppError");
    a->setInteger("code", 7);
    auto b = context.insertNewObject("AppError");
    b->setInteger("code", 8);
    stack.saveContext();

    auto first = all(stack, "AppError");
    auto second = all(stack, "AppError");
    ASSERT_EQ(first.size(), 2u);
    // Two fetches return the same pointer for a row, so an edit made through one result is seen
    // through the other.
    EXPECT_EQ(first[0].get(), second[0].get());

    first[0]->setString("message", "changed");
    auto pending = context.insertNewObject("AppError");
    pending->setInteger("code", 9);
    // The fetch below must see unsaved work: the pending insert with code 9, the edited message,
    // and no row for the deleted code 8. Sorted descending, that gives 9 and then 7.
    context.deleteObject(first[1]);
    FetchRequest request("AppError");
    request.predicate = [](const ManagedObject& o) { return o.integer("code") >= 7; };
    request.sortDescriptors = {{"code", false}};
    auto now = context.fetch(request);
    ASSERT_TRUE(now);
    ASSERT_EQ(now->size(), 2u);
    EXPECT_EQ((*now)[0]->integer("code"), 9);
    EXPECT_EQ((*now)[1]->string("message"), "changed");

    stack.saveContext();
    CoreDataService restarted;
    // After the save, a new stack finds 7 with its new message and 9, and code 8 is gone.
    auto stored = all(restarted, "AppError", {{"code", true}});
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]->integer("code"), 7);
    EXPECT_EQ(stored[0]->string("message"), "changed");
    EXPECT_EQ(stored[1]->integer("code"), 9);
}

// Several sort keys: the first decides, a tie goes to the next, an absent value sorts first, and
// objects equal on every key keep the order the store gave them; saved and pending objects alike.
TEST_F(CoreDataServiceTest, AFetchSortsByEachKeyInTurnAndKeepsTiesInStoreOrder) {
    CoreDataService stack;
    auto& context = stack.managedObjectContext();
    struct Row {
        std::optional<std::string> domain;
        std::int64_t code;
        std::string message;
    };
    // Sorting by domain ascending and then code descending gives none5 first, because an absent
    // domain sorts first. The "a" rows follow with codes 7, 2, 2, and then the two b1 rows. The
    // tied pairs keep their store order: the saved row comes before its pending twin.
    const Row rows[] = {{"b", 1, "b1"},        {"a", 2, "a2"},         {std::nullopt, 5, "none5"}, {"a", 7, "a7"},
                        {"b", 1, "b1 again"},  {"a", 2, "a2 again"}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        auto e = context.insertNewObject("AppError");
        if (rows[i].domain) e->setString("domain", *rows[i].domain);
        e->setInteger("code", rows[i].code);
        e->setString("message", rows[i].message);
        // Saving after the fourth insert makes the first four stored rows and leaves the last two
        // pending.
        if (i == 3) stack.saveContext();  // the first four are saved, the last two pending
    }
    const auto messages = [&](std::vector<SortDescriptor> sort) {
        std::vector<std::string> out;
        for (const auto& o : all(stack, "AppError", std::move(sort))) out.push_back(o->string("message").value_or(""));
        return out;
    };
    EXPECT_EQ(messages({{"domain", true}, {"code", false}}),
              (std::vector<std::string>{"none5", "a7", "a2", "a2 again", "b1", "b1 again"}));
    EXPECT_EQ(messages({{"code", false}, {"domain", false}}),
              (std::vector<std::string>{"a7", "none5", "a2", "a2 again", "b1", "b1 again"}));
}

TEST_F(CoreDataServiceTest, SettersRefuseUnknownAttributesAndOtherTypes) {
    CoreDataService stack;
    auto e = stack.managedObjectContext().insertNewObject("AppError");
    // "code" is an integer attribute, so a string is refused. Passing nullopt to a text attribute
    // is accepted.
    EXPECT_FALSE(e->setString("code", "5"));
    EXPECT_FALSE(e->setInteger("nonsense", 1));
    EXPECT_TRUE(e->setString("title", std::nullopt));
    EXPECT_EQ(stack.managedObjectContext().insertNewObject("NoSuchEntity"), nullptr);
    EXPECT_FALSE(stack.managedObjectContext().fetch(FetchRequest("NoSuchEntity")));
}

TEST_F(CoreDataServiceTest, AnUnreadableStoreIsReportedKeptAndChangesStayUnsaved) {
    std::filesystem::create_directories(storeFile().parent_path());
    // 4096 bytes of 'x' do not form an SQLite file.
    const std::string garbage(4096, 'x');
    { std::ofstream(storeFile(), std::ios::binary) << garbage; }

    log::Capture console;
    CoreDataService stack;
    auto& context = stack.managedObjectContext();
    EXPECT_TRUE(console.containsText("Error in adding persistance store: "));
    EXPECT_FALSE(stack.persistantStoreCoordinator().hasStore());
    EXPECT_FALSE(context.fetch(FetchRequest("AppError")));

    auto e = context.insertNewObject("AppError");
    e->setInteger("code", 1);
    stack.saveContext();
    EXPECT_TRUE(console.containsText("Error in saving managed object: "));
    // The failed save leaves the changes pending, so a later save could still write them.
    EXPECT_TRUE(context.hasChanges());

    std::ifstream in(storeFile(), std::ios::binary);
    std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is unchanged byte for byte: the unreadable store is neither replaced nor recreated.
    EXPECT_EQ(onDisk, garbage);
}

// A FIFO under the store's name would hold the first read up for good: it is reported and kept,
// as an unreadable store is, and the stack answers at once.
TEST_F(CoreDataServiceTest, AStoreThatIsAFifoIsReportedWithoutWaitingOnIt) {
    std::filesystem::create_directories(storeFile().parent_path());
    ASSERT_EQ(::mkfifo(storeFile().c_str(), 0600), 0);
    log::Capture console;
    CoreDataService stack;
    std::atomic<bool> done{false};
    std::thread opening([&] {
        (void)stack.managedObjectContext();
        done = true;
    });
    const bool ended = test::waitUntil([&] { return done.load(); });
    // If the context is still stuck, opening and closing the FIFO's write end lets a reader
    // blocked on it return. The join can then finish and the failure is reported instead of the
    // test hanging.
    if (!ended) ::close(::open(storeFile().c_str(), O_WRONLY | O_NONBLOCK));  // lets a stuck reader go
    opening.join();
    ASSERT_TRUE(ended) << "the stack waited on the FIFO";
    EXPECT_TRUE(console.containsText("is no store file"));
    EXPECT_FALSE(stack.persistantStoreCoordinator().hasStore());
    EXPECT_TRUE(std::filesystem::is_fifo(storeFile())) << "kept";
}

TEST_F(CoreDataServiceTest, AnOlderStoreGainsTheNewColumnsAndKeepsItsRows) {
    std::filesystem::create_directories(storeFile().parent_path());
    sqlite3* db = nullptr;
    // Builds the AppError table with only four columns, with no primaryCta column and no
    // AppNotification table.
    ASSERT_EQ(sqlite3_open(storeFile().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE \"AppError\" (\"Z_PK\" INTEGER PRIMARY KEY AUTOINCREMENT, \"code\" INTEGER, "
                           "\"domain\" TEXT, \"message\" TEXT);"
                           "INSERT INTO \"AppError\" (\"code\", \"domain\", \"message\") VALUES (-99999, 'zevu', 'Error %d');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    CoreDataService stack;
    auto rows = all(stack, "AppError");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->integer("code"), -99999);
    EXPECT_EQ(rows[0]->string("message"), "Error %d");
    // The added column reads as nullopt for the old row. It can then be set and saved.
    EXPECT_EQ(rows[0]->string("primaryCta"), std::nullopt);
    rows[0]->setString("primaryCta", "Retry");
    stack.saveContext();
    EXPECT_FALSE(stack.managedObjectContext().hasChanges());
    // The entity that the older file lacked fetches empty without an error, which all() would
    // report.
    EXPECT_TRUE(all(stack, "AppNotification").empty());
}

TEST_F(CoreDataServiceTest, TheSharedStackSavesWhenTheApplicationQuits) {
    auto& shared = CoreDataService::shared();
    EXPECT_EQ(&shared, &CoreDataService::shared());
    auto e = shared.managedObjectContext().insertNewObject("AppError");
    e->setInteger("code", 997);
    // Emits the application's aboutToQuit signal directly, as a quit would. The shared stack must
    // save its pending insert in response.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_FALSE(shared.managedObjectContext().hasChanges());

    // A separate stack on the same file must find the row the shared stack saved.
    CoreDataService restarted;
    auto rows = all(restarted, "AppError");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->integer("code"), 997);
}
