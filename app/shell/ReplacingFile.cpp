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
#include <unistd.h>
#endif

namespace kelvora {

namespace {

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
    if (!::MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw AppError(QStringLiteral("ファイルを置き換えられませんでした。\n%1\n%2")
                           .arg(QDir::toNativeSeparators(to), qt_error_string(int(::GetLastError()))));
    }
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        throw AppError(QStringLiteral("ファイルを置き換えられませんでした。\n%1\n%2")
                           .arg(QDir::toNativeSeparators(to), system_reason(errno)));
    }
    sync_directory(QFileInfo(to).absolutePath());
#endif
}

ReplacingFile::ReplacingFile(const QString& target, const QString& temporary)
    : target_(target), temporary_(temporary), file_(temporary) {
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        throw file_write_error(temporary_, file_.errorString());
    }
}

ReplacingFile::~ReplacingFile() {
    if (committed_) return;
    file_.close();
    if (!keep_) QFile::remove(temporary_);
}

void ReplacingFile::write(const QByteArray& bytes) {
    if (file_.write(bytes) != bytes.size()) throw file_write_error(temporary_, file_.errorString());
}

void ReplacingFile::finish() {
    if (!file_.isOpen()) return;
    flush_to_disk(file_);
    file_.close();
    if (file_.error() != QFileDevice::NoError) throw file_write_error(temporary_, file_.errorString());
}

void ReplacingFile::commit() {
    finish();
    rename_over(temporary_, target_);
    committed_ = true;
}

void write_file_replacing(const QString& target, const QString& temporary, const QByteArray& bytes) {
    ReplacingFile file(target, temporary);
    file.write(bytes);
    file.commit();
}

}  // namespace kelvora
