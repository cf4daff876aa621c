/*
 * Holds the installer's file operations: deleting a whole tree, and copying a tree file by file
 * while keeping each file's modification and access times. Copy failures throw AppError, while
 * removal returns its failure as text.
 */
#include "FileTree.h"

#include "shell/AppError.h"
#include "shell/FsPath.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace kelvora::installer {

std::optional<QString> remove_tree(const QString& path) {
    std::error_code error;
    // The error_code overload reports instead of throwing. A path that does not exist removes
    // nothing and counts as success.
    std::filesystem::remove_all(to_fs_path(path), error);
    if (!error) return std::nullopt;
    return QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(error.message()), QDir::toNativeSeparators(path));
}

void copy_file_with_times(const QString& source, const QString& target) {
    QFile file(source);
    // QFile::copy fails when the target already exists, so an existing file is never overwritten.
    if (!file.copy(target)) {
        throw AppError(QStringLiteral("ファイルをコピーできませんでした: %1 → %2\n%3")
                           .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target),
                                file.errorString()));
    }
    // The time stamps matter less than the copy: a file system that keeps none is no failure.
    QFile copy(target);
    // The times are set through a read-only handle after the copy. If that handle cannot be
    // opened, the copy keeps whatever times it got.
    if (copy.open(QIODevice::ReadOnly)) {
        const QFileInfo info(source);
        copy.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
        copy.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
    }
}

void copy_tree(const QString& source, const QString& target) {
    const QDir from(source);
    QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Maps each entry to the same relative place, e.g. source/a/b.dll to target/a/b.dll.
        const QString copy = QDir(target).filePath(from.relativeFilePath(path));
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(copy))
                throw AppError(QStringLiteral("フォルダを作成できませんでした: %1").arg(QDir::toNativeSeparators(copy)));
        } else {
            // Each file makes its own parent folder, so it still lands if the iterator hands it
            // out before its folder's entry. A failure here shows up as a copy failure.
            QDir().mkpath(QFileInfo(copy).absolutePath());
            copy_file_with_times(path, copy);
        }
    }
}

}  // namespace kelvora::installer
