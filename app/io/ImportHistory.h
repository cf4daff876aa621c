#pragma once

#include "io/ImportRun.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvora {

class Database;

// One recorded import, as the history lists it.
struct ImportRecord {
    qint64 id = 0;
    // Local date-time to the second, ISO 8601 with a T.
    QString imported_at;
    QString file_name;
    ImportCounts counts;
    // When it was reverted; empty while it was not.
    QString reverted_at;

    bool revertable() const { return reverted_at.isEmpty(); }
};

// Every recorded import, newest first. {} for a database without the history tables.
std::vector<ImportRecord> list_imports(Database& db);
std::optional<ImportRecord> find_import(Database& db, qint64 import_id);

// A data row that an import did not take.
struct SkippedImportRow {
    // The heading row being row 1 (empty rows, which are not read, not counted).
    int row_number = 0;
    QString name;
    QString reason;
};

// In file order.
std::vector<SkippedImportRow> skipped_import_rows(Database& db, qint64 import_id);

// "2026-08-26 10:30:00" for a stored time stamp.
QString import_time_text(const QString& iso);

// The headings "行番号", "氏名・顧客名", "理由", then one record per row, in the dialect of the CSV
// export (UTF-8 with BOM, CR LF). The file is replaced only once complete; failures throw AppError.
void write_skipped_rows_csv(const QString& path, const std::vector<SkippedImportRow>& rows);

}  // namespace kelvora
