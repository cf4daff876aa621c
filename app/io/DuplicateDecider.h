#pragma once

#include "config/ConfigDefaults.h"
#include "io/DuplicateDecision.h"
#include "storage/EnteredCustomer.h"

#include <optional>
#include <vector>

namespace kelvora {

// Answers, for each import row with candidates, what to do with it: the comparison dialog in the
// window, a fixed policy on the command line, a script in tests.
class DuplicateDecider {
  public:
    virtual ~DuplicateDecider() = default;

    // `candidates` in the order the lookup found them (never empty); `incoming_values` every
    // standard key and every mapped custom key with the row's prepared text; `mapped_keys` the
    // fields that have a column, in mapping order; `field_defs` key → visible field definition.
    // nullopt when no decision was made, which counts as skip.
    virtual std::optional<DuplicateDecision> decide(const std::vector<ImportCandidate>& candidates,
                                                    const StandardValues& incoming_values,
                                                    const QStringList& mapped_keys, const ConfigDoc& field_defs) = 0;
};

}  // namespace kelvora
