#pragma once

#include <QString>
#include <QStringList>

namespace kelvora {

// Qt's own Japanese texts ("ファイル名", "開く" in the standard file choosers and buttons).

// The folders searched for "qtbase_ja.qm", in order: "translations" beside the program (where the
// Windows build puts it), then Qt's installed translations.
QStringList qt_translation_folders(const QString& program_dir);

// Loads the first "qtbase_ja.qm" found in `folders` into the running application. Returns the
// file loaded, or "" when none was found or none could be read; the program runs on either way,
// with Qt's English texts.
QString install_qt_translation(const QStringList& folders);

}  // namespace kelvora
