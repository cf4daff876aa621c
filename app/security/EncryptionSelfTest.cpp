#include "security/EncryptionSelfTest.h"

#include "security/Fernet.h"
#include "security/Pbkdf2.h"
#include "security/RecoveryKey.h"
#include "security/SecureRandom.h"

#include <exception>

namespace kelvora {

namespace {

bool pbkdf2_works() {
    // The commonly published PBKDF2-HMAC-SHA256 vector: "password", "salt", 1 iteration, 32 bytes.
    const QByteArray expected =
        QByteArray::fromHex("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    return pbkdf2_hmac_sha256("password", "salt", 1, 32) == expected;
}

bool fernet_works() {
    const Fernet fernet(secure_random_bytes(Fernet::kKeySize));
    const QByteArray plain = QByteArrayLiteral("kelvora");
    QByteArray token = fernet.encrypt(plain);
    if (fernet.decrypt(token) != plain) return false;
    // A cipher that accepted anything would pass the round trip.
    token[token.size() / 2] = token[token.size() / 2] == 'A' ? 'B' : 'A';
    try {
        fernet.decrypt(token);
        return false;
    } catch (const InvalidToken&) {
        return true;
    }
}

bool rsa_works() {
    // OAEP output has the modulus' length: 384 bytes for the 3072-bit recovery key.
    return recovery_wrap(secure_random_bytes(32)).size() >= 256;
}

}  // namespace

bool encryption_facility_available() {
    try {
        return pbkdf2_works() && fernet_works() && rsa_works();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kelvora
