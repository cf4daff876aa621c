#pragma once

#include <QString>

#include <optional>

namespace kelvora::installer {

// Deletes a file, a link (never what it points to) or a folder with everything in it, stopping
// at the first failure; the failure's text, or nullopt when nothing is left.
std::optional<QString> remove_tree(const QString& path);

// Copies a file with its permissions and modification time; the target must not exist. Throws
// AppError.
void copy_file_with_times(const QString& source, const QString& target);

// Copies every file and folder below `source` into the existing folder `target`. Throws AppError.
void copy_tree(const QString& source, const QString& target);

}  // namespace kelvora::installer
