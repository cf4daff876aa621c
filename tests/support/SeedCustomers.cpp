/*
 * Helpers that insert rows straight into the customer tables with bound parameters, for tests that
 * need data without going through the application's writes. insert_customer fills in the derived
 * columns itself. The history helpers fix the creation time and, for contacts, the contact type.
 * None of them commits, and each one that returns an id reads it with last_insert_rowid right
 * after its insert.
 */
#include "SeedCustomers.h"

#include "storage/Database.h"
#include "storage/TextNormalizers.h"

#include <QStringList>

namespace kelvora::test {

qint64 insert_customer(Database& db, const Fields& fields) {
    // Works on a copy, so the caller's map is unchanged. The name default is applied before
    // name_norm is computed from it.
    Fields row = fields;
    if (!row.contains(QStringLiteral("name"))) row.insert(QStringLiteral("name"), QStringLiteral("顧客"));
    row.insert(QStringLiteral("name_norm"), normalize_name(row.value(QStringLiteral("name"))));
    // A missing phone or email column reads as an empty string through value(). Every norm column
    // is therefore still inserted, holding whatever an empty input normalises to.
    row.insert(QStringLiteral("phone_home_norm"), normalize_phone(row.value(QStringLiteral("phone_home"))));
    row.insert(QStringLiteral("phone_mobile_norm"),
               normalize_phone(row.value(QStringLiteral("phone_mobile"))));
    row.insert(QStringLiteral("email_norm"), normalize_email(row.value(QStringLiteral("email"))));
    // These fixed timestamps overwrite any the caller passed, keeping seeded rows the same from
    // run to run.
    row.insert(QStringLiteral("created_at"), QStringLiteral("2026-01-01T00:00:00"));
    row.insert(QStringLiteral("updated_at"), QStringLiteral("2026-01-01T00:00:00"));
    QStringList columns, marks;
    SqlValues values;
    // QMap iterates in key order, so columns, marks and values line up one to one. For fields
    // {name, phone_home} the statement has eight columns and eight '?' marks.
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        columns << it.key();
        marks << QStringLiteral("?");
        values.emplace_back(it.value());
    }
    db.execute_with(QStringLiteral("INSERT INTO students(%1) VALUES(%2)")
                        .arg(columns.join(u','), marks.join(u','))
                        .toStdString(),
                    values);
    return db.last_insert_rowid();
}

void set_custom_value(Database& db, qint64 customer_id, const QString& key, const QString& value) {
    db.execute(
        "INSERT OR REPLACE INTO customer_custom_values(student_id, field_key, value_text, created_at, "
        "updated_at) "
        "VALUES(?, ?, ?, 't', 't')",
        customer_id, key, value);
}

void set_custom_null(Database& db, qint64 customer_id, const QString& key) {
    db.execute(
        "INSERT OR REPLACE INTO customer_custom_values(student_id, field_key, value_text, created_at, "
        "updated_at) "
        "VALUES(?, ?, NULL, 't', 't')",
        customer_id, key);
}

qint64 insert_contact(Database& db, qint64 customer_id, const QString& date, const QString& summary) {
    db.execute(
        "INSERT INTO contacts(student_id, contact_date, contact_type, summary, created_at) "
        "VALUES(?, ?, '電話', ?, 't')",
        customer_id, date, summary);
    return db.last_insert_rowid();
}

qint64 insert_lesson(Database& db, qint64 customer_id, const QString& date, const QString& subject) {
    db.execute("INSERT INTO lessons(student_id, lesson_date, subject, created_at) VALUES(?, ?, ?, 't')",
               customer_id, date, subject);
    return db.last_insert_rowid();
}

qint64 insert_payment(Database& db, qint64 customer_id, const QString& date, qint64 amount,
                      const QString& direction) {
    db.execute(
        "INSERT INTO payments(student_id, payment_date, direction, amount, created_at) "
        "VALUES(?, ?, ?, ?, 't')",
        customer_id, date, direction, amount);
    return db.last_insert_rowid();
}

qint64 insert_image(Database& db, qint64 customer_id, const QString& file_name, const QString& caption) {
    // relative_path is the file name under a fixed folder prefix; no file is written.
    db.execute(
        "INSERT INTO customer_images(student_id, file_name, relative_path, caption, created_at) "
        "VALUES(?, ?, ?, ?, 't')",
        customer_id, file_name, QStringLiteral("顧客画像/") + file_name, caption);
    return db.last_insert_rowid();
}

}  // namespace kelvora::test
