// The store coordinator over one SQLite file: each entity a table, opened and migrated to the
// model, rows fetched and changes written in one transaction.
#include "state/CoreDataService.h"

#include <sqlite3.h>

#include <string>
#include <type_traits>
#include <variant>

#include "foundation/SharedLibrary.h"

namespace morvex {

namespace {

// libsqlite3, loaded when the store is first opened rather than at start (SharedLibrary): the
// first window reads nothing from the store.
struct SQLiteLibrary {
    decltype(&::sqlite3_bind_double) sqlite3_bind_double = nullptr;
    decltype(&::sqlite3_bind_int) sqlite3_bind_int = nullptr;
    decltype(&::sqlite3_bind_int64) sqlite3_bind_int64 = nullptr;
    decltype(&::sqlite3_bind_null) sqlite3_bind_null = nullptr;
    decltype(&::sqlite3_bind_text) sqlite3_bind_text = nullptr;
    decltype(&::sqlite3_busy_timeout) sqlite3_busy_timeout = nullptr;
    decltype(&::sqlite3_close_v2) sqlite3_close_v2 = nullptr;
    decltype(&::sqlite3_column_bytes) sqlite3_column_bytes = nullptr;
    decltype(&::sqlite3_column_double) sqlite3_column_double = nullptr;
    decltype(&::sqlite3_column_int64) sqlite3_column_int64 = nullptr;
    decltype(&::sqlite3_column_text) sqlite3_column_text = nullptr;
    decltype(&::sqlite3_column_type) sqlite3_column_type = nullptr;
    decltype(&::sqlite3_errmsg) sqlite3_errmsg = nullptr;
    decltype(&::sqlite3_exec) sqlite3_exec = nullptr;
    decltype(&::sqlite3_extended_errcode) sqlite3_extended_errcode = nullptr;
    decltype(&::sqlite3_finalize) sqlite3_finalize = nullptr;
    decltype(&::sqlite3_free) sqlite3_free = nullptr;
    decltype(&::sqlite3_last_insert_rowid) sqlite3_last_insert_rowid = nullptr;
    decltype(&::sqlite3_open_v2) sqlite3_open_v2 = nullptr;
    decltype(&::sqlite3_prepare_v2) sqlite3_prepare_v2 = nullptr;
    decltype(&::sqlite3_step) sqlite3_step = nullptr;
};

// The table is built on the first call only, under the language's guarantee that a function-local
// static is initialised once even when several threads call at the same time; every later call
// returns that same table. Each symbol is looked up before library.require() runs.
const SQLiteLibrary& sqlite() {
    static const SQLiteLibrary table = [] {
        SQLiteLibrary t;
        SharedLibrary library("libsqlite3.so.0");
        MORVEX_FIND_FUNCTION(library, t, sqlite3_bind_double);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_bind_int);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_bind_int64);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_bind_null);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_bind_text);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_busy_timeout);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_close_v2);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_column_bytes);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_column_double);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_column_int64);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_column_text);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_column_type);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_errmsg);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_exec);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_extended_errcode);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_finalize);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_free);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_last_insert_rowid);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_open_v2);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_prepare_v2);
        MORVEX_FIND_FUNCTION(library, t, sqlite3_step);
        library.require();
        return t;
    }();
    return table;
}

// Maps an attribute type to the column type declared in CREATE TABLE and ALTER TABLE. Integer64
// and Boolean share INTEGER, Double and Date share REAL. A value outside the listed cases falls
// through to BLOB.
const char* columnType(AttributeType t) {
    switch (t) {
        case AttributeType::String: return "TEXT";
        case AttributeType::Integer64:
        case AttributeType::Boolean: return "INTEGER";
        case AttributeType::Double:
        case AttributeType::Date: return "REAL";
    }
    return "BLOB";
}

// Quotes an identifier and doubles any embedded quote, so names with spaces, quotes or SQL
// keywords still parse. For example, a"b becomes "a""b".
std::string sqlName(std::string_view identifier) {
    std::string out = "\"";
    for (char c : identifier) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Finalizes its statement on scope exit, so every early return in the callers releases what
// sqlite3_prepare_v2 made. A statement that was never prepared stays null, and finalizing null
// does nothing in SQLite.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite().sqlite3_finalize(stmt); }
};

// With no handle, as after a failed open that yields none, the code falls back to SQLITE_ERROR and
// the message to "no database".
Error sqliteError(sqlite3* db, std::string_view what) {
    int code = db ? sqlite().sqlite3_extended_errcode(db) : SQLITE_ERROR;
    std::string message = std::string(what) + ": " + (db ? sqlite().sqlite3_errmsg(db) : "no database");
    return Error(kStoreErrorDomain, code, message);
}

// sqlite3_exec allocates the error text. It is copied into the Error before sqlite3_free releases
// it, and a null message becomes "unknown error".
Result<void> exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite().sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "unknown error";
        sqlite().sqlite3_free(message);
        return fail(Error(kStoreErrorDomain, sqlite().sqlite3_extended_errcode(db), text));
    }
    return {};
}

// Returns SQLite's result code for the bind. Text is bound with SQLITE_TRANSIENT so SQLite keeps
// its own copy past the string's lifetime. A bool is bound as 0 or 1, and the last branch binds
// secondsSince1970 as a REAL, which columnValue reads back into a Date.
int bindValue(sqlite3_stmt* stmt, int index, const AttributeValue& v) {
    return std::visit(
        [&](const auto& x) -> int {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) return sqlite().sqlite3_bind_null(stmt, index);
            else if constexpr (std::is_same_v<T, std::string>)
                return sqlite().sqlite3_bind_text(stmt, index, x.data(), static_cast<int>(x.size()), SQLITE_TRANSIENT);
            else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite().sqlite3_bind_int64(stmt, index, x);
            else if constexpr (std::is_same_v<T, double>) return sqlite().sqlite3_bind_double(stmt, index, x);
            else if constexpr (std::is_same_v<T, bool>) return sqlite().sqlite3_bind_int(stmt, index, x ? 1 : 0);
            else return sqlite().sqlite3_bind_double(stmt, index, x.secondsSince1970);
        },
        v);
}

// A NULL column reads as monostate whatever the attribute type; this includes rows that predate a
// column added by migrate. Other values are read by the model's type, not the stored one, so
// SQLite's own conversions apply. A Boolean is true for any nonzero integer.
AttributeValue columnValue(sqlite3_stmt* stmt, int column, AttributeType type) {
    if (sqlite().sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::monostate{};
    switch (type) {
        case AttributeType::String: {
            auto text = reinterpret_cast<const char*>(sqlite().sqlite3_column_text(stmt, column));
            // sqlite3_column_bytes is called after sqlite3_column_text, so it gives the byte
            // length of that text. The explicit length keeps embedded NUL bytes.
            return std::string(text ? text : "", static_cast<std::size_t>(sqlite().sqlite3_column_bytes(stmt, column)));
        }
        case AttributeType::Integer64: return static_cast<std::int64_t>(sqlite().sqlite3_column_int64(stmt, column));
        case AttributeType::Double: return sqlite().sqlite3_column_double(stmt, column);
        case AttributeType::Boolean: return sqlite().sqlite3_column_int64(stmt, column) != 0;
        case AttributeType::Date: return Date{sqlite().sqlite3_column_double(stmt, column)};
    }
    return std::monostate{};
}

}  // namespace

// Opens nothing: until addPersistentStore succeeds, fetchRows and save fail with code 4.
PersistentStoreCoordinator::PersistentStoreCoordinator(const ManagedObjectModel& model) : model_(model) {}

PersistentStoreCoordinator::~PersistentStoreCoordinator() {
    if (db_) sqlite().sqlite3_close_v2(db_);
}

bool PersistentStoreCoordinator::hasStore() const {
    std::lock_guard lock(mutex_);
    return db_ != nullptr;
}

std::uint64_t PersistentStoreCoordinator::committedTransactions() const {
    std::lock_guard lock(mutex_);
    return committed_;
}

// One store per coordinator: a second call fails with code 3. The file is created if absent, and
// SQLITE_OPEN_FULLMUTEX serializes use of the handle across threads.
Result<void> PersistentStoreCoordinator::addPersistentStore(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    if (db_) return fail(Error(kStoreErrorDomain, 3, "a store has already been added"));
    sqlite3* db = nullptr;
    int rc = sqlite().sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        auto e = sqliteError(db, "cannot open " + file.string());
        // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed here. Closing
        // a null handle does nothing.
        sqlite().sqlite3_close_v2(db);
        return fail(e);
    }
    // Another connection's lock is waited on for up to 5000 ms before a statement gives up with
    // SQLITE_BUSY.
    sqlite().sqlite3_busy_timeout(db, 5000);
    // db_ is set before migrate because migrate works through it. On failure it is closed and
    // reset to null, so hasStore reports false and a later call may try again.
    db_ = db;
    if (auto r = migrate(); !r) {
        sqlite().sqlite3_close_v2(db_);
        db_ = nullptr;
        // The failing error keeps its domain and code; only the message gains the file path in
        // front.
        return fail(Error(r.error().domain, r.error().code, file.string() + ": " + r.error().message));
    }
    return {};
}

// Runs with mutex_ already held by addPersistentStore. It only creates tables and adds columns:
// existing columns are never dropped or retyped.
Result<void> PersistentStoreCoordinator::migrate() {
    // The first read also tells a file that is not a store; nothing is written to such a file.
    if (auto r = exec(db_, "SELECT count(*) FROM sqlite_master"); !r) return r;
    // BEGIN IMMEDIATE takes the write lock at once, so all creates and alters for the whole model
    // commit or roll back together.
    if (auto r = exec(db_, "BEGIN IMMEDIATE"); !r) return r;
    auto body = [&]() -> Result<void> {
        for (const auto& entity : model_.entities()) {
            // For an entity Server with name (String) and port (Integer64), this builds CREATE
            // TABLE IF NOT EXISTS "Server" (<key> INTEGER PRIMARY KEY AUTOINCREMENT, "name" TEXT,
            // "port" INTEGER). With AUTOINCREMENT, SQLite does not reuse the key of a deleted row.
            std::string create = "CREATE TABLE IF NOT EXISTS " + sqlName(entity.name) + " (" + sqlName(kStorePrimaryKey) +
                                 " INTEGER PRIMARY KEY AUTOINCREMENT";
            for (const auto& a : entity.attributes) create += ", " + sqlName(a.name) + " " + columnType(a.type);
            if (auto r = exec(db_, create + ")"); !r) return r;
            std::set<std::string> columns;
            Statement info;
            std::string pragma = "PRAGMA table_info(" + sqlName(entity.name) + ")";
            if (sqlite().sqlite3_prepare_v2(db_, pragma.c_str(), -1, &info.stmt, nullptr) != SQLITE_OK)
                return fail(sqliteError(db_, "cannot read the columns of " + entity.name));
            while (sqlite().sqlite3_step(info.stmt) == SQLITE_ROW)
                columns.insert(reinterpret_cast<const char*>(sqlite().sqlite3_column_text(info.stmt, 1)));
            for (const auto& a : entity.attributes) {
                if (columns.contains(a.name)) continue;
                auto alter = "ALTER TABLE " + sqlName(entity.name) + " ADD COLUMN " + sqlName(a.name) + " " + columnType(a.type);
                if (auto r = exec(db_, alter); !r) return r;
            }
        }
        return {};
    };
    // On failure the ROLLBACK result is ignored and the error from the body is the one returned.
    if (auto r = body(); !r) {
        (void)exec(db_, "ROLLBACK");
        return r;
    }
    return exec(db_, "COMMIT");
}

// Selects the key and then every attribute in the entity's order, ordered by key. values[i] of a
// row therefore belongs to entity.attributes[i], read from column i + 1.
Result<std::vector<PersistentStoreCoordinator::Row>> PersistentStoreCoordinator::fetchRows(
    const EntityDescription& entity) const {
    std::lock_guard lock(mutex_);
    if (!db_) return fail(Error(kStoreErrorDomain, 4, "the coordinator has no persistent store"));
    std::string sql = "SELECT " + sqlName(kStorePrimaryKey);
    for (const auto& a : entity.attributes) sql += ", " + sqlName(a.name);
    sql += " FROM " + sqlName(entity.name) + " ORDER BY " + sqlName(kStorePrimaryKey);
    Statement st;
    if (sqlite().sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.stmt, nullptr) != SQLITE_OK)
        return fail(sqliteError(db_, "cannot read " + entity.name));
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite().sqlite3_step(st.stmt)) == SQLITE_ROW) {
        Row row{sqlite().sqlite3_column_int64(st.stmt, 0), {}};
        for (std::size_t i = 0; i < entity.attributes.size(); ++i)
            row.values.push_back(columnValue(st.stmt, static_cast<int>(i + 1), entity.attributes[i].type));
        rows.push_back(std::move(row));
    }
    // The step loop stops on SQLITE_DONE or on an error. Anything but DONE fails the whole fetch,
    // and rows already read are dropped.
    if (rc != SQLITE_DONE) return fail(sqliteError(db_, "cannot read " + entity.name));
    return rows;
}

// Deletes, then updates, then inserts, all inside one BEGIN IMMEDIATE transaction. When all three
// lists are empty it returns success without a transaction and without counting a commit.
Result<void> PersistentStoreCoordinator::save(const std::vector<ManagedObjectPtr>& inserted,
                                              const std::vector<ManagedObjectPtr>& updated,
                                              const std::vector<ManagedObjectPtr>& deleted) {
    std::lock_guard lock(mutex_);
    if (!db_) return fail(Error(kStoreErrorDomain, 4, "the coordinator has no persistent store"));
    if (inserted.empty() && updated.empty() && deleted.empty()) return {};
    if (auto r = exec(db_, "BEGIN IMMEDIATE"); !r) return r;

    std::vector<std::int64_t> newIDs;
    auto body = [&]() -> Result<void> {
        // Rows are deleted by objectID. A key with no row still steps to SQLITE_DONE and is not an
        // error.
        for (const auto& object : deleted) {
            auto sql = "DELETE FROM " + sqlName(object->entityName()) + " WHERE " + sqlName(kStorePrimaryKey) + " = ?";
            Statement st;
            if (sqlite().sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.stmt, nullptr) != SQLITE_OK ||
                sqlite().sqlite3_bind_int64(st.stmt, 1, object->objectID()) != SQLITE_OK || sqlite().sqlite3_step(st.stmt) != SQLITE_DONE)
                return fail(sqliteError(db_, "cannot delete from " + object->entityName()));
        }
        // Each object's mutex is held while its changed_ and values_ are read. Only changed
        // attributes are written, and an object with none is skipped.
        for (const auto& object : updated) {
            std::lock_guard objectLock(object->mutex_);
            if (object->changed_.empty()) continue;
            const auto& attrs = object->entity_->attributes;
            std::string sql = "UPDATE " + sqlName(object->entityName()) + " SET ";
            bool first = true;
            for (auto i : object->changed_) {
                // Placeholders follow changed_'s iteration order and the key is bound last. For
                // example, changed_ {0, 2} gives SET "a0" = ?, "a2" = ? WHERE key = ?, bound at
                // indexes 1, 2 and 3.
                sql += (first ? "" : ", ") + sqlName(attrs[i].name) + " = ?";
                first = false;
            }
            sql += " WHERE " + sqlName(kStorePrimaryKey) + " = ?";
            Statement st;
            if (sqlite().sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.stmt, nullptr) != SQLITE_OK)
                return fail(sqliteError(db_, "cannot update " + object->entityName()));
            int index = 1;
            for (auto i : object->changed_) bindValue(st.stmt, index++, object->values_[i]);
            sqlite().sqlite3_bind_int64(st.stmt, index, object->objectID_);
            if (sqlite().sqlite3_step(st.stmt) != SQLITE_DONE) return fail(sqliteError(db_, "cannot update " + object->entityName()));
        }
        // Every attribute is inserted in model order. The new row's id is appended to newIDs, so
        // newIDs[i] belongs to inserted[i].
        for (const auto& object : inserted) {
            std::lock_guard objectLock(object->mutex_);
            const auto& attrs = object->entity_->attributes;
            std::string sql = "INSERT INTO " + sqlName(object->entityName()) + " (";
            std::string marks;
            for (std::size_t i = 0; i < attrs.size(); ++i) {
                sql += (i ? ", " : "") + sqlName(attrs[i].name);
                marks += i ? ", ?" : "?";
            }
            // An entity with no attributes would give the invalid "INSERT INTO t () VALUES ()", so
            // DEFAULT VALUES is used instead.
            sql = attrs.empty() ? "INSERT INTO " + sqlName(object->entityName()) + " DEFAULT VALUES"
                                : sql + ") VALUES (" + marks + ")";
            Statement st;
            if (sqlite().sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.stmt, nullptr) != SQLITE_OK)
                return fail(sqliteError(db_, "cannot insert into " + object->entityName()));
            for (std::size_t i = 0; i < attrs.size(); ++i) bindValue(st.stmt, static_cast<int>(i + 1), object->values_[i]);
            if (sqlite().sqlite3_step(st.stmt) != SQLITE_DONE) return fail(sqliteError(db_, "cannot insert into " + object->entityName()));
            newIDs.push_back(sqlite().sqlite3_last_insert_rowid(db_));
        }
        return {};
    };
    if (auto r = body(); !r) {
        (void)exec(db_, "ROLLBACK");
        return r;
    }
    // If COMMIT fails, a ROLLBACK is attempted and the commit's error is returned.
    if (auto r = exec(db_, "COMMIT"); !r) {
        (void)exec(db_, "ROLLBACK");
        return r;
    }
    // The counter and the inserted objects' ids change only after COMMIT succeeds, so a failed
    // save leaves every objectID_ as it was. By this point each inserted object has its id in
    // newIDs.
    ++committed_;
    for (std::size_t i = 0; i < inserted.size(); ++i) {
        std::lock_guard objectLock(inserted[i]->mutex_);
        inserted[i]->objectID_ = newIDs[i];
    }
    return {};
}

}  // namespace morvex
