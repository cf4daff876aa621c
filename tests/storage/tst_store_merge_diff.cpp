// The merge's comparison of two PCs' databases with the state both started from, judged against
// SQLite's own session extension on the same three files.
#include "storage/Database.h"
#include "storage/DbError.h"
#include "storage/Schema.h"
#include "storage/SqliteFilePages.h"
#include "storage/StoreMergeDiff.h"

#include "SeedCustomers.h"
#include "SessionDiff.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <functional>

using namespace kelvora;
using namespace kelvora::test;

namespace {

// Checks diff_table_three_way, which compares the other PC's database (opened as main) and this
// PC's (attached as local) against their common start (attached as base), by matching each side's
// change list against what SQLite's session extension reports for the same files. ThreeVersions
// seeds a start file and copies it twice, edit changes one copy inside a transaction, random_edits
// makes seeded random changes, and difference names the first disagreement between two change
// lists. Each comparison runs once reading every row and once with SqliteFilePages supplied so
// that pages shared with the start can be skipped. Further tests cover edge cases, the page
// listing itself, and refusal when the column sets differ.
const QStringList kTables = {QStringLiteral("students"), QStringLiteral("customer_custom_values"),
                             QStringLiteral("contacts"), QStringLiteral("lessons"),
                             QStringLiteral("payments"), QStringLiteral("customer_images")};

QStringList columns_of(Database& db, const QString& table) {
    QStringList out;
    Statement st(db, QStringLiteral("PRAGMA main.table_info(%1)").arg(table).toStdString());
    while (st.step())
        out << st.text("name");
    return out;
}

// An empty optional means the change records no value for that column, which differs from SQL NULL
// (monostate). A blob is shown as hex, so the single byte 0x31 prints as "blob 31". Anything that
// is not int, real or text is read as a QByteArray by std::get.
QString describe(const ChangeValue& v) {
    if (!v) return QStringLiteral("(none)");
    if (std::holds_alternative<std::monostate>(*v)) return QStringLiteral("NULL");
    if (const auto* i = std::get_if<qint64>(&*v)) return QStringLiteral("int %1").arg(*i);
    if (const auto* d = std::get_if<double>(&*v)) return QStringLiteral("real %1").arg(*d);
    if (const auto* t = std::get_if<QString>(&*v)) return QStringLiteral("text '%1'").arg(*t);
    return QStringLiteral("blob %1").arg(QString::fromLatin1(std::get<QByteArray>(*v).toHex()));
}

// The first difference between two change lists, "" when they are the same.
QString difference(const TableChanges& got, const TableChanges& expected) {
    // First pass: every expected change, keyed by id and field, must be in got with the same op,
    // customer and per-column old and new values.
    for (const auto& [key, want] : expected) {
        const auto it = got.find(key);
        const QString where = QStringLiteral("%1/%2").arg(key.id).arg(key.field);
        if (it == got.end()) return QStringLiteral("missing change of %1 (op %2)").arg(where).arg(want.op);
        const RowChange& have = it->second;
        if (have.op != want.op)
            return QStringLiteral("%1: op %2, expected %3").arg(where).arg(have.op).arg(want.op);
        if (have.customer != want.customer)
            return QStringLiteral("%1: customer %2, expected %3")
                .arg(where)
                .arg(have.customer)
                .arg(want.customer);
        // The loop runs to expected's old_values size and indexes got's old_values and new_values
        // with the same index, so both lists are taken to hold one entry per column.
        for (size_t i = 0; i < want.old_values.size(); ++i) {
            // ChangeValue comparison is exact, so int 1, text '1' and blob X'31' all count as
            // different values.
            if (have.old_values[i] != want.old_values[i])
                return QStringLiteral("%1: old column %2 %3, expected %4")
                    .arg(where)
                    .arg(i)
                    .arg(describe(have.old_values[i]), describe(want.old_values[i]));
            if (have.new_values[i] != want.new_values[i])
                return QStringLiteral("%1: new column %2 %3, expected %4")
                    .arg(where)
                    .arg(i)
                    .arg(describe(have.new_values[i]), describe(want.new_values[i]));
        }
    }
    // Second pass finds changes that got has and expected lacks. Because this pass runs second, a
    // missing change is reported before an extra one.
    for (const auto& [key, have] : got)
        if (!expected.count(key))
            return QStringLiteral("extra change of %1/%2 (op %3)").arg(key.id).arg(key.field).arg(have.op);
    // An empty string means the lists match; callers test it with isEmpty.
    return {};
}

// Three versions of one database in a temporary folder: the common start, this PC's, the other's.
struct ThreeVersions {
    // The folder and all three files are removed when the struct is destroyed. Members initialize
    // in declaration order, so dir exists before the paths are built from it.
    QTemporaryDir dir;
    QString base = dir.filePath(QStringLiteral("base.db"));
    QString local = dir.filePath(QStringLiteral("local.db"));
    QString other = dir.filePath(QStringLiteral("other.db"));

    // Customers 1..customers each get one lesson, one payment and one contact. Every 3rd also gets
    // a member number, every 5th an image, and every 7th a 3000-character memo long enough to need
    // overflow pages. For example, customer 21 gets both a member number and a long memo, and
    // customer 7's phone is padded to 03-1234-0007.
    explicit ThreeVersions(int customers) {
        {
            // The connection lives in an inner scope, so it is closed before the file is copied
            // and the copies hold the committed data.
            Database db(base);
            schema::create_tables(db);
            schema::create_indexes(db);
            // All inserts share one transaction, committed once.
            db.begin();
            for (int i = 1; i <= customers; ++i) {
                const qint64 id = insert_customer(
                    db,
                    {{QStringLiteral("name"), QStringLiteral("顧客%1").arg(i)},
                     {QStringLiteral("phone_home"), QStringLiteral("03-1234-%1").arg(i, 4, 10, QChar(u'0'))},
                     {QStringLiteral("memo"),
                      i % 7 == 0 ? QString(3000, QChar(u'長')) : QStringLiteral("メモ")}});
                insert_lesson(db, id, QStringLiteral("2026-08-01"), QStringLiteral("Word"));
                insert_payment(db, id, QStringLiteral("2026-08-02"), 1000 * i);
                insert_contact(db, id, QStringLiteral("2026-08-03"), QStringLiteral("電話"));
                if (i % 3 == 0)
                    set_custom_value(db, id, QStringLiteral("custom_member_no"), QString::number(i));
                if (i % 5 == 0) insert_image(db, id, QStringLiteral("a.png"), QStringLiteral("写真"));
            }
            db.commit();
        }
        // Both copies start byte-identical to base, so any page neither side touches is the same
        // in all three files.
        QVERIFY(QFile::copy(base, local));
        QVERIFY(QFile::copy(base, other));
    }

    // Foreign keys are switched on for the editing connection, so deletes trigger whatever foreign
    // key actions the schema declares. All changes run in one transaction that is committed at the
    // end.
    void edit(const QString& path, const std::function<void(Database&)>& change) {
        Database db(path);
        db.exec("PRAGMA foreign_keys = ON");
        db.begin();
        change(db);
        db.commit();
    }
};

// Random edits of every kind a PC makes, some on the same rows as the other PC's.
void random_edits(Database& db, quint32 seed, int customers, int count) {
    // Seeded, so the same seed replays the same edits and a failing data row can be reproduced.
    QRandomGenerator random(seed);
    // bounded(n) returns 0..n-1, so adding 1 gives 1..n, the range of customer ids ThreeVersions
    // created.
    const auto any = [&](int n) { return qint64(random.bounded(n)) + 1; };
    // Values include ones that differ only in letter case and one long value, so both ordinary
    // cells and cells on overflow pages are rewritten.
    const QStringList texts = {QStringLiteral("変更"), QStringLiteral(""),     QStringLiteral("メモ"),
                               QStringLiteral("MEMO"), QStringLiteral("memo"), QString(5000, QChar(u'改'))};
    for (int n = 0; n < count; ++n) {
        const qint64 customer = any(customers);
        // Existence is checked before the switch. Cases 8 and 9 then add child rows only for a
        // customer still present, skipping one an earlier case 4 deleted.
        const bool exists = db.query_text("SELECT name FROM students WHERE id=?", customer).has_value();
        // bounded(12) gives 0..11; only 11 reaches the default branch.
        switch (random.bounded(12)) {
            case 0:
                db.execute("UPDATE students SET memo=? WHERE id=?", texts[random.bounded(int(texts.size()))],
                           customer);
                break;
            case 1:
                db.execute("UPDATE students SET kana=NULL, status=? WHERE id=?", QStringLiteral("休会"),
                           customer);
                break;
            // The same bytes as a blob: another value for a comparison that goes by storage class.
            case 2:
                // The cast keeps the bytes but changes the storage class, which is a change for an
                // exact comparison.
                db.execute("UPDATE students SET memo=CAST(memo AS BLOB) WHERE id=?", customer);
                break;
            case 3:
                db.execute("UPDATE students SET company='12' WHERE id=?", customer);
                break;
            case 4:
                // With foreign keys on, deleting a customer may also remove or alter rows in the
                // other tables.
                db.execute("DELETE FROM students WHERE id=?", customer);
                break;
            case 5:
                // The name depends on the seed, so when both PCs insert, the same new id can
                // appear on both sides with different names.
                insert_customer(db, {{QStringLiteral("name"), QStringLiteral("新規%1").arg(seed)}});
                break;
            case 6:
                // Updates every lesson of the customer, which may be none.
                db.execute("UPDATE lessons SET subject=? WHERE student_id=?", QStringLiteral("Excel"),
                           customer);
                break;
            case 7:
                db.execute("DELETE FROM payments WHERE student_id=?", customer);
                break;
            case 8:
                if (exists)
                    insert_contact(db, customer, QStringLiteral("2026-12-01"), QStringLiteral("来店"));
                break;
            case 9:
                if (exists)
                    set_custom_value(db, customer, QStringLiteral("custom_member_no"),
                                     QStringLiteral("M%1").arg(seed));
                break;
            case 10:
                // Deletes every custom value of the customer, including the member numbers set by
                // case 9.
                db.execute("DELETE FROM customer_custom_values WHERE student_id=?", customer);
                break;
            // Written again unchanged: no change at all.
            default:
                db.execute("UPDATE students SET name=name WHERE id=?", customer);
                break;
        }
    }
}

}  // namespace

class TestStoreMergeDiff : public QObject {
    Q_OBJECT

  private slots:
    // Each of four scenarios is added twice, once per comparison method. The "vacuumed" rows use
    // seed 4, which the test function checks for.
    void both_sides_as_sessions_see_them_data() {
        QTest::addColumn<int>("customers");
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("edits");
        QTest::addColumn<bool>("pages");
        for (const bool pages : {false, true}) {
            const char* way = pages ? "shared pages skipped" : "every row";
            // 200 customers, seed 1, 20 edits per PC.
            QTest::addRow("few edits, %s", way) << 200 << 1u << 20 << pages;
            QTest::addRow("many edits, many on the same rows, %s", way) << 60 << 2u << 150 << pages;
            QTest::addRow("larger tables, %s", way) << 2000 << 3u << 300 << pages;
            // Rewritten whole: no page is shared, every row is compared.
            QTest::addRow("one side vacuumed, %s", way) << 500 << 4u << 30 << pages;
        }
    }
    void both_sides_as_sessions_see_them() {
        QFETCH(int, customers);
        QFETCH(quint32, seed);
        QFETCH(int, edits);
        QFETCH(bool, pages);
        ThreeVersions v(customers);
        // This PC's edits and the other's use different seeds (seed and seed * 7919) but draw from
        // the same id range, so some rows are edited on both sides.
        v.edit(v.local, [&](Database& db) { random_edits(db, seed, customers, edits); });
        v.edit(v.other, [&](Database& db) { random_edits(db, seed * 7919, customers, edits); });
        // Only seed 4 vacuums, and only the other PC's file, after its edits.
        if (seed == 4) Database(v.other).exec("VACUUM");
        // The page readers open the files after all edits and the vacuum. They must outlive files,
        // which holds pointers to them.
        const SqliteFilePages base_pages(v.base), here_pages(v.local), there_pages(v.other);
        const VersionFiles files{&base_pages, &here_pages, &there_pages};

        // merged mirrors the merge layout: the other PC's file as main, with base and local
        // attached.
        Database merged(v.other);
        merged.execute("ATTACH DATABASE ? AS base", v.base);
        merged.execute("ATTACH DATABASE ? AS local", v.local);
        // The session extension compares "main" with "base": this PC's side from a connection of its own.
        Database here(v.local);
        here.execute("ATTACH DATABASE ? AS base", v.base);
        // Counts the entries on both sides over all tables.
        int changes = 0;
        for (const QString& table : kTables) {
            const QStringList columns = columns_of(merged, table);
            // A null pointer means no page information, so every row is read.
            const TableDiff diff = diff_table_three_way(merged, table, columns, pages ? &files : nullptr);
            // This PC's expected list comes from the session on here (local against base); the
            // other PC's comes from the session on merged (other against base).
            const QString this_pc = difference(diff.this_pc, session_diff(here, "main", table, columns));
            QVERIFY2(this_pc.isEmpty(), qPrintable(table + QStringLiteral(" (this PC): ") + this_pc));
            const QString other_pc = difference(diff.other_pc, session_diff(merged, "main", table, columns));
            QVERIFY2(other_pc.isEmpty(), qPrintable(table + QStringLiteral(" (other PC): ") + other_pc));
            changes += int(diff.this_pc.size() + diff.other_pc.size());
        }
        QVERIFY(changes > edits);  // the edits reached the comparison, cascades included
    }

    void edges_of_the_comparison_data() {
        QTest::addColumn<bool>("pages");
        QTest::newRow("every row") << false;
        QTest::newRow("shared pages skipped") << true;
    }
    // Scripted edits on 40 customers exercise cases where both sides agree, conflict, or differ
    // only in storage class.
    void edges_of_the_comparison() {
        QFETCH(bool, pages);
        ThreeVersions v(40);
        v.edit(v.local, [](Database& db) {
            db.exec("DELETE FROM students WHERE id=2");
            db.exec("UPDATE students SET memo='同じ' WHERE id=3");
            db.exec("UPDATE lessons SET subject=X'31' WHERE id=4");
            // Both sides insert id 41 with different names, and only the other side inserts 42.
            db.exec("INSERT INTO students(id, name, created_at, updated_at) VALUES(41, 'ここ', 'x', 'x')");
            db.exec("UPDATE students SET memo=CAST(memo AS BLOB) WHERE id=4");
            // Only the end of a memo longer than a page: a change that lies on overflow pages alone.
            // Twice, so that the second takes the overflow pages the first gave back: the same cell
            // on the leaf page, naming the same overflow pages with other content.
            db.exec("UPDATE students SET memo=substr(memo, 1, length(memo) - 1) || '中' WHERE id=28");
            db.exec("UPDATE students SET memo=substr(memo, 1, length(memo) - 1) || '短' WHERE id=28");
        });
        v.edit(v.other, [](Database& db) {
            db.exec("DELETE FROM students WHERE id=2");
            db.exec("UPDATE students SET memo='同じ' WHERE id=3");
            db.exec("UPDATE lessons SET subject='1' WHERE id=4");
            db.exec("INSERT INTO students(id, name, created_at, updated_at) VALUES(41, '別', 'x', 'x')");
            db.exec("INSERT INTO students(id, name, created_at, updated_at) VALUES(42, '別2', 'x', 'x')");
        });
        Database merged(v.other);
        merged.execute("ATTACH DATABASE ? AS base", v.base);
        merged.execute("ATTACH DATABASE ? AS local", v.local);
        const SqliteFilePages base_pages(v.base), here_pages(v.local), there_pages(v.other);
        const VersionFiles files{&base_pages, &here_pages, &there_pages};
        // shared stays null in the "every row" row.
        const VersionFiles* shared = pages ? &files : nullptr;
        const QStringList columns = columns_of(merged, QStringLiteral("students"));
        const TableDiff students = diff_table_three_way(merged, QStringLiteral("students"), columns, shared);
        // op returns 0 when no change exists for that id with a default field; whole-row changes
        // are keyed that way.
        const auto op = [](const TableChanges& changes, qint64 id) {
            const auto it = changes.find({id, {}});
            return it == changes.end() ? 0 : it->second.op;
        };
        // Deleted on both, the same change on both, the same new id on both: each side's own change.
        for (const TableChanges* side : {&students.this_pc, &students.other_pc}) {
            // Both sides made this change, and each side's list still reports it as its own.
            QCOMPARE(op(*side, 2), SQLITE_DELETE);
            QCOMPARE(op(*side, 3), SQLITE_UPDATE);
            QCOMPARE(op(*side, 41), SQLITE_INSERT);
        }
        // Id 42 was inserted only on the other PC, so this PC has no change for it.
        QCOMPARE(op(students.this_pc, 42), 0);
        QCOMPARE(op(students.other_pc, 42), SQLITE_INSERT);
        // at throws if the change is absent, which fails the test.
        const RowChange& memo = students.this_pc.at({3, {}});
        const int memo_column = int(columns.indexOf(QStringLiteral("memo")));
        QCOMPARE(memo.after(memo_column), ChangeValue(SqlValue(QStringLiteral("同じ"))));
        // name did not change, so after gives an empty ChangeValue rather than a value.
        QCOMPARE(memo.after(int(columns.indexOf(QStringLiteral("name")))), ChangeValue());
        // The same bytes as a blob are another value.
        QCOMPARE(students.this_pc.at({4, {}}).after(memo_column),
                 ChangeValue(SqlValue(QStringLiteral("メモ").toUtf8())));
        // Only this PC cast customer 4's memo, so the other side reports nothing for id 4.
        QCOMPARE(op(students.other_pc, 4), 0);
        // Customer 28 is a multiple of 7, so its memo is 3000 characters. After the two edits it
        // ends in 短: 2999 × 長 followed by 短.
        QVERIFY(students.this_pc.count({28, {}}));
        QCOMPARE(students.this_pc.at({28, {}}).after(memo_column),
                 ChangeValue(SqlValue(QString(2999, QChar(u'長')) + QStringLiteral("短"))));
        // A blob and text of the same bytes are different values.
        const QStringList lesson_columns = columns_of(merged, QStringLiteral("lessons"));
        const TableDiff lessons =
            diff_table_three_way(merged, QStringLiteral("lessons"), lesson_columns, shared);
        const int subject = int(lesson_columns.indexOf(QStringLiteral("subject")));
        // This PC stored subject as the blob X'31' and the other PC as the text '1'. Each side
        // reports its own storage class.
        QCOMPARE(lessons.this_pc.at({4, {}}).after(subject), ChangeValue(SqlValue(QByteArray("1"))));
        QCOMPARE(lessons.other_pc.at({4, {}}).after(subject), ChangeValue(SqlValue(QStringLiteral("1"))));
        // Each customer got exactly one lesson in id order, so lesson 4 belongs to customer 4, and
        // the change carries that owning customer.
        QCOMPARE(lessons.this_pc.at({4, {}}).customer, qint64(4));
    }

    // The pages as stored name every row of each table, in order, long rows included.
    void file_pages_list_every_row() {
        // 3000 customers and 400 edits make every table span many pages, and the long memos add
        // overflow pages.
        ThreeVersions v(3000);
        v.edit(v.local, [](Database& db) { random_edits(db, 5, 3000, 400); });
        Database db(v.local);
        const SqliteFilePages pages(v.local);
        for (const QString& table : kTables) {
            std::vector<int64_t> listed;
            // rootpage in sqlite_master is the first page of the table's b-tree.
            const auto root = db.query_integer("SELECT rootpage FROM sqlite_master WHERE name=?", table);
            // Leaf rowids, concatenated in listing order, must equal the rowids a query returns in
            // rowid order.
            for (const SqliteFilePages::Leaf& leaf : pages.table_leaves(uint32_t(root)))
                listed.insert(listed.end(), leaf.rowids.begin(), leaf.rowids.end());
            std::vector<int64_t> expected;
            Statement st(db,
                         QStringLiteral("SELECT rowid AS r FROM %1 ORDER BY rowid").arg(table).toStdString());
            while (st.step())
                expected.push_back(st.integer("r"));
            QCOMPARE(listed, expected);
        }
        // SQLite numbers pages from 1, so root 0 names no page and must raise DbError.
        QVERIFY_THROWS_EXCEPTION(DbError, pages.table_leaves(0));
        QFile junk(v.dir.filePath(QStringLiteral("junk.db")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // The file lacks the SQLite header, so building a page reader from it must throw.
        junk.write(QByteArray(8192, 'x'));
        junk.close();
        QVERIFY_THROWS_EXCEPTION(DbError, SqliteFilePages(junk.fileName()));
    }

    // A PC whose program added a column since: nothing is compared, the merge gives way.
    void versions_with_different_columns_are_refused() {
        ThreeVersions v(3);
        // Only this PC's lessons table gains a column, so local has one more column than main and
        // base.
        v.edit(v.local, [](Database& db) { db.exec("ALTER TABLE lessons ADD COLUMN room TEXT"); });
        Database merged(v.other);
        merged.execute("ATTACH DATABASE ? AS base", v.base);
        merged.execute("ATTACH DATABASE ? AS local", v.local);
        // Called without page information; the column mismatch alone must make it throw DbError
        // before any change is produced.
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 diff_table_three_way(merged, QStringLiteral("lessons"),
                                                      columns_of(merged, QStringLiteral("lessons"))));
    }
};

// Runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(TestStoreMergeDiff)
#include "tst_store_merge_diff.moc"
