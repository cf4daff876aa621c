/*
 * Gives each command run a uniquely named folder in the system temporary folder, held by a lock
 * file inside it for the run's life. The folder name is also the tag on temporary files and lock
 * markers the run puts in the synced folder. remove_leftovers finds folders whose lock can be
 * taken and clears their tagged files, a matching lock file and the folder itself.
 */
#include "CliWorkFolder.h"

#include "shell/AppError.h"
#include "storage/SyncedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvora::cli {

namespace {

const QString kPrefix = QStringLiteral("kelvora-cli-");
const QString kRunLockName = QStringLiteral("run.lock");
const QString kMarker = QStringLiteral("作業: kelvora-cli %1");

QString work_root() {
    return QDir::tempPath();
}

// Whether the run of `folder` has ended: its lock can be had (or it never got as far as taking it).
bool run_has_ended(const QString& folder) {
    QLockFile lock(QDir(folder).filePath(kRunLockName));
    // A stale time of zero turns off the age test, so a long-running command's lock is not taken
    // over just for being old.
    lock.setStaleLockTime(0);
    // A zero timeout tries once; failure means another process holds the lock and its run is still
    // going.
    if (!lock.tryLock(0)) return false;
    lock.unlock();
    return true;
}

void remove_tagged(const QString& folder, const QString& tag) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.") + tag + QStringLiteral(".tmp")},
                                             QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
}

}  // namespace

// QTemporaryDir replaces the six X's with random characters, and the resulting folder name is read
// back as the tag.
CliWorkFolder::CliWorkFolder() : dir_(QDir(work_root()).filePath(kPrefix + QStringLiteral("XXXXXX"))) {
    if (!dir_.isValid()) throw AppError(QStringLiteral("一時フォルダを作成できませんでした。\n%1").arg(dir_.errorString()));
    tag_ = QFileInfo(dir_.path()).fileName();
    lock_ = std::make_unique<QLockFile>(file(kRunLockName));
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) throw AppError(QStringLiteral("一時フォルダを作成できませんでした。"));
}

CliWorkFolder::~CliWorkFolder() {
    // The lock is released before the folder is removed, because the lock file lives inside it.
    lock_.reset();
    dir_.remove();
}

QString CliWorkFolder::file(const QString& name) const {
    return dir_.filePath(name);
}

QString CliWorkFolder::temporary_beside(const QString& target) const {
    return target + u'.' + tag_ + QStringLiteral(".tmp");
}

QString CliWorkFolder::lock_marker() const {
    return kMarker.arg(tag_);
}

void CliWorkFolder::remove_leftovers(const SyncedFolder& folder) {
    const QDir root(work_root());
    for (const QString& name : root.entryList({kPrefix + QStringLiteral("*")}, QDir::Dirs | QDir::Hidden)) {
        const QString path = root.filePath(name);
        if (!run_has_ended(path)) continue;
        remove_tagged(folder.dir, name);
        remove_tagged(folder.backup_dir, name);
        QFile lock(folder.lock);
        // A lock file is removed only when its text carries this ended run's marker; a lock
        // written by any other run carries another tag and stays.
        if (lock.open(QIODevice::ReadOnly) && QString::fromUtf8(lock.readAll()).contains(kMarker.arg(name))) {
            lock.close();
            QFile::remove(folder.lock);
        }
        QDir(path).removeRecursively();
    }
}

}  // namespace kelvora::cli
