// kelvora-cli import, run as the built executable on a real encrypted store: what it saves, what
// --dry-run leaves alone, the duplicate policies, the mapping file, and when it refuses.
#include "config/BusinessTemplates.h"
#include "platform/desktop/UserRegistry.h"
#include "shell/FileNames.h"
#include "shell/Locations.h"
#include "storage/Database.h"
#include "storage/EncryptedFile.h"
#include "storage/SyncedFolder.h"

#include "ProgramRun.h"
#include "StoreFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace kelvora;
using namespace kelvora::test;

namespace {

// The temporary folder the tool gets: one of the test's own, so that what a run leaves there shows.
QString cli_temp() {
    // Under HOME as the test has set it, so every run's temporary files land in one folder that
    // killed_run_leaves_nothing can search for leftovers.
    const QString dir = QDir(qEnvironmentVariable("HOME")).filePath("tmp");
    QDir().mkpath(dir);
    return dir;
}

// Runs the tool in the test's environment with the store's password, detached from any terminal.
// `kill_at` names the step at which the run is killed.
ProgramRun cli(const QStringList& args, const QString& password = kPassword, const QString& kill_at = {}) {
    // Starts from the system environment, so the tool also gets whatever locations the test has
    // pointed at its temporary folder. KELVORA_CLI_KILL_AT is only added when a kill step is asked
    // for, so ordinary runs never carry it.
    const auto prepare = [&](QProcess& process) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELVORA_PASSWORD", password);
        env.insert("TMPDIR", cli_temp());
        if (!kill_at.isEmpty()) env.insert("KELVORA_CLI_KILL_AT", kill_at);
        process.setProcessEnvironment(env);
#ifdef _WIN32
        process.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments* call) { call->flags |= 0x00000008; });  // DETACHED_PROCESS
#else
        // setsid puts the child in a new session with no controlling terminal, the counterpart of
        // the Windows flag above.
        process.setChildProcessModifier([] { ::setsid(); });
#endif
    };
    // A run that outlasts one minute is ended by run_program rather than hanging the test.
    return run_program(QStringLiteral(KELVORA_CLI), args, std::chrono::minutes(1), prepare);
}

// Snapshot of every file below dir, hidden ones included, keyed by full path. Comparing two
// snapshots checks both which files exist and their exact bytes.
QMap<QString, QByteArray> contents(const QString& dir) {
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(path, read_file(path));
    }
    return out;
}

// A store closed normally with two customers, the template chosen on this PC, and a trigger that
// makes a customer named 拒否 fail to insert.
struct ImportFixture : StoreFixture {
    // 山田 and 佐藤 get ids 1 and 2. Later tests count on this when they expect an imported customer
    // at id 3 and a second one at id 4. 山田's normalised phone 09011112222 is the key that kCsv's
    // second row matches as a duplicate.
    ImportFixture() {
        open_protected_store(QStringLiteral("general"));
        Database& db = *storage->conn();
        db.exec(
            "INSERT INTO students(name, phone_mobile, phone_mobile_norm, email, email_norm, created_at, updated_at) "
            "VALUES('山田', '090-1111-2222', '09011112222', '', '', 't', 't'), ('佐藤', '', '', '', '', 't', 't');"
            "CREATE TRIGGER refuse BEFORE INSERT ON students WHEN NEW.name = '拒否' "
            "BEGIN SELECT RAISE(ABORT, '拒否される行です'); END;");
        storage->backup_and_sync(kPassword, shared_records().protected_record);
    }

    // The write's result is not checked; a test that depends on it fails on the missing file
    // later.
    QString file(const QString& name, const QByteArray& content) {
        const QString path = env.path(name);
        write_file(path, content);
        return path;
    }
    // A query on the store as it is now.
    QStringList stored(const char* sql) {
        // Decrypts the store's encrypted file into a throwaway folder and queries the copy. This
        // shows only what reached the store, never this PC's working database.
        QTemporaryDir dir;
        decrypt_database_file(*shared_records().protected_cipher, storage->remote_enc(), dir.filePath("s.db"),
                              dir.filePath("s.tmp"));
        Database db(dir.filePath("s.db"));
        Statement st = db.prepare(sql);
        QStringList out;
        while (st.step())
            out << st.text(sqlite3_column_name(st.handle(), 0));
        return out;
    }
    int backups() { return int(storage->list_backups().size()); }
    // The working files a finished run must not leave behind, by name.
    QStringList working_files_left() {
        // The local database, the unsaved flag and the lock in the store's folder; any of them
        // after a finished run means the tool did not clean up.
        QStringList left;
        for (const QString& path : {LOCAL_DB(), UNSAVED_FLAG(), storage->remote_lock()})
            if (QFile::exists(path)) left << path;
        return left;
    }
};

// With the default skip policy, 新人 is imported. 山田's row matches customer 1 by phone and is
// skipped as a duplicate. The last row has no name and is skipped too, which gives 1 imported and
// 2 skipped.
const QByteArray kCsv = "氏名,携帯,メール\n新人,080-3333-4444,\n山田,09011112222,yamada@example.jp\n,070-1,\n";

}  // namespace

class TestCliImport : public QObject {
    Q_OBJECT

  private slots:
    // Builds the shared records once before the first test function, so no single test carries
    // that setup.
    void initTestCase() { shared_records(); }

    void import_is_saved_like_a_close();
    void dry_run_changes_nothing();
    void policies_data();
    void policies();
    void mapping_file_overrides_presets();
    void refusals_data();
    void refusals();
    void forced_over_unsaved_local_data_keeps_it();
    void forced_save_failure_says_where_the_import_is();
    void forced_run_is_refused_while_the_application_runs_here();
    void update_needs_a_single_candidate();
    void configuration_is_found_as_the_application_finds_it_data();
    void configuration_is_found_as_the_application_finds_it();
    void killed_run_leaves_nothing_data();
    void killed_run_leaves_nothing();
};

void TestCliImport::import_is_saved_like_a_close() {
    ImportFixture f;
    const int backups_before = f.backups();
    const ProgramRun run = cli({"import", f.file("一覧.csv", kCsv), "--json"});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    // ordered_json keeps the keys in the order the tool printed them, so the comparison below also
    // pins their order.
    const nlohmann::ordered_json out = nlohmann::ordered_json::parse(run.out.toStdString());
    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it)
        keys.push_back(it.key());
    QCOMPARE(keys, (std::vector<std::string>{"imported", "duplicate_as_new", "updated", "merged", "skipped",
                                             "ambiguous", "updated_ids", "ambiguous_rows", "mapping", "config"}));
    QCOMPARE(out["imported"].get<int>(), 1);
    QCOMPARE(out["duplicate_as_new"].get<int>(), 0);
    QCOMPARE(out["updated"].get<int>(), 0);
    QCOMPARE(out["merged"].get<int>(), 0);
    QCOMPARE(out["skipped"].get<int>(), 2);
    const nlohmann::ordered_json& mapping = out["mapping"];
    QCOMPARE(mapping.begin().key(), std::string("customer_type"));
    QCOMPARE(mapping["name"].get<std::string>(), std::string("氏名"));
    QCOMPARE(mapping["phone_mobile"].get<std::string>(), std::string("携帯"));
    // A field with no matching heading is reported as mapped to （なし）.
    QCOMPARE(mapping["kana"].get<std::string>(), std::string("（なし）"));
    QVERIFY(!mapping.contains("work_folder"));

    QCOMPARE(f.stored("SELECT name FROM students ORDER BY id"), (QStringList{"山田", "佐藤", "新人"}));
    // The new customer gets the defaults 個人 and 見込み, and its phone is stored with only its digits
    // as the normalised form.
    QCOMPARE(f.stored("SELECT customer_type || '/' || status || '/' || phone_mobile_norm FROM students WHERE id=3"),
             QStringList{"個人/見込み/08033334444"});
    // Each saved import adds exactly one backup.
    QCOMPARE(f.backups(), backups_before + 1);
    QVERIFY2(f.working_files_left().isEmpty(), qPrintable(f.working_files_left().join(", ")));

    // The plain form: the summary and the columns used.
    const ProgramRun text = cli({"import", f.file("二回目.csv", "氏名\n次の人\n")});
    QVERIFY2(text.exit_code == 0, qPrintable(text.err));
    QVERIFY2(text.out.startsWith("Excel / CSV の取込が完了しました。\n\n新規登録: 1件（うち重複候補を別顧客として登録: 0件）\n"),
             qPrintable(text.out));
    QVERIFY2(text.out.contains(QStringLiteral("スキップ: 0件\n\n項目設定: 業種テンプレート「%1」（general）\n列の対応:\n")
                                   .arg(business_template_name("general"))),
             qPrintable(text.out));
    QVERIFY(text.out.contains("  氏名・顧客名 ← 氏名\n"));
    // The second import adds 次の人, giving four customers.
    QCOMPARE(f.stored("SELECT COUNT(*) FROM students"), QStringList{"4"});
}

void TestCliImport::dry_run_changes_nothing() {
    ImportFixture f;
    const QString csv = f.file("一覧.csv", kCsv);
    const QMap<QString, QByteArray> before = contents(f.storage->remote_dir());
    // With --on-duplicate new, 山田's row would be registered as a second customer. The preview
    // reports 2 new, 1 of them a duplicate, yet the store's folder must stay byte-identical.
    const ProgramRun run = cli({"import", csv, "--dry-run", "--on-duplicate", "new"});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QVERIFY2(run.out.startsWith("（--dry-run: 保存していません。保存すると次のとおりです。）\n"
                                "Excel / CSV の取込が完了しました。\n\n新規登録: 2件（うち重複候補を別顧客として登録: 1件）\n"),
             qPrintable(run.out));
    QCOMPARE(contents(f.storage->remote_dir()), before);
    QVERIFY2(f.working_files_left().isEmpty(), qPrintable(f.working_files_left().join(", ")));

    const ProgramRun json = cli({"import", csv, "--dry-run", "--json"});
    QVERIFY2(json.exit_code == 0, qPrintable(json.err));
    // Only the JSON form carries a dry_run key; the plain form says it in its first line instead.
    QCOMPARE(nlohmann::json::parse(json.out.toStdString())["dry_run"], nlohmann::json(true));
    QCOMPARE(contents(f.storage->remote_dir()), before);
}

void TestCliImport::policies_data() {
    QTest::addColumn<QStringList>("options");
    // The counts are written imported/as new/updated/merged/skipped, and each rows entry is
    // name:email in id order.
    QTest::addColumn<QString>("counts");  // imported/as new/updated/merged/skipped
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("skip by default") << QStringList{} << "1/0/0/0/2" << QStringList{"山田:", "佐藤:", "新人:"};
    // new: 山田's row is counted both as imported and as a duplicate added as new; only the nameless
    // row is skipped.
    QTest::newRow("new") << QStringList{"--on-duplicate", "new"} << "2/1/0/0/1"
                         << QStringList{"山田:", "佐藤:", "新人:", "山田:yamada@example.jp"};
    // update: customer 1 takes the row's email, and that row counts as updated rather than
    // imported.
    QTest::newRow("update the single candidate") << QStringList{"--on-duplicate", "update"} << "1/0/1/0/1"
                                                << QStringList{"山田:yamada@example.jp", "佐藤:", "新人:"};
    // With the check off, the update policy has nothing to act on: 山田's row is a plain new
    // customer, and duplicate_as_new stays 0.
    QTest::newRow("no duplicate check") << QStringList{"--no-duplicate-check", "--on-duplicate", "update"}
                                        << "2/0/0/0/1"
                                        << QStringList{"山田:", "佐藤:", "新人:", "山田:yamada@example.jp"};
}

void TestCliImport::policies() {
    QFETCH(QStringList, options);
    QFETCH(QString, counts);
    QFETCH(QStringList, rows);
    ImportFixture f;
    const ProgramRun run = cli(QStringList{"import", f.file("一覧.csv", kCsv), "--json"} + options);
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    const nlohmann::json out = nlohmann::json::parse(run.out.toStdString());
    const QString got = QStringLiteral("%1/%2/%3/%4/%5")
                            .arg(out["imported"].get<int>())
                            .arg(out["duplicate_as_new"].get<int>())
                            .arg(out["updated"].get<int>())
                            .arg(out["merged"].get<int>())
                            .arg(out["skipped"].get<int>());
    QCOMPARE(got, counts);
    QCOMPARE(f.stored("SELECT name || ':' || COALESCE(email, '') FROM students ORDER BY id"), rows);
}

void TestCliImport::mapping_file_overrides_presets() {
    ImportFixture f;
    const QString csv = f.file("一覧.csv", "名前,携帯,区分,覚え書き欄\n新人,080-3333-4444,,覚え書き\n");
    const QString map = f.file("map.json", R"({"phone_mobile": "（なし）", "memo": "覚え書き欄"})");
    const ProgramRun run = cli({"import", csv, "--mapping", map, "--default-type", "その他", "--json"});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    const nlohmann::json mapping = nlohmann::json::parse(run.out.toStdString())["mapping"];
    QCOMPARE(mapping["name"].get<std::string>(), std::string("名前"));  // kept its preset
    QCOMPARE(mapping["phone_mobile"].get<std::string>(), std::string("（なし）"));
    QCOMPARE(mapping["memo"].get<std::string>(), std::string("覚え書き欄"));
    // The phone column is left unmapped by the mapping file, so the phone stays empty. The empty
    // 区分 cell falls back to --default-type.
    QCOMPARE(f.stored("SELECT name || '/' || COALESCE(phone_mobile, '') || '/' || memo || '/' || customer_type "
                      "FROM students WHERE id=3"),
             QStringList{"新人//覚え書き/その他"});
}

void TestCliImport::refusals_data() {
    QTest::addColumn<QString>("situation");
    // Exit code 2 marks malformed arguments, and 1 marks a refusal or failure of the import
    // itself.
    QTest::addColumn<QStringList>("args");  // FILE stands for the customer list
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("message");  // the start of standard error
    QTest::newRow("lock file") << "lock" << QStringList{"import", "FILE"} << 1
                               << "OneDrive側に『使用中.lock』があります。";
    QTest::newRow("unsaved local data") << "unsaved" << QStringList{"import", "FILE"} << 1
                                        << "このPCに、まだOneDriveへ保存されていない顧客データが残っています";
    QTest::newRow("unsupported file") << "" << QStringList{"import", "一覧.txt"} << 1
                                      << "ファイルを読み込めませんでした。\n\n対応形式は .xlsx または .csv です。";
    QTest::newRow("headings only") << "" << QStringList{"import", "見出しだけ.csv"} << 1
                                   << "取り込めるデータがありません。";
    QTest::newRow("no name column") << "" << QStringList{"import", "名前なし.csv"} << 1
                                    << "氏名・顧客名に対応する列を選択してください。";
    // 山田 updates customer 1 on the first row before the trigger aborts 拒否. Since the store's
    // folder must still be unchanged afterwards, the update must not be saved either.
    QTest::newRow("failure while importing") << "" << QStringList{"import", "拒否.csv", "--on-duplicate", "update"}
                                             << 1 << "取込中にエラーが発生しました。\n\n拒否される行です";
    QTest::newRow("no template on this PC") << "no template" << QStringList{"import", "FILE"} << 1
                                            << "業種テンプレートがまだ選ばれていません。";
    QTest::newRow("mapping to a missing heading") << "" << QStringList{"import", "FILE", "--mapping", "bad-heading.json"}
                                                  << 1 << "対応表の『memo』の列『備考』がファイルにありません。";
    QTest::newRow("mapping of an unknown key") << "" << QStringList{"import", "FILE", "--mapping", "bad-key.json"}
                                               << 1 << "対応表の『work_folder』は取込先の項目ではありません。";
    QTest::newRow("unknown type") << "" << QStringList{"import", "FILE", "--default-type", "VIP"} << 1
                                  << "顧客区分『VIP』は設定にありません。";
    QTest::newRow("wrong password") << "wrong password" << QStringList{"import", "FILE"} << 1
                                    << "パスワードが違います。";
    QTest::newRow("unknown policy") << "" << QStringList{"import", "FILE", "--on-duplicate", "merge"} << 2
                                    << "kelvora-cli import: --on-duplicate takes skip, new or update";
    QTest::newRow("no file") << "" << QStringList{"import", "--json"} << 2 << "kelvora-cli import: FILE is required";
}

void TestCliImport::refusals() {
    QFETCH(QString, situation);
    QFETCH(QStringList, args);
    QFETCH(int, exit_code);
    QFETCH(QString, message);
    ImportFixture f;
    f.file("FILE.csv", kCsv);
    f.file("一覧.txt", kCsv);
    f.file("見出しだけ.csv", "氏名,携帯\n");
    f.file("名前なし.csv", "番号,携帯\n1,090\n");
    f.file("拒否.csv", "氏名,携帯,メール\n山田,09011112222,new@example.jp\n拒否,,\n");
    f.file("bad-heading.json", R"({"memo": "備考"})");
    f.file("bad-key.json", R"({"work_folder": "携帯"})");
    // FILE becomes the prepared CSV. Every argument with a dot that is not an option is then made
    // a path in the test folder; this covers the .txt, .csv and .json names but not --json.
    for (QString& arg : args) {
        if (arg == "FILE") arg = "FILE.csv";
        if (arg.contains('.') && !arg.startsWith("--")) arg = f.env.path(arg);
    }
    if (situation == "lock") QVERIFY(write_file(f.storage->remote_lock(), "起動日時: 2026-08-26 09:00:00\nPC名: OTHER\n"));
    if (situation == "unsaved") {
        // A local database with a customer and the unsaved flag: the state a crash leaves.
        make_database(LOCAL_DB(), {"未保存"});
        QVERIFY(write_file(UNSAVED_FLAG(), "2026-08-26T09:00:00"));
    }
    if (situation == "no template") {
        // Removes the template choice from this PC's settings, so the tool has no field
        // configuration to use.
        f.settings.erase("business_template");
        save_settings(f.settings);
    }
    const QMap<QString, QByteArray> before = contents(f.storage->remote_dir());
    const ProgramRun run = cli(args, situation == "wrong password" ? QStringLiteral("違う") : kPassword);
    QCOMPARE(run.exit_code, exit_code);
    QVERIFY2(run.err.startsWith(message), qPrintable(run.err));
    // A refusal prints nothing on standard output, so scripts reading --json get no partial
    // result.
    QCOMPARE(run.out, QString());
    QCOMPARE(contents(f.storage->remote_dir()), before);
    // Whatever this PC held before stays; nothing of the run is left behind.
    QCOMPARE(QFile::exists(LOCAL_DB()), situation == "unsaved");
    QCOMPARE(QFile::exists(UNSAVED_FLAG()), situation == "unsaved");

    if (situation == "lock") {
        // --force goes past the other PC's lock. With kCsv's default skip, one customer is added,
        // giving three, and the lock is gone afterwards.
        const ProgramRun forced = cli(args + QStringList{"--force"});
        QVERIFY2(forced.exit_code == 0, qPrintable(forced.err));
        QCOMPARE(f.stored("SELECT COUNT(*) FROM students"), QStringList{"3"});
        QVERIFY2(f.working_files_left().isEmpty(), qPrintable(f.working_files_left().join(", ")));
    }
}

void TestCliImport::forced_over_unsaved_local_data_keeps_it() {
    ImportFixture f;
    // A crash left this PC's newer data: the store's two customers and one not yet saved.
    decrypt_database_file(*shared_records().protected_cipher, f.storage->remote_enc(), LOCAL_DB(), LOCAL_DB_TMP());
    {
        Database db(LOCAL_DB());
        // The unsaved customer takes id 3 in the local copy.
        db.execute("INSERT INTO students(name, created_at, updated_at) VALUES('未保存', 't', 't')");
        db.commit();
    }
    QVERIFY(write_file(UNSAVED_FLAG(), "2026-08-26T09:00:00"));

    const QString csv = f.file("一覧.csv", "氏名\n新人\n");
    // Even forced, a dry run keeps the local data, keeps the flag and leaves no lock behind.
    const ProgramRun dry = cli({"import", csv, "--force", "--dry-run"});
    QVERIFY2(dry.exit_code == 0, qPrintable(dry.err));
    QVERIFY(QFile::exists(UNSAVED_FLAG()));
    QCOMPARE(customer_names(LOCAL_DB()), (QStringList{"山田", "佐藤", "未保存"}));
    QVERIFY(!QFile::exists(f.storage->remote_lock()));

    const ProgramRun run = cli({"import", csv, "--force"});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    // The real run saves the unsaved customer and the import together, so 新人 follows 未保存.
    QCOMPARE(f.stored("SELECT name FROM students ORDER BY id"), (QStringList{"山田", "佐藤", "未保存", "新人"}));
    QVERIFY2(f.working_files_left().isEmpty(), qPrintable(f.working_files_left().join(", ")));
}

void TestCliImport::forced_save_failure_says_where_the_import_is() {
    ImportFixture f;
    decrypt_database_file(*shared_records().protected_cipher, f.storage->remote_enc(), LOCAL_DB(), LOCAL_DB_TMP());
    QVERIFY(write_file(UNSAVED_FLAG(), "2026-08-26T09:00:00"));
    // The store's temporary file cannot be made: the save fails after the import was committed.
    QVERIFY(write_file(f.storage->remote_enc() + ".tmp/blocker", "x"));
    const QByteArray store = read_file(f.storage->remote_enc());
    const ProgramRun run = cli({"import", f.file("一覧.csv", "氏名\n新人\n"), "--force"});
    QCOMPARE(run.exit_code, 1);
    QVERIFY2(run.err.startsWith("OneDriveへの暗号化保存中にエラーが発生しました。"
                                "取込はこのPC内のデータには保存されていますが、OneDriveへは保存されていません。\n"),
             qPrintable(run.err));
    // The message names the recovery the application offers after an abnormal end, which picks up
    // the data kept locally.
    QVERIFY(run.err.contains("『前回の異常終了を検出』"));
    QCOMPARE(read_file(f.storage->remote_enc()), store);
    // The import stays committed in the local database, and the flag stays so that data is not
    // taken for saved.
    QCOMPARE(customer_names(LOCAL_DB()), (QStringList{"山田", "佐藤", "新人"}));
    QVERIFY(QFile::exists(UNSAVED_FLAG()));
    QVERIFY(!QFile::exists(f.storage->remote_lock()));
}

void TestCliImport::forced_run_is_refused_while_the_application_runs_here() {
    ImportFixture f;
    // This test process plays the application, started on this PC and still running.
    f.restart();
    f.storage->startup_sync(kPassword, shared_records().protected_record);
    f.storage->open();
    const QMap<QString, QByteArray> before = contents(f.storage->remote_dir());
    const QByteArray local = read_file(LOCAL_DB());
    for (const char* command : {"import", "dry-run"}) {
        QStringList args{"import", f.file("一覧.csv", kCsv), "--force"};
        // The loop runs the forced import twice, once plain and once with --dry-run, and --force
        // must not override a running application in either case.
        if (QByteArray(command) == "dry-run") args << "--dry-run";
        const ProgramRun run = cli(args);
        QCOMPARE(run.exit_code, 1);
        QVERIFY2(run.err.startsWith("このPCで顧客管理が起動中です。何も変更しませんでした。\n"), qPrintable(run.err));
        QCOMPARE(contents(f.storage->remote_dir()), before);
        QCOMPARE(read_file(LOCAL_DB()), local);
        QVERIFY(QFile::exists(UNSAVED_FLAG()));
    }
    // Once the application has closed, the same command goes through.
    f.storage->backup_and_sync(kPassword, shared_records().protected_record);
    const ProgramRun run = cli({"import", f.file("一覧.csv", kCsv)});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
}

void TestCliImport::update_needs_a_single_candidate() {
    ImportFixture f;
    // A second 山田 shares the household phone; 新人 has a phone of its own.
    const ProgramRun prepare =
        cli({"import", f.file("家族.csv", "氏名,携帯\n山田花子,090-1111-2222\n新人,080-3333-4444\n"), "--on-duplicate",
             "new"});
    QVERIFY2(prepare.exit_code == 0, qPrintable(prepare.err));
    const QString csv = f.file("更新.csv", "氏名,携帯,メール\n山田太郎,09011112222,taro@example.jp\n"
                                             "新人改,08033334444,shin@example.jp\n");
    // 山田太郎 now matches both 1 and 3, so it is ambiguous and skipped. 新人改 matches only 4, which
    // takes the new name and email.
    const ProgramRun run = cli({"import", csv, "--on-duplicate", "update", "--json"});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    const nlohmann::json out = nlohmann::json::parse(run.out.toStdString());
    QCOMPARE(out["updated"].get<int>(), 1);
    QCOMPARE(out["skipped"].get<int>(), 1);
    QCOMPARE(out["ambiguous"].get<int>(), 1);
    QCOMPARE(out["updated_ids"], nlohmann::json::array({4}));
    QCOMPARE(out["ambiguous_rows"].size(), size_t(1));
    // The JSON counts data rows from 1, while the import record below counts this same row as 2.
    QCOMPARE(out["ambiguous_rows"][0]["row"].get<int>(), 1);
    QCOMPARE(out["ambiguous_rows"][0]["name"].get<std::string>(), std::string("山田太郎"));
    std::vector<qint64> candidates = out["ambiguous_rows"][0]["candidates"].get<std::vector<qint64>>();
    // The candidates are sorted first, so the comparison does not depend on the order the tool
    // lists them.
    std::sort(candidates.begin(), candidates.end());
    QCOMPARE(candidates, (std::vector<qint64>{1, 3}));
    // Neither family member was rewritten.
    QCOMPARE(f.stored("SELECT name || ':' || COALESCE(email, '') FROM students ORDER BY id"),
             (QStringList{"山田:", "佐藤:", "山田花子:", "新人改:shin@example.jp"}));
    // The import's own record names the row and why it was not taken.
    QCOMPARE(f.stored("SELECT row_number || ':' || action || ':' || reason FROM import_rows "
                      "WHERE import_id = (SELECT MAX(id) FROM import_runs) AND action = 'skipped'"),
             (QStringList{"2:skipped:重複候補が複数あり判断できないためスキップ"}));

    // Repeats the same import in plain form to check how the skipped ambiguous row is worded.
    const ProgramRun text = cli({"import", csv, "--on-duplicate", "update"});
    QVERIFY2(text.exit_code == 0, qPrintable(text.err));
    QVERIFY2(text.out.contains("\n重複候補が複数あり、どれを更新するか決められないためスキップした行: 1件\n"
                               "  1行目 山田太郎（候補の顧客ID: "),
             qPrintable(text.out));
}

void TestCliImport::configuration_is_found_as_the_application_finds_it_data() {
    // Each row lists the documents that exist and which one must win. The order of precedence is
    // option, then data, then registered, then installed.
    QTest::addColumn<QStringList>("documents");  // data, installed, registered, option
    QTest::addColumn<QString>("used");           // the document in force; "" for none
    QTest::newRow("none: the template chooser is needed") << QStringList{} << "";
    QTest::newRow("beside the program in the default install folder") << QStringList{"installed"} << "installed";
    QTest::newRow("beside the program where the uninstall entry says")
        << QStringList{"registered", "installed"} << "registered";
    QTest::newRow("the user's own in the data folder first") << QStringList{"data", "registered"} << "data";
    QTest::newRow("--config before everything") << QStringList{"option", "data"} << "option";
}

void TestCliImport::configuration_is_found_as_the_application_finds_it() {
    QFETCH(QStringList, documents);
    QFETCH(QString, used);
    ImportFixture f;
    // No template chosen on this PC: only a document makes the import possible.
    f.settings.erase("business_template");
    save_settings(f.settings);
    // An uninstall entry names the folder the program was installed to; without one the default.
    // On Windows the entry is the real one of this user, shared by every run: none is left over.
    system_user_registry()->delete_key(UNINSTALL_REGISTRY_KEY);
    const auto forget_entry = qScopeGuard([] { system_user_registry()->delete_key(UNINSTALL_REGISTRY_KEY); });
    const QString registered_dir = f.env.path("別の場所/Kelvora");
    if (documents.contains("registered")) {
        system_user_registry()->write_values(UNINSTALL_REGISTRY_KEY,
                                             {{"InstallLocation", QDir::toNativeSeparators(registered_dir)}});
    }
    const QMap<QString, QString> folders{{"data", APP_DIR()},
                                         {"installed", QDir(local_appdata_root()).filePath("Programs/Kelvora")},
                                         {"registered", registered_dir},
                                         {"option", f.env.path("設定")}};
    // Each document declares a single customer type, 区分_ followed by its place. A run that read
    // any other document would refuse --default-type as an unknown type, so a success shows which
    // file was used.
    for (const QString& where : documents) {
        const QString type = "区分_" + where;
        QVERIFY(write_file(QDir(folders[where]).filePath("field_config.json"),
                           QStringLiteral(R"({"customer_types": ["%1"]})").arg(type).toUtf8()));
    }
    QStringList args{"import", f.file("一覧.csv", "氏名\n新人\n"), "--json"};
    if (documents.contains("option")) args << "--config" << QDir(folders["option"]).filePath("field_config.json");
    if (!used.isEmpty()) args << "--default-type" << "区分_" + used;
    const ProgramRun run = cli(args);
    // With no document and no template chosen, the tool refuses just as it does without a
    // template.
    if (used.isEmpty()) {
        QCOMPARE(run.exit_code, 1);
        QVERIFY2(run.err.startsWith("業種テンプレートがまだ選ばれていません。"), qPrintable(run.err));
        return;
    }
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    const nlohmann::json out = nlohmann::json::parse(run.out.toStdString());
    // The tool reports the path with native separators, so the expected path is converted the same
    // way.
    QCOMPARE(QString::fromStdString(out["config"]["file"].get<std::string>()),
             QDir::toNativeSeparators(QDir(folders[used]).filePath("field_config.json")));
    QCOMPARE(f.stored("SELECT customer_type FROM students WHERE name='新人'"), QStringList{"区分_" + used});
}

void TestCliImport::killed_run_leaves_nothing_data() {
    QTest::addColumn<QString>("point");
    QTest::addColumn<bool>("saved");  // the store holds the import after the kill
    QTest::newRow("store opened") << "opened" << false;
    QTest::newRow("halfway through the rows") << "import_half" << false;
    QTest::newRow("import committed, before the save") << "saving" << false;
    QTest::newRow("lock file written") << "locked" << false;
    QTest::newRow("new store complete, not yet renamed") << "store_prepared" << false;
    QTest::newRow("store written, no backup yet") << "store_written" << true;
    QTest::newRow("backup written, lock still held") << "backup_written" << true;
}

void TestCliImport::killed_run_leaves_nothing() {
    QFETCH(QString, point);
    QFETCH(bool, saved);
    ImportFixture f;
    // Half the rows carry nothing the duplicate check could recognise them by.
    QByteArray csv = "氏名,携帯\n";
    QStringList names;
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("取込%1").arg(i, 2, 10, QChar('0'));
        names << name;
        csv += (name + (i % 2 ? QStringLiteral(",080-7000-%1\n").arg(i, 4, 10, QChar('0')) : QStringLiteral(",\n")))
                   .toUtf8();
    }
    const QString file = f.file("一覧.csv", csv);
    const QByteArray store_before = read_file(f.storage->remote_enc());
    const int backups_before = f.backups();

    const ProgramRun killed = cli({"import", file}, kPassword, point);
#ifdef _WIN32
    QCOMPARE(killed.exit_code, 9);  // TerminateProcess' code: Windows tells no kill from an exit
#else
    // On this platform a killed run is expected to show up as exit code -1.
    QCOMPARE(killed.exit_code, -1);
#endif
    const QStringList all = QStringList{"山田", "佐藤"} + names;
    // Once the new store has been written, the kill cannot lose the import. Before that point, the
    // store must still hold its old bytes exactly.
    if (saved) {
        QCOMPARE(f.stored("SELECT name FROM students ORDER BY id"), all);
    } else {
        QCOMPARE(read_file(f.storage->remote_enc()), store_before);
    }
    // Never the application's working files.
    QVERIFY(!QFile::exists(LOCAL_DB()));
    QVERIFY(!QFile::exists(UNSAVED_FLAG()));

    // The next plain run: the import again when it was not saved, else another store command.
    const ProgramRun next = cli(saved ? QStringList{"backup"} : QStringList{"import", file});
    QVERIFY2(next.exit_code == 0, qPrintable(next.err));
    QCOMPARE(f.stored("SELECT name FROM students ORDER BY id"), all);
    QVERIFY2(f.working_files_left().isEmpty(), qPrintable(f.working_files_left().join(", ")));
    QStringList leftovers;
    for (const QString& dir : {f.storage->remote_dir(), f.storage->remote_backup_dir(), cli_temp()}) {
        for (const QString& name : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            // Names ending in .tmp or starting with kelvora-cli in the store folder, the backup
            // folder or the tool's temp folder count as debris of the killed run.
            if (name.endsWith(".tmp") || name.startsWith("kelvora-cli")) leftovers << name;
        }
    }
    QCOMPARE(leftovers, QStringList());
    // Every backup added holds the whole import.
    const QList<QFileInfo> backups = f.storage->list_backups();
    // A kill after the backup leaves one backup, and the following backup command adds a second.
    QCOMPARE(int(backups.size()), backups_before + (point == "backup_written" ? 2 : 1));
    // The entries of list_backups before backups_before are taken as the ones added, and each must
    // hold every imported name.
    for (int i = 0; i < backups.size() - backups_before; ++i)
        QCOMPARE(encrypted_customer_names(*shared_records().protected_cipher, backups[i].filePath()), all);
}

// No GUI application is needed, since every check goes through files and the tool's output.
QTEST_GUILESS_MAIN(TestCliImport)
#include "tst_cli_import.moc"
