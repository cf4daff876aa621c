/*
 * Replaces files so that readers see either the old contents or the complete new ones. Bytes go to
 * a temporary file and are flushed to disk. The temporary is then renamed over the target, or to a
 * new name only when that name is free. ReplacingFile owns the temporary: construct it, write,
 * then call commit or commit_as_new. Destroying it uncommitted closes the temporary and deletes it
 * unless keep_ is set. write_file_replacing runs that whole sequence for a single buffer.
 */
#include "shell/ReplacingFile.h"

#include "shell/FileError.h"
#include "shell/PathUtils.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#define NOMINMAX
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#endif

namespace kelvora {

namespace {

// strerror's text is in the C library's locale encoding, hence fromLocal8Bit.
QString system_reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifndef Q_OS_WIN
// After a rename, the folder's own entry list has to reach the disk too.
void sync_directory(const QString& dir) {
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: some file systems refuse it for folders
    ::close(fd);
}
#endif

}  // namespace

void flush_to_disk(QFileDevice& file) {
    // Qt's buffer first, then the operating system's cache, so the bytes are on disk before any
    // rename makes them visible.
    if (!file.flush()) throw file_write_error(file.fileName(), file.errorString());
#ifdef Q_OS_WIN
    const int rc = ::_commit(file.handle());
#else
    const int rc = ::fsync(file.handle());
#endif
    if (rc != 0) throw file_write_error(file.fileName(), system_reason(errno));
}

void rename_over(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    // WRITE_THROUGH returns only once the move has reached the disk; REPLACE_EXISTING lets an
    // existing target be overwritten in one step.
    if (!::MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw AppError(QStringLiteral("ファイルを置き換えられませんでした。\n%1\n%2")
                           .arg(QDir::toNativeSeparators(to), qt_error_string(int(::GetLastError()))));
    }
#else
    // POSIX rename replaces an existing target atomically, so no reader sees the name missing.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        throw AppError(QStringLiteral("ファイルを置き換えられませんでした。\n%1\n%2")
                           .arg(QDir::toNativeSeparators(to), system_reason(errno)));
    }
    sync_directory(QFileInfo(to).absolutePath());
#endif
}

bool rename_no_replace(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    if (!::MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        // A taken name is an expected outcome and is reported as false; every other failure
        // throws.
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
        throw AppError(QStringLiteral("ファイルの名前を変更できませんでした。\n%1\n%2")
                           .arg(QDir::toNativeSeparators(to), qt_error_string(int(error))));
    }
#else
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int rc = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    // EINVAL or ENOSYS means the file system or kernel lacks RENAME_NOREPLACE.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link fails just as atomically on an existing name.
        rc = ::link(source.constData(), target.constData());
        // The link leaves the file reachable under both names; removing the source completes the
        // move.
        if (rc == 0) ::unlink(source.constData());
    }
    if (rc != 0) {
        if (errno == EEXIST) return false;
        throw AppError(QStringLiteral("ファイルの名前を変更できませんでした。\n%1\n%2")
                           .arg(QDir::toNativeSeparators(to), system_reason(errno)));
    }
    sync_directory(QFileInfo(to).absolutePath());
#endif
    return true;
}

ReplacingFile::ReplacingFile(const QString& target, const QString& temporary)
    : target_(target), temporary_(temporary), file_(temporary) {
    // Truncate drops whatever an earlier interrupted run left in the temporary.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        throw file_write_error(temporary_, file_.errorString());
    }
}

ReplacingFile::~ReplacingFile() {
    // Once committed, the temporary has become the target, so there is nothing to remove.
    if (committed_) return;
    file_.close();
    if (!keep_) QFile::remove(temporary_);
}

void ReplacingFile::write(const QByteArray& bytes) {
    if (file_.write(bytes) != bytes.size()) throw file_write_error(temporary_, file_.errorString());
}

void ReplacingFile::finish() {
    // Returns at once when already closed, so commit can still follow a commit_as_new that found
    // its name taken.
    if (!file_.isOpen()) return;
    flush_to_disk(file_);
    file_.close();
    // close itself can fail while writing; that failure shows only through error().
    if (file_.error() != QFileDevice::NoError) throw file_write_error(temporary_, file_.errorString());
}

void ReplacingFile::commit() {
    finish();
    rename_over(temporary_, target_);
    committed_ = true;
}

bool ReplacingFile::commit_as_new(const QString& target) {
    finish();
    // On false the temporary is closed but not committed: a later commit can still use it,
    // otherwise the destructor removes it unless keep_ is set.
    if (!rename_no_replace(temporary_, target)) return false;
    target_ = target;
    committed_ = true;
    return true;
}

void write_file_replacing(const QString& target, const QString& temporary, const QByteArray& bytes) {
    ReplacingFile file(target, temporary);
    file.write(bytes);
    file.commit();
}

}  // namespace kelvora
