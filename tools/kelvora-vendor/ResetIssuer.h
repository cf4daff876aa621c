#pragma once

#include "security/RsaKey.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace kelvora::vendor {

// Size of the vendor's recovery key pair made by `keygen`.
inline constexpr int RECOVERY_KEY_BITS = 3072;
// The smallest response key a request may carry.
inline constexpr int MIN_RESPONSE_KEY_BITS = 2048;

// "90" or "90s", "30m", "72h", "7d": whole seconds, at most ten years; nullopt otherwise.
std::optional<qint64> parse_duration(const QString& text);

// A password reset request (.murelopwr) that passed the checks the vendor relies on.
struct ResetRequestFile {
    nlohmann::ordered_json json;
    QByteArray recovery_wrapped_data_key;
    RsaKey response_key;
};
// Throws AppError naming what is wrong: format, issuer, product, ids, recovery wrap, response key.
ResetRequestFile read_request(const QByteArray& bytes);

// The data key inside the request's recovery wrap. Throws AppError when `recovery_private_key`
// does not open it or it is not 32 bytes long. The caller wipes the result.
QByteArray open_recovery_wrap(const ResetRequestFile& request, const RsaKey& recovery_private_key);

// The token payload that answers the request: the data key encrypted for the request's response
// key, the request's ids copied, valid until `expires_at` (seconds since 1970-01-01 UTC).
nlohmann::ordered_json reset_payload(const ResetRequestFile& request, const QByteArray& data_key,
                                     qint64 issued_at, qint64 expires_at);

// The reset file (.murelopwd): its format and the payload signed with the recovery private key.
nlohmann::ordered_json reset_file(const nlohmann::ordered_json& payload, const RsaKey& recovery_private_key);
// The same around a token made elsewhere.
nlohmann::ordered_json reset_file_with_token(const QByteArray& token);

}  // namespace kelvora::vendor
