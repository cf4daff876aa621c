/*
 * Answers each duplicate of an import by running ExcelDuplicateCompareDialog modally and returning
 * whatever it left in its result member.
 */
#include "ui/CompareDialogDecider.h"

#include "ui/ExcelDuplicateCompareDialog.h"

namespace kelvora {

std::optional<DuplicateDecision> CompareDialogDecider::decide(const std::vector<ImportCandidate>& candidates,
                                                              const StandardValues& incoming_values,
                                                              const QStringList& mapped_keys,
                                                              const ConfigDoc& field_defs) {
    // parent_ is a QPointer, so a destroyed parent is passed on as nullptr.
    ExcelDuplicateCompareDialog dialog(parent_, candidates, incoming_values, mapped_keys, field_defs);
    dialog.exec();
    return dialog.result;
}

}  // namespace kelvora
