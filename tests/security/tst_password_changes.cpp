/*
 * Runs change_password and disable_startup_password against a table of cases and checks the
 * outcome of each. Each row seeds an auth record with or without kOld, sets the auto-lock value,
 * and can turn the local record file into a directory so that saving fails. It then queues dialog
 * answers, runs the command, and compares the messages shown, the auto-lock setting in memory and
 * on disk, and the record files. When the result is unchanged, the remote record must stay
 * byte-identical. When it succeeds, the same data key must be rewrapped under a new auth_id and
 * written to both record copies.
 */
#include "security/PasswordChanges.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/Storage.h"

#include "ScriptedDialogs.h"
#include "SeededStore.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QtTest>

using namespace kelvora;

namespace {

// Both passwords are longer than the eight-character minimum: kOld has 9 characters and kNew has
// 10, so neither trips the length check that the "7 characters" row exercises.
const QString kOld = QStringLiteral("古いパスワード01");
const QString kNew = QStringLiteral("新しいパスワード02");

// "kind|title|text" of every event except the prompts and the mode choice, which are checked apart.
QStringList shown(const test::ScriptedDialogs& dialogs) {
    QStringList out;
    for (const auto& e : dialogs.events()) {
        // Password prompts and the mode choice are left out because the end of commands() checks
        // them separately. Each kept event becomes one "kind|title|text" string, the same form as
        // the strings in the events column.
        if (e.kind != "password" && e.kind != "password_mode") out << e.kind + "|" + e.title + "|" + e.text;
    }
    return out;
}

}  // namespace

class TestPasswordChanges : public QObject {
    Q_OBJECT

  private slots:
    void commands_data();
    void commands();
};

// Script steps: "mode:with", "mode:without", "mode:cancel", "pw:<text>" ("pw:old", "pw:new" for
// the two passwords), "pw-cancel", "yes", "no".
// clang-format off
void TestPasswordChanges::commands_data() {
    QTest::addColumn<bool>("has_password");      // the record in force
    QTest::addColumn<QString>("command");        // change, disable
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QByteArray>("lock_before");  // auto_lock_minutes as JSON; "" absent
    QTest::addColumn<bool>("broken_save");       // the local record file cannot be written
    QTest::addColumn<QString>("result");         // unchanged, with, without
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QByteArray>("lock_after");

    // These expected messages are reused across rows, and each is written in the "kind|title|text"
    // form that shown() produces.
    const QString wrong_current = "error|エラー|現在のパスワードが違います。";
    const QStringList changed{"info|変更完了|パスワードを変更しました。\n次回起動から新しいパスワードを使用してください。"};
    const QString set_done = "info|設定完了|起動パスワードを設定しました。次回起動からパスワード入力が必要です。";
    const QString disable_question =
        "yes_no|起動パスワードを使用しない|今後、この顧客管理はパスワード入力なしで起動します。\n\n"
        "PCを操作できる人は顧客管理を開けるようになります。共有PCでは推奨しません。\nパスワードなしへ変更しますか？";
    const QString disabled = "info|変更完了|パスワードなしへ変更しました。\n次回起動からパスワード入力は表示されません。\n\n"
                             "自動ロックも無効になりました。";

    // Changing an existing password.
    QTest::newRow("change: cancelled at current") << true << "change" << QStringList{"pw-cancel"} << QByteArray("15")
        << false << "unchanged" << QStringList{} << QByteArray("15");
    // A wrong current password ends the command with one error and no further prompt, so this
    // script needs only one step.
    QTest::newRow("change: wrong current") << true << "change" << QStringList{"pw:nope"} << QByteArray("15") << false
        << "unchanged" << QStringList{wrong_current} << QByteArray("15");
    QTest::newRow("change: new one cancelled") << true << "change" << QStringList{"pw:old", "pw-cancel"}
        << QByteArray("15") << false << "unchanged" << QStringList{} << QByteArray("15");
    // 1234567 has seven characters, one short of the minimum, so the command stops with the length
    // error before asking for the confirmation.
    QTest::newRow("change: 7 characters") << true << "change" << QStringList{"pw:old", "pw:1234567"}
        << QByteArray("15") << false << "unchanged" << QStringList{"error|エラー|パスワードは8文字以上にしてください。"}
        << QByteArray("15");
    QTest::newRow("change: confirmation differs") << true << "change" << QStringList{"pw:old", "pw:new", "pw:other"}
        << QByteArray("15") << false << "unchanged" << QStringList{"error|エラー|新しいパスワードが一致しません。"}
        << QByteArray("15");
    // A cancelled confirmation gets the same mismatch error as a differing one, not a silent
    // cancel.
    QTest::newRow("change: confirmation cancelled") << true << "change" << QStringList{"pw:old", "pw:new", "pw-cancel"}
        << QByteArray("15") << false << "unchanged" << QStringList{"error|エラー|新しいパスワードが一致しません。"}
        << QByteArray("15");
    // The lock starts at 7 and is expected to stay 7: changing an existing password leaves
    // auto_lock_minutes alone, while setting a first password does not.
    QTest::newRow("change: done") << true << "change" << QStringList{"pw:old", "pw:new", "pw:new"} << QByteArray("7")
        << false << "with" << changed << QByteArray("7");
    // Here broken_save makes the local write fail. The result is unchanged, and only the first
    // line of the error text is compared.
    QTest::newRow("change: record not written") << true << "change" << QStringList{"pw:old", "pw:new", "pw:new"}
        << QByteArray("15") << true << "unchanged" << QStringList{"error|変更エラー|パスワードを変更できませんでした。"}
        << QByteArray("15");

    // Setting a password where there is none.
    QTest::newRow("set: choice cancelled") << false << "change" << QStringList{"mode:cancel"} << QByteArray("0")
        << false << "unchanged" << QStringList{} << QByteArray("0");
    // Choosing "without" when there is already no password is reported as info, and nothing is
    // changed.
    QTest::newRow("set: without again") << false << "change" << QStringList{"mode:without"} << QByteArray("0") << false
        << "unchanged" << QStringList{"info|設定|現在すでにパスワードなしで使用しています。"} << QByteArray("0");
    // Setting a password raises a lock of 0, or an absent lock, to 15, while a positive value such
    // as 30 is kept as it is.
    QTest::newRow("set: lock 0 becomes 15") << false << "change" << QStringList{"mode:with", "pw:new", "pw:new"}
        << QByteArray("0") << false << "with" << QStringList{set_done} << QByteArray("15");
    QTest::newRow("set: absent lock becomes 15") << false << "change" << QStringList{"mode:with", "pw:new", "pw:new"}
        << QByteArray() << false << "with" << QStringList{set_done} << QByteArray("15");
    QTest::newRow("set: a lock time stays") << false << "change" << QStringList{"mode:with", "pw:new", "pw:new"}
        << QByteArray("30") << false << "with" << QStringList{set_done} << QByteArray("30");
    QTest::newRow("set: record not written") << false << "change" << QStringList{"mode:with", "pw:new", "pw:new"}
        << QByteArray("0") << true << "unchanged"
        << QStringList{"error|変更エラー|パスワードを設定できませんでした。"} << QByteArray("0");

    // Removing the password.
    QTest::newRow("disable: already without") << false << "disable" << QStringList{} << QByteArray("0") << false
        << "unchanged" << QStringList{"info|起動パスワード|現在はパスワードなしで使用しています。"} << QByteArray("0");
    // Cancelling the current-password prompt of disable shows nothing and changes nothing.
    QTest::newRow("disable: cancelled") << true << "disable" << QStringList{"pw-cancel"} << QByteArray("15") << false
        << "unchanged" << QStringList{} << QByteArray("15");
    QTest::newRow("disable: wrong current") << true << "disable" << QStringList{"pw:nope"} << QByteArray("15") << false
        << "unchanged" << QStringList{wrong_current} << QByteArray("15");
    QTest::newRow("disable: not confirmed") << true << "disable" << QStringList{"pw:old", "no"} << QByteArray("15")
        << false << "unchanged" << QStringList{disable_question} << QByteArray("15");
    // After confirmation, disabling gives the result "without" and a lock of 0, and the final
    // message says automatic locking was turned off as well.
    QTest::newRow("disable: done") << true << "disable" << QStringList{"pw:old", "yes"} << QByteArray("15") << false
        << "without" << QStringList{disable_question, disabled} << QByteArray("0");
    // The yes/no question is still shown before the write fails.
    QTest::newRow("disable: record not written") << true << "disable" << QStringList{"pw:old", "yes"}
        << QByteArray("15") << true << "unchanged"
        << QStringList{disable_question, "error|変更エラー|パスワードなしへ変更できませんでした。"} << QByteArray("15");
}
// clang-format on

void TestPasswordChanges::commands() {
    QFETCH(bool, has_password);
    QFETCH(QString, command);
    QFETCH(QStringList, script);
    QFETCH(QByteArray, lock_before);
    QFETCH(bool, broken_save);
    QFETCH(QString, result);
    QFETCH(QStringList, events);
    QFETCH(QByteArray, lock_after);

    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    Settings settings = load_settings();
    // An empty lock_before removes the key entirely, which is a different case from the JSON value
    // 0.
    if (lock_before.isEmpty()) {
        settings.erase("auto_lock_minutes");
    } else {
        settings.set("auto_lock_minutes", Settings::Json::parse(lock_before.toStdString()));
    }
    Storage storage(settings, dialogs);
    // The current session pairs the record with the plain text that opens it. With no password
    // that text is empty, and verify_password is later called with an empty password for the
    // "without" result.
    const SessionAccess current{
        make_auth_data(has_password ? kOld : QString(), std::nullopt, has_password, test::kQuickIterations),
        has_password ? kOld : QString()};
    // The record is saved and its remote bytes are captured first, so that unchanged rows can
    // prove the remote copy was never rewritten.
    storage.save_auth(current.record);
    const QByteArray record_bytes = test::read_file(storage.remote_auth());
    if (broken_save) {
        // Placing a directory at the local record file's path makes any later attempt to write
        // that file fail.
        QVERIFY(QFile::remove(LOCAL_AUTH_FILE()));
        QVERIFY(QDir().mkpath(LOCAL_AUTH_FILE()));
    }
    // Answers are queued before the command runs, in the order in which the command is expected to
    // ask for them.
    for (const QString& step : script) {
        if (step == "mode:with") dialogs.answer_password_mode(PasswordModeChoice::WithPassword);
        if (step == "mode:without") dialogs.answer_password_mode(PasswordModeChoice::WithoutPassword);
        if (step == "mode:cancel") dialogs.answer_password_mode(PasswordModeChoice::Cancelled);
        if (step == "pw:old") dialogs.answer_password(kOld);
        if (step == "pw:new") dialogs.answer_password(kNew);
        // Any other pw: step supplies the literal text after the prefix, so "pw:nope" answers
        // "nope".
        if (step.startsWith("pw:") && step != "pw:old" && step != "pw:new")
            dialogs.answer_password(step.mid(3));
        if (step == "pw-cancel") dialogs.answer_password_cancelled();
        if (step == "yes" || step == "no") dialogs.answer_yes_no(step == "yes");
    }

    const PasswordAccessContext context{storage, settings, dialogs, test::kQuickIterations};
    const std::optional<SessionAccess> access = command == "change"
                                                    ? change_password(context, current, nullptr)
                                                    : disable_startup_password(context, current, nullptr);
    QCOMPARE(dialogs.problems(), QString());

    QStringList seen = shown(dialogs);
    // A write failure names the file after the fixed first line; only that line is compared.
    for (QString& line : seen) {
        if (line.startsWith("error|変更エラー|")) line = line.section(u'\n', 0, 0);
    }
    QCOMPARE(seen, events);
    // The setting is compared as its JSON text: the value 15 becomes "15", and an absent key
    // becomes an empty array, which matches how the table encodes lock values.
    const QByteArray lock_now = settings.contains("auto_lock_minutes")
                                    ? QByteArray::fromStdString(settings.json()["auto_lock_minutes"].dump())
                                    : QByteArray();
    QCOMPARE(lock_now, lock_after);
    // When the lock value changed, the settings file on disk must hold the new value too, not only
    // the in-memory settings.
    if (lock_after != lock_before) {
        const auto file = Settings::Json::parse(test::read_file(SETTINGS_FILE()).toStdString());
        QCOMPARE(QByteArray::fromStdString(file["auto_lock_minutes"].dump()), lock_after);
    }

    // An unchanged result must return no session and must leave the remote record byte-for-byte as
    // it was saved.
    if (result == "unchanged") {
        QVERIFY(!access);
        QCOMPARE(test::read_file(storage.remote_auth()), record_bytes);
        return;
    }
    QVERIFY(access);
    const bool with = result == "with";
    QCOMPARE(auth_password_enabled(access->record), with);
    // A session with a password carries kNew. A session without one carries an empty password,
    // which must still verify against the new record.
    QCOMPARE(access->password, with ? kNew : QString());
    QVERIFY(verify_password(access->password, access->record));
    // The old password must no longer open a record that now has a password.
    if (with) QVERIFY(!verify_password(kOld, access->record));
    // Every successful command issues a new auth_id.
    QVERIFY(access->record["auth_id"] != current.record["auth_id"]);
    // Only the wrap changed: the data key, and with it every stored file, is the same.
    QCOMPARE(unwrap_data_key(access->password, access->record),
             unwrap_data_key(current.password, current.record));
    // Both the remote copy and the local copy must equal the serialized new record.
    QCOMPARE(test::read_file(storage.remote_auth()), auth_file_bytes(access->record));
    QCOMPARE(test::read_file(LOCAL_AUTH_FILE()), auth_file_bytes(access->record));

    QStringList prompts;
    for (const auto& e : dialogs.events_of("password"))
        prompts << e.title + "|" + e.text;
    // Changing an existing password shows exactly three prompts, in order: current, new, and
    // repeat. Setting a first password only checks the title of the mode choice, and disabling
    // asks only for the current password.
    if (command == "change" && has_password) {
        QCOMPARE(prompts, QStringList({"パスワード変更|現在のパスワード",
                                       "パスワード変更|新しいパスワード（8文字以上）",
                                       "パスワード変更|新しいパスワードをもう一度"}));
    } else if (command == "change") {
        QCOMPARE(dialogs.events_of("password_mode")[0].title, QStringLiteral("起動パスワード設定"));
    } else {
        QCOMPARE(prompts, QStringList({"起動パスワードを使用しない|現在のパスワード"}));
    }
}

QTEST_GUILESS_MAIN(TestPasswordChanges)
#include "tst_password_changes.moc"
