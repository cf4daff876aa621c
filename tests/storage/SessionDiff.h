#pragma once

#include "storage/StoreMergeDiff.h"

namespace kelvora::test {

// The changes that turn base.`table` into `side`.`table` as SQLite's session extension reports
// them (sqlite3session_diff), in the merge's own form: the judge of the merge's comparison.
TableChanges session_diff(Database& db, const char* side, const QString& table, const QStringList& columns);

}  // namespace kelvora::test
