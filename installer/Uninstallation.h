#pragma once

#include "shell/Settings.h"

#include <QString>
#include <QStringList>

namespace kelvora {
class DesktopShell;
}

namespace kelvora::installer {

struct InstallerContext;

// Asks what to remove, removes it, says what was done and leaves the cleanup script behind.
void do_uninstall(InstallerContext& context);

// The application's settings file as it is, creating nothing; empty settings when it is missing,
// unreadable or no object.
Settings _load_saved_settings();

// The synced folder the application uses: onedrive_dir when it is a text that is not blank once
// trimmed, else the application's default.
QString customer_data_dir_from_settings(const Settings& settings);

// Deletes this PC's settings and password state from the application data folder (the user's
// own configuration document stays), then the folder's temporary and log files, then the
// folder's subfolders and the folder itself where they are empty. The names of what went.
QStringList _remove_local_device_state();

// Deletes the managed customer data: the working database's files in the application data
// folder, the store, the authentication record and the lock in `data_dir`, its backup, photo and
// attachment folders, and `data_dir` itself when nothing of the user's own is left in it. The
// paths of what went.
QStringList _delete_customer_data_completely(const QString& data_dir);

// Deletes every entry of the install folder except the running program; failures pass.
void _remove_program_files(const QString& install_dir, const QString& program);

// Leaves the cleanup script that deletes the running uninstaller after it has exited, with the
// then empty install folder. An uninstaller started from elsewhere (the original set-up file)
// is the user's own file: it stays, and the empty install folder is removed at once.
void schedule_self_cleanup(DesktopShell& shell, const QString& install_dir, const QString& program);

}  // namespace kelvora::installer
