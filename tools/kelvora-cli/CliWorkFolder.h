#pragma once

#include <QLockFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kelvora {
struct SyncedFolder;
}

namespace kelvora::cli {

// The private temporary folder of one command run ("kelvora-cli-XXXXXX" in the user's temporary
// folder), held by an operating-system lock for as long as the run lives. Files the run has to
// place beside their targets in the synced folder carry the folder's name as their tag
// ("kelvora.enc.{tag}.tmp"), so that whatever a killed run left behind can be told from the work of
// a run still going and removed by the next run on this PC.
class CliWorkFolder {
  public:
    // Throws AppError when the folder cannot be made.
    CliWorkFolder();
    ~CliWorkFolder();
    CliWorkFolder(const CliWorkFolder&) = delete;
    CliWorkFolder& operator=(const CliWorkFolder&) = delete;

    QString file(const QString& name) const;
    const QString& tag() const { return tag_; }
    // A temporary sibling of `target` named for this run.
    QString temporary_beside(const QString& target) const;

    // The line a lock file written by this run carries, so that a later run can tell it was left
    // by a run that has ended.
    QString lock_marker() const;

    // Removes what runs on this PC that have ended left behind: their folders, their temporary
    // files in the synced folder and its backup folder, and a lock file one of them held.
    // Files of running commands and of other PCs stay.
    static void remove_leftovers(const SyncedFolder& folder);

  private:
    QTemporaryDir dir_;
    QString tag_;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace kelvora::cli
