#pragma once

#include "storage/SqlRow.h"

#include <QStringList>

#include <vector>

namespace kelvora {

class Database;

enum class HistorySection { Contacts, Lessons, Payments, Images };

// A customer's entries of one section, newest first (by date, then most recently added).
std::vector<SqlRow> history_entries(Database& db, HistorySection section, qint64 customer_id);

// The texts of one entry in the section's list columns; NULL shows as "". Payments show their
// amount as "1,000円" and an empty direction as "入金". Dates are shown as stored.
QStringList history_cells(HistorySection section, const SqlRow& entry);

// A stored amount as "1,234円" (a real as "1,234.5円"); a text that is not a number is shown as
// it is, with "円"; NULL as "".
QString format_yen(const QVariant& amount);

}  // namespace kelvora
