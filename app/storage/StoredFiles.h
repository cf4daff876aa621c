#pragma once

#include "storage/SqlRow.h"

#include <QString>

#include <optional>

namespace kelvora {

// Photos and attachments are stored as paths relative to the synced folder ("/" separators). A
// stored path is only ever followed when it lands inside the folder's "顔写真" or "顧客画像":
// anything else in the column (a path with "..", an absolute path elsewhere, a link leading out,
// the encrypted store, the lock or a backup beside them) is refused, so a damaged or crafted
// database cannot make the program open or delete anything but customers' files.

// The file a stored path names: the synced folder joined with the path, when that lies strictly
// inside "顔写真" or "顧客画像" (links resolved). An absolute path counts only when it lies there
// too. nullopt for "", any ".." component, or a path anywhere else.
std::optional<QString> resolve_stored_path(const QString& remote_dir, const QString& stored);

// The photo column of a slot (1 to 4; any other slot uses slot 1's column).
QString profile_photo_column(int slot);

// The photo file of a slot: the row's stored path resolved inside the synced folder; nullopt when
// the slot is empty or the path is refused. Whether the file exists is not tested.
std::optional<QString> profile_photo_path(const QString& remote_dir, const CustomerRow& row, int slot);

}  // namespace kelvora
