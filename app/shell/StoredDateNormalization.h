#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace kelvora {

class Storage;

// Rewrites dates stored by older versions as "YYYY-MM-DD", once: the standard date columns of
// `students` once per database, the custom date fields of `config` whenever their set of keys
// changes. A value that would only become "YYYY-MM", or stays unreadable, is left as stored.
// Commits. Database errors propagate (DbError).
void normalize_stored_date_fields(Storage& storage, const nlohmann::ordered_json& config);

// "v1|" + the keys of the custom "date" fields of `config` (hidden ones included), sorted.
QString custom_date_signature(const nlohmann::ordered_json& config);

}  // namespace kelvora
