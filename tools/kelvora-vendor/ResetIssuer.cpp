/*
 * Checks a customer's password reset request and builds the signed reset file that answers it.
 * read_request parses the request JSON, checks its format, issuer, product and ids, decodes the
 * recovery-wrapped data key and loads the response public key. open_recovery_wrap then opens that
 * wrap with the recovery private key to get the 32-byte data key. reset_payload encrypts that key
 * for the response key and copies the request's ids. reset_file signs the payload and wraps the
 * token in the reset file format. Rejections throw AppError with a message naming the problem.
 */
#include "ResetIssuer.h"

#include "platform/InstallationIdentity.h"
#include "security/Base64.h"
#include "security/PasswordResetFiles.h"
#include "security/SignedToken.h"
#include "shell/AppError.h"

#include <QRegularExpression>

namespace kelvora::vendor {

namespace {

using Json = nlohmann::ordered_json;

// Always throws, so callers can write "if (bad) refuse(...)" and carry on as if the check passed.
[[noreturn]] void refuse(const QString& what) {
    throw AppError(QStringLiteral("申請ファイルを受け付けられません: %1").arg(what));
}

// A value that json_text returns empty is refused with the key's name.
std::string required_text(const Json& json, const char* key) {
    const QString value = json_text(json, key);
    if (value.isEmpty()) refuse(QStringLiteral("%1 がありません").arg(QString::fromLatin1(key)));
    return value.toStdString();
}

}  // namespace

// Example: "72h" gives count 72 and scale 3600, so 259200 seconds. A bare number such as "90" has
// an empty unit and means seconds. Surrounding whitespace is trimmed, and signs or fractions do
// not match.
std::optional<qint64> parse_duration(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,9})([smhd]?)$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    const qint64 count = match.captured(1).toLongLong();
    const QString unit = match.captured(2);
    const qint64 scale = unit == u"m" ? 60 : unit == u"h" ? 3600 : unit == u"d" ? 86400 : 1;
    const qint64 seconds = count * scale;
    // The cap is 3650 days, or 315360000 seconds. Nine digits times 86400 stays far inside qint64,
    // so the product cannot overflow before this comparison.
    if (seconds > qint64(3650) * 86400) return std::nullopt;
    return seconds;
}

ResetRequestFile read_request(const QByteArray& bytes) {
    // With exceptions turned off, bad JSON parses to a discarded value rather than throwing. That
    // value is not an object, so the next check refuses it.
    Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object()) refuse(QStringLiteral("JSONではありません"));
    if (json_text(json, "format") != QLatin1String(PASSWORD_RESET_REQUEST_FORMAT))
        refuse(
            QStringLiteral("format が %1 ではありません").arg(QLatin1String(PASSWORD_RESET_REQUEST_FORMAT)));
    if (json_text(json, "issuer") != QLatin1String(TOKEN_ISSUER) ||
        json_text(json, "product") != QLatin1String(TOKEN_PRODUCT)) {
        refuse(QStringLiteral("issuer / product が %1 / %2 ではありません")
                   .arg(QLatin1String(TOKEN_ISSUER), QLatin1String(TOKEN_PRODUCT)));
    }
    // Exactly 40 lowercase hex characters; uppercase is refused.
    static const QRegularExpression request_id(QStringLiteral("^[0-9a-f]{40}$"));
    if (!request_id.match(json_text(json, "request_id")).hasMatch())
        refuse(QStringLiteral("request_id が正しくありません"));
    // Only checks that these ids are present and discards the values. reset_payload copies them
    // later.
    for (const char* key : {"auth_id", INSTALLATION_ID_KEY, PC_ID_KEY})
        required_text(json, key);

    const std::optional<QByteArray> wrapped =
        base64_decode(QByteArray::fromStdString(required_text(json, "recovery_wrapped_data_key")));
    if (!wrapped) refuse(QStringLiteral("recovery_wrapped_data_key が Base64 ではありません"));
    std::optional<RsaKey> response_key =
        RsaKey::from_public_pem(QByteArray::fromStdString(required_text(json, "response_public_key")));
    // A key that fails to parse and a key that parses but is too short, for example 1024 bits,
    // give the same refusal.
    if (!response_key || response_key->bits() < MIN_RESPONSE_KEY_BITS)
        refuse(QStringLiteral("response_public_key が %1 ビット以上のRSA公開鍵ではありません")
                   .arg(MIN_RESPONSE_KEY_BITS));
    return {std::move(json), *wrapped, std::move(*response_key)};
}

QByteArray open_recovery_wrap(const ResetRequestFile& request, const RsaKey& recovery_private_key) {
    std::optional<QByteArray> key = recovery_private_key.oaep_decrypt(request.recovery_wrapped_data_key);
    // The length check also refuses a wrap that decrypts but holds a key of the wrong size.
    if (!key || key->size() != 32) {
        throw AppError(
            QStringLiteral("申請ファイルの復旧用データをこの秘密鍵で開けませんでした。"
                           "アプリケーションに組み込まれた公開鍵と対になる秘密鍵か確認してください。"));
    }
    return *key;
}

Json reset_payload(const ResetRequestFile& request, const QByteArray& data_key, qint64 issued_at,
                   qint64 expires_at) {
    Json payload = Json::object();
    payload["iss"] = TOKEN_ISSUER;
    payload["product"] = TOKEN_PRODUCT;
    payload["token_type"] = PASSWORD_RESET_TOKEN_TYPE;
    for (const char* key : {"request_id", "auth_id", INSTALLATION_ID_KEY, PC_ID_KEY})
        payload[key] = json_text(request.json, key).toStdString();
    payload["issued_at"] = issued_at;
    payload["expires_at"] = expires_at;
    // The data key leaves only in encrypted form, readable only with the request's response
    // private key.
    payload["encrypted_data_key"] = base64_encode(request.response_key.oaep_encrypt(data_key)).toStdString();
    return payload;
}

Json reset_file(const Json& payload, const RsaKey& recovery_private_key) {
    // Signs the payload into a token, then puts it in the same file shape that
    // reset_file_with_token builds.
    return reset_file_with_token(sign_token(payload, recovery_private_key));
}

Json reset_file_with_token(const QByteArray& token) {
    Json file = Json::object();
    file["format"] = PASSWORD_RESET_FILE_FORMAT;
    file["token"] = token.toStdString();
    return file;
}

}  // namespace kelvora::vendor
