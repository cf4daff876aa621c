#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace kelvora {

class Database;

namespace schema {

// The seven customer tables, then the two of the import history, and the eighteen indexes.
const QStringList& table_names();
const QStringList& index_names();

// Creates the tables that do not exist yet; existing tables are left alone.
void create_tables(Database& db);

// The import history (import_runs, import_rows), added to databases of any age.
void create_import_history_tables(Database& db);

// Columns added by this run, by name ("direction" stands for payments.direction).
using AddedColumns = QSet<QString>;

// Appends the columns that older versions lacked.
AddedColumns add_missing_columns(Database& db);

// One-off repair of data written by older versions; acts only on what `added` says this run
// added. Does not commit.
void legacy_cleanup(Database& db, const AddedColumns& added);

void create_indexes(Database& db);

}  // namespace schema
}  // namespace kelvora
