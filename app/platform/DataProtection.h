#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace kelvora {

// Bytes sealed for the current user of this PC, so that a copy of the sealed bytes alone is of no
// use elsewhere. On Windows this is the system's data protection API (CryptProtectData, bound to
// the user). Elsewhere the bytes are sealed with AES-256-GCM under a per-user 32-byte key in
// DATA_PROTECTION_KEY_FILE, created on first use with mode 0600.

// Throws AppError when nothing can be sealed (no key can be created or read).
QByteArray protect_for_user(QByteArrayView plain);
// nullopt when the bytes were not sealed for this user here, or were altered since.
std::optional<QByteArray> unprotect_for_user(QByteArrayView sealed);

// "data_protection.key" in the application data folder (not used on Windows).
QString DATA_PROTECTION_KEY_FILE();

}  // namespace kelvora
