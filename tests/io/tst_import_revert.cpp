// The import history and reverting an import: what an import records (and what a cancelled one
// does not), that a revert gives back the database as it was, that work done after the import is
// kept and reported, that the record survives the encrypted store, and the rows not taken.
#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "io/DuplicateDecider.h"
#include "io/ImportHistory.h"
#include "io/ImportJournal.h"
#include "io/ImportProgress.h"
#include "io/ImportRevert.h"
#include "io/ImportRun.h"
#include "shell/AppError.h"
#include "storage/CustomerWriter.h"
#include "storage/Database.h"
#include "storage/Schema.h"

#include "ConfigText.h"
#include "SeedCustomers.h"
#include "StoreFixture.h"

#include <QFile>
#include <QtTest>

#include <sqlite3.h>

using namespace kelvora;
using namespace kelvora::test;

namespace {

// Two custom fields, a text and a checkbox, neither hidden, so every custom value the import
// touches is one the revert must put back.
const ConfigDoc kConfig = sanitize_config(J(R"({
  "custom_fields": [
    {"key": "custom_member", "label": "会員番号", "type": "text"},
    {"key": "custom_dm", "label": "DM可", "type": "checkbox"}
  ]
})"));

// Every import in this file uses these six headings, so each row must give six cells in this
// order: name, mobile, e-mail, memo, member number and DM flag.
const QStringList kHeadings = {"氏名", "携帯", "メール", "備考", "会員番号", "DM可"};

// Answers by the incoming name: update with the row's values, merge every differing field from
// the file, register anew; anything else is skipped.
struct NameDecider : DuplicateDecider {
    // Incoming names not listed here are answered with Skip.
    QMap<QString, DuplicateAction> actions;
    std::optional<DuplicateDecision> decide(const std::vector<ImportCandidate>& candidates,
                                            const StandardValues& incoming, const QStringList& mapped_keys,
                                            const ConfigDoc&) override {
        // The action is looked up by the row's name, not the candidate's, and the decision always
        // targets the first candidate.
        const DuplicateAction action = actions.value(incoming.value("name"), DuplicateAction::Skip);
        DuplicateDecision decision{action, candidates.front().row.id(), {}};
        if (action == DuplicateAction::Merge) {
            // Every mapped key is chosen from the file, whether or not its value differs.
            for (const QString& key : mapped_keys)
                decision.choices.insert(key, CHOICE_EXCEL);
        }
        return decision;
    }
};

// Moves the clock a second on for every row, as a long import in the window would.
struct Ticking : ImportProgress {
    FakeClock& clock;
    explicit Ticking(FakeClock& c) : clock(c) {}
    bool row_reached(int, int, const QString&) override {
        // Each row is stamped one second later than the one before.
        clock.advance(std::chrono::seconds(1));
        return true;
    }
};

// Returns false once done reaches stop_row, so StopAt(1) lets the first row through and cancels
// before the second.
struct StopAt : ImportProgress {
    int stop_row;
    explicit StopAt(int row) : stop_row(row) {}
    bool row_reached(int done, int, const QString&) override { return done < stop_row; }
};

// Builds on StoreFixture, whose storage, clock, env, record() and restart() the tests use. A
// synced fixture runs startup_sync before open.
struct Fixture : StoreFixture {
    // `synced`: as the application starts, from the encrypted store; else a local database alone.
    explicit Fixture(bool synced = false) {
        if (synced) storage->startup_sync(QString(), record());
        storage->open();
    }
    Database& db() { return *storage->conn(); }

    // 鈴木 and 田中 exist before every import; 鈴木 has a member number, 田中 has none and a
    // NULL memo, so the revert must bring back NULLs and absent rows exactly.
    qint64 suzuki = 0, tanaka = 0;
    // 田中's memo is set to NULL and its updated_at fixed directly. 鈴木's contact predates any
    // import, so it never counts as later work. Everything is committed before an import starts.
    void seed() {
        suzuki = insert_customer(db(), {{"name", "鈴木"}, {"phone_mobile", "090-0000-0001"}, {"memo", "古いメモ"}});
        set_custom_value(db(), suzuki, "custom_member", "S-1");
        tanaka = insert_customer(db(), {{"name", "田中"}, {"email", "tanaka@example.jp"}});
        db().execute("UPDATE students SET memo=NULL, updated_at='2026-01-01T09:00:00' WHERE id=?", tanaka);
        insert_contact(db(), suzuki, "2026-02-01", "電話");
        db().commit();
    }

    // The run takes its timestamp from now_iso_seconds, so advancing the clock shows in the
    // history. The journal records what the run does under the given file name, and commit false
    // makes the run a dry run.
    std::optional<ImportCounts> import(const QList<QStringList>& rows, NameDecider& decider,
                                       const QString& file = QStringLiteral("顧客.xlsx"),
                                       ImportProgress* progress = nullptr, bool commit = true) {
        const CompactTable t = CompactTable::from_rows(kHeadings, rows);
        ImportOptions options;
        options.mapping = preset_mapping(import_targets(kConfig), t.headers());
        ImportRun run(db(), kConfig, t, options, decider, now_iso_seconds());
        ImportJournal journal(db(), file);
        run.set_journal(&journal);
        run.set_progress(progress);
        return run.run(commit);
    }

    // A typical file: two new customers, a nameless row, 鈴木 updated from the file (memo and a
    // new member number), 田中 merged (mobile added, memo set, DM flag created), and a skipped
    // duplicate.
    ImportCounts typical_import() {
        NameDecider decider;
        decider.actions = {{"鈴木", DuplicateAction::UpdateExcel}, {"田中", DuplicateAction::Merge}};
        // Expected counts: the two 新規 rows are imported, 鈴木 is updated and 田中 merged. The nameless
        // row is skipped, and so is 鈴木 花子, who matches 鈴木's mobile but is not in actions. The
        // result is dereferenced because no progress is given, so nothing can cancel the run.
        const std::optional<ImportCounts> counts = import(
            {{"新規 一郎", "080-1111-0001", "ichiro@example.jp", "", "N-1", "はい"},
             {"", "080-1111-0009", "", "", "", ""},
             {"鈴木", "090-0000-0001", "", "新しいメモ", "S-2", ""},
             {"田中", "070-2222-0002", "tanaka@example.jp", "取込メモ", "", "○"},
             {"新規 二郎", "080-1111-0002", "", "", "", ""},
             {"鈴木 花子", "090-0000-0001", "", "", "", ""}},
            decider);
        return *counts;
    }
};

// Every row of the customer tables, NULL told apart from "".
QString dump(Database& db) {
    QString out;
    // Tables whose names start with import_ are left out, since the import and the revert write
    // their history there and those rows are meant to change.
    for (const QString& table : schema::table_names()) {
        if (table.startsWith(QLatin1String("import_"))) continue;
        out += table + u'\n';
        // Ordering by the first two columns gives each table a stable row order.
        Statement st = db.prepare("SELECT * FROM \"" + table.toStdString() + "\" ORDER BY 1, 2");
        const int columns = sqlite3_column_count(st.handle());
        while (st.step()) {
            for (int c = 0; c < columns; ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), c));
                // NULL and an empty string print differently, so a revert that wrote '' where NULL
                // was would fail the comparison.
                out += (sqlite3_column_type(st.handle(), c) == SQLITE_NULL ? QStringLiteral("NULL")
                                                                            : u'\'' + QString::fromUtf8(text) + u'\'') +
                       u'|';
            }
            out += u'\n';
        }
    }
    return out;
}

// A name with no customer yields 0, which the check that 新規 二郎 is gone relies on.
qint64 id_of(Database& db, const char* name) {
    return db.query_integer("SELECT id FROM students WHERE name=?", QString::fromUtf8(name));
}

QString text_of(Database& db, qint64 id, const char* column) {
    return db.query_text("SELECT " + std::string(column) + " FROM students WHERE id=?", id).value_or("<none>");
}

// Entries read "name:reason" and are sorted, so comparisons do not depend on the order of
// outcome.kept.
QStringList kept_names(const RevertOutcome& outcome) {
    QStringList names;
    for (const KeptCustomer& kept : outcome.kept)
        names << kept.name + u':' + kept.reason;
    names.sort();
    return names;
}

}  // namespace

class TestImportRevert : public QObject {
    Q_OBJECT
  private slots:
    void import_then_revert_gives_back_every_table();
    void work_after_the_import_is_kept_and_reported_data();
    void work_after_the_import_is_kept_and_reported();
    void rows_that_meet_earlier_rows_of_the_same_file_revert_too();
    void second_revert_is_refused_and_dry_run_writes_nothing();
    void cancelled_or_dry_run_import_leaves_no_record();
    void revert_after_the_store_round_trip();
    void history_lists_newest_first_with_rows_not_taken();
};

void TestImportRevert::import_then_revert_gives_back_every_table() {
    Fixture f;
    f.seed();
    const QString before = dump(f.db());
    f.clock.advance(std::chrono::minutes(5));
    // 鈴木 is the only id in updated_ids; the merge of 田中 is counted apart from updates.
    QCOMPARE(f.typical_import(), (ImportCounts{2, 0, 1, 1, 2, {f.suzuki}}));
    QVERIFY(dump(f.db()) != before);
    // The merge wrote 田中's mobile and refreshed its normalised column.
    QCOMPARE(text_of(f.db(), f.tanaka, "phone_mobile_norm"), QStringLiteral("07022220002"));

    f.clock.advance(std::chrono::hours(24));
    const std::vector<ImportRecord> imports = list_imports(f.db());
    QCOMPARE(imports.size(), size_t(1));
    // deleted counts the two inserted customers and restored counts the two changed ones. The dump
    // then matches the one taken before the import, 田中's NULL memo and absent DM row included.
    const RevertOutcome outcome = ImportRevert(f.db(), imports[0].id).run();
    QCOMPARE(outcome.deleted, 2);
    QCOMPARE(outcome.restored, 2);
    QVERIFY(outcome.kept.empty());
    QCOMPARE(dump(f.db()), before);
    QVERIFY(!f.db().in_transaction());
    // reverted_at records the clock at the time of the revert, a day after the import.
    QCOMPARE(find_import(f.db(), imports[0].id)->reverted_at, QStringLiteral("2026-08-27T10:35:00"));
}

void TestImportRevert::work_after_the_import_is_kept_and_reported_data() {
    QTest::addColumn<QString>("customer");
    QTest::addColumn<bool>("later");  // the work comes a minute after the import, else in its second
    QTest::addColumn<QString>("sql");  // ? is the customer's id
    QTest::addColumn<QString>("reason");

    // One reason covers edited content, whether the edit is in a students column or in a custom
    // value.
    const QString edited = QStringLiteral("取込後に内容が変更されています");
    // For an inserted customer, each kind of later work is reported with its own reason: a later
    // edit stamped with :now, a contact or payment added, a photo set, or an attachment added.
    QTest::newRow("inserted, field edited") << "新規 一郎" << true
                                            << "UPDATE students SET memo='電話済', updated_at=:now WHERE id=?" << edited;
    QTest::newRow("inserted, custom value edited")
        << "新規 一郎" << true
        << "UPDATE customer_custom_values SET value_text='N-9', updated_at=:now WHERE student_id=? AND "
           "field_key='custom_member'"
        << edited;
    QTest::newRow("inserted, contact added")
        << "新規 一郎" << false
        << "INSERT INTO contacts(student_id, contact_date, summary, created_at) VALUES(?, '2026-08-27', '', '')"
        << "取込後に履歴が登録されています";
    QTest::newRow("inserted, payment added")
        << "新規 一郎" << false
        << "INSERT INTO payments(student_id, payment_date, amount, created_at) VALUES(?, '2026-08-27', 100, '')"
        << "取込後に履歴が登録されています";
    QTest::newRow("inserted, photo") << "新規 一郎" << false
                                     << "UPDATE students SET profile_photo='顔写真/a.jpg' WHERE id=?"
                                     << "取込後に顔写真が登録されています";
    QTest::newRow("inserted, attachment")
        << "新規 一郎" << false
        << "INSERT INTO customer_images(student_id, file_name, relative_path, created_at) VALUES(?, 'a', 'b', '')"
        << "取込後に画像資料が登録されています";
    // This work shares the import's second and leaves updated_at alone, so the edit is found from
    // the changed value itself.
    QTest::newRow("updated, a field the import wrote, same second")
        << "鈴木" << false << "UPDATE students SET memo='手で直した' WHERE id=?" << edited;
    // kana was not written by the import; the later updated_at marks the customer as edited.
    QTest::newRow("updated, another field") << "鈴木" << true
                                            << "UPDATE students SET kana='すずき', updated_at=:now WHERE id=?"
                                            << edited;
    // The DM row was created by the merge, and changing it in the same second still counts as an
    // edit.
    QTest::newRow("updated, custom value the import created, same second")
        << "田中" << false
        << "UPDATE customer_custom_values SET value_text='0' WHERE student_id=? AND field_key='custom_dm'" << edited;
}

void TestImportRevert::work_after_the_import_is_kept_and_reported() {
    QFETCH(QString, customer);
    QFETCH(bool, later);
    QFETCH(QString, sql);
    QFETCH(QString, reason);
    Fixture f;
    f.seed();
    f.typical_import();
    // The id is read after the import, since the inserted customers have none before it.
    const qint64 id = id_of(f.db(), customer.toUtf8().constData());
    const QString suzuki_memo = text_of(f.db(), f.suzuki, "memo");
    // later moves the clock a minute before the work; otherwise the work shares the import's
    // second.
    if (later) f.clock.advance(std::chrono::minutes(1));
    QString statement = sql;
    // :now becomes the quoted current time of the fake clock.
    statement.replace(QLatin1String(":now"), u'\'' + now_iso_seconds() + u'\'');
    f.db().execute(statement.toStdString(), id);
    f.db().commit();
    // memo and kana as the work left them, which the revert must not touch.
    const QString after_work = text_of(f.db(), id, "memo") + text_of(f.db(), id, "kana");

    const RevertOutcome outcome = ImportRevert(f.db(), list_imports(f.db())[0].id).run();
    // Exactly one customer is kept, with the reason the row expects.
    QCOMPARE(kept_names(outcome), QStringList{customer + u':' + reason});
    QCOMPARE(text_of(f.db(), id, "memo") + text_of(f.db(), id, "kana"), after_work);
    // The rest is reverted all the same.
    const bool inserted = customer.startsWith(QStringLiteral("新規"));
    // A kept inserted customer is not deleted, leaving one deletion and both restores. A kept
    // updated customer leaves both deletions and one restore.
    QCOMPARE(outcome.deleted, inserted ? 1 : 2);
    QCOMPARE(outcome.restored, inserted ? 2 : 1);
    // 新規 二郎 is deleted whatever else was kept.
    QCOMPARE(id_of(f.db(), "新規 二郎"), qint64(0));
    // For any other customer, 鈴木's memo goes back to its old text, and the second check shows the
    // import had changed it.
    if (customer != QStringLiteral("鈴木")) {
        QCOMPARE(text_of(f.db(), f.suzuki, "memo"), QStringLiteral("古いメモ"));
        QVERIFY(suzuki_memo != QStringLiteral("古いメモ"));
    }
    // The result text shows the name followed by the reason in full-width brackets.
    QVERIFY(revert_result_text(outcome).contains(customer + QStringLiteral("（") + reason));
}

void TestImportRevert::rows_that_meet_earlier_rows_of_the_same_file_revert_too() {
    Fixture f;
    f.seed();
    const QString before = dump(f.db());
    NameDecider decider;
    decider.actions = {{"新規 一郎", DuplicateAction::UpdateExcel}, {"鈴木", DuplicateAction::UpdateExcel}};
    // Row three matches, by mobile, the customer that row one inserted, and row four matches 鈴木
    // again. Each of the four rows takes its own second.
    Ticking ticking(f.clock);
    // 新規 一郎 is inserted, then updated by a later row; 鈴木 is updated twice.
    ImportCounts counts = *f.import({{"新規 一郎", "080-1111-0001", "", "一回目", "", ""},
                                     {"鈴木", "090-0000-0001", "", "一回目", "S-2", ""},
                                     {"新規 一郎", "080-1111-0001", "", "二回目", "N-2", ""},
                                     {"鈴木", "090-0000-0001", "", "二回目", "S-3", "はい"}},
                                    decider, QStringLiteral("重複あり.csv"), &ticking);
    // 鈴木 twice and, between them, the customer the first row inserted.
    QCOMPARE(counts.updated_ids.size(), size_t(3));
    QCOMPARE(counts.updated_ids[0], f.suzuki);
    QCOMPARE(counts.updated_ids[2], f.suzuki);
    QVERIFY(counts.updated_ids[1] != f.suzuki && counts.updated_ids[1] != f.tanaka);
    // updated_ids is cleared so the remaining counts compare as one value: one import and three
    // updates.
    counts.updated_ids.clear();
    QCOMPARE(counts, (ImportCounts{1, 0, 3, 0, 0}));
    QCOMPARE(text_of(f.db(), f.suzuki, "memo"), QStringLiteral("二回目"));

    const RevertOutcome outcome = ImportRevert(f.db(), list_imports(f.db())[0].id).run();
    QVERIFY(outcome.kept.empty());
    // One deletion for 新規 一郎 and three restores, one per recorded update, with 鈴木 counted twice.
    // The update of a customer the same import inserted is not reported as later work.
    QCOMPARE(outcome.deleted, 1);
    QCOMPARE(outcome.restored, 3);
    QCOMPARE(dump(f.db()), before);
}

void TestImportRevert::second_revert_is_refused_and_dry_run_writes_nothing() {
    Fixture f;
    f.seed();
    f.typical_import();
    const qint64 id = list_imports(f.db())[0].id;
    const QString imported = dump(f.db());

    // run(false) computes the outcome without writing, and the import stays revertable. Its counts
    // feed the question text: two to delete and two to restore.
    const RevertOutcome dry = ImportRevert(f.db(), id).run(false);
    QCOMPARE(dump(f.db()), imported);
    QVERIFY(list_imports(f.db())[0].revertable());
    QCOMPARE(revert_question_text(dry),
             QStringLiteral("2026-08-26 10:30:00の取込（顧客.xlsx）を元に戻しますか？\n"
                            "登録された2件を削除し、更新された2件を取込前の内容に戻します。"));

    const RevertOutcome done = ImportRevert(f.db(), id).run();
    // The real revert does what the dry run predicted, and afterwards the import is no longer
    // revertable.
    QCOMPARE(done.deleted, dry.deleted);
    QCOMPARE(done.restored, dry.restored);
    QVERIFY(!list_imports(f.db())[0].revertable());
    const QString reverted = dump(f.db());
    try {
        // A second revert of the same import throws AppError instead of writing again.
        ImportRevert(f.db(), id).run();
        QFAIL("a second revert was not refused");
    } catch (const AppError& e) {
        QCOMPARE(e.message(), QStringLiteral("この取込はすでに元に戻されています（2026-08-26 10:30:00）。"));
    }
    // An id with no import record is refused the same way, and neither refusal changes the
    // database.
    QVERIFY_THROWS_EXCEPTION(AppError, ImportRevert(f.db(), id + 1).run());
    QCOMPARE(dump(f.db()), reverted);
}

void TestImportRevert::cancelled_or_dry_run_import_leaves_no_record() {
    Fixture f;
    f.seed();
    NameDecider decider;
    // StopAt(1) cancels before the second row, so the first insert is rolled back and the result
    // is nullopt. The second import is a dry run that still returns counts.
    StopAt stop(1);
    QVERIFY(!f.import({{"新規 一郎", "", "", "", "", ""}, {"新規 二郎", "", "", "", "", ""}}, decider,
                      QStringLiteral("a.csv"), &stop));
    QVERIFY(f.import({{"新規 三郎", "", "", "", "", ""}}, decider, QStringLiteral("b.csv"), nullptr, false));
    // Neither run leaves a history entry or rows in import_rows, and students still holds the two
    // seeded customers.
    QVERIFY(list_imports(f.db()).empty());
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM import_rows"), qint64(0));
    QCOMPARE(f.db().query_integer("SELECT COUNT(*) FROM students"), qint64(2));
}

void TestImportRevert::revert_after_the_store_round_trip() {
    Fixture f(true);
    f.seed();
    const QString before = dump(f.db());
    f.typical_import();
    // The import, together with its journal, is written to the store.
    f.storage->backup_and_sync(QString(), f.record());

    f.clock.advance(std::chrono::hours(48));
    // Two days later the fixture restarts and loads the database from the store again.
    f.restart();
    f.storage->startup_sync(QString(), f.record());
    f.storage->open();
    const std::vector<ImportRecord> imports = list_imports(f.db());
    QCOMPARE(imports.size(), size_t(1));
    QCOMPARE(imports[0].file_name, QStringLiteral("顧客.xlsx"));
    const RevertOutcome outcome = ImportRevert(f.db(), imports[0].id).run();
    // Two deletions and two restores, as in the local revert, worked out from the record that went
    // through the store.
    QCOMPARE(outcome.deleted + outcome.restored, 4);
    QCOMPARE(dump(f.db()), before);
}

void TestImportRevert::history_lists_newest_first_with_rows_not_taken() {
    Fixture f;
    f.seed();
    f.typical_import();
    f.clock.advance(std::chrono::minutes(1));
    NameDecider decider;
    // A second import, a minute later, of one name holding a comma and quotes.
    f.import({{"新規, \"三郎\"", "", "", "", "", ""}}, decider, QStringLiteral("追加分.csv"));

    const std::vector<ImportRecord> imports = list_imports(f.db());
    QCOMPARE(imports.size(), size_t(2));
    // The list is newest first, so the later import comes first with its own file name and time.
    QCOMPARE(imports[0].file_name, QStringLiteral("追加分.csv"));
    QCOMPARE(imports[0].imported_at, QStringLiteral("2026-08-26T10:31:00"));
    QCOMPARE(imports[0].counts, (ImportCounts{1, 0, 0, 0, 0}));
    QCOMPARE(imports[1].counts, (ImportCounts{2, 0, 1, 1, 2}));

    // Skipped rows carry file row numbers. The heading is row 1, so the nameless second data row
    // is row 3 and 鈴木 花子, the sixth data row, is row 7.
    const std::vector<SkippedImportRow> skipped = skipped_import_rows(f.db(), imports[1].id);
    QCOMPARE(skipped.size(), size_t(2));
    QCOMPARE(skipped[0].row_number, 3);
    QCOMPARE(skipped[0].reason, QStringLiteral("氏名が空欄"));
    QCOMPARE(skipped[1].row_number, 7);
    QCOMPARE(skipped[1].name, QStringLiteral("鈴木 花子"));
    QCOMPARE(skipped[1].reason, QStringLiteral("重複候補のためスキップ"));

    const QString path = f.env.path(QStringLiteral("取込されなかった行.csv"));
    std::vector<SkippedImportRow> rows = skipped;
    // A row with a comma, quotes and a newline is added by hand to exercise quoting.
    rows.push_back({9, QStringLiteral("新規, \"三郎\""), QStringLiteral("理由\n二行")});
    write_skipped_rows_csv(path, rows);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file starts with a three-byte prefix and ends every record with CRLF. Any field holding
    // a comma, a quote or a newline is quoted, with inner quotes doubled. A newline inside a
    // quoted field stays a bare LF, and an empty name is an empty field.
    QCOMPARE(file.readAll(),
             QByteArray("\xEF\xBB\xBF") +
                 QStringLiteral("行番号,氏名・顧客名,理由\r\n3,,氏名が空欄\r\n7,鈴木 花子,重複候補のためスキップ\r\n"
                                "9,\"新規, \"\"三郎\"\"\",\"理由\n二行\"\r\n")
                     .toUtf8());
}

QTEST_GUILESS_MAIN(TestImportRevert)
#include "tst_import_revert.moc"
