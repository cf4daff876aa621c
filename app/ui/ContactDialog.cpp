/*
 * Fills the shared history-entry form with the contact rows: a date starting at today's text, a
 * method choice among six fixed options with 電話 passed as its start, a summary line and a memo.
 */
#include "ui/ContactDialog.h"

namespace kelvora {

ContactDialog::ContactDialog(QWidget* parent, const ConfigDoc& labels, const QString& section_title,
                             UserDialogs& dialogs)
    : HistoryEntryDialog(parent, HistorySection::Contacts, labels, section_title, false, dialogs) {
    add_entry(QStringLiteral("contact_date"), "date", 42, today_text());
    add_choice(QStringLiteral("contact_type"), "type", 39,
               {QStringLiteral("電話"), QStringLiteral("メール"), QStringLiteral("LINE"), QStringLiteral("対面"),
                QStringLiteral("訪問"), QStringLiteral("その他")},
               QStringLiteral("電話"), true);
    add_entry(QStringLiteral("summary"), "summary", 42, QString());
    add_memo(42, 6, QString());
    // Called after every add_ call, once all rows are in place.
    finish_rows();
}

}  // namespace kelvora
