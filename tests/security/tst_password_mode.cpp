/*
 * Feeds scripted answers to prompt_password_mode and checks the choice it returns, the password it
 * keeps, and the error texts shown along the way. Each row queues a mode answer followed by
 * password entries. Rows expect the prompt to refuse a password that is too short and to start
 * over on a mismatch, until either a matching pair is entered or a cancel ends it.
 */
#include "security/PasswordMode.h"

#include "ScriptedDialogs.h"

#include <QtTest>

using namespace kelvora;
using kelvora::test::ScriptedDialogs;

// Scripted answers: "mode:with", "mode:without", "mode:cancel", "pw:<text>", "pw-cancel".
class TestPasswordMode : public QObject {
    Q_OBJECT

  private slots:
    void choice_data();
    void choice();
};

void TestPasswordMode::choice_data() {
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("errors");
    // A cancelled mode choice yields no value at all, while "without" yields a value with
    // password_enabled false and an empty password.
    QTest::newRow("cancelled") << QStringList{"mode:cancel"} << false << false << "" << QStringList{};
    QTest::newRow("without password") << QStringList{"mode:without"} << true << false << "" << QStringList{};
    QTest::newRow("8 characters accepted") << QStringList{"mode:with", "pw:abcdefgh", "pw:abcdefgh"} << true
                                           << true << "abcdefgh" << QStringList{};
    // abcdefg has seven characters and is refused with the length error. The next entry of eight
    // characters starts the pair that is accepted.
    QTest::newRow("7 refused, then 8")
        << QStringList{"mode:with", "pw:abcdefg", "pw:abcdefgh", "pw:abcdefgh"} << true << true << "abcdefgh"
        << QStringList{"パスワードは8文字以上にしてください。"};
    // Seven characters that take 21 bytes in UTF-8, then eight.
    QTest::newRow("characters, not bytes")
        << QStringList{"mode:with", "pw:ひみつのあいこ", "pw:ひみつのあいこと", "pw:ひみつのあいこと"} << true
        << true << "ひみつのあいこと" << QStringList{"パスワードは8文字以上にしてください。"};
    // The emoji is one character but two UTF-16 units, so "abcdef😀" has eight units in a QString
    // yet only seven characters, and it is refused. After that, the cancel ends the prompt with no
    // value.
    QTest::newRow("seven characters with a surrogate pair refused")
        << QStringList{"mode:with", "pw:abcdef😀", "pw-cancel"} << false << false << ""
        << QStringList{"パスワードは8文字以上にしてください。"};
    // A mismatch discards both entries and asks again from the first entry, so four password steps
    // follow the mode choice.
    QTest::newRow("mismatch starts again")
        << QStringList{"mode:with", "pw:abcdefgh", "pw:abcdefgX", "pw:12345678", "pw:12345678"} << true
        << true << "12345678" << QStringList{"パスワードが一致しません。"};
    // A cancelled confirmation counts as a mismatch and starts over. The second cancel comes at
    // the first entry and ends with no value.
    QTest::newRow("cancelled confirmation counts as mismatch")
        << QStringList{"mode:with", "pw:abcdefgh", "pw-cancel", "pw-cancel"} << false << false << ""
        << QStringList{"パスワードが一致しません。"};
    // Cancelling the first entry ends the prompt without showing any error.
    QTest::newRow("cancel first entry")
        << QStringList{"mode:with", "pw-cancel"} << false << false << "" << QStringList{};
}

void TestPasswordMode::choice() {
    QFETCH(QStringList, script);
    QFETCH(bool, chosen);
    QFETCH(bool, enabled);
    QFETCH(QString, password);
    QFETCH(QStringList, errors);
    ScriptedDialogs dialogs;
    for (const QString& step : script) {
        if (step == "mode:with") dialogs.answer_password_mode(PasswordModeChoice::WithPassword);
        if (step == "mode:without") dialogs.answer_password_mode(PasswordModeChoice::WithoutPassword);
        if (step == "mode:cancel") dialogs.answer_password_mode(PasswordModeChoice::Cancelled);
        // Unlike in the password-changes test, every pw: step here passes its text literally.
        if (step.startsWith("pw:")) dialogs.answer_password(step.mid(3));
        if (step == "pw-cancel") dialogs.answer_password_cancelled();
    }
    const auto result = prompt_password_mode(dialogs, QStringLiteral("起動パスワード設定"));
    QCOMPARE(result.has_value(), chosen);
    if (result) {
        QCOMPARE(result->password_enabled, enabled);
        QCOMPARE(result->password, password);
    }
    QStringList shown;
    // Every error must carry the same title. Only the texts are compared, in order, against the
    // row.
    for (const auto& e : dialogs.events_of("error")) {
        QCOMPARE(e.title, QStringLiteral("設定エラー"));
        shown << e.text;
    }
    QCOMPARE(shown, errors);
    // Every password prompt must reuse the title passed to prompt_password_mode.
    for (const auto& e : dialogs.events_of("password"))
        QCOMPARE(e.title, QStringLiteral("起動パスワード設定"));
    QCOMPARE(dialogs.problems(), QString());
}

QTEST_GUILESS_MAIN(TestPasswordMode)
#include "tst_password_mode.moc"
