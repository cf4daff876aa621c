// The built installer, run as a user would run it in a fresh home folder: install, start the
// installed program through its first run to the main window and close it, then uninstall with
// both options. The window driver plugin (driver/WindowDriver.cpp) answers every window.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

namespace {

// Filled by reap_orphans. count covers only children that ended by themselves, not ones it had to
// kill.
struct Orphans {
    int count = 0;
    int failed = 0;  // ended with another status than 0
    // Set to false when the time limit passed while children were still running.
    bool all_ended = true;
};

// Programs started detached (the installed program, the cleanup script) are re-parented to this
// process, a child subreaper: waits until every one has ended, at most `limit`, and kills (by
// process id) any left after that.
Orphans reap_orphans(std::chrono::milliseconds limit) {
    Orphans orphans;
    QElapsedTimer timer;
    timer.start();
    while (true) {
        int status = 0;
        // With -1 and WNOHANG, any ended child is collected without blocking. The call returns 0
        // while children still run and a pid when one has ended.
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            ++orphans.count;
            // A child ended by a signal counts as failed, just like one that exits with a nonzero
            // code.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++orphans.failed;
            // Loops straight back so that several finished children are drained before the next
            // sleep.
            continue;
        }
        // ECHILD means no children remain at all, which is the only return where all_ended stays
        // true.
        if (pid < 0 && errno == ECHILD) return orphans;
        // The limit is compared in milliseconds, and the loop polls every 20 ms.
        if (timer.elapsed() > limit.count()) break;
        QThread::msleep(20);
    }
    orphans.all_ended = false;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric) continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // A stat line looks like "4321 (app) S 999 …". The text after ')' is trimmed and split
        // into ["S","999",…], so fields[1] is the parent pid, 999.
        const QList<QByteArray> fields = stat.readAll().split(')').value(1).trimmed().split(' ');
        if (fields.value(1).toInt() == getpid()) {
            // Each process still parented here is killed and then waited on by pid, so it is
            // neither counted nor left behind.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    return orphans;
}

// Paths come back relative to root, include hidden entries, and are sorted so that comparisons do
// not depend on directory order.
QStringList entries_below(const QString& root, QDir::Filters filters) {
    QStringList out;
    QDirIterator it(root, filters | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

}  // namespace

class TestInstallerEndToEnd : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void install_run_uninstall();

  private:
    void write_rules(const QString& app, const QStringList& lines);
    QStringList report() const;
    int run(const QString& program, const QStringList& args, const QString& name);

    // Holds home, tmp, runtime, rules, cache, the driver report and each run's .out/.err files,
    // and is removed when the test object is destroyed.
    QTemporaryDir root_;
    QProcessEnvironment env_;
};

void TestInstallerEndToEnd::initTestCase() {
    // Must run before any child starts. Descendants whose parent exits are then re-parented to
    // this process, which lets waitpid in reap_orphans see detached programs.
    QVERIFY(prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    QVERIFY(root_.isValid());
    const QString home = root_.filePath("home");
    for (const char* dir : {"home", "tmp", "runtime", "rules", "cache"}) QVERIFY(QDir().mkpath(root_.filePath(dir)));
    // Owner-only access on the runtime folder, as the XDG base directory rules require for
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(root_.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    env_ = QProcessEnvironment::systemEnvironment();
    // Drops variables that could point children at the real user's folders or a real display,
    // leaving the HOME and XDG values inserted below as the locations the children are given.
    for (const char* name : {"LOCALAPPDATA", "APPDATA", "USERPROFILE", "OneDrive", "OneDriveCommercial",
                             "OneDriveConsumer", "DISPLAY", "WAYLAND_DISPLAY"})
        env_.remove(name);
    env_.insert("HOME", home);
    env_.insert("XDG_DATA_HOME", home + "/.local/share");
    env_.insert("XDG_CONFIG_HOME", home + "/.config");
    env_.insert("XDG_CACHE_HOME", root_.filePath("cache"));
    env_.insert("XDG_RUNTIME_DIR", root_.filePath("runtime"));
    env_.insert("TMPDIR", root_.filePath("tmp"));
    env_.insert("COMPUTERNAME", "E2EPC");
    // Every child runs offscreen, loads the driver plugin, reads its answers from the rules folder
    // and appends what it saw to report.tsv.
    env_.insert("QT_QPA_PLATFORM", "offscreen");
    env_.insert("QT_PLUGIN_PATH", KELVORA_DRIVER_PLUGIN_DIR);
    env_.insert("QT_QPA_GENERIC_PLUGINS", "kelvoradriver");
    env_.insert("KELVORA_DRIVER_RULES", root_.filePath("rules"));
    env_.insert("KELVORA_DRIVER_REPORT", root_.filePath("report.tsv"));
}

// One file per application name, one rule per line. Each rule is a window title or class name
// followed by tab-separated actions applied in order. QVERIFY inside a void helper returns early
// on failure.
void TestInstallerEndToEnd::write_rules(const QString& app, const QStringList& lines) {
    QFile file(root_.filePath("rules/" + app + ".rules"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write((lines.join('\n') + '\n').toUtf8());
}

// A missing report gives an empty list. Each line holds tab-separated fields: application, class,
// title and status.
QStringList TestInstallerEndToEnd::report() const {
    QFile file(root_.filePath("report.tsv"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Windows that ask nothing (the uninstaller's root, its progress) may come and go unseen.
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    lines.removeIf([](const QString& line) { return line.endsWith("\tseen"); });
    return lines;
}

// Waits up to 120000 ms, that is two minutes. A timeout kills the process, and both a timeout and
// a crash return -1. Output and errors are kept as <name>.out and <name>.err.
int TestInstallerEndToEnd::run(const QString& program, const QStringList& args, const QString& name) {
    QProcess process;
    process.setProcessEnvironment(env_);
    process.setWorkingDirectory(root_.filePath("home"));
    process.setStandardOutputFile(root_.filePath(name + ".out"));
    process.setStandardErrorFile(root_.filePath(name + ".err"));
    process.start(program, args);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void TestInstallerEndToEnd::install_run_uninstall() {
    const QString home = root_.filePath("home");
    const QString install = home + "/.local/share/Programs/Kelvora";
    const QString app_dir = home + "/.local/share/Kelvora";
    const QString synced = home + "/OneDrive/顧客管理";

    write_rules("Kelvora_Setup", {"顧客管理システム セットアップ\tclick:はい", "インストール完了\tclick:はい"});
    write_rules("Kelvora", {"業種テンプレートの選択\tclick:このテンプレートで開始",
                            "kelvora::PasswordModeDialog\tclick:パスワードなしで使用する", "kelvora::App\tclose"});
    write_rules("Kelvora_Uninstall",
                {"kelvora::installer::UninstallOptionsDialog\tclick:顧客データ・バックアップ・写真・資料も完全に削除する"
                 "\tclick:アンインストール",
                 "顧客データ完全削除の確認\tclick:はい", "MURELO 顧客管理\tclick:OK"});

    // Install, and let the installed program run its first start to the main window and close.
    QCOMPARE(run(KELVORA_SETUP, {}, "setup"), 0);
    // Setup ends after starting the installed program detached. Through the subreaper, that
    // program is this process's only orphan.
    const Orphans app = reap_orphans(std::chrono::minutes(2));
    QVERIFY2(app.all_ended, "the installed program did not end");
    QCOMPARE(app.count, 1);
    QCOMPARE(app.failed, 0);
    QCOMPARE(report(), (QStringList{
                           "Kelvora_Setup\tQMessageBox\t顧客管理システム セットアップ\tdriven",
                           "Kelvora_Setup\tQMessageBox\tインストール完了\tdriven",
                           "Kelvora\tkelvora::BusinessTemplateDialog\t業種テンプレートの選択\tdriven",
                           "Kelvora\tkelvora::PasswordModeDialog\t初回起動設定\tdriven",
                           "Kelvora\tkelvora::App\tMURELO 顧客管理 Ver.2.7.39\tdriven",
                       }));
    QCOMPARE(entries_below(install, QDir::Files), (QStringList{"Kelvora", "Kelvora_Uninstall"}));
    QVERIFY(QFileInfo::exists(home + "/Desktop/MURELO 顧客管理.desktop"));
    QVERIFY(QFileInfo::exists(home + "/.local/share/applications/MURELO 顧客管理のアンインストール.desktop"));
    QVERIFY(QFileInfo::exists(home + "/.config/kelvora-registry/Software/Microsoft/Windows/CurrentVersion/Uninstall/"
                                     "MURELOKelvora/values.json"));
    // The program kept its data where the uninstaller will look for it.
    QVERIFY(QFileInfo::exists(synced + "/kelvora.enc"));
    QVERIFY(QFileInfo::exists(synced + "/auth.json"));
    QCOMPARE(QDir(synced + "/バックアップ").entryList(QDir::Files).size(), 1);
    QVERIFY(QFileInfo::exists(app_dir + "/settings.json"));
    QVERIFY(QFileInfo::exists(app_dir + "/auth.json"));

    // The user's own file in the synced folder.
    QFile own(synced + "/自分のメモ.txt");
    // write() returns the number of bytes written, 4 for "mine".
    QVERIFY(own.open(QIODevice::WriteOnly) && own.write("mine") == 4);
    own.close();

    // Uninstall with both options, started as the uninstall entry starts it.
    QCOMPARE(run(install + "/Kelvora_Uninstall", {"--uninstall"}, "uninstall"), 0);
    // The uninstaller has exited, yet its own file must still exist at this moment, so its removal
    // is left to the cleanup script.
    QVERIFY2(QFileInfo::exists(install + "/Kelvora_Uninstall"), "the uninstaller deleted itself while running");
    QElapsedTimer after_exit;
    after_exit.start();
    // Timed from the uninstaller's exit, so the window checked below covers only the cleanup
    // script's run.
    const Orphans cleanup = reap_orphans(std::chrono::seconds(20));
    QVERIFY2(cleanup.all_ended, "the cleanup script did not end");
    QCOMPARE(cleanup.count, 1);
    QCOMPARE(cleanup.failed, 0);
    // The cleanup script must finish no sooner than 1500 ms and before 10000 ms after the
    // uninstaller exits. The message shows the measured milliseconds.
    QVERIFY2(after_exit.elapsed() >= 1500 && after_exit.elapsed() < 10000, qPrintable(QString::number(after_exit.elapsed())));
    // The report keeps growing across runs, so mid(5) skips the five rows of the install phase.
    QCOMPARE(report().mid(5), (QStringList{
                                  "Kelvora_Uninstall\tkelvora::installer::UninstallOptionsDialog\tMURELO 顧客管理 - "
                                  "アンインストール\tdriven",
                                  "Kelvora_Uninstall\tkelvora::installer::TopmostMessageDialog\t顧客データ完全削除の確認\tdriven",
                                  "Kelvora_Uninstall\tkelvora::installer::TopmostMessageDialog\tMURELO 顧客管理\tdriven",
                              }));

    // Nothing of the program is left: only the user's own file, and folders of the home's layout.
    QCOMPARE(entries_below(home, QDir::Files | QDir::System), QStringList{"OneDrive/顧客管理/自分のメモ.txt"});
    // Every folder that remains is checked case-insensitively for the program's name.
    for (const QString& folder : entries_below(home, QDir::Dirs))
        QVERIFY2(!folder.contains("kelvora", Qt::CaseInsensitive), qPrintable(folder));
    // Everything written under TMPDIR must be gone as well.
    QCOMPARE(entries_below(root_.filePath("tmp"), QDir::AllEntries), QStringList());
}

// The test process itself needs no GUI, because every window runs in a child process under the
// driver plugin.
QTEST_GUILESS_MAIN(TestInstallerEndToEnd)
#include "tst_installer_end_to_end.moc"
