/*
 * Writes customers and their custom values into the students and customer_custom_values tables,
 * and reads a stored customer back. CustomerWriter prepares each statement on first use and keeps
 * it for later calls, resetting and binding it each time, so a long import reuses the same
 * prepared statements. column_values builds the column list that insert and update share. Custom
 * values are written only under the keys that the config's custom_fields names. insert_customer
 * and save_custom_values make a short-lived writer for a single call.
 */
#include "storage/CustomerWriter.h"

#include "config/ConfigSanitizer.h"
#include "shell/Clock.h"
#include "shell/DateText.h"
#include "storage/Database.h"
#include "storage/TextNormalizers.h"

#include <algorithm>
#include <stdexcept>

namespace kelvora {

namespace {

// 24 placeholders: the 22 values from column_values, then created_at and updated_at.
constexpr const char* kInsert =
    "INSERT INTO students(name,kana,phone,phone_home,phone_mobile,email,postal_code,address,birthdate,"
    "join_date,course,status,memo,customer_type,company,work_folder,next_contact_date,next_contact_note,"
    "name_norm,phone_home_norm,phone_mobile_norm,email_norm,created_at,updated_at) "
    "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

// The same 22 values, then updated_at, with the customer id bound last as the 24th parameter.
constexpr const char* kUpdate =
    "UPDATE students SET name=?,kana=?,phone=?,phone_home=?,phone_mobile=?,email=?,postal_code=?,"
    "address=?,birthdate=?,join_date=?,course=?,status=?,memo=?,customer_type=?,company=?,work_folder=?,"
    "next_contact_date=?,next_contact_note=?,name_norm=?,phone_home_norm=?,phone_mobile_norm=?,"
    "email_norm=?,updated_at=? WHERE id=?";

// One row per customer and key. Saving a key again replaces value_text and updated_at and keeps
// the row's created_at.
constexpr const char* kUpsertCustom =
    "INSERT INTO customer_custom_values(student_id,field_key,value_text,created_at,updated_at) "
    "VALUES(?,?,?,?,?) ON CONFLICT(student_id,field_key) DO UPDATE SET "
    "value_text=excluded.value_text,updated_at=excluded.updated_at";

}  // namespace

namespace {

// The columns of kInsert and kUpdate in their order, the dates as stored (normalised) or as given.
SqlValues column_values(const EnteredCustomer& record, bool normalise_dates) {
    // Keys made once: a large import asks for them on every row.
    enum Key { Name, Kana, Home, Mobile, Email, Postal, Address, Birth, Join, Course, Status, Memo, Type,
               // Keys is the count of entries, and the keys array must follow this enum's order.
               Company, Folder, Next, NextNote, Keys };
    static const QString keys[Keys] = {
        QStringLiteral("name"),      QStringLiteral("kana"),          QStringLiteral("phone_home"),
        QStringLiteral("phone_mobile"), QStringLiteral("email"),      QStringLiteral("postal_code"),
        QStringLiteral("address"),   QStringLiteral("birthdate"),     QStringLiteral("join_date"),
        QStringLiteral("course"),    QStringLiteral("status"),        QStringLiteral("memo"),
        QStringLiteral("customer_type"), QStringLiteral("company"),   QStringLiteral("work_folder"),
        QStringLiteral("next_contact_date"), QStringLiteral("next_contact_note")};
    // The field as entered, unchanged.
    const auto v = [&](Key key) { return SqlValue(record.value(keys[key])); };
    const auto date = [&](Key key) {
        // Normalised when asked, otherwise the same as v.
        return normalise_dates ? SqlValue(normalize_date_text(record.value(keys[key]))) : v(key);
    };
    const QString home = record.value(keys[Home]);
    const QString mobile = record.value(keys[Mobile]);
    // The phone column takes the home number, or the mobile number when home is empty. With home
    // "" and a mobile number given, phone holds that mobile number.
    return {v(Name),
            v(Kana),
            SqlValue(home.isEmpty() ? mobile : home),
            SqlValue(home),
            SqlValue(mobile),
            v(Email),
            v(Postal),
            v(Address),
            date(Birth),
            date(Join),
            v(Course),
            v(Status),
            v(Memo),
            v(Type),
            v(Company),
            v(Folder),
            date(Next),
            v(NextNote),
            SqlValue(normalize_name(record.value(keys[Name]))),
            SqlValue(normalize_phone(home)),
            SqlValue(normalize_phone(mobile)),
            SqlValue(normalize_email(record.value(keys[Email])))};
}

}  // namespace

// Dates are kept as given here, unlike insert, which normalises them; update uses this, so an
// update stores dates as entered.
SqlValues customer_column_values(const EnteredCustomer& record) {
    return column_values(record, false);
}

// Gives an empty set when custom_fields is missing or is not an array, and save_custom_values then
// writes nothing. Entries that are not objects, or whose key is empty, are skipped, and duplicate
// keys collapse into one.
QSet<QString> configured_custom_keys(const ConfigDoc& config) {
    QSet<QString> keys;
    const auto custom = config.find("custom_fields");
    if (custom == config.end() || !custom->is_array()) return keys;
    for (const ConfigDoc& field : *custom) {
        if (!field.is_object()) continue;
        const QString key = config_text(field.value("key", ConfigDoc()));
        if (!key.isEmpty()) keys.insert(key);
    }
    return keys;
}

CustomerWriter::CustomerWriter(Database& db, const ConfigDoc& config)
    : db_(db), allowed_keys_(configured_custom_keys(config)) {}

CustomerWriter::~CustomerWriter() = default;

// created_at and updated_at both take `now`. The id returned is the rowid of the row just
// inserted.
qint64 CustomerWriter::insert(const EnteredCustomer& record, const QString& now) {
    if (!insert_) insert_ = std::make_unique<Statement>(db_, kInsert);
    SqlValues values = column_values(record, true);
    values.emplace_back(now);
    values.emplace_back(now);
    // The reset lets a statement left over from an earlier run be bound and run again.
    insert_->reset();
    insert_->bind_all(values);
    insert_->run();
    return db_.last_insert_rowid();
}

// True only when a row changed, so false when no customer has that id.
bool CustomerWriter::update(qint64 customer_id, const EnteredCustomer& record, const QString& now) {
    if (!update_) update_ = std::make_unique<Statement>(db_, kUpdate);
    SqlValues values = customer_column_values(record);
    values.emplace_back(now);
    values.emplace_back(customer_id);
    update_->reset();
    update_->bind_all(values);
    update_->run();
    return db_.changes() > 0;
}

// Unconfigured keys are skipped silently. The upsert is prepared only once a key passes that
// check.
void CustomerWriter::save_custom_values(qint64 customer_id, const CustomValues& values, const QString& now) {
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!allowed_keys_.contains(it.key())) continue;
        if (!upsert_) upsert_ = std::make_unique<Statement>(db_, kUpsertCustom);
        upsert_->reset();
        // A null text is stored as "", never as NULL.
        upsert_->bind_values(customer_id, it.key(), it.value().isNull() ? QStringLiteral("") : it.value(),
                             now, now);
        upsert_->run();
    }
}

// Only lowercase ASCII letters, digits and '_' are accepted in a column name, because the names go
// straight into the SQL text. For example, columns {"memo","status"} give UPDATE students SET
// "memo"=?,"status"=? WHERE id=?, and the id is bound at position values.size()+1 = 3.
void CustomerWriter::update_columns(qint64 customer_id, const QStringList& columns, const SqlValues& values) {
    if (columns.isEmpty() || values.size() != size_t(columns.size()))
        throw std::invalid_argument("update_columns: columns and values differ");
    std::string sql = "UPDATE students SET ";
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString& column = columns[i];
        const bool plain = !column.isEmpty() && std::all_of(column.begin(), column.end(), [](QChar c) {
            return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
        });
        if (!plain) throw std::invalid_argument("update_columns: not a column name");
        sql += (i ? ",\"" : "\"") + column.toStdString() + "\"=?";
    }
    sql += " WHERE id=?";
    // One statement is cached per SQL text. operator[] adds an empty entry for a new text, and the
    // next line fills it.
    std::unique_ptr<Statement>& st = column_updates_[sql];
    if (!st) st = std::make_unique<Statement>(db_, sql);
    st->reset();
    st->bind_all(values);
    st->bind(int(values.size()) + 1, customer_id);
    st->run();
}

// nullopt when no row has that id.
std::optional<CustomerRow> CustomerWriter::stored_row(qint64 customer_id) {
    if (!select_row_) select_row_ = std::make_unique<Statement>(db_, "SELECT * FROM students WHERE id=?");
    select_row_->reset();
    select_row_->bind(1, customer_id);
    std::optional<CustomerRow> row;
    if (select_row_->step()) row = CustomerRow::from_statement(*select_row_);
    // Reset after the single step so that the statement does not stay open on its row.
    select_row_->reset();
    return row;
}

// Maps each field_key to its value_text for one customer.
CustomValues CustomerWriter::stored_custom_values(qint64 customer_id) {
    if (!select_custom_) {
        select_custom_ = std::make_unique<Statement>(
            db_, "SELECT field_key,value_text FROM customer_custom_values WHERE student_id=?");
    }
    select_custom_->reset();
    select_custom_->bind(1, customer_id);
    CustomValues values;
    while (select_custom_->step())
        values.insert(select_custom_->text("field_key"), select_custom_->text("value_text"));
    select_custom_->reset();
    return values;
}

// Like stored_custom_values, but keeps each value_text as a value together with its updated_at.
QMap<QString, CustomerWriter::StoredCustomValue> CustomerWriter::stored_custom_rows(qint64 customer_id) {
    if (!select_custom_rows_) {
        select_custom_rows_ = std::make_unique<Statement>(
            db_, "SELECT field_key,value_text,updated_at FROM customer_custom_values WHERE student_id=?");
    }
    select_custom_rows_->reset();
    select_custom_rows_->bind(1, customer_id);
    QMap<QString, StoredCustomValue> rows;
    while (select_custom_rows_->step()) {
        const SqlRow row = SqlRow::from_statement(*select_custom_rows_);
        rows.insert(row.text(QStringLiteral("field_key")),
                    {row.value(QStringLiteral("value_text")), row.text(QStringLiteral("updated_at"))});
    }
    select_custom_rows_->reset();
    return rows;
}

// A new writer for each call prepares its statement again and reads the configured keys again.
qint64 insert_customer(Database& db, const ConfigDoc& config, const EnteredCustomer& record) {
    CustomerWriter writer(db, config);
    return writer.insert(record, now_iso_seconds());
}

void save_custom_values(Database& db, const ConfigDoc& config, qint64 customer_id,
                        const CustomValues& values) {
    CustomerWriter writer(db, config);
    writer.save_custom_values(customer_id, values, now_iso_seconds());
}

}  // namespace kelvora
