/*
 * Turns the current row of a `Statement` into a `SqlRow`: a list of values plus a map from column
 * name to position. Rows read from one statement share one immutable map through a `shared_ptr`.
 * `set` copies that map before changing it, so the other rows keep theirs.
 */
#include "storage/SqlRow.h"

#include "storage/Statement.h"

#include <sqlite3.h>

namespace kelvora {

// If a result has two columns of the same name, `QHash::insert` replaces the earlier one, so the
// later column wins. Example: in "SELECT a.id, b.id", "id" maps to index 1.
std::shared_ptr<const SqlRow::Columns> SqlRow::columns_of(const Statement& st) {
    auto columns = std::make_shared<Columns>();
    const int n = sqlite3_column_count(st.handle());
    columns->reserve(n);
    for (int i = 0; i < n; ++i)
        columns->insert(QString::fromUtf8(sqlite3_column_name(st.handle(), i)), i);
    return columns;
}

SqlRow SqlRow::read(const Statement& st, std::shared_ptr<const Columns> columns) {
    SqlRow row;
    sqlite3_stmt* stmt = st.handle();
    const int n = sqlite3_column_count(stmt);
    row.values_.reserve(n);
    for (int i = 0; i < n; ++i) {
        // Integers are kept as `qint64`, floats as `double` and NULL as an invalid `QVariant`.
        // Text and blobs both fall to the default branch and become `QString`.
        switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                row.values_.append(QVariant::fromValue<qint64>(sqlite3_column_int64(stmt, i)));
                break;
            case SQLITE_FLOAT:
                row.values_.append(sqlite3_column_double(stmt, i));
                break;
            case SQLITE_NULL:
                row.values_.append(QVariant());
                break;
            default: {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                // The length is passed in bytes, so a value containing a zero byte is not cut
                // short there.
                row.values_.append(QString::fromUtf8(p, sqlite3_column_bytes(stmt, i)));
            }
        }
    }
    row.columns_ = std::move(columns);
    return row;
}

SqlRow SqlRow::from_statement(const Statement& st) {
    return read(st, columns_of(st));
}

SqlRow SqlRow::from_statement(const Statement& st, const SqlRow& earlier) {
    // A default-constructed `earlier` has no map, so the names are read from the statement
    // instead.
    return read(st, earlier.columns_ ? earlier.columns_ : columns_of(st));
}

std::vector<SqlRow> SqlRow::read_all(Statement& st) {
    std::vector<SqlRow> rows;
    std::shared_ptr<const Columns> columns;
    while (st.step()) {
        // The map is built at the first row and shared by all the rows after it. A statement with
        // no rows builds none and returns an empty vector.
        if (!columns) columns = columns_of(st);
        rows.push_back(read(st, columns));
    }
    return rows;
}

QVariant SqlRow::value(const QString& column) const {
    if (!columns_) return {};
    const auto it = columns_->constFind(column);
    return it == columns_->cend() ? QVariant() : values_.value(*it);
}

// When the column exists, only this row's value changes. Otherwise the shared map is copied,
// extended and swapped in. Example: rows share {id:0, name:1}; `set("extra", v)` on one row gives
// that row alone {id:0, name:1, extra:2}.
void SqlRow::set(const QString& column, const QVariant& value) {
    if (columns_) {
        if (const auto it = columns_->constFind(column); it != columns_->cend()) {
            values_[*it] = value;
            return;
        }
    }
    auto columns = columns_ ? std::make_shared<Columns>(*columns_) : std::make_shared<Columns>();
    columns->insert(column, int(values_.size()));
    values_.append(value);
    columns_ = std::move(columns);
}

qint64 SqlRow::id() const {
    return value(QStringLiteral("id")).toLongLong();
}

QString SqlRow::text(const QString& column) const {
    const QVariant v = value(column);
    // Both a missing column (invalid) and a NULL value give an empty string.
    if (!v.isValid() || v.isNull()) return QString();
    return v.toString();
}

}  // namespace kelvora
