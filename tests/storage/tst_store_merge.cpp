// Two PCs share one synced folder; the second to close merges its changes with the first's.
#include "shell/AppError.h"
#include "shell/Locations.h"
#include "shell/PathUtils.h"
#include "storage/BackupFiles.h"
#include "storage/Database.h"
#include "storage/EncryptedFile.h"
#include "storage/Schema.h"
#include "storage/StoreMergeDecider.h"

#include "StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace kelvora;
using namespace kelvora::test;

namespace {

// Answers the merge dialog from the test: the presets, or one choice per conflict ("this"/"other"),
// or "decline" for "統合しない".
class ScriptedMerge : public StoreMergeDecider {
  public:
    // The default, "preset", takes each conflict's suggested side.
    QString answer = QStringLiteral("preset");
    // Each plan shown is kept, so tests can count how often the dialog opened and inspect what it
    // listed.
    QList<MergePlan> asked;
    // Runs while the dialog is open (another PC closing meanwhile, say).
    std::function<void()> while_asked;

    // Records the plan and runs while_asked before deciding, so a hook can change files as if
    // during the dialog; nullopt stands for declining. Any word other than "this" picks the other
    // PC, and conflicts beyond the list use their preset: "this" against two conflicts gives
    // ThisPc, then the second conflict's preset.
    std::optional<std::vector<MergeSide>> decide(const MergePlan& plan) override {
        asked << plan;
        if (while_asked) while_asked();
        if (answer == QLatin1String("decline")) return std::nullopt;
        std::vector<MergeSide> out;
        const QStringList given = answer.split(u',', Qt::SkipEmptyParts);
        for (size_t i = 0; i < plan.conflicts.size(); ++i) {
            if (answer == QLatin1String("preset") || qsizetype(i) >= given.size()) {
                out.push_back(plan.conflicts[i].preset);
            } else {
                out.push_back(given[qsizetype(i)] == QLatin1String("this") ? MergeSide::ThisPc : MergeSide::OtherPc);
            }
        }
        return out;
    }
};

// Three customers, one lesson for the first, one payment for the second and one custom value for
// the first; the expected strings in two_pc_stories_data start from these rows.
const char* kSeed = R"(
INSERT INTO students(id, name, phone, phone_home, email, memo, name_norm, phone_home_norm, email_norm,
                     created_at, updated_at) VALUES
  (1, '山田太郎', '03-1111-1111', '03-1111-1111', 'yamada@example.jp', '', '山田太郎', '0311111111',
   'yamada@example.jp', '2026-08-01T09:00:00', '2026-08-01T09:00:00'),
  (2, '鈴木花子', '', '', '', '', '鈴木花子', '', '', '2026-08-01T09:00:00', '2026-08-01T09:00:00'),
  (3, '佐藤次郎', '', '', '', '', '佐藤次郎', '', '', '2026-08-01T09:00:00', '2026-08-01T09:00:00');
INSERT INTO lessons(id, student_id, lesson_date, subject, created_at) VALUES
  (1, 1, '2026-08-01', 'Word', '2026-08-01T09:00:00');
INSERT INTO payments(id, student_id, payment_date, amount, created_at) VALUES
  (1, 2, '2026-08-01', 5000, '2026-08-01T09:00:00');
INSERT INTO customer_custom_values(student_id, field_key, value_text, created_at, updated_at) VALUES
  (1, 'hobby', '釣り', '2026-08-01T09:00:00', '2026-08-01T09:00:00');
)";

// The customers as one line each: id, name, memo, phone_home, custom values.
const char* kCustomers =
    "SELECT group_concat(line, ' | ') FROM (SELECT s.id || ':' || s.name || ':' || ifnull(s.memo,'') || ':' || "
    "ifnull(s.phone_home,'') || ':' || ifnull((SELECT group_concat(field_key || '=' || value_text, ',') FROM "
    "(SELECT * FROM customer_custom_values c WHERE c.student_id = s.id ORDER BY field_key)), '') AS line "
    "FROM students s ORDER BY s.id)";
// Lessons as L<id>@<student>:<subject> and payments as P<id>@<student>:<amount>, sorted as text,
// so every lesson comes before every payment.
const char* kEntries =
    "SELECT group_concat(line, ' | ') FROM (SELECT 'L' || id || '@' || student_id || ':' || ifnull(subject,'') AS line "
    "FROM lessons UNION ALL SELECT 'P' || id || '@' || student_id || ':' || amount FROM payments ORDER BY line)";

// Opens the file as a Database and returns the query's text, or an empty string when it yields no
// value.
QString query(const QString& path, const char* sql) {
    Database db(path);
    return db.query_text(sql).value_or(QString());
}

// Decrypts into a temporary directory and returns the plain database bytes, so encrypted files can
// be compared by content; the temporary files go when the directory does.
QByteArray plain_bytes(const Fernet& cipher, const QString& encrypted) {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.db"));
    decrypt_database_file(cipher, encrypted, plain, dir.filePath(QStringLiteral("plain.tmp")));
    return read_file(plain);
}

// Runs `sql` (statements separated by ";;") on the open database.
void run_sql(Storage& storage, const QString& sql) {
    // Splits on ";;" rather than ";", and a single commit follows all the statements.
    for (const QString& statement : sql.split(QStringLiteral(";;"), Qt::SkipEmptyParts))
        storage.conn()->exec(statement.toStdString());
    storage.conn()->commit();
}

// Two application data folders over one synced folder.
struct TwoPcs {
    // Declared first so that f.env exists when the two folder paths below are built from it.
    StoreFixture f;
    QString this_pc = f.env.path(QStringLiteral("this-pc"));
    QString other_pc = f.env.path(QStringLiteral("other-pc"));
    // Storage keeps a pointer to this decider, so it must live as long as the fixture's Storage.
    ScriptedMerge merge;
    // Holds the seed database outside both PCs' data folders, for as long as the fixture lives.
    QTemporaryDir plain;

    TwoPcs() {
        QTemporaryDir dir;
        const QString seed = plain.filePath(QStringLiteral("seed.db"));
        {
            Database db(seed);
            schema::create_tables(db);
            db.exec(kSeed);
            db.commit();
        }
        // The seeded database becomes the encrypted store in the synced folder, so both PCs start
        // from the same data.
        encrypt_file(f.cipher(), seed, f.storage->remote_enc());
        // Starts as this PC; be switches which application data folder is used by setting
        // LOCALAPPDATA, which must happen before each PC's Storage calls.
        be(this_pc);
        f.storage->set_merge_decider(&merge);
    }
    void be(const QString& app_root) { f.env.set("LOCALAPPDATA", app_root); }

    // The other PC starts, makes its changes and closes normally while this PC runs.
    void other_pc_session(const QString& sql, const QString& photo = {}) {
        be(other_pc);
        // A second Storage over the same settings and dialogs stands for the other PC while this
        // PC's Storage stays open.
        Storage other(f.settings, f.dialogs);
        // The yes is queued before startup_sync so that the question raised by this PC's
        // still-held lock is answered and the other PC may start.
        f.dialogs.answer_yes_no(true);  // this PC's lock
        other.startup_sync(QString(), f.record());
        other.open();
        // An optional photo is written into the synced folder under the given relative path, as if
        // the other PC had added it.
        if (!photo.isEmpty()) QVERIFY(write_file(QDir(other.remote_dir()).filePath(photo), "other-photo"));
        run_sql(other, sql);
        // The clock moves on so that the other PC's close carries a later time than this PC's
        // start.
        f.clock.advance(std::chrono::seconds(30));
        other.backup_and_sync(QString(), f.record());
        // After its close the other Storage holds no open connection.
        QVERIFY(!other.conn());
        // This PC's run holds the lock again (the other PC removed the file at its close).
        be(this_pc);
    }

    // Both PCs edited a different customer; this PC's run is still open.
    void both_edit_different_customers() {
        // This PC edits its customer and keeps its connection open, so its own close comes second
        // and must merge.
        f.storage->startup_sync(QString(), f.record());
        f.storage->open();
        run_sql(*f.storage, "UPDATE students SET memo='この' WHERE id=1");
        other_pc_session("UPDATE students SET memo='別' WHERE id=2");
    }

    // This PC's close with the conflict question answered "いいえ": the message it stops with.
    QString close_refused() {
        // Clears earlier events and answers no to the next yes/no question, then returns the
        // AppError message, or an empty string if the close went through.
        f.dialogs.clear();
        f.dialogs.answer_yes_no(false);
        try {
            f.storage->backup_and_sync(QString(), f.record());
        } catch (const AppError& e) {
            return e.message();
        }
        return {};
    }
};

}  // namespace

class TestStoreMerge : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { shared_records(); }
    void two_pc_stories_data();
    void two_pc_stories();
    void declined_merge_asks_the_conflict_question();
    void merge_after_a_crash_answered_yes();
    void store_written_again_while_asked();
    void both_add_customers_with_photos();
};

void TestStoreMerge::two_pc_stories_data() {
    QTest::addColumn<QString>("this_sql");
    QTest::addColumn<QString>("other_sql");
    QTest::addColumn<QString>("answer");
    // Kinds of the conflicts the dialog lists, as "table:id:kind:preset:fields".
    QTest::addColumn<QStringList>("conflicts");
    QTest::addColumn<QString>("customers");
    QTest::addColumn<QString>("entries");

    // kCustomers and kEntries results for the untouched seed; rows that leave a side of the data
    // unchanged expect these.
    const QString seed_customers = "1:山田太郎::03-1111-1111:hobby=釣り | 2:鈴木花子::: | 3:佐藤次郎:::";
    const QString seed_entries = "L1@1:Word | P1@2:5000";
    // Edits to separate customers merge with no listed conflict.
    QTest::newRow("different customers edited")
        << "UPDATE students SET memo='この' , updated_at='2026-08-26T10:40:00' WHERE id=1"
        << "UPDATE students SET memo='別', updated_at='2026-08-26T10:50:00' WHERE id=2" << "preset" << QStringList{}
        << "1:山田太郎:この:03-1111-1111:hobby=釣り | 2:鈴木花子:別:: | 3:佐藤次郎:::" << seed_entries;
    // Different columns of one customer combine field by field, also with no conflict.
    QTest::newRow("same customer, different fields")
        << "UPDATE students SET memo='この', updated_at='2026-08-26T10:40:00' WHERE id=1"
        << "UPDATE students SET phone='045-222-2222', phone_home='045-222-2222', phone_home_norm='0452222222', "
           "updated_at='2026-08-26T10:50:00' WHERE id=1"
        << "preset" << QStringList{} << "1:山田太郎:この:045-222-2222:hobby=釣り | 2:鈴木花子::: | 3:佐藤次郎:::"
        << seed_entries;
    // The same memo edited on both sides is a conflict whose preset is the other PC, whose
    // updated_at is later; the second row answers "this" and keeps this PC's memo.
    for (const auto& [row, answer, memo] :
         {std::tuple{"same field, the newer (other PC) preset", "preset", "別PCのメモ"},
          std::tuple{"same field, this PC chosen", "this", "このPCのメモ"}}) {
        QTest::newRow(row) << "UPDATE students SET memo='このPCのメモ', updated_at='2026-08-26T10:40:00' WHERE id=1"
                           << "UPDATE students SET memo='別PCのメモ', updated_at='2026-08-26T10:50:00' WHERE id=1"
                           << answer << QStringList{"students:1:both:other:memo"}
                           << QStringLiteral("1:山田太郎:%1:03-1111-1111:hobby=釣り | 2:鈴木花子::: | 3:佐藤次郎:::").arg(memo)
                           << seed_entries;
    }
    // A deletion here against an edit there is listed with preset other; the kept customer also
    // brings the other PC's new payment, which is why entries appears among its fields.
    QTest::newRow("deleted here, edited there: the edit is kept")
        << "DELETE FROM students WHERE id=2"
        << "UPDATE students SET memo='別', updated_at='2026-08-26T10:50:00' WHERE id=2;;"
           "INSERT INTO payments(student_id, payment_date, amount, created_at) VALUES(2, '2026-08-26', 700, 't')"
        << "preset" << QStringList{"students:2:this_deleted:other:memo,entries"}
        << "1:山田太郎::03-1111-1111:hobby=釣り | 2:鈴木花子:別:: | 3:佐藤次郎:::" << "L1@1:Word | P1@2:5000 | P2@2:700";
    // Mirror case: the other PC deleted and this PC edited, so the preset is this PC and its new
    // lesson stays with the customer.
    QTest::newRow("edited here, deleted there: the edit is kept with its entries")
        << "UPDATE students SET memo='この', updated_at='2026-08-26T10:40:00' WHERE id=1;;"
           "INSERT INTO lessons(student_id, lesson_date, subject, created_at) VALUES(1, '2026-08-26', 'Excel', 't')"
        << "DELETE FROM students WHERE id=1" << "preset" << QStringList{"students:1:other_deleted:this:memo,entries"}
        << "1:山田太郎:この:03-1111-1111:hobby=釣り | 2:鈴木花子::: | 3:佐藤次郎:::"
        << "L1@1:Word | L2@1:Excel | P1@2:5000";
    // Choosing this PC's side keeps the deletion, and the customer's seed payment goes with it,
    // leaving only the lesson.
    QTest::newRow("deleted here, edited there: the deletion chosen")
        << "DELETE FROM students WHERE id=2"
        << "UPDATE students SET memo='別', updated_at='2026-08-26T10:50:00' WHERE id=2" << "this"
        << QStringList{"students:2:this_deleted:other:memo"} << "1:山田太郎::03-1111-1111:hobby=釣り | 3:佐藤次郎:::"
        << "L1@1:Word";
    // New lessons on both sides are both kept with fresh ids, the other PC's taking the lower one,
    // and no conflict is listed.
    QTest::newRow("entries added on both sides for one customer")
        << "INSERT INTO lessons(student_id, lesson_date, subject, created_at) VALUES(1, '2026-08-26', 'このPC', 't')"
        << "INSERT INTO lessons(student_id, lesson_date, subject, created_at) VALUES(1, '2026-08-26', '別PC', 't')"
        << "preset" << QStringList{} << seed_customers << "L1@1:Word | L2@1:別PC | L3@1:このPC | P1@2:5000";
    // Only amount is listed, because only the other side also changed memo; answering "other"
    // keeps 5500.
    QTest::newRow("entry edited on both")
        << "UPDATE payments SET amount=6000 WHERE id=1" << "UPDATE payments SET amount=5500, memo='割引' WHERE id=1"
        << "other" << QStringList{"payments:1:both:this:amount"} << seed_customers << "L1@1:Word | P1@2:5500";
    // Custom values merge per key: this PC's changed hobby and new values combine with the other
    // PC's new color, and only customer 3's color, set on both sides, is a conflict; "this" keeps
    // this PC's value there.
    QTest::newRow("custom values on both")
        << "UPDATE customer_custom_values SET value_text='登山', updated_at='2026-08-26T10:40:00' WHERE student_id=1;;"
           "INSERT INTO customer_custom_values VALUES(2, 'hobby', '読書', 't', 't');;"
           "INSERT INTO customer_custom_values VALUES(3, 'color', '青', 't', 't')"
        << "INSERT INTO customer_custom_values VALUES(1, 'color', '赤', 't', 't');;"
           "INSERT INTO customer_custom_values VALUES(3, 'color', '緑', 't', 't')"
        << "this" << QStringList{"students:3:both:this:custom:color"}
        << "1:山田太郎::03-1111-1111:color=赤,hobby=登山 | 2:鈴木花子:::hobby=読書 | 3:佐藤次郎:::color=青"
        << seed_entries;
}

void TestStoreMerge::two_pc_stories() {
    QFETCH(QString, this_sql);
    QFETCH(QString, other_sql);
    QFETCH(QString, answer);
    QFETCH(QStringList, conflicts);
    QFETCH(QString, customers);
    QFETCH(QString, entries);
    TwoPcs pcs;
    Storage& s = *pcs.f.storage;
    s.startup_sync(QString(), pcs.f.record());
    s.open();
    run_sql(s, this_sql);
    pcs.other_pc_session(other_sql);
    // The store as the other PC left it, captured before this PC's close so it can be found among
    // the backups afterwards.
    const QByteArray other_store = plain_bytes(pcs.f.cipher(), s.remote_enc());
    // Closing first lets the local database bytes be read as they stand before the merge.
    s.close();
    const QByteArray this_data = read_file(LOCAL_DB());

    pcs.merge.answer = answer;
    pcs.f.dialogs.clear();
    pcs.f.clock.advance(std::chrono::minutes(1));
    s.backup_and_sync(QString(), pcs.f.record());
    QCOMPARE(pcs.f.dialogs.problems(), QString());
    QVERIFY(pcs.f.dialogs.events().isEmpty());  // no conflict question
    // The merge dialog opens exactly once for this close.
    QCOMPARE(pcs.merge.asked.size(), 1);
    QStringList listed;
    for (const MergeConflict& c : pcs.merge.asked[0].conflicts) {
        QStringList keys;
        for (const MergeFieldDifference& d : c.fields)
            keys << d.key;
        // Turns each conflict into the table:id:kind:preset:fields text the data rows list.
        const char* kind = c.kind == MergeConflict::Kind::BothChanged     ? "both"
                           : c.kind == MergeConflict::Kind::ThisPcDeleted ? "this_deleted"
                                                                          : "other_deleted";
        listed << QStringLiteral("%1:%2:%3:%4:%5")
                      .arg(c.table)
                      .arg(c.id)
                      .arg(QLatin1String(kind), c.preset == MergeSide::ThisPc ? "this" : "other", keys.join(u','));
    }
    QCOMPARE(listed, conflicts);

    // The merged store opens and holds both sides' work.
    QTemporaryDir dir;
    const QString merged = dir.filePath("merged.db");
    decrypt_database_file(pcs.f.cipher(), s.remote_enc(), merged, dir.filePath("merged.tmp"));
    QCOMPARE(query(merged, kCustomers), customers);
    QCOMPARE(query(merged, kEntries), entries);
    // An empty result means no row refers to a missing customer after the merge.
    QCOMPARE(query(merged, "PRAGMA foreign_key_check"), QString());
    // Normalised columns follow the merged values.
    QCOMPARE(query(merged,
                   "SELECT count(*) FROM students WHERE name_norm IS NOT replace(name, ' ', '') OR "
                   "ifnull(phone_home_norm,'') <> replace(replace(ifnull(phone_home,''), '-', ''), ' ', '')"),
             QStringLiteral("0"));
    // The other PC's store and this PC's data as they were before the merge are both backups.
    QList<QByteArray> backups;
    for (const QFileInfo& b : backup_files(s.remote_backup_dir()))
        backups << plain_bytes(pcs.f.cipher(), b.filePath());
    QVERIFY(backups.contains(other_store));
    QVERIFY(backups.contains(this_data));
    // The local database and every merge working file are expected to be removed once the merged
    // store is written.
    for (const QString& gone : {LOCAL_DB(), STORE_BASE(), MERGE_BASE_DB(), MERGE_OTHER_DB(), UNSAVED_FLAG()})
        QVERIFY2(!QFile::exists(gone), qPrintable(gone));

    // The next run starts from the merged store; its close asks nothing.
    pcs.f.restart();
    // restart gives a new Storage, so the decider is set again; asked staying at one shows that
    // the second close opened no dialog.
    pcs.f.storage->set_merge_decider(&pcs.merge);
    pcs.f.storage->startup_sync(QString(), pcs.f.record());
    pcs.f.storage->open();
    pcs.f.storage->backup_and_sync(QString(), pcs.f.record());
    QVERIFY(pcs.f.dialogs.events().isEmpty());
    QCOMPARE(pcs.merge.asked.size(), 1);
}

void TestStoreMerge::declined_merge_asks_the_conflict_question() {
    TwoPcs pcs;
    Storage& s = *pcs.f.storage;
    pcs.both_edit_different_customers();
    // Store bytes and backup count taken before the declined close, to show afterwards that
    // nothing was written.
    const QByteArray store = read_file(s.remote_enc());
    const int backups = int(backup_files(s.remote_backup_dir()).size());
    pcs.merge.answer = QStringLiteral("decline");
    // Declining the merge leads on to the conflict question, which close_refused answers with no.
    const QString error = pcs.close_refused();
    QCOMPARE(pcs.f.dialogs.problems(), QString());
    QCOMPARE(pcs.f.dialogs.events_of("yes_no").size(), 1);
    QCOMPARE(pcs.f.dialogs.events_of("yes_no")[0].title, QStringLiteral("同期競合の可能性"));
    QCOMPARE(error, QStringLiteral("OneDrive側の変更を保護するため保存を中止しました。"));
    // Nothing was written; the next close offers the merge again.
    QCOMPARE(read_file(s.remote_enc()), store);
    QCOMPARE(int(backup_files(s.remote_backup_dir()).size()), backups);
    // The local data and STORE_BASE stay so the merge can be offered again, while the merge
    // working copies are removed.
    QVERIFY(QFile::exists(LOCAL_DB()) && QFile::exists(STORE_BASE()));
    QVERIFY(!QFile::exists(MERGE_OTHER_DB()) && !QFile::exists(MERGE_BASE_DB()));
    pcs.merge.answer = QStringLiteral("preset");
    s.backup_and_sync(QString(), pcs.f.record());
    // The retried close opens the dialog a second time.
    QCOMPARE(pcs.merge.asked.size(), 2);
    QVERIFY(!QFile::exists(LOCAL_DB()));  // the close succeeded
    QTemporaryDir dir;
    decrypt_database_file(pcs.f.cipher(), s.remote_enc(), dir.filePath("m.db"), dir.filePath("m.tmp"));
    // Memos of the three customers: both PCs' edits, with the third still empty.
    QCOMPARE(query(dir.filePath("m.db"), "SELECT group_concat(memo, ',') FROM students"), QStringLiteral("この,別,"));
}

// A third version of the store arrives while the user reads the merge dialog: the merge is not
// written over it; the conflict question follows, and "いいえ" keeps everything.
void TestStoreMerge::store_written_again_while_asked() {
    TwoPcs pcs;
    Storage& s = *pcs.f.storage;
    pcs.both_edit_different_customers();
    const int backups = int(backup_files(s.remote_backup_dir()).size());
    QByteArray third;
    // While the dialog is open, a different encrypted store is written in its place and its bytes
    // are kept.
    pcs.merge.while_asked = [&] {
        make_encrypted(pcs.f.cipher(), s.remote_enc(), {QStringLiteral("三台目")});
        third = read_file(s.remote_enc());
    };
    const QString error = pcs.close_refused();
    QCOMPARE(pcs.merge.asked.size(), 1);
    QCOMPARE(pcs.f.dialogs.problems(), QString());
    QCOMPARE(pcs.f.dialogs.events_of("yes_no").size(), 1);
    QCOMPARE(pcs.f.dialogs.events_of("yes_no")[0].title, QStringLiteral("同期競合の可能性"));
    QCOMPARE(error, QStringLiteral("OneDrive側の変更を保護するため保存を中止しました。"));
    QVERIFY(!third.isEmpty());
    // The third store is left exactly as written, not replaced by the merge result.
    QCOMPARE(read_file(s.remote_enc()), third);
    QCOMPARE(int(backup_files(s.remote_backup_dir()).size()), backups);
    QVERIFY(QFile::exists(LOCAL_DB()) && QFile::exists(STORE_BASE()));
    QVERIFY(!QFile::exists(MERGE_OTHER_DB()) && !QFile::exists(MERGE_BASE_DB()));
    // This PC's unsaved edit remains in the local database.
    QCOMPARE(query(LOCAL_DB(), "SELECT memo FROM students WHERE id=1"), QStringLiteral("この"));
}

void TestStoreMerge::merge_after_a_crash_answered_yes() {
    TwoPcs pcs;
    pcs.f.storage->startup_sync(QString(), pcs.f.record());
    pcs.f.storage->open();
    run_sql(*pcs.f.storage, "UPDATE students SET memo='この' WHERE id=1");
    // Closing without backup_and_sync leaves this PC's edit only in its local data.
    pcs.f.storage->close();
    // This PC's process dies; the other PC works and closes; this PC starts again and keeps its data.
    pcs.f.restart();
    pcs.f.storage->set_merge_decider(&pcs.merge);
    pcs.other_pc_session("UPDATE students SET memo='別' WHERE id=2");
    pcs.f.dialogs.clear();
    pcs.f.dialogs.answer_yes_no(true);  // "はい": this PC's data
    // With yes queued, this start keeps this PC's local data, and the close below then merges it
    // with the other PC's store.
    pcs.f.storage->startup_sync(QString(), pcs.f.record());
    pcs.f.storage->open();
    pcs.f.storage->backup_and_sync(QString(), pcs.f.record());
    QCOMPARE(pcs.f.dialogs.problems(), QString());
    QCOMPARE(pcs.merge.asked.size(), 1);
    // Each side's summary counts one changed customer.
    QCOMPARE(pcs.merge.asked[0].this_pc.customers_changed, 1);
    QCOMPARE(pcs.merge.asked[0].other_pc.customers_changed, 1);
    QTemporaryDir dir;
    decrypt_database_file(pcs.f.cipher(), pcs.f.storage->remote_enc(), dir.filePath("m.db"), dir.filePath("m.tmp"));
    QCOMPARE(query(dir.filePath("m.db"), "SELECT group_concat(memo, ',') FROM students"), QStringLiteral("この,別,"));
}

void TestStoreMerge::both_add_customers_with_photos() {
    TwoPcs pcs;
    Storage& s = *pcs.f.storage;
    s.startup_sync(QString(), pcs.f.record());
    s.open();
    const QDir remote(s.remote_dir());
    // Files go under the customer_000004 folders because 4 is the next customer id on this PC.
    QVERIFY(write_file(remote.filePath("顔写真/customer_000004/this.jpg"), "this-photo"));
    QVERIFY(write_file(remote.filePath("顧客画像/customer_000004/plan.png"), "this-attachment"));
    run_sql(s,
            "INSERT INTO students(name, profile_photo, created_at, updated_at) VALUES('このPCの客', "
            "'顔写真/customer_000004/this.jpg', 't', 't');;"
            "INSERT INTO customer_images(student_id, file_name, relative_path, created_at) VALUES(4, 'plan.png', "
            "'顧客画像/customer_000004/plan.png', 't');;"
            "INSERT INTO lessons(student_id, lesson_date, subject, created_at) VALUES(4, '2026-08-26', '初回', 't');;"
            "INSERT INTO customer_custom_values VALUES(4, 'hobby', '将棋', 't', 't')");
    // The other PC also adds a customer 4, with its photo in a folder of the same name, so the ids
    // collide.
    pcs.other_pc_session(
        "INSERT INTO students(name, profile_photo, created_at, updated_at) VALUES('別PCの客', "
        "'顔写真/customer_000004/other.jpg', 't', 't')",
        "顔写真/customer_000004/other.jpg");
    s.close();
    s.backup_and_sync(QString(), pcs.f.record());
    QCOMPARE(pcs.f.dialogs.problems(), QString());
    QCOMPARE(pcs.merge.asked.size(), 1);
    // Two additions with the same id are not a conflict; this PC's customer is renumbered instead.
    QVERIFY(pcs.merge.asked[0].conflicts.empty());
    QCOMPARE(pcs.merge.asked[0].this_pc.customers_added, 1);
    QCOMPARE(pcs.merge.asked[0].other_pc.customers_added, 1);

    QTemporaryDir dir;
    const QString merged = dir.filePath("merged.db");
    decrypt_database_file(pcs.f.cipher(), s.remote_enc(), merged, dir.filePath("merged.tmp"));
    // This PC's customer moved above the other PC's, with its entries, values and files.
    QCOMPARE(query(merged, "SELECT group_concat(id || ':' || name || ':' || profile_photo, ' | ') FROM students WHERE id > 3"),
             QStringLiteral("4:別PCの客:顔写真/customer_000004/other.jpg | 5:このPCの客:顔写真/customer_000005/this.jpg"));
    QCOMPARE(query(merged, "SELECT student_id || ':' || relative_path FROM customer_images"),
             QStringLiteral("5:顧客画像/customer_000005/plan.png"));
    // This PC's lesson follows its customer to id 5.
    QCOMPARE(query(merged, "SELECT student_id || ':' || subject FROM lessons WHERE id > 1"), QStringLiteral("5:初回"));
    QCOMPARE(query(merged, "SELECT student_id || ':' || value_text FROM customer_custom_values WHERE field_key='hobby' "
                           "AND student_id > 1"),
             QStringLiteral("5:将棋"));
    // Every stored file opens; the other PC's file stays in the folder both used.
    Database db(merged);
    // Every photo and attachment path in the merged store must exist in the synced folder.
    Statement st = db.prepare("SELECT profile_photo AS p FROM students WHERE ifnull(profile_photo,'') <> '' "
                              "UNION ALL SELECT relative_path FROM customer_images");
    int files = 0;
    while (st.step()) {
        QVERIFY2(QFile::exists(remote.filePath(st.text("p"))), qPrintable(st.text("p")));
        ++files;
    }
    // Two photos and one attachment.
    QCOMPARE(files, 3);
    QCOMPARE(read_file(remote.filePath("顔写真/customer_000005/this.jpg")), QByteArray("this-photo"));
    QCOMPARE(read_file(remote.filePath("顔写真/customer_000004/other.jpg")), QByteArray("other-photo"));
    // The moved files no longer exist under the old id's folders.
    QVERIFY(!QFile::exists(remote.filePath("顔写真/customer_000004/this.jpg")));
    QVERIFY(!QFile::exists(remote.filePath("顧客画像/customer_000004/plan.png")));
    // New customers on this PC keep counting above both.
    QCOMPARE(query(merged, "SELECT seq FROM sqlite_sequence WHERE name='students'"), QStringLiteral("5"));
}

QTEST_GUILESS_MAIN(TestStoreMerge)
#include "tst_store_merge.moc"
