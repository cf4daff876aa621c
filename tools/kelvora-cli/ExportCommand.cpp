// kelvora-cli export: the CSV files of the application's export, made from the encrypted store in
// a private temporary folder. Only reads the synced folder, so it is safe while the application
// runs elsewhere; the files then show the data as last saved.
#include "CliCommand.h"
#include "CliConfig.h"
#include "StoreAccess.h"
#include "StoreCommands.h"

#include "config/TemplateChoice.h"
#include "io/CsvExport.h"
#include "shell/AppError.h"
#include "storage/Database.h"
#include "storage/EncryptedFile.h"
#include "storage/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace kelvora::cli {

int run_export(const QStringList& arguments) {
    QStringList args = arguments;
    const bool json = take_flag(args, QStringLiteral("--json"));
    StoreAccess access = open_store_access(args);
    const CliConfig used = cli_active_config(args, access.settings, nullptr);
    if (args.isEmpty()) throw UsageError("FILE.csv is missing");
    const QString target = QFileInfo(with_csv_extension(args.takeFirst())).absoluteFilePath();
    expect_no_more(args);
    const Unlocked unlocked = unlock_store(access);
    const bool in_use = QFile::exists(access.folder.lock);

    QTemporaryDir work;  // owner-only, removed with everything in it
    if (!work.isValid()) throw AppError(QStringLiteral("一時フォルダを作成できませんでした。"));
    const QString plain = work.filePath(QStringLiteral("export.db"));
    decrypt_database_file(data_fernet(unlocked.password, unlocked.record), access.folder.enc, plain,
                          work.filePath(QStringLiteral("export.tmp")));

    CsvExportResult result;
    {
        Database db(plain);
        // A store written by an older version reads as the application would show it.
        schema::create_tables(db);
        schema::legacy_cleanup(db, schema::add_missing_columns(db));
        result = write_csv_export({db, used.active.config, access.settings, access.folder.dir}, target);
    }

    if (in_use) {
        print_err(QStringLiteral("注意: 『使用中.lock』があります。顧客管理が起動中の可能性があるため、"
                                 "出力したのは最後に保存された時点のデータです。\n"));
    }
    if (json) {
        QJsonArray files;
        for (const QString& file : result.files)
            files.append(QDir::toNativeSeparators(file));
        QJsonObject config;
        if (used.file.isEmpty()) {
            config.insert("business_template", used.active.business_template_id);
        } else {
            config.insert("file", QDir::toNativeSeparators(used.file));
        }
        const QJsonObject out{{"files", files}, {"customers", result.customers}, {"config", config}};
        print_out(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented)));
        return 0;
    }
    QString text = QStringLiteral("CSVを出力しました（顧客 %1 件）。\n%2\n").arg(result.customers).arg(used.description());
    for (const QString& file : result.files)
        text += QDir::toNativeSeparators(file) + u'\n';
    print_out(text);
    return 0;
}

}  // namespace kelvora::cli
