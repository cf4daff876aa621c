/*
 * Builds the payment form by adding its rows to the shared history entry dialog in display order,
 * then closes the form with finish_rows().
 */
#include "ui/PaymentDialog.h"

namespace kelvora {

namespace {

// Used for the three choice fields: an empty stored text gives the fallback, so a stored empty
// category, for example, starts as "受講料".
QString or_default(const std::optional<SqlRow>& initial, const char* column, const QString& fallback) {
    const QString stored = stored_text(initial, column);
    return stored.isEmpty() ? fallback : stored;
}

}  // namespace

PaymentDialog::PaymentDialog(QWidget* parent, const std::optional<SqlRow>& initial, const ConfigDoc& labels,
                             const QString& section_title, UserDialogs& dialogs)
    : HistoryEntryDialog(parent, HistorySection::Payments, labels, section_title, initial.has_value(), dialogs) {
    // A new entry starts dated today with an amount of "0"; an edited one keeps its stored date
    // and amount as they are, even when empty.
    add_entry(QStringLiteral("payment_date"), "date", 30,
              initial ? stored_text(initial, "payment_date") : today_text());
    add_choice(QStringLiteral("direction"), "direction", 27, {QStringLiteral("入金"), QStringLiteral("出金")},
               or_default(initial, "direction", QStringLiteral("入金")), false);
    add_entry(QStringLiteral("amount"), "amount", 30, initial ? stored_text(initial, "amount") : QStringLiteral("0"));
    add_choice(QStringLiteral("category"), "category", 27,
               {QStringLiteral("受講料"), QStringLiteral("月謝"), QStringLiteral("回数券"), QStringLiteral("教材費"),
                QStringLiteral("制作費"), QStringLiteral("保守費"), QStringLiteral("返金"), QStringLiteral("経費"),
                QStringLiteral("その他")},
               or_default(initial, "category", QStringLiteral("受講料")), true);
    add_choice(QStringLiteral("method"), "method", 27,
               {QStringLiteral("現金"), QStringLiteral("振込"), QStringLiteral("カード"), QStringLiteral("口座振替"),
                QStringLiteral("その他")},
               or_default(initial, "method", QStringLiteral("現金")), true);
    // Unlike the date and amount, the memo passes the optional row straight to stored_text for new
    // and edited entries alike.
    add_memo(30, 5, stored_text(initial, "memo"));
    finish_rows();
}

}  // namespace kelvora
