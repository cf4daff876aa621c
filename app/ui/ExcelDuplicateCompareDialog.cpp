/*
 * Shows one import row beside an existing customer it may duplicate and stores the user's choice
 * as a DuplicateDecision in result. The constructor builds the fixed frame: a heading, a candidate
 * chooser when there are several candidates, the match reasons, a scrollable comparison table and
 * four action buttons, then calls show_candidate(0). show_candidate and build_table rebuild the
 * table for the chosen candidate from mapped_keys_, adding a choice box only where the two values
 * differ. finish packs the action, the candidate's id and, for a merge, the per-field choices,
 * then accepts; reject also goes through finish.
 */
#include "ui/ExcelDuplicateCompareDialog.h"

#include "ui/LabelledInput.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "io/DuplicateFinder.h"
#include "ui/MainToolbar.h"
#include "ui/UiFonts.h"
#include "ui/WheelScroll.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// Shown in place of an empty value, so a blank cell reads as deliberately blank.
const QString kEmpty = QStringLiteral("（空欄）");

// Texts in the table sit level with the choice boxes beside them.
void pad_like_a_box(QLabel* label) {
    label->setContentsMargins(0, 5, 0, 5);
}

// Plain text shows values with markup characters literally; word wrap and the 120 px floor keep
// long values readable in the shared columns.
QLabel* value_label(QWidget* parent, const QString& value) {
    auto* label = new QLabel(value.isEmpty() ? kEmpty : value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(120);
    pad_like_a_box(label);
    return label;
}

QLabel* grey_label(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #666666;"));
    return label;
}

}  // namespace

ExcelDuplicateCompareDialog::ExcelDuplicateCompareDialog(QWidget* parent, std::vector<ImportCandidate> candidates,
                                                         StandardValues incoming_values, QStringList mapped_keys,
                                                         ConfigDoc field_defs)
    : QDialog(parent),
      candidates_(std::move(candidates)),
      incoming_(std::move(incoming_values)),
      mapped_keys_(std::move(mapped_keys)),
      field_defs_(std::move(field_defs)) {
    setWindowTitle(QStringLiteral("重複候補の比較"));
    setModal(true);
    resize(1040, 720);
    setMinimumSize(820, 560);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(8);

    auto* heading = new QLabel(
        QStringLiteral("既存の顧客と同じ可能性があるデータが見つかりました。内容を比較して処理を選んでください。"), this);
    heading->setFont(ui_font(11, true));
    heading->setWordWrap(true);
    outer->addWidget(heading);

    // A single candidate gets no chooser, leaving candidate_combo nullptr; show_candidate checks
    // for that before touching it.
    if (candidates_.size() > 1) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(QStringLiteral("比較する既存顧客："), this);
        candidate_combo = new QComboBox(this);
        candidate_combo->setEditable(false);
        for (const ImportCandidate& candidate : candidates_)
            candidate_combo->addItem(candidate_label(candidate.row));
        candidate_combo->setMinimumWidth(text_width_chars(candidate_combo, 70));
        label_input(label, candidate_combo);
        row->addWidget(label);
        row->addWidget(candidate_combo);
        row->addStretch(1);
        outer->addLayout(row);
        // Switching candidates rebuilds the table, so every per-field choice made for the previous
        // candidate is lost.
        connect(candidate_combo, &QComboBox::currentIndexChanged, this,
                [this](int index) { show_candidate(index); });
    }

    reason_label = new QLabel(this);
    reason_label->setStyleSheet(QStringLiteral("color: #7a4a00;"));
    outer->addWidget(reason_label);

    table_area = new QScrollArea(this);
    table_area->setWidgetResizable(true);
    table_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(table_area, 1);

    auto* note = new QLabel(
        QStringLiteral("「Excelの値で更新」はExcel側の空欄では既存データを消しません。空欄で消したい項目は"
                       "「項目ごとに選んで更新」でExcel側を選択してください。"),
        this);
    note->setStyleSheet(QStringLiteral("color: #555555;"));
    note->setWordWrap(true);
    note->setMaximumWidth(980);
    outer->addWidget(note);

    auto* buttons = new QHBoxLayout;
    skip_button = new QPushButton(QStringLiteral("既存データを残す（この行をスキップ）"), this);
    new_button = new QPushButton(QStringLiteral("別の顧客として新規登録"), this);
    update_button = new QPushButton(QStringLiteral("Excelの値で更新"), this);
    merge_button = new QPushButton(QStringLiteral("項目ごとに選んで更新"), this);
    // With auto-default off on all four, Return does not fire whichever action button has focus.
    for (QPushButton* button : {skip_button, new_button, update_button, merge_button})
        button->setAutoDefault(false);
    buttons->addWidget(skip_button);
    buttons->addWidget(new_button);
    buttons->addStretch(1);
    buttons->addWidget(update_button);
    buttons->addWidget(merge_button);
    outer->addLayout(buttons);

    connect(skip_button, &QPushButton::clicked, this, [this] { finish(DuplicateAction::Skip); });
    connect(new_button, &QPushButton::clicked, this, [this] { finish(DuplicateAction::New); });
    connect(update_button, &QPushButton::clicked, this, [this] { finish(DuplicateAction::UpdateExcel); });
    connect(merge_button, &QPushButton::clicked, this, [this] { finish(DuplicateAction::Merge); });

    // Every child gets the wheel filter; tables built later add it to their own new widgets in
    // build_table.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    // Builds the first table; an existing combo already shows index 0, so no change signal fires
    // here.
    show_candidate(0);
}

QString ExcelDuplicateCompareDialog::candidate_label(const CustomerRow& row) {
    return QStringLiteral("ID %1  %2  /  %3")
        .arg(row.text(QStringLiteral("id")), row.text(QStringLiteral("name")), duplicate_contact_text(row));
}

void ExcelDuplicateCompareDialog::show_candidate(int index) {
    // An out-of-range index, such as -1 from an empty combo, falls back to the first candidate.
    if (index < 0 || index >= int(candidates_.size())) index = 0;
    current_ = index;
    // The combo is only moved when it differs, so a call made from its own change signal does not
    // set it again.
    if (candidate_combo && candidate_combo->currentIndex() != index) candidate_combo->setCurrentIndex(index);
    // With no candidates the reasons stay empty and the label shows the generic "重複候補".
    const QStringList reasons = candidates_.empty() ? QStringList() : candidates_[size_t(index)].reasons;
    reason_label->setText(QStringLiteral("一致した条件：") +
                          (reasons.isEmpty() ? QStringLiteral("重複候補") : reasons.join(QStringLiteral(" / "))));
    build_table();
}

void ExcelDuplicateCompareDialog::build_table() {
    // The stored pointers belong to the table about to be replaced, so they are dropped before new
    // boxes are made.
    choice_combos.clear();
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    const QStringList headings{QStringLiteral("項目"), QStringLiteral("既存データ"), QStringLiteral("Excel / CSV"),
                               QStringLiteral("項目別更新時")};
    for (int column = 0; column < headings.size(); ++column) {
        auto* label = new QLabel(headings[column], body);
        label->setFont(ui_font(10, true));
        grid->addWidget(label, 0, column);
    }

    int line = 1;
    // With no mapped keys or no candidates, the table holds only one grey note spanning all four
    // columns.
    if (mapped_keys_.isEmpty() || candidates_.empty()) {
        grid->addWidget(grey_label(body, QStringLiteral("比較できる取込項目がありません。")), line++, 0, 1, 4);
    } else {
        const ImportCandidate& candidate = candidates_[size_t(current_)];
        for (const QString& key : mapped_keys_) {
            const std::string k = key.toStdString();
            // A key without an object definition shows the raw key as its label and is read as a
            // standard field.
            const ConfigDoc definition = field_defs_.is_object() && field_defs_.contains(k) ? field_defs_[k] : ConfigDoc();
            QString label_text = definition.is_object() ? field_label(definition) : QString();
            if (label_text.isEmpty()) label_text = key;
            const bool custom = definition.is_object() && config_truth(definition.value("custom", ConfigDoc()));
            // Custom fields read the candidate's custom values; standard ones read its row.
            const QString existing = custom ? candidate.custom.value(key) : candidate.row.text(key);
            const QString incoming = incoming_.value(key);

            auto* label = new QLabel(label_text, body);
            label->setMinimumWidth(text_width_chars(label, 22));
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            pad_like_a_box(label);
            grid->addWidget(label, line, 0);
            grid->addWidget(value_label(body, existing), line, 1);
            grid->addWidget(value_label(body, incoming), line, 2);
            // Equal values, including both empty, get no choice box and no entry in choice_combos,
            // so a merge leaves them out.
            if (existing == incoming) {
                QLabel* same = grey_label(body, QStringLiteral("同じ"));
                pad_like_a_box(same);
                grid->addWidget(same, line, 3, Qt::AlignTop);
            } else {
                auto* box = new QComboBox(body);
                box->setEditable(false);
                box->addItems({CHOICE_EXISTING, CHOICE_EXCEL});
                // The Excel side is preset only when the existing value is empty and the incoming
                // one is not: existing "" against incoming "090" presets Excel, while existing "A"
                // against incoming "" keeps the existing value.
                box->setCurrentText(existing.isEmpty() && !incoming.isEmpty() ? CHOICE_EXCEL : CHOICE_EXISTING);
                box->setMinimumWidth(text_width_chars(box, 12));
                box->setAccessibleName(label_text + QStringLiteral("の更新元"));
                grid->addWidget(box, line, 3, Qt::AlignTop);
                choice_combos.insert(key, box);
            }
            ++line;
        }
    }
    // The stretch row after the last line keeps the rows at the top when the table is shorter than
    // the view.
    grid->setRowStretch(line, 1);
    table_area->setWidget(body);  // deletes the previous table
    // These widgets did not exist when the constructor installed the filter, so each new table
    // needs it again.
    for (QWidget* child : body->findChildren<QWidget*>())
        child->installEventFilter(this);
    body->installEventFilter(this);
}

void ExcelDuplicateCompareDialog::finish(DuplicateAction action) {
    DuplicateDecision decision;
    decision.action = action;
    // With no candidates there is no customer to update, so any action becomes Skip with no id.
    if (!candidates_.empty()) {
        decision.customer_id = candidates_[size_t(current_)].row.id();
        // Only a merge carries choices; each stored value is the box's visible text,
        // CHOICE_EXISTING or CHOICE_EXCEL.
        if (action == DuplicateAction::Merge) {
            for (auto it = choice_combos.cbegin(); it != choice_combos.cend(); ++it)
                decision.choices.insert(it.key(), it.value()->currentText());
        }
    } else {
        decision.action = DuplicateAction::Skip;
    }
    // result is set before the dialog closes, so it is available once exec returns.
    result = decision;
    QDialog::accept();
}

// Escape and the close box skip the row, still naming the candidate on screen, and the dialog ends
// accepted rather than rejected.
void ExcelDuplicateCompareDialog::reject() {
    finish(DuplicateAction::Skip);
}

// Wheel events that scroll_window_by_wheel handles for table_area are consumed; everything else
// goes to the default handling.
bool ExcelDuplicateCompareDialog::eventFilter(QObject* watched, QEvent* event) {
    if (scroll_window_by_wheel(this, table_area, watched, event)) return true;
    return QDialog::eventFilter(watched, event);
}

}  // namespace kelvora
