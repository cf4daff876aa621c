#include "storage/SnapshotReaders.h"

#include "storage/DbError.h"

#include <sqlite3.h>

#include <QFileInfo>

namespace kelvora {

namespace {

bool busy(Database& db) {
    if (sqlite3_get_autocommit(db.handle()) == 0) return true;
    for (sqlite3_stmt* st = sqlite3_next_stmt(db.handle(), nullptr); st; st = sqlite3_next_stmt(db.handle(), st)) {
        if (sqlite3_stmt_busy(st)) return true;
    }
    return false;
}

}  // namespace

std::vector<std::unique_ptr<Database>> open_snapshot_readers(Database& db, int count) {
    std::vector<std::unique_ptr<Database>> readers;
    if (busy(db)) return readers;
    const char* file = sqlite3_db_filename(db.handle(), "main");
    if (!file || !*file || !QFileInfo(QString::fromUtf8(file)).isFile()) return readers;
    const QString path = QString::fromUtf8(file);
    try {
        // Holding the write lock while the readers start keeps any commit from falling between
        // them (in either journal mode); it fails at once when a write is under way.
        Database guard(path);
        guard.exec("BEGIN IMMEDIATE");
        for (int i = 0; i < count; ++i) {
            auto reader = std::make_unique<Database>(path);
            reader->exec("PRAGMA query_only = ON");
            // Sorts of whole tables stay in memory rather than going through temporary files.
            reader->exec("PRAGMA temp_store = MEMORY");
            reader->exec("BEGIN");
            // The read transaction, and with it the state read, starts at the first read.
            reader->query_integer("SELECT COUNT(*) FROM sqlite_master");
            readers.push_back(std::move(reader));
        }
        guard.exec("ROLLBACK");
    } catch (const DbError&) {
        readers.clear();
    }
    return readers;
}

}  // namespace kelvora
