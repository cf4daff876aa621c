#pragma once

#include <QString>

#include <optional>

namespace kelvora {
class UserRegistry;
}

namespace kelvora::installer {

// The size of everything below `folder` in KiB (files whose size cannot be read left out,
// fractions dropped, at least 1); nullopt when the folder cannot be walked.
std::optional<quint32> folder_size_kib(const QString& folder);

// Deletes the old uninstall entries, then writes UNINSTALL_KEY with the values the system's app
// list shows and uses. Throws AppError when the entry cannot be written.
void register_uninstall(UserRegistry& registry, const QString& install_dir, const QString& app_exe,
                        const QString& uninstaller);

// Deletes UNINSTALL_KEY and the old keys; missing or undeletable keys are passed over.
void unregister_uninstall(UserRegistry& registry);

}  // namespace kelvora::installer
