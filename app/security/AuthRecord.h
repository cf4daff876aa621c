#pragma once

#include "security/Fernet.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace kelvora {

// The authentication record (auth.json): the data key wrapped under the start-up password and,
// separately, for the vendor's recovery key. Keys keep their order when written.
using AuthRecord = nlohmann::ordered_json;

inline constexpr int PBKDF2_ITERATIONS = 390000;

// Base64 of PBKDF2-HMAC-SHA256 (32 bytes) of the password's UTF-8 with the Base64 salt. Throws
// AppError for a salt that is no Base64 or an iteration count below 1.
QString password_hash(const QString& password, const QString& salt, int iterations = PBKDF2_ITERATIONS);
QByteArray derive_key_bytes(const QString& password, const QString& salt, int iterations = PBKDF2_ITERATIONS);

// The record's format: 1 when `version` is absent, null, 0 or ""; nullopt when it is no whole
// number at all.
std::optional<int> auth_version(const AuthRecord& record);

// Version 1: always true. Version 2 and later: `password_enabled`, true when absent.
bool auth_password_enabled(const AuthRecord& record);

// A new version-2 record around `data_key` (32 random bytes when none). With `password_enabled`
// false the key is wrapped under "" whatever `password` says and `password_hash` is "". Throws
// AppError "データ暗号化キーが正しくありません。" for a key that is not 32 bytes. `iterations` is
// there for tests that need many records quickly; the program always uses the default.
AuthRecord make_auth_data(const QString& password = {},
                          const std::optional<QByteArray>& data_key = std::nullopt,
                          bool password_enabled = true, int iterations = PBKDF2_ITERATIONS);

// Constant-time check of the password; any fault in the record gives false.
bool verify_password(const QString& password, const AuthRecord& record);

// The 32-byte data key. Throws AppError "データ暗号化キーを開けませんでした。パスワードまたは認証情報を
// 確認してください。" when it cannot be unwrapped.
QByteArray unwrap_data_key(const QString& password, const AuthRecord& record);

// The cipher of every stored database file.
Fernet data_fernet(const QString& password, const AuthRecord& record);
Fernet fernet_from_data_key(const QByteArray& data_key);

// Version 2 and later unchanged; a version-1 record becomes a version-2 record around the same
// data key, so every stored file stays readable.
AuthRecord migrate_auth_v1_to_v2(const QString& password, const AuthRecord& record);

// The bytes of auth.json: UTF-8, 2-space indentation, non-ASCII unescaped, no final newline.
QByteArray auth_file_bytes(const AuthRecord& record);

}  // namespace kelvora
