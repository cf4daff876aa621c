#pragma once

#include "io/DuplicateDecider.h"

#include <QString>

namespace kelvora {

// The same answer for every duplicate, for imports without a window: skip the row, register it as
// new, or update the first candidate with the row's non-blank values.
class FixedDuplicatePolicy : public DuplicateDecider {
  public:
    explicit FixedDuplicatePolicy(DuplicateAction action);

    // "skip", "new" or "update"; nullopt for anything else.
    static std::optional<DuplicateAction> parse(const QString& name);

    std::optional<DuplicateDecision> decide(const std::vector<ImportCandidate>& candidates,
                                            const StandardValues& incoming_values, const QStringList& mapped_keys,
                                            const ConfigDoc& field_defs) override;

  private:
    DuplicateAction action_;
};

}  // namespace kelvora
