/*
 * Exercises the storage layer's backups: the size label, writing an encrypted backup, listing and
 * trimming the backup folder, picking a free name, and restoring with or without a safety backup
 * first. Most tests build an OpenFixture, which seeds the store with the single customer 現在, syncs
 * it and opens the database, so each test starts from a running session whose fake clock names the
 * backups. The checks read the backup folder by name, modification time and decrypted customer
 * names. When an operation fails, they also check that the open database and the unsaved flag are
 * as they were before.
 */
#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/Locations.h"
#include "shell/PathUtils.h"
#include "storage/BackupFiles.h"
#include "storage/Database.h"
#include "storage/EncryptedFile.h"

#include "StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace kelvora;
using namespace kelvora::test;

namespace {

// A run on a store with one customer, the database open.
struct OpenFixture : StoreFixture {
    // The encrypted store is written before startup_sync and open runs last, so every test built
    // on this fixture starts with 現在 as the only customer row.
    OpenFixture() {
        make_encrypted(cipher(), storage->remote_enc(), {"現在"});
        storage->startup_sync(QString(), record());
        storage->open();
    }
    QString backup_dir() const { return storage->remote_backup_dir(); }
    // Only joins the name onto the backup folder; it neither checks nor creates anything.
    QString in_backups(const QString& name) const { return QDir(backup_dir()).filePath(name); }
    QStringList names_in_db() {
        QStringList out;
        // Rows come back in id order, which is insertion order, so the lists compared in the tests
        // are ordered as well as complete.
        auto st = storage->conn()->prepare("SELECT name FROM students ORDER BY id");
        while (st.step())
            out << st.text("name");
        return out;
    }
    // Commits at once, so the row is committed but, as backup_holds_uncheckpointed_changes shows,
    // can still sit only in the write-ahead log; empty timestamps are enough for this insert.
    void add_customer(const QString& name) {
        storage->conn()->execute("INSERT INTO students(name, created_at, updated_at) VALUES(?, '', '')",
                                 name);
        storage->conn()->commit();
    }
};

// Keeps the list's order, so a comparison against names_of checks the newest-first order as well
// as which files are present.
QStringList names_of(const QList<QFileInfo>& files) {
    QStringList out;
    for (const QFileInfo& f : files)
        out << f.fileName();
    return out;
}

}  // namespace

class TestBackups : public QObject {
    Q_OBJECT

  private slots:
    // Runs once before the first test slot.
    void initTestCase() { shared_records(); }

    void size_text_data();
    void size_text();
    void backup_holds_uncheckpointed_changes();
    void list_is_newest_first_by_modification_time();
    void full_folder_loses_its_oldest_file_data();
    void full_folder_loses_its_oldest_file();
    void no_backup_replaces_another_data();
    void no_backup_replaces_another();
    void backups_within_one_real_second_both_survive();
    void new_backup_survives_its_own_trim_data();
    void new_backup_survives_its_own_trim();
    void restore_migrates_an_older_backup_and_close_saves_it();
    void restore_ignores_a_stale_log_of_the_old_file();
    void failed_restore_keeps_the_previous_database_data();
    void failed_restore_keeps_the_previous_database();
    void restore_after_a_safety_backup_data();
    void restore_after_a_safety_backup();
};

// Below one MiB the size is shown in whole KB with ties to even: 512 B is 0.5 KB and gives 0, 1536
// B gives 2 and 2560 B also gives 2. One byte under a MiB rounds to 1024 KB and still stays in KB;
// from 1048576 B the label is MB with one decimal. 1310720 B is exactly 1.25 MiB and goes to the
// even 1.2, while 1415578 B lies just above 1.35 MiB and so gives 1.4.
void TestBackups::size_text_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << qint64(0) << "0 KB";
    QTest::newRow("511 bytes") << qint64(511) << "0 KB";
    QTest::newRow("half a KiB goes to even 0") << qint64(512) << "0 KB";
    QTest::newRow("513 bytes") << qint64(513) << "1 KB";
    QTest::newRow("one and a half KiB goes to 2") << qint64(1536) << "2 KB";
    QTest::newRow("two and a half KiB goes to 2") << qint64(2560) << "2 KB";
    QTest::newRow("just below a MiB") << qint64(1048575) << "1024 KB";
    QTest::newRow("exactly one MiB") << qint64(1048576) << "1.0 MB";
    QTest::newRow("2.5 MiB") << qint64(2621440) << "2.5 MB";
    QTest::newRow("1.25 MiB goes to even 1.2") << qint64(1310720) << "1.2 MB";
    QTest::newRow("1.35 MiB rounds up") << qint64(1415578) << "1.4 MB";
    QTest::newRow("200 MiB") << qint64(209715200) << "200.0 MB";
}

void TestBackups::size_text() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(backup_size_text(bytes), text);
}

void TestBackups::backup_holds_uncheckpointed_changes() {
    OpenFixture f;
    f.add_customer("追加");  // committed, still in the write-ahead log
    // A non-empty -wal file proves the new row is not yet in the main file, so a backup that
    // copied only that file would miss 追加.
    QVERIFY(QFileInfo(LOCAL_DB() + "-wal").size() > 0);
    // The fixture clock reads 10:30:00; 90 seconds on it gives 10:31:30, which is the 103130 in
    // the expected name.
    f.clock.advance(std::chrono::seconds(90));
    const QString backup = f.storage->create_backup_now(QString(), f.record());
    QCOMPARE(backup, f.in_backups("kelvora_20260826_103130.enc"));
    QCOMPARE(encrypted_customer_names(f.cipher(), backup), (QStringList{"現在", "追加"}));
    // The temporary work database used to build the backup must be gone afterwards.
    QVERIFY(!QFile::exists(BACKUP_WORK_DB()));
    QVERIFY(f.storage->conn());  // the run goes on
    // The store is not touched by a backup.
    QCOMPARE(encrypted_customer_names(f.cipher(), f.storage->remote_enc()), QStringList{"現在"});
}

void TestBackups::list_is_newest_first_by_modification_time() {
    StoreFixture f;
    // Listing a missing folder creates it and returns nothing.
    QVERIFY(!QFileInfo::exists(f.storage->remote_backup_dir()));
    QCOMPARE(f.storage->list_backups(), QList<QFileInfo>());
    QVERIFY(QFileInfo(f.storage->remote_backup_dir()).isDir());  // created
    const QDir dir(f.storage->remote_backup_dir());
    const QDateTime base(QDate(2026, 8, 1), QTime(12, 0, 0));
    // Names and times disagree on purpose: the time decides.
    const QList<std::pair<QString, int>> files{{"kelvora_20260101_000000.enc", 3},
                                               {"kelvora_20261231_000000.enc", 1},
                                               {"kelvora_from_elsewhere.enc", 2},
                                               {"kelvora_20260301_000000.enc.tmp", 9},
                                               {"other.enc", 8},
                                               {"kelvora_20260401_000000.txt", 7}};
    // Each file gets base plus its day count as its modification time, whatever date its name
    // shows.
    for (const auto& [name, days] : files) {
        QVERIFY(write_file(dir.filePath(name), "x"));
        set_modified(dir.filePath(name), base.addDays(days));
    }
    // A folder with a backup-like name must not be listed either.
    QVERIFY(dir.mkdir("kelvora_folder.enc"));
    // Newest first means +3, +2, +1 days. The .tmp (+9), other.enc (+8) and .txt (+7) files are
    // newer still but are absent, so the name filter drops them, not the time.
    QCOMPARE(names_of(f.storage->list_backups()),
             (QStringList{"kelvora_20260101_000000.enc", "kelvora_from_elsewhere.enc",
                          "kelvora_20261231_000000.enc"}));
}

void TestBackups::full_folder_loses_its_oldest_file_data() {
    // Row "default 30": 30 files plus the new one is 31, so one is trimmed. "keep 5 with 7" trims
    // 8 down to 5. "keep 5 with 2" ends with 3 and trims nothing. "keep -1" still leaves the new
    // backup, so 1 remains.
    QTest::addColumn<int>("keep");  // keep_backups; 0 leaves it absent
    QTest::addColumn<int>("present");
    QTest::addColumn<int>("left");
    QTest::newRow("default 30, full") << 0 << 30 << 30;
    QTest::newRow("keep 5 with 7") << 5 << 7 << 5;
    QTest::newRow("keep 5 with 2") << 5 << 2 << 3;
    QTest::newRow("keep -1 still keeps the new backup") << -1 << 3 << 1;
}

void TestBackups::full_folder_loses_its_oldest_file() {
    QFETCH(int, keep);
    QFETCH(int, present);
    QFETCH(int, left);
    OpenFixture f;
    if (keep != 0) f.settings.set("keep_backups", keep);
    const QDateTime base(QDate(2026, 8, 1), QTime(12, 0, 0));
    // The oldest by time carries the newest name: a file copied in from elsewhere.
    QVERIFY(write_file(f.in_backups("kelvora_29991231_235959.enc"), "copied"));
    set_modified(f.in_backups("kelvora_29991231_235959.enc"), base);
    // Starts at 1 because the copied file counts as the first, so exactly `present` files exist
    // before the backup, each one minute newer than the one before.
    for (int i = 1; i < present; ++i) {
        const QString name =
            f.in_backups(QStringLiteral("kelvora_202607%1_000000.enc").arg(i, 2, 10, QChar('0')));
        QVERIFY(write_file(name, "x"));
        set_modified(name, base.addSecs(60 * i));
    }
    const QString backup = f.storage->create_backup_now(QString(), f.record());
    const QList<QFileInfo> after = f.storage->list_backups();
    QCOMPARE(after.size(), left);
    // The new backup has the latest time, so it heads the list even next to the file whose name
    // carries the latest date.
    QCOMPARE(after.first().filePath(), backup);
    // Something was trimmed unless the count grew. For example, keep 5 with 2 leaves 3 > 2, so the
    // copied file stays; otherwise it goes first, being oldest by time.
    const bool oldest_kept = left > present;
    QCOMPARE(QFile::exists(f.in_backups("kelvora_29991231_235959.enc")), oldest_kept);
}

void TestBackups::no_backup_replaces_another_data() {
    // Taken names run from 10:30:00 up to 10:30:(taken-1). The rows put the limit at six names:
    // with 00 to 04 taken, 05 is written; with 00 to 05 taken, the write fails.
    QTest::addColumn<int>("taken");        // names of the seconds from 10:30:00 on that already exist
    QTest::addColumn<QString>("written");  // the new backup's name; "" when the write fails
    QTest::addColumn<bool>("copy");        // the store's bytes copied in rather than the database encrypted
    QTest::newRow("a free name") << 0 << "kelvora_20260826_103000.enc" << false;
    QTest::newRow("this second taken: the next one") << 1 << "kelvora_20260826_103001.enc" << false;
    QTest::newRow("taken until the last second of the wait") << 5 << "kelvora_20260826_103005.enc" << false;
    QTest::newRow("no free name within the wait") << 6 << "" << false;
    QTest::newRow("an encrypted file copied in") << 1 << "kelvora_20260826_103001.enc" << true;
}

void TestBackups::no_backup_replaces_another() {
    QFETCH(int, taken);
    QFETCH(QString, written);
    QFETCH(bool, copy);
    OpenFixture f;
    QMap<QString, QByteArray> others;  // e.g. another PC's backups, synced in
    for (int i = 0; i < taken; ++i) {
        const QString name = QStringLiteral("kelvora_20260826_1030%1.enc").arg(i, 2, 10, QChar('0'));
        // Each taken name gets a real encrypted file, and its bytes are kept to prove afterwards
        // that nothing overwrote it.
        make_encrypted(f.cipher(), f.in_backups(name), {QStringLiteral("他%1").arg(i)});
        others[name] = read_file(f.in_backups(name));
    }
    QString error;
    QString backup;
    QString copied_fingerprint;
    // Both branches may throw AppError; the message is kept and checked against the row's
    // expectation below.
    try {
        backup = copy ? copy_to_new_backup(f.storage->remote_enc(), f.backup_dir(), {}, &copied_fingerprint)
                      : f.storage->create_backup_now(QString(), f.record());
    } catch (const AppError& e) {
        error = e.message();
    }
    // A copy must be byte-identical to the store file.
    if (copy) QCOMPARE(read_file(backup), read_file(f.storage->remote_enc()));
    // The fingerprint reported through the out-parameter must match the file actually written.
    if (copy && !backup.isEmpty()) QCOMPARE(copied_fingerprint, file_fingerprint(backup));
    for (auto it = others.begin(); it != others.end(); ++it)
        QCOMPARE(read_file(f.in_backups(it.key())), it.value());
    // QMap keys come out sorted, which matches the QDir::Name order of the listing. The written
    // name sorts last because its second is later than every taken one.
    QStringList expected = others.keys();
    if (written.isEmpty()) {
        QVERIFY2(error.startsWith("バックアップを書き込めませんでした。"), qPrintable(error));
    } else {
        QCOMPARE(error, QString());
        QCOMPARE(backup, f.in_backups(written));
        QCOMPARE(encrypted_customer_names(f.cipher(), backup), QStringList{"現在"});
        expected << written;
    }
    // Nothing else is left behind, no temporary file either.
    QCOMPARE(QDir(f.backup_dir()).entryList(QDir::Files, QDir::Name), expected);
}

void TestBackups::backups_within_one_real_second_both_survive() {
    OpenFixture f;
    // Without the fake clock both backups are taken within the same real second, so the second one
    // has to find another free name.
    Clock::install(nullptr);  // the waits are real here
    QStringList backups;
    for (const char* name : {"一回目", "二回目"}) {
        f.add_customer(QString::fromUtf8(name));
        backups << f.storage->create_backup_now(QString(), f.record());
    }
    // The fake clock goes back before the checks, because a failing QCOMPARE returns early and
    // would otherwise leave the real clock installed.
    Clock::install(&f.clock);
    QVERIFY(backups[0] != backups[1]);
    // Each backup holds exactly the customers added before it was written.
    QCOMPARE(encrypted_customer_names(f.cipher(), backups[0]), (QStringList{"現在", "一回目"}));
    QCOMPARE(encrypted_customer_names(f.cipher(), backups[1]), (QStringList{"現在", "一回目", "二回目"}));
}

void TestBackups::new_backup_survives_its_own_trim_data() {
    QTest::addColumn<QString>("step");
    QTest::newRow("今すぐバックアップ") << "now";
    QTest::newRow("the close") << "close";
    QTest::newRow("the safety backup of a restore") << "restore";
}

void TestBackups::new_backup_survives_its_own_trim() {
    QFETCH(QString, step);
    OpenFixture f;
    f.settings.set("keep_backups", 2);
    // Backups copied from a PC whose clock runs days ahead of the real one: by time they are the
    // newest, and they fill the folder.
    const QDateTime ahead = QDateTime::currentDateTime().addDays(6);
    const QStringList copied{"kelvora_20991230_000000.enc", "kelvora_20991231_000000.enc"};
    for (int i = 0; i < copied.size(); ++i) {
        make_encrypted(f.cipher(), f.in_backups(copied[i]), {QStringLiteral("先の時計%1").arg(i)});
        set_modified(f.in_backups(copied[i]), ahead.addDays(i));
    }
    QString written;
    QStringList held{"現在"};
    // Each branch fills `written` with the backup it produced and `held` with the customers that
    // backup must contain.
    if (step == "now") {
        written = f.storage->create_backup_now(QString(), f.record());
    } else if (step == "close") {
        f.add_customer("閉じる前");
        held << "閉じる前";
        f.storage->backup_and_sync(QString(), f.record());
        // backup_and_sync writes its backup under the fixture's current second, 10:30:00.
        written = f.in_backups("kelvora_20260826_103000.enc");
    } else {
        // The restore returns its safety backup, which holds the state before the restore; the
        // database then holds the copied backup's customer.
        written = f.storage->restore_after_safety_backup(f.in_backups(copied[0]), QString(), f.record());
        QCOMPARE(f.names_in_db(), QStringList{"先の時計0"});
    }
    QCOMPARE(encrypted_customer_names(f.cipher(), written), held);
    // The oldest of the others went; the newest of them stays beside the new backup.
    QCOMPARE(names_of(backup_files(f.backup_dir())), (QStringList{"kelvora_20991231_000000.enc",
                                                                  QFileInfo(written).fileName()}));
}

void TestBackups::restore_migrates_an_older_backup_and_close_saves_it() {
    OpenFixture f;
    // A backup written by a version whose students table had none of the later columns.
    QTemporaryDir dir;
    const QString old_db = dir.filePath("old.db");
    {
        Database db(old_db);
        db.exec(
            "CREATE TABLE students (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, kana TEXT, "
            "phone TEXT,"
            " email TEXT, address TEXT, birthdate TEXT, join_date TEXT, course TEXT, status TEXT DEFAULT "
            "'継続',"
            " memo TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
            "INSERT INTO students(name, phone, email, created_at, updated_at)"
            " VALUES('古い　顧客', '090-1234-5678', ' Old@Example.JP ', '2020-01-01T00:00:00', "
            "'2020-01-01T00:00:00');");
    }
    const QString backup = f.in_backups("kelvora_20200101_000000.enc");
    encrypt_file(f.cipher(), old_db, backup);
    // Removing the flag first means the read below can only pass if the restore wrote it itself.
    QVERIFY(QFile::remove(UNSAVED_FLAG()));
    // 10:30:00 plus ten minutes is 10:40:00, the time expected in the flag and in the next
    // backup's name.
    f.clock.advance(std::chrono::minutes(10));

    f.storage->restore_backup(backup, QString(), f.record());
    QVERIFY(f.storage->conn());
    auto st = f.storage->conn()->prepare("SELECT * FROM students");
    QVERIFY(st.step());
    // The restored row has been migrated. The old phone value moved into phone_mobile, name_norm
    // drops the ideographic space, and email_norm is trimmed and lower-cased.
    QCOMPARE(st.text("name"), QStringLiteral("古い　顧客"));
    QCOMPARE(st.text("phone_mobile"), QStringLiteral("090-1234-5678"));
    QCOMPARE(st.text("name_norm"), QStringLiteral("古い顧客"));
    QCOMPARE(st.text("email_norm"), QStringLiteral("old@example.jp"));
    QVERIFY(!st.step());
    QCOMPARE(read_file(UNSAVED_FLAG()), QByteArray("2026-08-26T10:40:00"));

    // The next close writes the restored data to the store and backs it up, without a question.
    f.storage->backup_and_sync(QString(), f.record());
    // The close must ask nothing and report no problem.
    QCOMPARE(f.dialogs.problems(), QString());
    QVERIFY(f.dialogs.events().isEmpty());
    QCOMPARE(encrypted_customer_names(f.cipher(), f.storage->remote_enc()), QStringList{"古い　顧客"});
    QCOMPARE(encrypted_customer_names(f.cipher(), f.in_backups("kelvora_20260826_104000.enc")),
             QStringList{"古い　顧客"});
}

void TestBackups::restore_ignores_a_stale_log_of_the_old_file() {
    OpenFixture f;
    // Backups of the working database are in WAL mode, which makes SQLite look for a log.
    QTemporaryDir plain_dir;
    const QString plain = plain_dir.filePath("plain.db");
    // Switching the plain database to WAL marks its header, so the restored copy makes SQLite look
    // for a -wal file next to it.
    make_database(plain, {"バックアップ"});
    Database(plain).exec("PRAGMA journal_mode = WAL");
    const QString backup = f.in_backups("kelvora_20260801_000000.enc");
    encrypt_file(f.cipher(), plain, backup);
    // Another program kept the old file open, so its log survived our close; here it is forged
    // from another database with committed, uncheckpointed pages.
    f.add_customer("作業中");
    {
        QTemporaryDir dir;
        const QString other = dir.filePath("other.db");
        Database a(other);
        a.exec("PRAGMA journal_mode = WAL; CREATE TABLE students(id INTEGER PRIMARY KEY, name TEXT);");
        // A second connection with an open read transaction keeps the log from being checkpointed
        // away, so the -wal still holds 200 committed rows when it is copied.
        Database b(other);
        b.exec("BEGIN; SELECT COUNT(*) FROM students;");
        for (int i = 0; i < 200; ++i)
            a.execute("INSERT INTO students(name) VALUES(?)", QStringLiteral("偽%1").arg(i));
        a.commit();
        QVERIFY(QFileInfo(other + "-wal").size() > 0);
        f.storage->close();
        // The local log may already be gone after the close; either way, nothing of it may remain
        // before the forged one is put in its place.
        QVERIFY(QFile::remove(LOCAL_DB() + "-wal") || !QFile::exists(LOCAL_DB() + "-wal"));
        QVERIFY(QFile::copy(other + "-wal", LOCAL_DB() + "-wal"));
    }
    // If the restore replayed the foreign log, the integrity check or the name list below would
    // show it.
    f.storage->restore_backup(backup, QString(), f.record());
    QCOMPARE(f.storage->conn()->integrity_check(), QStringLiteral("ok"));
    QCOMPARE(f.names_in_db(), QStringList{"バックアップ"});
}

void TestBackups::failed_restore_keeps_the_previous_database_data() {
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("message");
    QTest::newRow("another data key")
        << "other key"
        << "暗号化データを開けませんでした。パスワードまたは同期状態を確認してください。";
    // Each row produces a different failure, checked by message prefix; "missing" writes nothing
    // at the path at all.
    QTest::newRow("damaged database") << "damaged"
                                      << "復号したデータベースの整合性チェックに失敗しました。";
    QTest::newRow("missing file") << "missing"
                                  << "ファイルを読み込めませんでした。";
}

void TestBackups::failed_restore_keeps_the_previous_database() {
    QFETCH(QString, backup);
    QFETCH(QString, message);
    OpenFixture f;
    f.add_customer("作業中");
    const QString path = f.in_backups("kelvora_20260801_000000.enc");
    if (backup == "other key") {
        // A key other than the fixture's cipher, so decryption fails.
        make_encrypted(Fernet(QByteArray(32, 'o')), path, {"他のフォルダ"});
    } else if (backup == "damaged") {
        QTemporaryDir dir;
        make_corrupt_database(dir.filePath("bad.db"));
        encrypt_file(f.cipher(), dir.filePath("bad.db"), path);
    }
    // The flag bytes are kept so any rewrite by the failed restore would show; the clock advance
    // below makes a rewrite differ from them.
    const QByteArray flag = read_file(UNSAVED_FLAG());
    f.clock.advance(std::chrono::minutes(1));
    try {
        f.storage->restore_backup(path, QString(), f.record());
        QFAIL("the restore must fail");
    } catch (const AppError& e) {
        QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
    }
    // The previous database stays open with both rows, including the uncommitted-to-store 作業中.
    QVERIFY(f.storage->conn());
    QCOMPARE(f.names_in_db(), (QStringList{"現在", "作業中"}));
    QCOMPARE(read_file(UNSAVED_FLAG()), flag);
}

void TestBackups::restore_after_a_safety_backup_data() {
    // Row 1: 4 others plus the chosen file fill keep 5, and the safety backup makes 6. The chosen
    // file is oldest by time, so it is trimmed after the restore. Row 2: with no others the safety
    // backup steps to 103001 and 2 files remain. Row 3: the failed restore keeps all 6. Row 4: no
    // safety backup is written and the 2 others stay.
    QTest::addColumn<QString>("chosen");  // the file name; "" for one that is gone
    QTest::addColumn<QString>("content");  // "damaged" for a database that fails its check
    QTest::addColumn<int>("others");       // older backups present besides the chosen one (keep 5)
    QTest::addColumn<QString>("error");    // "" for success
    QTest::addColumn<QString>("safety");   // the safety backup's name; "" when none is written
    QTest::addColumn<int>("left");         // backups afterwards
    QTest::addColumn<bool>("chosen_left");
    QTest::newRow("the oldest of a full folder")
        << "kelvora_20260101_000000.enc" << "最古" << 4 << "" << "kelvora_20260826_103000.enc" << 5 << false;
    QTest::newRow("a backup named for this very second")
        << "kelvora_20260826_103000.enc" << "同じ秒" << 0 << "" << "kelvora_20260826_103001.enc" << 2 << true;
    QTest::newRow("a failed restore keeps the chosen file for another try")
        << "kelvora_20260101_000000.enc" << "damaged" << 4 << "復号したデータベースの整合性チェックに失敗しました。"
        << "kelvora_20260826_103000.enc" << 6 << true;
    QTest::newRow("a vanished file writes nothing")
        << "" << "" << 2 << "選択したバックアップが見つかりません。\nOneDriveの同期などで移動または削除された可能性があります。"
        << "" << 2 << false;
}

void TestBackups::restore_after_a_safety_backup() {
    QFETCH(QString, chosen);
    QFETCH(QString, content);
    QFETCH(int, others);
    QFETCH(QString, error);
    QFETCH(QString, safety);
    QFETCH(int, left);
    QFETCH(bool, chosen_left);
    OpenFixture f;
    f.settings.set("keep_backups", 5);
    // Well before the real time the safety backup is written at.
    const QDateTime base(QDate(2020, 8, 1), QTime(9, 0, 0));
    // Other backups get base plus 1, 2, … minutes, all newer than the chosen file at base.
    for (int i = 0; i < others; ++i) {
        const QString name = f.in_backups(QStringLiteral("kelvora_202602%1_000000.enc").arg(i + 1, 2, 10, QChar('0')));
        make_encrypted(f.cipher(), name, {QStringLiteral("他%1").arg(i)});
        set_modified(name, base.addSecs(60 * (i + 1)));
    }
    // An empty `chosen` points at a name that is never written, the vanished file of the last row.
    const QString path = f.in_backups(chosen.isEmpty() ? QStringLiteral("kelvora_20260301_000000.enc") : chosen);
    if (content == "damaged") {
        QTemporaryDir dir;
        make_corrupt_database(dir.filePath("bad.db"));
        encrypt_file(f.cipher(), dir.filePath("bad.db"), path);
    } else if (!content.isEmpty()) {
        make_encrypted(f.cipher(), path, {content});
    }
    // Setting the chosen file to base makes it the oldest by time, the first one a trim would
    // remove.
    if (!chosen.isEmpty()) set_modified(path, base);  // the oldest

    QStringList steps;
    // Each progress text the restore reports is collected in order, for the check at the end.
    const auto run = [&] {
        return f.storage->restore_after_safety_backup(path, QString(), f.record(),
                                                      [&](const QString& step) { steps << step; });
    };
    if (error.isEmpty()) {
        QCOMPARE(run(), f.in_backups(safety));
        // On success the database holds only the chosen backup's single customer.
        QCOMPARE(f.names_in_db(), QStringList{content});
    } else {
        try {
            run();
            QFAIL("the restore must fail");
        } catch (const AppError& e) {
            QVERIFY2(e.message().startsWith(error), qPrintable(e.message()));
        }
        QVERIFY(f.storage->conn());
        // On failure the database still holds only 現在.
        QCOMPARE(f.names_in_db(), QStringList{"現在"});
    }
    const QList<QFileInfo> backups = f.storage->list_backups();
    QCOMPARE(backups.size(), left);
    QCOMPARE(QFile::exists(path), chosen_left);
    if (safety.isEmpty()) {
        // When no safety backup is written, no progress step may be reported either.
        QVERIFY(steps.isEmpty());
        return;
    }
    // The safety backup holds the state before the restore and stands first.
    QCOMPARE(backups.first().fileName(), safety);
    QCOMPARE(encrypted_customer_names(f.cipher(), f.in_backups(safety)), QStringList{"現在"});
    // The backup step is reported before the restore step.
    QCOMPARE(steps, (QStringList{"現在の状態をバックアップしています…", "選択したバックアップから復元しています…"}));
    // A chosen file that survives is left unchanged by the restore.
    if (chosen_left && error.isEmpty()) QCOMPARE(encrypted_customer_names(f.cipher(), path), QStringList{content});
}

QTEST_GUILESS_MAIN(TestBackups)
#include "tst_backups.moc"
