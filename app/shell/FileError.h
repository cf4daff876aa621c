#pragma once

#include "shell/AppError.h"

#include <QDir>
#include <QFileDevice>
#include <QIODevice>

namespace kelvora {

// Messages for failed file operations: what failed in Japanese, the file, the system's reason.
inline AppError file_read_error(const QString& path, const QString& reason) {
    return AppError(QStringLiteral("ファイルを読み込めませんでした。\n%1\n%2")
                        .arg(QDir::toNativeSeparators(path), reason));
}

inline AppError file_write_error(const QString& path, const QString& reason) {
    return AppError(QStringLiteral("ファイルを書き込めませんでした。\n%1\n%2")
                        .arg(QDir::toNativeSeparators(path), reason));
}

// Creates the folder with its parents; existing is fine.
inline void ensure_folder(const QString& path) {
    if (!QDir().mkpath(path)) {
        throw AppError(
            QStringLiteral("フォルダを作成できませんでした: %1").arg(QDir::toNativeSeparators(path)));
    }
}

// The file name of a device when it is a file, else its object name (a device reading a file
// through another carries the file's name there).
inline QString device_name(const QIODevice& device) {
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return file ? file->fileName() : device.objectName();
}

}  // namespace kelvora
