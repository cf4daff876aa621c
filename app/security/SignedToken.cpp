/*
 * Builds and checks compact "payload.signature" tokens. sign_token dumps the JSON, encodes it and
 * signs the encoded text. verify_signed_token checks the signature over the payload text as
 * received, then decodes and parses it and requires the issuer and product. json_text renders a
 * member as comparable text.
 */
#include "security/SignedToken.h"

#include "security/Base64.h"
#include "security/RsaKey.h"

#include <QString>

namespace kelvora {

QByteArray token_part_encode(QByteArrayView bytes) {
    QByteArray text = base64_encode(bytes, Base64Alphabet::UrlSafe);
    while (text.endsWith('='))
        text.chop(1);
    return text;
}

std::optional<QByteArray> token_part_decode(QByteArrayView part) {
    QByteArray text(part.data(), part.size());
    // Padding restores a length that is a multiple of four: a 10-character part gets (4 - 2) % 4 =
    // 2 '=' signs, and a 12-character part gets none.
    text.append(QByteArray((4 - text.size() % 4) % 4, '='));
    return base64_decode(text, Base64Alphabet::UrlSafe);
}

std::optional<nlohmann::ordered_json> verify_signed_token(QByteArrayView token, const RsaKey& key) {
    const qsizetype dot = token.indexOf('.');
    if (dot < 0) return std::nullopt;
    const QByteArrayView payload_part = token.first(dot);
    const std::optional<QByteArray> signature = token_part_decode(token.sliced(dot + 1));
    if (!signature || !key.verify_sha256(payload_part, *signature)) return std::nullopt;

    const std::optional<QByteArray> payload_bytes = token_part_decode(payload_part);
    if (!payload_bytes) return std::nullopt;
    nlohmann::ordered_json payload =
        nlohmann::ordered_json::parse(payload_bytes->begin(), payload_bytes->end(), nullptr, false);
    if (!payload.is_object()) return std::nullopt;
    if (json_text(payload, "iss") != QLatin1String(TOKEN_ISSUER) ||
        json_text(payload, "product") != QLatin1String(TOKEN_PRODUCT)) {
        return std::nullopt;
    }
    return payload;
}

QByteArray sign_token(const nlohmann::ordered_json& payload, const RsaKey& private_key) {
    const QByteArray payload_part = token_part_encode(QByteArray::fromStdString(payload.dump()));
    return payload_part + '.' + token_part_encode(private_key.sign_sha256(payload_part));
}

QString json_text(const nlohmann::ordered_json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    // Other values are dumped compactly, with invalid UTF-8 replaced instead of throwing.
    return QString::fromStdString(it->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace kelvora
