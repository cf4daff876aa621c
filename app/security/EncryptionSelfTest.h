#pragma once

namespace kelvora {

// Whether the cryptography the program cannot work without is usable: the secure random source,
// PBKDF2-HMAC-SHA256 (against a published vector), Fernet (a round trip that must also reject a
// forged token) and RSA-OAEP under the recovery public key this build carries. Tiny inputs, a
// millisecond or so. Never throws.
bool encryption_facility_available();

}  // namespace kelvora
