#include "ui/SettingsDialog.h"

#include "ui/LabelledInput.h"

#include "config/BusinessTemplates.h"
#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "shell/AppError.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "shell/SettingsSave.h"
#include "shell/UserDialogs.h"
#include "ui/App.h"
#include "ui/MainToolbar.h"
#include "ui/WholeNumberSpinBox.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvora {

namespace {

constexpr int kNoteWidth = 570;
constexpr int kEntryChars = 60;
constexpr int kSpinChars = 10;
// Room for the arrows beside the digits.
constexpr int kSpinArrows = 24;
const QString kTemplateButtonText = QStringLiteral("業種テンプレートを変更...");

QLabel* note_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFixedWidth(kNoteWidth);
    return label;
}

// The label of the visible work-folder field, which names the folder links in this installation.
QString folder_label(const ConfigDoc& config) {
    const ConfigDoc fields = field_map(config);
    const auto it = fields.find("work_folder");
    const QString label = it == fields.end() ? QString() : config_text(it->value("label", ConfigDoc()));
    return label.isEmpty() ? QStringLiteral("作成物フォルダー") : label;
}

}  // namespace

SettingsDialog::SettingsDialog(App& app) : QDialog(&app), app_(app) {
    setWindowTitle(QStringLiteral("設定"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowModality(Qt::ApplicationModal);

    const Settings& settings = app_.settings;
    const bool password = auth_password_enabled(app_.auth_data);
    const QString folder_name = folder_label(app_.app_config);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // not resizable

    const auto folder_row = [&](const QString& caption, const QString& value, QLineEdit*& entry,
                                QPushButton*& browse_button, const QString& browse_name) {
        auto* label = new QLabel(caption, this);
        layout->addWidget(label);
        auto* row = new QHBoxLayout;
        entry = new QLineEdit(value, this);
        entry->setFixedWidth(text_width_chars(entry, kEntryChars));
        label_input(label, entry);
        row->addWidget(entry);
        browse_button = new QPushButton(QStringLiteral("参照..."), this);
        browse_button->setAccessibleName(browse_name);
        row->addWidget(browse_button);
        row->addStretch(1);
        layout->addLayout(row);
        layout->addSpacing(6);
    };
    folder_row(QStringLiteral("OneDrive内の顧客管理フォルダー"), settings.text("onedrive_dir"), folder_entry,
               folder_browse_button, QStringLiteral("顧客管理フォルダーを参照"));
    QString root = settings.text("onedrive_root");
    if (root.isEmpty()) root = detect_onedrive_root();
    folder_row(QStringLiteral("OneDriveルート（%1の2台共通リンク用）").arg(folder_name), root, root_entry,
               root_browse_button, QStringLiteral("OneDriveルートを参照"));

    const auto spin_row = [&](const QString& caption, WholeNumberSpinBox* spin) {
        auto* label = new QLabel(caption, this);
        label_input(label, spin);
        spin->setFixedWidth(text_width_chars(spin, kSpinChars) + kSpinArrows);
        layout->addWidget(label);
        layout->addWidget(spin, 0, Qt::AlignLeft);
        layout->addSpacing(6);
    };
    // Created without a parent: the layout adopts each after its label, so that assistive tools
    // meet the label first.
    auto_lock_spin = new WholeNumberSpinBox(0, 240);
    if (password) {
        auto_lock_spin->set_value_text(QString::number(settings.whole_number("auto_lock_minutes").value_or(15)));
        spin_row(QStringLiteral("自動ロック（分）  0で無効"), auto_lock_spin);
    } else {
        auto_lock_spin->set_value_text(QStringLiteral("0"));
        auto_lock_spin->setEnabled(false);
        spin_row(QStringLiteral("自動ロック（パスワードなしのため無効）"), auto_lock_spin);
    }
    keep_backups_spin = new WholeNumberSpinBox(MIN_KEEP_BACKUPS, 200);
    keep_backups_spin->set_value_text(QString::number(settings.whole_number("keep_backups").value_or(30)));
    spin_row(QStringLiteral("バックアップ保持数"), keep_backups_spin);

    auto* commands = new QHBoxLayout;
    commands->setSpacing(8);
    if (password) {
        change_password_button = new QPushButton(QStringLiteral("パスワードを変更"), this);
        disable_password_button = new QPushButton(QStringLiteral("パスワードを使用しない"), this);
        commands->addWidget(change_password_button);
        commands->addWidget(disable_password_button);
        connect(change_password_button, &QPushButton::clicked, this, [this] { app_.change_password(this); });
        connect(disable_password_button, &QPushButton::clicked, this,
                [this] { app_.disable_startup_password(this); });
    } else {
        set_password_button = new QPushButton(QStringLiteral("起動パスワードを設定"), this);
        commands->addWidget(set_password_button);
        connect(set_password_button, &QPushButton::clicked, this, [this] { app_.change_password(this); });
    }
    const bool from_template = !app_.business_template_id.isEmpty();
    if (from_template) {
        template_button = new QPushButton(kTemplateButtonText, this);
        commands->addWidget(template_button);
        connect(template_button, &QPushButton::clicked, this, [this] { app_.change_business_template(this); });
    }
    commands->addStretch(1);
    layout->addSpacing(4);
    layout->addLayout(commands);
    layout->addSpacing(8);

    if (from_template) {
        template_note = note_label(
            QStringLiteral("現在の業種テンプレートは『%1』です。別の業種のレイアウトは「%2」から選べます。"
                           "テンプレートを変更しても登録済みデータは削除されません。")
                .arg(business_template_name(app_.business_template_id), kTemplateButtonText.chopped(3)),
            this);
        layout->addWidget(template_note);
        layout->addSpacing(6);
    }
    layout->addWidget(note_label(QStringLiteral("※顧客DBとバックアップは暗号化されます。写真・添付画像・%1内の"
                                                "ファイルは通常のOneDriveファイルです。")
                                     .arg(folder_name),
                                 this));
    layout->addSpacing(12);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    save_button = new QPushButton(QStringLiteral("保存"), this);
    save_button->setDefault(true);
    cancel_button = new QPushButton(QStringLiteral("キャンセル"), this);
    buttons->addWidget(save_button);
    buttons->addWidget(cancel_button);
    layout->addLayout(buttons);

    connect(folder_browse_button, &QPushButton::clicked, this,
            [this] { browse(folder_entry, QStringLiteral("OneDrive内の顧客管理フォルダーを選択")); });
    connect(root_browse_button, &QPushButton::clicked, this,
            [this] { browse(root_entry, QStringLiteral("OneDriveルートを選択")); });
    connect(save_button, &QPushButton::clicked, this, &SettingsDialog::save);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
}

void SettingsDialog::browse(QLineEdit* entry, const QString& title) {
    const QString current = entry->text().trimmed();
    const QString start = !current.isEmpty() && QFileInfo(current).isDir() ? current : QDir::homePath();
    const QString chosen = app_.dialogs.choose_folder(title, start, this);
    if (!chosen.isEmpty()) entry->setText(QDir::toNativeSeparators(chosen));
}

void SettingsDialog::save() {
    const SettingsEntries entries{folder_entry->text(), root_entry->text(), auto_lock_spin->value_text(),
                                  keep_backups_spin->value_text()};
    // The password state of this moment: a password set from this dialog counts.
    const SettingsSave decided =
        decide_settings_save(entries, app_.settings.text("onedrive_dir"), auth_password_enabled(app_.auth_data));
    switch (decided.outcome) {
        case SettingsSave::Outcome::Incomplete:
            return;
        case SettingsSave::Outcome::FolderChanged:
            app_.dialogs.show_error(FOLDER_CHANGE_TITLE, FOLDER_CHANGE_MESSAGE, this);
            return;
        case SettingsSave::Outcome::NotNumbers:
            app_.dialogs.show_error(QStringLiteral("入力エラー"), NOT_NUMBERS_MESSAGE, this);
            return;
        case SettingsSave::Outcome::Save:
            break;
    }
    apply_settings_save(app_.settings, decided);
    try {
        save_settings(app_.settings);
    } catch (const std::exception& e) {
        // The values are already in force (storage reads the same map); only the file lags.
        app_.dialogs.show_error(QStringLiteral("保存エラー"),
                                QStringLiteral("設定ファイルに保存できませんでした。変更した設定は、このまま"
                                               "終了するまで有効です。\n\n") +
                                    error_message(e),
                                this);
    }
    if (app_.status_var) {
        app_.status_var->setText(settings_status_text(
            app_.settings.text("onedrive_dir"), decided.auto_lock_minutes,
            config_text(app_.app_config.value("config_version", ConfigDoc(1)))));
    }
    app_.mark_activity();
    accept();
}

}  // namespace kelvora
