#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace kelvora {

class Statement;

// One result row read by column name, so that code keeps working when a migration adds
// columns. A column the row does not have reads like NULL. Rows read from one statement share
// their column names.
class SqlRow {
  public:
    SqlRow() = default;
    // Every column of the statement's current row.
    static SqlRow from_statement(const Statement& st);
    // The same, sharing the column names of a row read earlier from the same statement: for
    // results read one row at a time rather than held whole.
    static SqlRow from_statement(const Statement& st, const SqlRow& earlier);
    // Steps the statement to its end and returns every row.
    static std::vector<SqlRow> read_all(Statement& st);

    qint64 id() const;
    bool has(const QString& column) const { return columns_ && columns_->contains(column); }
    // Typed as stored; an invalid QVariant for NULL or a missing column.
    QVariant value(const QString& column) const;
    // "" for NULL or a missing column; numbers as their decimal text.
    QString text(const QString& column) const;

    // Sets (or adds) one column of this row only.
    void set(const QString& column, const QVariant& value);

  private:
    using Columns = QHash<QString, int>;
    static std::shared_ptr<const Columns> columns_of(const Statement& st);
    static SqlRow read(const Statement& st, std::shared_ptr<const Columns> columns);

    std::shared_ptr<const Columns> columns_;
    QList<QVariant> values_;
};

// A row of `students`.
using CustomerRow = SqlRow;

}  // namespace kelvora
