/*
 * Chooses a spreadsheet reader by file extension, and wraps the compact readers for callers that
 * need QString cells. It also turns the column letters of a cell reference into a 0-based index.
 */
#include "io/SpreadsheetReaders.h"

#include "shell/AppError.h"

#include <QFileInfo>

#include <climits>

namespace kelvora {

CompactTable read_excel_or_csv_compact(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    // The comparison ignores case, so "DATA.XLSX" also goes to the xlsx reader.
    if (suffix.compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0) return read_xlsx_first_sheet_compact(path);
    if (suffix.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0) return read_csv_table_compact(path);
    throw AppError(QStringLiteral("対応形式は .xlsx または .csv です。"));
}

SpreadsheetTable read_excel_or_csv(const QString& path) {
    return read_excel_or_csv_compact(path).to_spreadsheet_table();
}

SpreadsheetTable read_xlsx_first_sheet(const QString& path) {
    return read_xlsx_first_sheet_compact(path).to_spreadsheet_table();
}

SpreadsheetTable read_csv_table(const QString& path) {
    return read_csv_table_compact(path).to_spreadsheet_table();
}

int column_index_from_ref(std::string_view ref) {
    long long value = 0;
    for (const char ch : ref) {
        if (ch < 'A' || ch > 'Z') break;
        // Saturate so that a hostile reference cannot overflow; callers reject such columns.
        value = std::min<long long>(value * 26 + (ch - 'A' + 1), INT_MAX + 1LL);
    }
    // A reference without a leading capital maps to 0, the same column as A.
    return value == 0 ? 0 : int(value - 1);
}

}  // namespace kelvora
