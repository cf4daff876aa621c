// The close sequence of a running App: the save, a failed save that keeps the run going, and
// requests that arrive while a close is running.
#include "shell/Locations.h"
#include "ui/App.h"
#include "ui/CustomerFieldRows.h"
#include "ui/InlineCustomerEditor.h"

#include "ScriptedDialogs.h"
#include "SeededStore.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

using namespace kelvora;

namespace {

const QString kPassword = QStringLiteral("保存テスト用パスワード");
const QString kSaveErrorLead = QStringLiteral(
    "OneDriveへの暗号化保存中にエラーが発生しました。\nPC内の未同期データは残しています。\n\n");

class CloseDialogs : public test::ScriptedDialogs {
  public:
    std::function<void()> during_question;

    std::optional<bool> ask_yes_no_guarded(const QString& title, const QString& text, bool default_yes,
                                           std::optional<bool> on_escape, QWidget* parent) override {
        if (during_question) during_question();
        return ScriptedDialogs::ask_yes_no_guarded(title, text, default_yes, on_escape, parent);
    }
};

struct CloseFixture {
    test::TestEnvironment env;
    CloseDialogs dialogs;
    AuthRecord record = make_auth_data(kPassword, std::nullopt, true, test::kQuickIterations);
    QPointer<App> app;

    void start() {
        test::seed_closed_store(record, kPassword, {QStringLiteral("伊藤")});
        dialogs.answer_password(kPassword);
        app = App::create(dialogs);
        dialogs.clear();
    }
    QString synced(const QString& name) const { return QDir(env.synced_dir()).filePath(name); }
    QString store() const { return synced(QStringLiteral("kelvora.enc")); }
    QString backups() const { return synced(QStringLiteral("バックアップ")); }
    QTimer* timer() const { return app->findChild<QTimer*>(QStringLiteral("auto_lock_timer")); }

    // Another PC saved the store while this run was open.
    bool store_changed_elsewhere() const {
        const QStringList saved = QDir(backups()).entryList({QStringLiteral("kelvora_*.enc")});
        return !saved.isEmpty() && QFile::remove(store()) &&
               QFile::copy(QDir(backups()).filePath(saved.first()), store());
    }
    bool run_files_in_place() const {
        return QFileInfo::exists(LOCAL_DB()) && QFileInfo::exists(UNSAVED_FLAG()) &&
               QFileInfo::exists(synced(QStringLiteral("使用中.lock")));
    }
};

void add_customer(App& app, const QString& name) {
    app.db()->execute("INSERT INTO students(name, created_at, updated_at) VALUES(?, 't', 't')", name);
    app.db()->commit();
}

}  // namespace

class TestAppClose : public QObject {
    Q_OBJECT

  private slots:
    void failed_save_keeps_the_run_data();
    void failed_save_keeps_the_run();
    void requests_during_close();
    void unsaved_inline_edits_are_asked_about_data();
    void unsaved_inline_edits_are_asked_about();
};

// clang-format off
void TestAppClose::failed_save_keeps_the_run_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");  // after the fixed lead; "" when it is the file system's
    QTest::newRow("conflict question answered no") << "conflict"
        << QStringLiteral("OneDrive側の変更を保護するため保存を中止しました。");
    QTest::newRow("backup cannot be written") << "backup" << QString();
}
// clang-format on

void TestAppClose::failed_save_keeps_the_run() {
    QFETCH(QString, failure);
    QFETCH(QString, message);
    CloseFixture f;
    f.start();
    QVERIFY(f.app);
    add_customer(*f.app, QStringLiteral("渡辺"));
    if (failure == "conflict") {
        QVERIFY(f.store_changed_elsewhere());
        f.dialogs.answer_yes_no(false);
    } else {
        QVERIFY(QDir(f.backups()).removeRecursively());
        QVERIFY(test::write_file(f.backups(), "not a folder"));
    }
    const QByteArray store_before = test::read_file(f.store());

    QVERIFY(!f.app->close());
    QCOMPARE(f.dialogs.problems(), QString());
    // The window offers the merge first; declined, the conflict question follows.
    QCOMPARE(f.dialogs.merges_offered, failure == "conflict" ? 1 : 0);
    const auto errors = f.dialogs.events_of("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].title, QStringLiteral("保存エラー"));
    QVERIFY2(errors[0].text.startsWith(kSaveErrorLead) && errors[0].text.size() > kSaveErrorLead.size(),
             qPrintable(errors[0].text));
    if (!message.isEmpty()) QCOMPARE(errors[0].text, kSaveErrorLead + message);

    // The window, the local data, the flag and the lock stay; the store is untouched.
    QVERIFY(f.app && f.app->isVisible());
    QVERIFY(!f.app->closing);
    QVERIFY(f.run_files_in_place());
    QCOMPARE(test::read_file(f.store()), store_before);
    // The save had closed the database; work goes on in the reopened one.
    QVERIFY(f.app->db());
    add_customer(*f.app, QStringLiteral("中村"));
    QVERIFY(f.timer()->isActive());

    // A later close repeats the whole save and succeeds.
    f.dialogs.clear();
    if (failure == "conflict") {
        f.dialogs.answer_yes_no(true);
    } else {
        QVERIFY(QFile::remove(f.backups()));
    }
    QVERIFY(f.app->close());
    QTRY_VERIFY(f.app.isNull());
    QCOMPARE(f.dialogs.problems(), QString());
    QCOMPARE(f.dialogs.events_of("error").size(), 0);
    QCOMPARE(test::stored_customer_names(kPassword, f.record), QStringList({"伊藤", "渡辺", "中村"}));
    QVERIFY(!QFileInfo::exists(LOCAL_DB()));
    QVERIFY(!QFileInfo::exists(UNSAVED_FLAG()));
    QVERIFY(!QFileInfo::exists(f.synced(QStringLiteral("使用中.lock"))));
}

// While the conflict question waits, a second close request comes (the lock prompt's exit, say)
// and the auto-lock timer fires: neither re-enters, and after the refused save the lock check
// runs again.
void TestAppClose::requests_during_close() {
    CloseFixture f;
    f.start();
    QVERIFY(f.app);
    QVERIFY(f.store_changed_elsewhere());
    bool asked = false;
    bool timer_after_check = true;
    f.dialogs.during_question = [&] {
        if (asked) return;
        asked = true;
        f.app->on_close();
        f.timer()->stop();  // as when it fires
        f.app->check_auto_lock();
        timer_after_check = f.timer()->isActive();
    };
    f.dialogs.answer_yes_no(false);
    QVERIFY(!f.app->close());
    QVERIFY(!timer_after_check);  // a check that meets a close stops
    QCOMPARE(f.dialogs.events_of("yes_no").size(), 1);
    QCOMPARE(f.dialogs.events_of("error").size(), 1);
    QVERIFY(f.timer()->isActive());  // ...and starts again when the close did not happen
    QCOMPARE(f.dialogs.problems(), QString());

    f.dialogs.answer_yes_no(true);
    QVERIFY(f.app->close());
    QTRY_VERIFY(f.app.isNull());
}

void TestAppClose::unsaved_inline_edits_are_asked_about_data() {
    QTest::addColumn<bool>("edited");
    QTest::addColumn<int>("answer");  // 1 はい, 0 いいえ, -1 キャンセル
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("はい: saved, then closed") << true << 1 << true << "伊藤（変更）";
    QTest::newRow("いいえ: closed without") << true << 0 << true << "伊藤";
    QTest::newRow("キャンセル: stays open") << true << -1 << false << "伊藤";
    QTest::newRow("nothing changed: no question") << false << 0 << true << "伊藤";
}

// Closing the window while the inline editor holds unsaved edits asks what becomes of them.
void TestAppClose::unsaved_inline_edits_are_asked_about() {
    QFETCH(bool, edited);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(QString, stored);
    CloseFixture f;
    f.start();
    QVERIFY(f.app);
    App& app = *f.app;
    app.customer_tree->setCurrentItem(app.customer_tree->topLevelItem(0));
    app.edit_customer();
    QVERIFY(app.inline_editor);
    auto* name = qobject_cast<QLineEdit*>(app.inline_editor->rows->input_widget(QStringLiteral("name")));
    QVERIFY(name);
    if (edited) {
        name->setText(QStringLiteral("伊藤（変更）"));
        f.dialogs.answer_yes_no_cancel(answer < 0 ? std::nullopt : std::optional<bool>(answer == 1));
    }
    app.close();
    QCOMPARE(f.dialogs.problems(), QString());
    const auto asked = f.dialogs.events_of("yes_no_cancel");
    QCOMPARE(asked.size(), edited ? 1 : 0);
    if (edited) {
        QCOMPARE(asked[0].title, QStringLiteral("確認"));
        QCOMPARE(asked[0].text, QStringLiteral("編集中の内容を保存しますか？"));
    }
    if (closed) {
        QTRY_VERIFY(f.app.isNull());
    } else {
        QVERIFY(f.app->isVisible() && f.app->inline_editor);
        QCOMPARE(name->text(), QStringLiteral("伊藤（変更）"));
    }
    QCOMPARE(test::stored_customer_names(kPassword, f.record), QStringList{stored});
    delete f.app;
}

QTEST_MAIN(TestAppClose)
#include "tst_app_close.moc"
