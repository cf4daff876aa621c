/*
 * Installs Qt's Japanese base translation: folders are tried in the given order, and the first
 * qtbase_ja.qm that both exists and loads is installed for the run.
 */
#include "shell/QtTranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace kelvora {

namespace {

const QString kQtBaseJapanese = QStringLiteral("qtbase_ja.qm");

}  // namespace

QStringList qt_translation_folders(const QString& program_dir) {
    return {QDir(program_dir).filePath(QStringLiteral("translations")),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QString install_qt_translation(const QStringList& folders) {
    for (const QString& folder : folders) {
        const QString file = QDir(folder).filePath(kQtBaseJapanese);
        // An empty folder name would point at the working directory, so it is skipped.
        if (folder.isEmpty() || !QFileInfo(file).isFile()) continue;
        // Owned by the application, which keeps it installed for the whole run.
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(file)) {
            QCoreApplication::installTranslator(translator);
            return file;
        }
        // A file that exists but fails to load is discarded and the next folder is tried.
        delete translator;
    }
    return {};
}

}  // namespace kelvora
