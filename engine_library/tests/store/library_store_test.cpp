/*
 * Runs the library store against a real SQLite file in a temporary directory that each test gets
 * for itself. Documents go in by kind and id, and the tests read them back through list, get and
 * contains, often from a second store opened on the same file, so that what is checked is what
 * reached the disk. Where a test needs a state the store would not write itself, it changes the
 * file over a raw SQLite connection or replaces its bytes. Stores are locals of the test bodies,
 * so they are closed before the directory is deleted.
 */
#include "core/engine.hpp"
#include "store/library_store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;

class LibraryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A random number in the name keeps test processes running at the same time out of each
        // other's directory.
        dir_ = fs::temp_directory_path() / ("gl-store-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path file() const { return dir_ / "library.sqlite"; }

    // Ids in the order the store lists them, which is how the tests observe both position and
    // membership.
    static std::vector<std::string> ids(const gl::LibraryStore &store, std::string_view kind) {
        std::vector<std::string> out;
        for (const auto &[id, body] : store.list(kind)) out.push_back(id);
        return out;
    }

    // A statement with ?1 bound to text, on a connection of its own, as a hand edit would.
    void writeBehindTheStore(const char *statement, const std::string &text) const {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file().string().c_str(), &db), SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, statement, -1, &stmt, nullptr), SQLITE_OK);
        // The length is passed explicitly, so SQLite takes the bytes as they are, even when they
        // are not valid UTF-8.
        sqlite3_bind_text(stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }

    fs::path dir_;
};

// The inner block closes the first store, so the checks read from the file. Scene 1 is put again
// after scene 2 and still lists first, with the new body; effect 1 shares its id without clashing,
// since kind and id together name a document.
TEST_F(LibraryStoreTest, PutKeepsPlaceOfReplacedDocumentsAndSurvivesReopen) {
    {
        gl::LibraryStore store(file());
        store.put("scene", "1", {{"name", "a"}});
        store.put("scene", "2", {{"name", "b"}});
        store.put("scene", "1", {{"name", "a2"}});
        store.put("effect", "1", {{"name", "other kind"}});
    }
    gl::LibraryStore store(file());
    EXPECT_EQ(ids(store, "scene"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(store.get("scene", "1")->at("name"), "a2");
    EXPECT_EQ(store.get("effect", "1")->at("name"), "other kind");
    EXPECT_FALSE(store.get("scene", "3"));
}

TEST_F(LibraryStoreTest, ReorderLosesNothing) {
    struct Case {
        const char *name;
        std::vector<std::string> request;
        std::vector<std::string> expected;
    };
    // Every case starts from a, b, c. For the request b, b, a the second b is dropped, and c,
    // which was not named, follows: b, a, c.
    const Case cases[] = {
        {"full order", {"c", "a", "b"}, {"c", "a", "b"}},
        {"missing ids keep their relative order after the listed", {"c"}, {"c", "a", "b"}},
        {"repeats count once", {"b", "b", "a"}, {"b", "a", "c"}},
        {"unknown ids are ignored", {"x", "c", "y"}, {"c", "a", "b"}},
        {"empty request keeps the order", {}, {"a", "b", "c"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's store went out of scope with its iteration, so the file can go and
        // positions start afresh.
        fs::remove(file());
        gl::LibraryStore store(file());
        for (const char *id : {"a", "b", "c"}) store.put("scene", id, nlohmann::json::object());
        store.reorder("scene", c.request);
        EXPECT_EQ(ids(store, "scene"), c.expected);
    }
}

TEST_F(LibraryStoreTest, FailedTransactionLeavesDataAsItWas) {
    gl::LibraryStore store(file());
    store.put("scene", "1", {{"name", "kept"}});
    // The exception must come out of transaction() to the caller, and both kinds of change must be
    // undone: the overwritten body and the newly added row.
    EXPECT_THROW(store.transaction([&] {
        store.put("scene", "1", {{"name", "lost"}});
        store.put("scene", "2", {{"name", "lost"}});
        throw gl::EngineFailure("midway");
    }),
                 gl::EngineFailure);
    EXPECT_EQ(ids(store, "scene"), std::vector<std::string>{"1"});
    EXPECT_EQ(store.get("scene", "1")->at("name"), "kept");
}

TEST_F(LibraryStoreTest, FailedNestedTransactionUndoesOnlyItsOwnPart) {
    gl::LibraryStore store(file());
    store.transaction([&] {
        store.put("scene", "outer", nlohmann::json::object());
        try {
            // The inner failure is caught within the outer transaction, which goes on and commits.
            // Undoing the inner part drops "inner" and also brings "outer" back at its old place,
            // ahead of "after".
            store.transaction([&] {
                store.put("scene", "inner", nlohmann::json::object());
                store.remove("scene", "outer");
                throw gl::EngineFailure("inner failed");
            });
        } catch (const gl::EngineFailure &) {
        }
        store.put("scene", "after", nlohmann::json::object());
    });
    EXPECT_EQ(ids(store, "scene"), (std::vector<std::string>{"outer", "after"}));
}

// A row edited by hand or written by a newer version: the rest of its kind is listed, the
// row stays as it was, and it is reported once however often it is listed.
TEST_F(LibraryStoreTest, UnreadableRowIsSkippedAndReportedOnce) {
    const char *bodies[] = {"not json", "{\"value\": ", "", "\xff\xfe", nullptr};
    // The null pointer ends the list.
    for (const char **body = bodies; *body; ++body) {
        SCOPED_TRACE(*body);
        fs::remove(file());
        {
            gl::LibraryStore store(file());
            for (const char *id : {"a", "b", "c"}) store.put("scene", id, {{"name", id}});
        }
        // No store is open during the edit; the one that must cope with the row is opened
        // afterwards.
        writeBehindTheStore("UPDATE documents SET body = ?1 WHERE id = 'b'", *body);
        gl::LibraryStore store(file());
        testing::internal::CaptureStderr();
        EXPECT_EQ(ids(store, "scene"), (std::vector<std::string>{"a", "c"}));
        EXPECT_EQ(ids(store, "scene"), (std::vector<std::string>{"a", "c"}));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("scene 'b'"), std::string::npos) << log;
        // The first and the last occurrence are the same one, so two listings gave one report.
        EXPECT_EQ(log.find("scene 'b'"), log.rfind("scene 'b'")) << log;
        // Asking for the row by id is an error, not an empty result: the document exists, as
        // contains() confirms, but cannot be read.
        EXPECT_THROW(store.get("scene", "b"), gl::EngineFailure);
        EXPECT_TRUE(store.contains("scene", "b"));
    }
}

TEST_F(LibraryStoreTest, RowNestedTooDeepIsSkipped) {
    gl::LibraryStore store(file());
    store.put("effect", "flat", nlohmann::json::object());
    // Brackets 300000 deep are balanced JSON, so it is the depth alone that gets the row skipped.
    // It is inserted while the store is open, and the next listing has to deal with it.
    writeBehindTheStore("INSERT INTO documents(kind, id, position, body) VALUES('effect', 'deep', 5, ?1)",
                        std::string(300000, '[') + std::string(300000, ']'));
    testing::internal::CaptureStderr();
    EXPECT_EQ(ids(store, "effect"), std::vector<std::string>{"flat"});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("nested deeper than 64"), std::string::npos);
}

TEST_F(LibraryStoreTest, RemoveAndSettings) {
    gl::LibraryStore store(file());
    store.put("scene", "1", nlohmann::json::object());
    // remove() tells whether there was something to remove, hence false the second time.
    EXPECT_TRUE(store.remove("scene", "1"));
    EXPECT_FALSE(store.remove("scene", "1"));
    EXPECT_FALSE(store.setting("active_scene"));
    store.setSetting("active_scene", "7");
    EXPECT_EQ(store.setting("active_scene"), "7");
    // Setting nullopt clears the value, and reading it then gives nothing, as before it was first
    // set.
    store.setSetting("active_scene", std::nullopt);
    EXPECT_FALSE(store.setting("active_scene"));
}

TEST_F(LibraryStoreTest, ValuesNeverChangeTheStatement) {
    gl::LibraryStore store(file());
    // Quotes, a semicolon and a comment mark have to come back unchanged, both as an id and inside
    // a body.
    const std::string hostile = "x'); DROP TABLE documents; --";
    store.put("scene", hostile, {{"name", hostile}});
    EXPECT_EQ(store.get("scene", hostile)->at("name"), hostile);
    EXPECT_EQ(ids(store, "scene"), std::vector<std::string>{hostile});
}

TEST_F(LibraryStoreTest, UnreadableFilesAreAnErrorAndStayUntouched) {
    struct Case {
        const char *name;
        std::string content;
    };
    // The second content needs its explicit length of 18: built from the bare literal, the string
    // would end at the first NUL, after 15 characters.
    const Case cases[] = {
        {"not a database", std::string("this is not a database at all, just some text that is long enough")},
        {"truncated header", std::string("SQLite format 3\0\x10\x00", 18)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(file(), std::ios::binary | std::ios::trunc);
            out << c.content;
        }
        try {
            gl::LibraryStore store(file());
            ADD_FAILURE() << "opened";
        } catch (const gl::EngineFailure &e) {
            // rfind from position 0 can only match at the start, so this checks the message's
            // prefix.
            EXPECT_EQ(std::string(e.what()).rfind("cannot open the library: ", 0), 0u) << e.what();
        }
        // Read back byte for byte, NULs included, to show that the failed open wrote nothing.
        std::ifstream in(file(), std::ios::binary);
        std::string back((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(back, c.content);
    }
}

// The first store creates the file with its schema and closes it; only then is there a version to
// raise.
TEST_F(LibraryStoreTest, NewerSchemaIsRefused) {
    {
        gl::LibraryStore store(file());
    }
    {
        // Written by a later version.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file().string().c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "UPDATE meta SET value = '99' WHERE key = 'schema_version'", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    EXPECT_THROW(gl::LibraryStore store(file()), gl::EngineFailure);
}

} // namespace
