/*
 * Works out which configuration a command runs with, and describes it for the output. A --config
 * file is read and sanitized directly. Otherwise the template-choice rules run over the candidate
 * outside-config paths. When that yields no business template, the first candidate path that
 * exists becomes the file in force.
 */
#include "CliConfig.h"

#include "CommandLine.h"

#include "config/BusinessTemplates.h"
#include "config/ConfigSanitizer.h"
#include "platform/desktop/UserRegistry.h"
#include "shell/AppError.h"
#include "shell/FileNames.h"
#include "shell/Locations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <variant>

namespace kelvora::cli {

namespace {

// Uses the uninstall entry's InstallLocation only when it is a non-empty string value; a missing
// key or any other value falls back to the default folder under local app data.
QString installed_program_dir() {
    const std::unique_ptr<UserRegistry> registry = system_user_registry();
    if (const auto values = registry->read_values(UNINSTALL_REGISTRY_KEY)) {
        for (const RegistryValue& value : *values) {
            const QString* location = std::get_if<QString>(&value.data);
            if (value.name == QLatin1String("InstallLocation") && location && !location->isEmpty())
                return QDir::fromNativeSeparators(*location);
        }
    }
    return QDir(local_appdata_root()).filePath(INSTALL_DIR_RELATIVE);
}

}  // namespace

QString CliConfig::description() const {
    if (!file.isEmpty()) return QStringLiteral("項目設定: %1").arg(QDir::toNativeSeparators(file));
    return QStringLiteral("項目設定: 業種テンプレート「%1」（%2）")
        .arg(business_template_name(active.business_template_id), active.business_template_id);
}

QStringList cli_outside_config_paths() {
    QStringList paths{QDir(APP_DIR()).filePath(OUTSIDE_CONFIG_FILE_NAME),
                      QDir(installed_program_dir()).filePath(OUTSIDE_CONFIG_FILE_NAME),
                      QDir(QCoreApplication::applicationDirPath()).filePath(OUTSIDE_CONFIG_FILE_NAME)};
    // Two or three candidates can be the same folder, for example when this tool runs from the
    // installed folder; duplicates are dropped keeping the first, so the order of preference
    // stays.
    paths.removeDuplicates();
    return paths;
}

CliConfig cli_active_config(QStringList& args, Settings& settings, UserDialogs* dialogs) {
    if (const std::optional<QString> path = take_option(args, QStringLiteral("--config"))) {
        const QString file = QFileInfo(*path).absoluteFilePath();
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            throw AppError(QStringLiteral("設定ファイルを読み込めませんでした: %1\n%2")
                               .arg(QDir::toNativeSeparators(file), in.errorString()));
        }
        const QByteArray bytes = in.readAll();
        const ConfigDoc document = ConfigDoc::parse(bytes.begin(), bytes.end(), nullptr, false);
        // Anything but a JSON object is refused here, whether or not the bytes parsed.
        if (!document.is_object()) {
            throw AppError(QStringLiteral("設定ファイルを読み込めませんでした: %1\nJSON として読めません。")
                               .arg(QDir::toNativeSeparators(file)));
        }
        // The returned file is non-empty, so description() names the file rather than a template.
        return {{sanitize_config(document), QString()}, file};
    }
    const QStringList paths = cli_outside_config_paths();
    CliConfig result;
    result.active = dialogs ? decide_active_config(settings, *dialogs, paths) : stored_active_config(settings, paths);
    // Only when no template id is in force is an outside document looked for, and the first
    // existing candidate in order wins; if none exists, file stays empty.
    if (result.active.business_template_id.isEmpty()) {
        for (const QString& path : paths) {
            if (QFileInfo(path).isFile()) {
                result.file = path;
                break;
            }
        }
    }
    return result;
}

}  // namespace kelvora::cli
