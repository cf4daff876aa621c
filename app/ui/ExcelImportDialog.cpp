/*
 * Lets the user map spreadsheet columns to customer fields before an import and stores the choices
 * as ImportOptions in result. The constructor lists one choice box per import target, preselected
 * by auto_match, and adds a fallback customer-type box when customer_type is a target, plus a
 * duplicate-check switch, all inside a scroll area. The buttons stay below that area. on_import
 * collects the mapping; if mapping_problem reports an issue, it shows an error and keeps the
 * dialog open, otherwise it stores the options and accepts.
 */
#include "ui/ExcelImportDialog.h"

#include "ui/LabelledInput.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "shell/UserDialogs.h"
#include "ui/MainToolbar.h"
#include "ui/WheelScroll.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {

// Minimum width of every choice box, counted in characters.
constexpr int kComboChars = 42;

QComboBox* choice_combo(QWidget* parent, const QStringList& items, const QString& current) {
    auto* box = new QComboBox(parent);
    box->setEditable(false);
    box->addItems(items);
    // findText gives -1 when the wanted text is absent; max with 0 then selects the first item,
    // which for mapping boxes is NO_COLUMN.
    box->setCurrentIndex(std::max(0, box->findText(current)));
    box->setMinimumWidth(text_width_chars(box, kComboChars));
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

}  // namespace

ExcelImportDialog::ExcelImportDialog(QWidget* parent, const QStringList& headers, int row_count,
                                     const ConfigDoc& app_config, UserDialogs& dialogs)
    : QDialog(parent), dialogs_(dialogs), config_(sanitize_config(app_config)), targets_(import_targets(config_)) {
    setWindowTitle(QStringLiteral("Excel / CSV 取込 - 列の対応"));
    setModal(true);
    resize(650, 720);
    setMinimumSize(620, 520);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    canvas = new QScrollArea(this);
    canvas->setFrameShape(QFrame::NoFrame);
    canvas->setWidgetResizable(true);
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(canvas, 1);

    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 6, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    int line = 0;
    auto* intro = new QLabel(
        QStringLiteral("%1行を読み込みました。Excelの列を顧客項目へ対応させてください。").arg(row_count), body);
    intro->setWordWrap(true);
    grid->addWidget(intro, line++, 0, 1, 2);
    grid->setRowMinimumHeight(line++, 4);

    // NO_COLUMN goes first so any field can stay unmapped; headers "氏名", "電話" give NO_COLUMN,
    // "氏名", "電話".
    QStringList choices{NO_COLUMN};
    choices << headers;
    for (const ConfigDoc& field : targets_) {
        const QString key = config_text(field.value("key", ConfigDoc()));
        QString text = field_label(field);
        // Only the "name" row gets the star in its label.
        if (key == QLatin1String("name")) text += QStringLiteral(" *");
        auto* label = new QLabel(text, body);
        QComboBox* box = choice_combo(body, choices, auto_match(field, headers));
        // The object name is the field key, so a box can be found by key through its name.
        box->setObjectName(key);
        label_input(label, box);
        grid->addWidget(label, line, 0);
        grid->addWidget(box, line++, 1);
        combos.insert(key, box);
    }

    QStringList types = to_text_list(config_.value("customer_types", ConfigDoc::array()));
    // An empty or missing type list still yields one type, so first_type_ always has a value.
    if (types.isEmpty()) types << QStringLiteral("その他");
    first_type_ = types.first();
    // The fallback box appears only when customer_type is a target; otherwise on_import uses
    // first_type_.
    if (combos.contains(QStringLiteral("customer_type"))) {
        auto* label = new QLabel(QStringLiteral("区分列がない場合"), body);
        default_type_combo = choice_combo(body, types, first_type_);
        label_input(label, default_type_combo);
        grid->addWidget(label, line, 0);
        grid->addWidget(default_type_combo, line++, 1);
    }

    grid->setRowMinimumHeight(line++, 6);
    check_duplicates = new QCheckBox(QStringLiteral("重複候補を検出し、既存データと比較して処理を選ぶ"), body);
    check_duplicates->setChecked(true);
    grid->addWidget(check_duplicates, line++, 0, 1, 2);
    auto* rule = new QLabel(QStringLiteral("一致条件：電話番号 / メールアドレス / 氏名＋生年月日"), body);
    rule->setStyleSheet(QStringLiteral("color: #666666;"));
    grid->addWidget(rule, line++, 0, 1, 2);
    grid->setRowStretch(line, 1);
    canvas->setWidget(body);

    // The buttons stay in sight below the list, however long it is.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 10, 0, 0);
    buttons->addStretch(1);
    import_button = new QPushButton(QStringLiteral("取込"), this);
    cancel_button = new QPushButton(QStringLiteral("キャンセル"), this);
    import_button->setAutoDefault(false);
    cancel_button->setAutoDefault(false);
    buttons->addWidget(import_button);
    buttons->addWidget(cancel_button);
    outer->addLayout(buttons);

    connect(import_button, &QPushButton::clicked, this, &ExcelImportDialog::on_import);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);

    // The wheel scrolls the list wherever the pointer is; it never turns a closed choice.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

void ExcelImportDialog::on_import() {
    ImportOptions options;
    for (const ConfigDoc& field : targets_) {
        const QString key = config_text(field.value("key", ConfigDoc()));
        // Every target got a box in the constructor, so this lookup finds one for each key.
        options.mapping.insert(key, combos.value(key)->currentText());
    }
    // On a problem, result stays unset and the dialog stays open, so the user can adjust the
    // mapping and try again.
    if (const std::optional<QString> problem = mapping_problem(targets_, options.mapping)) {
        dialogs_.show_error(QStringLiteral("取込エラー"), *problem, this);
        return;
    }
    options.default_type = default_type_combo ? default_type_combo->currentText() : first_type_;
    options.check_duplicates = check_duplicates->isChecked();
    result = std::move(options);
    accept();
}

bool ExcelImportDialog::eventFilter(QObject* watched, QEvent* event) {
    // Wheel turns anywhere in the dialog scroll the canvas when scroll_window_by_wheel takes them;
    // others get the default handling.
    if (scroll_window_by_wheel(this, canvas, watched, event)) return true;
    return QDialog::eventFilter(watched, event);
}

}  // namespace kelvora
