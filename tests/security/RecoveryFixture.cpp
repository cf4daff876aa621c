/*
 * Helpers for the password recovery tests. The fixture ties a RecoveryContext to the store
 * fixture's storage, settings and dialogs and writes a machine-id file for the identity callback
 * to read. write_request answers the save dialog and returns the request it produced as JSON.
 */
#include "RecoveryFixture.h"

#include "platform/MachineId.h"
#include "security/PasswordRecoveryPending.h"
#include "security/PasswordResetFiles.h"
#include "security/RecoveryKey.h"
#include "shell/Locations.h"

namespace kelvora::test {

// The identity lambda reads the machine-id file anew on every call, so a test may change or remove
// that file after construction.
RecoveryFixture::RecoveryFixture()
    : context{*storage,
              settings,
              dialogs,
              nullptr,
              [this] { return installation_identity(APP_DIR(), machine_id_from_file(machine_id_file())); },
              kFastIterations} {
    write_file(machine_id_file(), kMachineId.toLatin1() + '\n');
}

// A written request is signalled by PasswordRecoveryPending; a normal return from
// create_password_reset_request yields a null Json.
Json RecoveryFixture::write_request(const QString& path) {
    dialogs.answer_save_file(path);
    try {
        create_password_reset_request(context, record);
    } catch (const PasswordRecoveryPending&) {
        return read_json(path);
    }
    return Json();
}

bool built_with_development_key() {
    return recovery_public_key_pem() == read_file(QStringLiteral(KELVORA_DEV_RECOVERY_PUBLIC_KEY));
}

RsaKey development_private_key() {
    std::optional<RsaKey> key =
        RsaKey::from_private_pem(read_file(QStringLiteral(KELVORA_DEV_RECOVERY_PRIVATE_KEY)));
    // qFatal ends the whole test run, since no recovery case can proceed without this key.
    if (!key) qFatal("the development private key does not load");
    return std::move(*key);
}

Json read_json(const QString& path) {
    const QByteArray bytes = read_file(path);
    return Json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

bool write_json(const QString& path, const Json& json) {
    return write_file(path, recovery_file_bytes(json));
}

}  // namespace kelvora::test
