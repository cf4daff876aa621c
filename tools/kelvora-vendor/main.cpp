// kelvora-vendor: the vendor's side of the password recovery. `keygen` makes the recovery key
// pair; `issue` answers a customer's reset request with a signed, one-time reset file.

#include "CommandLine.h"
#include "ResetIssuer.h"

#include "security/PasswordResetFiles.h"
#include "security/RsaKey.h"
#include "security/SignedToken.h"
#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/FileError.h"
#include "shell/Settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <openssl/crypto.h>

#include <cstdio>
#include <optional>
#include <stdexcept>

namespace kelvora::vendor {
namespace {

using namespace kelvora::cli;
using Json = nlohmann::ordered_json;

// Upper limit on the size of a request file, 1 MiB, enforced by read_file.
constexpr qint64 kMaxRequestBytes = 1024 * 1024;

const char kUsage[] =
    "usage:\n"
    "  kelvora-vendor keygen --private-key FILE --public-key FILE\n"
    "      新しい復旧用鍵ペア（RSA 3072ビット）を作成します（秘密鍵 PKCS#8 PEM、公開鍵 SubjectPublicKeyInfo "
    "PEM）\n"
    "  kelvora-vendor issue --request FILE.murelopwr (--private-key PEM | --dev-key) --out FILE.murelopwd\n"
    "                       [--valid-for DURATION]\n"
    "      申請ファイルに対する署名付きリセットファイルを発行します（DURATION: 90s, 30m, 72h, 7d; 既定 "
    "7d）\n";

// The size is checked after opening and before reading, so an oversized file is refused without
// being read into memory.
QByteArray read_file(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw file_read_error(path, file.errorString());
    if (file.size() > limit) throw file_read_error(path, QStringLiteral("ファイルが大きすぎます。"));
    return file.readAll();
}

// Refuses to replace an existing file: a lost recovery private key cannot be made again.
void write_new_file(const QString& path, const QByteArray& bytes, bool owner_only) {
    QFile file(path);
    // The owner-only mode gives read and write to the owner alone. Otherwise the group and others
    // may also read.
    const QFileDevice::Permissions permissions = owner_only
                                                     ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // NewOnly makes open fail when the path exists. The existence check then picks "already
    // exists" over the system error text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions))
        throw file_write_error(path, file.exists() ? QStringLiteral("既に存在します。") : file.errorString());
    // On a short write or a failed flush, the partial file is removed so no truncated key is left
    // behind and a rerun is not blocked by NewOnly.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        QFile::remove(path);
        throw file_write_error(path, reason);
    }
}

// QSaveFile writes to a temporary file and commit puts it in place. Unlike write_new_file, this
// replaces an existing output file.
void write_file(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw file_write_error(path, file.errorString());
}

// OPENSSL_cleanse overwrites the bytes in a way the compiler may not remove as a dead store. An
// empty array is skipped so data() is not touched.
void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
}

// Example: 0 gives "1970-01-01T00:00:00Z".
QString utc_text(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

int run_keygen(QStringList args) {
    const QString private_path = require_option(args, QStringLiteral("--private-key"));
    const QString public_path = require_option(args, QStringLiteral("--public-key"));
    expect_no_more(args);
    // Both paths are checked before generating, so neither file is written when either one exists.
    // write_new_file still enforces this again through NewOnly.
    if (QFile::exists(private_path) || QFile::exists(public_path))
        throw AppError(QStringLiteral("出力先のファイルが既に存在します。上書きはしません。"));

    const RsaKey key = RsaKey::generate(RECOVERY_KEY_BITS);
    QByteArray private_pem = key.private_pem();
    // The private PEM is wiped on both the failure and the success path.
    try {
        write_new_file(private_path, private_pem, true);
    } catch (...) {
        wipe(private_pem);
        throw;
    }
    wipe(private_pem);
    write_new_file(public_path, key.public_pem(), false);
    print_out(QStringLiteral("RSA %1ビットの復旧用鍵ペアを作成しました。\n"
                             "  秘密鍵（厳重に保管）: %2\n"
                             "  公開鍵（ビルド設定 KELVORA_RECOVERY_PUBLIC_KEY）: %3\n")
                  .arg(key.bits())
                  .arg(private_path, public_path));
    return 0;
}

RsaKey recovery_private_key(QStringList& args) {
    const std::optional<QString> given = take_option(args, QStringLiteral("--private-key"));
    const bool dev = take_flag(args, QStringLiteral("--dev-key"));
    // Comparing presence with the flag rejects both options given and neither given.
    if (given.has_value() == dev) throw UsageError("give exactly one of --private-key PEM and --dev-key");
    const QString path = dev ? QStringLiteral(KELVORA_DEV_RECOVERY_PRIVATE_KEY) : *given;
    if (dev) print_err(QStringLiteral("注意: 開発用の鍵ペア（秘密鍵が公開されているもの）で署名します。\n"));
    // Key files are capped at 64 KiB. The PEM buffer is wiped before the result is checked, so it
    // is cleared even when parsing fails.
    QByteArray pem = read_file(path, 64 * 1024);
    std::optional<RsaKey> key = RsaKey::from_private_pem(pem, true);
    wipe(pem);
    if (!key) throw AppError(QStringLiteral("RSA秘密鍵を読み込めませんでした: %1").arg(path));
    return std::move(*key);
}

// Every option is taken from args before expect_no_more, so a stray argument fails as a usage
// error before any file is read.
int run_issue(QStringList args) {
    const QString request_path = require_option(args, QStringLiteral("--request"));
    const QString out_path = require_option(args, QStringLiteral("--out"));
    const std::optional<QString> valid_for_text = take_option(args, QStringLiteral("--valid-for"));
    // The default "7d" gives 604800 seconds.
    const std::optional<qint64> valid_for = parse_duration(valid_for_text.value_or(QStringLiteral("7d")));
    if (!valid_for) throw UsageError("--valid-for takes a duration such as 90s, 30m, 72h or 7d");
    const RsaKey private_key = recovery_private_key(args);
    expect_no_more(args);

    const ResetRequestFile request = read_request(read_file(request_path, kMaxRequestBytes));
    // From here the plaintext data key is in memory. The try block makes sure it is wiped even if
    // reset_payload throws.
    QByteArray data_key = open_recovery_wrap(request, private_key);
    // Times are Unix seconds. For example, now = 1000000 with 7d gives expires_at = 1604800.
    const qint64 now = Clock::current().now().toSecsSinceEpoch();
    Json payload;
    try {
        payload = reset_payload(request, data_key, now, now + *valid_for);
    } catch (...) {
        wipe(data_key);
        throw;
    }
    wipe(data_key);
    write_file(out_path, recovery_file_bytes(reset_file(payload, private_key)));

    // computer_name and client_version are not checked by read_request, so they may print empty.
    const auto field = [&](const char* key) { return json_text(request.json, key); };
    print_out(QStringLiteral("リセットファイルを発行しました: %1\n"
                             "  request_id:      %2\n"
                             "  auth_id:         %3\n"
                             "  installation_id: %4\n"
                             "  pc_id:           %5\n"
                             "  computer_name:   %6\n"
                             "  client_version:  %7\n"
                             "  申請日時 (UTC):  %8\n"
                             "  有効期限 (UTC):  %9\n")
                  .arg(out_path, field("request_id"), field("auth_id"), field("installation_id"),
                       field("pc_id"), field("computer_name"), field("client_version"),
                       utc_text(json_whole_number(request.json.value("created_at", Json())).value_or(0)),
                       utc_text(now + *valid_for)));
    return 0;
}

}  // namespace
}  // namespace kelvora::vendor

int main(int argc, char* argv[]) {
    using namespace kelvora::vendor;
    using namespace kelvora::cli;
    QCoreApplication application(argc, argv);
    // Drops the program name so args holds only the command and its options.
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args.first() == u"help" || args.first() == u"--help") {
        const QString usage = QString::fromUtf8(kUsage);
        // With no arguments, usage goes to stderr with exit code 2. An explicit help request
        // prints it to stdout with code 0.
        args.isEmpty() ? print_err(usage) : print_out(usage);
        return args.isEmpty() ? 2 : 0;
    }
    const QString command = args.takeFirst();
    try {
        if (command == u"keygen") return run_keygen(args);
        if (command == u"issue") return run_issue(args);
        // Thrown as a UsageError so it gets the same message, usage text and exit code as bad
        // options.
        throw UsageError(QStringLiteral("unknown command '%1'").arg(command).toStdString());
    } catch (const UsageError& e) {
        print_err(QStringLiteral("kelvora-vendor: %1\n%2")
                      .arg(QString::fromUtf8(e.what()), QString::fromUtf8(kUsage)));
        return 2;
    } catch (const std::exception& e) {
        print_err(kelvora::error_message(e) + u'\n');
        return 1;
    }
}
