// kelvora-cli backup: a timestamped encrypted backup of the store as it is now. The store is
// decrypted and checked in a private temporary folder first, so a damaged store never becomes a
// backup; then the backups are trimmed as after any backup. The new backup never replaces another
// one, and a killed run leaves only files of its own that the next run removes.
#include "CliCommand.h"
#include "CliWorkFolder.h"
#include "StoreAccess.h"
#include "StoreCommands.h"

#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/FileError.h"
#include "storage/BackupFiles.h"
#include "storage/EncryptedFile.h"

#include <QDir>
#include <QFile>

namespace kelvora::cli {

int run_backup(const QStringList& arguments) {
    QStringList args = arguments;
    const bool force = take_flag(args, QStringLiteral("--force"));
    const StoreAccess access = open_store_access(args);
    expect_no_more(args);
    CliWorkFolder::remove_leftovers(access.folder);
    if (QFile::exists(access.folder.lock) && !force) {
        throw AppError(
            QStringLiteral("OneDrive側に『使用中.lock』があります。顧客管理が起動中の可能性があるため、"
                           "バックアップを作成しませんでした。\n"
                           "起動していないことを確認できている場合だけ --force を付けて実行してください。"));
    }
    const Unlocked unlocked = unlock_store(access);
    const Fernet fernet = data_fernet(unlocked.password, unlocked.record);

    const CliWorkFolder work;
    const QString plain = work.file(QStringLiteral("backup.db"));
    decrypt_database_file(fernet, access.folder.enc, plain, work.file(QStringLiteral("backup.tmp")));

    const QString target = write_new_backup(fernet, plain, access.folder.backup_dir, work.tag());
    trim_backups(access.folder.backup_dir, kept_backups(access.settings), {target});
    print_out(QStringLiteral("バックアップを作成しました: %1\n").arg(QDir::toNativeSeparators(target)));
    return 0;
}

}  // namespace kelvora::cli
