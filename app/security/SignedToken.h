#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <nlohmann/json.hpp>

#include <optional>

namespace kelvora {

class RsaKey;

// The vendor's signed tokens: "payload.signature", both URL-safe Base64 without "=" padding. The
// signature is RSA PKCS#1 v1.5 with SHA-256 over the payload part's ASCII text as it stands in the
// token, so the bytes checked are exactly the bytes received.

inline constexpr char TOKEN_ISSUER[] = "MURELO";
inline constexpr char TOKEN_PRODUCT[] = "MURELO-ZT";

QByteArray token_part_encode(QByteArrayView bytes);
// Puts the padding back; nullopt for any character outside the URL-safe alphabet.
std::optional<QByteArray> token_part_decode(QByteArrayView part);

// The payload of a token whose signature verifies with `key` and whose payload is a JSON object
// with `iss` "MURELO" and `product` "MURELO-ZT"; nullopt for anything else.
std::optional<nlohmann::ordered_json> verify_signed_token(QByteArrayView token, const RsaKey& key);

// The vendor's side: signs the payload's compact UTF-8 JSON text. Throws AppError.
QByteArray sign_token(const nlohmann::ordered_json& payload, const RsaKey& private_key);

// A member as text for comparisons: strings as they are, absent or null as "", anything else as
// its JSON text (so 1 and "1" stay different).
QString json_text(const nlohmann::ordered_json& object, const char* key);

}  // namespace kelvora
