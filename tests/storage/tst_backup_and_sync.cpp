/*
 * Tests Storage::backup_and_sync, the closing step that writes the local database encrypted to the
 * synced store, keeps a timestamped backup and removes the local copy. Each case starts from
 * StoreFixture or RunningFixture, then disturbs the store, the database or the disk. It checks the
 * question asked through scripted dialogs, the error text, the bytes of the store and backups, and
 * the files left for the next attempt: the local database, the unsaved flag and the lock. On
 * POSIX, FileSizeLimit lowers RLIMIT_FSIZE to imitate a full disk.
 */
#include "shell/AppError.h"
#include "shell/Locations.h"
#include "shell/PathUtils.h"
#include "storage/Database.h"

#include "StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <csignal>

using namespace kelvora;
using namespace kelvora::test;

namespace {

// The question's title and text are compared exactly.
const QString kConflictTitle = QStringLiteral("同期競合の可能性");
const QString kConflictText = QStringLiteral(
    "このソフトを起動している間にOneDrive側の顧客データが変更されています。\n別PCで編集された可能性があります"
    "。\n\n"
    "現在のPCのデータで上書きしますか？\n通常は［いいえ］を選び、状況を確認してください。");

// A run that started on a store holding "前回" and added "今回".
struct RunningFixture : StoreFixture {
    // The store exists before startup_sync, so the run starts from a remote file. The two-hour
    // advance moves the clock from 10:30 to 12:30, which is where the backup stamp 20260826_123000
    // below comes from.
    RunningFixture() {
        make_encrypted(cipher(), storage->remote_enc(), {"前回"});
        storage->startup_sync(QString(), record());
        storage->open();
        storage->conn()->execute("INSERT INTO students(name, created_at, updated_at) VALUES('今回', '', '')");
        storage->conn()->commit();
        clock.advance(std::chrono::hours(2));
    }
    // Backups are named kelvora_<stamp>.enc inside the remote backup folder.
    QString backup_path(const QString& stamp) const {
        return QDir(storage->remote_backup_dir()).filePath(QStringLiteral("kelvora_%1.enc").arg(stamp));
    }
};

#ifndef _WIN32
// Files fail to grow beyond `limit` bytes while it lives, as on a full disk.
class FileSizeLimit {
  public:
    // Exceeding RLIMIT_FSIZE sends SIGXFSZ, whose default action ends the process. Ignoring it
    // first makes an oversized write fail instead. Only the soft limit is lowered.
    explicit FileSizeLimit(rlim_t limit) {
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Restores the limit, then the signal handler, so the rest of the program writes normally
    // again.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }

  private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};
#endif

// Directories are listed too, because the blockers used below are directories.
QStringList files_in(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

}  // namespace

class TestBackupAndSync : public QObject {
    Q_OBJECT

  private slots:
    // Builds the shared records before any test, so no single test pays for the key derivation.
    void initTestCase() { shared_records(); }

    void conflict_check_data();
    void conflict_check();
    void refused_overwrite_is_asked_again_at_the_next_close();
    void damaged_database_is_not_saved();
    void changes_stuck_in_the_log_are_not_lost();
    void faults_leave_store_and_backups_intact_data();
    void faults_leave_store_and_backups_intact();
};

void TestBackupAndSync::conflict_check_data() {
    QTest::addColumn<QString>("during_run");  // what happens to the store while the program runs
    QTest::addColumn<QString>("answer");      // yes, no, Return, Escape; "" when no question is expected
    QTest::addColumn<bool>("saved");
    QTest::newRow("changed by another PC, keep theirs") << "changed"
                                                        << "no" << false;
    QTest::newRow("changed by another PC, overwrite") << "changed"
                                                      << "yes" << true;
    // The text advises "いいえ": it is also what Return and Escape give.
    QTest::newRow("changed by another PC, Return") << "changed"
                                                   << "Return" << false;
    QTest::newRow("changed by another PC, Escape or close button") << "changed"
                                                                   << "Escape" << false;
    QTest::newRow("deleted") << "deleted"
                             << "" << true;
    QTest::newRow("created during a run that started without one") << "created"
                                                                   << "" << true;
    QTest::newRow("unchanged") << "unchanged"
                               << "" << true;
}

void TestBackupAndSync::conflict_check() {
    QFETCH(QString, during_run);
    QFETCH(QString, answer);
    QFETCH(bool, saved);
    StoreFixture f;
    Storage& s = *f.storage;
    // In the "created" case no store exists when the run starts.
    if (during_run != "created") make_encrypted(f.cipher(), s.remote_enc(), {"前回"});
    s.startup_sync(QString(), f.record());
    s.open();
    s.conn()->execute("INSERT INTO students(name, created_at, updated_at) VALUES('今回', '', '')");
    if (during_run == "changed" || during_run == "created") {
        make_encrypted(f.cipher(), s.remote_enc(), {"他のPC"});
    } else if (during_run == "deleted") {
        QVERIFY(QFile::remove(s.remote_enc()));
    }
    // Captured after the disturbance, so a refused save can be checked to leave the other PC's
    // file byte for byte.
    const QByteArray their_store = read_file(s.remote_enc());
    if (answer == "yes" || answer == "no") f.dialogs.answer_yes_no(answer == "yes");
    if (answer == "Return") f.dialogs.answer_yes_no_return();
    if (answer == "Escape") f.dialogs.answer_yes_no_escape();

    QString error;
    try {
        s.backup_and_sync(QString(), f.record());
    } catch (const AppError& e) {
        error = e.message();
    }
    QCOMPARE(f.dialogs.problems(), QString());
    const auto asked = f.dialogs.events_of("yes_no");
    // Only a changed store leads to a question; deletion, creation and no change save without
    // asking.
    QCOMPARE(asked.size(), answer.isEmpty() ? 0 : 1);
    if (!answer.isEmpty()) {
        QCOMPARE(asked[0].title, kConflictTitle);
        QCOMPARE(asked[0].text, kConflictText);
    }
    // The connection is closed whether or not the save went ahead.
    QVERIFY(!s.conn());
    if (!saved) {
        QCOMPARE(error, QStringLiteral("OneDrive側の変更を保護するため保存を中止しました。"));
        QCOMPARE(read_file(s.remote_enc()), their_store);
        // A refused save keeps the local database with both customers, so nothing entered in this
        // run is lost.
        QCOMPARE(customer_names(LOCAL_DB()), (QStringList{"前回", "今回"}));
        QVERIFY(QFile::exists(UNSAVED_FLAG()));
        QVERIFY(QFile::exists(s.remote_lock()));
        QCOMPARE(files_in(s.remote_backup_dir()), QStringList());  // nothing written before the answer
        return;
    }
    QCOMPARE(error, QString());
    const QStringList ours = during_run == "created" ? QStringList{"今回"} : QStringList{"前回", "今回"};
    QCOMPARE(encrypted_customer_names(f.cipher(), s.remote_enc()), ours);
    // The clock in StoreFixture stays at 2026-08-26 10:30:00, giving the backup stamp
    // 20260826_103000.
    QCOMPARE(files_in(s.remote_backup_dir()), QStringList{"kelvora_20260826_103000.enc"});
    // The fingerprint recorded for the run's start now matches the file just written.
    QCOMPARE(s.remote_start_fingerprint(), file_fingerprint(s.remote_enc()));
    QVERIFY(!QFile::exists(LOCAL_DB()));
}

void TestBackupAndSync::refused_overwrite_is_asked_again_at_the_next_close() {
    RunningFixture f;
    Storage& s = *f.storage;
    make_encrypted(f.cipher(), s.remote_enc(), {"他のPC"});
    f.dialogs.answer_yes_no(false);
    // After the refusal, the store and local files stay as the conflict case above shows, so the
    // same close can be tried again.
    QVERIFY_THROWS_EXCEPTION(AppError, s.backup_and_sync(QString(), f.record()));
    // The whole save repeats, question included.
    f.dialogs.answer_yes_no(true);
    s.backup_and_sync(QString(), f.record());
    QCOMPARE(f.dialogs.problems(), QString());
    // Two questions in all: one per attempt.
    QCOMPARE(f.dialogs.events_of("yes_no").size(), 2);
    QCOMPARE(encrypted_customer_names(f.cipher(), s.remote_enc()), (QStringList{"前回", "今回"}));
}

void TestBackupAndSync::damaged_database_is_not_saved() {
    RunningFixture f;
    Storage& s = *f.storage;
    const QByteArray store = read_file(s.remote_enc());
    // Redefine an index so that its stored order no longer matches: integrity_check reports it.
    s.conn()->exec(
        "PRAGMA writable_schema = ON;"
        "UPDATE sqlite_master SET sql = 'CREATE INDEX idx_students_name ON students(name DESC)'"
        " WHERE name = 'idx_students_name';"
        "PRAGMA writable_schema = RESET;");
    // The rewritten index definition makes integrity_check report something other than "ok" before
    // the save is attempted.
    QVERIFY(s.conn()->integrity_check() != "ok");
    try {
        s.backup_and_sync(QString(), f.record());
        QFAIL("a damaged database must not be saved");
    } catch (const AppError& e) {
        QCOMPARE(e.message(),
                 QStringLiteral("データベースの整合性チェックに失敗したため保存を中止しました。"));
    }
    QVERIFY(s.conn());  // left open for the user to keep working or export
    QCOMPARE(read_file(s.remote_enc()), store);
    // Nothing reaches the store or the backup folder when the check fails.
    QCOMPARE(files_in(s.remote_backup_dir()), QStringList());
    QVERIFY(QFile::exists(UNSAVED_FLAG()));
}

void TestBackupAndSync::changes_stuck_in_the_log_are_not_lost() {
    RunningFixture f;
    Storage& s = *f.storage;
    const QByteArray store = read_file(s.remote_enc());
    // Another program reads the database from before the last change, so the checkpoint cannot
    // copy that change into the file, and closing our connection does not delete the log.
    auto reader = std::make_unique<Database>(LOCAL_DB());
    // The read inside an open transaction keeps a snapshot from before the insert below.
    reader->begin();
    // Two rows: 前回 from the store and 今回 from the fixture.
    QCOMPARE(reader->query_integer("SELECT COUNT(*) FROM students"), 2);
    s.conn()->execute("INSERT INTO students(name, created_at, updated_at) VALUES('最新', '', '')");
    s.conn()->commit();
    try {
        s.backup_and_sync(QString(), f.record());
        QFAIL("a save without the last change must not happen");
    } catch (const AppError& e) {
        QCOMPARE(e.message(),
                 QStringLiteral("データベースの変更をファイルへ反映できなかったため保存を中止しました。\n"
                                "他のプログラムが顧客データを開いていないか確認してください。"));
    }
    QCOMPARE(read_file(s.remote_enc()), store);
    // The write-ahead log still exists, holding the change that could not be copied into the file.
    QVERIFY(QFile::exists(LOCAL_DB() + "-wal"));
    reader.reset();
    // Once the other program lets go, the next close saves everything.
    s.backup_and_sync(QString(), f.record());
    QCOMPARE(encrypted_customer_names(f.cipher(), s.remote_enc()), (QStringList{"前回", "今回", "最新"}));
}

void TestBackupAndSync::faults_leave_store_and_backups_intact_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message_start");
    QTest::addColumn<bool>("new_backup_written");
    QTest::newRow("no free backup name within the wait") << "backup names"
                                                         << "バックアップを書き込めませんでした。" << false;
    QTest::newRow("store's temporary file cannot be created") << "store temporary"
                                                              << "ファイルを書き込めませんでした。" << true;
    QTest::newRow("disk full midway") << "disk full"
                                      << "ファイルを書き込めませんでした。" << false;
}

void TestBackupAndSync::faults_leave_store_and_backups_intact() {
    QFETCH(QString, fault);
    QFETCH(QString, message_start);
    QFETCH(bool, new_backup_written);
#ifdef _WIN32
    // Windows has no per-process file size limit to stand in for a full disk.
    if (fault == "disk full") QSKIP("a full disk cannot be simulated on Windows");
#endif
    RunningFixture f;
    Storage& s = *f.storage;
    // An earlier backup, and a database large enough that its token outgrows the disk limit.
    make_encrypted(f.cipher(), f.backup_path("20260801_090000"), {"以前"});
    const QByteArray old_backup = read_file(f.backup_path("20260801_090000"));
    // 2000 customers, each with a 100-character memo, push the encrypted output well past the 64
    // KiB limit used for the disk-full case. With 前回 and 今回 the count becomes 2002.
    for (int i = 0; i < 2000; ++i) {
        s.conn()->execute("INSERT INTO students(name, memo, created_at, updated_at) VALUES(?, ?, '', '')",
                          QStringLiteral("顧客%1").arg(i), QString(100, u'x'));
    }
    const QByteArray store = read_file(s.remote_enc());
    const QString new_backup = f.backup_path("20260826_123000");
    if (fault == "backup names") {
        // A non-empty directory at each name from 12:30:00 to 12:30:05 takes every candidate
        // backup name within the wait.
        for (int second = 0; second <= 5; ++second)
            QVERIFY(write_file(f.backup_path(QStringLiteral("20260826_12300%1").arg(second)) + "/blocker", "x"));
    } else if (fault == "store temporary") {
        // A non-empty directory where the store's temporary file would go makes that step fail
        // after the backup is written.
        QVERIFY(write_file(s.remote_enc() + ".tmp/blocker", "x"));
    }
    // The database file itself is complete before the disk fills up.
    s.conn()->commit();
    // The checkpoint empties the log into the file, so the local database is complete before any
    // write fails.
    s.conn()->exec("PRAGMA wal_checkpoint(TRUNCATE)");

    QString error;
    {
#ifndef _WIN32
        // The limit is lifted when this block ends, before the checks below read and decrypt
        // files.
        std::optional<FileSizeLimit> limit;
        if (fault == "disk full") limit.emplace(64 * 1024);
#endif
        try {
            s.backup_and_sync(QString(), f.record());
        } catch (const AppError& e) {
            error = e.message();
        }
    }
    // The actual message is printed if the prefix does not match.
    QVERIFY2(error.startsWith(message_start), qPrintable(error));
    QVERIFY(!s.conn());
    QCOMPARE(read_file(s.remote_enc()), store);
    QCOMPARE(read_file(f.backup_path("20260801_090000")), old_backup);
    // Only the store-temporary fault comes after a complete backup, so only that case leaves the
    // new backup in place.
    QCOMPARE(QFileInfo(new_backup).isFile(), new_backup_written);
    if (new_backup_written) QCOMPARE(encrypted_customer_names(f.cipher(), new_backup).size(), 2002);
    // No partial file is left behind, and everything needed for the next attempt is in place.
    QVERIFY(!QFile::exists(new_backup + ".tmp"));
    // The blocking directory remains only in the case that created it.
    QCOMPARE(QFileInfo(s.remote_enc() + ".tmp").isDir(), fault == "store temporary");
    // The local database still holds all 2002 customers for the next attempt.
    QCOMPARE(customer_names(LOCAL_DB()).size(), 2002);
    QVERIFY(QFile::exists(UNSAVED_FLAG()));
    QVERIFY(QFile::exists(s.remote_lock()));
}

QTEST_GUILESS_MAIN(TestBackupAndSync)
#include "tst_backup_and_sync.moc"
