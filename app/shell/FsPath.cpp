/*
 * Converts paths between QString and std::filesystem::path: wide text on Windows, UTF-8 bytes of
 * the text elsewhere.
 */
#include "shell/FsPath.h"

namespace kelvora {

namespace fs = std::filesystem;

fs::path to_fs_path(const QString& path) {
#ifdef _WIN32
    return fs::path(path.toStdWString());
#else
    return fs::path(path.toStdString());
#endif
}

QString from_fs_path(const fs::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QString::fromStdString(path.string());
#endif
}

}  // namespace kelvora
