#pragma once

#include <QString>

namespace kelvora::installer {

// The installer carries its resources appended to its own program file, so that it is one file
// and its copy beside the installation (the uninstaller) still carries them: the program as
// built, then each file below the resource folder (relative path, permissions, size, bytes, the
// bytes' SHA-256), then a trailer telling where the files start.

// Writes `stub` followed by every file below `resources` to `out`, executable. Throws AppError.
void write_bundle(const QString& stub, const QString& resources, const QString& out);

// Extracts the resources `program` carries into `folder`, checking each file's SHA-256; false when
// it carries none. Throws AppError when they are damaged (any byte changed) or cannot be written.
bool extract_resources(const QString& program, const QString& folder);

}  // namespace kelvora::installer
