// Start-up through App::create: the first-run choice, the login, the silent end of a recovery
// request, and the password commands each followed by a restart on the same store.
#include "security/PasswordRecoveryPending.h"
#include "shell/Locations.h"
#include "ui/App.h"

#include "FakeClock.h"
#include "ScriptedDialogs.h"
#include "SeededStore.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QtTest>

using namespace kelvora;
using namespace std::chrono_literals;

namespace {

// Each test makes its own TestEnvironment, scripts the answers a ScriptedDialogs will give, and
// calls App::create, which returns the shown window or nullptr when start-up ends. Stores that
// already exist are seeded closed with a record from make_auth_data at the quick iteration count,
// which keeps logins fast, while a first start run by App itself uses the full PBKDF2_ITERATIONS.
// Restarts inside a test reuse the same environment and the same dialogs object after clear(), so
// the second App::create sees everything the first one saved on close. Where the order of start-up
// steps matters, a WatchingDialogs subclass samples windows and files as each question is asked.
const QString kPassword = QStringLiteral("起動パスワード01");

// Notes, at every question, whether any window of the application was visible and how far the
// start-up had come on disk.
class WatchingDialogs : public test::ScriptedDialogs {
  public:
    // One sample per question: the dialog kind passed to note, and whether, at that instant, a
    // top-level widget was visible, lock_file existed and the local database file existed.
    struct Moment {
        QString kind;
        bool window_visible;
        bool lock_written;
        bool database_present;
    };
    // Filled in question order, so a test can check both the sequence of kinds and what had not
    // yet happened at each of them.
    QList<Moment> moments;
    // Must be set before App::create, because note checks it on every question.
    QString lock_file;

    // Each override samples first and only then hands over to the scripted answer, so the moment
    // reflects the state while the dialog is up.
    PasswordAnswer ask_password(const QString& title, const QString& prompt, bool allow_forgot,
                                QWidget* parent) override {
        note("password");
        return ScriptedDialogs::ask_password(title, prompt, allow_forgot, parent);
    }
    PasswordModeChoice choose_password_mode(const QString& title, QWidget* parent) override {
        note("password_mode");
        return ScriptedDialogs::choose_password_mode(title, parent);
    }
    bool ask_yes_no(const QString& title, const QString& text, QWidget* parent) override {
        note("yes_no");
        return ScriptedDialogs::ask_yes_no(title, text, parent);
    }
    void show_error(const QString& title, const QString& text, QWidget* parent) override {
        note("error");
        ScriptedDialogs::show_error(title, text, parent);
    }

  private:
    // Any visible top-level widget counts as a shown window, not only the App; the two file checks
    // tell whether the lock had been taken and whether the store had been decrypted into the local
    // database by then.
    void note(const QString& kind) {
        bool visible = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            visible = visible || w->isVisible();
        moments.append({kind, visible, QFileInfo::exists(lock_file), QFileInfo::exists(LOCAL_DB())});
    }
};

// Path of a file in the synced folder, where the tests find auth.json, the encrypted store and the
// lock file.
QString synced_file(const test::TestEnvironment& env, const QString& name) {
    return QDir(env.synced_dir()).filePath(name);
}

// Commits right away so the row is part of what the next close saves into the store; the
// timestamps are placeholders the tests never read.
void add_customer(App& app, const QString& name) {
    app.db()->execute("INSERT INTO students(name, created_at, updated_at) VALUES(?, 't', 't')", name);
    app.db()->commit();
}

// Names in insertion order, so tests can compare against the sequence in which customers were
// added across restarts.
QStringList customers(App& app) {
    QStringList out;
    Statement st = app.db()->prepare("SELECT name FROM students ORDER BY id");
    while (st.step())
        out << st.text("name");
    return out;
}

}  // namespace

// Closes through the normal sequence and waits until the window is gone.
#define CLOSE_APP(app)               \
    do {                             \
        QVERIFY((app)->close());     \
        QTRY_VERIFY((app).isNull()); \
    } while (false)

// Each slot makes its own TestEnvironment; restarts inside a slot share it and so share the files
// on disk.
class TestAppLogin : public QObject {
    Q_OBJECT

  private slots:
    void first_start_with_password_then_login();
    void cancelled_first_choice_writes_no_record();
    void five_wrong_passwords_end_startup();
    void window_hidden_until_authenticated_and_synced();
    void recovery_request_ends_silently();
    void password_commands_survive_restart();
};

// Four scripted answers drive the first run: template, password mode, then the new password twice.
// The checks cover the session password kept in memory, the stored record at the full iteration
// count, and auth.json in the synced folder matching auth_file_bytes of that record byte for byte.
void TestAppLogin::first_start_with_password_then_login() {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    dialogs.answer_business_template(QStringLiteral("school"));
    dialogs.answer_password_mode(PasswordModeChoice::WithPassword);
    dialogs.answer_password(kPassword);
    dialogs.answer_password(kPassword);
    QPointer<App> app = App::create(dialogs);
    QVERIFY(app);
    QVERIFY(app->isVisible());
    QCOMPARE(dialogs.problems(), QString());
    QCOMPARE(app->session_password, kPassword);
    QVERIFY(auth_password_enabled(app->auth_data));
    QCOMPARE(app->auth_data["iterations"].get<int>(), PBKDF2_ITERATIONS);
    QCOMPARE(test::read_file(synced_file(env, "auth.json")), auth_file_bytes(app->auth_data));
    QCOMPARE(customers(*app), QStringList());
    add_customer(*app, QStringLiteral("山田"));
    // Copied before close so the restart can show the record was read back unchanged rather than
    // written anew.
    const AuthRecord record = app->auth_data;
    CLOSE_APP(app);

    // The next start asks for the password and opens the same data.
    dialogs.clear();
    dialogs.answer_password(kPassword);
    app = App::create(dialogs);
    QVERIFY(app);
    QCOMPARE(dialogs.problems(), QString());
    QCOMPARE(dialogs.events().size(), 1);
    QCOMPARE(dialogs.events()[0].title, QStringLiteral("MURELO 顧客管理 - ログイン"));
    QCOMPARE(app->auth_data, record);
    QCOMPARE(customers(*app), QStringList({"山田"}));
    // Ended by delete rather than CLOSE_APP, since nothing after this reads the store.
    delete app;
}

// Closing the mode choice ends start-up with one start-up error, after the template had already
// been written to settings.
void TestAppLogin::cancelled_first_choice_writes_no_record() {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    dialogs.answer_business_template(QStringLiteral("salon"));
    dialogs.answer_password_mode(PasswordModeChoice::Cancelled);
    QVERIFY(App::create(dialogs) == nullptr);
    QCOMPARE(dialogs.problems(), QString());
    const auto errors = dialogs.events_of("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].title, QStringLiteral("起動エラー"));
    QCOMPARE(errors[0].text,
             QStringLiteral("データの準備中にエラーが発生しました。\n\n初回設定を中止しました。"));
    // The template was saved before the question; nothing of the access protection was.
    QVERIFY(test::read_file(SETTINGS_FILE()).contains("\"business_template\": \"salon\""));
    // None of the auth files, the lock or the local database exists, and no window is left.
    QVERIFY(!QFileInfo::exists(LOCAL_AUTH_FILE()));
    QVERIFY(!QFileInfo::exists(synced_file(env, "auth.json")));
    QVERIFY(!QFileInfo::exists(synced_file(env, "使用中.lock")));
    QVERIFY(!QFileInfo::exists(LOCAL_DB()));
    QCOMPARE(QApplication::topLevelWidgets().size(), 0);
}

void TestAppLogin::five_wrong_passwords_end_startup() {
    test::TestEnvironment env;
    test::FakeClock clock;
    // The bytes of the encrypted store are kept so the end of the test can show that failed logins
    // leave it untouched.
    test::seed_closed_store(make_auth_data(kPassword, std::nullopt, true, test::kQuickIterations), kPassword);
    const QByteArray store = test::read_file(synced_file(env, "kelvora.enc"));
    WatchingDialogs dialogs;
    dialogs.lock_file = synced_file(env, "使用中.lock");
    // Five answers, one for each allowed attempt.
    for (int i = 0; i < 5; ++i)
        dialogs.answer_password(QStringLiteral("違うパスワード"));
    QVERIFY(App::create(dialogs) == nullptr);
    QCOMPARE(dialogs.problems(), QString());
    // Three waits, growing by two seconds each, across the five attempts; the fifth wrong-password
    // message announces the last of them, 6 seconds, and the sixth error is the one that ends
    // start-up.
    QCOMPARE(clock.sleeps(), QList<std::chrono::milliseconds>({2s, 4s, 6s}));
    const auto errors = dialogs.events_of("error");
    QCOMPARE(errors.size(), 6);
    QCOMPARE(errors[4].text, QStringLiteral("パスワードが違います。 6秒後に再入力できます。"));
    QCOMPARE(errors[5].title, QStringLiteral("起動エラー"));
    QCOMPARE(errors[5].text, QStringLiteral("データの準備中にエラーが発生しました。\n\n"
                                            "パスワード入力を5回間違えたため終了しました。"));
    // Nothing was decrypted, locked or flagged; the store is as it was.
    for (const auto& m : dialogs.moments) {
        QVERIFY(!m.window_visible);
        QVERIFY(!m.lock_written);
        QVERIFY(!m.database_present);
    }
    QVERIFY(!QFileInfo::exists(UNSAVED_FLAG()));
    QCOMPARE(test::read_file(synced_file(env, "kelvora.enc")), store);
    QCOMPARE(QApplication::topLevelWidgets().size(), 0);
}

// One wrong entry, then the right one, then a lock held by another PC.
void TestAppLogin::window_hidden_until_authenticated_and_synced() {
    test::TestEnvironment env;
    const AuthRecord record = make_auth_data(kPassword, std::nullopt, true, test::kQuickIterations);
    test::seed_closed_store(record, kPassword, {QStringLiteral("佐藤")});
    // A lock left by another PC: the lock question comes after the login, still without window.
    QVERIFY(
        test::write_file(synced_file(env, "使用中.lock"), "起動日時: 2026-08-26 09:00:00\nPC名: OTHER\n"));
    WatchingDialogs dialogs;
    dialogs.lock_file = synced_file(env, "使用中.lock");
    dialogs.answer_password(QStringLiteral("違う"));
    dialogs.answer_password(kPassword);
    dialogs.answer_yes_no(true);
    QPointer<App> app = App::create(dialogs);
    QVERIFY(app);
    QCOMPARE(dialogs.problems(), QString());
    QStringList kinds;
    // The kind goes into the failure message so a failing check names the question at which the
    // window or database appeared.
    for (const auto& m : dialogs.moments) {
        kinds << m.kind;
        QVERIFY2(!m.window_visible, qPrintable(m.kind));
        QVERIFY2(!m.database_present, qPrintable(m.kind));
    }
    // The wrong entry produces an error before the second prompt; the lock question comes only
    // after a successful login and still before the local database exists.
    QCOMPARE(kinds, QStringList({"password", "error", "password", "yes_no"}));
    QCOMPARE(dialogs.events().last().title, QStringLiteral("二重起動の確認"));
    QVERIFY(app->isVisible());
    QCOMPARE(customers(*app), QStringList({"佐藤"}));
    // Answering yes took the lock over: the file now carries the test machine's name instead of
    // the other PC's.
    QVERIFY(test::read_file(dialogs.lock_file).contains("TESTPC"));
    delete app;
}

void TestAppLogin::recovery_request_ends_silently() {
    // The recovery flow writes its request from the login prompt and ends start-up; whatever
    // question it was asked through, the end is the same.
    struct RequestingDialogs : test::ScriptedDialogs {
        // The base call logs the prompt and uses the scripted forgot answer; the exception thrown
        // afterwards is what App::create has to turn into a quiet nullptr.
        PasswordAnswer ask_password(const QString& title, const QString& prompt, bool allow_forgot,
                                    QWidget* parent) override {
            ScriptedDialogs::ask_password(title, prompt, allow_forgot, parent);
            throw PasswordRecoveryPending();
        }
    };
    test::TestEnvironment env;
    test::seed_closed_store(make_auth_data(kPassword, std::nullopt, true, test::kQuickIterations), kPassword);
    RequestingDialogs dialogs;
    dialogs.answer_password_forgot();
    QVERIFY(App::create(dialogs) == nullptr);
    // One event only: start-up showed no error for this exception, unlike the other ways it ends.
    QCOMPARE(dialogs.events().size(), 1);
    QCOMPARE(dialogs.events()[0].kind, QStringLiteral("password"));
    QCOMPARE(QApplication::topLevelWidgets().size(), 0);
    QVERIFY(!QFileInfo::exists(synced_file(env, "使用中.lock")));
}

// Every command rewraps the same data key: after each, a restart with what the user chose opens
// the customers written before.
void TestAppLogin::password_commands_survive_restart() {
    test::TestEnvironment env;
    test::seed_closed_store(make_auth_data(kPassword, std::nullopt, true, test::kQuickIterations), kPassword,
                            {QStringLiteral("最初の顧客")});
    test::ScriptedDialogs dialogs;
    // Clears events and answers before each start, scripts the login password only when one is
    // given, and wraps the result in a QPointer so CLOSE_APP can wait for the deletion.
    auto start = [&](const std::optional<QString>& password) {
        dialogs.clear();
        if (password) dialogs.answer_password(*password);
        return QPointer<App>(App::create(dialogs));
    };

    // Change.
    QPointer<App> app = start(kPassword);
    QVERIFY(app);
    const QString changed = QStringLiteral("変更後のパスワード");
    // Current password, then the new one twice, in the order change_password asks for them.
    dialogs.answer_password(kPassword);
    dialogs.answer_password(changed);
    dialogs.answer_password(changed);
    // The App is passed as its own dialog parent.
    app->change_password(app);
    QCOMPARE(app->session_password, changed);
    // Added after the change so the restart shows that data written under the new password is kept
    // along with the seeded customer.
    add_customer(*app, QStringLiteral("変更後"));
    CLOSE_APP(app);
    app = start(changed);
    QVERIFY(app);
    QCOMPARE(dialogs.problems(), QString());
    QCOMPARE(customers(*app), QStringList({"最初の顧客", "変更後"}));

    // Remove: no prompt at the next start, the lock off.
    dialogs.answer_password(changed);
    dialogs.answer_yes_no(true);
    app->disable_startup_password(app);
    QCOMPARE(app->session_password, QString());
    QCOMPARE(app->settings.whole_number("auto_lock_minutes"), std::optional<qint64>(0));
    add_customer(*app, QStringLiteral("解除後"));
    CLOSE_APP(app);
    app = start(std::nullopt);
    QVERIFY(app);
    // No event at all on this start: neither a login prompt nor a chooser.
    QCOMPARE(dialogs.events().size(), 0);
    QCOMPARE(customers(*app), QStringList({"最初の顧客", "変更後", "解除後"}));

    // Set again through the choice: the lock comes back at 15 minutes.
    const QString again = QStringLiteral("もう一度のパスワード");
    // With no password set, change_password first offers the mode choice, titled as checked below,
    // then takes the new password twice.
    dialogs.answer_password_mode(PasswordModeChoice::WithPassword);
    dialogs.answer_password(again);
    dialogs.answer_password(again);
    app->change_password(app);
    QCOMPARE(dialogs.events_of("password_mode")[0].title, QStringLiteral("起動パスワード設定"));
    // Setting a password again puts auto-lock back at 15 minutes, and the value is still there
    // after the restart below.
    QCOMPARE(app->settings.whole_number("auto_lock_minutes"), std::optional<qint64>(15));
    CLOSE_APP(app);
    app = start(again);
    QVERIFY(app);
    QCOMPARE(dialogs.problems(), QString());
    // No customer was added in this round, so the list matches the one before the change.
    QCOMPARE(customers(*app), QStringList({"最初の顧客", "変更後", "解除後"}));
    QCOMPARE(app->settings.whole_number("auto_lock_minutes"), std::optional<qint64>(15));
    delete app;
}

QTEST_MAIN(TestAppLogin)
#include "tst_app_login.moc"
