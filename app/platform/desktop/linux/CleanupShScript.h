#pragma once

#include <QString>

namespace kelvora {

// A word for sh taken literally: in single quotes, each single quote written as '\''.
QString sh_quote(const QString& text);

// The sh script that waits two seconds, deletes the finished uninstaller `program`, removes
// `install_dir` with what is left in it and deletes itself, like the Windows batch file.
QString cleanup_sh_script(const QString& program, const QString& install_dir);

}  // namespace kelvora
