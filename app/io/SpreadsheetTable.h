#pragma once

#include <QList>
#include <QStringList>

namespace kelvora {

// A spreadsheet read as plain texts: one heading per column and data rows of exactly
// headers.size() cells each.
//
// QString rather than UTF-8 std::string: the import that consumes the table works in QString
// throughout (normalisers, SQL binding, the mapping dialog), and implicit sharing lets every cell
// that refers to the same shared string of a workbook point at one buffer.
struct SpreadsheetTable {
    QStringList headers;
    QList<QStringList> rows;

    bool operator==(const SpreadsheetTable&) const = default;
};

}  // namespace kelvora
