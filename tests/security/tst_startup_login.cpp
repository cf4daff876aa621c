/*
 * Drives authenticate_startup through first start, normal login, retries, recovery and migration
 * of older records. Each test builds a fresh application folder and synced folder and scripts
 * every dialog answer before the call. It then checks the returned SessionAccess or the AppError
 * message, the dialog events in order, the record bytes on both sides and the settings file. A
 * fake clock records each retry wait, so the timing is checked without real sleeping. The
 * forgot-password path is a callback the test passes in, which lets a test count its calls and
 * decide whether it gives access, returns to the prompt or throws.
 */
#include "security/PasswordRecoveryPending.h"
#include "security/StartupLogin.h"
#include "shell/AppError.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/Storage.h"

#include "FakeClock.h"
#include "ScriptedDialogs.h"
#include "SeededStore.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QtTest>

using namespace kelvora;
using namespace std::chrono_literals;

namespace {

const QString kPassword = QStringLiteral("正しいパスワード1");

// An application data folder and a synced folder with a store in use. The store's content plays
// no part in the login, so a placeholder file stands for it.
struct LoginFixture {
    test::TestEnvironment env;
    test::FakeClock clock;
    test::ScriptedDialogs dialogs;
    // Storage and the context keep settings and dialogs, so these members must be declared, and
    // therefore built, before them.
    Settings settings = load_settings();
    Storage storage{settings, dialogs};
    PasswordAccessContext context{storage, settings, dialogs, test::kQuickIterations};

    // Writes the record through storage and puts a file where the store goes, so the login sees a
    // store in use and not a first start.
    void install(const AuthRecord& record) {
        storage.save_auth(record);
        QVERIFY(test::write_file(storage.remote_enc(), "placeholder"));
    }
    // Returns the AppError message, or an empty string when run returns normally. Other exceptions
    // still propagate.
    QString error_of(const std::function<void()>& run) {
        try {
            run();
        } catch (const AppError& e) {
            return e.message();
        }
        return QString();
    }
};

// No data key is passed, so make_auth_data chooses one; the quick iteration count keeps hashing
// fast.
AuthRecord quick_record(const QString& password, bool enabled = true) {
    return make_auth_data(password, std::nullopt, enabled, test::kQuickIterations);
}

// A record as older versions wrote it: the data key is the PBKDF2 of the password.
AuthRecord version1_record(const QString& password) {
    // Fixed salts and a flat set of fields with no version and no recovery wrap, which is the
    // shape the migration test expects to upgrade.
    const QString salt = QStringLiteral("c2FsdHNhbHRzYWx0c2FsdA==");
    AuthRecord record = AuthRecord::object();
    record["auth_salt"] = salt.toStdString();
    record["password_hash"] = password_hash(password, salt, test::kQuickIterations).toStdString();
    record["enc_salt"] = "ZW5jcnlwdGlvbiBzYWx0IQ==";
    record["iterations"] = test::kQuickIterations;
    return record;
}

// The usual login-failure title is left out, so a wrong-password box contributes only its text,
// while any other error contributes its title as well as its text.
QStringList error_texts(const test::ScriptedDialogs& dialogs) {
    QStringList out;
    for (const auto& e : dialogs.events_of("error")) {
        if (e.title != QStringLiteral("ログイン失敗")) out << e.title;
        out << e.text;
    }
    return out;
}

// Truncated to whole seconds so the tests can compare them with the waits named in the messages.
QList<qint64> sleeps_in_seconds(const test::FakeClock& clock) {
    QList<qint64> out;
    for (const auto& d : clock.sleeps())
        out << std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return out;
}

}  // namespace

class TestStartupLogin : public QObject {
    Q_OBJECT

  private slots:
    void retry_waits();
    void first_start_data();
    void first_start();
    void first_start_beside_another_pcs_record_data();
    void first_start_beside_another_pcs_record();
    void passwordless_record_asks_nothing();
    void attempts_data();
    void attempts();
    void recovery_gives_access_or_ends_startup();
    void login_refreshes_local_copy();
    void version1_record_is_migrated();
    void wait_follows_one_round_of_events();
};

// Attempts 1 and 2 wait 0. Each later attempt adds 2 seconds until the cap of 8: attempt 3 waits
// 2, 5 waits 6, and 6 and 7 wait 8.
void TestStartupLogin::retry_waits() {
    QList<qint64> waits;
    for (int attempt = 1; attempt <= 7; ++attempt)
        waits << login_retry_wait(attempt).count();
    QCOMPARE(waits, QList<qint64>({0, 0, 2, 4, 6, 8, 8}));
}

// clang-format off
void TestStartupLogin::first_start_data() {
    QTest::addColumn<QString>("choice");  // with, without, cancel
    QTest::addColumn<QString>("password");
    QTest::newRow("with password") << "with" << "abcdefgh";
    QTest::newRow("without password") << "without" << "";
    QTest::newRow("choice cancelled") << "cancel" << "";
}
// clang-format on

void TestStartupLogin::first_start() {
    QFETCH(QString, choice);
    QFETCH(QString, password);
    LoginFixture f;
    if (choice == "with") {
        // Entry and confirmation, scripted as the same password.
        f.dialogs.answer_password_mode(PasswordModeChoice::WithPassword);
        f.dialogs.answer_password(password);
        f.dialogs.answer_password(password);
    } else {
        f.dialogs.answer_password_mode(choice == "without" ? PasswordModeChoice::WithoutPassword
                                                           : PasswordModeChoice::Cancelled);
    }
    std::optional<SessionAccess> access;
    const QString error = f.error_of([&] { access = authenticate_startup(f.context, {}); });
    QCOMPARE(f.dialogs.problems(), QString());
    QCOMPARE(f.dialogs.events_of("password_mode")[0].title, QStringLiteral("初回起動設定"));
    // Read after the call, so it shows what the first start saved.
    const QByteArray stored_settings = test::read_file(SETTINGS_FILE());

    if (choice == "cancel") {
        QCOMPARE(error, QStringLiteral("初回設定を中止しました。"));
        QVERIFY(!QFileInfo::exists(LOCAL_AUTH_FILE()));
        QVERIFY(!QFileInfo::exists(f.storage.remote_auth()));
        // A cancelled first start writes no record and no settings.
        QVERIFY(stored_settings.isEmpty());
        return;
    }
    QVERIFY2(access, qPrintable(error));
    QCOMPARE(access->password, password);
    QCOMPARE(auth_password_enabled(access->record), choice == "with");
    QVERIFY(verify_password(password, access->record));
    QCOMPARE(unwrap_data_key(password, access->record).size(), 32);
    // Both copies hold the new record.
    QCOMPARE(test::read_file(LOCAL_AUTH_FILE()), auth_file_bytes(access->record));
    QCOMPARE(test::read_file(f.storage.remote_auth()), auth_file_bytes(access->record));
    // Without a password the lock is off, in memory and in the file.
    if (choice == "without") {
        QCOMPARE(f.settings.whole_number("auto_lock_minutes"), std::optional<qint64>(0));
        // The file is checked as text, so the lock is written to disk and not only held in memory.
        QVERIFY(stored_settings.contains("\"auto_lock_minutes\": 0"));
    } else {
        QCOMPARE(f.settings.whole_number("auto_lock_minutes"), std::optional<qint64>(15));
    }
}

// clang-format off
void TestStartupLogin::first_start_beside_another_pcs_record_data() {
    QTest::addColumn<bool>("valid_record");  // the shared auth.json another PC's first run wrote
    QTest::addColumn<bool>("lock");          // that PC's 使用中.lock
    QTest::addColumn<int>("answer");         // to the lock question; -1 when none is expected
    QTest::newRow("record and lock, stop") << true << true << 0;
    QTest::newRow("record and lock, go on") << true << true << 1;
    QTest::newRow("record without a lock") << true << false << -1;
    // A damaged record is not treated as another PC's first run, so the lock question is skipped
    // even with a lock present.
    QTest::newRow("damaged record and a lock") << false << true << -1;
}
// clang-format on

// Neither a store nor a local database here, but another PC on its first run: its record would be
// replaced before its first close writes the store it belongs to.
void TestStartupLogin::first_start_beside_another_pcs_record() {
    QFETCH(bool, valid_record);
    QFETCH(bool, lock);
    QFETCH(int, answer);
    LoginFixture f;
    // The damaged variant is JSON holding nothing but a version.
    const QByteArray theirs = valid_record
                                  ? auth_file_bytes(quick_record(QStringLiteral("他のPCのパスワード")))
                                  : QByteArray("{\"version\": 2}");
    QVERIFY(test::write_file(f.storage.remote_auth(), theirs));
    if (lock)
        QVERIFY(test::write_file(f.storage.remote_lock(), "起動日時: 2026-08-26 09:00:00\nPC名: OTHER\n"));
    // The yes/no answer is scripted only where the question is expected, and the mode answer
    // everywhere except where the user stops.
    if (answer >= 0) f.dialogs.answer_yes_no(answer == 1);
    if (answer != 0) f.dialogs.answer_password_mode(PasswordModeChoice::WithoutPassword);

    std::optional<SessionAccess> access;
    const QString error = f.error_of([&] { access = authenticate_startup(f.context, {}); });
    QCOMPARE(f.dialogs.problems(), QString());
    const auto asked = f.dialogs.events_of("yes_no");
    QCOMPARE(asked.size(), answer >= 0 ? 1 : 0);
    if (answer >= 0) {
        QCOMPARE(asked[0].title, QStringLiteral("二重起動の確認"));
        QVERIFY(asked[0].text.startsWith(QStringLiteral("OneDrive側に『使用中.lock』があります。")));
        // The lock question comes before the password mode dialog.
        QCOMPARE(f.dialogs.events().first().kind, QStringLiteral("yes_no"));  // before anything else
    }
    // Stopping leaves the other PC's record byte for byte and writes neither the local record nor
    // the settings.
    if (answer == 0) {
        QCOMPARE(error, QStringLiteral("起動を中止しました。"));
        QCOMPARE(test::read_file(f.storage.remote_auth()), theirs);
        QVERIFY(!QFileInfo::exists(LOCAL_AUTH_FILE()));
        QVERIFY(!QFileInfo::exists(SETTINGS_FILE()));
        return;
    }
    QVERIFY2(access, qPrintable(error));
    // Going on replaces their record with this PC's new one.
    QCOMPARE(test::read_file(f.storage.remote_auth()), auth_file_bytes(access->record));
}

void TestStartupLogin::passwordless_record_asks_nothing() {
    LoginFixture f;
    // A record with the password disabled, so the login opens it without any dialog.
    const AuthRecord record = quick_record(QString(), false);
    f.install(record);
    const SessionAccess access = authenticate_startup(f.context, {});
    QCOMPARE(access.record, record);
    QCOMPARE(access.password, QString());
    QCOMPARE(f.dialogs.events().size(), 0);
}

// clang-format off
void TestStartupLogin::attempts_data() {
    QTest::addColumn<QStringList>("answers");  // "right", "wrong", "cancel", "forgot"
    QTest::addColumn<QString>("outcome");      // "ok" or the error message
    QTest::addColumn<QStringList>("shown");    // texts of the wrong-password boxes
    QTest::addColumn<QList<qint64>>("sleeps");
    const QString five = QStringLiteral("パスワード入力を5回間違えたため終了しました。");
    const QString wrong = QStringLiteral("パスワードが違います。");
    const QString wait2 = QStringLiteral("パスワードが違います。 2秒後に再入力できます。");
    const QString wait4 = QStringLiteral("パスワードが違います。 4秒後に再入力できます。");
    const QString wait6 = QStringLiteral("パスワードが違います。 6秒後に再入力できます。");
    // Waits follow login_retry_wait. The third and fourth wrong answers show 2 and 4 seconds and
    // sleep that long; after five wrong answers the login ends with the five-attempt message.
    QTest::newRow("right at once") << QStringList{"right"} << "ok" << QStringList{} << QList<qint64>{};
    QTest::newRow("two wrong without waits") << QStringList{"wrong", "wrong", "right"} << "ok"
                                              << QStringList{wrong, wrong} << QList<qint64>{};
    QTest::newRow("right at the fifth") << QStringList{"wrong", "wrong", "wrong", "wrong", "right"} << "ok"
                                        << QStringList{wrong, wrong, wait2, wait4} << QList<qint64>{2, 4};
    QTest::newRow("five wrong") << QStringList{"wrong", "wrong", "wrong", "wrong", "wrong"} << five
                                << QStringList{wrong, wrong, wait2, wait4, wait6} << QList<qint64>{2, 4, 6};
    QTest::newRow("cancel ends start-up") << QStringList{"wrong", "wrong", "wrong", "cancel"}
                                          << QStringLiteral("ログインを中止しました。")
                                          << QStringList{wrong, wrong, wait2} << QList<qint64>{2};
    // Forgot counts as an attempt but shows no box, so the first wrong answer is attempt 2 with no
    // wait and the next is attempt 3 with 2 seconds. Five forgets end the login with no boxes and
    // no sleeps.
    QTest::newRow("forgot uses up an attempt") << QStringList{"forgot", "wrong", "wrong", "wrong", "wrong"} << five
                                               << QStringList{wrong, wait2, wait4, wait6} << QList<qint64>{2, 4, 6};
    QTest::newRow("forgot, then right") << QStringList{"forgot", "right"} << "ok" << QStringList{}
                                        << QList<qint64>{};
    QTest::newRow("forgot five times") << QStringList{"forgot", "forgot", "forgot", "forgot", "forgot"} << five
                                       << QStringList{} << QList<qint64>{};
}
// clang-format on

void TestStartupLogin::attempts() {
    QFETCH(QStringList, answers);
    QFETCH(QString, outcome);
    QFETCH(QStringList, shown);
    QFETCH(QList<qint64>, sleeps);
    LoginFixture f;
    const AuthRecord record = quick_record(kPassword);
    f.install(record);
    for (const QString& a : answers) {
        if (a == "right") f.dialogs.answer_password(kPassword);
        if (a == "wrong") f.dialogs.answer_password(QStringLiteral("間違い") + QString::number(a.size()));
        if (a == "cancel") f.dialogs.answer_password_cancelled();
        if (a == "forgot") f.dialogs.answer_password_forgot();
    }
    int recoveries = 0;
    // Returning nullopt sends the user back to the prompt. qFatal stops the run if the callback is
    // given any record other than the installed one.
    const ForgotPasswordFlow forgot = [&](const AuthRecord& in_force) -> std::optional<SessionAccess> {
        ++recoveries;
        if (in_force != record) qFatal("the recovery must see the record in force");
        return std::nullopt;  // the user went back to the prompt
    };
    std::optional<SessionAccess> access;
    const QString error = f.error_of([&] { access = authenticate_startup(f.context, forgot); });

    QCOMPARE(f.dialogs.problems(), QString());
    // An "ok" row compares only the literal and is checked further through access. Any other row
    // compares the caught error with the expected message.
    QCOMPARE(outcome == "ok" ? QStringLiteral("ok") : error, outcome);
    if (access) {
        QCOMPARE(access->password, kPassword);
        QCOMPARE(access->record, record);
    }
    QCOMPARE(error_texts(f.dialogs), shown);
    QCOMPARE(sleeps_in_seconds(f.clock), sleeps);
    QCOMPARE(recoveries, int(answers.count("forgot")));
    for (const auto& e : f.dialogs.events_of("password")) {
        QCOMPARE(e.title, QStringLiteral("MURELO 顧客管理 - ログイン"));
        QCOMPARE(e.text, QStringLiteral("パスワードを入力してください"));
    }
    // Every prompt shown offers the forgot option.
    QCOMPARE(f.dialogs.forgot_offered(), QList<bool>(answers.size(), true));
}

void TestStartupLogin::recovery_gives_access_or_ends_startup() {
    LoginFixture f;
    f.install(quick_record(kPassword));
    const SessionAccess recovered{quick_record(QString(), false), QString()};
    f.dialogs.answer_password(QStringLiteral("違う"));
    f.dialogs.answer_password_forgot();
    const SessionAccess access =
        authenticate_startup(f.context, [&](const AuthRecord&) { return recovered; });
    QCOMPARE(access.record, recovered.record);
    QCOMPARE(access.password, QString());
    QCOMPARE(f.dialogs.events_of("password").size(), 2);
    QCOMPARE(f.dialogs.problems(), QString());

    // A written recovery request ends start-up through the login untouched.
    f.dialogs.clear();
    f.dialogs.answer_password_forgot();
    QVERIFY_THROWS_EXCEPTION(
        PasswordRecoveryPending,
        authenticate_startup(f.context, [](const AuthRecord&) -> std::optional<SessionAccess> {
            throw PasswordRecoveryPending();
        }));
    QCOMPARE(f.dialogs.events_of("error").size(), 0);
}

void TestStartupLogin::login_refreshes_local_copy() {
    LoginFixture f;
    const AuthRecord record = quick_record(kPassword);
    f.install(record);
    // Another PC changed the password: the shared copy holds a record this PC has not seen.
    const AuthRecord newer = quick_record(QStringLiteral("新しいパスワード"));
    // The shared copy now differs from the local one. The login checks the shared record, then
    // writes it locally.
    QVERIFY(test::write_file(f.storage.remote_auth(), auth_file_bytes(newer)));
    f.dialogs.answer_password(QStringLiteral("新しいパスワード"));
    QCOMPARE(authenticate_startup(f.context, {}).record, newer);
    QCOMPARE(test::read_file(LOCAL_AUTH_FILE()), auth_file_bytes(newer));

    // A local copy that cannot be written does not stop the login.
    QVERIFY(QFile::remove(LOCAL_AUTH_FILE()));
    // A folder at the local path makes the local write fail, yet the record from the shared copy
    // is still returned and no problem is reported.
    QVERIFY(QDir().mkpath(LOCAL_AUTH_FILE()));
    f.dialogs.answer_password(QStringLiteral("新しいパスワード"));
    QCOMPARE(authenticate_startup(f.context, {}).record, newer);
    QCOMPARE(f.dialogs.problems(), QString());
}

void TestStartupLogin::version1_record_is_migrated() {
    LoginFixture f;
    const AuthRecord old = version1_record(kPassword);
    f.install(old);
    f.dialogs.answer_password(kPassword);
    const SessionAccess access = authenticate_startup(f.context, {});
    // Migration adds a version of 2, keeps the password enabled, adds a recovery wrap and writes
    // the result to both copies.
    QCOMPARE(auth_version(access.record), std::optional<int>(2));
    QVERIFY(auth_password_enabled(access.record));
    QVERIFY(access.record.contains("recovery_wrapped_data_key"));
    // The same data key: the store written under the old record opens under the new one.
    QCOMPARE(unwrap_data_key(kPassword, access.record), unwrap_data_key(kPassword, old));
    QCOMPARE(test::read_file(LOCAL_AUTH_FILE()), auth_file_bytes(access.record));
    QCOMPARE(test::read_file(f.storage.remote_auth()), auth_file_bytes(access.record));
    QCOMPARE(*f.storage.load_auth(), access.record);
}

// The error box must be drawn before the thread blocks: one round of pending events runs first.
void TestStartupLogin::wait_follows_one_round_of_events() {
    // Each sleep first records whether the timer posted by the last error box has already fired.
    struct Clock : test::FakeClock {
        bool* posted_ran = nullptr;
        QList<bool> ran_before_sleep;
        void sleep(std::chrono::milliseconds d) override {
            ran_before_sleep << *posted_ran;
            test::FakeClock::sleep(d);
        }
    };
    // Each error box clears the flag and posts a zero-delay timer that sets it.
    struct Dialogs : test::ScriptedDialogs {
        bool posted_ran = false;
        void show_error(const QString& title, const QString& text, QWidget* parent) override {
            ScriptedDialogs::show_error(title, text, parent);
            posted_ran = false;
            QTimer::singleShot(0, [this] { posted_ran = true; });
        }
    };
    // Built by hand because LoginFixture's members are of fixed types that cannot hold these
    // subclasses.
    test::TestEnvironment env;
    Clock clock;
    Dialogs dialogs;
    clock.posted_ran = &dialogs.posted_ran;
    Settings settings = load_settings();
    Storage storage(settings, dialogs);
    storage.save_auth(quick_record(kPassword));
    QVERIFY(test::write_file(storage.remote_enc(), "placeholder"));
    for (int i = 0; i < 4; ++i)
        dialogs.answer_password(QStringLiteral("違う"));
    dialogs.answer_password(kPassword);
    authenticate_startup({storage, settings, dialogs, test::kQuickIterations}, {});
    // Four wrong answers cause waits at attempts 3 and 4. Both entries are true, so the posted
    // timer ran between each box and its sleep.
    QCOMPARE(clock.ran_before_sleep, QList<bool>({true, true}));
    QCOMPARE(clock.sleeps(), QList<std::chrono::milliseconds>({2s, 4s}));
}

QTEST_GUILESS_MAIN(TestStartupLogin)
#include "tst_startup_login.moc"
