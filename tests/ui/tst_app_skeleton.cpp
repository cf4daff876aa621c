/*
 * Checks the bare App lifecycle on an installation that starts without any question: the window
 * and its sizes after App::create, the close path that saves to the store and removes the local
 * database, the closing flag that turns a second close into a no-op, and a local database that
 * cannot be opened ending start-up. Each test first seeds a closed, password-free store with
 * open_record(), so App::create asks nothing unless the test leaves behind files from an earlier
 * run.
 */
#include "shell/Locations.h"
#include "ui/App.h"

#include "ScriptedDialogs.h"
#include "SeededStore.h"
#include "TestEnvironment.h"

#include <QFileInfo>
#include <QPointer>
#include <QtTest>

using namespace kelvora;

namespace {

// Built on the first call and reused, so seeding and the later read-back in
// close_commits_and_destroys use the same record: empty password, the false flag and the quick
// iteration count.
const AuthRecord& open_record() {
    static const AuthRecord record = make_auth_data(QString(), std::nullopt, false, test::kQuickIterations);
    return record;
}

// An installation used before, without password: no chooser and no prompt at start-up.
void store_template_choice() {
    test::seed_closed_store(open_record(), QString());
}

}  // namespace

class TestAppSkeleton : public QObject {
    Q_OBJECT

  private slots:
    void starts_with_window_and_database();
    void close_commits_and_destroys();
    void second_close_request_is_ignored();
    void unusable_database_ends_startup();
};

void TestAppSkeleton::starts_with_window_and_database() {
    test::TestEnvironment env;
    store_template_choice();
    test::ScriptedDialogs dialogs;
    QPointer<App> app = App::create(dialogs);
    QVERIFY(app);
    QVERIFY(app->isVisible());
    QCOMPARE(app->windowTitle(), QStringLiteral("MURELO 顧客管理 Ver.2.7.39"));
    QCOMPARE(app->minimumSize(), QSize(1060, 650));
    QCOMPARE(app->size(), QSize(1260, 760));
    QVERIFY(app->db());
    QVERIFY(QFileInfo::exists(LOCAL_DB()));
    QCOMPARE(app->page_size, 200);
    QVERIFY(!app->closing && !app->locked);
    QVERIFY(&app->storage->settings() == &app->settings);  // one settings object for both
    QCOMPARE(dialogs.events().size(), 0);
    delete app;
}

void TestAppSkeleton::close_commits_and_destroys() {
    test::TestEnvironment env;
    store_template_choice();
    test::ScriptedDialogs dialogs;
    QPointer<App> app = App::create(dialogs);
    QVERIFY(app);
    app->db()->execute("INSERT INTO students(name, created_at, updated_at) VALUES('a', 't', 't')");
    app->db()->commit();
    // A true result only starts the close; the App is destroyed later, which QTRY_VERIFY waits for
    // through the QPointer.
    QVERIFY(app->close());
    QTRY_VERIFY(app.isNull());
    // Saved into the store; nothing of the run is left on this PC.
    QCOMPARE(test::stored_customer_names(QString(), open_record()), QStringList({"a"}));
    QVERIFY(!QFileInfo::exists(LOCAL_DB()));
    QCOMPARE(dialogs.problems(), QString());
}

void TestAppSkeleton::second_close_request_is_ignored() {
    test::TestEnvironment env;
    store_template_choice();
    test::ScriptedDialogs dialogs;
    QPointer<App> app = App::create(dialogs);
    QVERIFY(app);
    // With closing set, on_close and close() both leave the window and the database alone, and
    // close() reports false.
    app->closing = true;  // a close is running
    app->on_close();
    QVERIFY(app->db());
    QVERIFY(!app->close());
    QVERIFY(app->isVisible());
    // Once the flag is cleared, on_close runs the whole close and the App is destroyed.
    app->closing = false;
    app->on_close();
    QTRY_VERIFY(app.isNull());
}

void TestAppSkeleton::unusable_database_ends_startup() {
    test::TestEnvironment env;
    store_template_choice();
    test::ScriptedDialogs dialogs;
    // A crashed run left a database that is none; the user prefers the local data.
    QVERIFY(test::write_file(LOCAL_DB(), QByteArray(8192, 'z')));
    QVERIFY(test::write_file(UNSAVED_FLAG(), "2026-08-26T10:00:00"));
    // The yes answer goes to the question raised by the unsaved flag; that question is the first
    // of the two events.
    dialogs.answer_yes_no(true);
    QVERIFY(App::create(dialogs) == nullptr);
    QCOMPARE(dialogs.problems(), QString());
    QCOMPARE(dialogs.events().size(), 2);
    QCOMPARE(dialogs.events()[1].kind, QStringLiteral("error"));
    QCOMPARE(dialogs.events()[1].title, QStringLiteral("起動エラー"));
    QCOMPARE(dialogs.events()[1].text,
             QStringLiteral("データの準備中にエラーが発生しました。\n\nfile is not a database"));
}

QTEST_MAIN(TestAppSkeleton)
#include "tst_app_skeleton.moc"
