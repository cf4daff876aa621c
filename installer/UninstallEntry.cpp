/*
 * Writes and deletes the per-user uninstall entry that the system's app list reads, and measures
 * the install folder for its size. register_uninstall first deletes the keys of earlier versions,
 * then writes UNINSTALL_KEY. The size value is only written when the folder could be measured.
 */
#include "UninstallEntry.h"

#include "InstallerConstants.h"
#include "platform/desktop/UserRegistry.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace kelvora::installer {

namespace {

QString quoted(const QString& path) {
    // Quotes keep a path containing spaces one argument in the command line.
    return u'"' + QDir::toNativeSeparators(path) + u'"';
}

}  // namespace

std::optional<quint32> folder_size_kib(const QString& folder) {
    if (!QFileInfo(folder).isDir() || !QFileInfo(folder).isReadable()) return std::nullopt;
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Negative sizes count as zero instead of reducing the total.
        bytes += qMax<qint64>(0, it.fileInfo().size());
    }
    // Example: 1,500 bytes give 1 KiB; an empty folder gives 0 and is raised to 1; totals beyond
    // 0xFFFFFFFF KiB are capped to fit quint32.
    return quint32(qBound<qint64>(1, bytes / 1024, 0xFFFFFFFF));
}

void register_uninstall(UserRegistry& registry, const QString& install_dir, const QString& app_exe,
                        const QString& uninstaller) {
    // Old keys go first, so only the current entry is left after an upgrade.
    for (const QString& key : OLD_UNINSTALL_KEYS) registry.delete_key(key);
    const std::optional<quint32> size = folder_size_kib(install_dir);
    const QString uninstall_command = quoted(uninstaller) + u' ' + UNINSTALL_SWITCH;
    QList<RegistryValue> values = {
        {QStringLiteral("DisplayName"), APP_NAME},
        {QStringLiteral("DisplayVersion"), VERSION},
        {QStringLiteral("Publisher"), PUBLISHER},
        {QStringLiteral("InstallLocation"), QDir::toNativeSeparators(install_dir)},
        {QStringLiteral("DisplayIcon"), quoted(app_exe) + QStringLiteral(",0")},
        {QStringLiteral("UninstallString"), uninstall_command},
        {QStringLiteral("QuietUninstallString"), uninstall_command},
        {QStringLiteral("InstallDate"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))},
    };
    // EstimatedSize is left out, not written as zero, when the folder cannot be walked.
    if (size) values.append({QStringLiteral("EstimatedSize"), *size});
    values.append({QStringLiteral("NoModify"), quint32(1)});
    values.append({QStringLiteral("NoRepair"), quint32(1)});
    registry.write_values(UNINSTALL_KEY, values);
}

void unregister_uninstall(UserRegistry& registry) {
    registry.delete_key(UNINSTALL_KEY);
    for (const QString& key : OLD_UNINSTALL_KEYS) registry.delete_key(key);
}

}  // namespace kelvora::installer
