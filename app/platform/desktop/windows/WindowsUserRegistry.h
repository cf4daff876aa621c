/*
 * Registry backend whose key paths are all taken relative to the current user's hive,
 * HKEY_CURRENT_USER.
 */
#pragma once

#include "platform/desktop/UserRegistry.h"

namespace kelvora {

// HKEY_CURRENT_USER.
class WindowsUserRegistry : public UserRegistry {
  public:
    void write_values(const QString& key, const QList<RegistryValue>& values) override;
    std::optional<QList<RegistryValue>> read_values(const QString& key) const override;
    bool delete_key(const QString& key) override;
};

}  // namespace kelvora
