#pragma once

#include "config/ConfigDefaults.h"
#include "storage/SqlRow.h"

#include <QStringList>

namespace kelvora {

class Database;

// The delete question: "『{name}』を削除しますか？", followed by the linked data that goes with the
// customer (the lesson and payment section names and "登録画像", each only with its feature on).
QString delete_question_text(const ConfigDoc& config, const QString& name);

// The files that go with a customer: its attachments and the photos of all four slots, each
// resolved inside the synced folder. Paths that would leave the folder are left out.
QStringList customer_stored_files(Database& db, const QString& remote_dir, const CustomerRow& row);

// Deletes the customer's row, and through the foreign-key cascades its histories, attachment rows
// and custom values, in one committed transaction; then removes its stored files that exist.
// The files go only once the row is gone, so a failed delete (DbError, rolled back) leaves both.
// File errors are ignored. Returns the number of files removed.
int delete_customer_with_files(Database& db, const QString& remote_dir, const CustomerRow& row);

}  // namespace kelvora
