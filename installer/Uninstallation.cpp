/*
 * Carries out the uninstallation the user chooses. do_uninstall reads the saved settings to find
 * the customer data folder, asks what to remove, asks again before deleting data, then works
 * behind a progress window. In order it deletes customer data, this PC's state, shortcuts and the
 * uninstall entry, and finally the program files. It reports the outcome and leaves the
 * self-cleanup. Each helper removes what it can and returns or ignores failures; only an exception
 * stops the sequence, and then an error is shown and the self-cleanup is not scheduled.
 */
#include "Uninstallation.h"

#include "FileTree.h"
#include "InstallLocations.h"
#include "InstallerConstants.h"
#include "InstallerContext.h"
#include "InstallerDialogs.h"
#include "Shortcuts.h"
#include "UninstallEntry.h"
#include "platform/desktop/DesktopShell.h"
#include "shell/AppError.h"
#include "shell/FileNames.h"
#include "shell/Locations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvora::installer {

namespace {

bool present(const QString& path) {
    const QFileInfo info(path);
    // isSymLink also counts a link whose target is gone, which exists() reports as absent.
    return info.exists() || info.isSymLink();
}

QString data_deletion_question(const QString& data_dir) {
    return QStringLiteral("顧客データ、バックアップ、写真・資料を完全に削除します。\n\n"
                          "この操作は元に戻せません。\n\n"
                          "削除対象の保存先：\n") +
           QDir::toNativeSeparators(data_dir) + QStringLiteral("\n\n本当に削除してアンインストールしますか？");
}

// True only when `path` lies directly in `folder`, not deeper, after links are resolved; a path
// that cannot be resolved gives false.
bool inside(const QString& path, const QString& folder) {
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString dir = QFileInfo(folder).canonicalFilePath();
    return !file.isEmpty() && !dir.isEmpty() && QFileInfo(file).absolutePath() == dir;
}

}  // namespace

Settings _load_saved_settings() {
    Settings settings;
    // Missing or unreadable settings leave the defaults of an empty Settings.
    if (std::optional<Settings::Json> saved = read_settings_object(SETTINGS_FILE()))
        settings.json() = std::move(*saved);
    return settings;
}

QString customer_data_dir_from_settings(const Settings& settings) {
    const Settings::Json* value = settings.find("onedrive_dir");
    if (value && value->is_string()) {
        // Surrounding blanks are trimmed, so a value of spaces falls back to the default folder.
        const QString folder = QString::fromStdString(value->get<std::string>()).trimmed();
        if (!folder.isEmpty()) return folder;
    }
    return default_onedrive_dir();
}

QStringList _remove_local_device_state() {
    const QString folder = app_data_dir();
    const QDir app(folder);
    QStringList names = {SETTINGS_FILE_NAME, AUTH_FILE_NAME, PASSWORD_RESET_PENDING_FILE_NAME,
                         INSTALLATION_FILE_NAME, RUNNING_LOCK_NAME};
#ifndef _WIN32
    // The data protection key file is deleted only outside Windows.
    names << DATA_PROTECTION_KEY_FILE_NAME;
#endif
    QStringList removed;
    for (const QString& name : names) {
        // Only files actually deleted are reported; missing ones are passed over.
        if (QFile::remove(app.filePath(name))) removed << name;
    }
    if (app.exists()) {
        const QFileInfoList leftovers = app.entryInfoList({QStringLiteral("*.log"), QStringLiteral("*.tmp")},
                                                          QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& file : leftovers) {
            if (QFile::remove(file.filePath())) removed << file.fileName();
        }
    }
    for (const QString& sub : {LOCAL_BACKUP_DIR_NAME, QStringLiteral("cache"), QStringLiteral("logs")}) {
        // rmdir removes only an empty folder, so a folder holding files stays.
        if (present(app.filePath(sub)) && QDir().rmdir(app.filePath(sub))) removed << sub;
    }
    // The application data folder goes last and only when everything in it has gone.
    if (app.exists() && QDir().rmdir(folder)) removed << QFileInfo(folder).fileName();
    return removed;
}

QStringList _delete_customer_data_completely(const QString& data_dir) {
    // The working database and its sidecar files live outside `data_dir`, so their full paths come
    // from their own functions.
    QStringList files = {LOCAL_DB()};
    for (const QString& suffix : LOCAL_DB_SIDECAR_SUFFIXES) files << LOCAL_DB() + suffix;
    files << BACKUP_WORK_DB() << UNSAVED_FLAG() << STORE_BASE() << MERGE_BASE_DB() << MERGE_OTHER_DB();
    const QDir data(data_dir);
    for (const QString& name : {ENCRYPTED_STORE_NAME, LOCAL_DB_NAME, AUTH_FILE_NAME, LOCK_FILE_NAME,
                                ENCRYPTED_STORE_TMP_NAME, AUTH_TMP_FILE_NAME})
        files << data.filePath(name);

    QStringList removed;
    for (const QString& file : files) {
        if (QFile::remove(file)) removed << file;
    }
    for (const QString& name : {SYNCED_BACKUP_DIR_NAME, ATTACHMENT_DIR_NAME, PHOTO_DIR_NAME}) {
        const QString folder = data.filePath(name);
        const QFileInfo info(folder);
        // Skips names that are neither folders nor links, so a plain file with such a name is
        // kept.
        if (!info.isDir() && !info.isSymLink()) continue;
        remove_tree(folder);
        // Success is judged by whether the path is gone, since remove_tree reports nothing here.
        if (!present(folder)) removed << folder;
    }
    // Removed only when empty: the user's own files keep it.
    if (QFileInfo(data_dir).isDir() && QDir().rmdir(data_dir)) removed << data_dir;
    return removed;
}

void _remove_program_files(const QString& install_dir, const QString& program) {
    const QString running = QFileInfo(program).canonicalFilePath();
    const QFileInfoList entries =
        QDir(install_dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        // When the program path cannot be resolved, nothing is skipped.
        if (!running.isEmpty() && entry.canonicalFilePath() == running) continue;
        remove_tree(entry.filePath());
    }
}

void schedule_self_cleanup(DesktopShell& shell, const QString& install_dir, const QString& program) {
    // Inside the install folder the running uninstaller cannot delete itself, so the script
    // removes it and the folder later.
    if (inside(program, install_dir)) {
        shell.start_cleanup_script(program, install_dir);
    } else {
        // Removes the install folder only if it is already empty.
        QDir().rmdir(install_dir);
    }
}

void do_uninstall(InstallerContext& context) {
    InstallerDialogs& dialogs = context.dialogs;
    const QString target = install_dir();
    const QString data_dir = customer_data_dir_from_settings(_load_saved_settings());

    const std::optional<UninstallOptions> options = dialogs.ask_uninstall_options(data_dir);
    // Cancelled: nothing has been changed.
    if (!options) return;
    // The second question defaults to いいえ, so Return alone never deletes customer data.
    if (options->delete_data &&
        !dialogs.ask_visible_guarded(QStringLiteral("顧客データ完全削除の確認"), data_deletion_question(data_dir), true))
        return;

    dialogs.open_progress();
    QStringList notes;
    try {
        if (options->delete_data) {
            dialogs.set_progress_text(QStringLiteral("顧客データ・バックアップ・写真・資料を削除しています…"));
            notes << (_delete_customer_data_completely(data_dir).isEmpty()
                          ? QStringLiteral("顧客データの削除対象は見つかりませんでした")
                          : QStringLiteral("顧客データも完全削除しました"));
        }
        // Deleting customer data always clears this PC's state as well, even when that box was
        // unchecked.
        if (options->remove_state || options->delete_data) {
            dialogs.set_progress_text(QStringLiteral("このPCの設定・認証情報を削除しています…"));
            _remove_local_device_state();
            notes << QStringLiteral("このPCの設定・起動パスワード関連・認証情報を削除しました");
        }
        dialogs.set_progress_text(QStringLiteral("ショートカットとWindowsの登録情報を削除しています…"));
        // Covers the current and the legacy shortcuts.
        for (const QString& link : shortcut_paths(context.shell).all()) remove_shortcut(link);
        unregister_uninstall(context.registry);
        notify_shell(context.shell);

        dialogs.set_progress_text(QStringLiteral("プログラム本体を削除しています…"));
        if (QFileInfo(target).isDir()) _remove_program_files(target, context.program_path);
        if (!options->delete_data) notes << QStringLiteral("顧客データと保存先側の暗号化情報は残しています");

        // The progress window is closed first so the final message is the only window left.
        dialogs.close_progress();
        QString message = QStringLiteral("アンインストールしました。");
        if (!notes.isEmpty()) message += QStringLiteral("\n\n・") + notes.join(QStringLiteral("\n・"));
        dialogs.show_visible(APP_NAME, message);
        // Runs after the message is dismissed, so the uninstaller stays present while the user
        // reads it.
        schedule_self_cleanup(context.shell, target, context.program_path);
    } catch (const std::exception& e) {
        // Steps already done stay done; the install folder and the uninstaller are left in place.
        dialogs.close_progress();
        dialogs.show_visible(QStringLiteral("アンインストールエラー"),
                             QStringLiteral("アンインストール中にエラーが発生しました。\n\n") + error_message(e), true);
    }
}

}  // namespace kelvora::installer
