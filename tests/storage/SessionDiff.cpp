/*
 * Builds, for one table, the row changes that SQLite's session extension reports between the
 * attached base schema and another schema. It converts them into the TableChanges map used by the
 * merge code, so tests can compare the merge's own diff against it. session_diff creates a session
 * on `side`, diffs the table against base, serializes the changeset and walks it row by row, using
 * to_value for each column. Each change is keyed by its first column, plus the second for
 * customer_custom_values, and tagged with the customer it belongs to.
 */
#include "SessionDiff.h"

#include "storage/Database.h"
#include "storage/DbError.h"
#include "storage/Statement.h"

#include <sqlite3.h>

#include <memory>

namespace kelvora::test {

namespace {

// Maps SQLite storage classes to SqlValue alternatives; NULL and any other type become monostate.
// Text and blobs are read with their byte counts rather than up to a terminator.
SqlValue to_value(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            return qint64(sqlite3_value_int64(v));
        case SQLITE_FLOAT:
            return sqlite3_value_double(v);
        case SQLITE_TEXT:
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                     sqlite3_value_bytes(v));
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
        default:
            return std::monostate{};
    }
}

// Returns 0 both for an absent value and for a value that is not an integer.
qint64 integer(const ChangeValue& value) {
    const qint64* i = value ? std::get_if<qint64>(&*value) : nullptr;
    return i ? *i : 0;
}

// Lets unique_ptr delete the session on every exit, including when check or the diff throws.
struct SessionDeleter {
    void operator()(sqlite3_session* s) const { sqlite3session_delete(s); }
};

}  // namespace

TableChanges session_diff(Database& db, const char* side, const QString& table, const QStringList& columns) {
    sqlite3_session* raw = nullptr;
    db.check(sqlite3session_create(db.handle(), side, &raw));
    std::unique_ptr<sqlite3_session, SessionDeleter> session(raw);
    const QByteArray name = table.toUtf8();
    db.check(sqlite3session_attach(raw, name.constData()));
    char* error = nullptr;
    // SQLite allocates the error text. It is freed before throwing, and the generic message for rc
    // is used when none was given.
    if (const int rc = sqlite3session_diff(raw, "base", name.constData(), &error); rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(error);
        throw DbError(message);
    }
    int size = 0;
    void* bytes = nullptr;
    db.check(sqlite3session_changeset(raw, &size, &bytes));
    // The changeset buffer is owned from here, so it is freed even if iteration throws.
    std::unique_ptr<void, void (*)(void*)> owned(bytes, sqlite3_free);

    TableChanges out;
    // An empty changeset means both tables hold the same rows, so no iterator is started.
    if (size == 0) return out;
    sqlite3_changeset_iter* it = nullptr;
    db.check(sqlite3changeset_start(&it, size, bytes));
    // Position of student_id among the caller's columns, used to find the owning customer in
    // tables not handled by name below.
    const int student_column = int(columns.indexOf(QStringLiteral("student_id")));
    while (sqlite3changeset_next(it) == SQLITE_ROW) {
        const char* tab = nullptr;
        int count = 0;
        int op = 0;
        int indirect = 0;
        sqlite3changeset_op(it, &tab, &count, &op, &indirect);
        RowChange change;
        change.op = op;
        change.old_values.resize(size_t(count));
        change.new_values.resize(size_t(count));
        for (int i = 0; i < count; ++i) {
            sqlite3_value* v = nullptr;
            // Inserts have no old values and deletes have no new ones. Those entries stay empty,
            // but both vectors keep `count` entries.
            if (op != SQLITE_INSERT && sqlite3changeset_old(it, i, &v) == SQLITE_OK && v)
                change.old_values[size_t(i)] = to_value(v);
            v = nullptr;
            if (op != SQLITE_DELETE && sqlite3changeset_new(it, i, &v) == SQLITE_OK && v)
                change.new_values[size_t(i)] = to_value(v);
        }
        // Inserts take the key from the new row; updates and deletes take it from the old row.
        const auto& key_values = op == SQLITE_INSERT ? change.new_values : change.old_values;
        RowKey key;
        key.id = integer(key_values[0]);
        // For customer_custom_values the first two columns form the key, and the first is also the
        // customer.
        if (table == QLatin1String("customer_custom_values")) {
            key.field = std::get<QString>(*key_values[1]);
            change.customer = key.id;
        } else if (table == QLatin1String("students")) {
            change.customer = key.id;
        } else if (const ChangeValue& sid = key_values[size_t(student_column)]; sid) {
            change.customer = integer(sid);
        } else {
            change.customer = db.query_integer(
                QStringLiteral("SELECT student_id FROM base.%1 WHERE id=?").arg(table).toStdString(), key.id);
        }
        out.emplace(key, std::move(change));
    }
    db.check(sqlite3changeset_finalize(it));
    return out;
}

}  // namespace kelvora::test
