/*
 * Tests the auto-lock rules against a settings object and two cached auth records. auto_lock_due
 * decides whether locking is due from four inputs: the stored minute count, whether a password
 * exists, the current lock state and the idle time. run_lock_prompt drives scripted password,
 * error and yes/no dialogs until the user unlocks or chooses to exit. Each data row feeds one
 * call, and the scripted dialogs record every dialog shown, so the whole exchange can be compared
 * as text.
 */
#include "security/AutoLock.h"
#include "shell/Settings.h"

#include "ScriptedDialogs.h"
#include "SeededStore.h"

#include <QtTest>

using namespace kelvora;

namespace {

// Non-ASCII password, so the unlock path runs with multi-byte text rather than plain ASCII.
const QString kPassword = QStringLiteral("ロック解除用パスワード");

// Function-local static: the record is built on the first call and shared by every row, so
// make_auth_data runs once rather than once per row.
const AuthRecord& protected_record() {
    static const AuthRecord record = make_auth_data(kPassword, std::nullopt, true, test::kQuickIterations);
    return record;
}

// Record with an empty password and the flag false; rows that use it must never see a lock fall
// due.
const AuthRecord& open_record() {
    static const AuthRecord record = make_auth_data(QString(), std::nullopt, false, test::kQuickIterations);
    return record;
}

}  // namespace

class TestAutoLock : public QObject {
    Q_OBJECT

  private slots:
    void due_data();
    void due();
    void lock_prompt_data();
    void lock_prompt();
};

// clang-format off
void TestAutoLock::due_data() {
    QTest::addColumn<QByteArray>("minutes");  // auto_lock_minutes as JSON; "" absent
    QTest::addColumn<bool>("password");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<qint64>("idle");         // seconds since the last activity
    QTest::addColumn<bool>("due");
    // A lock is due once idle time reaches minutes times sixty. 15 minutes is 900 seconds, so 899
    // is one second short and 900 locks, which makes the boundary inclusive.
    QTest::newRow("default 15, a second short") << QByteArray("15") << true << false << qint64(899) << false;
    QTest::newRow("default 15, on the minute") << QByteArray("15") << true << false << qint64(900) << true;
    // Absent and non-numeric values fall back to the same 15 minutes, shown by the same 899/900
    // pair.
    QTest::newRow("absent counts as 15, short") << QByteArray() << true << false << qint64(899) << false;
    QTest::newRow("absent counts as 15") << QByteArray() << true << false << qint64(900) << true;
    QTest::newRow("not a number counts as 15, short") << QByteArray("\"abc\"") << true << false << qint64(899) << false;
    QTest::newRow("not a number counts as 15") << QByteArray("\"abc\"") << true << false << qint64(900) << true;
    // A quoted number is read as its value: 2 gives 120 seconds, exactly the threshold, so the row
    // is due.
    QTest::newRow("numeric text") << QByteArray("\"2\"") << true << false << qint64(120) << true;
    QTest::newRow("1 minute, short") << QByteArray("1") << true << false << qint64(59) << false;
    // Ten million seconds is far past any threshold, so these rows show that the remaining
    // conditions alone keep the lock from falling due.
    QTest::newRow("0 never locks") << QByteArray("0") << true << false << qint64(10'000'000) << false;
    QTest::newRow("negative never locks") << QByteArray("-5") << true << false << qint64(10'000'000) << false;
    QTest::newRow("without password never locks") << QByteArray("1") << false << false << qint64(10'000'000) << false;
    QTest::newRow("already locked") << QByteArray("1") << true << true << qint64(10'000'000) << false;
}
// clang-format on

void TestAutoLock::due() {
    QFETCH(QByteArray, minutes);
    QFETCH(bool, password);
    QFETCH(bool, locked);
    QFETCH(qint64, idle);
    QFETCH(bool, due);
    Settings settings;
    // An empty column leaves the key unset, which is how the absent rows differ from a stored
    // value.
    if (!minutes.isEmpty()) settings.set("auto_lock_minutes", Settings::Json::parse(minutes.toStdString()));
    // The base value only offsets both times; the decision rests on their difference, idle.
    const qint64 last = 1'800'000'000;
    QCOMPARE(
        auto_lock_due(settings, password ? protected_record() : open_record(), last, locked, last + idle),
        due);
}

// clang-format off
void TestAutoLock::lock_prompt_data() {
    QTest::addColumn<QStringList>("script");  // "right", "wrong", "cancel", "yes", "no"
    QTest::addColumn<bool>("exit");
    QTest::addColumn<QStringList>("events");  // kind|title|text, prompts included
    const QString prompt = "password|MURELO 顧客管理 - 自動ロック|パスワードを入力すると再開します";
    const QString wrong = "error|ログイン失敗|パスワードが違います。";
    const QString question = "yes_no|確認|顧客管理を終了しますか？";
    // A right password ends after the single prompt. In the next row each wrong answer adds an
    // error and a fresh prompt, so six misses plus the right answer give 13 events, with no
    // lockout in between.
    QTest::newRow("right password") << QStringList{"right"} << false << QStringList{prompt};
    // No limit and no wait at the lock.
    QTest::newRow("six wrong, then right") << QStringList{"wrong", "wrong", "wrong", "wrong", "wrong", "wrong", "right"}
        << false
        << QStringList{prompt, wrong, prompt, wrong, prompt, wrong, prompt, wrong, prompt, wrong, prompt, wrong, prompt};
    // Cancelling asks whether to quit; answering no returns to the password prompt, and a later
    // right password still unlocks.
    QTest::newRow("cancel, stay, right") << QStringList{"cancel", "no", "right"} << false
                                         << QStringList{prompt, question, prompt};
    // A yes after a cancel ends with ExitChosen, and no further prompt follows the question.
    QTest::newRow("cancel, exit") << QStringList{"wrong", "cancel", "yes"} << true
                                  << QStringList{prompt, wrong, prompt, question};
}
// clang-format on

void TestAutoLock::lock_prompt() {
    QFETCH(QStringList, script);
    QFETCH(bool, exit);
    QFETCH(QStringList, events);
    test::ScriptedDialogs dialogs;
    // All answers are queued in script order before the prompt runs, so the order of the script
    // must match the order in which dialogs appear.
    for (const QString& step : script) {
        if (step == "right") dialogs.answer_password(kPassword);
        if (step == "wrong") dialogs.answer_password(QStringLiteral("違う"));
        if (step == "cancel") dialogs.answer_password_cancelled();
        if (step == "yes" || step == "no") dialogs.answer_yes_no(step == "yes");
    }
    // Runs the whole exchange against the queued answers and reports how it ended.
    const UnlockResult result = run_lock_prompt(dialogs, protected_record());
    QCOMPARE(result, exit ? UnlockResult::ExitChosen : UnlockResult::Unlocked);
    QStringList seen;
    for (const auto& e : dialogs.events())
        seen << e.kind + "|" + e.title + "|" + e.text;
    QCOMPARE(seen, events);
    // No dialog in this flow may offer the forgot-password choice, whatever the answers.
    QVERIFY(!dialogs.forgot_offered().contains(true));
    // Any complaint collected by the scripted dialogs fails the row.
    QCOMPARE(dialogs.problems(), QString());
}

QTEST_GUILESS_MAIN(TestAutoLock)
#include "tst_auto_lock.moc"
