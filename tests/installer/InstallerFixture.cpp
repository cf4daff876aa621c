/*
 * Provides the test doubles and helpers that installer tests share. InstallerEnvironment points
 * the config, temporary and setup-program paths under the test root. ScriptedInstallerDialogs
 * appends an InstallerEvent for every call and answers questions from three queues, one each for
 * yes/no, uninstall options and visible prompts. RecordingShell keeps the cleanup request instead
 * of starting it. A test queues its answers first, runs the installer, then reads events(),
 * events_of() and problems().
 */
#include "InstallerFixture.h"

#include "shell/AppError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace kelvora::test {

// XDG_DATA_HOME, USERPROFILE and APPDATA are unset so that the location lookups cannot pick up the
// host's own values. With them unset, the install folder comes from LOCALAPPDATA.
InstallerEnvironment::InstallerEnvironment() {
    set("XDG_CONFIG_HOME", path(QStringLiteral("config")));
    set("XDG_DATA_HOME", std::nullopt);
    set("TMPDIR", temp());
    set("USERPROFILE", std::nullopt);
    set("APPDATA", std::nullopt);
    // TMPDIR now names this folder, so it must exist before anything writes temporary files there.
    QDir().mkpath(temp());
    // The installer copies this file as the uninstaller, so it needs real content to compare
    // against.
    write_file(setup_program(), QByteArray("installer program"));
}

// Keeps the recorded order and filters only by kind. An unknown kind gives an empty list.
QList<InstallerEvent> ScriptedInstallerDialogs::events_of(const QString& kind) const {
    QList<InstallerEvent> out;
    for (const InstallerEvent& e : events_) {
        if (e.kind == kind) out.append(e);
    }
    return out;
}

QString ScriptedInstallerDialogs::problems() const {
    QStringList all = problems_;
    // Leftover queued answers count as a problem too, so a test that compares problems() with an
    // empty string also catches questions that were never asked.
    if (!yes_no_.empty() || !options_.empty() || !visible_.empty()) all << QStringLiteral("unused answers");
    return all.join(u'\n');
}

bool ScriptedInstallerDialogs::ask_yes_no(const QString& title, const QString& text) {
    // The event is recorded before the queue is checked, so an unanswered question still shows up
    // in events().
    events_.append({QStringLiteral("yes_no"), title, text});
    if (yes_no_.empty()) {
        problems_ << QStringLiteral("unanswered: ") + title;
        return false;
    }
    const bool yes = yes_no_.front();
    yes_no_.pop_front();
    return yes;
}

void ScriptedInstallerDialogs::show_warning(const QString& title, const QString& text) {
    events_.append({QStringLiteral("warning"), title, text});
}

void ScriptedInstallerDialogs::show_error(const QString& title, const QString& text) {
    events_.append({QStringLiteral("error"), title, text});
}

// The title stays empty and the text carries the data folder handed to the dialog.
std::optional<installer::UninstallOptions> ScriptedInstallerDialogs::ask_uninstall_options(const QString& data_dir) {
    events_.append({QStringLiteral("options"), QString(), data_dir});
    if (options_.empty()) {
        problems_ << QStringLiteral("unanswered: options");
        return std::nullopt;
    }
    const auto options = options_.front();
    options_.pop_front();
    return options;
}

bool ScriptedInstallerDialogs::ask_visible_guarded(const QString& title, const QString& text, bool warning) {
    // Shares the visible_ queue with ask_visible and then relabels the event ask_visible has just
    // appended as the last one.
    const bool yes = ask_visible(title, text, warning);
    events_.last().kind = QStringLiteral("ask_visible_guarded");
    return yes;
}

bool ScriptedInstallerDialogs::ask_visible(const QString& title, const QString& text, bool warning) {
    events_.append({QStringLiteral("ask_visible"), title, text, warning});
    if (visible_.empty()) {
        problems_ << QStringLiteral("unanswered: ") + title;
        return false;
    }
    const bool yes = visible_.front();
    visible_.pop_front();
    return yes;
}

void ScriptedInstallerDialogs::show_visible(const QString& title, const QString& text, bool warning) {
    events_.append({QStringLiteral("show_visible"), title, text, warning});
}

void ScriptedInstallerDialogs::open_progress() {
    events_.append({QStringLiteral("progress_open"), {}, {}});
}

void ScriptedInstallerDialogs::set_progress_text(const QString& text) {
    events_.append({QStringLiteral("progress"), {}, text});
}

void ScriptedInstallerDialogs::close_progress() {
    events_.append({QStringLiteral("progress_close"), {}, {}});
}

void RecordingShell::start_cleanup_script(const QString& program, const QString& install_dir) {
    // Throws before recording, so a failed start leaves `cleanup` empty.
    if (!cleanup_failure.isEmpty()) throw AppError(cleanup_failure);
    cleanup = Cleanup{program, install_dir};
}

void make_payload(const QString& resources, bool executable) {
    const QString program = QDir(resources).filePath(QStringLiteral("payload/Kelvora/Kelvora"));
    // The script writes its working folder to $HOME/started, which lets tests check which folder
    // the installed program starts in.
    write_file(program, QByteArray("#!/bin/sh\npwd > \"$HOME/started\"\n"));
    // When `executable` is false, an empty flag set is ORed in, so the permissions stay as
    // write_file left them.
    QFile::setPermissions(program, QFile::permissions(program) |
                                       (executable ? QFileDevice::ExeOwner | QFileDevice::ExeUser
                                                   : QFileDevice::Permissions()));
    write_file(QDir(resources).filePath(QStringLiteral("payload/Kelvora/runtime/qt.conf")), QByteArray("[Paths]\n"));
}

QStringList tree(const QString& root) {
    QStringList entries;
    // Hidden and System are included so that dot files and special entries also appear in the
    // listing.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        // A symlink to a folder gets no trailing "/", so it reads like a file entry and is not
        // confused with a real folder.
        entries << base.relativeFilePath(path) + (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? "/" : "");
    }
    // Sorting makes the result independent of the directory iteration order.
    entries.sort();
    return entries;
}

}  // namespace kelvora::test
