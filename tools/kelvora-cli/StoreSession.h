#pragma once

#include "CliDialogs.h"
#include "StoreAccess.h"

#include "storage/Storage.h"

#include <nlohmann/json.hpp>

namespace kelvora::cli {

// The store opened for changes exactly as the application's start-up opens it (decrypted into the
// working database, lock file and unsaved-data flag written, schema migrated, stored dates
// normalised) and written back as its close does (integrity check, conflict check, backup first,
// then the store, then the local files removed).
//
// Without --force it refuses while the lock file exists or while this PC holds unsaved local
// data. With --force that local data is kept and opened, as the application's crash recovery
// would on "PC内データを優先", so nothing of it is lost.
class StoreSession {
  public:
    // Throws AppError for a refusal, before anything is written.
    static void check_free(const StoreAccess& access, bool force);

    StoreSession(StoreAccess& access, Unlocked unlocked, const nlohmann::ordered_json& config, bool force);
    // Discards whatever was neither saved nor discarded.
    ~StoreSession();
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;

    Database& db() { return *storage_.conn(); }

    // The close's save. On failure the working files are discarded as by discard() (local data
    // kept by --force stays) and the error propagates.
    void save();
    // Writes nothing back: the working database and the flag go (unless they held data kept by
    // --force, which stays as it was), and so does the lock file.
    void discard();

  private:
    CliDialogs dialogs_;
    Unlocked unlocked_;
    Storage storage_;
    bool kept_local_data_ = false;
    // The lock file is ours to remove only once start-up has written it.
    bool lock_written_ = false;
    bool finished_ = false;
};

}  // namespace kelvora::cli
