#pragma once

#include "config/TemplateChoice.h"

#include <QStringList>

#include <optional>

namespace kelvora {
class Settings;
class UserDialogs;
}  // namespace kelvora

namespace kelvora::cli {

// The configuration a command works with, and where it came from.
struct CliConfig {
    ActiveConfig active;
    // The outside document in force; empty when a business template is.
    QString file;

    // One line for the output: "項目設定: {file}" or "項目設定: 業種テンプレート「{name}」（{id}）".
    QString description() const;
};

// Where the application on this PC looks for an outside configuration document, in its order: the
// application data folder, then the installed program's folder (the uninstall entry's
// "InstallLocation", else the default install folder), then this tool's own folder.
QStringList cli_outside_config_paths();

// --config FILE when given (taken out of args; a file that cannot be read or parsed is an error),
// else the application's start-up rule over cli_outside_config_paths(). With `dialogs`, a missing
// template goes to its chooser as at start-up; without, the stored template (else "general").
CliConfig cli_active_config(QStringList& args, Settings& settings, UserDialogs* dialogs);

}  // namespace kelvora::cli
