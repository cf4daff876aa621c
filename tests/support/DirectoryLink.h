#pragma once

#include "shell/FsPath.h"

#include <QFile>
#include <QString>

#include <system_error>

namespace kelvora::test {

// A file-system link `link` to the folder `target`: a symbolic link, on Windows too, where
// QFile::link would make a .lnk shortcut that the file system does not follow. Empty when made,
// else why not (Windows allows symbolic links only in Developer Mode or to administrators).
inline QString make_directory_link(const QString& target, const QString& link) {
#ifdef _WIN32
    std::error_code error;
    std::filesystem::create_directory_symlink(to_fs_path(target), to_fs_path(link), error);
    return error ? QString::fromStdString(error.message()) : QString();
#else
    QFile file(target);
    return file.link(link) ? QString() : file.errorString();
#endif
}

}  // namespace kelvora::test
