#pragma once

#include <QList>
#include <QStringList>

namespace kelvora {

// A spreadsheet read as plain texts: one heading per column and data rows of exactly
// headers.size() cells each.
//
// A value to compare or keep whole; large files are read as a CompactTable.
struct SpreadsheetTable {
    QStringList headers;
    QList<QStringList> rows;

    bool operator==(const SpreadsheetTable&) const = default;
};

}  // namespace kelvora
