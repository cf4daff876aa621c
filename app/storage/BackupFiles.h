#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>

namespace kelvora {

class Fernet;

// "kelvora_{YYYYMMDD_HHMMSS}.enc" for a local time.
QString backup_file_name(const QDateTime& when);

// Every file in `folder` named "kelvora_*.enc", newest modification first (ties by name, newest
// name first). Nothing is created; a missing folder gives an empty list.
QList<QFileInfo> backup_files(const QString& folder);

class Settings;

// keep_backups as a whole number, 30 when absent or unreadable, never below 1: the backup just
// written always stays, whatever a hand-edited file says.
qint64 kept_backups(const Settings& settings);

// Deletes the oldest backups beyond `keep`; files that resist are skipped. The files named in
// `kept` (the backups the caller has just written) always stay, whatever their time stamps say,
// and count first against `keep`; the others stay newest first while room is left.
void trim_backups(const QString& folder, qint64 keep, const QStringList& kept = {});

// How long a backup waits for a free name before the write fails.
inline constexpr std::chrono::seconds BACKUP_NAME_WAIT{5};

// Encrypts the whole of `source` into a new backup "kelvora_{stamp}.enc" in `folder` (created when
// missing), stamped with the time its name is taken. An existing file is never replaced: while
// the name of the current second is taken, the write waits for the next second, and fails with
// AppError once BACKUP_NAME_WAIT has passed. Returns the new backup's path. The encryption goes
// through "{name}.{temporary_tag}.tmp" (the process id when no tag is given).
QString write_new_backup(const Fernet& fernet, const QString& source, const QString& folder,
                         const QString& temporary_tag = {});
// The same for a file that is encrypted already (another PC's store, say): its bytes as they are.
// `fingerprint`, when given, receives file_fingerprint of the bytes copied.
QString copy_to_new_backup(const QString& encrypted, const QString& folder, const QString& temporary_tag = {},
                           QString* fingerprint = nullptr);

// Size as the backup list shows it: from 1,048,576 bytes MiB with one decimal and " MB", below
// that KiB as a whole number and " KB"; exact halves go to the even neighbour.
QString backup_size_text(qint64 bytes);

}  // namespace kelvora
