#pragma once

#include "config/ConfigDefaults.h"
#include "storage/FieldDisplay.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3_stmt;

namespace kelvora {

class Database;
class Settings;

// The text a stored value of `students` or `customer_custom_values` is shown with, as UTF-8:
// the stored bytes themselves when they are valid UTF-8, so that a large export never goes
// through QString for them; otherwise (and for numbers) the text the row reader makes of it.
std::string_view stored_value_text(sqlite3_stmt* st, int column, std::string& scratch);
// The same for SQLite's own text of any value (numbers as SQLite prints them), which is what
// Statement::text reads.
std::string_view sqlite_value_text(sqlite3_stmt* st, int column, std::string& scratch);

// A path kept relative to the data folder, as the full native path; "" for "". Computes the
// folder's part once, since every photo and attachment of an export shares it.
class DataPathJoiner {
  public:
    explicit DataPathJoiner(const QString& data_dir);
    void append(std::string& out, std::string_view relative) const;

  private:
    QString data_dir_;
    std::string prefix_;
};

// The customer columns every export file starts with: headings, and each customer's values
// encoded as CSV fields joined by commas, read from the statement of query().
class CsvCustomerColumns {
  public:
    CsvCustomerColumns(const ConfigDoc& config, const Settings& settings, const QString& data_dir,
                       const QDate& today);

    const QStringList& headings() const { return headings_; }
    // All customers, in no particular order, with only the columns the export shows.
    std::string query() const;
    // Every stored value of the exported custom fields, in one statement.
    void load_custom_values(Database& db);
    // The current row of query()'s statement, appended to `out`.
    void append_row(std::string& out, sqlite3_stmt* st);

  private:
    enum class Shown { AsStored, Checkbox, Date };
    struct Column {
        // In query(); -1 for a custom field or a key that is no column (read as "").
        int sql_column = -1;
        int custom_index = -1;
        bool work_folder = false;
        Shown shown = Shown::AsStored;
        bool age_after = false;
    };
    // Display texts of values that repeat (check boxes), by stored text.
    struct Memo {
        std::unordered_map<std::string, std::string> texts;
        template <class Make>
        std::string_view get(std::string_view stored, Make make);
    };

    void append_shown(std::string& out, const Column& column, std::string_view stored);
    void append_age(std::string& out, std::string_view birth);

    const Settings& settings_;
    QDate today_;
    DataPathJoiner paths_;
    QStringList headings_;
    QStringList custom_keys_;
    QStringList sql_columns_;
    std::vector<Column> columns_;
    int birthdate_column_ = -1;
    std::vector<int> photo_columns_;
    // Customer id → where its values of custom_keys_ start in custom_values_, in that order.
    std::unordered_map<qint64, size_t> custom_rows_;
    std::vector<std::string> custom_values_;
    Memo checkboxes_;
    std::string scratch_;
};

}  // namespace kelvora
