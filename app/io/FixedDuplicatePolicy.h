#pragma once

#include "io/DuplicateDecider.h"
#include "io/ImportProgress.h"

#include <QString>

#include <vector>

namespace kelvora {

// The same answer for every duplicate, for imports without a window: skip the row, register it as
// new, or update the candidate with the row's non-blank values. An update is made only when the
// row has exactly one candidate: with several (a household phone shared by a family, say) any
// choice could overwrite another person, so such a row is skipped and remembered as ambiguous.
//
// Set it as the run's progress too, so that it knows which row it decides on.
class FixedDuplicatePolicy : public DuplicateDecider, public ImportProgress {
  public:
    explicit FixedDuplicatePolicy(DuplicateAction action);

    // "skip", "new" or "update"; nullopt for anything else.
    static std::optional<DuplicateAction> parse(const QString& name);

    std::optional<DuplicateDecision> decide(const std::vector<ImportCandidate>& candidates,
                                            const StandardValues& incoming_values, const QStringList& mapped_keys,
                                            const ConfigDoc& field_defs) override;
    bool row_reached(int done, int total, const QString& name) override;

    // A row that "update" skipped because several customers matched it.
    struct AmbiguousRow {
        int row = 0;  // 1 for the first row under the headings
        QString name;
        std::vector<qint64> candidates;
    };
    const std::vector<AmbiguousRow>& ambiguous() const { return ambiguous_; }

  private:
    DuplicateAction action_;
    int current_row_ = 0;
    std::vector<AmbiguousRow> ambiguous_;
};

}  // namespace kelvora
