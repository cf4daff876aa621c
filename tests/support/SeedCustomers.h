#pragma once

#include <QMap>
#include <QString>

namespace kelvora {
class Database;
}

namespace kelvora::test {

// Column → value of a customer to insert; `name` defaults to "顧客". The normalised columns are
// computed from the values, as the application's writes do.
using Fields = QMap<QString, QString>;

// Inserts a row of `students` and returns its id. Does not commit.
qint64 insert_customer(Database& db, const Fields& fields);
// Inserts or replaces one custom value (a null optional stores NULL). Does not commit.
void set_custom_value(Database& db, qint64 customer_id, const QString& key, const QString& value);
void set_custom_null(Database& db, qint64 customer_id, const QString& key);

// History entries; each returns the entry's id. Do not commit.
qint64 insert_contact(Database& db, qint64 customer_id, const QString& date, const QString& summary);
qint64 insert_lesson(Database& db, qint64 customer_id, const QString& date, const QString& subject);
qint64 insert_payment(Database& db, qint64 customer_id, const QString& date, qint64 amount,
                      const QString& direction = QStringLiteral("入金"));
qint64 insert_image(Database& db, qint64 customer_id, const QString& file_name, const QString& caption);

}  // namespace kelvora::test
