/*
 * Turns the settings dialog's typed entries into a decision and puts it into the settings map.
 * decide_settings_save runs its checks in a fixed order (empty entries, a changed folder,
 * unreadable numbers) and returns the first outcome that applies, along with the cleaned values.
 * apply_settings_save copies those values into Settings, and settings_status_text builds the
 * status line.
 */
#include "shell/SettingsSave.h"

#include "shell/Settings.h"

#include <QDir>

#include <algorithm>

namespace kelvora {

namespace {

QString windows_path_key(const QString& path) {
    QString p = path.trimmed();
    p.replace(u'\\', u'/');
    p = QDir::cleanPath(p);
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p.toCaseFolded();
}

}  // namespace

bool same_windows_path(const QString& a, const QString& b) {
    return windows_path_key(a) == windows_path_key(b);
}

std::optional<qint64> read_whole_number(const QString& text) {
    // Only texts: the JSON reading would also take numbers and booleans.
    return json_whole_number(nlohmann::ordered_json(text.toStdString()));
}

SettingsSave decide_settings_save(const SettingsEntries& entries, const QString& stored_folder,
                                  bool password_in_force) {
    SettingsSave save;
    const QString folder = entries.folder.trimmed();
    const QString root = entries.root.trimmed();
    // An empty entry wins over every other check and leaves the outcome Incomplete.
    if (folder.isEmpty() || root.isEmpty()) return save;
    if (!same_windows_path(folder, stored_folder)) {
        save.outcome = SettingsSave::Outcome::FolderChanged;
        return save;
    }
    const std::optional<qint64> auto_lock = read_whole_number(entries.auto_lock_minutes);
    const std::optional<qint64> keep = read_whole_number(entries.keep_backups);
    if (!auto_lock || !keep) {
        save.outcome = SettingsSave::Outcome::NotNumbers;
        return save;
    }
    save.outcome = SettingsSave::Outcome::Save;
    save.onedrive_root = root;
    // E.g. an auto-lock of "-3" saves 0, and any value saves 0 without a password; a keep count of
    // "2" saves 5, while "40" saves 40.
    save.auto_lock_minutes = password_in_force ? std::max<qint64>(0, *auto_lock) : 0;
    save.keep_backups = std::max(MIN_KEEP_BACKUPS, *keep);
    return save;
}

void apply_settings_save(Settings& settings, const SettingsSave& save) {
    settings.set("onedrive_root", save.onedrive_root);
    settings.set("auto_lock_minutes", save.auto_lock_minutes);
    settings.set("keep_backups", save.keep_backups);
}

QString settings_status_text(const QString& onedrive_dir, qint64 auto_lock_minutes,
                             const QString& config_version) {
    // One pass, so that a "%2" in a folder name stays as it is.
    return QStringLiteral("OneDrive保存先: %1 / 自動ロック: %2分 / MURELO設定: %3")
        .arg(onedrive_dir, QString::number(auto_lock_minutes), config_version);
}

}  // namespace kelvora
