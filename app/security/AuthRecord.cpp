/*
 * Builds and checks the JSON record that protects a data key. A version 2 record stores a PBKDF2
 * password hash with its own salt, the data key wrapped under a second PBKDF2 key, and a
 * recovery-wrapped copy. The second key comes from the password, or from the empty string when the
 * password is disabled. A version 1 record derives the data key directly from the password and
 * enc_salt. verify_password and unwrap_data_key read both forms, migrate_auth_v1_to_v2 rewrites an
 * old record, and Wipe clears temporary key bytes.
 */
#include "security/AuthRecord.h"

#include "security/Base64.h"
#include "security/Pbkdf2.h"
#include "security/RecoveryKey.h"
#include "security/SecureRandom.h"
#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/Settings.h"

#include <openssl/crypto.h>

#include <limits>

namespace kelvora {

namespace {

// Length in bytes of the data key and of every derived key. Salts are 16 random bytes.
constexpr int kKeySize = 32;
constexpr int kSaltSize = 16;

const QString kUnwrapError =
    QStringLiteral("データ暗号化キーを開けませんでした。パスワードまたは認証情報を確認してください。");
const QString kBadRecord = QStringLiteral("認証情報が正しくありません。");

// Clears key material when it goes out of scope. QByteArray shares data between copies, so
// only arrays that nobody else holds are passed here.
struct Wipe {
    // Holds a reference, so the array must outlive the guard. Declared after the array, the guard
    // is destroyed first.
    QByteArray& bytes;
    ~Wipe() {
        if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
    }
};

// nullopt for a missing field and for a non-string value, such as a number stored under
// "auth_salt".
std::optional<QString> text_field(const AuthRecord& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

int iterations_of(const AuthRecord& record) {
    const auto it = record.find("iterations");
    // A missing or null field falls back to PBKDF2_ITERATIONS. Values json_whole_number rejects,
    // values below 1 and values above INT_MAX make the record invalid.
    if (it == record.end() || it->is_null()) return PBKDF2_ITERATIONS;
    const std::optional<qint64> n = json_whole_number(*it);
    if (!n || *n < 1 || *n > std::numeric_limits<int>::max()) throw AppError(kBadRecord);
    return int(*n);
}

QByteArray decoded(const std::optional<QString>& text) {
    if (!text) throw AppError(kBadRecord);
    // Characters outside Latin-1 turn into "?", which no Base64 text contains.
    std::optional<QByteArray> bytes = base64_decode(text->toLatin1());
    if (!bytes) throw AppError(kBadRecord);
    return *bytes;
}

std::string b64(const QByteArray& bytes) {
    return base64_encode(bytes).toStdString();
}

}  // namespace

QByteArray derive_key_bytes(const QString& password, const QString& salt, int iterations) {
    // Fewer than 1 iteration is refused before any work. The UTF-8 copy of the password is wiped
    // on return, and the returned key is the caller's to wipe.
    if (iterations < 1) throw AppError(kBadRecord);
    const QByteArray salt_bytes = decoded(salt);
    QByteArray secret = password.toUtf8();
    Wipe wipe_secret{secret};
    return pbkdf2_hmac_sha256(secret, salt_bytes, iterations, kKeySize);
}

QString password_hash(const QString& password, const QString& salt, int iterations) {
    QByteArray key = derive_key_bytes(password, salt, iterations);
    Wipe wipe{key};
    // The stored hash is the Base64 text of the 32 derived bytes.
    return QString::fromLatin1(base64_encode(key));
}

std::optional<int> auth_version(const AuthRecord& record) {
    const auto it = record.find("version");
    // A missing, null or empty-string version means version 1, and so does 0. A value that is not
    // a whole number or lies outside int range gives nullopt.
    if (it == record.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty())) return 1;
    const std::optional<qint64> n = json_whole_number(*it);
    if (!n || *n > std::numeric_limits<int>::max() || *n < std::numeric_limits<int>::min())
        return std::nullopt;
    return *n == 0 ? 1 : int(*n);
}

bool auth_password_enabled(const AuthRecord& record) {
    const std::optional<int> version = auth_version(record);
    // Records below version 2, or with an unreadable version, have no switch, so the password
    // counts as enabled. A missing field, null or a type other than boolean or number also means
    // enabled. A number means enabled unless it is 0.
    if (!version || *version < 2) return true;
    const auto it = record.find("password_enabled");
    if (it == record.end() || it->is_null()) return true;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    return true;
}

AuthRecord make_auth_data(const QString& password, const std::optional<QByteArray>& data_key,
                          bool password_enabled, int iterations) {
    // A supplied key is copied into a fresh array, so Wipe clears only this copy and not bytes
    // shared with the caller's QByteArray.
    QByteArray key =
        data_key ? QByteArray(data_key->constData(), data_key->size()) : secure_random_bytes(kKeySize);
    Wipe wipe_key{key};
    // A supplied key of another length is refused; a generated key always has 32 bytes.
    if (key.size() != kKeySize) throw AppError(QStringLiteral("データ暗号化キーが正しくありません。"));

    // With the password disabled, the wrap key is derived from the empty string, and password_hash
    // is stored as "".
    const QString protecting = password_enabled ? password : QString();
    // Two separate salts keep the stored hash and the wrap key different, even for the same
    // password and iteration count.
    const QString auth_salt = QString::fromLatin1(base64_encode(secure_random_bytes(kSaltSize)));
    const QString wrap_salt = QString::fromLatin1(base64_encode(secure_random_bytes(kSaltSize)));
    QByteArray wrap_key = derive_key_bytes(protecting, wrap_salt, iterations);
    Wipe wipe_wrap{wrap_key};
    const QByteArray token = Fernet(wrap_key).encrypt(key);

    AuthRecord record = AuthRecord::object();
    record["version"] = 2;
    record["iterations"] = iterations;
    record["password_enabled"] = password_enabled;
    // 16 random bytes written as 32 hex characters.
    record["auth_id"] = secure_random_bytes(16).toHex().toStdString();
    record["auth_salt"] = auth_salt.toStdString();
    record["password_hash"] =
        password_enabled ? password_hash(password, auth_salt, iterations).toStdString() : std::string();
    record["wrap_salt"] = wrap_salt.toStdString();
    record["wrapped_data_key"] = b64(token);
    record["recovery_wrapped_data_key"] = b64(recovery_wrap(key));
    record["created_at"] = now_iso_seconds().toStdString();
    return record;
}

bool verify_password(const QString& password, const AuthRecord& record) {
    try {
        const std::optional<int> version = auth_version(record);
        if (!version) return false;
        // With the password disabled, only an empty entry passes.
        if (*version >= 2 && !auth_password_enabled(record)) return password.isEmpty();
        const std::optional<QString> salt = text_field(record, "auth_salt");
        if (!salt) return false;
        // A missing or malformed hash throws in decoded, and the catch below turns that into
        // false.
        const QByteArray expected = decoded(text_field(record, "password_hash"));
        QByteArray actual = derive_key_bytes(password, *salt, iterations_of(record));
        Wipe wipe{actual};
        // Lengths are compared first. CRYPTO_memcmp takes the same time wherever the bytes differ.
        return expected.size() == actual.size() &&
               CRYPTO_memcmp(expected.constData(), actual.constData(), std::size_t(actual.size())) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

QByteArray unwrap_data_key(const QString& password, const AuthRecord& record) {
    try {
        const std::optional<int> version = auth_version(record);
        if (!version) throw AppError(kUnwrapError);
        // Version 1: the PBKDF2 output from enc_salt is the data key itself.
        if (*version < 2) {
            const std::optional<QString> salt = text_field(record, "enc_salt");
            if (!salt) throw AppError(kUnwrapError);
            return derive_key_bytes(password, *salt, iterations_of(record));
        }
        const std::optional<QString> salt = text_field(record, "wrap_salt");
        if (!salt) throw AppError(kUnwrapError);
        const QString protecting = auth_password_enabled(record) ? password : QString();
        QByteArray wrap_key = derive_key_bytes(protecting, *salt, iterations_of(record));
        Wipe wipe{wrap_key};
        // A missing or malformed wrapped_data_key throws in decoded and ends in the catch below.
        return Fernet(wrap_key).decrypt(decoded(text_field(record, "wrapped_data_key")));
    } catch (const std::exception&) {
        // Whatever went wrong, the user hears one thing: password or record.
        throw AppError(kUnwrapError);
    }
}

Fernet fernet_from_data_key(const QByteArray& data_key) {
    return Fernet(data_key);
}

Fernet data_fernet(const QString& password, const AuthRecord& record) {
    // The unwrapped key is wiped when this function returns.
    QByteArray key = unwrap_data_key(password, record);
    Wipe wipe{key};
    return fernet_from_data_key(key);
}

AuthRecord migrate_auth_v1_to_v2(const QString& password, const AuthRecord& record) {
    const std::optional<int> version = auth_version(record);
    // Version 2 or later is returned unchanged. An unreadable version falls through to
    // unwrap_data_key, which then throws.
    if (version && *version >= 2) return record;
    QByteArray key = unwrap_data_key(password, record);
    Wipe wipe{key};
    // Keeps the same data key, so data encrypted with it stays readable. The password is enabled,
    // and the iterations take the declared default.
    return make_auth_data(password, key, true);
}

QByteArray auth_file_bytes(const AuthRecord& record) {
    // Indented by two spaces, with non-ASCII text kept as UTF-8 rather than escaped. Invalid UTF-8
    // is replaced instead of throwing.
    return QByteArray::fromStdString(record.dump(2, ' ', false, AuthRecord::error_handler_t::replace));
}

}  // namespace kelvora
