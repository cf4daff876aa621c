/*
 * Opens the store for a writing command and ends it either by save() or by discard(). The
 * constructor refuses through check_free unless --force is given. It then records whether this PC
 * already held unsaved local data, syncs the store in (which writes the remote lock), opens it and
 * normalises stored dates. Any failure there discards and rethrows. discard runs at most once per
 * session: from a failed constructor or save, from an explicit call, or from the destructor when
 * neither save nor discard was called.
 */
#include "StoreSession.h"

#include "shell/AppError.h"
#include "shell/Locations.h"
#include "shell/FileNames.h"
#include "shell/StoredDateNormalization.h"

#include <QFile>

namespace kelvora::cli {

namespace {

// Both the flag and the local database must exist; either one alone does not count.
bool has_unsaved_local_data() {
    return QFile::exists(UNSAVED_FLAG()) && QFile::exists(LOCAL_DB());
}

}  // namespace

void StoreSession::check_free(const StoreAccess& access, bool force) {
    if (force) return;
    if (QFile::exists(access.folder.lock)) {
        throw AppError(
            QStringLiteral("OneDrive側に『使用中.lock』があります。顧客管理が起動中の可能性があるため、"
                           "何も変更しませんでした。\n"
                           "起動していないことを確認できている場合だけ --force を付けて実行してください。"));
    }
    if (has_unsaved_local_data()) {
        throw AppError(
            QStringLiteral("このPCに、まだOneDriveへ保存されていない顧客データが残っています"
                           "（前回、顧客管理が正常に終了しなかった可能性があります）。何も変更しませんでした。\n"
                           "先に顧客管理を起動して保存してください。"
                           "PC内のデータに取り込んで保存してよい場合だけ --force を付けて実行してください。"));
    }
}

StoreSession::StoreSession(StoreAccess& access, Unlocked unlocked, const nlohmann::ordered_json& config,
                           bool force)
    : dialogs_(force), unlocked_(std::move(unlocked)), storage_(access.settings, dialogs_) {
    check_free(access, force);
    // Recorded before startup_sync creates any files, so that discard deletes only local files
    // this run made.
    kept_local_data_ = has_unsaved_local_data();
    try {
        storage_.startup_sync(unlocked_.password, unlocked_.record);
        // Set only after startup_sync has returned, and discard removes the remote lock only when
        // this is set.
        lock_written_ = true;
        storage_.open();
        normalize_stored_date_fields(storage_, config);
    } catch (...) {
        discard();
        throw;
    }
}

StoreSession::~StoreSession() {
    if (!finished_) discard();
}

void StoreSession::save() {
    // Set before the write, so the destructor does nothing after a successful save and a failed
    // save discards exactly once, here.
    finished_ = true;
    try {
        storage_.backup_and_sync(unlocked_.password, unlocked_.record);
    } catch (...) {
        discard();
        throw;
    }
}

void StoreSession::discard() {
    finished_ = true;
    try {
        storage_.close();
    } catch (const std::exception&) {
        // The files below are removed or kept either way.
    }
    // Local data that existed before the run, kept by --force, is left as it is.
    if (!kept_local_data_) {
        QFile::remove(LOCAL_DB());
        for (const QString& suffix : LOCAL_DB_SIDECAR_SUFFIXES)
            QFile::remove(LOCAL_DB() + suffix);
        QFile::remove(UNSAVED_FLAG());
        QFile::remove(STORE_BASE());
    }
    if (lock_written_) QFile::remove(storage_.remote_lock());
}

}  // namespace kelvora::cli
