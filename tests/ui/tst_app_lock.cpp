// The automatic lock of a running App: activity, the 30-second check, the lock prompt and the
// exit from it, the windows it hides (dialogs and viewers open at the time included), and the
// lock during an import.
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "ui/App.h"
#include "ui/CustomerDialog.h"
#include "ui/CustomerFieldRows.h"
#include "ui/InlineCustomerEditor.h"
#include "ui/PhotoViewer.h"
#include "ui/QtUserDialogs.h"

#include "FakeClock.h"
#include "ModalWatch.h"
#include "ScriptedDialogs.h"
#include "SeededStore.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QtTest>

#include <functional>

using namespace kelvora;
using namespace std::chrono_literals;

namespace {

const QString kPassword = QStringLiteral("ロック用パスワード");

// Runs `during_lock` while the lock prompt is up, before answering it. With `real_boxes`, error
// boxes and guarded questions are the program's real message boxes, answered by a Return key
// pressed inside them: a real key event that passes the application's event filters.
class LockDialogs : public test::ScriptedDialogs {
  public:
    std::function<void()> during_lock;
    bool real_boxes = false;

    PasswordAnswer ask_password(const QString& title, const QString& prompt, bool allow_forgot,
                                QWidget* parent) override {
        if (title == QStringLiteral("MURELO 顧客管理 - 自動ロック") && during_lock) during_lock();
        return ScriptedDialogs::ask_password(title, prompt, allow_forgot, parent);
    }
    void show_error(const QString& title, const QString& text, QWidget* parent) override {
        ScriptedDialogs::show_error(title, text, parent);
        if (!real_boxes) return;
        press_return_in_next_box();
        real_.show_error(title, text, parent);
    }
    std::optional<bool> ask_yes_no_guarded(const QString& title, const QString& text, bool default_yes,
                                           std::optional<bool> on_escape, QWidget* parent) override {
        if (!real_boxes)
            return ScriptedDialogs::ask_yes_no_guarded(title, text, default_yes, on_escape, parent);
        record("yes_no", title, text);
        press_return_in_next_box();
        return real_.ask_yes_no_guarded(title, text, default_yes, on_escape, parent);
    }

  private:
    static void press_return_in_next_box() {
        QTimer::singleShot(0, [] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        });
    }
    QtUserDialogs real_;
};

struct LockFixture {
    test::TestEnvironment env;
    test::FakeClock clock;
    LockDialogs dialogs;
    QPointer<App> app;

    // A store in use with or without a password, auto_lock_minutes as JSON, and the running window.
    void start(bool password, const QByteArray& minutes) {
        const QString pw = password ? kPassword : QString();
        test::seed_closed_store(make_auth_data(pw, std::nullopt, password, test::kQuickIterations), pw,
                                {QStringLiteral("鈴木")});
        Settings settings = load_settings();
        settings.set("auto_lock_minutes", Settings::Json::parse(minutes.toStdString()));
        save_settings(settings);
        if (password) dialogs.answer_password(kPassword);
        app = App::create(dialogs);
        dialogs.clear();
    }
    QTimer* timer() const { return app->findChild<QTimer*>(QStringLiteral("auto_lock_timer")); }
    qint64 now() const { return clock.now().toSecsSinceEpoch(); }
    int lock_prompts() const {
        int n = 0;
        for (const auto& e : dialogs.events_of("password"))
            n += e.title == QStringLiteral("MURELO 顧客管理 - 自動ロック");
        return n;
    }
};

void send_key(QWidget* target, QEvent::Type type) {
    QKeyEvent event(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(target, &event);
}

void send_mouse(QWidget* target, QEvent::Type type) {
    const QPointF at(5, 5);
    const Qt::MouseButtons held = type == QEvent::MouseMove || type == QEvent::MouseButtonRelease
                                      ? Qt::NoButton
                                      : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, at, target->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void send_wheel(QWidget* target) {
    QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

}  // namespace

class TestAppLock : public QObject {
    Q_OBJECT

  private slots:
    void locks_at_the_minute_boundary_data();
    void locks_at_the_minute_boundary();
    void activity_data();
    void activity();
    void activity_during_lock_does_not_count();
    void presses_in_the_exits_boxes_do_not_count_data();
    void presses_in_the_exits_boxes_do_not_count();
    void exit_from_lock_closes();
    void passwordless_never_locks();
    void lock_hides_every_window_until_the_password();
    void exit_at_the_lock_cancels_an_open_dialog();
    void exit_at_the_lock_asks_about_inline_edits();
    void lock_during_an_import_refuses_only_the_exit();
};

// clang-format off
void TestAppLock::locks_at_the_minute_boundary_data() {
    QTest::addColumn<QByteArray>("minutes");
    QTest::addColumn<int>("idle");  // seconds
    QTest::addColumn<bool>("locks");
    QTest::newRow("15 minutes less a second") << QByteArray("15") << 899 << false;
    QTest::newRow("15 minutes") << QByteArray("15") << 900 << true;
    QTest::newRow("1 minute") << QByteArray("1") << 60 << true;
    QTest::newRow("0 never") << QByteArray("0") << 86400 << false;
    QTest::newRow("not a number, short of 15") << QByteArray("\"すぐ\"") << 899 << false;
    QTest::newRow("not a number counts as 15") << QByteArray("\"すぐ\"") << 900 << true;
}
// clang-format on

void TestAppLock::locks_at_the_minute_boundary() {
    QFETCH(QByteArray, minutes);
    QFETCH(int, idle);
    QFETCH(bool, locks);
    LockFixture f;
    f.start(true, minutes);
    QVERIFY(f.app);
    // The first check is 30 s after start-up; each check arms the next.
    QVERIFY(f.timer() && f.timer()->isActive() && f.timer()->isSingleShot());
    QCOMPARE(f.timer()->interval(), 30000);

    bool hidden_while_locked = false;
    f.dialogs.during_lock = [&] { hidden_while_locked = !f.app->isVisible() && f.app->locked; };
    if (locks) f.dialogs.answer_password(kPassword);
    f.clock.advance(std::chrono::seconds(idle));
    f.timer()->stop();  // as when it fires
    f.app->check_auto_lock();

    QCOMPARE(f.dialogs.problems(), QString());
    QCOMPARE(f.lock_prompts(), locks ? 1 : 0);
    QCOMPARE(hidden_while_locked, locks);
    QVERIFY(f.app->isVisible());
    QVERIFY(!f.app->locked);
    QVERIFY(f.timer()->isActive());
    if (locks) QCOMPARE(f.app->last_activity, f.now());  // the idle time starts again
    delete f.app;
}

// clang-format off
void TestAppLock::activity_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("other_window");  // sent to another top-level window of the program
    QTest::addColumn<bool>("counts");
    QTest::newRow("key press") << "key press" << false << true;
    QTest::newRow("key press in a dialog") << "key press" << true << true;
    QTest::newRow("mouse press") << "mouse press" << false << true;
    QTest::newRow("mouse press in a dialog") << "mouse press" << true << true;
    QTest::newRow("double click") << "double click" << false << true;
    QTest::newRow("key release") << "key release" << false << false;
    QTest::newRow("mouse release") << "mouse release" << false << false;
    QTest::newRow("mouse move") << "mouse move" << false << false;
    QTest::newRow("wheel") << "wheel" << true << false;
}
// clang-format on

void TestAppLock::activity() {
    QFETCH(QString, event);
    QFETCH(bool, other_window);
    QFETCH(bool, counts);
    LockFixture f;
    f.start(true, "15");
    QVERIFY(f.app);
    QWidget dialog;
    dialog.show();
    const qint64 started = f.app->last_activity;
    f.clock.advance(100s);
    QWidget* target = other_window ? &dialog : f.app.data();
    if (event == "key press") send_key(target, QEvent::KeyPress);
    if (event == "key release") send_key(target, QEvent::KeyRelease);
    if (event == "mouse press") send_mouse(target, QEvent::MouseButtonPress);
    if (event == "double click") send_mouse(target, QEvent::MouseButtonDblClick);
    if (event == "mouse release") send_mouse(target, QEvent::MouseButtonRelease);
    if (event == "mouse move") send_mouse(target, QEvent::MouseMove);
    if (event == "wheel") send_wheel(target);
    QCOMPARE(f.app->last_activity, counts ? f.now() : started);
    delete f.app;
}

// Presses while the lock prompt waits do not count: when the exit's save fails, the window stays
// hidden and the next check locks again at once.
void TestAppLock::activity_during_lock_does_not_count() {
    LockFixture f;
    f.start(true, "1");
    QVERIFY(f.app);
    const qint64 started = f.app->last_activity;
    // The save at exit cannot write its backup.
    const QString backups = QDir(f.env.synced_dir()).filePath(QStringLiteral("バックアップ"));
    QVERIFY(QDir(backups).removeRecursively());
    QVERIFY(test::write_file(backups, "not a folder"));

    QWidget other;
    other.show();
    qint64 during = -1;
    f.dialogs.during_lock = [&] {
        if (during != -1) return;
        f.clock.advance(10s);
        send_key(f.app, QEvent::KeyPress);
        send_mouse(&other, QEvent::MouseButtonPress);
        during = f.app->last_activity;
    };
    f.dialogs.answer_password_cancelled();
    f.dialogs.answer_yes_no(true);
    f.clock.advance(60s);
    f.timer()->stop();
    f.app->check_auto_lock();

    QCOMPARE(during, started);
    QVERIFY(f.app);
    QCOMPARE(f.dialogs.problems(), QString());
    const auto errors = f.dialogs.events_of("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].title, QStringLiteral("保存エラー"));
    QVERIFY(errors[0].text.startsWith(QStringLiteral(
        "OneDriveへの暗号化保存中にエラーが発生しました。\nPC内の未同期データは残しています。\n\n")));
    QVERIFY(!f.app->isVisible());
    QVERIFY(!f.app->locked && !f.app->closing);
    QCOMPARE(f.app->last_activity, started);
    QVERIFY(f.timer()->isActive());

    // The next check finds the window idle and locks it again; the password brings it back.
    f.dialogs.clear();
    f.dialogs.answer_password(kPassword);
    f.clock.advance(30s);
    f.timer()->stop();
    f.app->check_auto_lock();
    QCOMPARE(f.dialogs.problems(), QString());
    QCOMPARE(f.lock_prompts(), 1);
    QVERIFY(f.app->isVisible());
    QVERIFY(f.app->db());
    delete f.app;
}

void TestAppLock::presses_in_the_exits_boxes_do_not_count_data() {
    QTest::addColumn<bool>("conflict");  // the exit's save first asks the conflict question
    QTest::newRow("save error box") << false;
    QTest::newRow("conflict question, then the save error box") << true;
}

// The exit chosen at the lock prompt fails to save. Return pressed in the question and in the
// "保存エラー" box must not count as activity: the hidden window, which holds the lock file, must be
// locked again by the next check instead of waiting a full auto_lock_minutes.
void TestAppLock::presses_in_the_exits_boxes_do_not_count() {
    QFETCH(bool, conflict);
    LockFixture f;
    f.start(true, "1");
    QVERIFY(f.app);
    const qint64 started = f.app->last_activity;
    const QString synced = f.env.synced_dir();
    const QString backups = QDir(synced).filePath(QStringLiteral("バックアップ"));
    if (conflict) {
        // Another PC saved the store meanwhile; Return keeps its store ("いいえ").
        const QString store = QDir(synced).filePath(QStringLiteral("kelvora.enc"));
        const QStringList saved = QDir(backups).entryList({QStringLiteral("kelvora_*.enc")});
        QVERIFY(!saved.isEmpty() && QFile::remove(store) &&
                QFile::copy(QDir(backups).filePath(saved.first()), store));
    } else {
        QVERIFY(QDir(backups).removeRecursively());
        QVERIFY(test::write_file(backups, "not a folder"));
    }
    f.dialogs.real_boxes = true;
    f.dialogs.answer_password_cancelled();
    f.dialogs.answer_yes_no(true);  // end the program
    f.clock.advance(60s);
    f.timer()->stop();
    f.app->check_auto_lock();

    QCOMPARE(f.dialogs.problems(), QString());
    QCOMPARE(f.dialogs.events_of("yes_no").size(), conflict ? 2 : 1);
    const auto errors = f.dialogs.events_of("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].title, QStringLiteral("保存エラー"));
    QVERIFY(f.app && !f.app->isVisible());
    QCOMPARE(f.app->last_activity, started);

    // 30 s later the check finds the window idle and shows the lock prompt again.
    f.dialogs.real_boxes = false;
    f.dialogs.clear();
    f.dialogs.answer_password(kPassword);
    f.clock.advance(30s);
    f.timer()->stop();
    f.app->check_auto_lock();
    QCOMPARE(f.dialogs.problems(), QString());
    QCOMPARE(f.lock_prompts(), 1);
    QVERIFY(f.app->isVisible());
    delete f.app;
}

void TestAppLock::exit_from_lock_closes() {
    LockFixture f;
    f.start(true, "15");
    QVERIFY(f.app);
    f.app->db()->execute("INSERT INTO students(name, created_at, updated_at) VALUES('高橋', 't', 't')");
    f.dialogs.answer_password(QStringLiteral("違う"));
    f.dialogs.answer_password_cancelled();
    f.dialogs.answer_yes_no(false);  // stay locked
    f.dialogs.answer_password_cancelled();
    f.dialogs.answer_yes_no(true);
    f.clock.advance(15min);
    f.timer()->stop();
    f.app->check_auto_lock();
    QCOMPARE(f.dialogs.problems(), QString());
    QCOMPARE(f.lock_prompts(), 3);
    QTRY_VERIFY(f.app.isNull());
    QCOMPARE(test::stored_customer_names(kPassword, Storage::_read_auth_file(LOCAL_AUTH_FILE()).value()),
             QStringList({"鈴木", "高橋"}));
    QVERIFY(!QFileInfo::exists(LOCAL_DB()));
    QVERIFY(!QFileInfo::exists(UNSAVED_FLAG()));
}

void TestAppLock::passwordless_never_locks() {
    LockFixture f;
    f.start(false, "1");
    QVERIFY(f.app);
    f.clock.advance(24h);
    f.timer()->stop();
    f.app->check_auto_lock();
    f.app->lock_screen();
    QCOMPARE(f.dialogs.events().size(), 0);
    QVERIFY(f.app->isVisible());
    QVERIFY(!f.app->locked);
    QVERIFY(f.timer()->isActive());
    delete f.app;
}

namespace {

QLineEdit* name_entry(CustomerFieldRows* rows) {
    return qobject_cast<QLineEdit*>(rows->input_widget(QStringLiteral("name")));
}

// The classes of the program's windows on screen.
QStringList visible_windows() {
    QStringList out;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) out << QString::fromLatin1(window->metaObject()->className());
    out.sort();
    return out;
}

}  // namespace

// The lock fires while a form runs its own loop and a photo is enlarged beside the window: while
// the prompt is up no window of the program is on screen; the password brings every one back,
// the form still modal and holding what was typed.
void TestAppLock::lock_hides_every_window_until_the_password() {
    LockFixture f;
    f.start(true, "1");
    QVERIFY(f.app);
    App& app = *f.app;
    QImage image(QSize(40, 30), QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    auto* viewer = new PhotoViewer(&app, 1, image);
    viewer->show();
    QStringList during;
    f.dialogs.during_lock = [&] { during = visible_windows(); };
    f.dialogs.answer_password(kPassword);
    bool after_lock = false;
    test::ModalWatch<CustomerDialog> watch([&](CustomerDialog& form) {
        QLineEdit* name = name_entry(form.rows);
        QVERIFY(name);
        name->setText(QStringLiteral("入力途中"));
        f.clock.advance(60s);
        f.timer()->stop();
        app.check_auto_lock();
        after_lock = true;
        QVERIFY(form.isVisible());
        QCOMPARE(QApplication::activeModalWidget(), &form);
        QCOMPARE(name->text(), QStringLiteral("入力途中"));
        QVERIFY(app.isVisible() && viewer->isVisible());
        form.reject();
    });
    app.add_customer();
    QVERIFY(watch.opened() && after_lock);
    QCOMPARE(f.dialogs.problems(), QString());
    QCOMPARE(f.lock_prompts(), 1);
    QCOMPARE(during, QStringList());
    QCOMPARE(app.db()->query_integer("SELECT COUNT(*) FROM students"), 1);
    delete f.app;
}

// Exit chosen at the lock prompt while a form runs: the form is cancelled (its entry is not
// stored), its loop ends, and the program closes with its data saved.
void TestAppLock::exit_at_the_lock_cancels_an_open_dialog() {
    LockFixture f;
    f.start(true, "1");
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.answer_password_cancelled();
    f.dialogs.answer_yes_no(true);
    bool after_lock = false;
    test::ModalWatch<CustomerDialog> watch([&](CustomerDialog& form) {
        name_entry(form.rows)->setText(QStringLiteral("保存しない人"));
        f.clock.advance(60s);
        f.timer()->stop();
        app.check_auto_lock();
        after_lock = true;
    });
    app.add_customer();  // returns once the cancelled form's loop has ended
    QVERIFY(watch.opened() && after_lock);
    QCOMPARE(f.dialogs.problems(), QString());
    QTRY_VERIFY(f.app.isNull());
    QCOMPARE(test::stored_customer_names(kPassword, Storage::_read_auth_file(LOCAL_AUTH_FILE()).value()),
             QStringList{"鈴木"});
}

// Exit chosen at the lock prompt with unsaved edits in the inline editor: キャンセル goes back to the
// prompt and keeps them; はい saves them before the close.
void TestAppLock::exit_at_the_lock_asks_about_inline_edits() {
    LockFixture f;
    f.start(true, "1");
    QVERIFY(f.app);
    App& app = *f.app;
    app.customer_tree->setCurrentItem(app.customer_tree->topLevelItem(0));
    app.edit_customer();
    QVERIFY(app.inline_editor);
    name_entry(app.inline_editor->rows)->setText(QStringLiteral("鈴木（変更）"));

    f.dialogs.answer_password_cancelled();
    f.dialogs.answer_yes_no(true);
    f.dialogs.answer_yes_no_cancel(std::nullopt);  // stay
    f.dialogs.answer_password(kPassword);
    f.clock.advance(60s);
    f.timer()->stop();
    app.check_auto_lock();
    QCOMPARE(f.dialogs.problems(), QString());
    QCOMPARE(f.lock_prompts(), 2);
    const auto asked = f.dialogs.events_of("yes_no_cancel");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].text, QStringLiteral("編集中の内容を保存しますか？"));
    QVERIFY(app.isVisible() && app.inline_editor);
    QCOMPARE(name_entry(app.inline_editor->rows)->text(), QStringLiteral("鈴木（変更）"));

    f.dialogs.clear();
    f.dialogs.answer_password_cancelled();
    f.dialogs.answer_yes_no(true);
    f.dialogs.answer_yes_no_cancel(true);  // save, then close
    f.clock.advance(60s);
    f.timer()->stop();
    app.check_auto_lock();
    QCOMPARE(f.dialogs.problems(), QString());
    QTRY_VERIFY(f.app.isNull());
    QCOMPARE(test::stored_customer_names(kPassword, Storage::_read_auth_file(LOCAL_AUTH_FILE()).value()),
             QStringList{"鈴木（変更）"});
}

// An import's transaction is open: the lock still hides the window and asks the password, but
// cancelling the prompt cannot end the program; it says why and asks again.
void TestAppLock::lock_during_an_import_refuses_only_the_exit() {
    LockFixture f;
    f.start(true, "1");
    QVERIFY(f.app);
    f.app->importing = true;
    bool hidden = false;
    f.dialogs.during_lock = [&] { hidden = hidden || !f.app->isVisible(); };
    f.dialogs.answer_password_cancelled();
    f.dialogs.answer_password(kPassword);
    f.clock.advance(60s);
    f.timer()->stop();
    f.app->check_auto_lock();
    QCOMPARE(f.dialogs.problems(), QString());
    QCOMPARE(f.lock_prompts(), 2);
    QVERIFY(f.dialogs.events_of("yes_no").isEmpty());
    const auto told = f.dialogs.events_of("info");
    QCOMPARE(told.size(), 1);
    QCOMPARE(told[0].title, QStringLiteral("確認"));
    QCOMPARE(told[0].text, QStringLiteral("取込の処理中は終了できません。\n"
                                          "パスワードを入力して再開し、取込を終えてから終了してください。"));
    QVERIFY(hidden);
    QVERIFY(f.app->isVisible() && !f.app->closing && f.app->db());
    f.app->importing = false;
    delete f.app;
}

QTEST_MAIN(TestAppLock)
#include "tst_app_lock.moc"
