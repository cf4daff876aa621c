/*
 * Answers every decide call with the fixed action. It uses the row number that row_reached stored
 * last and collects the rows it refused to update.
 */
#include "io/FixedDuplicatePolicy.h"

namespace kelvora {

FixedDuplicatePolicy::FixedDuplicatePolicy(DuplicateAction action) : action_(action) {}

std::optional<DuplicateAction> FixedDuplicatePolicy::parse(const QString& name) {
    if (name == QLatin1String("skip")) return DuplicateAction::Skip;
    if (name == QLatin1String("new")) return DuplicateAction::New;
    if (name == QLatin1String("update")) return DuplicateAction::UpdateExcel;
    return std::nullopt;
}

bool FixedDuplicatePolicy::row_reached(int done, int, const QString&) {
    // done counts the finished rows, so the row being decided is done + 1, the 1-based number that
    // AmbiguousRow keeps.
    current_row_ = done + 1;
    return true;
}

std::optional<DuplicateDecision> FixedDuplicatePolicy::decide(const std::vector<ImportCandidate>& candidates,
                                                              const StandardValues& incoming_values,
                                                              const QStringList&, const ConfigDoc&) {
    DuplicateDecision decision;
    decision.action = action_;
    // An update with any candidate count other than one becomes an ambiguous skip that lists every
    // candidate id. Skip and new still name the first candidate.
    if (action_ == DuplicateAction::UpdateExcel && candidates.size() != 1) {
        AmbiguousRow row{current_row_, incoming_values.value(QStringLiteral("name")), {}};
        for (const ImportCandidate& candidate : candidates)
            row.candidates.push_back(candidate.row.id());
        ambiguous_.push_back(std::move(row));
        decision.action = DuplicateAction::Skip;
        decision.ambiguous = true;
        return decision;
    }
    if (!candidates.empty()) decision.customer_id = candidates.front().row.id();
    return decision;
}

}  // namespace kelvora
