/*
 * Keeps each registry key as a folder under a root, with the key's values in a JSON file inside
 * that folder. ordered_json keeps the values in the order they were first written. Every operation
 * goes through key_folder, which maps a backslash path to a folder and refuses parts that would
 * leave the key's place. Writing merges into what is stored, reading skips entries of unknown
 * form, and deleting also removes emptied parent folders.
 */
#include "platform/desktop/linux/FileUserRegistry.h"

#include "shell/AppError.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const QString kValuesFile = QStringLiteral("values.json");
constexpr char kTypeText[] = "REG_SZ";
constexpr char kTypeNumber[] = "REG_DWORD";

// Any failure gives nullopt: an unreadable file, invalid JSON, or a top-level value that is not an
// object.
std::optional<Json> read_json(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    try {
        Json parsed = Json::parse(bytes.begin(), bytes.end());
        if (parsed.is_object()) return parsed;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

Json to_json(const RegistryData& data) {
    // Example: {"type": "REG_SZ", "data": "abc"}, with the text stored as UTF-8.
    if (const auto* text = std::get_if<QString>(&data)) return {{"type", kTypeText}, {"data", text->toStdString()}};
    return {{"type", kTypeNumber}, {"data", std::get<quint32>(data)}};
}

std::optional<RegistryData> from_json(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto type = value.find("type");
    const auto data = value.find("data");
    if (type == value.end() || data == value.end()) return std::nullopt;
    if (*type == kTypeText && data->is_string())
        return RegistryData(QString::fromStdString(data->get<std::string>()));
    // Only a non-negative integer up to 0xFFFFFFFF counts as REG_DWORD. So -1 or 4294967296 gives
    // nullopt rather than a wrapped number.
    if (*type == kTypeNumber && data->is_number_unsigned() && data->get<std::uint64_t>() <= 0xFFFFFFFFu)
        return RegistryData(quint32(data->get<std::uint64_t>()));
    return std::nullopt;
}

}  // namespace

FileUserRegistry::FileUserRegistry(QString root) : root_(std::move(root)) {}

QString FileUserRegistry::default_root() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = QDir(QDir::homePath()).filePath(QStringLiteral(".config"));
    return QDir(config).filePath(QStringLiteral("kelvora-registry"));
}

QString FileUserRegistry::key_folder(const QString& key) const {
    const QStringList parts = key.split(u'\\');
    for (const QString& part : parts) {
        // Example: "A\B\" ends in an empty part and "A\..\B" holds "..". Either one refuses the
        // whole key with "".
        if (part.isEmpty() || part == u'.' || part == QStringLiteral("..") || part.contains(u'/')) return {};
    }
    return QDir(root_).filePath(parts.join(u'/'));
}

void FileUserRegistry::write_values(const QString& key, const QList<RegistryValue>& values) {
    const QString folder = key_folder(key);
    if (folder.isEmpty()) throw AppError(QStringLiteral("レジストリキーの名前が正しくありません: %1").arg(key));
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("レジストリキーを作成できませんでした: %1").arg(QDir::toNativeSeparators(folder)));
    const QString path = QDir(folder).filePath(kValuesFile);
    // A missing or unreadable file starts from an empty object, so writing replaces a corrupt file
    // instead of failing.
    Json stored = read_json(path).value_or(Json::object());
    for (const RegistryValue& value : values) stored[value.name.toStdString()] = to_json(value.data);
    const QByteArray bytes = QByteArray::fromStdString(stored.dump(2, ' ', false, Json::error_handler_t::replace));
    // QSaveFile writes to a temporary file and replaces values.json only on commit, so a failed
    // write leaves the old values.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw AppError(QStringLiteral("レジストリの値を書き込めませんでした: %1\n%2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

std::optional<QList<RegistryValue>> FileUserRegistry::read_values(const QString& key) const {
    const QString folder = key_folder(key);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return std::nullopt;
    const QString path = QDir(folder).filePath(kValuesFile);
    // A key folder without values.json is a key with no values, not a missing key.
    if (!QFile::exists(path)) return QList<RegistryValue>{};
    const std::optional<Json> stored = read_json(path);
    if (!stored) return std::nullopt;
    QList<RegistryValue> values;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        if (const std::optional<RegistryData> data = from_json(it.value()))
            values.append({QString::fromStdString(it.key()), *data});
    }
    return values;
}

bool FileUserRegistry::delete_key(const QString& key) {
    const QString folder = key_folder(key);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    QDir dir(folder);
    // Any subfolder, hidden ones included, is a subkey, and a key with subkeys is kept.
    if (!dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty()) return false;
    const QString values = dir.filePath(kValuesFile);
    if (QFile::exists(values) && !QFile::remove(values)) return false;
    if (!QDir().rmdir(folder)) return false;
    // Parent keys made only to hold this one go with it; rmdir keeps any that hold something.
    const QString root = QDir::cleanPath(root_);
    // Walks upward from the parent folder. rmdir fails on a folder that still holds anything,
    // which ends the loop, and the root is the last folder tried.
    for (QString parent = QFileInfo(folder).absolutePath(); parent.startsWith(root);
         parent = QFileInfo(parent).absolutePath()) {
        if (!QDir().rmdir(parent) || parent == root) break;
    }
    return true;
}

std::unique_ptr<UserRegistry> system_user_registry() {
    return std::make_unique<FileUserRegistry>(FileUserRegistry::default_root());
}

}  // namespace kelvora
