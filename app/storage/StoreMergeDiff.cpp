/*
 * Finds, for one table, what each PC changed against the common base, with the three versions
 * attached to one connection as "base", "local" (this PC) and "main" (the other PC). When the file
 * pages of the three versions are given and the key is a single INTEGER column, leaf pages the
 * three files share are skipped and only the remaining rowids are looked up one by one. Otherwise
 * three Cursors walk the versions in primary key order and are merged like sorted streams. Each
 * key where a side differs from the base becomes a RowChange in this_pc or other_pc.
 */
#include "storage/StoreMergeDiff.h"

#include "storage/Database.h"
#include "storage/DbError.h"
#include "storage/SqliteFilePages.h"
#include "storage/Statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

namespace kelvora {

namespace {

// SQLite's order of storage classes: NULL, numbers, text, blobs.
int storage_rank(int type) {
    // Integers and floats share one rank so that they compare by numeric value; blobs, the only
    // other class a column can hold, rank last. Example: NULL < 5 < 'a' < any blob.
    switch (type) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            return 1;
        case SQLITE_TEXT:
            return 2;
        default:
            return 3;
    }
}

// The shorter prefix is compared first, and on a tie the shorter value sorts first: "ab" against
// "abc" gives memcmp 0 over 2 bytes, then -1. memcmp is skipped when either side is empty.
int compare_bytes(const void* a, int na, const void* b, int nb) {
    const int n = std::min(na, nb);
    const int c = n > 0 ? std::memcmp(a, b, size_t(n)) : 0;
    return c != 0 ? c : (na > nb) - (na < nb);
}

// A key value kept across a step, to check that rows come in key order.
struct KeyValue {
    // `type` tells which of the other fields holds the value; the bytes are copied because the
    // statement's buffer is gone after the next step.
    int type = SQLITE_NULL;
    qint64 integer = 0;
    double real = 0;
    std::string bytes;
};

// The order of ORDER BY under the BINARY collation, which key columns use.
int compare_values(int ta, qint64 ia, double da, const void* pa, int na, int tb, qint64 ib, double db,
                   const void* pb, int nb) {
    // Values of different ranks order by rank alone. Two integers compare exactly as 64-bit
    // values, a mixed pair as doubles (3 against 2.5 gives 1), and text or blobs by their raw
    // bytes, as BINARY does.
    const int ra = storage_rank(ta);
    const int rb = storage_rank(tb);
    if (ra != rb) return (ra > rb) - (ra < rb);
    // Two NULLs count as equal here.
    if (ra == 0) return 0;
    if (ra == 1) {
        if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) return (ia > ib) - (ia < ib);
        const double x = ta == SQLITE_INTEGER ? double(ia) : da;
        const double y = tb == SQLITE_INTEGER ? double(ib) : db;
        return (x > y) - (x < y);
    }
    return compare_bytes(pa, na, pb, nb);
}

// A view of one column of the current row: `bytes` points into the statement's own buffer and is
// valid only until the statement steps.
struct Column {
    int type;
    qint64 integer = 0;
    double real = 0;
    const void* bytes = nullptr;
    int size = 0;
};

Column read_column(sqlite3_stmt* st, int i) {
    // Only the type is set here; the switch fills the field that type uses.
    Column c{sqlite3_column_type(st, i)};
    switch (c.type) {
        case SQLITE_INTEGER:
            c.integer = sqlite3_column_int64(st, i);
            break;
        case SQLITE_FLOAT:
            c.real = sqlite3_column_double(st, i);
            break;
        case SQLITE_NULL:
            break;
        default:
            // Text too, without conversion: its UTF-8 bytes.
            c.bytes = sqlite3_column_blob(st, i);
            c.size = sqlite3_column_bytes(st, i);
            break;
    }
    return c;
}

// Equal as a changeset sees it: the same storage class and the same bytes.
bool same_column(sqlite3_stmt* a, sqlite3_stmt* b, int i) {
    // Differing storage classes count as a change, so integer 1 against float 1.0 is a change.
    // Floats are compared bit by bit: 0.0 and -0.0 differ.
    const int type = sqlite3_column_type(a, i);
    if (type != sqlite3_column_type(b, i)) return false;
    switch (type) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            return sqlite3_column_int64(a, i) == sqlite3_column_int64(b, i);
        case SQLITE_FLOAT: {
            const double x = sqlite3_column_double(a, i);
            const double y = sqlite3_column_double(b, i);
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        default: {
            const void* pa = sqlite3_column_blob(a, i);
            const int na = sqlite3_column_bytes(a, i);
            const void* pb = sqlite3_column_blob(b, i);
            const int nb = sqlite3_column_bytes(b, i);
            // The length check comes first; for empty values memcmp is not called.
            return na == nb && (na == 0 || std::memcmp(pa, pb, size_t(na)) == 0);
        }
    }
}

// Copies the column out of the statement, so the value outlives the next step; text is decoded
// with its byte length, and NULL becomes std::monostate.
SqlValue to_value(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
            return qint64(sqlite3_column_int64(st, i));
        case SQLITE_FLOAT:
            return sqlite3_column_double(st, i);
        case SQLITE_TEXT:
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                     sqlite3_column_bytes(st, i));
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)),
                              sqlite3_column_bytes(st, i));
        default:
            return std::monostate{};
    }
}

// One version's rows of a table, in key order.
class Cursor {
  public:
    Cursor(Database& db, const QString& schema, const QString& table, const std::vector<int>& key,
           const QString& order_by)
        : st_(db, QStringLiteral("SELECT * FROM %1.\"%2\" ORDER BY %3")
                      .arg(schema, table, order_by)
                      .toStdString()),
          key_(key),
          previous_(key.size()) {
        // Reads the first row at once, so at_end() and row() are valid right after construction.
        advance();
    }

    bool at_end() const { return at_end_; }
    sqlite3_stmt* row() const { return st_.handle(); }

    // Moves to the next row, and makes sure the order is the one compare_key() assumes: a merge of
    // streams in different orders would report rows as added and deleted that are neither.
    void advance() {
        at_end_ = !st_.step();
        if (at_end_) return;
        sqlite3_stmt* st = row();
        // The first row has nothing to follow, so it starts as in order (1). Later rows start at
        // 0, and the first key column that differs from the previous row decides. Example:
        // previous (1,'a'), next (1,'b'): 0, then 'b' against 'a' gives 1.
        int order = started_ ? 0 : 1;
        for (size_t k = 0; k < key_.size(); ++k) {
            const Column c = read_column(st, key_[k]);
            KeyValue& p = previous_[k];
            if (order == 0)
                order = compare_values(c.type, c.integer, c.real, c.bytes, c.size, p.type, p.integer, p.real,
                                       p.bytes.data(), int(p.bytes.size()));
            p.type = c.type;
            p.integer = c.integer;
            p.real = c.real;
            if (c.bytes) p.bytes.assign(static_cast<const char*>(c.bytes), size_t(c.size));
        }
        // Zero means a key equal to the previous one, negative a smaller one; both break the merge
        // and throw.
        if (order <= 0) throw DbError(QStringLiteral("行が主キーの順に読み出せませんでした。"));
        started_ = true;
    }

    // Both cursors must be on a row. Key columns are compared in key order, the first difference
    // decides, and 0 means the same key.
    int compare_key(const Cursor& other) const {
        for (const int i : key_) {
            const Column a = read_column(row(), i);
            const Column b = read_column(other.row(), i);
            if (const int c = compare_values(a.type, a.integer, a.real, a.bytes, a.size, b.type, b.integer,
                                             b.real, b.bytes, b.size))
                return c;
        }
        return 0;
    }

  private:
    Statement st_;
    std::vector<int> key_;
    // One entry per key column, holding the previous row's key.
    std::vector<KeyValue> previous_;
    bool at_end_ = true;
    bool started_ = false;
};

// The columns of `schema`.`table` in order; with `key`, the primary key's columns, and with `types`,
// each column's declared type.
QStringList column_names(Database& db, const char* schema, const QString& table,
                         std::vector<int>* key = nullptr, QStringList* types = nullptr) {
    // table_info gives the columns in declared order; `pk` is each column's 1-based position in
    // the primary key and 0 for the others. Sorting by it yields key order. Example: PRIMARY
    // KEY(student_id, field) with those columns at 0 and 2 gives key {0, 2}.
    QStringList out;
    std::vector<std::pair<qint64, int>> primary;
    Statement st(
        db, QStringLiteral("PRAGMA %1.table_info(\"%2\")").arg(QLatin1String(schema), table).toStdString());
    while (st.step()) {
        if (const qint64 pk = st.integer("pk"); pk > 0) primary.emplace_back(pk, int(out.size()));
        if (types) *types << st.text("type");
        out << st.text("name");
    }
    if (key) {
        std::sort(primary.begin(), primary.end());
        for (const auto& [pk, column] : primary)
            key->push_back(column);
    }
    return out;
}

uint32_t root_page(Database& db, const char* schema, const QString& table) {
    // The table's b-tree root page in that schema, needed to walk that file's pages.
    return uint32_t(
        db.query_integer(QStringLiteral("SELECT rootpage FROM %1.sqlite_master WHERE type='table' AND name=?")
                             .arg(QLatin1String(schema))
                             .toStdString(),
                         table));
}

// The rowids whose rows may differ between the versions: those on leaf pages that are not the
// same in all three files. nullopt when so many are that one ordered pass over all rows is cheaper
// (a database rewritten whole, say).
std::optional<std::vector<int64_t>> rows_to_compare(Database& db, const QString& table,
                                                    const VersionFiles& files) {
    const std::vector<SqliteFilePages::Leaf> base = files.base->table_leaves(root_page(db, "base", table));
    const std::vector<SqliteFilePages::Leaf> here = files.here->table_leaves(root_page(db, "local", table));
    const std::vector<SqliteFilePages::Leaf> there = files.there->table_leaves(root_page(db, "main", table));
    const auto pages_of = [](const std::vector<SqliteFilePages::Leaf>& leaves) {
        std::unordered_set<uint32_t> out;
        for (const auto& leaf : leaves)
            out.insert(leaf.page);
        return out;
    };
    const std::unordered_set<uint32_t> here_pages = pages_of(here);
    const std::unordered_set<uint32_t> there_pages = pages_of(there);
    std::unordered_set<uint32_t> same_here, same_there;
    std::vector<int64_t> rows;
    size_t total = 0;
    // A base leaf counts as kept on a side only when that side has a leaf at the same page number
    // and same_leaf finds it equal. Rowids of any base leaf not kept on both sides are collected.
    for (const auto& leaf : base) {
        total += leaf.rowids.size();
        const bool kept_here = here_pages.count(leaf.page) && files.base->same_leaf(*files.here, leaf.page);
        const bool kept_there =
            there_pages.count(leaf.page) && files.base->same_leaf(*files.there, leaf.page);
        if (kept_here) same_here.insert(leaf.page);
        if (kept_there) same_there.insert(leaf.page);
        if (!kept_here || !kept_there) rows.insert(rows.end(), leaf.rowids.begin(), leaf.rowids.end());
    }
    // Each side's leaves that matched no base leaf add their rowids too; leaves kept on both sides
    // add nothing, since there all three versions hold the same rows.
    for (const auto& [leaves, same] : {std::pair{&here, &same_here}, std::pair{&there, &same_there}})
        for (const auto& leaf : *leaves)
            if (!same->count(leaf.page)) rows.insert(rows.end(), leaf.rowids.begin(), leaf.rowids.end());
    // `total` counts the base's rows. Example: 8000 base rows give a limit of 2000 + 1000 = 3000
    // collected rowids, duplicates included.
    if (rows.size() > total / 4 + 1000) return std::nullopt;
    // A rowid can come from a base leaf and from a side's leaf, so the list is sorted and
    // duplicates dropped.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

}  // namespace

TableDiff diff_table_three_way(Database& db, const QString& table, const QStringList& columns,
                               const VersionFiles* files) {
    std::vector<int> key;
    QStringList types;
    // The key and declared types come from "main" only; the other two versions must have the same
    // column names in the same order as `columns`, or the call throws.
    if (column_names(db, "main", table, &key, &types) != columns ||
        column_names(db, "base", table) != columns || column_names(db, "local", table) != columns)
        throw DbError(QStringLiteral("%1: 列が一致しません").arg(table));
    // Rows of the three versions are matched only by key, so a table without one cannot be
    // compared.
    if (key.empty()) throw DbError(QStringLiteral("%1: 主キーがありません").arg(table));
    QStringList order;
    for (const int i : key)
        order << QStringLiteral("\"%1\"").arg(columns[i]);
    const QString order_by = order.join(u',');
    const bool custom = table == QLatin1String("customer_custom_values");
    const bool students = table == QLatin1String("students");
    const int student_column = int(columns.indexOf(QStringLiteral("student_id")));
    const int n = int(columns.size());
    TableDiff out;

    // A row of each version at one key; nullptr where a version has none.
    const auto record = [&](TableChanges& changes, sqlite3_stmt* before, sqlite3_stmt* after) {
        if (!before && !after) return;
        RowChange change;
        change.old_values.resize(size_t(n));
        change.new_values.resize(size_t(n));
        if (before && after) {
            bool changed = false;
            for (int i = 0; i < n; ++i) {
                if (same_column(before, after, i)) continue;
                change.old_values[size_t(i)] = to_value(before, i);
                change.new_values[size_t(i)] = to_value(after, i);
                changed = true;
            }
            // A row whose every column matches the base is not recorded.
            if (!changed) return;
            change.op = SQLITE_UPDATE;
            for (const int i : key)
                change.old_values[size_t(i)] = to_value(before, i);
        } else {
            // An insert or delete carries the whole row.
            change.op = before ? SQLITE_DELETE : SQLITE_INSERT;
            auto& values = before ? change.old_values : change.new_values;
            for (int i = 0; i < n; ++i)
                values[size_t(i)] = to_value(before ? before : after, i);
        }
        // Whose row it is: the base's owner unless the row is new.
        sqlite3_stmt* owner = before ? before : after;
        RowKey row_key;
        // The id is the first key column. For customer_custom_values the second key column becomes
        // the field, and the customer is the id, as for students. Other tables take the customer
        // from student_id, or 0 when the table has no such column.
        row_key.id = sqlite3_column_int64(owner, key[0]);
        if (custom) {
            row_key.field =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(owner, key[1])),
                                  sqlite3_column_bytes(owner, key[1]));
            change.customer = row_key.id;
        } else if (students) {
            change.customer = row_key.id;
        } else {
            change.customer = student_column >= 0 ? sqlite3_column_int64(owner, student_column) : 0;
        }
        changes.emplace(std::move(row_key), std::move(change));
    };
    const auto unchanged = [&](sqlite3_stmt* a, sqlite3_stmt* b) {
        for (int i = 0; i < n; ++i)
            if (!same_column(a, b, i)) return false;
        return true;
    };
    // Each side is compared with the base on its own. A row missing from the base or from that
    // side always reaches record(), which returns when both are missing. So a row only one side
    // has becomes that side's insert.
    const auto compare = [&](sqlite3_stmt* base, sqlite3_stmt* here, sqlite3_stmt* there) {
        if (!base || !here || !unchanged(base, here)) record(out.this_pc, base, here);
        if (!base || !there || !unchanged(base, there)) record(out.other_pc, base, there);
    };

    // Rows on leaf pages all three files share are the same in all three: only the others are read.
    const bool rowid_key =
        key.size() == 1 && types[key[0]].compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
    // Leaves list rowids, so page skipping needs a single INTEGER key, the key the lookups bind a
    // rowid to. If reading the pages throws DbError, or too many rows differ, every row is
    // compared in order below.
    if (files && rowid_key) {
        std::optional<std::vector<int64_t>> rows;
        try {
            rows = rows_to_compare(db, table, *files);
        } catch (const DbError&) {
            // Pages not as expected: every row is compared.
        }
        if (rows) {
            const QString sql = QStringLiteral("SELECT * FROM %1.\"%2\" WHERE \"%3\"=?");
            Statement base(db, sql.arg(QStringLiteral("base"), table, columns[key[0]]).toStdString());
            Statement here(db, sql.arg(QStringLiteral("local"), table, columns[key[0]]).toStdString());
            Statement there(db, sql.arg(QStringLiteral("main"), table, columns[key[0]]).toStdString());
            for (const int64_t rowid : *rows) {
                sqlite3_stmt* found[3] = {};
                Statement* versions[3] = {&base, &here, &there};
                for (int v = 0; v < 3; ++v) {
                    // Each statement is reset and rebound per rowid. The three are separate
                    // statements, so all three found rows stay readable during compare(); a
                    // version without the rowid stays nullptr.
                    versions[v]->reset();
                    versions[v]->bind(1, qint64(rowid));
                    if (versions[v]->step()) found[v] = versions[v]->handle();
                }
                compare(found[0], found[1], found[2]);
            }
            return out;
        }
    }

    // The ordered pass: in each round the lowest key among the cursors that still have rows is
    // found, and only the cursors on that key advance. Example: base and main at 5, local at 3
    // gives compare(nullptr, local row, nullptr), an insert for this PC, and only local advances.
    Cursor base(db, QStringLiteral("base"), table, key, order_by);
    Cursor here(db, QStringLiteral("local"), table, key, order_by);
    Cursor there(db, QStringLiteral("main"), table, key, order_by);
    while (!base.at_end() || !here.at_end() || !there.at_end()) {
        const Cursor* lowest = nullptr;
        for (const Cursor* c : {&base, &here, &there})
            if (!c->at_end() && (!lowest || c->compare_key(*lowest) < 0)) lowest = c;
        const auto at = [&](const Cursor& c) {
            return !c.at_end() && c.compare_key(*lowest) == 0 ? c.row() : nullptr;
        };
        sqlite3_stmt* in_base = at(base);
        sqlite3_stmt* in_here = at(here);
        sqlite3_stmt* in_there = at(there);
        compare(in_base, in_here, in_there);
        if (in_base) base.advance();
        if (in_here) here.advance();
        if (in_there) there.advance();
    }
    return out;
}

}  // namespace kelvora
