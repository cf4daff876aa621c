#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
#endif

namespace kelvora::test {

#ifdef _WIN32
namespace detail {

// Wine 8 answers CreateSymbolicLinkW with success and makes nothing; a link made on the Unix side
// is one it follows. Empty when made, else why not; not under wine: "".
inline QString make_unix_link(const std::wstring& target, const std::wstring& link) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unix_name =
        reinterpret_cast<UnixName>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name"));
    if (!unix_name) return QStringLiteral("not a symbolic link: ") + QString::fromStdWString(link);
    QStringList names;
    for (const std::wstring& path : {target, link}) {
        char* name = unix_name(path.c_str());
        if (!name) return QStringLiteral("no Unix name for ") + QString::fromStdWString(path);
        names << QString::fromUtf8(name);
        HeapFree(GetProcessHeap(), 0, name);
    }
    // Wine starts a Unix program given by its path on drive Z:, but never signals its end: wait
    // for the link instead. (Wine shows such a link as a plain folder.)
    if (!QProcess::startDetached(QStringLiteral("Z:\\bin\\ln"), {QStringLiteral("-s"), names[0], names[1]}))
        return QStringLiteral("ln could not be started");
    const QString made = QString::fromStdWString(link);
    for (int i = 0; i < 100 && !QFileInfo::exists(made); ++i)
        Sleep(100);
    return QFileInfo::exists(made) ? QString() : QStringLiteral("ln made no link");
}

}  // namespace detail
#endif

// A file-system link `link` to the folder `target`: a symbolic link, on Windows too, where
// QFile::link would make a .lnk shortcut that the file system does not follow. Empty when made,
// else why not (Windows allows symbolic links only in Developer Mode or to administrators).
inline QString make_directory_link(const QString& target, const QString& link) {
#ifdef _WIN32
    // MinGW's std::filesystem has no symbolic links. 0x2: allowed unprivileged in Developer Mode.
    const std::wstring from = QDir::toNativeSeparators(link).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    if (!CreateSymbolicLinkW(from.c_str(), to.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2))
        return qt_error_string(int(GetLastError()));
    const DWORD attributes = GetFileAttributesW(from.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return QString();
    return detail::make_unix_link(to, from);
#else
    QFile file(target);
    return file.link(link) ? QString() : file.errorString();
#endif
}

}  // namespace kelvora::test
