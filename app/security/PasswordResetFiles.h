#pragma once

#include "security/AuthRecord.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>

namespace kelvora {

class RsaKey;
struct InstallationIdentity;

// The files of a password recovery: the request the user sends to the vendor (.murelopwr), the
// pending request kept on this PC, and the vendor's signed answer (.murelopwd).

inline constexpr char PASSWORD_RESET_REQUEST_FORMAT[] = "MURELO-PASSWORD-RESET-REQUEST-1";
inline constexpr char PASSWORD_RESET_FILE_FORMAT[] = "MURELO-PASSWORD-RESET-1";
inline constexpr char PASSWORD_RESET_TOKEN_TYPE[] = "password_reset_authorization";
inline constexpr int RESET_REQUEST_KEY_BITS = 2048;

// A new request: a fresh `request_id` and key pair. `pending` holds the private key sealed for
// this user (protect_for_user, Base64); `request` is what goes to the vendor.
struct ResetRequest {
    nlohmann::ordered_json pending;
    nlohmann::ordered_json request;
};
// Throws AppError when the key cannot be made or sealed.
ResetRequest make_reset_request(const AuthRecord& record, const InstallationIdentity& identity,
                                qint64 now_epoch_seconds);

// UTF-8, 2-space indentation, non-ASCII as itself.
QByteArray recovery_file_bytes(const nlohmann::ordered_json& json);

// The request's private key from a pending object: sealed (the form written now) or a plain PEM
// block (older pending files). nullopt when it cannot be opened here or is no RSA key.
std::optional<RsaKey> pending_private_key(const nlohmann::ordered_json& pending);

// The data key that a reset file hands over to this pending request and this record at
// `now_epoch_seconds`, or nullopt for any reason to refuse it: not a reset file, a token that is
// not the vendor's, another token type, request, record, installation or PC, an expired token, a
// key that cannot be opened or is not 32 bytes long.
std::optional<QByteArray> open_reset_file(const QByteArray& file, const nlohmann::ordered_json& pending,
                                          const AuthRecord& record, qint64 now_epoch_seconds);

}  // namespace kelvora
