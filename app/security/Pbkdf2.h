#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace kelvora {

// PBKDF2-HMAC-SHA256 (RFC 8018) of `length` bytes. Throws AppError for an iteration count below 1.
QByteArray pbkdf2_hmac_sha256(QByteArrayView password, QByteArrayView salt, int iterations, int length = 32);

}  // namespace kelvora
