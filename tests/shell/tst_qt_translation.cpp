// Qt's own Japanese texts: found beside the program first, then in Qt's installed translations,
// and a program without any still starts.
#include "shell/QtTranslation.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>
#include <QtTest>

using namespace kelvora;

namespace {

// Full path of Qt's installed Japanese base translation; every row is skipped when this file is
// absent.
const QString kInstalled = QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath("qtbase_ja.qm");

// The text Qt's standard dialogs show on their cancel button.
QString cancel_text() {
    // The result depends on whichever translators are installed on the application, so it shows
    // whether a file took effect.
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

}  // namespace

class TestQtTranslation : public QObject {
    Q_OBJECT

  private slots:
    void cleanup();
    void folders_beside_the_program_first();
    void loads_the_first_file_found_data();
    void loads_the_first_file_found();
};

// Runs after every row: removes and deletes each QTranslator that is a child of the application,
// so the next row starts from untranslated texts.
void TestQtTranslation::cleanup() {
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

void TestQtTranslation::folders_beside_the_program_first() {
    // The folder beside the program comes first, Qt's installed translations folder second.
    QCOMPARE(qt_translation_folders(QStringLiteral("/opt/顧客管理")),
             (QStringList{"/opt/顧客管理/translations", QLibraryInfo::path(QLibraryInfo::TranslationsPath)}));
}

void TestQtTranslation::loads_the_first_file_found_data() {
    QTest::addColumn<QString>("beside");     // what lies in translations/ beside the program
    QTest::addColumn<bool>("with_installed");  // Qt's installed folder searched too
    QTest::addColumn<QString>("loaded");       // "beside", "installed" or ""
    QTest::newRow("beside the program") << "copy" << true << "beside";
    QTest::newRow("only installed") << "" << true << "installed";
    // A file that exists but fails to load is passed over and the search moves on to the next
    // folder.
    QTest::newRow("damaged beside, installed next") << "damaged" << true << "installed";
    QTest::newRow("none anywhere") << "" << false << "";
    QTest::newRow("damaged and nothing else") << "damaged" << false << "";
}

void TestQtTranslation::loads_the_first_file_found() {
    QFETCH(QString, beside);
    QFETCH(bool, with_installed);
    QFETCH(QString, loaded);
    if (!QFile::exists(kInstalled)) QSKIP("qt6-translations-l10n is not installed");
    test::TestEnvironment env;
    const QString program_dir = env.path(QStringLiteral("プログラム"));
    const QString own = QDir(program_dir).filePath(QStringLiteral("translations/qtbase_ja.qm"));
    QVERIFY(QDir().mkpath(QFileInfo(own).path()));
    if (beside == QLatin1String("copy")) QVERIFY(QFile::copy(kInstalled, own));
    if (beside == QLatin1String("damaged")) QVERIFY(test::write_file(own, "not a translation"));
    QStringList folders = qt_translation_folders(program_dir);
    // Dropping the last entry, Qt's installed folder, leaves only the program's own translations
    // folder to search.
    if (!with_installed) folders.removeLast();

    // The result is the path of the file that was loaded, or an empty string when none was.
    const QString file = install_qt_translation(folders);
    QCOMPARE(file, loaded == QLatin1String("beside")      ? own
                   : loaded == QLatin1String("installed") ? kInstalled
                                                          : QString());
    // The loaded file must also take effect: the cancel text is Japanese, and stays English when
    // nothing loaded.
    QCOMPARE(cancel_text(), loaded.isEmpty() ? QStringLiteral("Cancel") : QStringLiteral("キャンセル"));
}

QTEST_GUILESS_MAIN(TestQtTranslation)
#include "tst_qt_translation.moc"
