#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

namespace kelvora {

// "kelvora_{YYYYMMDD_HHMMSS}.enc" for a local time.
QString backup_file_name(const QDateTime& when);

// Every file in `folder` named "kelvora_*.enc", newest modification first (ties by name, newest
// name first). Nothing is created; a missing folder gives an empty list.
QList<QFileInfo> backup_files(const QString& folder);

class Settings;

// keep_backups as a whole number, 30 when absent or unreadable, never below 1: the backup just
// written always stays, whatever a hand-edited file says.
qint64 kept_backups(const Settings& settings);

// Deletes every backup after the first `keep`, newest first; files that resist are skipped.
// The `kept` files count as the newest whatever their time stamps say, so they always stay.
void trim_backups(const QString& folder, qint64 keep, const QStringList& kept = {});

// Size as the backup list shows it: from 1,048,576 bytes MiB with one decimal and " MB", below
// that KiB as a whole number and " KB"; exact halves go to the even neighbour.
QString backup_size_text(qint64 bytes);

}  // namespace kelvora
