// kelvora-cli verify, backups and backup, run as the built executable.
#include "config/BusinessTemplates.h"
#include "io/SpreadsheetReaders.h"
#include "shell/Locations.h"
#include "storage/BackupFiles.h"
#include "storage/Database.h"
#include "storage/EncryptedFile.h"
#include "storage/SyncedFolder.h"

#include "ProgramRun.h"
#include "StoreFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace kelvora;
using namespace kelvora::test;

namespace {

struct CliRun : ProgramRun {
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// Runs the tool in the test's environment, detached from any terminal so that a password prompt
// fails instead of waiting.
CliRun cli(const QStringList& args, const std::optional<QString>& password = std::nullopt) {
    const auto prepare = [&](QProcess& process) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("KELVORA_PASSWORD");
        if (password) env.insert("KELVORA_PASSWORD", *password);
        process.setProcessEnvironment(env);
#ifdef _WIN32
        process.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments* call) { call->flags |= 0x00000008; });  // DETACHED_PROCESS
#else
        process.setChildProcessModifier([] { ::setsid(); });
#endif
    };
    return CliRun{run_program(QStringLiteral(KELVORA_CLI), args, std::chrono::minutes(1), prepare)};
}

// Every file under a folder with its content, to show that a command changed nothing.
QMap<QString, QByteArray> contents(const QString& dir) {
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(path, read_file(path));
    }
    return out;
}

// A synced folder whose store holds two customers and a lesson, closed normally.
struct CliFixture : StoreFixture {
    explicit CliFixture(bool with_password = true) {
        const AuthRecord& r = with_password ? shared_records().protected_record : record();
        password = with_password ? kPassword : QString();
        storage->save_auth(r);
        storage->startup_sync(password, r);
        storage->open();
        Database& db = *storage->conn();
        db.exec(
            "INSERT INTO students(name, created_at, updated_at) VALUES('山田', '', ''), ('佐藤', '', '');"
            "INSERT INTO lessons(student_id, lesson_date, created_at) VALUES(1, '2026-08-01', '');");
        storage->backup_and_sync(password, r);
        QFile::remove(LOCAL_AUTH_FILE());  // as on a support PC: only the synced folder
    }
    QString password;
};

}  // namespace

class TestCliStoreCommands : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { shared_records(); }

    void verify_counts_every_table_and_writes_nothing();
    void verify_without_password_and_in_text();
    void verify_errors_data();
    void verify_errors();
    void backups_lists_newest_first();
    void backup_refuses_while_locked_unless_forced();
    void backup_of_a_damaged_store_is_not_written();
    void backup_never_replaces_another();
    void export_writes_the_files_of_the_application();
    void export_errors_data();
    void export_errors();
};

void TestCliStoreCommands::verify_counts_every_table_and_writes_nothing() {
    CliFixture f;
    const QMap<QString, QByteArray> before = contents(f.env.root());
    const CliRun run = cli({"verify", "--json"}, kPassword);
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    const QJsonObject json = run.json();
    QCOMPARE(json["store"].toString(), QDir::toNativeSeparators(f.storage->remote_enc()));
    QCOMPARE(json["store_bytes"].toInteger(), QFileInfo(f.storage->remote_enc()).size());
    QCOMPARE(json["record_version"].toInt(), 2);
    QCOMPARE(json["password_enabled"].toBool(), true);
    QCOMPARE(json["integrity_check"].toString(), QStringLiteral("ok"));
    const QJsonObject tables = json["tables"].toObject();
    QCOMPARE(tables.size(), 9);
    QCOMPARE(tables["students"].toInt(), 2);
    QCOMPARE(tables["lessons"].toInt(), 1);
    for (const char* empty :
         {"payments", "contacts", "customer_images", "customer_custom_values", "import_runs", "import_rows"}) {
        QCOMPARE(tables[empty].toInt(-1), 0);
    }
    QVERIFY(tables.contains("app_meta"));
    QCOMPARE(contents(f.env.root()), before);
}

void TestCliStoreCommands::verify_without_password_and_in_text() {
    CliFixture f(false);
    // The folder given on the command line wins over the settings.
    const QString copy = f.env.path("copy");
    QVERIFY(QDir().rename(f.storage->remote_dir(), copy));
    const CliRun run = cli({"verify", "--data-dir", copy});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains("認証情報: バージョン 2、パスワードなし\n整合性チェック: ok\nstudents: 2\n"),
             qPrintable(run.out));
    QVERIFY(run.out.contains("lessons: 1\n"));
}

void TestCliStoreCommands::verify_errors_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password") << "wrong password" << QStringList{"verify"} << 1
                                    << "パスワードが違います。";
    QTest::newRow("no password and no terminal")
        << "no password" << QStringList{"verify"} << 1
        << "パスワードを入力できません。環境変数 KELVORA_PASSWORD にパスワードを設定してください。";
    QTest::newRow("no store") << "no store" << QStringList{"verify"} << 1 << "暗号化データが見つかりません: ";
    QTest::newRow("store without a record")
        << "no record" << QStringList{"verify"} << 1
        << "OneDriveに既存の暗号化顧客データがありますが、対応する認証情報が見つかりません。";
    QTest::newRow("damaged database in the store")
        << "damaged" << QStringList{"verify"} << 1 << "復号したデータベースの整合性チェックに失敗しました。";
    QTest::newRow("unknown option") << "" << QStringList{"verify", "--fast"} << 2 << "kelvora-cli verify: ";
    QTest::newRow("option without value")
        << "" << QStringList{"backups", "--data-dir"} << 2 << "kelvora-cli backups: --data-dir needs a value";
}

void TestCliStoreCommands::verify_errors() {
    QFETCH(QString, situation);
    QFETCH(QStringList, args);
    QFETCH(int, exit_code);
    QFETCH(QString, message);
    CliFixture f;
    std::optional<QString> password = kPassword;
    if (situation == "wrong password") password = QStringLiteral("違う");
    if (situation == "no password") password.reset();
    if (situation == "no store") QVERIFY(QFile::remove(f.storage->remote_enc()));
    if (situation == "no record") QVERIFY(QFile::remove(f.storage->remote_auth()));
    if (situation == "damaged") {
        QTemporaryDir dir;
        make_corrupt_database(dir.filePath("x.db"));
        encrypt_file(*shared_records().protected_cipher, dir.filePath("x.db"), f.storage->remote_enc());
    }
    const QMap<QString, QByteArray> before = contents(f.storage->remote_dir());
    const CliRun run = cli(args, password);
    QCOMPARE(run.exit_code, exit_code);
    QVERIFY2(run.err.startsWith(message), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    QCOMPARE(contents(f.storage->remote_dir()), before);
    QVERIFY(!QFile::exists(LOCAL_DB()));
}

void TestCliStoreCommands::backups_lists_newest_first() {
    TestEnvironment env;
    const QString dir = SyncedFolder(env.synced_dir()).backup_dir;
    const CliRun none = cli({"backups"});
    QCOMPARE(none.exit_code, 0);
    QCOMPARE(none.out, QStringLiteral("バックアップはありません: %1\n").arg(QDir::toNativeSeparators(dir)));
    QVERIFY(!QFileInfo::exists(dir));  // listing creates nothing

    const QDateTime base(QDate(2026, 8, 20), QTime(9, 0, 0));
    const QList<std::tuple<QString, qint64, int>> files{{"kelvora_20260820_090000.enc", 1536, 0},
                                                        {"kelvora_20260821_090000.enc", 1048576, 1},
                                                        {"kelvora_old.enc", 0, -1}};
    for (const auto& [name, size, days] : files) {
        QVERIFY(write_file(QDir(dir).filePath(name), QByteArray(size, 'a')));
        set_modified(QDir(dir).filePath(name), base.addDays(days));
    }
    const CliRun text = cli({"backups"});
    QCOMPARE(text.exit_code, 0);
    QCOMPARE(text.out, QStringLiteral("2026-08-21 09:00:00      1.0 MB  kelvora_20260821_090000.enc\n"
                                      "2026-08-20 09:00:00        2 KB  kelvora_20260820_090000.enc\n"
                                      "2026-08-19 09:00:00        0 KB  kelvora_old.enc\n"));
    const CliRun json = cli({"backups", "--json"});
    QCOMPARE(json.exit_code, 0);
    QCOMPARE(json.json()["backup_dir"].toString(), QDir::toNativeSeparators(dir));
    const QJsonArray list = json.json()["backups"].toArray();
    QCOMPARE(list.size(), 3);
    const QJsonObject first = list[0].toObject();
    QCOMPARE(first["file"].toString(), QStringLiteral("kelvora_20260821_090000.enc"));
    QCOMPARE(first["time"].toString(), QStringLiteral("2026-08-21 09:00:00"));
    QCOMPARE(first["size"].toInteger(), 1048576);
    QCOMPARE(first["size_text"].toString(), QStringLiteral("1.0 MB"));
    QCOMPARE(first["path"].toString(),
             QDir::toNativeSeparators(QDir(dir).filePath("kelvora_20260821_090000.enc")));
    QCOMPARE(list[2].toObject()["file"].toString(), QStringLiteral("kelvora_old.enc"));
}

void TestCliStoreCommands::backup_refuses_while_locked_unless_forced() {
    CliFixture f;
    Storage& s = *f.storage;
    f.settings.set("keep_backups", 2);
    save_settings(f.settings);
    // Two backups already: the close's own and an older one, which the trim will remove.
    const QString older = QDir(s.remote_backup_dir()).filePath("kelvora_20200101_000000.enc");
    QVERIFY(write_file(older, "old"));
    set_modified(older, QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    QVERIFY(write_file(s.remote_lock(), "起動日時: 2026-08-26 10:30:00\nPC名: OTHER\n"));
    const QMap<QString, QByteArray> before = contents(s.remote_dir());

    const CliRun refused = cli({"backup"}, kPassword);
    QCOMPARE(refused.exit_code, 1);
    QVERIFY2(refused.err.startsWith("OneDrive側に『使用中.lock』があります。"), qPrintable(refused.err));
    QVERIFY(refused.err.contains("--force"));
    QCOMPARE(contents(s.remote_dir()), before);

    const CliRun forced = cli({"backup", "--force"}, kPassword);
    QVERIFY2(forced.exit_code == 0, qPrintable(forced.err));
    const QList<QFileInfo> backups = s.list_backups();
    QCOMPARE(backups.size(), 2);
    QVERIFY2(forced.out == QStringLiteral("バックアップを作成しました: %1\n")
                               .arg(QDir::toNativeSeparators(backups.first().filePath())),
             qPrintable(forced.out));
    QVERIFY(!QFile::exists(older));
    QCOMPARE(encrypted_customer_names(*shared_records().protected_cipher, backups.first().filePath()),
             (QStringList{"山田", "佐藤"}));
    QCOMPARE(read_file(s.remote_enc()), before.value(s.remote_enc()));
}

void TestCliStoreCommands::backup_never_replaces_another() {
    CliFixture f;
    Storage& s = *f.storage;
    // Backups of this second and the next two, e.g. synced in from another PC just now.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    for (int i = 0; i < 3; ++i) {
        const QString path =
            QDir(s.remote_backup_dir()).filePath("kelvora_" + now.addSecs(i).toString("yyyyMMdd_HHmmss") + ".enc");
        QVERIFY(write_file(path, QByteArray("other PC ") + QByteArray::number(i)));
        taken << path;
    }
    const qsizetype before = s.list_backups().size();
    const CliRun run = cli({"backup"}, kPassword);
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(read_file(taken[i]), QByteArray("other PC ") + QByteArray::number(i));
    const QList<QFileInfo> backups = s.list_backups();
    QCOMPARE(backups.size(), before + 1);
    QVERIFY(!taken.contains(backups.first().filePath()));
    QCOMPARE(encrypted_customer_names(*shared_records().protected_cipher, backups.first().filePath()),
             (QStringList{"山田", "佐藤"}));
}

void TestCliStoreCommands::backup_of_a_damaged_store_is_not_written() {
    CliFixture f;
    Storage& s = *f.storage;
    QByteArray token = read_file(s.remote_enc());
    token[100] = token[100] == 'A' ? 'B' : 'A';
    QVERIFY(write_file(s.remote_enc(), token));
    const QMap<QString, QByteArray> before = contents(s.remote_dir());
    const CliRun run = cli({"backup"}, kPassword);
    QCOMPARE(run.exit_code, 1);
    QCOMPARE(run.err, QStringLiteral(
                          "暗号化データを開けませんでした。パスワードまたは同期状態を確認してください。\n"));
    QCOMPARE(contents(s.remote_dir()), before);
}

void TestCliStoreCommands::export_writes_the_files_of_the_application() {
    CliFixture f;
    Storage& s = *f.storage;
    // The decrypted copy goes to the temporary folder and must not stay there.
    const QString tmp = f.env.path("tmp");
    QVERIFY(QDir().mkpath(tmp));
    f.env.set("TMPDIR", tmp);
    const QString out = f.env.path("出力");
    QVERIFY(QDir().mkpath(out));
    const QMap<QString, QByteArray> before = contents(s.remote_dir());

    const CliRun json = cli({"export", QDir(out).filePath("顧客"), "--json"}, kPassword);
    QVERIFY2(json.exit_code == 0, qPrintable(json.err));
    QCOMPARE(json.err, QString());
    QStringList files;
    for (const QJsonValue& file : json.json()["files"].toArray())
        files << file.toString();
    const QStringList names{"顧客.csv", "顧客_対応履歴.csv", "顧客_利用・作業履歴.csv", "顧客_入出金履歴.csv",
                            "顧客_画像資料一覧.csv"};
    QStringList expected;
    for (const QString& name : names)
        expected << QDir::toNativeSeparators(QDir(out).filePath(name));
    QCOMPARE(files, expected);
    QCOMPARE(json.json()["customers"].toInt(), 2);
    const SpreadsheetTable customers = read_csv_table(QDir(out).filePath("顧客.csv"));
    QCOMPARE(customers.rows.size(), 2);
    QCOMPARE(customers.rows[0][customers.headers.indexOf("氏名・顧客名")], QStringLiteral("佐藤"));
    const SpreadsheetTable lessons = read_csv_table(QDir(out).filePath("顧客_利用・作業履歴.csv"));
    QCOMPARE(lessons.rows.size(), 1);
    QCOMPARE(lessons.rows[0][lessons.headers.indexOf("氏名・顧客名")], QStringLiteral("山田"));
    QCOMPARE(contents(s.remote_dir()), before);
    QVERIFY(QDir(tmp).isEmpty());

    // While the store is in use elsewhere, the files show the last save, and the tool says so.
    QVERIFY(write_file(s.remote_lock(), "起動日時: 2026-08-26 10:30:00\nPC名: OTHER\n"));
    const CliRun text = cli({"export", QDir(out).filePath("顧客.csv")}, kPassword);
    QVERIFY2(text.exit_code == 0, qPrintable(text.err));
    QCOMPARE(text.out, QStringLiteral("CSVを出力しました（顧客 2 件）。\n項目設定: 業種テンプレート「%1」（general）\n")
                               .arg(business_template_name("general")) +
                           expected.join(u'\n') + u'\n');
    QVERIFY2(text.err.startsWith(QStringLiteral("注意: 『使用中.lock』があります。")), qPrintable(text.err));
}

void TestCliStoreCommands::export_errors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("message");
    QTest::newRow("no file") << QStringList{"export", "--json"} << kPassword << 2
                             << "kelvora-cli export: FILE.csv is missing";
    QTest::newRow("wrong password") << QStringList{"export", "x.csv"} << "違う" << 1 << "パスワードが違います。";
    QTest::newRow("folder that does not exist")
        << QStringList{"export", "ない/x.csv"} << kPassword << 1 << "CSVファイルを出力できませんでした。\n";
}

void TestCliStoreCommands::export_errors() {
    QFETCH(QStringList, args);
    QFETCH(QString, password);
    QFETCH(int, exit_code);
    QFETCH(QString, message);
    CliFixture f;
    // Relative names are taken in the test's own folder.
    args.last() = args.last() == "--json" ? args.last() : f.env.path(args.last());
    const CliRun run = cli(args, password);
    QCOMPARE(run.exit_code, exit_code);
    QVERIFY2(run.err.startsWith(message), qPrintable(run.err));
    QCOMPARE(run.out, QString());
}

QTEST_GUILESS_MAIN(TestCliStoreCommands)
#include "tst_cli_store_commands.moc"
