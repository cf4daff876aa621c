#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace kelvora {

// The name an input is announced by: its label's text without the required mark " *".
QString input_name_of(const QString& label_text);

// Ties an input to its label: the label's buddy (Alt+key, click) and the input's accessible name.
// An editable combo box or a spin box takes the focus in its inner line edit, which assistive tools
// announce by its value unless it carries the name too, so that edit is named as well.
void label_input(QLabel* label, QWidget* input);

}  // namespace kelvora
