#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace kelvora {

// A value under a registry key: text (REG_SZ) or a 32-bit number (REG_DWORD).
using RegistryData = std::variant<QString, quint32>;

struct RegistryValue {
    QString name;
    RegistryData data;

    bool operator==(const RegistryValue&) const = default;
};

// The current user's part of the registry: HKEY_CURRENT_USER on Windows. Elsewhere a stand-in
// keeps each key as a folder with its values in a file, so that an installation registers and
// unregisters itself the same way on every system. Key paths are written as in the registry,
// with backslashes.
class UserRegistry {
  public:
    virtual ~UserRegistry() = default;

    // Creates the key with missing parents and sets the values; other values of the key stay.
    // Throws AppError with the system's reason.
    virtual void write_values(const QString& key, const QList<RegistryValue>& values) = 0;
    // The values of the key; nullopt when the key does not exist or cannot be read.
    virtual std::optional<QList<RegistryValue>> read_values(const QString& key) const = 0;
    // Deletes a key without subkeys, with its values. False when it does not exist or cannot be
    // deleted.
    virtual bool delete_key(const QString& key) = 0;
};

// This system's registry (the stand-in off Windows).
std::unique_ptr<UserRegistry> system_user_registry();

}  // namespace kelvora
