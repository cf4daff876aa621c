#include "shell/Locations.h"
#include "ui/App.h"

#include "ScriptedDialogs.h"
#include "TestEnvironment.h"

#include <QFileInfo>
#include <QPointer>
#include <QtTest>

using namespace kelvora;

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
    test::ScriptedDialogs dialogs;
    QPointer<App> app = App::create(dialogs);
    QVERIFY(app);
    QVERIFY(app->isVisible());
    QCOMPARE(app->windowTitle(), QStringLiteral("MURELO 顧客管理"));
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
    test::ScriptedDialogs dialogs;
    QPointer<App> app = App::create(dialogs);
    QVERIFY(app);
    app->db()->execute("INSERT INTO students(name, created_at, updated_at) VALUES('a', 't', 't')");
    QVERIFY(app->close());
    QTRY_VERIFY(app.isNull());
    Database check(LOCAL_DB());
    QCOMPARE(check.query_integer("SELECT COUNT(*) FROM students"), 1);
    QCOMPARE(dialogs.problems(), QString());
}

void TestAppSkeleton::second_close_request_is_ignored() {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    QPointer<App> app = App::create(dialogs);
    QVERIFY(app);
    app->closing = true;  // a close is running
    app->on_close();
    QVERIFY(app->db());
    QVERIFY(!app->close());
    QVERIFY(app->isVisible());
    app->closing = false;
    app->on_close();
    QTRY_VERIFY(app.isNull());
}

void TestAppSkeleton::unusable_database_ends_startup() {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    QVERIFY(test::write_file(LOCAL_DB(), QByteArray(8192, 'z')));
    QVERIFY(App::create(dialogs) == nullptr);
    QCOMPARE(dialogs.events().size(), 1);
    QCOMPARE(dialogs.events()[0].kind, QStringLiteral("error"));
    QCOMPARE(dialogs.events()[0].title, QStringLiteral("起動エラー"));
    QCOMPARE(dialogs.events()[0].text, QStringLiteral("データの準備中にエラーが発生しました。\n\nfile is not a database"));
}

QTEST_MAIN(TestAppSkeleton)
#include "tst_app_skeleton.moc"
