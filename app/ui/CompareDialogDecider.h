#pragma once

#include "io/DuplicateDecider.h"

#include <QPointer>
#include <QWidget>

namespace kelvora {

// Decides each duplicate of an import in the window: ExcelDuplicateCompareDialog, owned by
// `parent`, waited for.
class CompareDialogDecider : public DuplicateDecider {
  public:
    explicit CompareDialogDecider(QWidget* parent) : parent_(parent) {}

    std::optional<DuplicateDecision> decide(const std::vector<ImportCandidate>& candidates,
                                            const StandardValues& incoming_values, const QStringList& mapped_keys,
                                            const ConfigDoc& field_defs) override;

  private:
    QPointer<QWidget> parent_;
};

}  // namespace kelvora
