/*
 * Checks, stores, reads, updates and deletes a customer's contact, lesson and payment entries.
 * statements() picks the SQL for each section, and history_entry_columns() gives the order in
 * which values are bound, which must match the placeholders in that SQL. Each write runs inside
 * its own Transaction and commits it. Contacts have only an insert, and Images has no SQL at all,
 * so those operations return 0, nullopt or false. Label and title helpers fill blank configured
 * texts from the defaults.
 */
#include "storage/HistoryEntries.h"

#include "config/ConfigSanitizer.h"
#include "storage/Database.h"
#include "storage/Transaction.h"

#include <limits>

namespace kelvora {

namespace {

// A null member means the section lacks that operation.
struct SectionStatements {
    const char* insert;
    const char* select;
    const char* update;
    const char* remove;
};

SectionStatements statements(HistorySection section) {
    switch (section) {
        case HistorySection::Contacts:
            return {"INSERT INTO contacts(student_id,contact_date,contact_type,summary,memo,created_at) "
                    "VALUES(?,?,?,?,?,?)",
                    nullptr, nullptr, nullptr};
        case HistorySection::Lessons:
            return {"INSERT INTO lessons(student_id,lesson_date,subject,progress,next_plan,memo,created_at) "
                    "VALUES(?,?,?,?,?,?,?)",
                    "SELECT * FROM lessons WHERE id=? AND student_id=?",
                    "UPDATE lessons SET lesson_date=?, subject=?, progress=?, next_plan=?, memo=? "
                    "WHERE id=? AND student_id=?",
                    "DELETE FROM lessons WHERE id=? AND student_id=?"};
        case HistorySection::Payments:
            return {"INSERT INTO payments(student_id,payment_date,direction,amount,category,method,memo,"
                    "created_at) VALUES(?,?,?,?,?,?,?,?)",
                    "SELECT * FROM payments WHERE id=? AND student_id=?",
                    "UPDATE payments SET payment_date=?, direction=?, amount=?, category=?, method=?, memo=? "
                    "WHERE id=? AND student_id=?",
                    "DELETE FROM payments WHERE id=? AND student_id=?"};
        case HistorySection::Images:
            break;
    }
    return {nullptr, nullptr, nullptr, nullptr};
}

SqlValues entry_values(HistorySection section, const HistoryEntry& entry) {
    SqlValues values;
    for (const QString& column : history_entry_columns(section)) {
        const QVariant value = entry.value(column);
        // Only 64-bit integers stay integers, such as the amount set by check_history_entry;
        // everything else is bound as text.
        if (value.typeId() == QMetaType::LongLong) {
            values.emplace_back(value.toLongLong());
        } else {
            values.emplace_back(value.toString());
        }
    }
    return values;
}

// Digits as Python's int() reads them for this purpose: ASCII and full-width.
int digit_value(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    // Full-width digits map like ASCII ones, e.g. U+FF15 gives 5; any other character gives -1.
    if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19) return c.unicode() - 0xFF10;
    return -1;
}

QString label(const ConfigDoc& labels, const char* key) {
    const auto it = labels.find(key);
    // A missing label gives an empty string, so messages then lack the field's name.
    return it == labels.end() ? QString() : config_text(*it);
}

}  // namespace

QString history_section_key(HistorySection section) {
    switch (section) {
        case HistorySection::Contacts:
            return QStringLiteral("contacts");
        case HistorySection::Lessons:
            return QStringLiteral("lessons");
        case HistorySection::Payments:
            return QStringLiteral("payments");
        case HistorySection::Images:
            break;
    }
    // Images, and any value not listed above, give "images".
    return QStringLiteral("images");
}

QStringList history_entry_columns(HistorySection section) {
    switch (section) {
        case HistorySection::Contacts:
            return {QStringLiteral("contact_date"), QStringLiteral("contact_type"), QStringLiteral("summary"),
                    QStringLiteral("memo")};
        case HistorySection::Lessons:
            return {QStringLiteral("lesson_date"), QStringLiteral("subject"), QStringLiteral("progress"),
                    QStringLiteral("next_plan"), QStringLiteral("memo")};
        case HistorySection::Payments:
            return {QStringLiteral("payment_date"), QStringLiteral("direction"), QStringLiteral("amount"),
                    QStringLiteral("category"),     QStringLiteral("method"),    QStringLiteral("memo")};
        case HistorySection::Images:
            break;
    }
    return {};
}

ConfigDoc history_dialog_labels(HistorySection section, const ConfigDoc& given) {
    const std::string key = history_section_key(section).toStdString();
    const ConfigDoc defaults = DEFAULT_HISTORY_LABELS();
    // A section without defaults starts from an empty object.
    ConfigDoc labels = defaults.contains(key) ? defaults[key] : ConfigDoc::object();
    if (!given.is_object()) return labels;
    // Only keys present in the defaults can be overridden; extra keys in `given` are ignored and
    // blank texts keep the default.
    for (auto it = labels.begin(); it != labels.end(); ++it) {
        const auto passed = given.find(it.key());
        if (passed == given.end()) continue;
        const QString text = config_text(*passed);
        if (!text.trimmed().isEmpty()) it.value() = text.toStdString();
    }
    return labels;
}

QString history_dialog_title(HistorySection section, const QString& section_title, bool editing) {
    // A blank title falls back to the default section label, or "" when there is none; the suffix
    // chosen below marks editing or adding.
    QString title = section_title.trimmed().isEmpty()
                        ? config_text(DEFAULT_HISTORY_SECTION_LABELS().value(
                              history_section_key(section).toStdString(), ConfigDoc("")))
                        : section_title;
    return title + (editing ? QStringLiteral("を編集") : QStringLiteral("を追加"));
}

std::optional<qint64> parse_amount(const QString& text) {
    // Commas are removed anywhere and then spaces trimmed, so " 1,200 " reads as 1200.
    const QString cleaned = QString(text).remove(u',').trimmed();
    if (cleaned.isEmpty()) return std::nullopt;
    qsizetype at = 0;
    const bool negative = cleaned[0] == u'-';
    if (negative || cleaned[0] == u'+') ++at;
    // A lone sign is not a number.
    if (at == cleaned.size()) return std::nullopt;
    // The magnitude is gathered as a negative number, which reaches the whole 64-bit range.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; at < cleaned.size(); ++at) {
        const int digit = digit_value(cleaned[at]);
        if (digit < 0) return std::nullopt;
        // Stops before value*10 - digit drops below kMin. E.g. "-9223372036854775808": after 18
        // digits value is -922337203685477580, which equals (kMin+8)/10, so the last 8 is allowed
        // and value becomes kMin; a final 9 would give -922337203685477579 as the bound and fail.
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // kMin has no positive counterpart, so "9223372036854775808" without a minus sign is rejected.
    if (value == kMin) return std::nullopt;
    return -value;
}

std::variant<HistoryEntry, QString> check_history_entry(HistorySection section,
                                                        const QMap<QString, QString>& texts,
                                                        const ConfigDoc& labels) {
    const QStringList columns = history_entry_columns(section);
    // With no columns the result is an empty message rather than an entry.
    if (columns.isEmpty()) return QString();
    // The first column is the section's date column; the message names it with the "date" label.
    if (texts.value(columns.first()).trimmed().isEmpty())
        return QStringLiteral("%1を入力してください。").arg(label(labels, "date"));
    HistoryEntry entry;
    for (const QString& column : columns)
        entry.insert(column, texts.value(column).trimmed());
    if (section != HistorySection::Payments) return entry;

    const QString amount_label = label(labels, "amount");
    const std::optional<qint64> amount = parse_amount(texts.value(QStringLiteral("amount")));
    if (!amount) return QStringLiteral("%1は整数で入力してください。").arg(amount_label);
    // Negative amounts are refused; the message points the user to the direction field instead.
    if (*amount < 0) {
        return QStringLiteral("%1は0以上で入力してください。出金は「%2」で選択します。")
            .arg(amount_label, label(labels, "direction"));
    }
    entry.insert(QStringLiteral("amount"), *amount);
    // A blank direction defaults to 「入金」.
    if (entry.value(QStringLiteral("direction")).toString().isEmpty())
        entry.insert(QStringLiteral("direction"), QStringLiteral("入金"));
    return entry;
}

qint64 insert_history_entry(Database& db, HistorySection section, qint64 customer_id, const HistoryEntry& entry,
                            const QString& created_at) {
    const char* sql = statements(section).insert;
    if (!sql) return 0;
    // Customer id, then the section's columns, then created_at: the order of the INSERT's
    // placeholders.
    SqlValues values{customer_id};
    for (SqlValue& value : entry_values(section, entry))
        values.push_back(std::move(value));
    values.emplace_back(created_at);
    Transaction transaction(db);
    db.execute_with(sql, values);
    // Read right after the insert, before the commit.
    const qint64 id = db.last_insert_rowid();
    transaction.commit();
    return id;
}

std::optional<SqlRow> read_history_entry(Database& db, HistorySection section, qint64 entry_id,
                                         qint64 customer_id) {
    const char* sql = statements(section).select;
    if (!sql) return std::nullopt;
    Statement st = db.prepare(sql);
    // Binding the customer id as well means another customer's entry is not found.
    st.bind_values(entry_id, customer_id);
    if (!st.step()) return std::nullopt;
    return SqlRow::from_statement(st);
}

bool update_history_entry(Database& db, HistorySection section, qint64 entry_id, qint64 customer_id,
                          const HistoryEntry& entry) {
    const char* sql = statements(section).update;
    if (!sql) return false;
    SqlValues values = entry_values(section, entry);
    // Entry id and customer id follow the columns to fill the WHERE clause.
    values.emplace_back(entry_id);
    values.emplace_back(customer_id);
    Transaction transaction(db);
    db.execute_with(sql, values);
    // False when no entry with this id belongs to this customer.
    const bool changed = db.changes() > 0;
    transaction.commit();
    return changed;
}

bool delete_history_entry(Database& db, HistorySection section, qint64 entry_id, qint64 customer_id) {
    const char* sql = statements(section).remove;
    if (!sql) return false;
    Transaction transaction(db);
    db.execute(sql, entry_id, customer_id);
    // False when nothing matched, as for update.
    const bool removed = db.changes() > 0;
    transaction.commit();
    return removed;
}

}  // namespace kelvora
