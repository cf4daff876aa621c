#pragma once

#include "config/ConfigDefaults.h"

#include <QString>

namespace kelvora {

class Database;

namespace demo {

struct SyntheticOptions {
    int customers = 1000;
    quint32 seed = 1;
    // Each customer gets 0 to this many entries in each history.
    int max_history = 3;
    // One customer in this many gets custom values (for every custom field of the configuration).
    int custom_every = 3;
};

// Adds synthetic customers the way people type them: Japanese names with readings (some without),
// phone numbers in mixed full-width/ASCII forms with and without hyphens, addresses, dates,
// histories and custom values. Deterministic for a seed; commits.
void add_synthetic_customers(Database& db, const ConfigDoc& config, const SyntheticOptions& options);

// One customer with `entries` entries in each history, a value for every custom field and a work
// folder in the portable "{ONEDRIVE}/" form; commits. A name given replaces the random one (with
// its reading). Returns its id.
qint64 add_customer_with_history(Database& db, const ConfigDoc& config, int entries, quint32 seed,
                                 const QString& name = {}, const QString& kana = {});

// Fills the database with plain customers carrying a 600-character memo until the file holds
// `target_bytes`: a store of a given size for timing encryption and start-up. Deterministic for a
// seed; commits. Returns the database's size in bytes.
qint64 fill_to_size(Database& db, qint64 target_bytes, quint32 seed);

}  // namespace demo
}  // namespace kelvora
