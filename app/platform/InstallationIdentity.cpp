/*
 * Builds the identifiers a password reset request carries: a random installation UUID stored in a
 * JSON file in the application folder, a PC identifier derived by HMAC from the machine id, and
 * the computer name. installation_identity checks the machine id first, then reads or creates the
 * installation file, then derives the PC identifier. current_installation_identity supplies the
 * application folder and the system's machine id.
 */
#include "platform/InstallationIdentity.h"

#include "platform/MachineId.h"
#include "security/SecureRandom.h"
#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/FileError.h"
#include "shell/FileNames.h"
#include "shell/Locations.h"
#include "shell/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

// 16 bytes give 32 lowercase hex digits, split 8-4-4-4-12 into the usual UUID text form.
QString uuid_text(const QByteArray& sixteen) {
    const QString hex = QString::fromLatin1(sixteen.toHex());
    return QStringList{hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20, 12)}.join(
        u'-');
}

bool is_uuid(const QString& text) {
    // Lowercase only, matching uuid_text's output; a file holding an uppercase UUID counts as
    // holding none, and its identifier is replaced.
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return form.match(text).hasMatch();
}

std::optional<QString> stored_installation_id(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // At most 64 KiB is read; a larger file is cut off and then fails to parse.
    const QByteArray bytes = file.read(64 * 1024);
    // With exceptions off, malformed text parses to a discarded value, which is not an object, so
    // a damaged file gives nullopt.
    const Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto it = json.find(INSTALLATION_ID_KEY);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    const QString id = QString::fromStdString(it->get<std::string>());
    if (!is_uuid(id)) return std::nullopt;
    return id;
}

QString computer_name() {
    // COMPUTERNAME, which Windows sets, comes first; elsewhere the host name is used.
    const QString name = qEnvironmentVariable("COMPUTERNAME");
    return name.isEmpty() ? QSysInfo::machineHostName() : name;
}

}  // namespace

Json InstallationIdentity::fields() const {
    Json fields = Json::object();
    fields[INSTALLATION_ID_KEY] = installation_id.toStdString();
    fields[PC_ID_KEY] = pc_id.toStdString();
    fields[COMPUTER_NAME_KEY] = computer_name.toStdString();
    return fields;
}

QString installation_file(const QString& app_dir) {
    return QDir(app_dir).filePath(INSTALLATION_FILE_NAME);
}

QString installation_id(const QString& app_dir) {
    const QString path = installation_file(app_dir);
    if (std::optional<QString> id = stored_installation_id(path)) return *id;

    QByteArray random = secure_random_bytes(16);
    // RFC 4122 version 4, variant 1: what any tool expects of a random UUID.
    random[6] = char((random[6] & 0x0f) | 0x40);
    random[8] = char((random[8] & 0x3f) | 0x80);
    const QString id = uuid_text(random);
    Json json = Json::object();
    json[INSTALLATION_ID_KEY] = id.toStdString();
    // created_at is written with the identifier but is never read back in this file.
    json["created_at"] = now_iso_seconds().toStdString();
    ensure_folder(app_dir);
    // The temporary sits in the same folder as the target. dump indents by 2 and keeps non-ASCII
    // text as UTF-8.
    write_file_replacing(path, QDir(app_dir).filePath(QStringLiteral("installation.tmp")),
                         QByteArray::fromStdString(json.dump(2, ' ', false)));
    return id;
}

QString pc_id_from_machine_id(const QString& machine_id) {
    static constexpr char kLabel[] = "MURELO-ZT password recovery pc_id";
    const QByteArray key = machine_id.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The machine id is the HMAC key and the fixed label the message. Only the first 16 of
    // SHA-256's 32 bytes are used, and size < 16 rejects a shorter digest.
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(kLabel),
              sizeof(kLabel) - 1, digest, &size) ||
        size < 16) {
        throw AppError(QStringLiteral("このPCの識別情報を作成できませんでした。"));
    }
    return uuid_text(QByteArray(reinterpret_cast<const char*>(digest), 16));
}

InstallationIdentity installation_identity(const QString& app_dir, const std::optional<QString>& machine_id) {
    // Checked before anything is written, so a missing or empty machine id leaves the installation
    // file untouched.
    if (!machine_id || machine_id->isEmpty())
        throw AppError(QStringLiteral("このPCの識別情報（マシンID）を取得できませんでした。"));
    // Braced initialisers run left to right, so the installation file is read or written before
    // the PC identifier is derived.
    return {installation_id(app_dir), pc_id_from_machine_id(*machine_id), computer_name()};
}

InstallationIdentity current_installation_identity() {
    return installation_identity(APP_DIR(), system_machine_id());
}

}  // namespace kelvora
