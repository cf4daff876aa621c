#pragma once

#include "io/CompactTable.h"
#include "io/SpreadsheetTable.h"

#include <QString>

#include <cstdint>
#include <string_view>

namespace kelvora {

// Largest uncompressed size of one workbook part that is read; anything larger is refused as a
// ZIP bomb rather than inflated.
inline constexpr std::int64_t MAX_XLSX_PART_SIZE = std::int64_t{1} << 30;

// Excel's widest sheet has columns A to XFD.
inline constexpr int MAX_SHEET_COLUMNS = 16384;

// The table of an .xlsx workbook's first sheet or of a .csv file, chosen by the extension
// regardless of case. Throws AppError for any other extension and for unreadable files.
CompactTable read_excel_or_csv_compact(const QString& path);

// The first worksheet of an .xlsx workbook as texts: cached values, no styles or formulas.
CompactTable read_xlsx_first_sheet_compact(const QString& path);

// A comma-separated file in UTF-8 (with or without byte-order mark) or, failing that, CP932.
CompactTable read_csv_table_compact(const QString& path);

// The same tables with a QString per cell, for callers that keep or compare whole tables.
SpreadsheetTable read_excel_or_csv(const QString& path);
SpreadsheetTable read_xlsx_first_sheet(const QString& path);
SpreadsheetTable read_csv_table(const QString& path);

// 0-based column of a cell reference such as "B7": its leading capitals read as A=1 … Z=26,
// AA=27, minus one. 0 when the reference does not start with a capital. Saturates at INT_MAX.
int column_index_from_ref(std::string_view ref);

}  // namespace kelvora
