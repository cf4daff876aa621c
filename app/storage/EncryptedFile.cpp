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

namespace {

// A file read through this device is also hashed as it goes.
class FingerprintingReader : public QIODevice {
  public:
    FingerprintingReader(QFile& file, FingerprintDigest& digest) : file_(file), digest_(digest) {
        setObjectName(file.fileName());
        // Opened in the constructor so the device can be handed to the decryptor straight away;
        // Unbuffered makes each readData call pass directly to the file.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Reports the wrapped file's size so readers that ask for a size see the encrypted file's
    // length.
    qint64 size() const override { return file_.size(); }

  protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 n = file_.read(data, max);
        // Only bytes actually read are hashed; on a read error the file's message is copied so the
        // caller sees it through this device.
        if (n > 0) digest_.add(data, n);
        if (n < 0) setErrorString(file_.errorString());
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QFile& file_;
    FingerprintDigest& digest_;
};

// Bytes written through this device go to the file and are hashed as they go.
class FingerprintingWriter : public QIODevice {
  public:
    FingerprintingWriter(QFile& file, FingerprintDigest& digest) : file_(file), digest_(digest) {
        setObjectName(file.fileName());
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        // A short write hashes only the bytes that reached the file, so the digest matches what is
        // on disk.
        const qint64 n = file_.write(data, size);
        if (n > 0) digest_.add(data, n);
        if (n < 0) setErrorString(file_.errorString());
        return n;
    }

  private:
    QFile& file_;
    FingerprintDigest& digest_;
};

// Decrypts `encrypted` into the open `out`, hashing the encrypted bytes when `fingerprint` asks.
void decrypt_into(const Fernet& fernet, const QString& encrypted, QFile& out, QString* fingerprint) {
    QFile file(encrypted);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw file_read_error(encrypted, file.errorString());
    // Both are optional so nothing is hashed when no fingerprint is wanted; emplace returns the
    // new digest, which the reader keeps by reference.
    std::optional<FingerprintDigest> digest;
    std::optional<FingerprintingReader> fingerprinting;
    if (fingerprint) fingerprinting.emplace(file, digest.emplace());
    // The cast gives both branches of the conditional one common type.
    QIODevice& in = fingerprinting ? static_cast<QIODevice&>(*fingerprinting) : file;
    try {
        fernet.decrypt_stream(in, out);
    } catch (const InvalidToken&) {
        // A token that does not verify becomes an AppError whose message asks the user to check
        // the password or sync state.
        throw AppError(
            QStringLiteral("暗号化データを開けませんでした。パスワードまたは同期状態を確認してください。"));
    }
    // The fingerprint is set only after the whole token decrypted.
    if (fingerprint) *fingerprint = digest->hex();
}

void remove_journals(const QString& database) {
    // SQLite's write-ahead log, shared-memory and rollback journal files; a missing one is simply
    // skipped.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(database + QLatin1String(suffix));
}

}  // namespace

void encrypt_file(const Fernet& fernet, const QString& source, const QString& target, QString* fingerprint,
                  const std::function<void()>& before_replace) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw file_read_error(source, in.errorString());
    ensure_folder(QFileInfo(target).absolutePath());
    ReplacingFile out(target, target + QStringLiteral(".tmp"));
    std::optional<FingerprintDigest> digest;
    if (fingerprint) {
        // The hashing writer exists only inside this block.
        FingerprintingWriter hashing(out.file(), digest.emplace());
        fernet.encrypt_stream(in, hashing);
    } else {
        fernet.encrypt_stream(in, out.file());
    }
    out.finish();
    if (before_replace) before_replace();
    out.commit();
    // Set only after commit, so any earlier failure leaves *fingerprint unchanged.
    if (fingerprint) *fingerprint = digest->hex();
}

void decrypt_scratch_database(const Fernet& fernet, const QString& encrypted, const QString& target,
                              QString* fingerprint) {
    // Journals of an earlier copy are cleared first so SQLite does not replay them onto the new
    // bytes.
    remove_journals(target);
    QFile out(target);
    // Truncate keeps a longer earlier copy from leaving trailing bytes.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw file_write_error(target, out.errorString());
    try {
        decrypt_into(fernet, encrypted, out, fingerprint);
        out.close();
        // Closing flushes, so a write failure may only show up here.
        if (out.error() != QFileDevice::NoError) throw file_write_error(target, out.errorString());
    } catch (...) {
        out.close();
        QFile::remove(target);
        throw;
    }
}

void decrypt_database_file(const Fernet& fernet, const QString& encrypted, const QString& target,
                           const QString& temporary, QString* fingerprint) {
    // Leftovers of an earlier check must not be taken for this file's journal.
    remove_journals(temporary);
    ReplacingFile plain(target, temporary);
    decrypt_into(fernet, encrypted, plain.file(), fingerprint);
    plain.finish();
    plain.keep_temporary();
    QString result;
    {
        // The checking connection lives in its own block so it is closed before the file is
        // renamed over `target`.
        Database check(temporary);
        result = check.integrity_check();
    }
    // Only the exact text "ok" passes; no result row yields an empty string, which fails too.
    if (result != QLatin1String("ok")) {
        throw AppError(QStringLiteral("復号したデータベースの整合性チェックに失敗しました。"));
    }
    // A log left beside the old file (another program held it open) would be replayed onto the
    // new one: SQLite cannot tell that it belongs to another database.
    remove_journals(target);
    plain.commit();
}

}  // namespace kelvora
