/*
 * Reads one customer's entries of a history section and turns each entry into the texts of that
 * section's list columns. history_entries picks the section's SELECT, binds the customer id as its
 * one parameter and returns every row. history_cells then reads fixed columns from each row, and
 * payments send their amount through format_yen.
 */
#include "storage/CustomerHistory.h"

#include "storage/CustomerPage.h"
#include "storage/Database.h"

#include <cmath>

namespace kelvora {

namespace {

// Each query takes the customer id as its single parameter. Ties on the date go to the higher id
// first.
const char* history_sql(HistorySection section) {
    switch (section) {
        case HistorySection::Contacts:
            return "SELECT * FROM contacts WHERE student_id=? ORDER BY contact_date DESC, id DESC";
        case HistorySection::Lessons:
            return "SELECT * FROM lessons WHERE student_id=? ORDER BY lesson_date DESC, id DESC";
        case HistorySection::Payments:
            return "SELECT * FROM payments WHERE student_id=? ORDER BY payment_date DESC, id DESC";
        case HistorySection::Images:
            break;
    }
    // Images, and any value not listed above, end up here; they have no date column, so only the
    // id orders them.
    return "SELECT * FROM customer_images WHERE student_id=? ORDER BY id DESC";
}

// Gives one text per named column, in the order given.
QStringList texts(const SqlRow& entry, std::initializer_list<const char*> columns) {
    QStringList out;
    for (const char* column : columns)
        out << entry.text(QString::fromLatin1(column));
    return out;
}

}  // namespace

std::vector<SqlRow> history_entries(Database& db, HistorySection section, qint64 customer_id) {
    Statement st = db.prepare(history_sql(section));
    st.bind(1, customer_id);
    return SqlRow::read_all(st);
}

QString format_yen(const QVariant& amount) {
    // An invalid or NULL amount shows as an empty cell, without "円".
    if (!amount.isValid() || amount.isNull()) return QString();
    bool whole = false;
    const qint64 integer = amount.toLongLong(&whole);
    // An integer, or a text that parses as one such as "1234", takes this path. A double is kept
    // out even when whole, so 1000.0 is shown with ".0".
    if (whole && amount.typeId() != QMetaType::Double) return with_thousands(integer) + QStringLiteral("円");
    bool real = false;
    const double value = amount.toDouble(&real);
    // A text that is not a number, such as "未定", comes back as "未定円"; infinities and NaN are
    // likewise shown by their own text.
    if (!real || !std::isfinite(value)) return amount.toString() + QStringLiteral("円");
    // A whole real below 9.0e15 in magnitude, such as 2500.0, becomes its integer part plus ".0円".
    if (value == std::trunc(value) && std::fabs(value) < 9.0e15)
        return with_thousands(qint64(value)) + QStringLiteral(".0円");
    const double integral = std::trunc(value);
    // The fraction is printed alone and its leading "0" is dropped. For 1234.5 the fraction is
    // 0.5, printed as "0.5" and cut to ".5", giving with_thousands(1234) + ".5円".
    QString fraction = QString::number(std::fabs(value - integral), 'g', 12).mid(1);  // ".5"
    // For -0.5 the integral part is 0, which prints without a sign, so "-" is added here. For -1.5
    // the integral part -1 carries its own sign.
    QString sign = value < 0 && integral == 0 ? QStringLiteral("-") : QString();
    return sign + with_thousands(qint64(integral)) + fraction + QStringLiteral("円");
}

QStringList history_cells(HistorySection section, const SqlRow& entry) {
    switch (section) {
        case HistorySection::Contacts:
            return texts(entry, {"contact_date", "contact_type", "summary", "memo"});
        case HistorySection::Lessons:
            return texts(entry, {"lesson_date", "subject", "progress", "next_plan", "memo"});
        case HistorySection::Payments: {
            const QString direction = entry.text(QStringLiteral("direction"));
            return {entry.text(QStringLiteral("payment_date")),
                    direction.isEmpty() ? QStringLiteral("入金") : direction,
                    format_yen(entry.value(QStringLiteral("amount"))),
                    entry.text(QStringLiteral("category")),
                    entry.text(QStringLiteral("method")),
                    entry.text(QStringLiteral("memo"))};
        }
        case HistorySection::Images:
            break;
    }
    return texts(entry, {"file_name", "caption"});
}

}  // namespace kelvora
