#include "storage/Storage.h"

#include "shell/AppError.h"
#include "shell/FileNames.h"
#include "shell/FileNames.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/Schema.h"
#include "storage/SyncedFolder.h"
#include "storage/Transaction.h"

#include <QDir>

namespace kelvora {

Storage::Storage(Settings& settings, UserDialogs& dialogs) : settings_(settings), dialogs_(dialogs) {
    const SyncedFolder folder = SyncedFolder::from_settings(settings);
    remote_dir_ = folder.dir;
    remote_enc_ = folder.enc;
    legacy_remote_db_ = folder.legacy_db;
    remote_auth_ = folder.auth;
    remote_lock_ = folder.lock;
    remote_backup_dir_ = folder.backup_dir;
}

Storage::~Storage() = default;

QString Storage::working_db() const {
    return working_db_.isEmpty() ? LOCAL_DB() : working_db_;
}

void Storage::take_running_lock() {
    if (running_lock_ && running_lock_->isLocked()) return;
    QDir().mkpath(APP_DIR());
    running_lock_ = std::make_unique<QLockFile>(RUNNING_LOCK());
    // Only a holder that has ended makes the lock stale, however long a run lasts.
    running_lock_->setStaleLockTime(0);
    // Advisory only: a second window of this PC is asked about the lock file as before.
    running_lock_->tryLock(0);
}

bool Storage::working_files_in_use() {
    QLockFile probe(RUNNING_LOCK());
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return probe.error() == QLockFile::LockFailedError;
}

Database& Storage::db() {
    if (!conn_) throw AppError(QStringLiteral("データベースが開かれていません。"));
    return *conn_;
}

void Storage::open() {
    QDir().mkpath(APP_DIR());
    auto conn = std::make_unique<Database>(working_db());
    conn->exec("PRAGMA foreign_keys = ON");
    conn->exec("PRAGMA journal_mode = WAL");
    conn->exec("PRAGMA synchronous = NORMAL");
    // A larger page cache than SQLite's 2 MB default keeps list queries and migrations of large
    // customer bases off the disk; it is only allocated as pages are used.
    conn->exec("PRAGMA cache_size = -65536");
    conn_ = std::move(conn);
    create_schema();
    migrate_schema();
    create_indexes();
}

void Storage::close() {
    if (!conn_) return;
    conn_->commit();
    conn_.reset();
}

void Storage::create_schema() {
    Database& d = db();
    schema::create_tables(d);
    d.commit();
}

void Storage::migrate_schema() {
    Database& d = db();
    // The added columns and the cleanup commit together: the cleanup acts only on columns added in
    // the same run, so columns committed without it would leave it undone for good.
    Transaction migration(d);
    const schema::AddedColumns added = schema::add_missing_columns(d);
    schema::create_import_history_tables(d);
    if (get_meta(QStringLiteral("legacy_customer_cleanup_v1")) != QStringLiteral("done")) {
        schema::legacy_cleanup(d, added);
        set_meta(QStringLiteral("legacy_customer_cleanup_v1"), QStringLiteral("done"));
    }
    migration.commit();
}

void Storage::create_indexes() {
    Database& d = db();
    schema::create_indexes(d);
    d.commit();
}

QString Storage::get_meta(const QString& key, const QString& fallback) {
    return db().query_text("SELECT meta_value FROM app_meta WHERE meta_key = ?", key).value_or(fallback);
}

void Storage::set_meta(const QString& key, const QString& value) {
    db().execute(
        "INSERT INTO app_meta(meta_key, meta_value) VALUES(?, ?) "
        "ON CONFLICT(meta_key) DO UPDATE SET meta_value = excluded.meta_value",
        key, value);
}

QString customer_folder_name(qint64 customer_id) {
    return QStringLiteral("customer_%1").arg(customer_id, 6, 10, QLatin1Char('0'));
}

namespace {

QString ensure_customer_dir(const QString& remote_dir, const QString& area, qint64 customer_id) {
    const QString path = QDir(remote_dir).filePath(area + u'/' + customer_folder_name(customer_id));
    if (!QDir().mkpath(path)) {
        throw AppError(
            QStringLiteral("フォルダを作成できませんでした: %1").arg(QDir::toNativeSeparators(path)));
    }
    return path;
}

}  // namespace

QString Storage::customer_image_dir(qint64 customer_id) const {
    return ensure_customer_dir(remote_dir_, ATTACHMENT_DIR_NAME, customer_id);
}

QString Storage::customer_profile_dir(qint64 customer_id) const {
    return ensure_customer_dir(remote_dir_, PHOTO_DIR_NAME, customer_id);
}

}  // namespace kelvora
