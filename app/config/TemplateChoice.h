#pragma once

#include "config/ConfigDefaults.h"
#include "shell/FileNames.h"

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace kelvora {

class Settings;
class UserDialogs;

// Texts of the template chooser and of the change confirmation.
inline const QString BUSINESS_TEMPLATE_DIALOG_TITLE = QStringLiteral("業種テンプレートの選択");
inline const QString BUSINESS_TEMPLATE_DIALOG_HEADING =
    QStringLiteral("業種・用途に合わせてテンプレートを選択してください");
inline const QString BUSINESS_TEMPLATE_CHANGED_TITLE = QStringLiteral("業種テンプレートを変更しました");

// Shows the template chooser and waits for it: the chosen id, or nothing when it was cancelled.
// In first-run mode closing the chooser gives "general".
std::optional<QString> choose_business_template(UserDialogs& dialogs, QWidget* parent,
                                                const QString& current_id, bool first_run);

// Where an outside configuration document is looked for, in order: the application data folder
// (a per-user document), then the program's folder (a document delivered with the installation).
QStringList outside_config_paths();

// The outside document: nullopt when none of the paths is a file; a file that cannot be read or
// parsed gives null, which sanitises to the defaults.
std::optional<ConfigDoc> read_outside_config(const QStringList& paths);

struct ActiveConfig {
    ConfigDoc config;
    // Empty when an outside document is in force.
    QString business_template_id;
};

// The start-up rule: an outside document, sanitised, wins; else the stored template id
// (stripped); else the chooser in first-run mode, whose answer ("general" when none) is saved in
// the settings file at once. Throws AppError when the settings cannot be written.
ActiveConfig decide_active_config(Settings& settings, UserDialogs& dialogs,
                                  const QStringList& outside_paths = outside_config_paths());

// The configuration the application would use, without asking anything (for tools): an outside
// document, else the stored template id; a missing or unknown id gives "general".
ActiveConfig stored_active_config(const Settings& settings,
                                  const QStringList& outside_paths = outside_config_paths());

// The template-change command of the settings dialog: asks for a template and, when another one
// is chosen, stores and saves it, updates `business_template_id` and tells the user that it takes
// effect at the next start. True when the template changed.
bool change_business_template(Settings& settings, UserDialogs& dialogs, QString& business_template_id,
                              QWidget* parent);

}  // namespace kelvora
