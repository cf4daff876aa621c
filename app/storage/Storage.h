#pragma once

#include "security/AuthRecord.h"
#include "storage/Database.h"

#include <QFileInfo>
#include <QList>
#include <QLockFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kelvora {

class Settings;
class StoreMergeDecider;
class UserDialogs;

// Owner of the database connection and of the files in the synced folder.
class Storage {
  public:
    // Fixes the synced-folder paths from the settings; touches nothing on disk.
    Storage(Settings& settings, UserDialogs& dialogs);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    Settings& settings() const { return settings_; }
    UserDialogs& dialogs() const { return dialogs_; }

    const QString& remote_dir() const { return remote_dir_; }
    const QString& remote_enc() const { return remote_enc_; }
    const QString& legacy_remote_db() const { return legacy_remote_db_; }
    const QString& remote_auth() const { return remote_auth_; }
    const QString& remote_lock() const { return remote_lock_; }
    const QString& remote_backup_dir() const { return remote_backup_dir_; }

    // The open connection; nullptr while closed.
    Database* conn() const { return conn_.get(); }

    const QString& remote_start_fingerprint() const { return remote_start_fingerprint_; }
    void set_remote_start_fingerprint(const QString& fingerprint) { remote_start_fingerprint_ = fingerprint; }

    // The database open() connects to: LOCAL_DB unless a tool works on a private copy instead.
    void set_working_db(const QString& path) { working_db_ = path; }
    QString working_db() const;

    // Connects to the working database (creating it), applies the connection settings, then creates the
    // schema, migrates it and creates the indexes. Throws DbError.
    void open();
    // Commits anything pending and closes the connection; nothing when already closed.
    void close();

    void create_schema();
    void migrate_schema();
    void create_indexes();

    QString get_meta(const QString& key, const QString& fallback = {});
    // Does not commit.
    void set_meta(const QString& key, const QString& value);

    // "顧客画像"/"顔写真" + "/customer_000042", created with parents when missing.
    QString customer_image_dir(qint64 customer_id) const;
    QString customer_profile_dir(qint64 customer_id) const;

    // Authentication record files (StorageAuth.cpp).

    // The record in `path`; nullopt when missing, unreadable, unparsable or not valid.
    static std::optional<AuthRecord> _read_auth_file(const QString& path);
    // Creates the synced folder, then select_auth(). Throws AppError when a store exists without
    // any valid record.
    std::optional<AuthRecord> load_auth();
    // The record in force, decided exactly as load_auth does, without creating anything.
    std::optional<AuthRecord> select_auth() const;
    // Writes the local copy, then the shared copy through "auth.tmp".
    void save_auth(const AuthRecord& record);

    // The encrypted store in the synced folder (StorageSync.cpp). Every failure throws with its
    // message; the caller shows it.

    // Lock question, crash recovery, decryption or take-over of older databases, first encryption,
    // then the fingerprint, the lock file and the unsaved-data flag.
    void startup_sync(const QString& password, const AuthRecord& record);
    // The save at close: integrity check, conflict question, backup, store, clean-up.
    void backup_and_sync(const QString& password, const AuthRecord& record);
    // The lock question; once answered yes it is not asked again in this run.
    void _check_remote_lock();
    // Returns file_fingerprint of `encrypted` as it was read for the decryption.
    QString _decrypt_to_local(const QString& encrypted, const QString& password, const AuthRecord& record);
    // `fingerprint`, when given, receives file_fingerprint of the bytes written.
    void _encrypt_file(const QString& source, const QString& target, const QString& password,
                       const AuthRecord& record, QString* fingerprint = nullptr);
    // Deletes the oldest backups beyond keep_backups. The files in `kept` (the backups the caller
    // has just written) stay whatever their time stamps say.
    void _trim_backups(const QStringList& kept);
    // Encrypts `source` into a new backup (write_new_backup: never over an existing one). Does not
    // trim.
    QString _write_backup(const QString& source, const QString& password, const AuthRecord& record);

    // Merging at close with the store another PC wrote during this run (StorageMerge.cpp).

    // Who decides whether to merge; none (the command line) means the close never merges.
    void set_merge_decider(StoreMergeDecider* decider) { merge_decider_ = decider; }
    // Merges this PC's changes since start-up with the store as it is now (fingerprint `current`)
    // and writes the result as the store, after backups of both PCs' versions. False, with
    // everything as it was, when there is nothing to merge from, the user declines, or any step
    // fails: the conflict question follows. `before_asking` runs once both versions are compared,
    // before the user is asked; what it throws passes through.
    bool _merge_with_other_store(const QString& current, const QString& password, const AuthRecord& record,
                                 const std::function<void()>& before_asking = {});

    // Backups on demand and restore (StorageBackups.cpp).

    // A copy of the open database in BACKUP_WORK_DB through SQLite's online backup.
    QString _snapshot_plain_db();
    QString create_backup_now(const QString& password, const AuthRecord& record);
    // create_backup_now without the trimming.
    QString _write_backup_now(const QString& password, const AuthRecord& record);
    // The restore of the backup dialog: a backup of the current state first, then restore_backup.
    // The backups are trimmed only after a successful restore, so that a full folder never loses
    // the chosen backup before it is read (nor, after a failure, before the user tries again).
    // A chosen file that is gone is refused before anything is written. `on_step` hears each step
    // as it starts. Returns the new backup's path.
    QString restore_after_safety_backup(const QString& backup_path, const QString& password,
                                        const AuthRecord& record,
                                        const std::function<void(const QString& step)>& on_step = {});
    // Newest first; creates the backup folder when missing.
    QList<QFileInfo> list_backups();
    // Makes the backup the working database; on failure the previous one is open again.
    void restore_backup(const QString& backup_path, const QString& password, const AuthRecord& record);

    // Whether a live program on this PC holds the working files (RUNNING_LOCK). A lock left by a
    // process that has ended does not count.
    static bool working_files_in_use();

private:
    Database& db();
    void take_running_lock();
    void write_lock_file();
    void write_unsaved_flag();
    // The local database a crashed run left, encrypted as one more backup.
    void backup_unsaved_local(const QString& password, const AuthRecord& record);

    Settings& settings_;
    UserDialogs& dialogs_;
    QString remote_dir_;
    QString remote_enc_;
    QString legacy_remote_db_;
    QString remote_auth_;
    QString remote_lock_;
    QString remote_backup_dir_;
    std::unique_ptr<Database> conn_;
    QString remote_start_fingerprint_;
    bool remote_lock_confirmed_ = false;
    QString working_db_;
    // Held from start-up until the close has removed the working files: tells the command-line
    // tools that a program on this PC works on them.
    std::unique_ptr<QLockFile> running_lock_;
    StoreMergeDecider* merge_decider_ = nullptr;
};

// "customer_" + the id padded with zeros to at least six digits.
QString customer_folder_name(qint64 customer_id);

}  // namespace kelvora
