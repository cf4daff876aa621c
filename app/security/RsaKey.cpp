/*
 * RsaKey wraps an OpenSSL EVP_PKEY holding an RSA key and tracks whether the private half is
 * present, so operations that need it fail early. Keys come from generation or from PEM text read
 * through memory BIOs, with passphrase prompts off by default. OAEP encryption and decryption
 * share one padding setup, and signing and verification use SHA-256. Failures in the key's own
 * operations throw AppError naming the step, while outside input that does not parse, decrypt or
 * verify gives nullopt or false and clears OpenSSL's error queue.
 */
#include "security/RsaKey.h"

#include "shell/AppError.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace kelvora {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

[[noreturn]] void fail(const char* what) {
    throw AppError(QStringLiteral("RSA鍵の処理に失敗しました（%1）。").arg(QString::fromLatin1(what)));
}

// Never lets OpenSSL ask for a passphrase on a terminal the user cannot see.
int no_passphrase(char*, int, int, void*) {
    // Returning -1 makes the PEM reader treat the passphrase as unavailable, so an encrypted key
    // simply fails to load.
    return -1;
}

Bio read_bio(QByteArrayView pem) {
    return Bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
}

QByteArray bio_bytes(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied before the BIO is
    // freed; an empty BIO gives an empty array.
    return size > 0 ? QByteArray(data, qsizetype(size)) : QByteArray();
}

const unsigned char* bytes(QByteArrayView data) {
    return reinterpret_cast<const unsigned char*>(data.data());
}

// Input from outside that does not fit is an answer, not an error worth keeping in OpenSSL's queue.
template <typename T>
T rejected() {
    ERR_clear_error();
    return T();
}

bool set_oaep(EVP_PKEY_CTX* ctx) {
    // OAEP with SHA-1 for both the label hash and MGF1 matches recovery_wrap, so ciphertexts made
    // there decrypt here.
    return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
           EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) == 1 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) == 1;
}

}  // namespace

void RsaKey::Free::operator()(evp_pkey_st* key) const {
    EVP_PKEY_free(key);
}

RsaKey::RsaKey(evp_pkey_st* key, bool has_private) : key_(key), has_private_(has_private) {}
RsaKey::RsaKey(RsaKey&&) noexcept = default;
RsaKey& RsaKey::operator=(RsaKey&&) noexcept = default;
RsaKey::~RsaKey() = default;

RsaKey RsaKey::generate(int bits) {
    // The bit count is read as a size_t through varargs, so the cast is required.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(bits));
    if (!key) fail("keygen");
    return RsaKey(key, true);
}

std::optional<RsaKey> RsaKey::from_private_pem(QByteArrayView pem, bool ask_passphrase) {
    Bio bio = read_bio(pem);
    if (!bio) return std::nullopt;
    EVP_PKEY* key =
        PEM_read_bio_PrivateKey(bio.get(), nullptr, ask_passphrase ? nullptr : no_passphrase, nullptr);
    if (!key) return rejected<std::optional<RsaKey>>();
    // The key is wrapped before the type check, so a non-RSA key is freed when `result` goes out
    // of scope.
    RsaKey result(key, true);
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return std::nullopt;
    return result;
}

std::optional<RsaKey> RsaKey::from_public_pem(QByteArrayView pem) {
    Bio bio = read_bio(pem);
    if (!bio) return std::nullopt;
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.get(), nullptr, no_passphrase, nullptr);
    if (!key) return rejected<std::optional<RsaKey>>();
    RsaKey result(key, false);
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return std::nullopt;
    return result;
}

int RsaKey::bits() const {
    return EVP_PKEY_get_bits(key_.get());
}

QByteArray RsaKey::private_pem() const {
    if (!has_private_) fail("no private key");
    // The secure-memory BIO cleanses its buffer when freed.
    Bio bio(BIO_new(BIO_s_secmem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        fail("PEM");
    return bio_bytes(bio.get());
}

QByteArray RsaKey::public_pem() const {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key_.get()) != 1) fail("PEM");
    return bio_bytes(bio.get());
}

QByteArray RsaKey::oaep_encrypt(QByteArrayView data) const {
    Ctx ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
    std::size_t size = 0;
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || !set_oaep(ctx.get()) ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &size, bytes(data), std::size_t(data.size())) != 1) {
        fail("OAEP");
    }
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, bytes(data),
                         std::size_t(data.size())) != 1) {
        fail("OAEP");
    }
    out.truncate(qsizetype(size));
    return out;
}

std::optional<QByteArray> RsaKey::oaep_decrypt(QByteArrayView data) const {
    // A public-only key cannot decrypt, and this is reported as a refusal rather than an error.
    if (!has_private_) return std::nullopt;
    Ctx ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
    std::size_t size = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 || !set_oaep(ctx.get()) ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &size, bytes(data), std::size_t(data.size())) != 1) {
        return rejected<std::optional<QByteArray>>();
    }
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, bytes(data),
                         std::size_t(data.size())) != 1) {
        return rejected<std::optional<QByteArray>>();
    }
    // The size from the first call is an upper bound; the plaintext is usually shorter.
    out.truncate(qsizetype(size));
    return out;
}

QByteArray RsaKey::sign_sha256(QByteArrayView data) const {
    if (!has_private_) fail("no private key");
    MdCtx ctx(EVP_MD_CTX_new());
    std::size_t size = 0;
    // Signing leaves RSA's default PKCS#1 v1.5 padding in place; verify_sha256 sets that padding
    // explicitly.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &size, bytes(data), std::size_t(data.size())) != 1) {
        fail("sign");
    }
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, bytes(data),
                       std::size_t(data.size())) != 1) {
        fail("sign");
    }
    out.truncate(qsizetype(size));
    return out;
}

bool RsaKey::verify_sha256(QByteArrayView data, QByteArrayView signature) const {
    MdCtx ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;  // owned by ctx
    // The chain stops at the first failing step. A wrong signature, a wrong length or a malformed
    // key all give false, and the error queue is cleared so later OpenSSL calls do not see stale
    // errors.
    const bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key_.get()) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
                    EVP_DigestVerify(ctx.get(), bytes(signature), std::size_t(signature.size()), bytes(data),
                                     std::size_t(data.size())) == 1;
    if (!ok) ERR_clear_error();
    return ok;
}

}  // namespace kelvora
