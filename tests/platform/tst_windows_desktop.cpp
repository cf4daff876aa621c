// The Windows desktop services through the interfaces the installer uses: HKEY_CURRENT_USER,
// the shell folders, shortcuts, starting programs and the cleanup batch file. Built on Windows
// only; tst_desktop_services tests the Linux stand-ins the same way.
#include "platform/desktop/DesktopShell.h"
#include "platform/desktop/UserRegistry.h"
#include "shell/AppError.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QtTest>

using namespace kelvora;
using namespace kelvora::test;

class TestWindowsDesktop : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void registry_round_trip();
    void registry_missing_and_parent_keys();
    void shell_folders();
    void shortcut_or_its_failure();
    void program_start_failure();
    void cleanup_script_removes_uninstaller_data();
    void cleanup_script_removes_uninstaller();

  private:
    // A key of this test run only, below HKCU\Software.
    QString parent_;
    std::unique_ptr<UserRegistry> registry_ = system_user_registry();
};

void TestWindowsDesktop::init() {
    parent_ = QStringLiteral("Software\\KelvoraTest-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
}

void TestWindowsDesktop::cleanup() {
    registry_->delete_key(parent_ + "\\Uninstall\\MURELOKelvora");
    registry_->delete_key(parent_ + "\\Uninstall\\Other");
    registry_->delete_key(parent_ + "\\Uninstall");
    registry_->delete_key(parent_);
}

void TestWindowsDesktop::registry_round_trip() {
    const QString key = parent_ + "\\Uninstall\\MURELOKelvora";
    const QString uninstall = QStringLiteral("\"C:\\Users\\受付\\AppData\\Local\\Programs\\Kelvora\\Kelvora_Uninstall.exe\" --uninstall");
    registry_->write_values(key, {{"DisplayName", QStringLiteral("MURELO 顧客管理")},
                                  {"UninstallString", uninstall},
                                  {"NoModify", 1u}});
    // A second write changes one value and adds one; the others stay.
    registry_->write_values(key, {{"NoModify", 0u}, {"EstimatedSize", 4294967295u}});
    std::optional<QList<RegistryValue>> values = registry_->read_values(key);
    QVERIFY(values);
    std::sort(values->begin(), values->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    QCOMPARE(*values, (QList<RegistryValue>{{"DisplayName", QStringLiteral("MURELO 顧客管理")},
                                            {"EstimatedSize", 4294967295u},
                                            {"NoModify", 0u},
                                            {"UninstallString", uninstall}}));
}

void TestWindowsDesktop::registry_missing_and_parent_keys() {
    const QString key = parent_ + "\\Uninstall\\MURELOKelvora";
    QCOMPARE(registry_->read_values(key), std::nullopt);
    QVERIFY(!registry_->delete_key(key));
    registry_->write_values(key, {{"DisplayName", QStringLiteral("MURELO 顧客管理")}});
    registry_->write_values(parent_ + "\\Uninstall\\Other", {{"DisplayName", QStringLiteral("other")}});
    // A key with subkeys stays, as the stand-in keeps it.
    QVERIFY(!registry_->delete_key(parent_ + "\\Uninstall"));
    QVERIFY(registry_->delete_key(key));
    QCOMPARE(registry_->read_values(key), std::nullopt);
    QVERIFY(registry_->read_values(parent_ + "\\Uninstall\\Other"));
}

void TestWindowsDesktop::shell_folders() {
    const std::unique_ptr<DesktopShell> shell = system_desktop_shell();
    const std::optional<QString> desktop = shell->shell_folder(CSIDL_DESKTOP_DIRECTORY);
    const std::optional<QString> programs = shell->shell_folder(CSIDL_START_MENU_PROGRAMS);
    QVERIFY(desktop && programs);
    // Qt's separators, absolute, and the Start menu's Programs folder by its name.
    QVERIFY2(!desktop->contains('\\') && QDir::isAbsolutePath(*desktop), qPrintable(*desktop));
    QVERIFY2(programs->endsWith("/Programs"), qPrintable(*programs));
    QCOMPARE(shell->shell_folder(0x7FFF), std::nullopt);
    QCOMPARE(shell->shortcut_file_name(QStringLiteral("MURELO 顧客管理")), QStringLiteral("MURELO 顧客管理.lnk"));
    shell->notify_shell();
}

// PowerShell, then the script host. Wine has neither PowerShell nor a working shell link object,
// so there the failure must come back as an error and leave no half-made file or script.
void TestWindowsDesktop::shortcut_or_its_failure() {
    TestEnvironment env;
    const std::unique_ptr<DesktopShell> shell = system_desktop_shell();
    const QString folder = env.path("デスクトップ");
    QVERIFY(QDir().mkpath(folder));
    const QString link = folder + "/" + shell->shortcut_file_name(QStringLiteral("MURELO 顧客管理"));
    const QString target = QDir::fromNativeSeparators(qEnvironmentVariable("SystemRoot")) + "/system32/cmd.exe";
    const bool under_wine = QFileInfo::exists(QDir::fromNativeSeparators(qEnvironmentVariable("SystemRoot")) +
                                              "/system32/winecfg.exe");
    try {
        shell->make_shortcut(link, target, folder, QStringLiteral("/c exit"));
        QVERIFY2(!under_wine, "a shortcut was made under wine: the failure path is no longer tested here");
        QVERIFY(QFileInfo(link).size() > 0);
    } catch (const AppError& e) {
        QVERIFY2(under_wine, qPrintable(e.message()));
        QVERIFY(!e.message().isEmpty());
        QVERIFY(!QFileInfo::exists(link));
    }
    const QStringList scripts = QDir(QDir::tempPath()).entryList({"murelo_shortcut_*.vbs"}, QDir::Files);
    QCOMPARE(scripts, QStringList());
}

void TestWindowsDesktop::program_start_failure() {
    TestEnvironment env;
    const std::unique_ptr<DesktopShell> shell = system_desktop_shell();
    QVERIFY_THROWS_EXCEPTION(AppError, shell->start_program(env.path("顧客管理/Kelvora.exe"), {}, env.root()));
}

// Two seconds after the uninstaller ends, the batch file deletes it and the program folder with
// the DLLs it held, then itself. Folder names must survive cmd.exe's parsing ("%", a space) and
// its ANSI code page (Japanese is outside wine's Western one, and outside it on many systems).
void TestWindowsDesktop::cleanup_script_removes_uninstaller_data() {
    QTest::addColumn<QString>("parent");
    QTest::newRow("space and percent") << "kelvora 100%";
    // No "%" here: wine's cmd.exe, unlike Windows', expands a variable's value again and drops it.
    QTest::newRow("Japanese") << "顧客管理 データ";
    QTest::newRow("outside every code page") << "\U0001F600 \u00E9\u0416";
}

void TestWindowsDesktop::cleanup_script_removes_uninstaller() {
    QFETCH(QString, parent);
    TestEnvironment env;
    const std::unique_ptr<DesktopShell> shell = system_desktop_shell();
    const QString install = env.path(parent + "/Kelvora");
    const QString program = install + "/Kelvora_Uninstall.exe";
    QVERIFY(write_file(program, "uninstaller"));
    // What a running uninstaller cannot delete: the DLLs and plugins it has loaded.
    QVERIFY(write_file(install + "/Qt6Core.dll", "held"));
    QVERIFY(write_file(install + "/platforms/qwindows.dll", "held"));
    QFile::remove(shell->cleanup_script_path());
    shell->start_cleanup_script(program, install);
    QVERIFY(QFileInfo::exists(shell->cleanup_script_path()));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(shell->cleanup_script_path()), 20000);
    QVERIFY(!QFileInfo::exists(program));
    QVERIFY(!QFileInfo::exists(install));
    QVERIFY(QFileInfo::exists(env.path(parent)));
    // The paths reached the script through the environment of cmd.exe only.
    QVERIFY(qEnvironmentVariableIsEmpty("KELVORA_CLEANUP_PROGRAM"));
}

QTEST_GUILESS_MAIN(TestWindowsDesktop)
#include "tst_windows_desktop.moc"
