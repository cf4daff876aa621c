/*
 * Wraps one SQLite connection and turns SQLite failures into DbError carrying SQLite's own
 * message. Statements are either run through sqlite3_exec, which can take several at once, or
 * through short-lived Statement objects that bind values and step. commit and rollback first ask
 * SQLite whether a transaction is open, so calling them with none open does nothing. Backups copy
 * this connection's main database into another Database.
 */
#include "storage/Database.h"

#include "storage/CustomerSearchIndex.h"
#include "storage/DbError.h"

#include <sqlite3.h>

namespace kelvora {

Database::Database(const QString& path) : path_(path) {
    // SQLITE_OPEN_NOMUTEX leaves the connection without SQLite's own serialisation, so it must not
    // be used from two threads at once.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still hand back a handle; its message is then the more specific one,
        // else the text for the bare code is used. The handle is closed either way.
        const QString message =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError(message);
    }
    // With extended codes off, results compare equal to the primary codes tested in check().
    sqlite3_extended_result_codes(db_, 0);
}

Database::~Database() {
    // The search's copy of this connection goes first, taking its hooks off while the connection
    // is still open; a later connection, even at the same address, starts afresh.
    CustomerSearchIndex::forget(*this);
    // Statements are owned by their Statement objects, which never outlive a command, so a
    // plain close suffices; close_v2 keeps us safe should one still be alive.
    sqlite3_close_v2(db_);
}

void Database::check(int rc) const {
    // SQLITE_ROW and SQLITE_DONE are how sqlite3_step succeeds, so check() can wrap both prepare
    // and step calls.
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) fail();
}

void Database::fail() const {
    throw DbError(QString::fromUtf8(sqlite3_errmsg(db_)));
}

void Database::exec(std::string_view sql) {
    const std::string text(sql);
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // sqlite3_exec allocates its message; it is copied into a QString before sqlite3_free
        // releases it.
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(db_));
        sqlite3_free(error);
        throw DbError(message);
    }
}

void Database::execute_with(std::string_view sql, const SqlValues& values) {
    Statement st(*this, sql);
    st.bind_all(values);
    st.run();
}

bool Database::in_transaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

void Database::begin() {
    exec("BEGIN");
}

void Database::commit() {
    if (in_transaction()) exec("COMMIT");
}

void Database::rollback() {
    if (in_transaction()) exec("ROLLBACK");
}

qint64 Database::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

void Database::backup_to(Database& target) {
    // A failed init records its error on the destination connection, hence target.fail().
    sqlite3_backup* backup = sqlite3_backup_init(target.handle(), "main", db_, "main");
    if (!backup) target.fail();
    // A page count of -1 copies everything in one step; finish always runs so the backup object is
    // released before any throw.
    const int rc = sqlite3_backup_step(backup, -1);
    const int finish_rc = sqlite3_backup_finish(backup);
    // The step's code is not stored on either connection, so its message comes from
    // sqlite3_errstr.
    if (rc != SQLITE_DONE) throw DbError(QString::fromUtf8(sqlite3_errstr(rc)));
    if (finish_rc != SQLITE_OK) target.fail();
}

void Database::backup_to_file(const QString& target_path) {
    // The target file is created if missing and closed when `target` leaves scope.
    Database target(target_path);
    backup_to(target);
}

QString Database::integrity_check() {
    Statement st(*this, "PRAGMA integrity_check");
    return st.step() ? first_column_text(st) : QString();
}

QString Database::first_column_text(const Statement& st) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), 0));
    // The byte count gives the exact length; a NULL column reads as a null QString.
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st.handle(), 0)) : QString();
}

qint64 Database::first_column_integer(const Statement& st) {
    // A NULL column reads as 0.
    return sqlite3_column_int64(st.handle(), 0);
}

}  // namespace kelvora
