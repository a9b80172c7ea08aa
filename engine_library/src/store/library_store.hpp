// The user's library on disk: one SQLite database in the engine's data directory
// holding JSON documents by kind (effects, effect mixes, colour schemes, scenes,
// devices, bindings ...) in a stored order, and a few settings. Every statement is
// prepared with bound values; every write is one transaction, so a failed write
// leaves the stored data as it was.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace gl {

class LibraryStore {
public:
    static constexpr int kSchemaVersion = 1;

    // Opens (or creates) the database. A corrupt or unreadable file, or one written by a
    // newer version, fails with EngineFailure("cannot open the library: ..."); the file
    // is left untouched.
    explicit LibraryStore(const std::filesystem::path &file);
    ~LibraryStore();
    LibraryStore(const LibraryStore &) = delete;
    LibraryStore &operator=(const LibraryStore &) = delete;

    using Document = std::pair<std::string, nlohmann::json>; // id, body

    // The readable documents of a kind in their stored order; an unreadable one is skipped
    // (and reported once).
    std::vector<Document> list(std::string_view kind) const;
    std::optional<nlohmann::json> get(std::string_view kind, std::string_view id) const;
    bool contains(std::string_view kind, std::string_view id) const;

    // Insert or replace; a new document goes last, a replaced one keeps its place.
    void put(std::string_view kind, std::string_view id, const nlohmann::json &body);
    // False when there was nothing to delete.
    bool remove(std::string_view kind, std::string_view id);
    // The listed ids first, in the given order (unknown ones ignored, repeats counted once),
    // then every unlisted document in its previous relative order.
    void reorder(std::string_view kind, const std::vector<std::string> &ids);

    std::optional<std::string> setting(std::string_view key) const;
    void setSetting(std::string_view key, const std::optional<std::string> &value);

    // Runs several writes as one transaction: all of them land or none. Nested inside another,
    // a failure undoes only the nested part (a savepoint) and is passed on.
    void transaction(const std::function<void()> &work);

    // One console line per unreadable document and session, however often it is listed.
    void reportUnreadable(std::string_view kind, std::string_view id, std::string_view why) const;

private:
    class Statement;
    void exec(const char *sql);
    int64_t nextPosition(std::string_view kind) const;

    sqlite3 *db_ = nullptr;
    int transactionDepth_ = 0;
    mutable std::mutex reportedMutex_;
    mutable std::unordered_set<std::string> reported_;
};

} // namespace gl
