/*
 * Fills a buffer of the requested size from OpenSSL's RAND_bytes; a zero count returns an empty
 * array without calling it.
 */
#include "security/SecureRandom.h"

#include "shell/AppError.h"

#include <openssl/rand.h>

namespace kelvora {

QByteArray secure_random_bytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) {
        throw AppError(QStringLiteral("乱数を生成できませんでした。"));
    }
    return bytes;
}

}  // namespace kelvora
