// The authentication record files of Storage: the shared copy in the synced folder and the local
// copy in the application data folder.
#include "storage/Storage.h"

#include "shell/AppError.h"
#include "shell/FileError.h"
#include "shell/FileNames.h"
#include "shell/Locations.h"
#include "shell/ReplacingFile.h"
#include "storage/AuthFiles.h"
#include "storage/SyncedFolder.h"

#include <QDir>
#include <QFile>

namespace kelvora {

std::optional<AuthRecord> Storage::_read_auth_file(const QString& path) {
    return read_auth_file(path);
}

std::optional<AuthRecord> Storage::load_auth() {
    ensure_folder(remote_dir_);
    return select_auth();
}

std::optional<AuthRecord> Storage::select_auth() const {
    return select_auth_record(SyncedFolder(remote_dir_));
}

void Storage::save_auth(const AuthRecord& record) {
    ensure_folder(remote_dir_);
    ensure_folder(APP_DIR());
    const QByteArray bytes = auth_file_bytes(record);

    QFile local(LOCAL_AUTH_FILE());
    if (!local.open(QIODevice::WriteOnly | QIODevice::Truncate) || local.write(bytes) != bytes.size() ||
        !local.flush()) {
        throw file_write_error(local.fileName(), local.errorString());
    }
    local.close();

    write_file_replacing(remote_auth_, QDir(remote_dir_).filePath(AUTH_TMP_FILE_NAME), bytes);
}

}  // namespace kelvora
