// OpenSSL's PKCS5_PBKDF2_HMAC duplicates an HMAC context on every one of the 390000 iterations,
// which costs four times the hashing itself (and twenty times under AddressSanitizer). Here the
// keyed inner and outer SHA-256 states are computed once and copied as plain structs, so an
// iteration is just its two compressions. SHA256_* is deprecated in OpenSSL 3 only in favour of
// EVP, which is exactly what allocates.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "security/Pbkdf2.h"

#include "shell/AppError.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace kelvora {

QByteArray pbkdf2_hmac_sha256(QByteArrayView password, QByteArrayView salt, int iterations, int length) {
    if (iterations < 1 || length < 1) throw AppError(QStringLiteral("認証情報が正しくありません。"));
    const auto* pw = reinterpret_cast<const unsigned char*>(password.data());
    unsigned char key[SHA256_CBLOCK] = {};
    if (password.size() > SHA256_CBLOCK) {
        SHA256(pw, std::size_t(password.size()), key);
    } else if (!password.isEmpty()) {
        std::memcpy(key, pw, std::size_t(password.size()));
    }
    unsigned char pad[SHA256_CBLOCK];
    SHA256_CTX inner;
    SHA256_CTX outer;
    for (int i = 0; i < SHA256_CBLOCK; ++i)
        pad[i] = key[i] ^ 0x36;
    SHA256_Init(&inner);
    SHA256_Update(&inner, pad, sizeof pad);
    for (int i = 0; i < SHA256_CBLOCK; ++i)
        pad[i] = key[i] ^ 0x5c;
    SHA256_Init(&outer);
    SHA256_Update(&outer, pad, sizeof pad);

    QByteArray out(length, Qt::Uninitialized);
    unsigned char u[SHA256_DIGEST_LENGTH];
    unsigned char t[SHA256_DIGEST_LENGTH];
    SHA256_CTX ctx;
    for (int block = 1, offset = 0; offset < length; ++block, offset += SHA256_DIGEST_LENGTH) {
        const unsigned char index[4] = {
            static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
            static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
        ctx = inner;
        SHA256_Update(&ctx, salt.data(), std::size_t(salt.size()));
        SHA256_Update(&ctx, index, sizeof index);
        SHA256_Final(u, &ctx);
        ctx = outer;
        SHA256_Update(&ctx, u, sizeof u);
        SHA256_Final(u, &ctx);
        std::memcpy(t, u, sizeof t);
        for (int round = 1; round < iterations; ++round) {
            ctx = inner;
            SHA256_Update(&ctx, u, sizeof u);
            SHA256_Final(u, &ctx);
            ctx = outer;
            SHA256_Update(&ctx, u, sizeof u);
            SHA256_Final(u, &ctx);
            for (std::size_t k = 0; k < sizeof t; ++k)
                t[k] ^= u[k];
        }
        std::memcpy(out.data() + offset, t, std::size_t(std::min(SHA256_DIGEST_LENGTH, length - offset)));
    }
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(t, sizeof t);
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
    OPENSSL_cleanse(&ctx, sizeof ctx);
    return out;
}

}  // namespace kelvora
