#pragma once

#include "config/ConfigDefaults.h"
#include "storage/CustomerHistory.h"
#include "storage/SqlRow.h"

#include <QMap>
#include <QVariant>

#include <optional>
#include <variant>

namespace kelvora {

class Database;

// What a history dialog gives back: column → value, the columns of history_entry_columns. Texts
// are trimmed; a payment's `amount` is a qint64.
using HistoryEntry = QMap<QString, QVariant>;

// The section's key in the configuration: "contacts", "lessons", "payments" ("images" for the
// attachments).
QString history_section_key(HistorySection section);
// The columns a dialog fills, in the order of the insert and update statements.
QStringList history_entry_columns(HistorySection section);

// The labels a dialog shows: the section's default labels, each replaced by the one `given` holds
// for the same key when that is not blank.
ConfigDoc history_dialog_labels(HistorySection section, const ConfigDoc& given);
// "{title}を追加", or "{title}を編集" when editing; a blank title is the section's default one.
QString history_dialog_title(HistorySection section, const QString& section_title, bool editing);

// An amount as typed: ASCII commas removed, then trimmed, then an optional "+" or "-" and decimal
// digits, full-width ones (０–９) included. nullopt for anything else, and for a number outside
// the 64-bit range. "-0" is 0.
std::optional<qint64> parse_amount(const QString& text);

// The checks of a dialog's "保存" on the texts of its inputs by column, in order: the date must not
// be empty; a payment's amount must be a whole number, and not negative (money paid out is a
// positive amount with the direction "出金"). Gives the entry (texts trimmed, a payment's amount
// as a number and an empty direction as "入金") or the first failure's message, worded with
// `labels` (those of history_dialog_labels).
std::variant<HistoryEntry, QString> check_history_entry(HistorySection section,
                                                        const QMap<QString, QString>& texts,
                                                        const ConfigDoc& labels);

// The statements of the history commands. Reads, updates and deletes name the entry and the
// customer together, so that a stale selection never reaches another customer's entry. Contacts
// are only ever added: the other calls do nothing for them (nullopt, false). Writes commit;
// database failures throw DbError with nothing written.

// Inserts the entry with `created_at` and returns its id.
qint64 insert_history_entry(Database& db, HistorySection section, qint64 customer_id, const HistoryEntry& entry,
                            const QString& created_at);
std::optional<SqlRow> read_history_entry(Database& db, HistorySection section, qint64 entry_id,
                                         qint64 customer_id);
// False when the customer has no such entry.
bool update_history_entry(Database& db, HistorySection section, qint64 entry_id, qint64 customer_id,
                          const HistoryEntry& entry);
bool delete_history_entry(Database& db, HistorySection section, qint64 entry_id, qint64 customer_id);

}  // namespace kelvora
