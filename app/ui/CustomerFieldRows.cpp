/*
 * Builds one label-and-input row per configured field in a two-column grid and reads the inputs
 * back as a CustomerFormInput. The widget kind is chosen by key for the standard customer type,
 * status, work folder and memo fields and by the field's type otherwise; inputs_ keys each input
 * by field key so input() and choose_folder can find it. A standard birthdate field gets an extra
 * row whose age label follows the entry's text. next_row_ records the first free grid row for the
 * caller's buttons.
 */
#include "ui/CustomerFieldRows.h"

#include "ui/LabelledInput.h"

#include "config/ConfigSanitizer.h"
#include "shell/DateText.h"
#include "shell/UserDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kelvora {

namespace {

constexpr int kLabelGap = 10;
constexpr int kRowSpacing = 5;
constexpr int kBrowseGap = 6;
// Inputs have no width of their own: they fill the stretching second column, which the form's
// size makes wide enough, and a narrow inline editor narrows them rather than cutting them off.

QString member_text(const ConfigDoc& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? QString() : config_text(*it);
}

// A missing member reads as false.
bool member_flag(const ConfigDoc& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && config_truth(*it);
}

// A read-only choice list. A starting value that is not among the choices (an empty select, a
// stored value no longer offered) is shown as it is, as an extra first entry, so that saving
// without touching the box keeps it.
QComboBox* choice_box(QWidget* parent, const QStringList& choices, const QString& start) {
    auto* box = new QComboBox(parent);
    box->setEditable(false);
    box->addItems(choices);
    // With choices A, B and a start of C the box lists C, A, B with C current; a start that is
    // among the choices is selected where it stands, the first match if it appears twice.
    if (!choices.contains(start)) box->insertItem(0, start);
    box->setCurrentIndex(box->findText(start));
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

}  // namespace

// Turns any input kind built here into text, a check box as "1" or "0"; any other widget gives "".
QString input_text(const QWidget* input) {
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(input)) return text->toPlainText();
    if (const auto* entry = qobject_cast<const QLineEdit*>(input)) return entry->text();
    if (const auto* box = qobject_cast<const QComboBox*>(input)) return box->currentText();
    if (const auto* check = qobject_cast<const QCheckBox*>(input))
        return check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    return QString();
}

CustomerFieldRows::CustomerFieldRows(QWidget* body, QGridLayout* grid, const ConfigDoc& config,
                                     std::vector<ConfigDoc> fields, const StandardValues& start,
                                     const CustomValues& custom_start, UserDialogs& dialogs,
                                     QWidget* folder_parent)
    : QObject(body),
      dialogs_(dialogs),
      folder_parent_(folder_parent),
      config_(config),
      fields_(std::move(fields)),
      start_(start),
      custom_start_(custom_start),
      grid_(grid) {
    grid->setHorizontalSpacing(kLabelGap);
    grid->setVerticalSpacing(kRowSpacing);
    // Only the input column stretches, so labels keep their natural width.
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const ConfigDoc& fd : fields_) {
        const QString key = member_text(fd, "key");
        const bool is_custom = member_flag(fd, "custom");
        const QString label_text = member_text(fd, "label");
        // The standard name field is always marked required, whatever its configuration says.
        auto* label = new QLabel(
            label_text + (member_flag(fd, "required") || key == QLatin1String("name") ? QStringLiteral(" *")
                                                                                      : QString()),
            body);
        // Same test as the multiline branch of _make_field_widget, so labels of tall text boxes
        // align to their top.
        const bool multiline = member_text(fd, "type") == QLatin1String("multiline") ||
                               (!is_custom && key == QLatin1String("memo"));
        grid->addWidget(label, row, 0,
                        multiline ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
        QWidget* input = _make_field_widget(body, row, key, fd, is_custom);
        label_input(label, input);
        inputs_.insert(key, input);
        ++row;
        if (!is_custom && key == QLatin1String("birthdate")) {
            birthdate_ = qobject_cast<QLineEdit*>(input);
            grid->addWidget(new QLabel(QStringLiteral("現在の年齢"), body), row, 0,
                            Qt::AlignLeft | Qt::AlignVCenter);
            age_value_ = new QLabel(body);
            age_value_->setObjectName(QStringLiteral("age"));
            grid->addWidget(age_value_, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
            // birthdate_ is null when the birthdate field got another widget kind; the age row
            // then keeps its placeholder text.
            if (birthdate_)
                connect(birthdate_, &QLineEdit::textChanged, this, &CustomerFieldRows::update_age);
            // Called once so the age row shows the starting birthdate before any edit.
            update_age();
            ++row;
        }
    }
    // The caller places its buttons on this row.
    next_row_ = row;
}

QWidget* CustomerFieldRows::_make_field_widget(QWidget* parent, int row, const QString& key,
                                               const ConfigDoc& fd, bool is_custom) {
    const QString type = member_text(fd, "type");
    const QString start = is_custom ? custom_start_.value(key) : start_.value(key);
    QWidget* input = nullptr;
    QWidget* cell = nullptr;
    // The key-based branches come first, so for these standard fields the configured type is
    // ignored.
    if (!is_custom && key == QLatin1String("customer_type")) {
        input = choice_box(parent, to_text_list(config_.value("customer_types", ConfigDoc::array())), start);
    } else if (!is_custom && key == QLatin1String("status")) {
        input = choice_box(parent, to_text_list(config_.value("status_options", ConfigDoc::array())), start);
    } else if ((!is_custom && key == QLatin1String("work_folder")) || type == QLatin1String("folder")) {
        cell = new QWidget(parent);
        auto* line = new QHBoxLayout(cell);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(kBrowseGap);
        auto* entry = new QLineEdit(start, cell);
        auto* browse = new QPushButton(QStringLiteral("参照"), cell);
        browse->setObjectName(key + QStringLiteral("_browse"));
        line->addWidget(entry, 1);
        line->addWidget(browse);
        connect(browse, &QPushButton::clicked, this, [this, key] { choose_folder(key); });
        input = entry;
    } else if (type == QLatin1String("multiline") || (!is_custom && key == QLatin1String("memo"))) {
        auto* text = new QPlainTextEdit(parent);
        text->setPlainText(start);
        text->setTabChangesFocus(true);
        // Five lines plus frame and margins: with a line spacing of 17, a frame of 1 and a margin
        // of 4 the box is 85 + 10 = 95 pixels high.
        const int frame = 2 * (text->frameWidth() + int(text->document()->documentMargin()));
        text->setFixedHeight(text->fontMetrics().lineSpacing() * 5 + frame);
        input = text;
    } else if (type == QLatin1String("checkbox")) {
        // Put in a cell with a trailing stretch so the box stays at the left instead of filling
        // the column.
        auto* check = new QCheckBox(QStringLiteral("はい"), parent);
        check->setChecked(checkbox_text_checked(start));
        cell = new QWidget(parent);
        auto* line = new QHBoxLayout(cell);
        line->setContentsMargins(0, 0, 0, 0);
        check->setParent(cell);
        line->addWidget(check);
        line->addStretch(1);
        input = check;
    } else if (type == QLatin1String("select")) {
        input = choice_box(parent, to_text_list(fd.value("options", ConfigDoc::array())), start);
    } else {
        input = new QLineEdit(start, parent);
    }
    // The name goes on the input itself, not on its surrounding cell.
    input->setObjectName(key);
    grid_->addWidget(cell ? cell : input, row, 1);
    return input;
}

// The dialog title uses the standard work_folder field's label when one is configured, the last
// match winning; other folder fields share that title.
void CustomerFieldRows::choose_folder(const QString& key) {
    auto* entry = qobject_cast<QLineEdit*>(inputs_.value(key));
    if (!entry) return;
    QString folder_label = QStringLiteral("作成物フォルダー");
    for (const ConfigDoc& fd : fields_) {
        if (member_text(fd, "key") == QLatin1String("work_folder") && !member_flag(fd, "custom"))
            folder_label = member_text(fd, "label");
    }
    const QString typed = form_text(entry->text());
    // The dialog opens at the typed folder only when it exists as a directory, else at the home
    // folder.
    const QString start = !typed.isEmpty() && QFileInfo(typed).isDir() ? typed : QDir::homePath();
    const QString chosen = dialogs_.choose_folder(QStringLiteral("この顧客の%1を選択").arg(folder_label),
                                                  start, folder_parent_.data());
    // A cancelled choice is empty and leaves the entry untouched; a chosen path is written with
    // the platform's separators.
    if (!chosen.isEmpty()) entry->setText(QDir::toNativeSeparators(chosen));
}

// Standard keys with no input on the form fall back to their start values, so hidden standard
// values pass through, run through form_text.
QString CustomerFieldRows::_std_value(const QString& key) const {
    const QWidget* input = inputs_.value(key);
    return form_text(input ? input_text(input) : start_.value(key));
}

QString CustomerFieldRows::_custom_value(const QString& key, const ConfigDoc& fd) const {
    (void)fd;  // the input itself tells a check box from a text
    const QWidget* input = inputs_.value(key);
    return form_text(input ? input_text(input) : custom_start_.value(key));
}

// Every standard key is present in the result, shown or not; custom keys appear only for fields on
// the form.
CustomerFormInput CustomerFieldRows::input(const CustomValues& custom_base) const {
    CustomerFormInput in;
    for (const QString& key : customer_standard_keys())
        in.standard.insert(key, _std_value(key));
    for (const ConfigDoc& fd : fields_) {
        if (member_flag(fd, "custom")) {
            const QString key = member_text(fd, "key");
            in.custom.insert(key, _custom_value(key, fd));
        }
    }
    in.custom_base = custom_base;
    return in;
}

void CustomerFieldRows::update_age() {
    if (!age_value_) return;
    // An empty age, for an unreadable or missing birthdate, shows the placeholder instead of a
    // number.
    const QString age = birthdate_ ? calculate_age(birthdate_->text()) : QString();
    age_value_->setText(age.isEmpty() ? QStringLiteral("（生年月日から自動計算）")
                                      : age + QStringLiteral("歳"));
}

}  // namespace kelvora
