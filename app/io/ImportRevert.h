#pragma once

#include "io/ImportHistory.h"

#include <QString>

#include <vector>

namespace kelvora {

class Database;

// A customer that a revert leaves as it is, because the user worked on it after the import.
struct KeptCustomer {
    qint64 id = 0;
    QString name;
    // True for a customer the import registered, false for one it updated.
    bool inserted = false;
    // Why, for the user: "取込後に履歴が登録されています" and so on, joined by "、".
    QString reason;
};

// What a revert did, or in a dry run would do.
struct RevertOutcome {
    ImportRecord import;
    // Customers the import registered that were deleted, with their custom values.
    int deleted = 0;
    // Customers the import updated that were put back as they were before it.
    int restored = 0;
    // Customers of the import deleted by the user since: nothing left to do for them.
    int gone = 0;
    std::vector<KeptCustomer> kept;
};

// Undoes one recorded import in one transaction: deletes the customers it registered (with their
// custom values) unless they received history entries, photos or attachments or were edited
// since, and puts every field it updated back to its value before the import (custom values and
// time stamps too, the normalised columns recomputed) unless the customer was changed since.
// Those are kept and listed. The import is then marked reverted, so a second revert is refused.
class ImportRevert {
  public:
    ImportRevert(Database& db, qint64 import_id);

    // With `commit` false everything is rolled back at the end: a dry run that tells what a revert
    // would do. Throws AppError when the import is unknown or already reverted; any other failure
    // rolls everything back and propagates.
    RevertOutcome run(bool commit = true);

  private:
    void revert_inserted(RevertOutcome& outcome);
    void revert_updated(RevertOutcome& outcome);

    Database& db_;
    qint64 import_id_;
};

// "{日時}の取込（{ファイル名}）を元に戻しますか？…" for what `outcome` (a dry run) says will happen.
QString revert_question_text(const RevertOutcome& outcome);
// The report after a revert: counts, then the kept customers (at most `listed` of them by name).
// For a dry run it says what a revert would do.
QString revert_result_text(const RevertOutcome& outcome, int listed = 20, bool dry_run = false);

}  // namespace kelvora
