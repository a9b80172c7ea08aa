/*
 * Keeps JSON documents and settings in SQLite through one connection, opened by the constructor
 * and closed by the destructor. Reads prepare a Statement, bind its values and step through the
 * rows. Writes do the same inside transaction(), which turns a nested call into a savepoint, so
 * put, remove, reorder and setSetting can also run inside a caller's transaction. SQLite errors
 * surface as EngineFailure, and that exception is what triggers the rollback.
 */
#include "store/library_store.hpp"

#include "core/engine.hpp"
#include "core/log.hpp"
#include "model/json.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace gl {

// Owns one prepared statement for the length of a scope. Parameters count from 1 and columns from
// 0, as in SQLite, and bind returns the object so that calls can be chained up to run().
class LibraryStore::Statement {
public:
    Statement(sqlite3 *db, const char *sql) : db_(db) {
        // A failed prepare leaves stmt_ null, so throwing here leaks nothing although the
        // destructor won't run.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw EngineFailure(std::string("library query failed: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int i, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite copy the text. setting() needs that: the key it binds is a
        // temporary that is gone before step() runs.
        check(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement &bind(int i, int64_t value) {
        check(sqlite3_bind_int64(stmt_, i, value));
        return *this;
    }
    Statement &bindNull(int i) {
        check(sqlite3_bind_null(stmt_, i));
        return *this;
    }
    // True while a row is available.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw EngineFailure(std::string("library query failed: ") + sqlite3_errmsg(db_));
    }
    void run() {
        while (step()) {
        }
    }
    std::string text(int column) const {
        const auto *p = sqlite3_column_text(stmt_, column);
        // The byte count is read after the text, since fetching the text may convert the value.
        // Using the count also keeps text with embedded zero bytes whole; NULL becomes an empty
        // string.
        return p ? std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }
    int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw EngineFailure(std::string("library query failed: ") + sqlite3_errmsg(db_));
    }
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

namespace {

nlohmann::json parseBody(const std::string &text, std::string_view kind, std::string_view id) {
    try {
        return model::parseJson(text);
    } catch (const model::FormatError &e) {
        throw EngineFailure("the library holds an unreadable " + std::string(kind) + " '" + std::string(id) + "': " +
                            e.what());
    }
}

} // namespace

LibraryStore::LibraryStore(const std::filesystem::path &file) {
    std::error_code ec;
    // A bare file name has an empty parent path and needs no directory.
    if (!file.parent_path().empty()) std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) throw EngineFailure("cannot open the library: cannot create " + file.parent_path().string() + ": " + ec.message());
    const int rc = sqlite3_open_v2(file.string().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails; it carries the message and
        // must still be closed. Without one, the text comes from the result code.
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw EngineFailure("cannot open the library: " + message);
    }
    // Waits up to 2000 ms for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db_, 2000);
    try {
        // A file that is not a database fails here, before anything is written to it.
        {
            Statement check(db_, "PRAGMA quick_check");
            // A sound database yields the single row "ok"; otherwise the rows describe problems,
            // and the first one is quoted.
            if (check.step() && check.text(0) != "ok")
                throw EngineFailure("the database is damaged (" + check.text(0) + ")");
        }
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA foreign_keys=ON");
        transaction([this] {
            exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
            exec("CREATE TABLE IF NOT EXISTS documents(kind TEXT NOT NULL, id TEXT NOT NULL, position INTEGER NOT NULL,"
                 " body TEXT NOT NULL, PRIMARY KEY(kind, id))");
            exec("CREATE INDEX IF NOT EXISTS documents_order ON documents(kind, position)");
            Statement version(db_, "SELECT value FROM meta WHERE key = 'schema_version'");
            if (version.step()) {
                const std::string stored = version.text(0);
                // With kSchemaVersion at 1, a stored "2" throws, which also rolls back any table
                // created just above, while "1" passes.
                if (std::atoi(stored.c_str()) > kSchemaVersion)
                    throw EngineFailure("it was written by a newer version of GlimmerLoom (schema " + stored + ")");
            } else {
                Statement insert(db_, "INSERT INTO meta(key, value) VALUES('schema_version', ?1)");
                insert.bind(1, std::to_string(kSchemaVersion)).run();
            }
        });
    } catch (const EngineFailure &e) {
        // The destructor doesn't run for a constructor that throws, so the connection is closed
        // here.
        sqlite3_close(db_);
        db_ = nullptr;
        const std::string what = e.what();
        throw EngineFailure(what.rfind("cannot open the library", 0) == 0 ? what : "cannot open the library: " + what);
    }
}

LibraryStore::~LibraryStore() { sqlite3_close(db_); }

void LibraryStore::reportUnreadable(std::string_view kind, std::string_view id, std::string_view why) const {
    std::lock_guard lock(reportedMutex_);
    // The newline keeps pairs apart: without it, kind "ab" with id "c" and kind "a" with id "bc"
    // would share one key. The lock makes lookup and insertion one step, so two threads can't both
    // log the same document.
    if (!reported_.insert(std::string(kind) + '\n' + std::string(id)).second) return;
    logWarning({"skipping unreadable ", kind, " '", id, "': ", why});
}

void LibraryStore::exec(const char *sql) {
    char *error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before SQLite's buffer is freed.
        std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw EngineFailure("library query failed: " + message);
    }
}

// The outermost call opens the real transaction; deeper calls use savepoints named after the
// depth, nested1 inside it and nested2 inside that. Statements local to work are finalized when it
// returns, before COMMIT or RELEASE.
void LibraryStore::transaction(const std::function<void()> &work) {
    if (transactionDepth_ > 0) {
        // Nested: a savepoint of its own, so a failure inside undoes exactly its part, whatever
        // the outer work does with the failure.
        const std::string name = "nested" + std::to_string(transactionDepth_);
        exec(("SAVEPOINT " + name).c_str());
        ++transactionDepth_;
        try {
            work();
        } catch (...) {
            --transactionDepth_;
            // ROLLBACK TO undoes the changes but keeps the savepoint open, so RELEASE has to
            // follow. Calling sqlite3_exec directly ignores its result, so the original exception
            // is the one passed on.
            sqlite3_exec(db_, ("ROLLBACK TO " + name + "; RELEASE " + name).c_str(), nullptr, nullptr, nullptr);
            throw;
        }
        --transactionDepth_;
        exec(("RELEASE " + name).c_str());
        return;
    }
    // IMMEDIATE takes the write lock at the start, so a wait for another writer happens before
    // work has done anything.
    exec("BEGIN IMMEDIATE");
    transactionDepth_ = 1;
    try {
        work();
        // COMMIT sits inside the try, so a failed commit is rolled back as well.
        exec("COMMIT");
        transactionDepth_ = 0;
    } catch (...) {
        transactionDepth_ = 0;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::vector<LibraryStore::Document> LibraryStore::list(std::string_view kind) const {
    // rowid breaks ties, which keeps the order stable when two documents share a position.
    Statement q(db_, "SELECT id, body FROM documents WHERE kind = ?1 ORDER BY position, rowid");
    q.bind(1, kind);
    std::vector<Document> out;
    while (q.step()) {
        std::string id = q.text(0);
        try {
            out.emplace_back(id, model::parseJson(q.text(1)));
        } catch (const model::FormatError &e) {
            // Left in place untouched: one bad row must not hide the rest of its kind.
            reportUnreadable(kind, id, e.what());
        }
    }
    return out;
}

// Unlike list(), an unreadable body throws here; nullopt means only that no such row exists.
std::optional<nlohmann::json> LibraryStore::get(std::string_view kind, std::string_view id) const {
    Statement q(db_, "SELECT body FROM documents WHERE kind = ?1 AND id = ?2");
    q.bind(1, kind).bind(2, id);
    if (!q.step()) return std::nullopt;
    return parseBody(q.text(0), kind, id);
}

bool LibraryStore::contains(std::string_view kind, std::string_view id) const {
    Statement q(db_, "SELECT 1 FROM documents WHERE kind = ?1 AND id = ?2");
    q.bind(1, kind).bind(2, id);
    return q.step();
}

int64_t LibraryStore::nextPosition(std::string_view kind) const {
    // An empty kind gives -1 + 1 = 0; positions 0, 1 and 4 give 5. Gaps left by remove() stay
    // until reorder() renumbers the kind.
    Statement q(db_, "SELECT COALESCE(MAX(position), -1) + 1 FROM documents WHERE kind = ?1");
    q.bind(1, kind);
    q.step();
    return q.int64(0);
}

void LibraryStore::put(std::string_view kind, std::string_view id, const nlohmann::json &body) {
    // Serialized before the transaction opens, so a body that can't be dumped starts no write.
    const std::string text = body.dump();
    transaction([&] {
        Statement update(db_, "UPDATE documents SET body = ?3 WHERE kind = ?1 AND id = ?2");
        update.bind(1, kind).bind(2, id).bind(3, text).run();
        // SQLite counts matched rows even when the new body equals the old one, so zero means the
        // document is absent and the insert can't collide with it.
        if (sqlite3_changes(db_) > 0) return;
        Statement insert(db_, "INSERT INTO documents(kind, id, position, body) VALUES(?1, ?2, ?3, ?4)");
        insert.bind(1, kind).bind(2, id).bind(3, nextPosition(kind)).bind(4, text).run();
    });
}

bool LibraryStore::remove(std::string_view kind, std::string_view id) {
    bool removed = false;
    transaction([&] {
        Statement del(db_, "DELETE FROM documents WHERE kind = ?1 AND id = ?2");
        del.bind(1, kind).bind(2, id).run();
        removed = sqlite3_changes(db_) > 0;
    });
    return removed;
}

// Stored a, b, c, d with ids c, x, a, c becomes c, a, b, d at positions 0 to 3: x is unknown and
// the second c is already placed.
void LibraryStore::reorder(std::string_view kind, const std::vector<std::string> &ids) {
    transaction([&] {
        std::vector<std::string> current;
        {
            Statement q(db_, "SELECT id FROM documents WHERE kind = ?1 ORDER BY position, rowid");
            q.bind(1, kind);
            while (q.step()) current.push_back(q.text(0));
        }
        const std::unordered_set<std::string> known(current.begin(), current.end());
        std::unordered_set<std::string> placed;
        std::vector<std::string> order;
        for (const auto &id : ids)
            if (known.count(id) && placed.insert(id).second) order.push_back(id);
        // placed already holds the ids taken from the caller's list, so this appends just the
        // rest.
        for (const auto &id : current)
            if (placed.insert(id).second) order.push_back(id);
        for (size_t i = 0; i < order.size(); ++i) {
            Statement u(db_, "UPDATE documents SET position = ?3 WHERE kind = ?1 AND id = ?2");
            u.bind(1, kind).bind(2, order[i]).bind(3, static_cast<int64_t>(i)).run();
        }
    });
}

std::optional<std::string> LibraryStore::setting(std::string_view key) const {
    Statement q(db_, "SELECT value FROM meta WHERE key = ?1");
    // The prefix keeps settings apart from schema_version, which lives in the same table.
    q.bind(1, std::string("setting:") + std::string(key));
    if (!q.step()) return std::nullopt;
    return q.text(0);
}

// No value deletes the row, so setting() then returns nullopt; an empty string is stored and read
// back as such.
void LibraryStore::setSetting(std::string_view key, const std::optional<std::string> &value) {
    const std::string stored = std::string("setting:") + std::string(key);
    transaction([&] {
        if (value) {
            Statement q(db_, "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
            q.bind(1, stored).bind(2, *value).run();
        } else {
            Statement q(db_, "DELETE FROM meta WHERE key = ?1");
            q.bind(1, stored).run();
        }
    });
}

} // namespace gl
