/*
 * Builds the password reset request and opens the reset file that answers it. make_reset_request
 * makes a fresh RSA key pair and two JSON documents that share request_id, auth_id and created_at.
 * The pending document keeps the private key sealed for this user; the request carries the public
 * key, the installation identity and the recovery-wrapped data key. open_reset_file checks a
 * signed token against the built-in vendor key, the pending document and the current record. It
 * then decrypts the data key with the pending private key.
 */
#include "security/PasswordResetFiles.h"

#include "platform/DataProtection.h"
#include "platform/InstallationIdentity.h"
#include "security/Base64.h"
#include "security/RecoveryKey.h"
#include "security/RsaKey.h"
#include "security/SecureRandom.h"
#include "security/SignedToken.h"
#include "shell/Constants.h"
#include "shell/Settings.h"

#include <openssl/crypto.h>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

// Equal to Fernet::kKeySize; a decrypted key of any other length is refused.
constexpr int kDataKeySize = 32;

void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
}

std::string text(const QString& value) {
    return value.toStdString();
}

bool same(const Json& a, const Json& b, const char* key) {
    return json_text(a, key) == json_text(b, key);
}

}  // namespace

ResetRequest make_reset_request(const AuthRecord& record, const InstallationIdentity& identity,
                                qint64 now_epoch_seconds) {
    // 20 random bytes give a 40-character hex id.
    const std::string request_id = secure_random_bytes(20).toHex().toStdString();
    const std::string auth_id = text(json_text(record, "auth_id"));
    const RsaKey key = RsaKey::generate(RESET_REQUEST_KEY_BITS);
    QByteArray private_pem = key.private_pem();
    QByteArray sealed;
    try {
        // Sealed before storing. The plain PEM is wiped on both the failing and the successful
        // path.
        sealed = protect_for_user(private_pem);
    } catch (...) {
        wipe(private_pem);
        throw;
    }
    wipe(private_pem);

    ResetRequest out;
    Json& pending = out.pending;
    pending = Json::object();
    pending["format"] = PASSWORD_RESET_REQUEST_FORMAT;
    pending["request_id"] = request_id;
    pending["auth_id"] = auth_id;
    pending[INSTALLATION_ID_KEY] = text(identity.installation_id);
    pending[PC_ID_KEY] = text(identity.pc_id);
    // Despite the key's name, this holds the sealed key in Base64; pending_private_key tells that
    // form apart from a plain PEM.
    pending["private_key_pem"] = base64_encode(sealed).toStdString();
    pending["created_at"] = now_epoch_seconds;

    Json& request = out.request;
    request = Json::object();
    request["format"] = PASSWORD_RESET_REQUEST_FORMAT;
    request["issuer"] = TOKEN_ISSUER;
    request["product"] = TOKEN_PRODUCT;
    request["request_id"] = request_id;
    request["auth_id"] = auth_id;
    const Json identity_fields = identity.fields();
    // Copies every field that identity.fields() provides into the request under its own name.
    for (const auto& [name, value] : identity_fields.items())
        request[name] = value;
    request["client_version"] = text(APP_VERSION);
    request["recovery_wrapped_data_key"] = text(json_text(record, "recovery_wrapped_data_key"));
    request["response_public_key"] = key.public_pem().toStdString();
    request["created_at"] = now_epoch_seconds;
    return out;
}

QByteArray recovery_file_bytes(const Json& json) {
    // Indented by 2 with non-ASCII kept as UTF-8; invalid UTF-8 is replaced instead of throwing.
    return QByteArray::fromStdString(json.dump(2, ' ', false, Json::error_handler_t::replace));
}

std::optional<RsaKey> pending_private_key(const Json& pending) {
    const QByteArray stored = json_text(pending, "private_key_pem").toLatin1();
    // A plain PEM in the pending file is accepted as it stands. Anything else must be Base64 of a
    // key sealed with protect_for_user.
    if (stored.trimmed().startsWith("-----BEGIN")) return RsaKey::from_private_pem(stored);
    const std::optional<QByteArray> sealed = base64_decode(stored);
    if (!sealed) return std::nullopt;
    std::optional<QByteArray> pem = unprotect_for_user(*sealed);
    if (!pem) return std::nullopt;
    std::optional<RsaKey> key = RsaKey::from_private_pem(*pem);
    // The unsealed PEM is wiped whether or not it parsed.
    wipe(*pem);
    return key;
}

std::optional<QByteArray> open_reset_file(const QByteArray& file, const Json& pending,
                                          const AuthRecord& record, qint64 now_epoch_seconds) {
    const Json reset = Json::parse(file.begin(), file.end(), nullptr, false);
    if (!reset.is_object() || json_text(reset, "format") != QLatin1String(PASSWORD_RESET_FILE_FORMAT))
        return std::nullopt;
    const auto token = reset.find("token");
    if (token == reset.end() || !token->is_string()) return std::nullopt;

    const std::optional<RsaKey> vendor_key = RsaKey::from_public_pem(recovery_public_key_pem());
    if (!vendor_key) return std::nullopt;
    const std::optional<Json> payload =
        verify_signed_token(QByteArray::fromStdString(token->get<std::string>()), *vendor_key);
    if (!payload) return std::nullopt;

    // The token must be a reset token for this request, installation and PC, and for the record
    // now in use. A mismatch in any one of these refuses it.
    if (json_text(*payload, "token_type") != QLatin1String(PASSWORD_RESET_TOKEN_TYPE) ||
        !same(*payload, pending, "request_id") ||
        json_text(*payload, "auth_id") != json_text(record, "auth_id") ||
        !same(*payload, pending, INSTALLATION_ID_KEY) || !same(*payload, pending, PC_ID_KEY)) {
        return std::nullopt;
    }
    const auto expires = payload->find("expires_at");
    // A missing or non-integer expires_at becomes 0 and so is always expired. For example,
    // expires_at 1000 passes at now 1000 and fails at now 1001.
    const qint64 expires_at = expires == payload->end() ? 0 : json_whole_number(*expires).value_or(0);
    if (expires_at < now_epoch_seconds) return std::nullopt;

    const std::optional<RsaKey> request_key = pending_private_key(pending);
    if (!request_key) return std::nullopt;
    const std::optional<QByteArray> encrypted =
        base64_decode(json_text(*payload, "encrypted_data_key").toLatin1());
    if (!encrypted) return std::nullopt;
    // OAEP decryption with the private key made for this request; any failure yields nothing.
    std::optional<QByteArray> data_key = request_key->oaep_decrypt(*encrypted);
    if (!data_key) return std::nullopt;
    if (data_key->size() != kDataKeySize) {
        wipe(*data_key);
        return std::nullopt;
    }
    return data_key;
}

}  // namespace kelvora
