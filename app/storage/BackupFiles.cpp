#include "storage/BackupFiles.h"

#include "security/Fernet.h"
#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/FileError.h"
#include "shell/PathUtils.h"
#include "shell/ReplacingFile.h"
#include "shell/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <functional>
#include <optional>

namespace kelvora {

namespace {

// numerator / denominator rounded to the nearest whole number, halves to even.
qint64 divide_half_even(qint64 numerator, qint64 denominator) {
    const qint64 quotient = numerator / denominator;
    const qint64 twice_rest = (numerator % denominator) * 2;
    if (twice_rest > denominator || (twice_rest == denominator && quotient % 2 == 1)) return quotient + 1;
    return quotient;
}

}  // namespace

QString backup_file_name(const QDateTime& when) {
    return QStringLiteral("kelvora_%1.enc").arg(when.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

QList<QFileInfo> backup_files(const QString& folder) {
    QDir dir(folder);
    QList<QFileInfo> files = dir.entryInfoList({QStringLiteral("kelvora_*.enc")}, QDir::Files | QDir::Hidden);
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified();
        const QDateTime tb = b.lastModified();
        if (ta != tb) return ta > tb;
        return a.fileName() > b.fileName();
    });
    return files;
}

qint64 kept_backups(const Settings& settings) {
    return std::max<qint64>(1, settings.whole_number("keep_backups").value_or(30));
}

void trim_backups(const QString& folder, qint64 keep, const QStringList& kept) {
    QList<QFileInfo> backups = backup_files(folder);
    const auto is_kept = [&](const QFileInfo& file) {
        return std::any_of(kept.begin(), kept.end(), [&](const QString& path) { return file == QFileInfo(path); });
    };
    // The kept files move to the front; the others stay newest first behind them.
    std::stable_partition(backups.begin(), backups.end(), is_kept);
    for (qsizetype i = keep; i < backups.size(); ++i) {
        if (!is_kept(backups[i])) QFile::remove(backups[i].filePath());
    }
}

namespace {

// Writes a new backup through `write` (which fills the open temporary file) under the first free
// name from now on.
QString place_new_backup(const QString& folder, const QString& temporary_tag,
                         const std::function<void(QFile& out)>& write) {
    ensure_folder(folder);
    const QDir dir(folder);
    Clock& clock = Clock::current();
    // Named after the time the write starts; the temporary file is no backup by its name.
    const QString tag =
        temporary_tag.isEmpty() ? QString::number(QCoreApplication::applicationPid()) : temporary_tag;
    ReplacingFile out(QString(), dir.filePath(backup_file_name(clock.now()) + u'.' + tag + QStringLiteral(".tmp")));
    write(out.file());
    out.finish();
    // Another backup of the same second (this PC's or one synced in from another PC) may be the
    // only copy of its data; the new one takes the next free second instead.
    const QDateTime give_up = clock.now().addMSecs(std::chrono::milliseconds(BACKUP_NAME_WAIT).count());
    while (true) {
        const QString target = dir.filePath(backup_file_name(clock.now()));
        if (!QFileInfo::exists(target) && out.commit_as_new(target)) return target;
        if (clock.now() >= give_up) {
            throw AppError(QStringLiteral("バックアップを書き込めませんでした。同じ時刻のバックアップが既にあり、"
                                          "新しい名前を決められませんでした。\n%1")
                               .arg(QDir::toNativeSeparators(target)));
        }
        clock.sleep(std::chrono::milliseconds(100));
    }
}

}  // namespace

QString write_new_backup(const Fernet& fernet, const QString& source, const QString& folder,
                         const QString& temporary_tag) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) throw file_read_error(source, in.errorString());
    return place_new_backup(folder, temporary_tag, [&](QFile& out) { fernet.encrypt_stream(in, out); });
}

QString copy_to_new_backup(const QString& encrypted, const QString& folder, const QString& temporary_tag,
                           QString* fingerprint) {
    QFile in(encrypted);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) throw file_read_error(encrypted, in.errorString());
    std::optional<FingerprintDigest> digest;
    if (fingerprint) digest.emplace();
    const QString backup = place_new_backup(folder, temporary_tag, [&](QFile& out) {
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        while (true) {
            const qint64 n = in.read(buffer.data(), buffer.size());
            if (n < 0) throw file_read_error(encrypted, in.errorString());
            if (n == 0) break;
            if (digest) digest->add(buffer.constData(), n);
            if (out.write(buffer.constData(), n) != n) throw file_write_error(out.fileName(), out.errorString());
        }
    });
    if (fingerprint) *fingerprint = digest->hex();
    return backup;
}

QString backup_size_text(qint64 bytes) {
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = 1024 * 1024;
    if (bytes >= kMiB) {
        const qint64 tenths = divide_half_even(bytes * 10, kMiB);
        return QStringLiteral("%1.%2 MB").arg(tenths / 10).arg(tenths % 10);
    }
    return QStringLiteral("%1 KB").arg(divide_half_even(bytes, kKiB));
}

}  // namespace kelvora
