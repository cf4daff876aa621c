#pragma once

#include "storage/CustomValues.h"
#include "storage/SqlRow.h"

#include <QMap>
#include <QStringList>

#include <optional>

namespace kelvora {

// An existing customer that an import row may duplicate, as the comparison shows it.
struct ImportCandidate {
    CustomerRow row;
    CustomValues custom;
    // duplicate_match_reasons of the row.
    QStringList reasons;
};

// What becomes of an import row that has candidates.
enum class DuplicateAction {
    Skip,         // the row is dropped
    New,          // registered as a customer of its own
    UpdateExcel,  // every mapped field with a non-blank cell overwrites the candidate's
    Merge,        // the fields chosen "Excel" overwrite the candidate's, blanks included
};

inline const QString CHOICE_EXISTING = QStringLiteral("既存");
inline const QString CHOICE_EXCEL = QStringLiteral("Excel");

struct DuplicateDecision {
    DuplicateAction action = DuplicateAction::Skip;
    // The candidate on screen when the user decided; absent only in the fallback skip.
    std::optional<qint64> customer_id;
    // Merge only: field key → CHOICE_EXISTING or CHOICE_EXCEL for each field whose values differ.
    QMap<QString, QString> choices;
    // Skip only: several candidates and no safe choice among them (the command line's update).
    bool ambiguous = false;
};

}  // namespace kelvora
