/*
 * Implements `kelvora_like_any` as an SQLite scalar function and registers it on a connection.
 * `like_any` follows what LIKE does for blobs, for over-long patterns and for a NULL pattern, and
 * it matches each value with `sqlite3_strlike`.
 */
#include "storage/SearchFunctions.h"

#include "storage/Database.h"

#include <sqlite3.h>

namespace kelvora {

namespace {

// The compile option cannot change while the process runs, so it is read once and cached in the
// static.
bool blobs_never_match() {
    static const bool never = sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") != 0;
    return never;
}

void like_any(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc < 1) return;
    const bool no_blobs = blobs_never_match();
    if (no_blobs && sqlite3_value_type(argv[0]) == SQLITE_BLOB) {
        sqlite3_result_int(context, 0);
        return;
    }
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    // The length check comes before the NULL check, as it does in LIKE. Passing -1 to
    // `sqlite3_limit` reads the limit without changing it.
    if (sqlite3_value_bytes(argv[0]) >
        sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    if (!pattern) return;  // NULL, as LIKE gives for a NULL pattern
    for (int i = 1; i < argc; ++i) {
        const int type = sqlite3_value_type(argv[i]);
        if (type == SQLITE_NULL || (type == SQLITE_BLOB && no_blobs)) continue;
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
        if (text && sqlite3_strlike(pattern, text, 0) == 0) {
            sqlite3_result_int(context, 1);
            return;
        }
    }
    sqlite3_result_int(context, 0);
}

// Preparing a call fails when the function is unknown to the connection, so success means it is
// already registered. The probe is never stepped.
bool registered(sqlite3* handle) {
    sqlite3_stmt* probe = nullptr;
    const int rc = sqlite3_prepare_v2(handle, "SELECT kelvora_like_any('', '')", -1, &probe, nullptr);
    sqlite3_finalize(probe);
    return rc == SQLITE_OK;
}

}  // namespace

void ensure_search_functions(Database& db) {
    if (registered(db.handle())) return;
    // An argument count of -1 lets one registration take any number of values.
    db.check(sqlite3_create_function_v2(db.handle(), kLikeAnyFunction, -1,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                        like_any, nullptr, nullptr, nullptr));
}

}  // namespace kelvora
