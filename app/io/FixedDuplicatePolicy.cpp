#include "io/FixedDuplicatePolicy.h"

namespace kelvora {

FixedDuplicatePolicy::FixedDuplicatePolicy(DuplicateAction action) : action_(action) {}

std::optional<DuplicateAction> FixedDuplicatePolicy::parse(const QString& name) {
    if (name == QLatin1String("skip")) return DuplicateAction::Skip;
    if (name == QLatin1String("new")) return DuplicateAction::New;
    if (name == QLatin1String("update")) return DuplicateAction::UpdateExcel;
    return std::nullopt;
}

std::optional<DuplicateDecision> FixedDuplicatePolicy::decide(const std::vector<ImportCandidate>& candidates,
                                                              const StandardValues&, const QStringList&,
                                                              const ConfigDoc&) {
    DuplicateDecision decision;
    decision.action = action_;
    if (!candidates.empty()) decision.customer_id = candidates.front().row.id();
    return decision;
}

}  // namespace kelvora
