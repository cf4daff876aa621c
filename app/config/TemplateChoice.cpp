/*
 * Decides which configuration the application runs with. An outside configuration document found
 * on the search paths takes precedence; otherwise the business template id stored in the settings
 * is used. decide_active_config may open the chooser in first-run mode and saves its answer at
 * once. stored_active_config applies the same order without asking or saving.
 * change_business_template switches templates later and puts the in-memory settings back when
 * saving throws. All of them share one settings key and fall back to "general".
 */
#include "config/TemplateChoice.h"

#include "config/BusinessTemplates.h"
#include "config/ConfigSanitizer.h"
#include "shell/AppError.h"
#include "shell/Constants.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "shell/UserDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvora {

namespace {

// The fallback id whenever a stored or chosen id is missing from business_template_ids().
const QString kGeneral = QStringLiteral("general");
// Settings key read and written by all three functions here.
constexpr std::string_view kSettingsKey = "business_template";

}  // namespace

std::optional<QString> choose_business_template(UserDialogs& dialogs, QWidget* parent,
                                                const QString& current_id, bool first_run) {
    return dialogs.choose_business_template(current_id, first_run, parent);
}

QStringList outside_config_paths() {
    // The data-folder path comes first, and read_outside_config stops at the first existing file,
    // so a per-user document overrides one beside the program.
    QStringList paths{QDir(APP_DIR()).filePath(OUTSIDE_CONFIG_FILE_NAME)};
    // applicationDirPath needs a QCoreApplication instance; without one, only the data-folder path
    // is searched.
    if (QCoreApplication::instance()) {
        paths << QDir(QCoreApplication::applicationDirPath()).filePath(OUTSIDE_CONFIG_FILE_NAME);
    }
    return paths;
}

std::optional<ConfigDoc> read_outside_config(const QStringList& paths) {
    for (const QString& path : paths) {
        // A path that is not a file is skipped; the first one that is a file ends the search, even
        // when it cannot be opened.
        if (!QFileInfo(path).isFile()) continue;
        QFile file(path);
        // An unopenable file still counts as an outside document, so the template stored in the
        // settings is not used.
        if (!file.open(QIODevice::ReadOnly)) return ConfigDoc();
        const QByteArray bytes = file.readAll();
        // A broken document must not stop the program: it counts as no mapping at all.
        return ConfigDoc::parse(bytes.begin(), bytes.end(), nullptr, false);
    }
    return std::nullopt;
}

ActiveConfig decide_active_config(Settings& settings, UserDialogs& dialogs,
                                  const QStringList& outside_paths) {
    if (const std::optional<ConfigDoc> outside = read_outside_config(outside_paths)) {
        return {sanitize_config(*outside), QString()};
    }
    // Trimmed, so white space around a stored id does not make it unknown.
    QString id = settings.text(kSettingsKey).trimmed();
    // A missing or unlisted id, an empty one included, opens the chooser with "general"
    // preselected; cancelling it also gives "general".
    if (!business_template_ids().contains(id)) {
        id = choose_business_template(dialogs, nullptr, kGeneral, true).value_or(kGeneral);
        // A chooser that answered something unknown still leaves a usable id behind.
        if (!business_template_ids().contains(id)) id = kGeneral;
        // Saved at once so the next start does not ask again; an exception from save_settings
        // leaves this function with the new id already in the map.
        settings.set(kSettingsKey, id);
        save_settings(settings);
    }
    return {business_template_config(id), id};
}

ActiveConfig stored_active_config(const Settings& settings, const QStringList& outside_paths) {
    if (const std::optional<ConfigDoc> outside = read_outside_config(outside_paths)) {
        return {sanitize_config(*outside), QString()};
    }
    QString id = settings.text(kSettingsKey).trimmed();
    // Unlike decide_active_config, an unknown id here is neither asked about nor saved.
    if (!business_template_ids().contains(id)) id = kGeneral;
    return {business_template_config(id), id};
}

bool change_business_template(Settings& settings, UserDialogs& dialogs, QString& business_template_id,
                              QWidget* parent) {
    QString current = business_template_id;
    // The caller's id comes first, then the stored setting (not trimmed here), then "general".
    if (current.isEmpty()) current = settings.text(kSettingsKey);
    if (current.isEmpty()) current = kGeneral;

    const std::optional<QString> chosen = choose_business_template(dialogs, parent, current, false);
    // Cancelling, picking the current template or an unlisted id leaves the settings untouched and
    // returns false.
    if (!chosen || *chosen == current || !business_template_ids().contains(*chosen)) return false;

    // The earlier value, or its absence, is kept so that a failed save restores exactly that
    // state.
    const std::optional<Settings::Json> previous =
        settings.contains(kSettingsKey) ? std::optional(*settings.find(kSettingsKey)) : std::nullopt;
    settings.set(kSettingsKey, *chosen);
    try {
        save_settings(settings);
    } catch (const std::exception& e) {
        // The file still holds the old choice; keep the map in step with it.
        if (previous) {
            settings.set(kSettingsKey, *previous);
        } else {
            settings.erase(kSettingsKey);
        }
        dialogs.show_error(QStringLiteral("保存エラー"), error_message(e), parent);
        return false;
    }
    // The caller's id changes only after the save succeeded.
    business_template_id = *chosen;
    dialogs.show_info(
        BUSINESS_TEMPLATE_CHANGED_TITLE,
        QStringLiteral("『") + business_template_name(*chosen) +
            QStringLiteral("』へ変更しました。\n\n表示へ反映するため、") + APP_NAME +
            QStringLiteral("をいったん終了して再起動してください。\n登録済みデータは削除されません。"),
        parent);
    return true;
}

}  // namespace kelvora
