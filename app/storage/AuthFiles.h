#pragma once

#include "security/AuthRecord.h"

#include <QString>

#include <optional>

namespace kelvora {

struct SyncedFolder;

// The record in `path`; nullopt when the file is missing, unreadable, unparsable or not valid.
// Valid: version 2 and later need auth_id, wrap_salt, wrapped_data_key and
// recovery_wrapped_data_key; version 1 needs auth_salt, password_hash and enc_salt; all present,
// not empty and, where they carry bytes, Base64.
std::optional<AuthRecord> read_auth_file(const QString& path);

// The record in force for the synced folder and this PC's application data folder: with a store,
// the shared copy before the local one, else an error (never a new record over existing data);
// with only a working database, the local copy before the shared one; otherwise none. Reads only.
std::optional<AuthRecord> select_auth_record(const SyncedFolder& folder);

}  // namespace kelvora
