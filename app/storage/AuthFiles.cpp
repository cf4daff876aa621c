/*
 * Reads authentication records from disk and chooses the one in force. read_auth_file parses
 * without exceptions and keeps a record only when its fields match its version's requirements in
 * is_valid. select_auth_record reads both the shared and the local copy, then picks between them
 * by whether the encrypted store or the working database exists.
 */
#include "storage/AuthFiles.h"

#include "security/Base64.h"
#include "shell/AppError.h"
#include "shell/Locations.h"
#include "storage/SyncedFolder.h"

#include <QFile>

namespace kelvora {

namespace {

// A field the record cannot do without: text, not empty and, where it carries bytes, Base64.
bool has_text(const AuthRecord& record, const char* key, bool base64 = false) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return false;
    const std::string& value = it->get_ref<const std::string&>();
    if (value.empty()) return false;
    // A Base64 field counts only when it actually decodes.
    return !base64 || base64_decode(QByteArrayView(value.data(), qsizetype(value.size()))).has_value();
}

// Optional Base64 fields must still decode when they hold something.
bool base64_if_present(const AuthRecord& record, const char* key) {
    const auto it = record.find(key);
    // An absent, null or empty optional field passes.
    if (it == record.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    const std::string& value = it->get_ref<const std::string&>();
    return value.empty() || base64_decode(QByteArrayView(value.data(), qsizetype(value.size()))).has_value();
}

bool is_valid(const AuthRecord& record) {
    if (!record.is_object()) return false;
    const std::optional<int> version = auth_version(record);
    if (!version) return false;
    // Version 2 and later records need the wrapped-key fields; older ones need the salt and hash
    // fields instead.
    if (*version >= 2) {
        return has_text(record, "auth_id") && has_text(record, "wrap_salt", true) &&
               has_text(record, "wrapped_data_key", true) &&
               has_text(record, "recovery_wrapped_data_key", true) &&
               base64_if_present(record, "auth_salt") && base64_if_present(record, "password_hash");
    }
    return has_text(record, "auth_salt", true) && has_text(record, "password_hash", true) &&
           has_text(record, "enc_salt", true);
}

}  // namespace

std::optional<AuthRecord> read_auth_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // A read error part-way counts the same as a missing file.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    // With exceptions turned off, malformed JSON yields a discarded value instead of throwing.
    AuthRecord record = AuthRecord::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (record.is_discarded() || !is_valid(record)) return std::nullopt;
    return record;
}

std::optional<AuthRecord> select_auth_record(const SyncedFolder& folder) {
    const std::optional<AuthRecord> shared = read_auth_file(folder.auth);
    const std::optional<AuthRecord> local = read_auth_file(LOCAL_AUTH_FILE());
    // When the encrypted store exists, the shared copy comes first, and having no record at all is
    // an error rather than a reason to make a new one.
    if (QFile::exists(folder.enc)) {
        if (shared) return shared;
        if (local) return local;
        throw AppError(QStringLiteral(
            "OneDriveに既存の暗号化顧客データがありますが、対応する認証情報が見つかりません。\n\n"
            "データ保護のため新しい認証情報では上書きしません。\nkelvora.enc "
            "を削除せず、MURELOへお問い合わせください。"));
    }
    // With only a working database, the local copy comes first and the shared one is the fallback.
    if (QFile::exists(LOCAL_DB())) return local ? local : shared;
    // With neither store nor working database there is nothing a record could open.
    return std::nullopt;
}

}  // namespace kelvora
