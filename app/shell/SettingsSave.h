#pragma once

#include <QString>

#include <optional>

namespace kelvora {

class Settings;

// The settings dialog's entries as typed.
struct SettingsEntries {
    QString folder;
    QString root;
    QString auto_lock_minutes;
    QString keep_backups;
};

// What pressing "保存" makes of the entries.
struct SettingsSave {
    enum class Outcome {
        Incomplete,     // a folder entry is empty: nothing happens
        FolderChanged,  // the data folder differs from the stored one: refused
        NotNumbers,     // a number does not read: refused
        Save,
    };
    Outcome outcome = Outcome::Incomplete;
    QString onedrive_root;
    qint64 auto_lock_minutes = 0;
    qint64 keep_backups = 0;
};

inline constexpr qint64 MIN_KEEP_BACKUPS = 5;

inline const QString FOLDER_CHANGE_TITLE = QStringLiteral("保存先変更について");
inline const QString FOLDER_CHANGE_MESSAGE = QStringLiteral(
    "顧客データ本体があるOneDriveフォルダーの移動は、データ移行を伴うためこの画面からは変更できません。\n"
    "現在の保存先はそのままにしてください。");
inline const QString NOT_NUMBERS_MESSAGE =
    QStringLiteral("自動ロックとバックアップ保持数は数字で入力してください。");

// True when two texts name the same Windows path: letter case, "\" against "/", repeated and
// trailing separators and "." steps make no difference.
bool same_windows_path(const QString& a, const QString& b);

// A whole number typed by hand: optional sign, surrounding blanks and full-width digits allowed;
// nullopt for anything else (a decimal point, letters, nothing).
std::optional<qint64> read_whole_number(const QString& text);

// The saving rules: entries stripped; the data folder may not change; the numbers must read; a
// negative auto-lock becomes 0 and a backup count below 5 becomes 5 (larger values stay as typed);
// without a start-up password in force the auto-lock is 0.
SettingsSave decide_settings_save(const SettingsEntries& entries, const QString& stored_folder,
                                  bool password_in_force);

// Puts a decided save into the map (onedrive_root, auto_lock_minutes, keep_backups); the caller
// writes the file.
void apply_settings_save(Settings& settings, const SettingsSave& save);

// The main window's status line after the settings were saved.
QString settings_status_text(const QString& onedrive_dir, qint64 auto_lock_minutes, const QString& config_version);

}  // namespace kelvora
