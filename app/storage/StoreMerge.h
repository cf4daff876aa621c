#pragma once

#include "storage/StoreMergePlan.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kelvora {

class Database;

// The three-way merge of two PCs' customer databases that started from one common state.
//
// `merged` is a writable copy of the other PC's database; the base and this PC's database are
// attached to it. Each side's changes against the base are found row by row and column by column
// over every customer table, in one pass over the three versions in key order (StoreMergeDiff);
// the result is then written into `merged` with plain statements, because the decisions go below
// whole rows:
// fields only one PC changed merge, derived columns (normalised texts, updated_at) are recomputed,
// and this PC's new rows move to ids above the other PC's.
class StoreMerge {
  public:
    // Attaches `base_path` as "base" and `this_pc_path` as "local" to `merged` and compares.
    // Throws DbError (also when the schemas differ).
    StoreMerge(Database& merged, const QString& base_path, const QString& this_pc_path);
    ~StoreMerge();
    StoreMerge(const StoreMerge&) = delete;
    StoreMerge& operator=(const StoreMerge&) = delete;

    const MergePlan& plan() const { return plan_; }

    // A photo or attachment file of a renumbered customer: relative to the synced folder.
    struct FileMove {
        QString from;
        QString to;
        // Another row of the merged database still names `from`: copied, not moved.
        bool keep_source = false;
    };

    // Writes this PC's changes into `merged` in one transaction, `choices` answering plan().conflicts
    // in order; checks that every row still has its customer (PRAGMA foreign_key_check) and commits.
    // Nothing is committed on any failure. The caller runs PRAGMA integrity_check on the result
    // before it uses it (beside other work, on a connection of its own). Returns the files to move
    // for renumbered customers (the caller moves them).
    std::vector<FileMove> apply(const std::vector<MergeSide>& choices);

    // The ids this PC's new rows received, by table and old id.
    const std::map<QString, std::map<qint64, qint64>>& renumbered() const { return renumbered_; }

    // Detaches "base" and "local".
    void detach();

    struct Tables;

  private:
    void find_conflicts();
    void count_changes();

    Database& db_;
    std::unique_ptr<Tables> tables_;
    MergePlan plan_;
    std::map<QString, std::map<qint64, qint64>> renumbered_;
    bool attached_ = false;
};

}  // namespace kelvora
