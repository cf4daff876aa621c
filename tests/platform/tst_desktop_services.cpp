#include "platform/desktop/WindowsScripts.h"
#ifndef _WIN32
#include "platform/desktop/linux/CleanupShScript.h"
#include "platform/desktop/linux/DesktopEntry.h"
#include "platform/desktop/linux/FileUserRegistry.h"
#include "platform/desktop/linux/LinuxDesktopShell.h"
#endif
#include "shell/AppError.h"

#include "ProgramRun.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

using namespace kelvora;
using namespace kelvora::test;

namespace {

const QString kKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MURELOKelvora");

std::wstring w(const QString& text) {
    return text.toStdWString();
}

QString q(const std::wstring& text) {
    return QString::fromStdWString(text);
}

}  // namespace

// The desktop services behind the installer: the registry stand-in, the Linux desktop, and the
// texts of the scripts Windows runs.
class TestDesktopServices : public QObject {
    Q_OBJECT

  private slots:
    void registry_stand_in();
    void registry_refuses_odd_keys_data();
    void registry_refuses_odd_keys();
    void desktop_entry_data();
    void desktop_entry();
    void linux_shell_folders();
    void linux_program_start_failure();
    void cleanup_sh_script_runs();
    void powershell_script_data();
    void powershell_script();
    void vbs_script();
    void cleanup_cmd_script_data();
    void cleanup_cmd_script();
    void utf16le();
    void command_line_data();
    void command_line();
};

#ifdef _WIN32
// The Linux stand-ins are not built for Windows; tst_windows_desktop tests the Windows services.
#define LINUX_STAND_IN QSKIP("tests a Linux stand-in, which Windows does not build")
void TestDesktopServices::registry_stand_in() { LINUX_STAND_IN; }
void TestDesktopServices::registry_refuses_odd_keys_data() {}
void TestDesktopServices::registry_refuses_odd_keys() { LINUX_STAND_IN; }
void TestDesktopServices::desktop_entry_data() {}
void TestDesktopServices::desktop_entry() { LINUX_STAND_IN; }
void TestDesktopServices::linux_shell_folders() { LINUX_STAND_IN; }
void TestDesktopServices::linux_program_start_failure() { LINUX_STAND_IN; }
void TestDesktopServices::cleanup_sh_script_runs() { LINUX_STAND_IN; }
#else
void TestDesktopServices::registry_stand_in() {
    TestEnvironment env;
    env.set("XDG_CONFIG_HOME", env.path("config"));
    FileUserRegistry registry(FileUserRegistry::default_root());
    QCOMPARE(FileUserRegistry::default_root(), env.path("config/kelvora-registry"));
    QCOMPARE(registry.read_values(kKey), std::nullopt);
    QVERIFY(!registry.delete_key(kKey));

    registry.write_values(kKey, {{"DisplayName", QStringLiteral("MURELO 顧客管理")}, {"NoModify", 1u}});
    registry.write_values(kKey, {{"NoModify", 0u}, {"EstimatedSize", 4294967295u}});
    QCOMPARE(registry.read_values(kKey), (std::optional<QList<RegistryValue>>(
                                              {{"DisplayName", QStringLiteral("MURELO 顧客管理")},
                                               {"NoModify", 0u},
                                               {"EstimatedSize", 4294967295u}})));
    const QString values = env.path(
        "config/kelvora-registry/Software/Microsoft/Windows/CurrentVersion/Uninstall/MURELOKelvora/values.json");
    QCOMPARE(QString::fromUtf8(read_file(values)),
             QStringLiteral("{\n  \"DisplayName\": {\n    \"type\": \"REG_SZ\",\n    \"data\": \"MURELO 顧客管理\"\n  },\n"
                            "  \"NoModify\": {\n    \"type\": \"REG_DWORD\",\n    \"data\": 0\n  },\n"
                            "  \"EstimatedSize\": {\n    \"type\": \"REG_DWORD\",\n    \"data\": 4294967295\n  }\n}"));

    // A key with subkeys stays, as in the registry; a sibling keeps the shared parents.
    const QString parent = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    QVERIFY(!registry.delete_key(parent));
    registry.write_values(parent + "\\Other", {{"DisplayName", QStringLiteral("other")}});
    QVERIFY(registry.delete_key(kKey));
    QCOMPARE(registry.read_values(kKey), std::nullopt);
    QVERIFY(registry.read_values(parent + "\\Other"));
    // The last key takes its empty parents and the stand-in's folder with it.
    QVERIFY(registry.delete_key(parent + "\\Other"));
    QVERIFY(!QFileInfo::exists(env.path("config/kelvora-registry")));
    QVERIFY(QFileInfo::exists(env.path("config")));
}

void TestDesktopServices::registry_refuses_odd_keys_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("parent") << "Software\\..\\..\\Outside";
    QTest::newRow("empty part") << "Software\\\\Uninstall";
    QTest::newRow("slash") << "Software\\a/b";
    QTest::newRow("empty") << "";
}

void TestDesktopServices::registry_refuses_odd_keys() {
    QFETCH(QString, key);
    TestEnvironment env;
    FileUserRegistry registry(env.path("registry"));
    QVERIFY_THROWS_EXCEPTION(AppError, registry.write_values(key, {{"x", 1u}}));
    QCOMPARE(registry.read_values(key), std::nullopt);
    QVERIFY(!registry.delete_key(key));
    QVERIFY(!QFileInfo::exists(env.path("Outside")));
}

void TestDesktopServices::desktop_entry_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("exec");  // the Exec line as it must stand in the file
    QTest::newRow("plain") << "/home/u/Kelvora" << "" << "Exec=\"/home/u/Kelvora\"";
    QTest::newRow("spaces, argument") << "/home/a b/Kelvora_Uninstall" << "--uninstall"
                                      << "Exec=\"/home/a b/Kelvora_Uninstall\" \"--uninstall\"";
    QTest::newRow("quotes") << "/home/o'neil \"x\"/K" << "" << "Exec=\"/home/o'neil \\\\\"x\\\\\"/K\"";
    QTest::newRow("shell characters") << "/h/$HOME `id`/K" << "" << "Exec=\"/h/\\\\$HOME \\\\`id\\\\`/K\"";
    QTest::newRow("backslash") << "/h/a\\b/K" << "" << "Exec=\"/h/a\\\\\\\\b/K\"";
    QTest::newRow("percent") << "/h/100%/K" << "" << "Exec=\"/h/100%%/K\"";
    QTest::newRow("line break") << "/h/a\nb/K" << "" << "Exec=\"/h/a\\nb/K\"";
}

void TestDesktopServices::desktop_entry() {
    QFETCH(QString, target);
    QFETCH(QString, arguments);
    QFETCH(QString, exec);
    const QString text =
        desktop_entry_text(QStringLiteral("MURELO 顧客管理"), QStringLiteral("MURELO 顧客管理"), target, "/w d", arguments);
    QCOMPARE(text, QStringLiteral("[Desktop Entry]\nType=Application\nName=MURELO 顧客管理\nComment=MURELO 顧客管理\n") +
                       exec + QStringLiteral("\nPath=/w d\nTerminal=false\nCategories=Office;\n"));
    QCOMPARE(desktop_entry_value(QStringLiteral(" lead\ttab")), QStringLiteral("\\slead\\ttab"));
}

void TestDesktopServices::linux_shell_folders() {
    TestEnvironment env;
    env.set("XDG_CONFIG_HOME", env.path("config"));
    env.set("XDG_DATA_HOME", std::nullopt);
    LinuxDesktopShell shell;
    QCOMPARE(shell.shell_folder(CSIDL_DESKTOP_DIRECTORY), std::optional(env.path("home/Desktop")));
    QCOMPARE(shell.shell_folder(CSIDL_START_MENU_PROGRAMS), std::optional(env.path("home/.local/share/applications")));
    QCOMPARE(shell.shell_folder(5), std::nullopt);
    QVERIFY(write_file(env.path("config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n"));
    env.set("XDG_DATA_HOME", env.path("data"));
    QCOMPARE(shell.shell_folder(CSIDL_DESKTOP_DIRECTORY), std::optional(env.path("home/デスクトップ")));
    QCOMPARE(shell.shell_folder(CSIDL_START_MENU_PROGRAMS), std::optional(env.path("data/applications")));
    QCOMPARE(shell.shortcut_file_name(QStringLiteral("MURELO 顧客管理")), QStringLiteral("MURELO 顧客管理.desktop"));
}

void TestDesktopServices::linux_program_start_failure() {
    TestEnvironment env;
    LinuxDesktopShell shell;
    try {
        shell.start_program(env.path("missing/Kelvora"), {}, env.root());
        QFAIL("a missing program started");
    } catch (const AppError& e) {
        QVERIFY2(e.message().startsWith(env.path("missing/Kelvora") + " を起動できませんでした。"), qPrintable(e.message()));
    }
}

// Run as it is written, with a path that would break a careless quoting.
void TestDesktopServices::cleanup_sh_script_runs() {
    TestEnvironment env;
    const QString install = env.path("o'neil \"x\" $(touch pwned)/Kelvora");
    const QString program = install + "/Kelvora_Uninstall";
    QVERIFY(write_file(program, "uninstaller"));
    // What the running uninstaller could not delete.
    QVERIFY(write_file(install + "/platforms/libqxcb.so", "plugin"));
    const QString script = env.path("kelvora_uninstall_cleanup.sh");
    QVERIFY(write_file(script, cleanup_sh_script(program, install).toUtf8()));
    const ProgramRun run = run_program("/bin/sh", {script}, std::chrono::seconds(20),
                                       [&](QProcess& p) { p.setWorkingDirectory(env.root()); });
    QCOMPARE(run.exit_code, 0);
    QVERIFY(!QFileInfo::exists(program));
    QVERIFY(!QFileInfo::exists(install));
    QVERIFY(!QFileInfo::exists(script));
    QVERIFY(!QFileInfo::exists(env.path("pwned")));
    QCOMPARE(sh_quote("it's"), QStringLiteral("'it'\\''s'"));
}

#endif

void TestDesktopServices::powershell_script_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("quoted");  // the link as it stands in the script
    QTest::newRow("plain") << "C:\\Users\\u\\Desktop\\MURELO 顧客管理.lnk" << "C:\\Users\\u\\Desktop\\MURELO 顧客管理.lnk";
    QTest::newRow("single quote") << "C:\\Users\\o'neil\\a.lnk" << "C:\\Users\\o''neil\\a.lnk";
    QTest::newRow("typographic quotes") << "C:\\Users\\o\u2019neil\u2018\\a.lnk" << "C:\\Users\\o\u2019\u2019neil\u2018\u2018\\a.lnk";
    QTest::newRow("double quote stays") << "C:\\x\"y\\a.lnk" << "C:\\x\"y\\a.lnk";
}

void TestDesktopServices::powershell_script() {
    QFETCH(QString, link);
    QFETCH(QString, quoted);
    const QString script = q(win32::powershell_shortcut_script(w(link), L"C:\\Users\\o'neil\\Kelvora.exe",
                                                              L"C:\\Users\\o'neil", L"--uninstall", L"MURELO 顧客管理"));
    QCOMPARE(script, QStringLiteral("\n$ErrorActionPreference = 'Stop'\n"
                                    "$ws = New-Object -ComObject WScript.Shell\n"
                                    "$s = $ws.CreateShortcut('%1')\n"
                                    "$s.TargetPath = 'C:\\Users\\o''neil\\Kelvora.exe'\n"
                                    "$s.Arguments = '--uninstall'\n"
                                    "$s.WorkingDirectory = 'C:\\Users\\o''neil'\n"
                                    "$s.IconLocation = 'C:\\Users\\o''neil\\Kelvora.exe,0'\n"
                                    "$s.Description = 'MURELO 顧客管理'\n"
                                    "$s.Save()\n"
                                    "if (-not (Test-Path -LiteralPath '%1')) { throw 'Shortcut was not created.' }\n")
                         .arg(quoted));
}

void TestDesktopServices::vbs_script() {
    const QString script = q(win32::vbs_shortcut_script(L"C:\\a\"b\\MURELO 顧客管理.lnk", L"C:\\o'neil\\Kelvora.exe",
                                                        L"C:\\o'neil", L"", L"MURELO 顧客管理"));
    QCOMPARE(script, QStringLiteral("Set ws = CreateObject(\"WScript.Shell\")\r\n"
                                    "Set s = ws.CreateShortcut(\"C:\\a\"\"b\\MURELO 顧客管理.lnk\")\r\n"
                                    "s.TargetPath = \"C:\\o'neil\\Kelvora.exe\"\r\n"
                                    "s.Arguments = \"\"\r\n"
                                    "s.WorkingDirectory = \"C:\\o'neil\"\r\n"
                                    "s.IconLocation = \"C:\\o'neil\\Kelvora.exe,0\"\r\n"
                                    "s.Description = \"MURELO 顧客管理\"\r\n"
                                    "s.Save"));
}

// The paths as they stand in the batch file: "%" doubled, or, for a path the ANSI code page cannot
// carry, variables that cmd.exe expands in UTF-16.
void TestDesktopServices::cleanup_cmd_script_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::newRow("literal paths") << q(win32::cleanup_cmd_script(L"C:\\Users\\o'neil\\100%\\Kelvora_Uninstall.exe",
                                                                 L"C:\\Users\\o'neil\\100%"))
                                   << "C:\\Users\\o'neil\\100%%\\Kelvora_Uninstall.exe"
                                   << "C:\\Users\\o'neil\\100%%";
    QTest::newRow("literal Japanese") << q(win32::cleanup_cmd_script(L"C:\\Users\\顧客管理\\Kelvora_Uninstall.exe",
                                                                    L"C:\\Users\\顧客管理"))
                                      << "C:\\Users\\顧客管理\\Kelvora_Uninstall.exe"
                                      << "C:\\Users\\顧客管理";
    QTest::newRow("from the environment") << q(win32::cleanup_cmd_script_from_environment())
                                          << "%KELVORA_CLEANUP_PROGRAM%"
                                          << "%KELVORA_CLEANUP_FOLDER%";
}

void TestDesktopServices::cleanup_cmd_script() {
    QFETCH(QString, script);
    QFETCH(QString, program);
    QFETCH(QString, folder);
    QCOMPARE(script, QStringLiteral("@echo off\r\n"
                                    "timeout /t 2 /nobreak >nul\r\n"
                                    "set /a kelvora_tries=0\r\n"
                                    ":delete\r\n"
                                    "del /f /q \"%1\" >nul 2>&1\r\n"
                                    "if exist \"%1\" if %kelvora_tries% lss 10 "
                                    "(set /a kelvora_tries+=1 & ping -n 2 127.0.0.1 >nul & goto delete)\r\n"
                                    "rmdir /s /q \"%2\" >nul 2>&1\r\n"
                                    "del /f /q \"%~f0\" >nul 2>&1")
                         .arg(program, folder));
}

void TestDesktopServices::utf16le() {
    const std::string bytes = win32::utf16le_bytes(w(QStringLiteral("a顧\U0001F600")));
    QCOMPARE(QByteArray::fromStdString(bytes), QByteArray("a\x00\x67\x98\x3D\xD8\x00\xDE", 8));
    // What -EncodedCommand carries: "\n$a" → CgAkAGEA.
    QCOMPARE(QByteArray::fromStdString(win32::utf16le_bytes(L"\n$a")).toBase64(), QByteArray("CgAkAGEA"));
}

void TestDesktopServices::command_line_data() {
    QTest::addColumn<QStringList>("argv");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << QStringList{"C:\\W\\cmd.exe", "/c", "x.cmd"} << "C:\\W\\cmd.exe /c x.cmd";
    QTest::newRow("spaces") << QStringList{"C:\\Program Files\\p.exe", "a b"} << "\"C:\\Program Files\\p.exe\" \"a b\"";
    QTest::newRow("empty") << QStringList{"p", ""} << "p \"\"";
    QTest::newRow("quote") << QStringList{"p", "say \"hi\""} << "p \"say \\\"hi\\\"\"";
    QTest::newRow("backslash before quote") << QStringList{"p", "C:\\dir with space\\"} << "p \"C:\\dir with space\\\\\"";
    QTest::newRow("backslashes elsewhere") << QStringList{"p", "a\\\\b c"} << "p \"a\\\\b c\"";
}

void TestDesktopServices::command_line() {
    QFETCH(QStringList, argv);
    QFETCH(QString, line);
    std::vector<std::wstring> args;
    for (const QString& a : argv) args.push_back(w(a));
    QCOMPARE(q(win32::windows_command_line(args)), line);
}

QTEST_GUILESS_MAIN(TestDesktopServices)
#include "tst_desktop_services.moc"
