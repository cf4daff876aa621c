#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

struct evp_pkey_st;

namespace kelvora {

// An RSA key, public or private, for the recovery exchange: RSA-OAEP with SHA-1 (MGF1 SHA-1, no
// label) for keys in transit and PKCS#1 v1.5 with SHA-256 for signatures.
class RsaKey {
  public:
    // A new key pair with public exponent 65537. Throws AppError when generation fails.
    static RsaKey generate(int bits);
    // nullopt when the text holds no RSA key of that kind. A passphrase-protected private key is
    // refused unless `ask_passphrase` lets OpenSSL prompt on the terminal (the vendor's tool).
    static std::optional<RsaKey> from_private_pem(QByteArrayView pem, bool ask_passphrase = false);
    static std::optional<RsaKey> from_public_pem(QByteArrayView pem);

    RsaKey(RsaKey&&) noexcept;
    RsaKey& operator=(RsaKey&&) noexcept;
    ~RsaKey();

    bool has_private() const { return has_private_; }
    int bits() const;

    // PKCS#8 without encryption; the caller wipes it when done.
    QByteArray private_pem() const;
    // SubjectPublicKeyInfo.
    QByteArray public_pem() const;

    // Throws AppError when the data does not fit the key.
    QByteArray oaep_encrypt(QByteArrayView data) const;
    // nullopt for anything that is not a ciphertext for this key.
    std::optional<QByteArray> oaep_decrypt(QByteArrayView data) const;

    // Throws AppError without a private key.
    QByteArray sign_sha256(QByteArrayView data) const;
    bool verify_sha256(QByteArrayView data, QByteArrayView signature) const;

  private:
    struct Free {
        void operator()(evp_pkey_st* key) const;
    };
    RsaKey(evp_pkey_st* key, bool has_private);

    std::unique_ptr<evp_pkey_st, Free> key_;
    bool has_private_ = false;
};

}  // namespace kelvora
