#pragma once

#include <QString>

#include <filesystem>

namespace kelvora {

// A path between Qt and std::filesystem, without loss on either platform (UTF-16 on Windows,
// the bytes of the UTF-8 text elsewhere).
std::filesystem::path to_fs_path(const QString& path);
QString from_fs_path(const std::filesystem::path& path);

}  // namespace kelvora
