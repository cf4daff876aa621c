#pragma once

#include <QString>

namespace kelvora {

// A string value of a desktop entry file: backslash, tab, line breaks and a leading space escaped.
QString desktop_entry_value(const QString& text);

// One argument of an Exec line: quoted, with the characters the quoting reserves escaped and "%"
// doubled so that it is no field code; not yet escaped as a string value.
QString desktop_exec_argument(const QString& argument);

// The freedesktop entry that launches `target` (with `arguments` as one argument when not empty)
// in `working_dir`, shown as `name` with the tooltip `comment`.
QString desktop_entry_text(const QString& name, const QString& comment, const QString& target,
                           const QString& working_dir, const QString& arguments);

}  // namespace kelvora
