/*
 * Names inputs after their labels for keyboard and assistive access, reaching into combo and spin
 * boxes for the line edit that actually takes the focus.
 */
#include "ui/LabelledInput.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace kelvora {

QString input_name_of(const QString& label_text) {
    QString name = label_text;
    // "氏名 *" gives "氏名"; text without the mark is returned unchanged.
    if (name.endsWith(QStringLiteral(" *"))) name.chop(2);
    return name;
}

void label_input(QLabel* label, QWidget* input) {
    label->setBuddy(input);
    const QString name = input_name_of(label->text());
    input->setAccessibleName(name);
    QLineEdit* inner = nullptr;
    if (auto* box = qobject_cast<QComboBox*>(input)) {
        inner = box->lineEdit();
    } else if (qobject_cast<QAbstractSpinBox*>(input)) {
        // Only a direct child line edit is named.
        inner = input->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    }
    if (inner) inner->setAccessibleName(name);
}

}  // namespace kelvora
