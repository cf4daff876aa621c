#pragma once

#include "io/SpreadsheetTable.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace kelvora {

// A spreadsheet read as plain texts (one heading per column, data rows of width() cells), held
// compactly: the cell texts lie end to end in one buffer and a cell is the stretch between two
// offsets, read as a QStringView. A file of a million cells costs a handful of allocations instead
// of one QString each, which is what dominated time and memory.
//
// A row stores its cells only up to its last non-empty one; cell() reads the others as empty.
class CompactTable {
  public:
    const QStringList& headers() const { return headers_; }
    qsizetype width() const { return headers_.size(); }
    qsizetype row_count() const { return row_starts_.size() - 1; }

    QStringView cell(qsizetype row, qsizetype column) const {
        const qsizetype first = row_starts_[row];
        if (column >= row_starts_[row + 1] - first) return {};
        const qsizetype start = offsets_[first + column];
        return QStringView(text_).sliced(start, offsets_[first + column + 1] - start);
    }

    // A table of exactly these cells, without the readers' rules (trimming, dropping empty rows):
    // for tables made in code.
    static CompactTable from_rows(const QStringList& headers, const QList<QStringList>& rows);

    // The whole table as QStrings, where callers compare or keep every cell.
    SpreadsheetTable to_spreadsheet_table() const;

  private:
    friend class CompactTableBuilder;

    QStringList headers_;
    QString text_;
    // Cell k, counted through all rows, is text_[offsets_[k], offsets_[k + 1]).
    QList<qsizetype> offsets_{0};
    // Row r holds the cells row_starts_[r] to row_starts_[r + 1] - 1.
    QList<qsizetype> row_starts_{0};
};

// Collects a table as a reader finds it. The reader appends a cell's text to text() and then
// places it with add_cell; end_row closes a row. The rules both readers share are applied here:
// every cell is trimmed, the first row gives the headings (列n where empty), later rows whose cells
// are all empty are dropped, and every cell, an empty one too, widens the table.
class CompactTableBuilder {
  public:
    // Where cell texts are written, always at the end.
    QString& text() { return table_.text_; }
    // The cell whose text was appended from position `start` of text() goes to `column` of the
    // current row, trimmed; a later cell in the same column replaces it.
    void add_cell(qsizetype column, qsizetype start);
    void end_row();
    CompactTable finish();

  private:
    struct Slice {
        qsizetype start = 0;
        qsizetype size = 0;
    };

    CompactTable table_;
    std::vector<Slice> row_;
    qsizetype width_ = 0;
    bool have_headings_ = false;
    QStringList first_row_;
    QString scratch_;
};

}  // namespace kelvora
