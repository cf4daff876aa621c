#pragma once

namespace kelvora {

class Database;

// kelvora_like_any(pattern, value, ...): 1 when at least one value matches the pattern by SQLite's
// own LIKE rules (sqlite3_strlike without escape: "%" and "_" wildcards, case folded for ASCII
// letters only, blobs never match), 0 otherwise; NULL values are skipped. Inside a WHERE clause
// it selects exactly what "value1 LIKE pattern OR value2 LIKE pattern OR …" selects, with one
// function call per row instead of one per column. A pattern longer than the connection's LIKE
// pattern limit fails with SQLite's own message, as LIKE does.
inline constexpr const char* kLikeAnyFunction = "kelvora_like_any";

// Registers the function on the connection unless it is there already.
void ensure_search_functions(Database& db);

}  // namespace kelvora
