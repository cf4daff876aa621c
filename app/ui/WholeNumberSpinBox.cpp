/*
 * Keeps the typed text as it stands and changes it only when the arrows step, clamping to the
 * range given at construction; text that does not read as a whole number leaves both arrows
 * usable.
 */
#include "ui/WholeNumberSpinBox.h"

#include "shell/SettingsSave.h"

#include <QLineEdit>

#include <algorithm>

namespace kelvora {

WholeNumberSpinBox::WholeNumberSpinBox(qint64 minimum, qint64 maximum, QWidget* parent)
    : QAbstractSpinBox(parent), minimum_(minimum), maximum_(maximum) {}

QString WholeNumberSpinBox::value_text() const {
    return lineEdit()->text();
}

void WholeNumberSpinBox::set_value_text(const QString& text) {
    lineEdit()->setText(text);
}

void WholeNumberSpinBox::stepBy(int steps) {
    // A text that does not read steps from the nearer end of the range.
    const std::optional<qint64> current = read_whole_number(value_text());
    // Text that does not read starts just outside the range, so one step up lands on minimum_ and
    // one step down on maximum_; with a range of 1–99, "abc" stepped up gives 1.
    const qint64 from = current.value_or(steps > 0 ? minimum_ - 1 : maximum_ + 1);
    set_value_text(QString::number(std::clamp(from + steps, minimum_, maximum_)));
    // Selecting the new text lets the next keystroke replace it.
    lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled WholeNumberSpinBox::stepEnabled() const {
    if (isReadOnly() || !isEnabled()) return StepNone;
    const std::optional<qint64> current = read_whole_number(value_text());
    StepEnabled enabled = StepNone;
    if (!current || *current < maximum_) enabled |= StepUpEnabled;
    if (!current || *current > minimum_) enabled |= StepDownEnabled;
    return enabled;
}

}  // namespace kelvora
