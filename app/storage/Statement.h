#pragma once

#include "storage/SqlValue.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvora {

class Database;

// A prepared statement. Parameters are bound by position (1-based, as in SQL); the current row
// is read by column name only, so code keeps working when a migration appends columns.
class Statement {
  public:
    Statement(Database& db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;

    Statement& bind(int position, const SqlValue& value);
    Statement& bind(int position, std::nullptr_t) { return bind(position, SqlValue{}); }
    Statement& bind(int position, int value) { return bind(position, SqlValue{qint64(value)}); }
    Statement& bind(int position, qint64 value) { return bind(position, SqlValue{value}); }
    Statement& bind(int position, double value) { return bind(position, SqlValue{value}); }
    Statement& bind(int position, const QString& value) { return bind(position, SqlValue{value}); }
    Statement& bind(int position, const char* value) { return bind(position, QString::fromUtf8(value)); }
    Statement& bind(int position, const std::optional<QString>& value);
    // Binds the values to positions 1, 2, ... in order.
    Statement& bind_all(const SqlValues& values);
    template <class... Args>
    Statement& bind_values(const Args&... args) {
        int position = 0;
        (bind(++position, args), ...);
        return *this;
    }

    // Runs to the next row; false when done. Throws DbError.
    bool step();
    // Runs to completion, ignoring any rows.
    void run();
    // Ready to run again with new bindings.
    void reset();

    // The current row. A missing column name is a programming error and throws std::logic_error.
    bool has_column(std::string_view name) const;
    bool is_null(std::string_view name) const;
    // NULL reads as "".
    QString text(std::string_view name) const;
    // The same as UTF-8 bytes, without a copy: valid until the next step or reset.
    QByteArrayView utf8(std::string_view name) const;
    std::optional<QString> optional_text(std::string_view name) const;
    // NULL reads as 0.
    qint64 integer(std::string_view name) const;
    double real(std::string_view name) const;
    QByteArray blob(std::string_view name) const;
    // Typed as stored: null, qint64, double, QString or QByteArray.
    QVariant value(std::string_view name) const;

    sqlite3_stmt* handle() const { return stmt_; }

  private:
    int column(std::string_view name) const;

    Database* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool auto_begin_ = false;
    mutable std::unordered_map<std::string, int> columns_;
};

}  // namespace kelvora
