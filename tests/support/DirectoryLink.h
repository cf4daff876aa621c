#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
#endif

namespace kelvora::test {

// A file-system link `link` to the folder `target`: a symbolic link, on Windows too, where
// QFile::link would make a .lnk shortcut that the file system does not follow. Empty when made,
// else why not (Windows allows symbolic links only in Developer Mode or to administrators).
inline QString make_directory_link(const QString& target, const QString& link) {
#ifdef _WIN32
    // MinGW's std::filesystem has no symbolic links. 0x2: allowed unprivileged in Developer Mode.
    const std::wstring from = QDir::toNativeSeparators(link).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    if (CreateSymbolicLinkW(from.c_str(), to.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2)) return QString();
    return qt_error_string(int(GetLastError()));
#else
    QFile file(target);
    return file.link(link) ? QString() : file.errorString();
#endif
}

}  // namespace kelvora::test
