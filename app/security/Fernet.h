#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <stdexcept>

class QIODevice;

namespace kelvora {

// A token that does not verify or decrypt under the key. Deliberately without detail: which
// check failed is nobody's business but an attacker's.
class InvalidToken : public std::runtime_error {
  public:
    InvalidToken() : std::runtime_error("invalid Fernet token") {}
};

// Fernet tokens: 0x80, a 64-bit big-endian time stamp, a random 16-byte IV, AES-128-CBC with
// PKCS#7 under the second half of the 32-byte key, HMAC-SHA256 under the first half over all of
// that, the whole as URL-safe Base64 with padding. The time stamp is written but never checked.
//
// Work runs through fixed-size chunks. Encryption streams; decryption decodes the token once into
// memory, verifies the MAC there in constant time and only then decrypts, in place, so nothing
// unauthenticated ever reaches the output and memory stays near the plain size.
class Fernet {
  public:
    static constexpr int kKeySize = 32;

    // Throws AppError "データ暗号化キーが正しくありません。" unless the key has 32 bytes.
    explicit Fernet(QByteArrayView key);
    // From the key's URL-safe Base64 text; the same error for anything else.
    static Fernet from_key_text(QByteArrayView text);
    ~Fernet();
    Fernet(const Fernet&) = default;
    Fernet& operator=(const Fernet&) = default;

    // A token (its ASCII text) with the current time and a random IV.
    QByteArray encrypt(QByteArrayView plain) const;
    // With a given time stamp and IV, for the published test vectors.
    QByteArray encrypt_at(QByteArrayView plain, quint64 timestamp, QByteArrayView iv) const;
    // Throws InvalidToken.
    QByteArray decrypt(QByteArrayView token) const;

    // Files: `in` read from its current position to the end, the result written to `out`.
    // Device errors throw AppError with the device's message. decrypt_stream throws InvalidToken
    // before writing anything when the token does not verify; `in` must know its size.
    void encrypt_stream(QIODevice& in, QIODevice& out) const;
    void decrypt_stream(QIODevice& in, QIODevice& out) const;
    // Whether the token read from `in` verifies under this key (its MAC and structure), without
    // decrypting it.
    bool verifies_stream(QIODevice& in) const;

  private:
    std::array<unsigned char, 16> signing_key_{};
    std::array<unsigned char, 16> encryption_key_{};
};

}  // namespace kelvora
