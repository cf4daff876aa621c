#pragma once

#include "config/ConfigDefaults.h"
#include "storage/EnteredCustomer.h"
#include "storage/SqlRow.h"
#include "storage/SqlValue.h"

#include <QMap>
#include <QSet>
#include <QVariant>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kelvora {

class Database;
class Statement;

// The columns of `students` written from an entered record, in the order of the insert and update
// statements, time stamps excluded: the entered texts, the legacy `phone` (home number, else mobile)
// and the four normalised columns. The photos are never written here.
SqlValues customer_column_values(const EnteredCustomer& record);

// Writes customers and their custom values. The statements are prepared once per writer, so an
// import reuses them over many rows. Nothing commits: a customer and its custom values belong to
// the caller's transaction. Database failures throw DbError.
class CustomerWriter {
  public:
    // `config` decides which custom keys may be written (every configured custom field, hidden
    // ones included).
    CustomerWriter(Database& db, const ConfigDoc& config);
    ~CustomerWriter();
    CustomerWriter(const CustomerWriter&) = delete;
    CustomerWriter& operator=(const CustomerWriter&) = delete;

    // A new row with `now` as created_at and updated_at; the three dates pass through
    // normalize_date_text once more. Returns the new id.
    qint64 insert(const EnteredCustomer& record, const QString& now);
    // Rewrites the row's entered columns and updated_at; dates as given. False when no such row.
    bool update(qint64 customer_id, const EnteredCustomer& record, const QString& now);
    // Upserts every pair whose key is a configured custom field; a new row gets `now` as both
    // time stamps, an existing one keeps its created_at. Nothing is deleted.
    void save_custom_values(qint64 customer_id, const CustomValues& values, const QString& now);

    // Rewrites only the named columns of `students`: one UPDATE per distinct list of columns,
    // prepared once. Column names come from the program, never from outside. Throws
    // std::invalid_argument for a name that is not a plain lower-case identifier.
    void update_columns(qint64 customer_id, const QStringList& columns, const SqlValues& values);

    // The stored row and the stored custom values of one customer, for an import that compares
    // and updates many; nullopt / {} when there is no such customer.
    std::optional<CustomerRow> stored_row(qint64 customer_id);
    CustomValues stored_custom_values(qint64 customer_id);
    // The same custom rows as stored: value (null for NULL) and updated_at, by field key.
    struct StoredCustomValue {
        QVariant value;
        QString updated_at;
    };
    QMap<QString, StoredCustomValue> stored_custom_rows(qint64 customer_id);

    // The configured custom keys, the only ones save_custom_values writes.
    const QSet<QString>& custom_keys() const { return allowed_keys_; }

  private:
    Database& db_;
    QSet<QString> allowed_keys_;
    std::unique_ptr<Statement> insert_;
    std::unique_ptr<Statement> update_;
    std::unique_ptr<Statement> upsert_;
    std::unique_ptr<Statement> select_row_;
    std::unique_ptr<Statement> select_custom_;
    std::unique_ptr<Statement> select_custom_rows_;
    std::map<std::string, std::unique_ptr<Statement>> column_updates_;
};

// One-off forms of the writer, stamped with the current local time. Do not commit.
qint64 insert_customer(Database& db, const ConfigDoc& config, const EnteredCustomer& record);
void save_custom_values(Database& db, const ConfigDoc& config, qint64 customer_id,
                        const CustomValues& values);

// The keys of every configured custom field, visible or not.
QSet<QString> configured_custom_keys(const ConfigDoc& config);

}  // namespace kelvora
