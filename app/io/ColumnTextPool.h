#pragma once

#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

namespace kelvora {

// Hands out one shared QString for texts that repeat within a column (a status, a course, a
// prefecture), so a large table allocates and keeps each such text once, as a workbook's shared
// strings do. Memory, not lookups, dominates reading a big file.
//
// Each column has a small direct-mapped cache; a column whose texts turn out to be mostly unique
// (phone numbers, addresses) stops being pooled after a short trial, so it costs nothing.
class ColumnTextPool {
  public:
    ColumnTextPool();
    ~ColumnTextPool();
    ColumnTextPool(const ColumnTextPool&) = delete;
    ColumnTextPool& operator=(const ColumnTextPool&) = delete;

    QString get(qsizetype column, QStringView text);
    // The same for a text already made: the pooled copy when there is one, else `text`.
    QString get(qsizetype column, QString&& text);

  private:
    struct Column;
    Column* column_for(qsizetype column, qsizetype length);

    std::vector<std::unique_ptr<Column>> columns_;
};

}  // namespace kelvora
