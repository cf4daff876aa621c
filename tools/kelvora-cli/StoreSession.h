#pragma once

#include "CliDialogs.h"
#include "CliWorkFolder.h"
#include "StoreAccess.h"

#include "security/Fernet.h"
#include "storage/Storage.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace kelvora::cli {

// The store opened for changes by a command, all or nothing as seen from the user's files.
//
// Normally (no unsaved local data on this PC) the command works on a private copy: the store is
// decrypted into the run's private temporary folder, migrated and its dates normalised as the
// application's start-up would, and changed there. save() then holds the store only for as long as
// it writes it: the lock file is written, the store is checked to be unchanged since it was read
// (no other PC saved meanwhile), written through a temporary file and a rename, a backup of the new
// state is added, and the lock file is removed. kelvora.db and the unsaved-data flag are never
// created. A run killed at any point leaves either the store unchanged or the store holding all of
// its work, plus at most private temporary files that the next run removes (CliWorkFolder).
//
// Without --force it refuses while the lock file exists or while this PC holds unsaved local
// data (the application crashed). With --force that local data is kept and opened, as the
// application's crash recovery would on "PC内データを優先", and the store is written as the
// application's close writes it. Never, even with --force, while the application runs on this PC.
//
// Every command that writes the store goes through this class, e.g.:
//     StoreSession::write(access, unlock_store(access), config, force, [&](Database& db) { ... });
class StoreSession {
  public:
    // The refusals, before anything is written; throws AppError. Removes first what ended runs
    // left behind.
    static void check_free(const StoreAccess& access, bool force);

    // Opens the store for changes (check_free first). Throws AppError with nothing changed.
    StoreSession(StoreAccess& access, Unlocked unlocked, const nlohmann::ordered_json& config, bool force);
    // Discards whatever was neither saved nor discarded.
    ~StoreSession();
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;

    // The database to change; its changes must be committed before save().
    Database& db() { return *storage_.conn(); }
    // Whether the run works on this PC's unsaved local data (--force after a crash) rather than on
    // a private copy of the store.
    bool on_local_data() const { return kept_local_data_; }

    // Writes the changes into the store. On failure nothing of the run is kept and the store is as
    // before, except on local data: that stays with the changes committed into it (the next start
    // of the application offers it as after a crash), and so does the flag.
    void save();
    // Writes nothing back and removes what the run made (local data kept by --force stays as it is).
    void discard();

    // The whole of a writing command: opens the store, lets `work` change the database (and
    // commit), saves. When `work` throws, nothing is saved and the error propagates.
    static void write(StoreAccess& access, Unlocked unlocked, const nlohmann::ordered_json& config, bool force,
                      const std::function<void(Database&)>& work);

    // Ends the process at once, as a kill would, when KELVORA_CLI_KILL_AT names `point`: the kill
    // test's way to stop a run exactly between two steps.
    static void kill_point(const char* point);

  private:
    void save_private_copy();
    void hold_store_lock();

    StoreAccess& access_;
    CliDialogs dialogs_;
    Unlocked unlocked_;
    bool force_;
    Storage storage_;
    std::unique_ptr<CliWorkFolder> work_;
    std::optional<Fernet> fernet_;
    QString start_fingerprint_;
    bool kept_local_data_ = false;
    // The lock file is ours to remove only once we have written it.
    bool lock_written_ = false;
    bool finished_ = false;
};

}  // namespace kelvora::cli
