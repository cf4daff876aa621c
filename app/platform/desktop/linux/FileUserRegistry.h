#pragma once

#include "platform/desktop/UserRegistry.h"

namespace kelvora {

// The registry stand-in: a key "A\B\C" is the folder root/A/B/C, its values are the JSON object
// in that folder's "values.json" ({"DisplayName": {"type": "REG_SZ", "data": "…"},
// "NoModify": {"type": "REG_DWORD", "data": 1}, …}). Deleting a key also removes the folders of
// parent keys left empty, up to and including the root, so an uninstalled program leaves nothing.
class FileUserRegistry : public UserRegistry {
  public:
    explicit FileUserRegistry(QString root);
    // $XDG_CONFIG_HOME/kelvora-registry, else ~/.config/kelvora-registry.
    static QString default_root();

    void write_values(const QString& key, const QList<RegistryValue>& values) override;
    std::optional<QList<RegistryValue>> read_values(const QString& key) const override;
    bool delete_key(const QString& key) override;

    // The folder of a key; "" for a path with an empty, "." or ".." part.
    QString key_folder(const QString& key) const;

  private:
    QString root_;
};

}  // namespace kelvora
