#include "storage/BackupFiles.h"

#include "shell/Settings.h"

#include <QDir>
#include <QFile>

#include <algorithm>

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
    std::stable_partition(backups.begin(), backups.end(), [&](const QFileInfo& f) {
        return std::any_of(kept.begin(), kept.end(), [&](const QString& k) { return f == QFileInfo(k); });
    });
    for (qsizetype i = keep; i < backups.size(); ++i)
        QFile::remove(backups[i].filePath());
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
