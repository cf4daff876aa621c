// kelvora-cli backups: the encrypted backups, newest first, as the backup dialog lists them.
#include "CliCommand.h"
#include "StoreAccess.h"
#include "StoreCommands.h"

#include "storage/BackupFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kelvora::cli {

// Flags are taken before the store access reads its own options, and anything left after that is
// rejected.
int run_backups(const QStringList& arguments) {
    QStringList args = arguments;
    const bool json = take_flag(args, QStringLiteral("--json"));
    const StoreAccess access = open_store_access(args);
    expect_no_more(args);

    // Files are listed in the order backup_files returns them.
    const QList<QFileInfo> files = backup_files(access.folder.backup_dir);
    // The JSON gives the byte size alongside the formatted text, plus native paths, so scripts
    // need not parse the table.
    if (json) {
        QJsonArray list;
        for (const QFileInfo& file : files) {
            list.append(
                QJsonObject{{"file", file.fileName()},
                            {"time", file.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                            {"size", file.size()},
                            {"size_text", backup_size_text(file.size())},
                            {"path", QDir::toNativeSeparators(file.filePath())}});
        }
        const QJsonObject out{{"backup_dir", QDir::toNativeSeparators(access.folder.backup_dir)},
                              {"backups", list}};
        print_out(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented)));
        return 0;
    }
    // No backups is not an error: the folder is named and the exit status stays 0.
    if (files.isEmpty()) {
        print_out(QStringLiteral("バックアップはありません: %1\n")
                      .arg(QDir::toNativeSeparators(access.folder.backup_dir)));
        return 0;
    }
    QString text;
    for (const QFileInfo& file : files) {
        // Sizes are right-justified to 10 characters so the file names line up in one column.
        text += QStringLiteral("%1  %2  %3\n")
                    .arg(file.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                         backup_size_text(file.size()).rightJustified(10), file.fileName());
    }
    print_out(text);
    return 0;
}

}  // namespace kelvora::cli
