#pragma once

#include "storage/Database.h"

#include <memory>
#include <vector>

namespace kelvora {

// Read-only connections to the file of `db` that all read the one committed state `db` reads
// now, each in its own read transaction, so that one job can read on several threads and still
// read one consistent state. Empty when that cannot be assured: a database in memory, a
// transaction or a statement `db` has under way (its uncommitted writes would be missing), or a
// write another connection has under way. Each connection is for one thread at a time and keeps
// its temporary results (sorts) in memory.
std::vector<std::unique_ptr<Database>> open_snapshot_readers(Database& db, int count);

}  // namespace kelvora
