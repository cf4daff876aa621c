#pragma once

#include <QString>

#include <vector>

namespace kelvora {

// Which PC's version of a record the merged store keeps.
enum class MergeSide { ThisPc, OtherPc };

// What one PC changed since the state this run started from.
struct MergeCounts {
    int customers_added = 0;
    int customers_changed = 0;
    int customers_deleted = 0;
    int entries_added = 0;  // contact, lesson and payment histories
    int entries_changed = 0;
    int entries_deleted = 0;
    int images_added = 0;  // image attachments
    int images_changed = 0;
    int images_deleted = 0;

    int total() const {
        return customers_added + customers_changed + customers_deleted + entries_added + entries_changed +
               entries_deleted + images_added + images_changed + images_deleted;
    }
};

// One field whose value differs between the two versions of a record.
struct MergeFieldDifference {
    // A column of the record's table, or "custom:" + field key for a custom value of a customer.
    QString key;
    QString this_pc;
    QString other_pc;
};

// A record both PCs changed, or that one changed and the other deleted: the user decides which
// version stays. Fields that only one PC changed are merged without asking.
struct MergeConflict {
    enum class Kind { BothChanged, ThisPcDeleted, OtherPcDeleted };
    Kind kind = Kind::BothChanged;
    // "students", "contacts", "lessons", "payments" or "customer_images".
    QString table;
    qint64 id = 0;
    qint64 customer_id = 0;
    QString customer_name;
    // Only the fields that differ; for a deletion, the changed side's fields with "" opposite.
    std::vector<MergeFieldDifference> fields;
    QString this_pc_updated_at;
    QString other_pc_updated_at;
    // The newer change for both-changed customers, the changed version against a deletion, this
    // PC's for both-changed entries (they carry no time of change).
    MergeSide preset = MergeSide::ThisPc;
};

struct MergePlan {
    MergeCounts this_pc;
    MergeCounts other_pc;
    std::vector<MergeConflict> conflicts;
};

}  // namespace kelvora
