/*
 * Exercises the installer on the Linux desktop inside a throwaway root. It covers install mode
 * with its question, completion and error dialogs, the files copied, the uninstall-key values and
 * .desktop shortcuts written, reinstalling, failures partway through, shortcut-folder fallbacks,
 * starting the installed program and waiting for an earlier uninstall cleanup. It also covers the
 * bundle round trip and the refusal of damaged bundles, the uninstall switch and the folder lookup
 * from environment variables. Most cases build an Install, queue dialog answers, run the
 * installer, then compare the recorded events, file trees and registry values.
 */
#include "InstallLocations.h"
#include "Installation.h"
#include "InstallerResources.h"
#include "PayloadArchive.h"
#include "shell/AppError.h"

#include "InstallerFixture.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

#include <thread>

using namespace kelvora;
using namespace kelvora::installer;
using namespace kelvora::test;
using namespace std::chrono_literals;

namespace {

const QString kQuestionTitle = QStringLiteral("顧客管理システム セットアップ");
// Expected text of the final start question; a shortcut warning must still be followed by it.
const QString kCompletion = QStringLiteral(
    "MURELO 顧客管理 v2.7.39 をインストールしました。\n\n"
    "・デスクトップにショートカットを作成\n"
    "・スタートメニューに登録\n"
    "・Windows［設定］→［アプリ］にアンインストール情報を登録\n"
    "・高速起動用のアプリ構成でインストール\n\n"
    "今すぐ起動しますか？");
// Prefix of every install error text; each test appends the cause it expects.
const QString kFailed = QStringLiteral("インストールに失敗しました。\n\n");
// The current uninstall key. Installing removes the key at kLegacyKey, so a reinstall leaves only
// this entry.
const QString kUninstallKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MURELOKelvora");
const QString kLegacyKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PLAVEXKelvora");

// Builds the expected .desktop content from the name (%1), the Exec line (%2) and the working
// folder (%3).
QString desktop_entry(const QString& name, const QString& exec, const QString& dir) {
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nComment=MURELO 顧客管理\nExec=%2\n"
                          "Path=%3\nTerminal=false\nCategories=Office;\n")
        .arg(name, exec, dir);
}

// A desktop that names no folders, so that the fallbacks show.
class FolderlessShell : public LinuxDesktopShell {
  public:
    // Returns no folder for every id, so desktop_dir and start_menu_dir must fall back to the
    // environment variables.
    std::optional<QString> shell_folder(int) const override { return std::nullopt; }
};

// The installer with a payload in <root>/res and the setup program in the downloads.
struct Install {
    // Members are initialised in declaration order, so env sets its variables before rig builds
    // the registry and shell and before resources is resolved.
    InstallerEnvironment env;
    InstallerRig rig;
    // Reads the payload from a plain folder rather than from a bundle.
    InstallerResources resources = InstallerResources::in_folder(env.path(QStringLiteral("res")));

    explicit Install(bool executable_payload = true) {
        make_payload(env.path(QStringLiteral("res")), executable_payload);
        // Points the context at the setup file in the downloads folder, which the installer copies
        // as the uninstaller.
        rig.context.program_path = env.setup_program();
    }
    // The question answered yes, the offer to start answered `start`.
    void run(bool start = false) {
        // The order matters: the first queued answer goes to the install question and the second
        // to the offer to start.
        rig.dialogs.answer_yes_no(true);
        rig.dialogs.answer_yes_no(start);
        run_install_mode(rig.context, resources);
    }
};

}  // namespace

class TestInstaller : public QObject {
    Q_OBJECT

  private slots:
    void install_copies_registers_and_makes_shortcuts();
    void answering_no_changes_nothing();
    void reinstall_replaces_the_folder_and_keeps_one_entry();
    void folder_in_use_is_not_replaced();
    void failure_stops_the_installation_data();
    void failure_stops_the_installation();
    void payload_without_the_program();
    void shortcut_folders_data();
    void shortcut_folders();
    void starting_the_program_data();
    void starting_the_program();
    void waits_for_a_previous_cleanup();
    void cleanup_wait_is_bounded();
    void carried_resources_round_trip();
    void damaged_resources_are_refused_data();
    void damaged_resources_are_refused();
    void damaged_program_leaves_the_installation_as_it_was();
    void uninstall_switch_data();
    void uninstall_switch();
    void locations_data();
    void locations();
};

void TestInstaller::install_copies_registers_and_makes_shortcuts() {
    Install install;
    InstallerEnvironment& env = install.env;
    // What an earlier version left.
    const QStringList legacy = {QDir(env.desktop()).filePath(QStringLiteral("顧客管理システム.desktop")),
                                QDir(env.menu()).filePath(QStringLiteral("顧客管理システム.desktop")),
                                QDir(env.menu()).filePath(QStringLiteral("顧客管理システムのアンインストール.desktop"))};
    for (const QString& link : legacy) QVERIFY(write_file(link, "[Desktop Entry]\n"));
    install.rig.registry.write_values(kLegacyKey, {{QStringLiteral("DisplayName"), QStringLiteral("顧客管理")}});
    // Dating the setup file three days back makes it visible whether the uninstaller copy kept its
    // modification time or got the current one.
    const QDateTime setup_time = QDateTime::currentDateTime().addDays(-3);
    {
        QFile setup(env.setup_program());
        // setFileTime needs an open file, hence the ReadWrite open.
        QVERIFY(setup.open(QIODevice::ReadWrite) && setup.setFileTime(setup_time, QFileDevice::FileModificationTime));
    }

    // The install date is checked against both dates, in case the run crosses midnight.
    const QDate before = QDate::currentDate();
    install.run();
    const QDate after = QDate::currentDate();

    const QString dir = env.install_dir();
    QCOMPARE(install.rig.dialogs.problems(), QString());
    const auto events = install.rig.dialogs.events();
    // Exactly two events, the question and the completion prompt, so no warning or error was
    // shown.
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0].title, kQuestionTitle);
    QCOMPARE(events[0].text, QStringLiteral("MURELO 顧客管理 v2.7.39 をインストールしますか？\n\nインストール先：\n") + dir +
                                 QStringLiteral("\n\n管理者権限は不要です。"));
    QCOMPARE(events[1].title, QStringLiteral("インストール完了"));
    QCOMPARE(events[1].text, kCompletion);

    QCOMPARE(tree(dir), (QStringList{"Kelvora", "Kelvora_Uninstall", "runtime/", "runtime/qt.conf"}));
    QVERIFY(QFileInfo(dir + "/Kelvora").isExecutable());
    QCOMPARE(read_file(dir + "/Kelvora_Uninstall"), read_file(env.setup_program()));
    QCOMPARE(QFileInfo(dir + "/Kelvora_Uninstall").lastModified().toSecsSinceEpoch(), setup_time.toSecsSinceEpoch());

    const auto values = install.rig.registry.read_values(kUninstallKey);
    QVERIFY(values);
    const QString uninstall = QStringLiteral("\"%1/Kelvora_Uninstall\" --uninstall").arg(dir);
    // Value 7 is InstallDate. If its variant does not hold the first (string) alternative, the
    // date becomes empty and the check below fails.
    const QString date = values->value(7).data.index() == 0 ? std::get<QString>(values->value(7).data) : QString();
    QVERIFY(date == before.toString("yyyyMMdd") || date == after.toString("yyyyMMdd"));
    // EstimatedSize is the total of the three installed files in whole KiB, rounded down. With
    // this payload they total 32 + 17 + 8 = 57 bytes, 57 / 1024 is 0, and qMax raises that to 1.
    const quint32 kib = quint32(QFileInfo(dir + "/Kelvora").size() + QFileInfo(dir + "/Kelvora_Uninstall").size() +
                                QFileInfo(dir + "/runtime/qt.conf").size()) /
                        1024;
    // Compared as a list, so both the order and the types of the values must match.
    const QList<RegistryValue> expected = {
        {"DisplayName", QStringLiteral("MURELO 顧客管理")},
        {"DisplayVersion", QStringLiteral("2.7.39")},
        {"Publisher", QStringLiteral("MURELO")},
        {"InstallLocation", dir},
        {"DisplayIcon", QStringLiteral("\"%1/Kelvora\",0").arg(dir)},
        {"UninstallString", uninstall},
        {"QuietUninstallString", uninstall},
        {"InstallDate", date},
        {"EstimatedSize", qMax(1u, kib)},
        {"NoModify", 1u},
        {"NoRepair", 1u},
    };
    QCOMPARE(*values, expected);
    QCOMPARE(install.rig.registry.read_values(kLegacyKey), std::nullopt);

    const QString exec = QStringLiteral("\"%1/Kelvora\"").arg(dir);
    QCOMPARE(QString::fromUtf8(read_file(env.desktop() + "/MURELO 顧客管理.desktop")),
             desktop_entry("MURELO 顧客管理", exec, dir));
    QCOMPARE(QString::fromUtf8(read_file(env.menu() + "/MURELO 顧客管理.desktop")), desktop_entry("MURELO 顧客管理", exec, dir));
    QCOMPARE(QString::fromUtf8(read_file(env.menu() + "/MURELO 顧客管理のアンインストール.desktop")),
             desktop_entry("MURELO 顧客管理のアンインストール",
                           QStringLiteral("\"%1/Kelvora_Uninstall\" \"--uninstall\"").arg(dir), dir));
    // The leftover shortcuts from the old names must be gone.
    for (const QString& link : legacy) QVERIFY2(!QFile::exists(link), qPrintable(link));

    // The application's own data is no business of the installation.
    QVERIFY(!QFileInfo::exists(env.app_dir()));
    QVERIFY(!QFileInfo::exists(env.synced_dir()));
    // The start offer was answered no, so the program never ran and wrote no marker.
    QVERIFY(!QFileInfo::exists(env.path("home/started")));
}

void TestInstaller::answering_no_changes_nothing() {
    Install install;
    const QStringList before = tree(install.env.root());
    install.rig.dialogs.answer_yes_no(false);
    run_install_mode(install.rig.context, install.resources);
    // Answering no ends the run after the question, and the whole tree stays exactly as it was.
    QCOMPARE(install.rig.dialogs.events().size(), 1);
    QCOMPARE(tree(install.env.root()), before);
}

void TestInstaller::reinstall_replaces_the_folder_and_keeps_one_entry() {
    Install install;
    install.run();
    // A stray file and an outdated program: after reinstalling, the folder must hold only the
    // payload again, which shows it was replaced rather than merged.
    QVERIFY(write_file(install.env.install_dir() + "/old.dll", "left by the earlier version"));
    QVERIFY(write_file(install.env.install_dir() + "/Kelvora", "older program"));
    install.rig.registry.write_values(kLegacyKey, {{QStringLiteral("DisplayName"), QStringLiteral("顧客管理")}});

    install.run();

    QCOMPARE(install.rig.dialogs.problems(), QString());
    QCOMPARE(install.rig.dialogs.events_of("error").size(), 0);
    QCOMPARE(tree(install.env.install_dir()), (QStringList{"Kelvora", "Kelvora_Uninstall", "runtime/", "runtime/qt.conf"}));
    QCOMPARE(read_file(install.env.install_dir() + "/Kelvora"), read_file(install.env.path("res/payload/Kelvora/Kelvora")));
    // The registry keeps keys as folders under registry_root, so exactly one uninstall folder
    // means the legacy key was dropped.
    const QString entries = install.env.registry_root() + "/Software/Microsoft/Windows/CurrentVersion/Uninstall";
    QCOMPARE(QDir(entries).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"MURELOKelvora"});
}

void TestInstaller::folder_in_use_is_not_replaced() {
    Install install;
    QVERIFY(write_file(install.env.install_dir() + "/Kelvora", "the running program"));
    // Any returned message means that removing the folder failed; here it always fails, as it does
    // while the program is running.
    install.rig.context.remove_folder = [](const QString& path) {
        return std::optional<QString>(QStringLiteral("Device or resource busy: ") + path);
    };
    // Only one answer is queued, because the run stops before the start offer; problems() staying
    // empty confirms that nothing else was asked.
    install.rig.dialogs.answer_yes_no(true);
    run_install_mode(install.rig.context, install.resources);

    const auto errors = install.rig.dialogs.events_of("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].title, QStringLiteral("インストールエラー"));
    QCOMPARE(errors[0].text, kFailed +
                                 QStringLiteral("旧バージョンのファイルを置き換えられませんでした。\nMURELO "
                                                "顧客管理を終了してから、もう一度セットアップしてください。\n\n"
                                                "Device or resource busy: ") +
                                 install.env.install_dir());
    // The existing program is left untouched, and neither the registry nor the desktop shortcut
    // was created.
    QCOMPARE(read_file(install.env.install_dir() + "/Kelvora"), QByteArray("the running program"));
    QVERIFY(!QFileInfo::exists(install.env.registry_root()));
    QVERIFY(!QFileInfo::exists(install.env.desktop()));
    QCOMPARE(install.rig.dialogs.problems(), QString());
}

void TestInstaller::failure_stops_the_installation_data() {
    // Each row puts a file where the installer needs a folder. The install-folder row fails before
    // anything is copied, while the registry row fails after the copy, which pins the order: copy
    // first, then the registry key.
    QTest::addColumn<QString>("blocked");  // made a file where a folder must be
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("copied");
    QTest::newRow("install folder") << "local/Programs" << "フォルダを作成できませんでした: " << false;
    QTest::newRow("registry") << "config/kelvora-registry" << "レジストリキーを作成できませんでした: " << true;
}

void TestInstaller::failure_stops_the_installation() {
    QFETCH(QString, blocked);
    QFETCH(QString, cause);
    QFETCH(bool, copied);
    Install install;
    QVERIFY(write_file(install.env.path(blocked), "a file"));
    install.rig.dialogs.answer_yes_no(true);
    run_install_mode(install.rig.context, install.resources);

    const auto errors = install.rig.dialogs.events_of("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].title, QStringLiteral("インストールエラー"));
    QVERIFY2(errors[0].text.startsWith(kFailed + cause), qPrintable(errors[0].text));
    // Shortcuts come after the registry key, so they are also absent.
    QCOMPARE(install.rig.dialogs.events().size(), 2);  // the question, the error: no completion
    // It stops after the failed step, leaving what was done.
    QCOMPARE(QFileInfo::exists(install.env.install_dir() + "/Kelvora_Uninstall"), copied);
    QCOMPARE(install.rig.registry.read_values(kUninstallKey), std::nullopt);
    QVERIFY(!QFileInfo::exists(install.env.desktop()));
}

void TestInstaller::payload_without_the_program() {
    Install install;
    QVERIFY(QFile::remove(install.env.path("res/payload/Kelvora/Kelvora")));
    const QStringList before = tree(install.env.root());
    // Calls do_install directly, so no question is asked. The missing program is caught before any
    // file changes.
    do_install(install.rig.context, install.resources);
    const auto events = install.rig.dialogs.events();
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].kind, QStringLiteral("error"));
    QCOMPARE(events[0].title, QStringLiteral("インストールエラー"));
    QCOMPARE(events[0].text, QStringLiteral("インストール用のMURELO 顧客管理ファイルが見つかりません。"));
    QCOMPARE(tree(install.env.root()), before);
}

void TestInstaller::shortcut_folders_data() {
    // Written to the config folder, which XDG_CONFIG_HOME points at. An empty value leaves the
    // default desktop folder in place.
    QTest::addColumn<QByteArray>("user_dirs");  // the user's user-dirs.dirs
    QTest::addColumn<QString>("desktop");       // where the desktop shortcut goes, "" when nowhere
    QTest::newRow("default") << QByteArray() << "home/Desktop";
    QTest::newRow("redirected") << QByteArray("XDG_DESKTOP_DIR=\"$HOME/OneDrive/デスクトップ\"\n")
                                << "home/OneDrive/デスクトップ";
    QTest::newRow("blocked by a file") << QByteArray("XDG_DESKTOP_DIR=\"$HOME/blocked\"\n") << "";
}

void TestInstaller::shortcut_folders() {
    QFETCH(QByteArray, user_dirs);
    QFETCH(QString, desktop);
    Install install;
    if (!user_dirs.isEmpty()) QVERIFY(write_file(install.env.path("config/user-dirs.dirs"), user_dirs));
    // The blocking file exists in every row, but only the third row points the desktop folder at
    // it.
    QVERIFY(write_file(install.env.path("home/blocked"), "a file, not a folder"));
    install.run();

    const QString link = QStringLiteral("/MURELO 顧客管理.desktop");
    const auto warnings = install.rig.dialogs.events_of("warning");
    if (desktop.isEmpty()) {
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0].title, QStringLiteral("インストール完了（ショートカット警告）"));
        QCOMPARE(warnings[0].text,
                 QStringLiteral("MURELO 顧客管理はインストールされました。\nWindowsの［設定］→［アプリ］から"
                                "アンインストールできます。\n\nただし、一部ショートカットを作成できませんでした。\n\n"
                                "デスクトップショートカット: フォルダを作成できませんでした: ") +
                     install.env.path("home/blocked"));
        // Still installed, and the completion question follows the warning.
        QCOMPARE(install.rig.dialogs.events().last().text, kCompletion);
        QVERIFY(install.rig.registry.read_values(kUninstallKey));
    } else {
        QCOMPARE(warnings.size(), 0);
        // The desktop shortcut must be executable. The default desktop gets one only when it is
        // the folder in use.
        QVERIFY(QFileInfo(install.env.path(desktop) + link).isExecutable());
        QCOMPARE(QFileInfo::exists(install.env.desktop() + link), desktop == "home/Desktop");
    }
    // Menu shortcuts are made in every row, whatever happens to the desktop one.
    QVERIFY(QFileInfo::exists(install.env.menu() + link));
    QVERIFY(QFileInfo::exists(install.env.menu() + "/MURELO 顧客管理のアンインストール.desktop"));
}

void TestInstaller::starting_the_program_data() {
    QTest::addColumn<bool>("executable");
    QTest::newRow("started") << true;
    QTest::newRow("cannot start") << false;
}

void TestInstaller::starting_the_program() {
    QFETCH(bool, executable);
    Install install(executable);
    // Answers yes to the start offer.
    install.run(true);
    const QString started = install.env.path("home/started");
    const auto warnings = install.rig.dialogs.events_of("warning");
    if (executable) {
        // The program runs on its own, so the test polls for up to 10 s until the marker file
        // appears. Its content proves that it ran in the install folder.
        QTRY_VERIFY_WITH_TIMEOUT(!read_file(started).isEmpty(), 10000);
        QCOMPARE(QString::fromUtf8(read_file(started)).trimmed(), install.env.install_dir());
        QCOMPARE(warnings.size(), 0);
    } else {
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0].title, QStringLiteral("起動エラー"));
        QVERIFY2(warnings[0].text.startsWith(install.env.install_dir() + "/Kelvora を起動できませんでした。"),
                 qPrintable(warnings[0].text));
        // A failed start is only a warning; the registration stays in place.
        QVERIFY(install.rig.registry.read_values(kUninstallKey));  // the installation stays complete
    }
}

void TestInstaller::waits_for_a_previous_cleanup() {
    Install install;
    // While this file exists the installer treats an earlier uninstall cleanup as still running.
    // The thread removes it after 700 ms.
    const QString script = install.env.temp() + "/kelvora_uninstall_cleanup.sh";
    QVERIFY(write_file(script, "sleep 2"));
    std::thread cleanup([script] {
        std::this_thread::sleep_for(700ms);
        QFile::remove(script);
    });
    QElapsedTimer timer;
    timer.start();
    install.run();
    const qint64 waited = timer.elapsed();
    // Joined before the checks so that the thread never outlives the test. The 650 ms lower bound
    // leaves slack for timer granularity.
    cleanup.join();
    QVERIFY2(waited >= 650, qPrintable(QString::number(waited)));
    QVERIFY(QFileInfo::exists(install.env.install_dir() + "/Kelvora"));
}

void TestInstaller::cleanup_wait_is_bounded() {
    InstallerEnvironment env;
    LinuxDesktopShell shell;
    // The script is never removed, so only the 400 ms limit can end the wait. The 3000 ms upper
    // bound catches a wait that ignores that limit.
    QVERIFY(write_file(shell.cleanup_script_path(), "left behind"));
    QVERIFY(shell.cleanup_script_path().startsWith(env.temp()));
    QElapsedTimer timer;
    timer.start();
    wait_for_previous_uninstall_cleanup(shell, 400ms);
    QVERIFY2(timer.elapsed() >= 400 && timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
}

void TestInstaller::carried_resources_round_trip() {
    InstallerEnvironment env;
    make_payload(env.path("res"));
    const QString stub = env.path("stub");
    QVERIFY(write_file(stub, QByteArray(3000, 's')));
    const QString bundle = env.path("Kelvora_Setup");
    // The bundle is the stub followed by the contents of res, so it must start with the stub's
    // 3000 bytes.
    write_bundle(stub, env.path("res"), bundle);
    QVERIFY(QFileInfo(bundle).isExecutable());
    QVERIFY(read_file(bundle).startsWith(read_file(stub)));

    QString extracted;
    {
        InstallerResources resources(bundle);
        const QString payload = resources.resource_path("payload/Kelvora");
        QVERIFY(payload.startsWith(env.temp()));
        QCOMPARE(tree(payload), (QStringList{"Kelvora", "runtime/", "runtime/qt.conf"}));
        QCOMPARE(read_file(payload + "/Kelvora"), read_file(env.path("res/payload/Kelvora/Kelvora")));
        QVERIFY(QFileInfo(payload + "/Kelvora").isExecutable());
        // A second lookup returns the same path, so the extraction happens only once.
        QCOMPARE(resources.resource_path("payload/Kelvora"), payload);  // extracted once
        // Keeps the folder above the extracted program so the test can check that it is removed
        // when resources goes out of scope.
        extracted = QFileInfo(payload).absolutePath();
    }
    QVERIFY(!QFileInfo::exists(extracted));
    // A program without resources finds them beside itself.
    InstallerResources plain(stub);
    // A stub with nothing appended resolves resources beside itself and extracts nothing into the
    // temporary folder.
    QCOMPARE(plain.resource_path("payload/Kelvora"), env.path("payload/Kelvora"));
    QCOMPARE(tree(env.temp()), QStringList());
}

void TestInstaller::damaged_resources_are_refused_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    // A stored path that would leave the extraction folder.
    QTest::newRow("path outside") << QByteArray("payload/Kelvora/Kelvora") << QByteArray("../../../../../_Kelvora");
    QTest::newRow("absolute path") << QByteArray("payload/Kelvora/Kelvora") << QByteArray("/tmp/kelvora/xx/Kelvora");
    // A file longer than the bundle.
    QTest::newRow("size beyond the end") << QByteArray("#!/bin/sh") << QByteArray();
}

void TestInstaller::damaged_resources_are_refused() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    InstallerEnvironment env;
    make_payload(env.path("res"));
    QVERIFY(write_file(env.path("stub"), "stub"));
    write_bundle(env.path("stub"), env.path("res"), env.path("bundle"));
    QByteArray bytes = read_file(env.path("bundle"));
    const qsizetype at = bytes.indexOf(from);
    QVERIFY(at > 0);
    if (to.isEmpty()) {
        // Raises the stored size so the file appears to run past the end of the bundle.
        bytes[at - 1] = char(0x7F);  // the size's top byte
    } else {
        QCOMPARE(to.size(), from.size());
        bytes.replace(at, from.size(), to);
    }
    QVERIFY(write_file(env.path("bundle"), bytes));
    // Extraction must throw, and the two checks below confirm it wrote nothing outside the output
    // folder.
    QVERIFY_THROWS_EXCEPTION(AppError, extract_resources(env.path("bundle"), env.path("out")));
    QVERIFY(!QFileInfo::exists("/tmp/kelvora/xx/Kelvora"));
    QVERIFY(!QFileInfo::exists(QDir::cleanPath(env.path("out") + "/../../../../../_Kelvora")));
}

void TestInstaller::damaged_program_leaves_the_installation_as_it_was() {
    Install install;
    // A program of some size, carried in the installer; a working installation already in place.
    QByteArray program(64 * 1024, '\0');
    // Fills 64 KiB with a varied byte pattern, which indexOf later locates inside the bundle.
    for (int i = 0; i < program.size(); ++i)
        program[i] = char(i * 7 + i / 251);
    QVERIFY(write_file(install.env.path("res/payload/Kelvora/Kelvora"), program));
    const QString bundle = install.env.path("Kelvora_Setup");
    QVERIFY(write_file(install.env.path("stub"), QByteArray(3000, 's')));
    write_bundle(install.env.path("stub"), install.env.path("res"), bundle);
    QVERIFY(write_file(install.env.install_dir() + "/Kelvora", "the working program"));
    const QStringList before = tree(install.env.root());

    // 256 bytes inverted in the middle of the carried program.
    QByteArray bytes = read_file(bundle);
    // The midpoint of the carried copy. If indexOf returned -1, `at` would be 32767, and a match
    // at 0 would give 32768, so the check below requires a match at offset 1 or later.
    const qsizetype at = bytes.indexOf(program) + program.size() / 2;
    QVERIFY(at > program.size() / 2);
    // Flips 256 bytes, leaving the size unchanged so that only the content check can notice the
    // damage.
    for (qsizetype i = at; i < at + 256; ++i)
        bytes[i] = char(~bytes[i]);
    QVERIFY(write_file(bundle, bytes));

    InstallerResources resources(bundle);
    // The error text must name this bundle, in native separators.
    install.rig.context.program_path = bundle;
    install.rig.dialogs.answer_yes_no(true);
    run_install_mode(install.rig.context, resources);

    const auto errors = install.rig.dialogs.events_of("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].title, QStringLiteral("インストールエラー"));
    QCOMPARE(errors[0].text, kFailed + QStringLiteral("インストーラーのファイルが壊れています: ") +
                                 QDir::toNativeSeparators(bundle));
    QCOMPARE(install.rig.dialogs.events().size(), 2);  // the question, the error
    // The whole root, the temporary folder included, matches the earlier listing, so the damage
    // was caught before anything was written.
    QCOMPARE(tree(install.env.root()), before);
    QCOMPARE(read_file(install.env.install_dir() + "/Kelvora"), QByteArray("the working program"));
    QCOMPARE(install.rig.registry.read_values(kUninstallKey), std::nullopt);
}

void TestInstaller::uninstall_switch_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("uninstall");
    // Argument 0 is the program name and is never taken as the switch, and the match is
    // case-sensitive.
    QTest::newRow("none") << QStringList{"Kelvora_Setup"} << false;
    QTest::newRow("alone") << QStringList{"Kelvora_Uninstall", "--uninstall"} << true;
    QTest::newRow("among others") << QStringList{"Kelvora_Uninstall", "-x", "--uninstall", "y"} << true;
    QTest::newRow("other case") << QStringList{"Kelvora_Uninstall", "--Uninstall"} << false;
    QTest::newRow("program name") << QStringList{"--uninstall"} << false;
}

void TestInstaller::uninstall_switch() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, uninstall);
    QCOMPARE(wants_uninstall(arguments), uninstall);
}

void TestInstaller::locations_data() {
    QTest::addColumn<QString>("local");         // LOCALAPPDATA, "-" for unset
    QTest::addColumn<QString>("data_home");     // XDG_DATA_HOME, "-" for unset
    QTest::addColumn<QString>("profile");       // USERPROFILE, "-" for unset
    QTest::addColumn<QString>("roaming");       // APPDATA, "-" for unset
    QTest::addColumn<QString>("install");
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("start_menu");
    // Rows are paths relative to the root. The install folder comes from LOCALAPPDATA, then
    // XDG_DATA_HOME, then home/.local/share. The desktop comes from USERPROFILE, else home. The
    // start menu comes from APPDATA, else home/AppData/Roaming.
    QTest::newRow("LOCALAPPDATA") << "L" << "X" << "-" << "-" << "L/Programs/Kelvora" << "home/Desktop"
                                  << "home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs";
    QTest::newRow("XDG data home") << "-" << "X" << "P" << "R" << "X/Programs/Kelvora" << "P/Desktop"
                                   << "R/Microsoft/Windows/Start Menu/Programs";
    QTest::newRow("neither") << "-" << "-" << "-" << "-" << "home/.local/share/Programs/Kelvora" << "home/Desktop"
                             << "home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs";
}

void TestInstaller::locations() {
    QFETCH(QString, local);
    QFETCH(QString, data_home);
    QFETCH(QString, profile);
    QFETCH(QString, roaming);
    InstallerEnvironment env;
    // "-" unsets the variable; any other value becomes a path under the root, overriding what the
    // constructor set.
    const auto set = [&](const char* name, const QString& value) {
        env.set(name, value == "-" ? std::nullopt : std::optional<QString>(env.path(value)));
    };
    set("LOCALAPPDATA", local);
    set("XDG_DATA_HOME", data_home);
    set("USERPROFILE", profile);
    set("APPDATA", roaming);
    // With no folders from the shell, the desktop and start menu results depend only on the
    // variables.
    FolderlessShell shell;
    QFETCH(QString, install);
    QFETCH(QString, desktop);
    QFETCH(QString, start_menu);
    QCOMPARE(install_dir(), env.path(install));
    QCOMPARE(desktop_dir(shell), env.path(desktop));
    QCOMPARE(start_menu_dir(shell), env.path(start_menu));
    // The application's data folder is the application's own.
    QCOMPARE(app_data_dir(), env.path(local != "-" ? "L/Kelvora" : data_home != "-" ? "X/Kelvora"
                                                                                   : "home/.local/share/Kelvora"));
}

// No GUI application is created; every dialog goes through the scripted ones.
QTEST_GUILESS_MAIN(TestInstaller)
#include "tst_installer.moc"
