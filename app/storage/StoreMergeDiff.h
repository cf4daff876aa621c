#pragma once

#include "storage/SqlValue.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace kelvora {

class Database;
class SqliteFilePages;

// A column's value in a change; nullopt where the change does not carry the column (the columns an
// update left alone).
using ChangeValue = std::optional<SqlValue>;

struct RowKey {
    qint64 id = 0;
    QString field;  // field_key of a custom value; "" elsewhere
    bool operator<(const RowKey& o) const { return id != o.id ? id < o.id : field < o.field; }
    bool operator==(const RowKey& o) const { return id == o.id && field == o.field; }
};

// One row's change against the common base, in the form of SQLite's changesets: an insertion
// carries every new value, a deletion every old one, an update the old values of its key and of
// the columns it changed and the new values of those columns.
struct RowChange {
    int op = 0;  // SQLITE_INSERT, SQLITE_UPDATE, SQLITE_DELETE
    std::vector<ChangeValue> old_values;
    std::vector<ChangeValue> new_values;
    qint64 customer = 0;

    // The value after the change (a deletion gives none).
    const ChangeValue& after(int column) const { return new_values[size_t(column)]; }
};

using TableChanges = std::map<RowKey, RowChange>;

struct TableDiff {
    TableChanges this_pc;
    TableChanges other_pc;
};

// The three versions' files, read as stored to skip the rows on pages they still share.
struct VersionFiles {
    const SqliteFilePages* base = nullptr;
    const SqliteFilePages* here = nullptr;
    const SqliteFilePages* there = nullptr;
};

// Both PCs' changes to `table` against the state they started from. `db`'s main database is the
// other PC's, with the base attached as "base" and this PC's as "local"; `columns` are the table's
// columns in order. Each row is compared column by column (type and bytes). With `files`, a table
// keyed by its rowid reads only the rows on leaf pages the three files do not share; otherwise,
// one pass over the three versions in key order: three table scans, not a look-up per row.
// Throws DbError when the three versions' columns differ, rows do not come in key order or a
// file's pages do not parse.
TableDiff diff_table_three_way(Database& db, const QString& table, const QStringList& columns,
                               const VersionFiles* files = nullptr);

}  // namespace kelvora
