#include "io/CompactTable.h"

#include "io/ColumnTextPool.h"
#include "io/TableRules.h"

namespace kelvora {

CompactTable CompactTable::from_rows(const QStringList& headers, const QList<QStringList>& rows) {
    CompactTable table;
    table.headers_ = headers;
    for (const QStringList& row : rows) {
        for (const QString& cell : row) {
            table.text_ += cell;
            table.offsets_.append(table.text_.size());
        }
        table.row_starts_.append(table.offsets_.size() - 1);
    }
    return table;
}

SpreadsheetTable CompactTable::to_spreadsheet_table() const {
    SpreadsheetTable table;
    table.headers = headers_;
    table.rows.reserve(row_count());
    // Repeated texts (a status, a course) share one QString, as they did when the readers made
    // QStrings themselves.
    ColumnTextPool pool;
    for (qsizetype r = 0; r < row_count(); ++r) {
        QStringList row;
        row.reserve(width());
        for (qsizetype c = 0; c < width(); ++c)
            row.append(pool.get(c, cell(r, c)));
        table.rows.append(std::move(row));
    }
    return table;
}

void CompactTableBuilder::add_cell(qsizetype column, qsizetype start) {
    QString& text = table_.text_;
    const QStringView trimmed = QStringView(text).sliced(start).trimmed();
    Slice slice{start, trimmed.size()};
    if (!trimmed.isEmpty()) slice.start = trimmed.data() - text.constData();
    // The cell's text is the end of the buffer: trailing white space (or all of it) goes at once.
    text.truncate(slice.start + slice.size);
    if (qsizetype(row_.size()) <= column) row_.resize(std::size_t(column) + 1);
    row_[std::size_t(column)] = slice;
    width_ = std::max(width_, column + 1);
}

void CompactTableBuilder::end_row() {
    QString& text = table_.text_;
    const qsizetype row_start = table_.offsets_.last();
    const auto view = [&](const Slice& s) { return QStringView(text).sliced(s.start, s.size); };
    if (!have_headings_) {
        have_headings_ = true;
        for (const Slice& s : row_)
            first_row_.append(view(s).toString());
        text.truncate(row_start);
        row_.clear();
        return;
    }
    std::size_t n = row_.size();
    while (n > 0 && row_[n - 1].size == 0)
        --n;
    if (n == 0) {
        text.truncate(row_start);
        row_.clear();
        return;
    }
    // Usually the cells lie in column order one after the other already. Leading white space, a
    // replaced cell or columns out of order leave gaps; then the row's text is laid out again.
    qsizetype total = 0;
    bool in_place = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (row_[i].size != 0 && row_[i].start != row_start + total) in_place = false;
        total += row_[i].size;
    }
    if (!in_place) {
        scratch_.clear();
        for (std::size_t i = 0; i < n; ++i)
            scratch_.append(view(row_[i]));
        text.truncate(row_start);
        text.append(scratch_);
    }
    text.truncate(row_start + total);
    qsizetype end = row_start;
    for (std::size_t i = 0; i < n; ++i) {
        end += row_[i].size;
        table_.offsets_.append(end);
    }
    table_.row_starts_.append(table_.offsets_.size() - 1);
    row_.clear();
}

CompactTable CompactTableBuilder::finish() {
    if (!have_headings_) return {};
    table_.headers_ = table_rules::headings(std::move(first_row_), width_);
    table_.text_.squeeze();
    table_.offsets_.squeeze();
    table_.row_starts_.squeeze();
    return std::move(table_);
}

}  // namespace kelvora
