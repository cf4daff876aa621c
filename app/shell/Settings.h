#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace kelvora {

// The settings map: the content of settings.json laid over the defaults. Keys keep the order in
// which they were first read or set, so unknown keys round-trip untouched. One instance lives for
// the whole run and is shared by reference between App and Storage.
class Settings {
  public:
    using Json = nlohmann::ordered_json;

    // onedrive_dir, onedrive_root, keep_backups 30, auto_lock_minutes 15, from the environment now.
    static Settings defaults();

    Json& json() { return data_; }
    const Json& json() const { return data_; }

    bool contains(std::string_view key) const;
    // nullptr when absent.
    const Json* find(std::string_view key) const;

    // A string value as it stands, any other present value as its JSON text; `fallback` when the
    // key is absent or null.
    QString text(std::string_view key, const QString& fallback = {}) const;
    // json_whole_number of the value; nullopt for an absent key.
    std::optional<qint64> whole_number(std::string_view key) const;

    // A new key goes to the end; an existing one keeps its place.
    void set(std::string_view key, Json value);
    void set(std::string_view key, const QString& value);
    void erase(std::string_view key);

  private:
    Json data_ = Json::object();
};

// Reads SETTINGS_FILE over the defaults; creates APP_DIR and BACKUP_DIR. An unreadable, broken
// or non-object file gives the defaults and is left as it is.
Settings load_settings();

// The JSON object in a settings file, creating nothing; nullopt when the file is missing,
// unreadable, broken or not an object.
std::optional<Settings::Json> read_settings_object(const QString& path);

// Writes the whole map to SETTINGS_FILE in place (UTF-8, 2-space indentation, non-ASCII as itself,
// no final newline); onedrive_dir, onedrive_root, keep_backups and auto_lock_minutes come first.
// Throws AppError when the file cannot be written.
void save_settings(const Settings& settings);

// The exact bytes save_settings writes.
QByteArray settings_file_bytes(const Settings& settings);

// Integers as they are, fractions cut toward zero, booleans as 1/0, texts holding a decimal whole
// number (optional sign, surrounding blanks, full-width digits); nullopt for anything else. Values
// beyond the 64-bit range saturate.
std::optional<qint64> json_whole_number(const nlohmann::ordered_json& value);

}  // namespace kelvora
