/*
 * Builds the form shared by the history dialogs. The constructor sets up a fixed-size grid. A
 * subclass then adds rows through add_entry, add_choice and add_memo; each puts a label and its
 * input in the next grid row and records the input under its column key. finish_rows closes the
 * grid with the buttons. save collects the text of every recorded input and hands it to
 * check_history_entry with the section's labels. It then either shows the error and stays open, or
 * stores the entry in result and accepts.
 */
#include "ui/HistoryEntryDialog.h"

#include "config/ConfigSanitizer.h"
#include "shell/Clock.h"
#include "shell/UserDialogs.h"
#include "ui/LabelledInput.h"
#include "ui/MainToolbar.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace kelvora {

namespace {

constexpr int kBodyMargin = 12;
constexpr int kLabelGap = 8;
// 4 above and 4 below every row.
constexpr int kRowSpacing = 8;
constexpr int kButtonsAbove = 10;
constexpr int kButtonGap = 8;

}  // namespace

// The date comes from Clock::current(), so whichever clock is installed there decides where new
// entries start.
QString today_text() {
    return Clock::current().now().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// A double holding a whole number, e.g. 1500.0, becomes "1500". The 9e15 bound stays below 2^53,
// where every whole double converts to qint64 exactly. Fractions such as 12.5 and larger
// magnitudes go through the row's own text.
QString stored_text(const std::optional<SqlRow>& row, const char* column) {
    if (!row) return QString();
    const QVariant value = row->value(QString::fromLatin1(column));
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        if (number == std::trunc(number) && std::fabs(number) < 9.0e15) return QString::number(qint64(number));
    }
    return row->text(QString::fromLatin1(column));
}

HistoryEntryDialog::HistoryEntryDialog(QWidget* parent, HistorySection section, const ConfigDoc& labels,
                                       const QString& section_title, bool editing, UserDialogs& dialogs)
    : QDialog(parent), section_(section), labels_(history_dialog_labels(section, labels)), dialogs_(dialogs) {
    setWindowTitle(history_dialog_title(section, section_title, editing));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kBodyMargin, kBodyMargin, kBodyMargin, kBodyMargin);
    // The window takes its layout's size and cannot be resized by hand, so each added row grows
    // it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(kLabelGap);
    grid_->setVerticalSpacing(kRowSpacing);
    outer->addLayout(grid_);
}

// A key missing from the labels is shown as the key itself, e.g. "memo".
QString HistoryEntryDialog::label_text(const char* key) const {
    const auto it = labels_.find(key);
    return it == labels_.end() ? QString::fromLatin1(key) : config_text(*it);
}

void HistoryEntryDialog::add_row(const QString& column, const char* label_key, QWidget* input,
                                 Qt::Alignment label_alignment) {
    auto* label = new QLabel(label_text(label_key), this);
    label_input(label, input);
    // The input was made first; assistive tools meet the label first.
    input->raise();
    grid_->addWidget(label, next_row_, 0, Qt::AlignLeft | label_alignment);
    grid_->addWidget(input, next_row_, 1, Qt::AlignLeft);
    // A second row with the same column replaces the first in inputs_, so save reads only the
    // later one.
    inputs_.insert(column, input);
    ++next_row_;
}

QLineEdit* HistoryEntryDialog::add_entry(const QString& column, const char* label_key, int width,
                                         const QString& start) {
    auto* entry = new QLineEdit(start, this);
    entry->setFixedWidth(text_width_chars(entry, width));
    add_row(column, label_key, entry, Qt::AlignVCenter);
    return entry;
}

QComboBox* HistoryEntryDialog::add_choice(const QString& column, const char* label_key, int width,
                                          const QStringList& offered, const QString& start, bool editable) {
    auto* box = new QComboBox(this);
    box->setEditable(editable);
    box->addItems(offered);
    if (editable) {
        // Typed text is the value: it does not join the offered list, and no completion turns
        // "メ" into "メール" on the way.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setCompleter(nullptr);
        box->setCurrentText(start);
    } else {
        // A start not offered becomes the first item; findText then selects it. E.g. offered {A,
        // B} with start "C" gives {C, A, B} at index 0.
        if (!offered.contains(start)) box->insertItem(0, start);
        box->setCurrentIndex(box->findText(start));
    }
    box->setFixedWidth(text_width_chars(box, width) + box->iconSize().width() + 12);
    add_row(column, label_key, box, Qt::AlignVCenter);
    return box;
}

QPlainTextEdit* HistoryEntryDialog::add_memo(int columns, int lines, const QString& start) {
    auto* memo = new QPlainTextEdit(this);
    memo->setPlainText(start);
    // Tab moves to the next input instead of typing a tab character into the memo.
    memo->setTabChangesFocus(true);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // One frame width and one document margin per side. E.g. a frame of 1 and a margin of 4 add
    // 10, so 3 lines of 15-pixel spacing give a height of 55.
    const int frame = 2 * (memo->frameWidth() + int(memo->document()->documentMargin()));
    memo->setFixedSize(text_width_chars(memo, columns),
                       memo->fontMetrics().lineSpacing() * lines + frame);
    // The memo row always uses "memo" as both its column and its label key.
    add_row(QStringLiteral("memo"), "memo", memo, Qt::AlignTop);
    return memo;
}

void HistoryEntryDialog::finish_rows() {
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, kButtonsAbove, 0, 0);
    buttons->setSpacing(kButtonGap);
    buttons->addStretch(1);
    save_button = new QPushButton(QStringLiteral("保存"), this);
    cancel_button = new QPushButton(QStringLiteral("キャンセル"), this);
    // Enter in an entry must not save a half-typed entry; saving is a click or Ctrl+S.
    save_button->setAutoDefault(false);
    cancel_button->setAutoDefault(false);
    buttons->addWidget(save_button);
    buttons->addWidget(cancel_button);
    // The buttons span both columns in the row after the last input. next_row_ is not advanced, so
    // a row added later would share this grid row.
    grid_->addLayout(buttons, next_row_, 0, 1, 2);
    connect(save_button, &QPushButton::clicked, this, &HistoryEntryDialog::save);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    // The shortcut belongs to the dialog, so Ctrl+S saves whichever input has the focus.
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, &HistoryEntryDialog::save);
    // Focus starts in the section's first column. If that column has no input, value gives nullptr
    // and the focus is left alone.
    if (QWidget* first = inputs_.value(history_entry_columns(section_).value(0))) first->setFocus();
}

void HistoryEntryDialog::save() {
    QMap<QString, QString> texts;
    // Every recorded input contributes its key; a widget of any other type contributes an empty
    // string.
    for (auto it = inputs_.cbegin(); it != inputs_.cend(); ++it) {
        QString text;
        if (const auto* entry = qobject_cast<const QLineEdit*>(it.value())) {
            text = entry->text();
        } else if (const auto* box = qobject_cast<const QComboBox*>(it.value())) {
            text = box->currentText();
        } else if (const auto* memo = qobject_cast<const QPlainTextEdit*>(it.value())) {
            text = memo->toPlainText();
        }
        texts.insert(it.key(), text);
    }
    // The check returns either an error message or the finished entry.
    auto checked = check_history_entry(section_, texts, labels_);
    if (const QString* error = std::get_if<QString>(&checked)) {
        dialogs_.show_error(QStringLiteral("入力エラー"), *error, this);
        return;
    }
    // result is set only here, just before accept, so a rejected or failed dialog leaves it empty.
    result = std::get<HistoryEntry>(std::move(checked));
    accept();
}

void HistoryEntryDialog::keyPressEvent(QKeyEvent* event) {
    // Only Escape without modifiers is consumed here; every other key, including Escape with a
    // modifier, gets QDialog's usual handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace kelvora
