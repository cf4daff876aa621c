#pragma once

#include <QByteArray>

namespace kelvora {

// `count` bytes from the system's cryptographically secure source. Throws AppError when the
// source fails, never falls back to anything weaker.
QByteArray secure_random_bytes(int count);

}  // namespace kelvora
