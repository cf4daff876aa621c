#include "storage/EncryptedFile.h"

#include "security/Fernet.h"
#include "shell/AppError.h"
#include "shell/FileError.h"
#include "shell/PathUtils.h"
#include "shell/ReplacingFile.h"
#include "storage/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace kelvora {

void encrypt_file(const Fernet& fernet, const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw file_read_error(source, in.errorString());
    ensure_folder(QFileInfo(target).absolutePath());
    ReplacingFile out(target, target + QStringLiteral(".tmp"));
    fernet.encrypt_stream(in, out.file());
    out.commit();
}

namespace {

// A file read through this device is also hashed as it goes.
class FingerprintingReader : public QIODevice {
  public:
    FingerprintingReader(QFile& file, FingerprintDigest& digest) : file_(file), digest_(digest) {
        setObjectName(file.fileName());
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return file_.size(); }

  protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 n = file_.read(data, max);
        if (n > 0) digest_.add(data, n);
        if (n < 0) setErrorString(file_.errorString());
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QFile& file_;
    FingerprintDigest& digest_;
};

}  // namespace

void decrypt_database_file(const Fernet& fernet, const QString& encrypted, const QString& target,
                           const QString& temporary, QString* fingerprint) {
    QFile file(encrypted);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw file_read_error(encrypted, file.errorString());
    std::optional<FingerprintDigest> digest;
    std::optional<FingerprintingReader> fingerprinting;
    if (fingerprint) fingerprinting.emplace(file, digest.emplace());
    QIODevice& in = fingerprinting ? static_cast<QIODevice&>(*fingerprinting) : file;
    // Leftovers of an earlier check must not be taken for this file's journal.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(temporary + QLatin1String(suffix));
    ReplacingFile plain(target, temporary);
    try {
        fernet.decrypt_stream(in, plain.file());
    } catch (const InvalidToken&) {
        throw AppError(
            QStringLiteral("暗号化データを開けませんでした。パスワードまたは同期状態を確認してください。"));
    }
    if (fingerprint) *fingerprint = digest->hex();
    plain.finish();
    plain.keep_temporary();
    QString result;
    {
        Database check(temporary);
        result = check.integrity_check();
    }
    if (result != QLatin1String("ok")) {
        throw AppError(QStringLiteral("復号したデータベースの整合性チェックに失敗しました。"));
    }
    // A log left beside the old file (another program held it open) would be replayed onto the
    // new one: SQLite cannot tell that it belongs to another database.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(target + QLatin1String(suffix));
    plain.commit();
}

}  // namespace kelvora
