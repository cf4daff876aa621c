/*
 * Encrypts data for the vendor's recovery key with RSA-OAEP, using SHA-1 for both the digest and
 * MGF1, through OpenSSL's EVP interface, and throws one AppError for every failure. The PEM text
 * is read from a memory BIO, the key must be RSA, and the padding is set on the context before any
 * encryption. The one-argument overload passes in the public key this build carries.
 */
#include "security/RecoveryKey.h"

#include "shell/AppError.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace kelvora {

namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

[[noreturn]] void key_failure() {
    throw AppError(QStringLiteral("復旧用の公開鍵を使用できませんでした。"));
}

}  // namespace

QByteArray recovery_wrap(QByteArrayView data, QByteArrayView public_key_pem) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(public_key_pem.data(), int(public_key_pem.size())));
    if (!bio) key_failure();
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) key_failure();
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) != 1) {
        key_failure();
    }
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t size = 0;
    // The first call, with a null output, only asks for the buffer size: the modulus length, for
    // example 256 bytes for a 2048-bit key.
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &size, in, std::size_t(data.size())) != 1) key_failure();
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, in,
                         std::size_t(data.size())) != 1) {
        key_failure();
    }
    // The second call reports the length actually written, which the array is cut down to.
    out.truncate(qsizetype(size));
    return out;
}

QByteArray recovery_wrap(QByteArrayView data) {
    return recovery_wrap(data, recovery_public_key_pem());
}

}  // namespace kelvora
