// Runs with OpenSSL configured to offer no algorithm at all (see CMakeLists.txt): the program
// must notice before it touches any data and refuse to start.
#include "security/EncryptionSelfTest.h"
#include "shell/Locations.h"
#include "ui/App.h"

#include "ScriptedDialogs.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

using namespace kelvora;

class TestAppWithoutEncryption : public QObject {
    Q_OBJECT

  private slots:
    void startup_refused_before_anything();
};

void TestAppWithoutEncryption::startup_refused_before_anything() {
    QVERIFY2(qEnvironmentVariableIsSet("OPENSSL_CONF"), "run through CTest");
    QVERIFY(!encryption_facility_available());

    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    QVERIFY(App::create(dialogs) == nullptr);
    QCOMPARE(dialogs.problems(), QString());
    // One box, before the template chooser or anything else.
    QCOMPARE(dialogs.events().size(), 1);
    QCOMPARE(dialogs.events()[0].kind, QStringLiteral("error"));
    QCOMPARE(dialogs.events()[0].title, QStringLiteral("初回準備が必要です"));
    QVERIFY(dialogs.events()[0].text.contains(QStringLiteral("暗号化に必要なコンポーネント")));
    QVERIFY(dialogs.events()[0].text.contains(QStringLiteral("セットアップ用のスクリプトを実行")));
    QCOMPARE(QApplication::topLevelWidgets().size(), 0);
    // Reading the settings has made the application data folder with its empty backup folder;
    // nothing else exists.
    QCOMPARE(QDir(APP_DIR()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QFileInfo(BACKUP_DIR()).fileName()});
    QVERIFY(QDir(BACKUP_DIR()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QVERIFY(!QFileInfo::exists(env.synced_dir()));
}

QTEST_MAIN(TestAppWithoutEncryption)
#include "tst_app_without_encryption.moc"
