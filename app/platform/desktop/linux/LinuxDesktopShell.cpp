/*
 * Implements the desktop with freedesktop conventions. Shortcuts are desktop entry files, folders
 * come from QStandardPaths, and programs, the menu refresh and the cleanup script run through
 * QProcess. Entry and script texts come from desktop_entry_text and cleanup_sh_script. Both are
 * written by write_text, which saves atomically and then sets permissions. Only notify_shell waits
 * for what it starts, and at most kNotifyTimeout before it kills it.
 */
#include "platform/desktop/linux/LinuxDesktopShell.h"

#include "platform/desktop/linux/CleanupShScript.h"
#include "platform/desktop/linux/DesktopEntry.h"
#include "shell/AppError.h"
#include "shell/Constants.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <chrono>

namespace kelvora {

namespace {

// Launchers on the desktop must be executable to be started by a double click.
constexpr QFileDevice::Permissions kEntryPermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                       QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                       QFileDevice::ExeOther;
// A slower update-desktop-database is killed rather than waited for further.
constexpr std::chrono::seconds kNotifyTimeout{5};

void write_text(const QString& path, const QString& text, QFileDevice::Permissions permissions) {
    const QByteArray bytes = text.toUtf8();
    QSaveFile file(path);
    // Permissions are set only once commit has put the file at `path`. Any failing step, the
    // permissions included, throws with the file's error text.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit() ||
        !QFile::setPermissions(path, permissions)) {
        throw AppError(QStringLiteral("ファイルを書き込めませんでした: %1\n%2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

QString applications_dir() {
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
}

}  // namespace

std::optional<QString> LinuxDesktopShell::shell_folder(int csidl) const {
    QString folder;
    if (csidl == CSIDL_DESKTOP_DIRECTORY) {
        // XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop.
        folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    } else if (csidl == CSIDL_START_MENU_PROGRAMS) {
        folder = applications_dir();
    }
    // An unknown CSIDL number, or a location Qt cannot determine, leaves folder empty and gives
    // nullopt.
    if (folder.isEmpty()) return std::nullopt;
    return folder;
}

QString LinuxDesktopShell::shortcut_file_name(const QString& name) const {
    return name + QStringLiteral(".desktop");
}

void LinuxDesktopShell::make_shortcut(const QString& link, const QString& target, const QString& working_dir,
                                      const QString& arguments) {
    // The menu and the desktop show the entry's name, which on Windows is the link's file name.
    const QString name = QFileInfo(link).completeBaseName();
    // Example: the link ".../My.App.desktop" gives the name "My.App", since completeBaseName
    // strips only the last suffix.
    write_text(link, desktop_entry_text(name, APP_NAME, target, working_dir, arguments), kEntryPermissions);
}

void LinuxDesktopShell::notify_shell() {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    const QString menu = applications_dir();
    // Without the tool or the applications folder there is nothing to refresh, so the method
    // returns quietly and never throws.
    if (tool.isEmpty() || !QFileInfo(menu).isDir()) return;
    QProcess process;
    // The tool's messages are discarded.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(tool, {menu});
    if (!process.waitForFinished(int(std::chrono::milliseconds(kNotifyTimeout).count()))) {
        process.kill();
        // After kill, the process is waited for again so it has ended before QProcess is
        // destroyed.
        process.waitForFinished();
    }
}

void LinuxDesktopShell::start_program(const QString& program, const QStringList& arguments,
                                      const QString& working_dir) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(working_dir);
    if (!process.startDetached()) {
        QString reason = process.errorString();
        // Qt may give no useful reason for a failed detached start. The file's own state then
        // supplies it: missing, not executable, or no extra text.
        if (reason.isEmpty() || reason == QStringLiteral("Unknown error")) {
            const QFileInfo info(program);
            reason = !info.exists()           ? QStringLiteral("ファイルがありません。")
                     : !info.isExecutable() ? QStringLiteral("実行できるファイルではありません。")
                                            : QString();
        }
        // trimmed drops the trailing line break when the reason is empty.
        throw AppError(QStringLiteral("%1 を起動できませんでした。\n%2")
                           .arg(QDir::toNativeSeparators(program), reason)
                           .trimmed());
    }
}

QString LinuxDesktopShell::cleanup_script_path() const {
    return QDir(QDir::tempPath()).filePath(CLEANUP_SCRIPT_STEM + QStringLiteral(".sh"));
}

void LinuxDesktopShell::start_cleanup_script(const QString& program, const QString& install_dir) {
    const QString script = cleanup_script_path();
    // Owner read and write suffice, because the script is passed to /bin/sh as an argument rather
    // than executed itself.
    write_text(script, cleanup_sh_script(program, install_dir), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Detached and with no inherited output, so that it outlives this process without holding
    // on to whatever started the uninstaller.
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({script});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        throw AppError(QStringLiteral("後片付けのスクリプトを起動できませんでした。\n%1").arg(process.errorString()));
    }
}

std::unique_ptr<DesktopShell> system_desktop_shell() {
    return std::make_unique<LinuxDesktopShell>();
}

}  // namespace kelvora
