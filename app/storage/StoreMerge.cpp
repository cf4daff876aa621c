/*
 * Merges two PCs' edits of the customer database by a three-way comparison. The connection passed
 * in holds the other PC's version as schema main and receives the result; the common starting
 * point is attached as base and this PC's version as local. The constructor attaches both, diffs
 * every table in two threads, sorts the customer ids each side deleted, added or touched, and from
 * these builds the conflicts and change counts of the plan. apply() then takes one MergeSide per
 * conflict and writes this PC's changes into main inside one transaction, renumbering colliding
 * new ids and listing the photo and attachment files that must move. detach(), which the
 * destructor also runs, removes the two attached schemas.
 */
#include "storage/StoreMerge.h"

#include "shell/FileNames.h"
#include "storage/Database.h"
#include "storage/DbError.h"
#include "storage/SqliteFilePages.h"
#include "storage/Statement.h"
#include "storage/Storage.h"
#include "storage/StoreMergeDiff.h"
#include "storage/TextNormalizers.h"

#include <sqlite3.h>

#include <QSet>

#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <set>

namespace kelvora {

namespace {

// Table names serve both as map keys and as text spliced into SQL; every table name that reaches
// SQL in this code comes from these constants.
const QString kStudents = QStringLiteral("students");
const QString kCustom = QStringLiteral("customer_custom_values");
// The order of writing: parents before children.
const QStringList kTables = {kStudents, kCustom, QStringLiteral("contacts"), QStringLiteral("lessons"),
                             QStringLiteral("payments"), QStringLiteral("customer_images")};
// The tables whose rows are keyed by an integer id, which apply() may renumber; custom values are
// keyed by student and field instead, so they are left out.
const QStringList kIdTables = {kStudents, QStringLiteral("contacts"), QStringLiteral("lessons"),
                               QStringLiteral("payments"), QStringLiteral("customer_images")};
// Kept in step with other columns or with the time of writing: never a question of their own.
const QSet<QString> kDerived = {QStringLiteral("phone"),         QStringLiteral("name_norm"),
                                QStringLiteral("phone_home_norm"), QStringLiteral("phone_mobile_norm"),
                                QStringLiteral("email_norm"),     QStringLiteral("updated_at"),
                                QStringLiteral("created_at")};
// The students columns holding relative file paths; when a customer is renumbered, moved_path
// rewrites those under its old folder.
const QStringList kPhotoColumns = {QStringLiteral("profile_photo"), QStringLiteral("profile_photo2"),
                                   QStringLiteral("profile_photo3"), QStringLiteral("profile_photo4")};

// Turns a change value into text for the conflict lists and for the updated_at comparisons. An
// unset value, and any stored type other than text, integer or real (a blob or NULL), gives an
// empty string.
QString display(const ChangeValue& value) {
    if (!value) return {};
    if (const auto* t = std::get_if<QString>(&*value)) return *t;
    if (const auto* i = std::get_if<qint64>(&*value)) return QString::number(*i);
    if (const auto* d = std::get_if<double>(&*value)) return QString::number(*d);
    return {};
}

// This PC's database is in WAL mode and read by several connections at once (the close's own
// check among them); their brief locks are waited for, not taken as failures.
constexpr const char* kWaitForLocks = "PRAGMA busy_timeout = 10000";

// Every page of the compared databases is read at least once: mapped, and cached generously.
constexpr const char* kReadFast =
    "PRAGMA main.mmap_size = 536870912; PRAGMA base.mmap_size = 536870912; PRAGMA local.mmap_size = 536870912; "
    "PRAGMA main.cache_size = -131072; PRAGMA base.cache_size = -131072; PRAGMA local.cache_size = -131072";

// True when this PC's database file holds every committed change, so that its pages can be read as
// stored: nothing is left in the write-ahead log that the file lacks.
bool holds_every_change(Database& db) {
    // PASSIVE copies what it can without waiting for readers. The row reports busy, the frames in
    // the log and how many were copied; log is -1 when the file is not in WAL mode, which also
    // counts as complete.
    Statement st(db, "PRAGMA local.wal_checkpoint(PASSIVE)");
    if (!st.step()) return false;
    const qint64 log = st.integer("log");
    return st.integer("busy") == 0 && (log == -1 || log == st.integer("checkpointed"));
}

void attach_versions(Database& db, const QString& base_path, const QString& this_pc_path) {
    db.exec(kWaitForLocks);
    db.execute("ATTACH DATABASE ? AS base", base_path);
    db.execute("ATTACH DATABASE ? AS local", this_pc_path);
    db.exec(kReadFast);
}

}  // namespace

// Working state of one merge: main's column lists, each side's row changes per table against base,
// and the customer ids derived from them. It sits behind a pointer, so apply() reads what the
// constructor built.
struct StoreMerge::Tables {
    std::map<QString, QStringList> columns;
    std::map<QString, TableChanges> this_pc;
    std::map<QString, TableChanges> other_pc;
    // Ids of students rows each side deleted. A customer found in both sets is gone everywhere and
    // raises no conflict.
    std::set<qint64> deleted_here, deleted_there;
    // Students this PC inserted. The other PC's rows under the same ids belong to a different
    // customer, so apply() never pairs them with these.
    std::set<qint64> added_here;
    // Owning customer ids of each side's students updates and of every change in the other tables.
    std::set<qint64> touched_here, touched_there;
    // (table, id) of each conflict → its index in plan().conflicts.
    std::map<std::pair<QString, qint64>, size_t> conflict_of;

    // Position of a column in main's list, or -1 when absent. For an unknown table, at() throws
    // std::out_of_range.
    int column(const QString& table, const QString& name) const {
        return int(columns.at(table).indexOf(name));
    }
};

namespace {

// Column names in main's declared order. The same order indexes the values of every side's row
// changes and the values insert_row writes.
QStringList table_columns(Database& db, const QString& table) {
    QStringList out;
    Statement st(db, QStringLiteral("PRAGMA main.table_info(%1)").arg(table).toStdString());
    while (st.step())
        out << st.text("name");
    return out;
}

}  // namespace

// A constructed merge already holds its conflicts and counts. A failure at any step propagates out
// of the constructor.
StoreMerge::StoreMerge(Database& merged, const QString& base_path, const QString& this_pc_path)
    : db_(merged), tables_(std::make_unique<Tables>()) {
    // attached_ is set only after both attaches have returned, so detach() drops them only when
    // both were made.
    attach_versions(db_, base_path, this_pc_path);
    attached_ = true;
    // The columns are read once, before the worker thread starts. Afterwards both threads only
    // read this map, so it needs no lock.
    for (const QString& table : kTables)
        tables_->columns[table] = table_columns(db_, table);
    // Most pages of the three files are still the same; rows on them need no reading.
    std::unique_ptr<SqliteFilePages> base_pages, here_pages, there_pages;
    VersionFiles files;
    try {
        // Pages are compared only when this PC's log is fully checkpointed into its file;
        // otherwise the file lacks changes and pages stays null. The third reader opens main's own
        // file, the other PC's version.
        if (holds_every_change(db_)) {
            base_pages = std::make_unique<SqliteFilePages>(base_path);
            here_pages = std::make_unique<SqliteFilePages>(this_pc_path);
            there_pages = std::make_unique<SqliteFilePages>(db_.path());
            files = {base_pages.get(), here_pages.get(), there_pages.get()};
        }
    } catch (const DbError&) {
        // Compared row by row.
    }
    // files.base is set only when all three readers opened. Otherwise the diff receives null and
    // compares rows.
    const VersionFiles* pages = files.base ? &files : nullptr;
    // The customers on one core, their histories on the other (a connection each): the two halves
    // take about as long.
    const QStringList first = {kStudents, kCustom};
    // Both threads insert into the this_pc and other_pc maps. The lock keeps those std::map
    // insertions apart, while each diff runs unlocked.
    std::mutex diffs;
    // The worker has its own connection to main's file, with both versions attached, because db_
    // is busy on this thread. Its lambda captures locals by reference, so rest.get() must be
    // reached before they go out of scope; that is why the first half's exception is caught rather
    // than let out.
    std::future<void> rest = std::async(std::launch::async, [&] {
        Database reader(db_.path());
        attach_versions(reader, base_path, this_pc_path);
        for (const QString& table : kTables) {
            if (first.contains(table)) continue;
            TableDiff diff = diff_table_three_way(reader, table, tables_->columns.at(table), pages);
            const std::lock_guard lock(diffs);
            tables_->this_pc[table] = std::move(diff.this_pc);
            tables_->other_pc[table] = std::move(diff.other_pc);
        }
        reader.exec("DETACH DATABASE base; DETACH DATABASE local;");
    });
    std::exception_ptr failed;
    try {
        for (const QString& table : first) {
            TableDiff diff = diff_table_three_way(db_, table, tables_->columns.at(table), pages);
            const std::lock_guard lock(diffs);
            tables_->this_pc[table] = std::move(diff.this_pc);
            tables_->other_pc[table] = std::move(diff.other_pc);
        }
    } catch (...) {
        failed = std::current_exception();
    }
    rest.get();  // rethrows its failure; a failure here waits for it first
    // When both halves fail, rest.get() has already thrown the worker's exception, so this
    // thread's is reported only when the worker succeeded.
    if (failed) std::rethrow_exception(failed);
    // Classifies both sides' changes by customer. A students delete or insert names the customer
    // itself. A students update, or any change in another table, marks its owning customer as
    // touched. Students inserts on the other PC go into no set.
    for (const auto& [side, deleted, touched] :
         {std::tuple{&tables_->this_pc, &tables_->deleted_here, &tables_->touched_here},
          std::tuple{&tables_->other_pc, &tables_->deleted_there, &tables_->touched_there}}) {
        for (const QString& table : kTables) {
            for (const auto& [key, change] : (*side)[table]) {
                if (table == kStudents && change.op == SQLITE_DELETE) {
                    deleted->insert(key.id);
                } else if (table == kStudents && change.op == SQLITE_INSERT) {
                    if (side == &tables_->this_pc) tables_->added_here.insert(key.id);
                } else if (table != kStudents || change.op == SQLITE_UPDATE) {
                    touched->insert(change.customer);
                }
            }
        }
    }
    // find_conflicts also fills conflict_of, through which apply() finds each choice.
    find_conflicts();
    count_changes();
}

// A destructor must not throw, so a failing detach is dropped here.
StoreMerge::~StoreMerge() {
    try {
        detach();
    } catch (const std::exception&) {
        // The connection is closed by its owner right after.
    }
}

// The flag is cleared before the DETACH runs, so the destructor does not try a failed DETACH
// again.
void StoreMerge::detach() {
    if (!attached_) return;
    attached_ = false;
    db_.exec("DETACH DATABASE base; DETACH DATABASE local;");
}

// Counts each side's changes for the plan. For example, a customer added on this PC with two
// custom values and one lesson counts as one customer added and one entry added. The custom values
// put the customer into the changed set, but the insert takes it out again.
void StoreMerge::count_changes() {
    for (const auto& [side, counts, deleted] :
         {std::tuple{&tables_->this_pc, &plan_.this_pc, &tables_->deleted_here},
          std::tuple{&tables_->other_pc, &plan_.other_pc, &tables_->deleted_there}}) {
        std::set<qint64> changed;
        for (const QString& table : kTables) {
            for (const auto& [key, change] : (*side)[table]) {
                if (table == kStudents) {
                    if (change.op == SQLITE_INSERT) ++counts->customers_added;
                    if (change.op == SQLITE_UPDATE) changed.insert(key.id);
                    if (change.op == SQLITE_DELETE) ++counts->customers_deleted;
                    continue;
                }
                // What went with a deleted customer is part of that deletion.
                if (deleted->count(change.customer)) continue;
                if (table == kCustom) {
                    changed.insert(change.customer);
                    continue;
                }
                const bool image = table == QLatin1String("customer_images");
                // Any operation that is neither an insert nor an update is counted as a deletion.
                int& n = change.op == SQLITE_INSERT   ? (image ? counts->images_added : counts->entries_added)
                         : change.op == SQLITE_UPDATE ? (image ? counts->images_changed : counts->entries_changed)
                                                      : (image ? counts->images_deleted : counts->entries_deleted);
                ++n;
            }
        }
        // A custom value of a new customer belongs to its addition.
        for (const auto& [key, change] : (*side)[kStudents])
            if (change.op == SQLITE_INSERT) changed.erase(key.id);
        counts->customers_changed = int(changed.size());
    }
}

// Builds plan_.conflicts in three groups, each conflict with a preset side. The groups are:
// customers deleted on one side and touched on the other; customers whose fields or custom values
// both PCs set differently; and entries both PCs changed, or that one changed and the other
// deleted.
void StoreMerge::find_conflicts() {
    Tables& t = *tables_;
    // The first of main, local and base that still has the customer gives the name, so a customer
    // deleted on one side can still be named. If none has it, the name is an empty string.
    const auto name_of = [&](qint64 customer) {
        for (const char* side : {"main", "local", "base"}) {
            const auto name =
                db_.query_text(QStringLiteral("SELECT name FROM %1.students WHERE id=?").arg(QLatin1String(side)).toStdString(),
                               customer);
            if (name) return *name;
        }
        return QString();
    };
    // The updated_at text in the given schema, or an empty string when that side has no row.
    const auto updated_at = [&](const char* side, qint64 customer) {
        return db_
            .query_text(QStringLiteral("SELECT updated_at FROM %1.students WHERE id=?").arg(QLatin1String(side)).toStdString(),
                        customer)
            .value_or(QString());
    };
    // The fields a side changed in a record, each against "" on the other side.
    const auto changed_fields = [&](const QString& table, const RowChange& change, bool this_side) {
        std::vector<MergeFieldDifference> out;
        const QStringList& columns = t.columns.at(table);
        for (int i = 0; i < columns.size(); ++i) {
            if (kDerived.contains(columns[i]) || columns[i] == QLatin1String("id")) continue;
            // An update lists only the columns it set, an insert lists them all, and a delete
            // lists none.
            if (change.op == SQLITE_UPDATE && !change.after(i)) continue;
            if (change.op == SQLITE_DELETE) continue;
            const QString v = display(change.after(i));
            out.push_back(this_side ? MergeFieldDifference{columns[i], v, {}} : MergeFieldDifference{columns[i], {}, v});
        }
        return out;
    };
    // The index is taken before push_back. It therefore equals the conflict's position in
    // plan_.conflicts, and so in the choices apply() receives.
    const auto add = [&](MergeConflict c) {
        t.conflict_of[{c.table, c.id}] = plan_.conflicts.size();
        plan_.conflicts.push_back(std::move(c));
    };

    // Customers: deleted on one side, changed on the other.
    for (const bool here_deleted : {true, false}) {
        const auto& deleted = here_deleted ? t.deleted_here : t.deleted_there;
        const auto& touched_opposite = here_deleted ? t.touched_there : t.touched_here;
        const auto& deleted_opposite = here_deleted ? t.deleted_there : t.deleted_here;
        for (const qint64 customer : deleted) {
            // Only a customer the opposite side touched is a conflict. One deleted on both sides
            // is simply gone.
            if (!touched_opposite.count(customer) || deleted_opposite.count(customer)) continue;
            MergeConflict c;
            c.kind = here_deleted ? MergeConflict::Kind::ThisPcDeleted : MergeConflict::Kind::OtherPcDeleted;
            c.table = kStudents;
            c.id = c.customer_id = customer;
            c.customer_name = name_of(customer);
            // The preset keeps the side that changed the customer, not the side that deleted it.
            c.preset = here_deleted ? MergeSide::OtherPc : MergeSide::ThisPc;
            const auto& changes = here_deleted ? t.other_pc : t.this_pc;
            // Students changes are keyed with an empty field. A customer touched only through
            // child rows has no students change and so gets no row fields.
            if (auto it = changes.at(kStudents).find({customer, {}}); it != changes.at(kStudents).end())
                c.fields = changed_fields(kStudents, it->second, !here_deleted);
            int entries = 0;
            for (const QString& table : kTables) {
                if (table == kStudents) continue;
                for (const auto& [key, change] : changes.at(table)) {
                    if (change.customer != customer) continue;
                    // Custom values are listed one by one as custom: plus the field key. Other
                    // child rows are only counted: three lessons and a payment give the single
                    // field entries with 4件の変更.
                    if (table == kCustom) {
                        const QString v = display(change.after(t.column(kCustom, QStringLiteral("value_text"))));
                        c.fields.push_back(here_deleted
                                               ? MergeFieldDifference{QStringLiteral("custom:") + key.field, {}, v}
                                               : MergeFieldDifference{QStringLiteral("custom:") + key.field, v, {}});
                    } else {
                        ++entries;
                    }
                }
            }
            if (entries > 0) {
                const QString text = QStringLiteral("%1件の変更").arg(entries);
                c.fields.push_back(here_deleted ? MergeFieldDifference{QStringLiteral("entries"), {}, text}
                                                : MergeFieldDifference{QStringLiteral("entries"), text, {}});
            }
            // Only the side that kept the customer has a time stamp to show.
            c.this_pc_updated_at = here_deleted ? QString() : updated_at("local", customer);
            c.other_pc_updated_at = here_deleted ? updated_at("main", customer) : QString();
            add(std::move(c));
        }
    }

    // Customers both PCs changed: the fields both changed to different values.
    std::map<qint64, std::vector<MergeFieldDifference>> customer_fields;
    const QStringList& student_columns = t.columns.at(kStudents);
    // Each students update present on both sides contributes the non-derived columns both set to
    // different values. A column only one side set, or both set alike, is merged without asking.
    for (const auto& [key, here] : t.this_pc.at(kStudents)) {
        if (here.op != SQLITE_UPDATE) continue;
        const auto there = t.other_pc.at(kStudents).find(key);
        if (there == t.other_pc.at(kStudents).end() || there->second.op != SQLITE_UPDATE) continue;
        for (int i = 0; i < student_columns.size(); ++i) {
            if (kDerived.contains(student_columns[i])) continue;
            const ChangeValue& a = here.after(i);
            const ChangeValue& b = there->second.after(i);
            if (a && b && *a != *b) customer_fields[key.id].push_back({student_columns[i], display(a), display(b)});
        }
    }
    const int value_column = t.column(kCustom, QStringLiteral("value_text"));
    for (const auto& [key, here] : t.this_pc.at(kCustom)) {
        const auto there = t.other_pc.at(kCustom).find(key);
        if (there == t.other_pc.at(kCustom).end()) continue;
        // A customer added here shares its id with a different customer of the other PC. A
        // customer deleted on either side was handled above. Neither case yields a custom-value
        // conflict.
        if (t.deleted_here.count(key.id) || t.deleted_there.count(key.id) || t.added_here.count(key.id)) continue;
        // A delete counts as setting the value to NULL. An update that left value_text alone is
        // not a competing change.
        const bool here_sets = here.op == SQLITE_DELETE || here.after(value_column);
        const bool there_sets = there->second.op == SQLITE_DELETE || there->second.after(value_column);
        if (!here_sets || !there_sets) continue;
        const ChangeValue a = here.op == SQLITE_DELETE ? ChangeValue(SqlValue()) : here.after(value_column);
        const ChangeValue b =
            there->second.op == SQLITE_DELETE ? ChangeValue(SqlValue()) : there->second.after(value_column);
        if (*a != *b)
            customer_fields[key.id].push_back({QStringLiteral("custom:") + key.field, display(a), display(b)});
    }
    // One conflict per customer holds both its row fields and its custom-value fields, so a single
    // choice settles them all.
    for (auto& [customer, fields] : customer_fields) {
        MergeConflict c;
        c.table = kStudents;
        c.id = c.customer_id = customer;
        c.customer_name = name_of(customer);
        c.fields = std::move(fields);
        c.this_pc_updated_at = updated_at("local", customer);
        c.other_pc_updated_at = updated_at("main", customer);
        // Compares the updated_at texts. The other PC is preset only when its text sorts after
        // this PC's, so equal or both-empty texts give ThisPc.
        c.preset = c.other_pc_updated_at > c.this_pc_updated_at ? MergeSide::OtherPc : MergeSide::ThisPc;
        add(std::move(c));
    }

    // Entries: changed on both, or changed on one and deleted on the other.
    for (const QString& table : kIdTables) {
        if (table == kStudents) continue;
        const QStringList& columns = t.columns.at(table);
        for (const auto& [key, here] : t.this_pc.at(table)) {
            const auto found = t.other_pc.at(table).find(key);
            if (found == t.other_pc.at(table).end()) continue;
            const RowChange& there = found->second;
            if (here.op == SQLITE_INSERT || there.op == SQLITE_INSERT) continue;  // renumbered instead
            if (t.deleted_here.count(here.customer) || t.deleted_there.count(here.customer)) continue;
            MergeConflict c;
            c.table = table;
            c.id = key.id;
            c.customer_id = here.customer;
            c.customer_name = name_of(here.customer);
            if (here.op == SQLITE_UPDATE && there.op == SQLITE_UPDATE) {
                for (int i = 0; i < columns.size(); ++i) {
                    if (kDerived.contains(columns[i])) continue;
                    const ChangeValue& a = here.after(i);
                    const ChangeValue& b = there.after(i);
                    if (a && b && *a != *b) c.fields.push_back({columns[i], display(a), display(b)});
                }
                // Updates to different columns, or to the same values, need no decision; apply()
                // merges them column by column.
                if (c.fields.empty()) continue;
                c.preset = MergeSide::ThisPc;
            } else if (here.op == SQLITE_UPDATE) {
                c.kind = MergeConflict::Kind::OtherPcDeleted;
                c.fields = changed_fields(table, here, true);
                c.preset = MergeSide::ThisPc;
            } else if (there.op == SQLITE_UPDATE) {
                c.kind = MergeConflict::Kind::ThisPcDeleted;
                c.fields = changed_fields(table, there, false);
                c.preset = MergeSide::OtherPc;
            } else {
                continue;  // deleted on both
            }
            add(std::move(c));
        }
    }
}

// Writes the merged result into main and returns the file moves the caller must perform; no file
// is moved here. choices holds one side per conflict, in the order of plan().conflicts.
std::vector<StoreMerge::FileMove> StoreMerge::apply(const std::vector<MergeSide>& choices) {
    Tables& t = *tables_;
    if (choices.size() != plan_.conflicts.size()) throw std::logic_error("one choice per conflict");
    const auto choice = [&](const QString& table, qint64 id) -> std::optional<MergeSide> {
        const auto it = t.conflict_of.find({table, id});
        if (it == t.conflict_of.end()) return std::nullopt;
        return choices[it->second];
    };

    // Committing and beginning afresh makes everything below one transaction, which the catch
    // rolls back whole on any failure.
    db_.commit();
    db_.begin();
    try {
        // renumbered_ is a member, so it is cleared to make a repeated apply() start with no
        // renumbering.
        renumbered_.clear();
        for (const QString& table : kIdTables) {
            // The highest id a schema has used: the larger of its AUTOINCREMENT sequence and its
            // current max(id).
            const auto seq = [&](const char* side) {
                const QString s = QLatin1String(side);
                return std::max(
                    db_.query_integer(
                        QStringLiteral("SELECT seq FROM %1.sqlite_sequence WHERE name=?").arg(s).toStdString(), table),
                    db_.query_integer(QStringLiteral("SELECT max(id) FROM %1.%2").arg(s, table).toStdString()));
            };
            const qint64 there = seq("main");
            // Rows inserted here with ids up to the other PC's highest get fresh ids above both
            // sides' highest. For example, with main at 120 and local at 115, this PC's new rows
            // 111 to 115 become 121 to 125. A new row here numbered above main's highest keeps its
            // id, and counting on from the larger high keeps renumbered ids clear of it.
            qint64 next = std::max(there, seq("local"));
            for (const auto& [key, change] : t.this_pc.at(table)) {
                if (change.op == SQLITE_INSERT && key.id <= there) renumbered_[table][key.id] = ++next;
            }
        }
        // Returns the new number of an id, or the id unchanged when it was not renumbered.
        const auto new_id = [&](const QString& table, qint64 id) {
            const auto& ids = renumbered_[table];
            const auto it = ids.find(id);
            return it == ids.end() ? id : it->second;
        };

        std::vector<FileMove> moves;
        // A renumbered customer's photo and attachment paths move to its new folders.
        const auto moved_path = [&](qint64 old_customer, const SqlValue& value) -> SqlValue {
            const auto* path = std::get_if<QString>(&value);
            const qint64 customer = new_id(kStudents, old_customer);
            if (!path || customer == old_customer) return value;
            for (const QString& area : {PHOTO_DIR_NAME, ATTACHMENT_DIR_NAME}) {
                const QString from = area + u'/' + customer_folder_name(old_customer) + u'/';
                if (!path->startsWith(from)) continue;
                const QString to = area + u'/' + customer_folder_name(customer) + u'/' + path->mid(from.size());
                moves.push_back({*path, to, false});
                return to;
            }
            return value;
        };

        // Inserts one value per column of main's list, in that order, with every column name
        // quoted. The values must follow the same order.
        const auto insert_row = [&](const QString& table, const std::vector<SqlValue>& values) {
            const QStringList& columns = t.columns.at(table);
            QStringList marks;
            for (qsizetype i = 0; i < columns.size(); ++i)
                marks << QStringLiteral("?");
            Statement st(db_, QStringLiteral("INSERT INTO main.%1(\"%2\") VALUES(%3)")
                                  .arg(table, columns.join(QStringLiteral("\",\"")), marks.join(u','))
                                  .toStdString());
            st.bind_all(SqlValues(values.begin(), values.end()));
            st.run();
        };
        // This PC's row as it is now, with renumbered ids.
        const auto copy_from_here = [&](const QString& table, const QString& where, qint64 id) {
            const QStringList& columns = t.columns.at(table);
            Statement st(db_, QStringLiteral("SELECT * FROM local.%1 WHERE %2=?").arg(table, where).toStdString());
            st.bind(1, id);
            // All rows are gathered before any insert, so the select has finished first. Types
            // other than integer, real, text and blob become NULL.
            std::vector<std::vector<SqlValue>> rows;
            while (st.step()) {
                std::vector<SqlValue> row;
                for (const QString& c : columns) {
                    const QVariant v = st.value(c.toStdString());
                    switch (v.typeId()) {
                        case QMetaType::LongLong: row.emplace_back(v.toLongLong()); break;
                        case QMetaType::Double: row.emplace_back(v.toDouble()); break;
                        case QMetaType::QString: row.emplace_back(v.toString()); break;
                        case QMetaType::QByteArray: row.emplace_back(v.toByteArray()); break;
                        default: row.emplace_back(std::monostate{}); break;
                    }
                }
                rows.push_back(std::move(row));
            }
            for (auto& row : rows) {
                // Column 0 must hold an integer id here, because std::get throws otherwise.
                // Custom-value rows keep their first column as read.
                if (table != kCustom) row[0] = new_id(table, std::get<qint64>(row[0]));
                insert_row(table, row);
            }
        };

        // Customers one side deleted.
        std::set<qint64> skip_here;  // customers whose changes here are settled as a whole
        // A customer deleted here is left out of the per-row pass below. With no conflict, because
        // the other PC left it alone, or with ThisPc chosen, it is deleted from main. With OtherPc
        // chosen, main's version stays.
        for (const qint64 customer : t.deleted_here) {
            skip_here.insert(customer);
            if (t.deleted_there.count(customer)) continue;
            if (choice(kStudents, customer).value_or(MergeSide::ThisPc) == MergeSide::ThisPc)
                db_.execute("DELETE FROM main.students WHERE id=?", customer);
        }
        // Deleted on the other PC but changed here: with ThisPc chosen, this PC's customer row and
        // all its rows in the other tables are copied back into main, parents first. Otherwise it
        // stays deleted.
        for (const qint64 customer : t.deleted_there) {
            if (!t.touched_here.count(customer) || t.deleted_here.count(customer)) continue;
            skip_here.insert(customer);
            if (choice(kStudents, customer) != MergeSide::ThisPc) continue;
            copy_from_here(kStudents, QStringLiteral("id"), customer);
            for (const QString& table : kTables)
                if (table != kStudents) copy_from_here(table, QStringLiteral("student_id"), customer);
        }

        std::set<qint64> recompute;
        // Tables go in kTables order, so a customer inserted here exists in main before its child
        // rows are inserted.
        for (const QString& table : kTables) {
            const QStringList& columns = t.columns.at(table);
            const int student_column = int(columns.indexOf(QStringLiteral("student_id")));
            const auto& theirs = t.other_pc.at(table);
            // Appends the key's values and returns its WHERE clause. Custom values are matched by
            // renumbered student and field, the others by id; only inserted rows ever get new ids.
            const auto where = [&](const RowKey& key, SqlValues& values) {
                if (table == kCustom) {
                    values.emplace_back(new_id(kStudents, key.id));
                    values.emplace_back(key.field);
                    return QStringLiteral(" WHERE student_id=? AND field_key=?");
                }
                values.emplace_back(key.id);
                return QStringLiteral(" WHERE id=?");
            };
            for (const auto& [key, here] : t.this_pc.at(table)) {
                if (skip_here.count(here.customer)) continue;
                const auto found = theirs.find(key);
                // The other PC's row of a customer new here is another customer's.
                const RowChange* there =
                    found == theirs.end() || t.added_here.count(here.customer) ? nullptr : &found->second;
                // The decision that covers this row when both sides touched it.
                const MergeSide decided =
                    choice(table == kCustom ? kStudents : table, key.id).value_or(MergeSide::ThisPc);
                if (here.op == SQLITE_INSERT) {
                    // A custom value both PCs inserted, settled for the other PC, stays as main
                    // has it. Otherwise main's row for that key is deleted first, so the key ends
                    // with a single row.
                    if (table == kCustom && there && decided == MergeSide::OtherPc) continue;
                    std::vector<SqlValue> values;
                    for (const ChangeValue& v : here.new_values)
                        values.push_back(v ? *v : SqlValue());
                    if (table == kCustom) {
                        values[0] = new_id(kStudents, key.id);
                        if (there) {
                            SqlValues w;
                            db_.execute_with(("DELETE FROM main.customer_custom_values" + where(key, w)).toStdString(), w);
                        }
                    } else {
                        values[0] = new_id(table, key.id);
                        // Both the id and the owning student_id take their new numbers, so the new
                        // rows of a renumbered customer point at its new id.
                        if (student_column >= 0) values[size_t(student_column)] = new_id(kStudents, here.customer);
                    }
                    const qint64 owner = here.customer;
                    if (table == kStudents) {
                        for (const QString& c : kPhotoColumns) {
                            const int i = int(columns.indexOf(c));
                            if (i >= 0) values[size_t(i)] = moved_path(owner, values[size_t(i)]);
                        }
                    } else if (table == QLatin1String("customer_images")) {
                        const int i = int(columns.indexOf(QStringLiteral("relative_path")));
                        values[size_t(i)] = moved_path(owner, values[size_t(i)]);
                    }
                    insert_row(table, values);
                    continue;
                }
                // A delete is skipped when the other PC's update was chosen over it, or when the
                // other PC deleted the row too. Otherwise it is carried out in main.
                if (here.op == SQLITE_DELETE) {
                    if (there && there->op == SQLITE_UPDATE && decided == MergeSide::OtherPc) continue;
                    if (there && there->op == SQLITE_DELETE) continue;
                    SqlValues w;
                    db_.execute_with(("DELETE FROM main." + table + where(key, w)).toStdString(), w);
                    continue;
                }
                // An update.
                if (there && there->op == SQLITE_DELETE) {
                    if (decided != MergeSide::ThisPc) continue;
                    if (table == kCustom) {
                        copy_from_here(table, QStringLiteral("rowid"),
                                       db_.query_integer("SELECT rowid FROM local.customer_custom_values "
                                                         "WHERE student_id=? AND field_key=?",
                                                         key.id, key.field));
                    } else {
                        copy_from_here(table, QStringLiteral("id"), key.id);
                    }
                    continue;
                }
                // Otherwise the columns this PC set are merged one by one. If this PC changed the
                // email and the other PC the address, both survive and nothing was asked. A column
                // both set differently follows the decision, except updated_at, which keeps the
                // later-sorting text, and derived columns, which are recomputed instead.
                QStringList sets;
                SqlValues values;
                for (int i = 0; i < columns.size(); ++i) {
                    const ChangeValue& mine = here.after(i);
                    // Column 0, and for custom values column 1 too, belong to the row's key and
                    // are never set.
                    if (!mine || i == 0 || (table == kCustom && i == 1)) continue;
                    const ChangeValue* other = there && there->after(i) ? &there->after(i) : nullptr;
                    SqlValue value = *mine;
                    if (other) {
                        if (*other == *mine) continue;
                        if (columns[i] == QLatin1String("updated_at")) {
                            if (display(*other) >= display(mine)) continue;
                        } else if (kDerived.contains(columns[i])) {
                            recompute.insert(here.customer);
                            continue;
                        } else if (decided != MergeSide::ThisPc) {
                            continue;
                        }
                        // A value written over the other PC's on a customer or custom row puts the
                        // customer on the recomputation list.
                        if (table == kStudents || table == kCustom) recompute.insert(here.customer);
                    }
                    sets << QStringLiteral("\"%1\"=?").arg(columns[i]);
                    values.push_back(value);
                }
                // Nothing is written when every column this PC set already matched, or was decided
                // for the other PC.
                if (sets.isEmpty()) continue;
                const QString sql = QStringLiteral("UPDATE main.%1 SET %2").arg(table, sets.join(u',')) + where(key, values);
                db_.execute_with(sql.toStdString(), values);
            }
        }

        // Normalised columns follow the merged values.
        for (const qint64 customer : recompute) {
            Statement st(db_, "SELECT name, phone, phone_home, phone_mobile, email FROM main.students WHERE id=?");
            st.bind(1, customer);
            if (!st.step()) continue;
            const QString home = st.text("phone_home").trimmed();
            const QString mobile = st.text("phone_mobile").trimmed();
            // The trimmed home number comes first, then the trimmed mobile, then the stored phone.
            // A blank home number with a mobile set gives the mobile.
            const QString phone = !home.isEmpty() ? home : !mobile.isEmpty() ? mobile : st.text("phone");
            db_.execute(
                "UPDATE main.students SET phone=?, name_norm=?, phone_home_norm=?, phone_mobile_norm=?, "
                "email_norm=? WHERE id=?",
                phone, normalize_name(st.text("name")), normalize_phone(home), normalize_phone(mobile),
                normalize_email(st.text("email")), customer);
        }

        // A file another row of the merged store names stays where it is; a copy moves. One pass
        // over the stored paths, however many files move.
        if (!moves.empty()) {
            // The move sources go into a temporary table whose primary key drops duplicates. A
            // single scan of all path columns in main then finds which are still named.
            db_.exec("CREATE TEMP TABLE merge_moved(path TEXT PRIMARY KEY) WITHOUT ROWID");
            {
                // Each statement lives in its own block, so it is finalised before the temporary
                // table is dropped.
                Statement add(db_, "INSERT OR IGNORE INTO temp.merge_moved(path) VALUES(?)");
                for (const FileMove& move : moves) {
                    add.reset();
                    add.bind(1, move.from);
                    add.run();
                }
            }
            QSet<QString> named;
            {
                Statement st(db_,
                             "SELECT DISTINCT path FROM (SELECT profile_photo AS path FROM main.students UNION ALL "
                             "SELECT profile_photo2 FROM main.students UNION ALL SELECT profile_photo3 FROM main.students "
                             "UNION ALL SELECT profile_photo4 FROM main.students UNION ALL SELECT relative_path FROM "
                             "main.customer_images) WHERE path IN temp.merge_moved");
                while (st.step())
                    named.insert(st.text("path"));
            }
            db_.exec("DROP TABLE temp.merge_moved");
            // A source still named by a row of the merged store keeps its file, so the move
            // becomes a copy.
            for (FileMove& move : moves)
                move.keep_source = named.contains(move.from);
        }

        // foreign_key_check returns a row for each row whose parent is missing. Any such row
        // aborts the merge, and the catch rolls everything back.
        if (Statement orphans(db_, "PRAGMA main.foreign_key_check"); orphans.step())
            throw DbError(QStringLiteral("統合したデータベースに持ち主のない行があります。"));
        // The moves are returned only after the commit, so the caller moves files only for a merge
        // that was stored.
        db_.commit();
        return moves;
    } catch (...) {
        // Undoes every write of this apply() before the error propagates.
        db_.rollback();
        throw;
    }
}

}  // namespace kelvora
