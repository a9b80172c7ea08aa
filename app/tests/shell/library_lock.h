// Holds the write lock of the engine's library from a second connection, as another
// program working on the same library would: while it lives, every engine write waits
// out its busy timeout and then fails with the engine's "database is locked" message.
#pragma once

#include <QString>

#include <sqlite3.h>

namespace gl::test {

class LibraryLock {
public:
    explicit LibraryLock(const QString &dataDir) {
        const QByteArray file = (dataDir + QStringLiteral("/library.sqlite")).toUtf8();
        if (sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            locked_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~LibraryLock() {
        if (locked_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    LibraryLock(const LibraryLock &) = delete;
    LibraryLock &operator=(const LibraryLock &) = delete;
    bool isLocked() const { return locked_; }

private:
    sqlite3 *db_ = nullptr;
    bool locked_ = false;
};

} // namespace gl::test
