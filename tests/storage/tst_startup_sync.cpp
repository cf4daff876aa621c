/*
 * Exercises the start-up synchronisation of a Storage built by StoreFixture. Each test lays out
 * files in the synced folder and on this PC: the encrypted store, a lock file, the unsaved flag, a
 * local database with its write-ahead log, older databases and backups. It then queues dialog
 * answers and calls startup_sync, and many tests follow with a backup_and_sync close. Afterwards
 * it checks which questions were asked and which files were left. Answers must be queued before
 * the call that asks, in the order the questions come, because the fake dialogs hand them out one
 * by one.
 */
#include "shell/AppError.h"
#include "shell/Locations.h"
#include "shell/PathUtils.h"
#include "storage/Database.h"
#include "storage/DbError.h"
#include "storage/EncryptedFile.h"

#include "StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>

using namespace kelvora;
using namespace kelvora::test;

namespace {

// Title the lock question must carry; compared with the first yes/no event's title.
const QString kLockTitle = QStringLiteral("二重起動の確認");
// Title the crash-recovery question must carry.
const QString kCrashTitle = QStringLiteral("前回の異常終了を検出");

// Builds the exact text a lock file holds, with the start time on the first line and the computer
// name on the second. The tests compare it after UTF-8 decoding, so spacing and newlines must
// match startup_sync's own output.
QString lock_text_at(const QString& when, const QString& pc) {
    return QStringLiteral("起動日時: %1\nPC名: %2\n").arg(when, pc);
}

// Everything a failed start-up must leave as it was.
struct Snapshot {
    // Encrypted store bytes in the synced folder.
    QByteArray store;
    // Bytes of the local database file only; its sidecars are covered by local_files().
    QByteArray local;
    // Whether the unsaved flag exists.
    bool flag;
    // Whether the lock file in the synced folder exists.
    bool lock;
};

// Reads all four parts in one call, so a before/after pair can be compared part by part.
Snapshot snapshot(const StoreFixture& f) {
    return {read_file(f.storage->remote_enc()), read_file(LOCAL_DB()), QFile::exists(UNSAVED_FLAG()),
            QFile::exists(f.storage->remote_lock())};
}

// The empty suffix comes first so every loop covers the database file itself, then its log and
// shared-memory index.
const QStringList kSidecars = {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};

// The local database as a crashed run leaves it: `names` in the database file, `logged` committed
// only into its write-ahead log, which sits beside it with its index.
void make_crashed_database(const QString& path, const QStringList& names, const QStringList& logged) {
    // The live copy sits in a temporary directory so the connection can stay open during the copy;
    // db is declared after dir, so it closes before the directory is removed.
    QTemporaryDir dir;
    const QString live = dir.filePath(QStringLiteral("live.db"));
    make_database(live, names);
    Database db(live);
    // WAL mode with automatic checkpoints off keeps the rows inserted below only in the -wal file;
    // with checkpointing they could move into the main file and the log-only rows this helper
    // promises would vanish.
    db.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
    for (const QString& name : logged)
        db.execute("INSERT INTO students(name, created_at, updated_at) VALUES(?, 't', 't')", name);
    db.commit();
    // Copied while the connection is open, as if the process had died here.
    for (const QString& suffix : kSidecars) {
        // QFile::copy does not overwrite an existing file, so any earlier file at the target is
        // removed first; a failed copy aborts the whole run.
        QFile::remove(path + suffix);
        if (!QFile::copy(live + suffix, path + suffix)) qFatal("cannot copy %s", qPrintable(live + suffix));
    }
}

// The bytes of the local database and its sidecar files.
QList<QByteArray> local_files() {
    // Three entries in kSidecars order, so comparing two lists also proves that the log and the
    // index were left alone.
    QList<QByteArray> out;
    for (const QString& suffix : kSidecars)
        out << read_file(LOCAL_DB() + suffix);
    return out;
}

}  // namespace

// Qt Test slots, each run on a fresh StoreFixture; a slot named *_data supplies the rows for the
// slot of the same name without the suffix.
class TestStartupSync : public QObject {
    Q_OBJECT

  private slots:
    // Calls shared_records() before the first test function runs.
    void initTestCase() { shared_records(); }

    void first_start_on_an_empty_folder();
    void lock_question_data();
    void lock_question();
    void lock_question_once_per_run();
    void crash_recovery_data();
    void crash_recovery();
    void repeated_failed_starts_keep_one_copy_per_state();
    void crash_recovery_keeps_the_starting_point_data();
    void crash_recovery_keeps_the_starting_point();
    void older_databases_are_taken_over_data();
    void older_databases_are_taken_over();
    void legacy_database_beside_a_store_is_deleted();
    void failed_decryption_keeps_the_local_database_data();
    void failed_decryption_keeps_the_local_database();
};

// No store and no local database: start-up must ask nothing, create the four directories and write
// the lock and flag, then the first close must create the first backup and the store.
void TestStartupSync::first_start_on_an_empty_folder() {
    StoreFixture f;
    Storage& s = *f.storage;
    s.startup_sync(QString(), f.record());

    QVERIFY(f.dialogs.events().isEmpty());
    for (const QString& dir : {APP_DIR(), BACKUP_DIR(), s.remote_dir(), s.remote_backup_dir()}) {
        QVERIFY2(QFileInfo(dir).isDir(), qPrintable(dir));
    }
    // Nothing to encrypt yet.
    QVERIFY(!QFile::exists(s.remote_enc()));
    QVERIFY(!QFile::exists(LOCAL_DB()));
    // No store existed, so there is no fingerprint to start from.
    QCOMPARE(s.remote_start_fingerprint(), QString());
    // Lock and flag carry the fixture clock and computer name, not the real ones.
    QCOMPARE(QString::fromUtf8(read_file(s.remote_lock())), lock_text_at("2026-08-26 10:30:00", "TESTPC"));
    QCOMPARE(read_file(UNSAVED_FLAG()), QByteArray("2026-08-26T10:30:00"));

    // The first close writes the first backup and the store, without a question.
    s.open();
    // Adds one row so the close has something to encrypt.
    s.conn()->execute("INSERT INTO students(name, created_at, updated_at) VALUES('山田', '', '')");
    // The backup's name is stamped with the clock at close, so five minutes later than the start
    // moves the stamp on by five minutes.
    f.clock.advance(std::chrono::minutes(5));
    s.backup_and_sync(QString(), f.record());
    QVERIFY(f.dialogs.events().isEmpty());
    // The close releases the connection before encrypting.
    QVERIFY(!s.conn());
    const QString backup = QDir(s.remote_backup_dir()).filePath("kelvora_20260826_103500.enc");
    QCOMPARE(encrypted_customer_names(f.cipher(), backup), QStringList{"山田"});
    QCOMPARE(encrypted_customer_names(f.cipher(), s.remote_enc()), QStringList{"山田"});
    // The starting fingerprint now follows the store just written, so a later close compares
    // against this version.
    QCOMPARE(s.remote_start_fingerprint(), file_fingerprint(s.remote_enc()));
    // A clean close leaves no local database, sidecars, flag, lock or .tmp file.
    for (const QString& gone : {LOCAL_DB(), LOCAL_DB() + "-wal", LOCAL_DB() + "-shm", UNSAVED_FLAG(),
                                s.remote_lock(), s.remote_enc() + ".tmp", backup + ".tmp"}) {
        QVERIFY2(!QFile::exists(gone), qPrintable(gone));
    }
}

// age_hours sets the lock's age. Only ages above 24 add the stale-lock paragraph, so the row at
// exactly 24 gets the short text. The last row also checks the fallback name when the computer
// name is unset.
void TestStartupSync::lock_question_data() {
    QTest::addColumn<int>("age_hours");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("computer_name_set");
    QTest::newRow("fresh lock, continue") << 1 << true << true;
    QTest::newRow("fresh lock, stop") << 1 << false << true;
    QTest::newRow("exactly 24 hours") << 24 << true << true;
    QTest::newRow("25 hours, stop") << 25 << false << true;
    QTest::newRow("25 hours, continue, no computer name") << 25 << true << false;
}

void TestStartupSync::lock_question() {
    QFETCH(int, age_hours);
    QFETCH(bool, answer);
    QFETCH(bool, computer_name_set);
    StoreFixture f;
    Storage& s = *f.storage;
    // With the variable unset, the new lock must show the fallback name checked at the end.
    if (!computer_name_set) f.env.set("COMPUTERNAME", std::nullopt);
    make_encrypted(f.cipher(), s.remote_enc(), {"他のPCのデータ"});
    const QString other = lock_text_at("2026-08-25 09:00:00", "OTHERPC");
    QVERIFY(write_file(s.remote_lock(), other.toUtf8()));
    // The lock is dated age_hours back from the fixture clock; 25 hours gives 3600 * 25 = 90000
    // seconds earlier.
    set_modified(s.remote_lock(), f.clock.now().addSecs(-3600 * age_hours));
    const Snapshot before = snapshot(f);

    // Queued before the start, which asks exactly once.
    f.dialogs.answer_yes_no(answer);
    QString error;
    try {
        s.startup_sync(QString(), f.record());
    } catch (const AppError& e) {
        error = e.message();
    }
    QCOMPARE(f.dialogs.problems(), QString());
    const auto asked = f.dialogs.events_of("yes_no");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, kLockTitle);
    // Expected text: a fixed lead, then the other lock's text, then the stale paragraph only when
    // age_hours > 24, then the closing line.
    QString expected =
        "OneDrive側に『使用中.lock』があります。\n別のPCで顧客管理が起動中の可能性があります。\n\n" + other +
        "\n";
    if (age_hours > 24)
        expected += "24時間以上前のロックなので、前回の異常終了で残った可能性があります。\n\n";
    expected += "もう1台で開いていないことを確認できている場合だけ続行してください。";
    QCOMPARE(asked[0].text, expected);

    // Refusing aborts the start: the store and the other PC's lock stay as found, and neither a
    // local database nor a flag appears.
    if (!answer) {
        QCOMPARE(error, QStringLiteral("起動を中止しました。"));
        const Snapshot after = snapshot(f);
        QCOMPARE(after.store, before.store);
        QCOMPARE(QString::fromUtf8(read_file(s.remote_lock())), other);
        QVERIFY(!QFile::exists(LOCAL_DB()));
        QVERIFY(!after.flag);
        return;
    }
    // Continuing decrypts the store into the local database and writes this run's own lock.
    QCOMPARE(error, QString());
    QCOMPARE(customer_names(LOCAL_DB()), QStringList{"他のPCのデータ"});
    // A lock this run holds replaces the other one.
    QCOMPARE(QString::fromUtf8(read_file(s.remote_lock())),
             lock_text_at("2026-08-26 10:30:00", computer_name_set ? "TESTPC" : "不明"));
}

// Answering the lock question through _check_remote_lock marks it answered for the run. The single
// queued answer and the count of one prove that startup_sync does not ask again.
void TestStartupSync::lock_question_once_per_run() {
    StoreFixture f;
    Storage& s = *f.storage;
    make_encrypted(f.cipher(), s.remote_enc(), {"他のPCのデータ"});
    QVERIFY(write_file(s.remote_lock(), lock_text_at("2026-08-26 09:00:00", "OTHERPC").toUtf8()));
    // Asked early (a first start beside another PC's record), then not again by the sync.
    f.dialogs.answer_yes_no(true);
    s._check_remote_lock();
    s.startup_sync(QString(), f.record());
    QCOMPARE(f.dialogs.problems(), QString());
    QCOMPARE(f.dialogs.events_of("yes_no").size(), 1);
    QCOMPARE(customer_names(LOCAL_DB()), QStringList{"他のPCのデータ"});
}

// Return takes the default and acts like yes; Escape or closing the window aborts the start.
void TestStartupSync::crash_recovery_data() {
    QTest::addColumn<QString>("answer");  // yes, no, Return, Escape
    QTest::addColumn<QString>("opened");  // local, store, nothing
    QTest::newRow("yes: this PC's data") << "yes"
                                         << "local";
    QTest::newRow("Return: the default, this PC's data") << "Return"
                                                         << "local";
    QTest::newRow("no: the synced store") << "no"
                                          << "store";
    QTest::newRow("Escape or the close button: start-up ends") << "Escape"
                                                               << "nothing";
}

void TestStartupSync::crash_recovery() {
    QFETCH(QString, answer);
    QFETCH(QString, opened);
    StoreFixture f;
    Storage& s = *f.storage;
    make_encrypted(f.cipher(), s.remote_enc(), {"保存済み"});
    const QStringList unsaved{"保存済み", "未保存の追加", "ログだけにある追加"};
    // Two names in the database file and one only in its log, as a crash would leave them.
    make_crashed_database(LOCAL_DB(), unsaved.mid(0, 2), unsaved.mid(2));
    // Guards the helper: without a non-empty log, the log-only name would prove nothing.
    QVERIFY(QFileInfo(LOCAL_DB() + "-wal").size() > 0);
    QVERIFY(write_file(UNSAVED_FLAG(), "2026-08-25T18:00:00"));
    // Two backups copied from a PC whose clock runs ahead, and room for two: the copy of the crashed
    // run's data must be kept all the same.
    f.settings.set("keep_backups", Settings::Json(2));
    const QString backups = s.remote_backup_dir();
    for (const auto& [name, days_ahead] :
         {std::pair{"kelvora_20260901_090000.enc", 6}, std::pair{"kelvora_20260902_090000.enc", 7}}) {
        make_encrypted(f.cipher(), QDir(backups).filePath(name), {"先の時計"});
        // Ahead of the real clock, which stamps the files written.
        set_modified(QDir(backups).filePath(name), QDateTime::currentDateTime().addDays(days_ahead));
    }
    const QList<QByteArray> local_before = local_files();
    const QByteArray store_before = read_file(s.remote_enc());

    // Each row queues the one answer form it tests.
    if (answer == "yes" || answer == "no") f.dialogs.answer_yes_no(answer == "yes");
    if (answer == "Return") f.dialogs.answer_yes_no_return();
    if (answer == "Escape") f.dialogs.answer_yes_no_escape();
    QString error;
    try {
        s.startup_sync(QString(), f.record());
    } catch (const AppError& e) {
        error = e.message();
    }
    QCOMPARE(f.dialogs.problems(), QString());
    const auto asked = f.dialogs.events_of("yes_no");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, kCrashTitle);
    QCOMPARE(asked[0].text,
             QStringLiteral("前回、正常終了せずPC内に未同期データが残っている可能性があります。\n\n"
                            "PC内に残っているデータを優先して開きますか？\n［はい］PC内データを優先\n［いいえ"
                            "］OneDrive側を優先"));

    // Escape leaves the local files, flag, store and backups unchanged, and no lock, since the
    // lock is written only after the question is settled.
    if (opened == "nothing") {
        // Dismissing the question decides nothing: everything stays for the next start.
        QCOMPARE(error, QStringLiteral("起動を中止しました。"));
        QCOMPARE(local_files(), local_before);
        QCOMPARE(read_file(UNSAVED_FLAG()), QByteArray("2026-08-25T18:00:00"));
        QCOMPARE(read_file(s.remote_enc()), store_before);
        QCOMPARE(QDir(backups).entryList(QDir::Files).size(), 2);
        QVERIFY(!QFile::exists(s.remote_lock()));
        return;
    }
    QCOMPARE(error, QString());
    // Whichever answer, the crashed run's data, its log included, is one more backup, and the
    // trimming keeps it.
    const QString copy = QDir(backups).filePath("kelvora_20260826_103000.enc");
    QVERIFY(QFile::exists(copy));
    QCOMPARE(encrypted_customer_names(f.cipher(), copy), unsaved);
    QCOMPARE(QDir(backups).entryList(QDir::Files),
             (QStringList{"kelvora_20260826_103000.enc", "kelvora_20260902_090000.enc"}));
    // The work file used to build the copy is removed afterwards.
    QVERIFY(!QFile::exists(BACKUP_WORK_DB()));

    // yes and Return open all three names; no opens only the store's single name.
    const QStringList expected = opened == "local" ? unsaved : QStringList{"保存済み"};
    QCOMPARE(customer_names(LOCAL_DB()), expected);
    QCOMPARE(s.remote_start_fingerprint(), file_fingerprint(s.remote_enc()));
    // The flag is rewritten with this run's start time.
    QCOMPARE(read_file(UNSAVED_FLAG()), QByteArray("2026-08-26T10:30:00"));

    // The close writes whichever data was kept, without a conflict question.
    f.dialogs.clear();
    f.clock.advance(std::chrono::minutes(1));
    s.backup_and_sync(QString(), f.record());
    QVERIFY(f.dialogs.events().isEmpty());
    QCOMPARE(encrypted_customer_names(f.cipher(), s.remote_enc()), expected);
}

// Five starts that each find the crash. A backup copy is written only when the crashed data
// differs from the last copy, so repeats add no files.
void TestStartupSync::repeated_failed_starts_keep_one_copy_per_state() {
    StoreFixture f;
    make_encrypted(f.cipher(), f.storage->remote_enc(), {"保存済み"});
    make_crashed_database(LOCAL_DB(), {"保存済み", "未保存"}, {"ログだけ"});
    QVERIFY(write_file(UNSAVED_FLAG(), "2026-08-25T18:00:00"));
    f.settings.set("keep_backups", Settings::Json(3));
    const QString backups = f.storage->remote_backup_dir();
    const QString real = QDir(backups).filePath("kelvora_20260801_090000.enc");
    make_encrypted(f.cipher(), real, {"本物のバックアップ"});
    set_modified(real, QDateTime::currentDateTime().addDays(-1));
    // Starts that find the crash and then fail (the window never opens), each a minute later; the
    // third meets data changed by hand in between.
    QStringList copies;
    for (int start = 0; start < 5; ++start) {
        // The row added before start 3 changes the data, so that start makes the second copy.
        if (start == 3) {
            Database db(LOCAL_DB());
            db.execute("INSERT INTO students(name, created_at, updated_at) VALUES('手で追加', '', '')");
            db.commit();
        }
        f.restart();
        // Start 0 is one minute past the fixture's start time and names the first copy; start 3 is
        // four minutes past and names the second.
        f.clock.advance(std::chrono::minutes(1));
        // Each earlier start left its lock, so the lock question comes first and needs its own
        // answer.
        if (QFile::exists(f.storage->remote_lock())) f.dialogs.answer_yes_no(true);  // the lock question
        f.dialogs.answer_yes_no(true);                                                // this PC's data
        f.storage->startup_sync(QString(), f.record());
        QCOMPARE(f.dialogs.problems(), QString());
    }
    // With room for 3, the real backup survives beside the two copies; starts 1, 2 and 4 added
    // nothing.
    QCOMPARE(QDir(backups).entryList(QDir::Files, QDir::Name),
             (QStringList{"kelvora_20260801_090000.enc", "kelvora_20260826_103100.enc",
                          "kelvora_20260826_103400.enc"}));
    QCOMPARE(encrypted_customer_names(f.cipher(), QDir(backups).filePath("kelvora_20260826_103100.enc")),
             (QStringList{"保存済み", "未保存", "ログだけ"}));
    QCOMPARE(encrypted_customer_names(f.cipher(), QDir(backups).filePath("kelvora_20260826_103400.enc")),
             (QStringList{"保存済み", "未保存", "ログだけ", "手で追加"}));
}

// A conflict is asked only when the local data is kept and another PC rewrote the store meanwhile.
// Choosing the store makes the base equal to the store, so there is nothing to conflict with.
void TestStartupSync::crash_recovery_keeps_the_starting_point_data() {
    QTest::addColumn<bool>("keep_local");      // the crash question's answer
    QTest::addColumn<bool>("other_pc_wrote");  // the store rewritten between the crash and the restart
    QTest::addColumn<bool>("conflict_asked");
    QTest::newRow("yes, another PC wrote the store meanwhile") << true << true << true;
    QTest::newRow("yes, store as the crashed run found it") << true << false << false;
    QTest::newRow("no, another PC wrote the store meanwhile") << false << true << false;
}

void TestStartupSync::crash_recovery_keeps_the_starting_point() {
    QFETCH(bool, keep_local);
    QFETCH(bool, other_pc_wrote);
    QFETCH(bool, conflict_asked);
    StoreFixture f;
    make_encrypted(f.cipher(), f.storage->remote_enc(), {"保存済み"});
    // A normal first start records the store it began from as STORE_BASE.
    f.storage->startup_sync(QString(), f.record());
    // The run keeps the store as it started from it.
    QCOMPARE(read_file(STORE_BASE()), read_file(f.storage->remote_enc()));
    // A committed change followed by close without backup_and_sync is the state a crash leaves.
    f.storage->open();
    f.storage->conn()->execute("INSERT INTO students(name, created_at, updated_at) VALUES('このPC', 't', 't')");
    f.storage->conn()->commit();
    f.storage->close();
    // Saved to prove that keeping the local data also keeps its original base.
    const QByteArray crashed_base = read_file(STORE_BASE());
    // The process dies here; the other PC then saves its work.
    if (other_pc_wrote) make_encrypted(f.cipher(), f.storage->remote_enc(), {"保存済み", "別PC"});

    f.restart();
    f.clock.advance(std::chrono::hours(1));
    // The crashed run's lock is still there, so the lock question comes before the crash question.
    f.dialogs.answer_yes_no(true);  // the lock question
    f.dialogs.answer_yes_no(keep_local);
    f.storage->startup_sync(QString(), f.record());
    QCOMPARE(f.dialogs.problems(), QString());
    // Keeping the local data keeps the old base, so the close can see the other PC's write.
    // Choosing the store takes the current store as the new base.
    if (keep_local) {
        QCOMPARE(read_file(STORE_BASE()), crashed_base);
    } else {
        QCOMPARE(read_file(STORE_BASE()), read_file(f.storage->remote_enc()));
    }

    f.dialogs.clear();
    // Declines the conflict question, which aborts the save.
    if (conflict_asked) f.dialogs.answer_yes_no(false);
    QString error;
    try {
        f.storage->backup_and_sync(QString(), f.record());
    } catch (const AppError& e) {
        error = e.message();
    }
    QCOMPARE(f.dialogs.problems(), QString());
    const auto asked = f.dialogs.events_of("yes_no");
    QCOMPARE(asked.size(), conflict_asked ? 1 : 0);
    // The refused save leaves the other PC's store, this PC's rows and the old base in place.
    if (conflict_asked) {
        QCOMPARE(asked[0].title, QStringLiteral("同期競合の可能性"));
        // "いいえ" keeps both: the other PC's store and this PC's data with its base.
        QCOMPARE(error, QStringLiteral("OneDrive側の変更を保護するため保存を中止しました。"));
        QCOMPARE(encrypted_customer_names(f.cipher(), f.storage->remote_enc()), (QStringList{"保存済み", "別PC"}));
        QCOMPARE(customer_names(LOCAL_DB()), (QStringList{"保存済み", "このPC"}));
        QCOMPARE(read_file(STORE_BASE()), crashed_base);
        return;
    }
    QCOMPARE(error, QString());
    const QStringList expected =
        keep_local ? QStringList{"保存済み", "このPC"} : QStringList{"保存済み", "別PC"};
    QCOMPARE(encrypted_customer_names(f.cipher(), f.storage->remote_enc()), expected);
    // A successful close removes the base along with the other working files.
    QVERIFY(!QFile::exists(STORE_BASE()));
}

// Each present database holds one row named after its key, so the winner shows in the result.
// Priority runs legacy, then local, then beside, then brontel.
void TestStartupSync::older_databases_are_taken_over_data() {
    QTest::addColumn<QStringList>("present");  // "legacy", "local", "beside", "brontel"
    QTest::addColumn<QString>("winner");
    QTest::newRow("legacy kelvora.db alone") << QStringList{"legacy"} << "legacy";
    QTest::newRow("local database alone") << QStringList{"local"} << "local";
    QTest::newRow("predecessor beside the synced folder") << QStringList{"beside"} << "beside";
    QTest::newRow("predecessor in LOCALAPPDATA") << QStringList{"brontel"} << "brontel";
    QTest::newRow("legacy before local") << QStringList{"legacy", "local", "beside"} << "legacy";
    QTest::newRow("local before predecessors") << QStringList{"local", "beside", "brontel"} << "local";
    QTest::newRow("beside before LOCALAPPDATA") << QStringList{"beside", "brontel"} << "beside";
}

void TestStartupSync::older_databases_are_taken_over() {
    QFETCH(QStringList, present);
    QFETCH(QString, winner);
    StoreFixture f;
    Storage& s = *f.storage;
    const QMap<QString, QString> paths{
        {"legacy", s.legacy_remote_db()},
        {"local", LOCAL_DB()},
        {"beside", f.env.path("OneDrive/PC教室_受講生管理/brontel.db")},
        {"brontel", f.env.path("local/Brontel/brontel.db")},
    };
    // Fixed old time set on every source, so the check below proves the copy kept its time stamps.
    const QDateTime old_time = QDateTime(QDate(2024, 4, 1), QTime(9, 0, 0));
    for (const QString& key : present) {
        make_database(paths[key], {key});
        set_modified(paths[key], old_time);
    }

    s.startup_sync(QString(), f.record());
    QVERIFY(f.dialogs.events().isEmpty());
    QCOMPARE(customer_names(LOCAL_DB()), QStringList{winner});
    QCOMPARE(QFileInfo(LOCAL_DB()).lastModified(), old_time);  // copied with its time stamps
    // Encrypted at once; the unencrypted legacy file leaves the synced folder, the others stay.
    QCOMPARE(encrypted_customer_names(f.cipher(), s.remote_enc()), QStringList{winner});
    QCOMPARE(s.remote_start_fingerprint(), file_fingerprint(s.remote_enc()));
    QVERIFY(!QFile::exists(s.legacy_remote_db()));
    QVERIFY(!QFile::exists(LOCAL_DB_TMP()));
    // The predecessor databases outside the synced folder are only read, never moved or changed.
    for (const QString& key : {QStringLiteral("beside"), QStringLiteral("brontel")}) {
        if (present.contains(key)) QCOMPARE(customer_names(paths[key]), QStringList{key});
    }
}

// When a store exists, the unencrypted legacy file is deleted unread and the store is not
// rewritten.
void TestStartupSync::legacy_database_beside_a_store_is_deleted() {
    StoreFixture f;
    Storage& s = *f.storage;
    make_encrypted(f.cipher(), s.remote_enc(), {"暗号化済み"});
    const QByteArray store = read_file(s.remote_enc());
    make_database(s.legacy_remote_db(), {"古い平文"});

    s.startup_sync(QString(), f.record());
    QCOMPARE(customer_names(LOCAL_DB()), QStringList{"暗号化済み"});
    QVERIFY(!QFile::exists(s.legacy_remote_db()));
    QCOMPARE(read_file(s.remote_enc()), store);  // not rewritten at start-up
}

// temporary_left is true only where decryption succeeded and the decrypted file then failed its
// check or would not open. after_crash answers the crash question with no, choosing the store.
void TestStartupSync::failed_decryption_keeps_the_local_database_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");  // "" for SQLite's own message
    QTest::addColumn<bool>("temporary_left");
    QTest::addColumn<bool>("after_crash");  // the crash question answered "いいえ"
    QTest::newRow("token under another data key")
        << "other key" << QString()
        << "暗号化データを開けませんでした。パスワードまたは同期状態を確認してください。" << false << false;
    QTest::newRow("after a crash, token under another data key")
        << "other key" << QString()
        << "暗号化データを開けませんでした。パスワードまたは同期状態を確認してください。" << false << true;
    QTest::newRow("after a crash, damaged database inside a valid token")
        << "corrupt database" << QString() << "復号したデータベースの整合性チェックに失敗しました。" << true
        << true;
    QTest::newRow("damaged file")
        << "damaged token" << QString()
        << "暗号化データを開けませんでした。パスワードまたは同期状態を確認してください。" << false << false;
    QTest::newRow("wrong password")
        << "protected"
        << "違う"
        << "データ暗号化キーを開けませんでした。パスワードまたは認証情報を確認してください。" << false
        << false;
    QTest::newRow("damaged database inside a valid token")
        << "corrupt database" << QString() << "復号したデータベースの整合性チェックに失敗しました。" << true
        << false;
    QTest::newRow("no database inside a valid token")
        << "not a database" << QString() << QString() << true << false;
}

void TestStartupSync::failed_decryption_keeps_the_local_database() {
    QFETCH(QString, content);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(bool, temporary_left);
    QFETCH(bool, after_crash);
    StoreFixture f;
    Storage& s = *f.storage;
    const SharedRecords& records = shared_records();
    AuthRecord record = f.record();
    if (content == "other key") {
        // A cipher other than the fixture's, so the token is well formed but cannot be opened with
        // this data key.
        make_encrypted(Fernet(QByteArray(32, 'x')), s.remote_enc(), {"別の鍵"});
    } else if (content == "damaged token") {
        make_encrypted(f.cipher(), s.remote_enc(), {"壊れた"});
        QByteArray bytes = read_file(s.remote_enc());
        // Flips the middle byte between A and B so it always changes; a 100-byte file changes
        // index 50.
        bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == 'A' ? 'B' : 'A';
        QVERIFY(write_file(s.remote_enc(), bytes));
    } else if (content == "protected") {
        // The store is encrypted under the protected key, and the record is switched so the
        // password is checked; the row's password does not match it.
        make_encrypted(*records.protected_cipher, s.remote_enc(), {"保護"});
        record = records.protected_record;
    } else {
        // A plain file built here and encrypted with the right cipher, so the token opens and only
        // its content fails.
        QTemporaryDir dir;
        const QString plain = dir.filePath("plain.db");
        if (content == "corrupt database") {
            make_corrupt_database(plain);
        } else {
            // 8192 bytes of 'z' carry no SQLite header, so the error comes from SQLite itself.
            QVERIFY(write_file(plain, QByteArray(8192, 'z')));
        }
        encrypt_file(f.cipher(), plain, s.remote_enc());
    }
    // Last run's data on this PC, its newest changes still in the write-ahead log beside it. Without
    // the flag the run was closed normally and the store is meant to replace it; after a crash the
    // user chose the store.
    make_crashed_database(LOCAL_DB(), {"前回のデータ"}, {"ログにある変更"});
    // Taken before the start to prove later that nothing was touched.
    const QList<QByteArray> local_before = local_files();
    if (after_crash) {
        QVERIFY(write_file(UNSAVED_FLAG(), "2026-08-25T18:00:00"));
        // No picks the store, which then fails to decrypt.
        f.dialogs.answer_yes_no(false);
    }

    QString error;
    try {
        s.startup_sync(password, record);
    } catch (const std::exception& e) {
        error = error_message(e);
    }
    QVERIFY2(!error.isEmpty(), "start-up must fail");
    if (message.isEmpty()) {
        QVERIFY2(error.contains("not a database"), qPrintable(error));
    } else {
        QCOMPARE(error, message);
    }
    // Nothing of the local data went before a replacement was ready: the log beside it included.
    if (after_crash) {
        QCOMPARE(customer_names(LOCAL_DB()), (QStringList{"前回のデータ", "ログにある変更"}));
        QCOMPARE(read_file(UNSAVED_FLAG()), QByteArray("2026-08-25T18:00:00"));
    } else {
        QCOMPARE(local_files(), local_before);
    }
    // The decrypted temporary is left only in rows where decryption produced one.
    QCOMPARE(QFile::exists(LOCAL_DB_TMP()), temporary_left);
    // The lock file and the flag come last: a failed start leaves the synced folder as it was.
    QVERIFY(!QFile::exists(s.remote_lock()));
    // The flag exists afterwards only when it existed before, and no lock was written.
    QCOMPARE(QFile::exists(UNSAVED_FLAG()), after_crash);
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestStartupSync)
#include "tst_startup_sync.moc"
