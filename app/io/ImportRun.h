#pragma once

#include "config/ConfigDefaults.h"
#include "io/DuplicateDecision.h"
#include "io/ImportMapping.h"
#include "io/CompactTable.h"
#include "storage/EnteredCustomer.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvora {

class Database;
class DuplicateDecider;
class ImportJournal;
class ImportProgress;

// What the mapping step decides for a run.
struct ImportOptions {
    // Target key → heading, or NO_COLUMN.
    ImportMapping mapping;
    // For rows without a customer type; "" takes the first configured type.
    QString default_type;
    bool check_duplicates = true;
};

// The five counters of a run.
struct ImportCounts {
    int imported = 0;          // new customers, including those below
    int duplicate_as_new = 0;  // new although candidates were found
    int updated = 0;           // existing customers updated with the row's non-blank values
    int merged = 0;            // existing customers updated field by field
    int skipped = 0;           // rows without a name, skipped duplicates, updates that changed nothing
    std::vector<qint64> updated_ids;  // the customers counted in `updated`, in row order

    bool operator==(const ImportCounts&) const = default;
};

// The number of data rows an import of `table` would walk; 0 when there is nothing to import (no
// headings or no rows). With ImportRun, the only reader of the table's rows.
int import_row_count(const CompactTable& table);

// "Excel / CSV の取込が完了しました。…" with the five counts.
QString import_summary_text(const ImportCounts& counts);

// One import row ready to be written.
struct PreparedImportRow {
    // Every standard key; mapped ones hold their cell, prepared.
    StandardValues standard;
    // Every visible custom field, prepared by its type ("" without a column).
    CustomValues custom;
};

// Builds the candidates of one row (their custom values and reasons) and asks `decider`; the
// fallback skip when it decides nothing.
DuplicateDecision compare_import_duplicate(Database& db, const std::vector<CustomerRow>& rows,
                                           const StandardValues& incoming_values, const QStringList& mapped_keys,
                                           const ConfigDoc& field_defs, DuplicateDecider& decider);

// A whole import of a table into the customer database, without any window: each row prepared,
// looked up for duplicates, decided by the decider when it has candidates, inserted or applied to
// an existing customer, all in one transaction. Lookups and writes reuse statements prepared once,
// and a later row is compared with customers inserted from earlier rows.
class ImportRun {
  public:
    // `config` is the active configuration (sanitised); `now` stamps every inserted customer.
    ImportRun(Database& db, const ConfigDoc& config, const CompactTable& table, ImportOptions options,
              DuplicateDecider& decider, QString now);

    // Told between rows; may stop the run. Optional.
    void set_progress(ImportProgress* progress) { progress_ = progress; }
    // Records the run in the import history, within the run's transaction. Optional.
    void set_journal(ImportJournal* journal) { journal_ = journal; }

    // Runs every row and commits once; with `commit` false the work is rolled back at the end
    // instead (a dry run). nullopt when the progress stopped the run (rolled back). Any failure
    // rolls back everything the run wrote and propagates.
    std::optional<ImportCounts> run(bool commit = true);

    // A row's values as they will be written; nullopt for a row whose name is blank.
    std::optional<PreparedImportRow> prepare_row(qsizetype row) const;

    const QStringList& mapped_keys() const { return mapped_keys_; }
    // The type and status given to rows without one.
    const QString& default_type() const { return default_type_; }
    const QString& default_status() const { return default_status_; }

  private:
    QString cell(qsizetype row, const QString& key) const;

    Database& db_;
    ConfigDoc config_;
    const CompactTable& table_;
    ImportOptions options_;
    DuplicateDecider& decider_;
    QString now_;
    ImportProgress* progress_ = nullptr;
    ImportJournal* journal_ = nullptr;

    std::vector<ConfigDoc> targets_;
    QStringList mapped_keys_;
    ConfigDoc field_defs_;
    // Target key → column position of its heading (the last of equal headings); unmapped keys absent.
    QHash<QString, qsizetype> column_of_;
    // Mapped custom fields: key → type.
    std::vector<std::pair<QString, QString>> custom_types_;
    QStringList standard_targets_;
    // Standard targets outside customer_standard_keys().
    QStringList other_targets_;
    QString default_type_;
    QString default_status_;
};

// A check-box cell as stored: "" when blank, "1" for 1, true, yes, on, はい, ○ or 〇 (any letter
// case), otherwise "0".
QString import_checkbox_value(const QString& cell);
// A postal code cell: seven digits in any form become "123-4567"; anything else stays as read.
QString import_postal_code(const QString& cell);

}  // namespace kelvora
