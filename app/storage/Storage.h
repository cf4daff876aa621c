#pragma once

#include "storage/Database.h"

#include <QString>

#include <memory>

namespace kelvora {

class Settings;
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

    // Connects to LOCAL_DB (creating it), applies the connection settings, then creates the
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

  private:
    Database& db();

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
};

// "customer_" + the id padded with zeros to at least six digits.
QString customer_folder_name(qint64 customer_id);

}  // namespace kelvora
