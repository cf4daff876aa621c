// kelvora-cli verify: opens the encrypted store as the application would, in a private temporary
// folder, and reports what it holds. Writes nothing into the synced or application data folder,
// so it is safe while the application runs on another PC.
#include "CliCommand.h"
#include "StoreAccess.h"
#include "StoreCommands.h"

#include "shell/AppError.h"
#include "storage/Database.h"
#include "storage/EncryptedFile.h"
#include "storage/Schema.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace kelvora::cli {

int run_verify(const QStringList& arguments) {
    QStringList args = arguments;
    const bool json = take_flag(args, QStringLiteral("--json"));
    const StoreAccess access = open_store_access(args);
    expect_no_more(args);
    const Unlocked unlocked = unlock_store(access);

    QTemporaryDir work;  // owner-only, removed with everything in it
    if (!work.isValid()) throw AppError(QStringLiteral("一時フォルダを作成できませんでした。"));
    const QString plain = work.filePath(QStringLiteral("verify.db"));
    decrypt_database_file(data_fernet(unlocked.password, unlocked.record), access.folder.enc, plain,
                          work.filePath(QStringLiteral("verify.tmp")));

    QJsonObject tables;
    {
        Database db(plain);
        for (const QString& table : schema::table_names()) {
            const bool exists =
                db.query_integer("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                                 table) > 0;
            // Names come from the fixed schema list, never from outside.
            tables[table] =
                exists ? QJsonValue(db.query_integer("SELECT COUNT(*) FROM \"" + table.toStdString() + "\""))
                       : QJsonValue();
        }
    }

    const qint64 store_bytes = QFileInfo(access.folder.enc).size();
    const int version = auth_version(unlocked.record).value_or(1);
    const bool password_enabled = auth_password_enabled(unlocked.record);
    if (json) {
        QJsonObject out{{"store", QDir::toNativeSeparators(access.folder.enc)},
                        {"store_bytes", store_bytes},
                        {"record_version", version},
                        {"password_enabled", password_enabled},
                        {"integrity_check", "ok"},
                        {"tables", tables}};
        print_out(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented)));
        return 0;
    }
    QString text =
        QStringLiteral("暗号化データ: %1 (%2 バイト)\n認証情報: バージョン %3、%4\n整合性チェック: ok\n")
            .arg(QDir::toNativeSeparators(access.folder.enc))
            .arg(store_bytes)
            .arg(version)
            .arg(password_enabled ? QStringLiteral("パスワードあり") : QStringLiteral("パスワードなし"));
    for (const QString& table : schema::table_names()) {
        const QJsonValue count = tables[table];
        text += QStringLiteral("%1: %2\n")
                    .arg(table, count.isNull() ? QStringLiteral("（テーブルなし）")
                                               : QString::number(count.toInteger()));
    }
    print_out(text);
    return 0;
}

}  // namespace kelvora::cli
