#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace kelvora {

// The vendor's RSA recovery public key (PEM SubjectPublicKeyInfo) that this build carries. Chosen
// at configure time (CMake cache variable KELVORA_RECOVERY_PUBLIC_KEY); the private half never
// exists on a customer's PC.
QByteArray recovery_public_key_pem();

// `data` encrypted with RSA-OAEP (hash SHA-1, MGF1 with SHA-1, no label) under the PEM public key.
// Throws AppError when the key cannot be read or is not RSA.
QByteArray recovery_wrap(QByteArrayView data, QByteArrayView public_key_pem);
QByteArray recovery_wrap(QByteArrayView data);

}  // namespace kelvora
