#pragma once

#include "config/ConfigDefaults.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvora {

// Which spreadsheet column feeds which customer field in an import.

// The choice that leaves a field without a column.
inline const QString NO_COLUMN = QStringLiteral("（なし）");

// Target key → heading text, or NO_COLUMN.
using ImportMapping = QMap<QString, QString>;

// Headings that commonly name a standard field, tried after the field's label, in this order;
// empty for work_folder, custom fields and unknown keys.
const QStringList& import_synonyms(const QString& key);

// The form in which headings and labels are compared: white space (the ideographic space
// included), ASCII and full-width parentheses, "・", "_", "/", "\" and "-" removed, lower-cased.
// Full-width slashes and hyphens stay.
QString _clean_heading(const QString& text);

// The heading preset for a field definition: first a heading equal to the label or a synonym
// (compared cleaned), then one that contains or is contained in one of them; NO_COLUMN when none.
// When several headings clean to the same text, the later one stands for it.
QString auto_match(const ConfigDoc& field, const QStringList& headers);

// The fields a column can be mapped to: the visible fields in display order, the work folder
// excepted.
std::vector<ConfigDoc> import_targets(const ConfigDoc& config);

// Every target preset by auto_match.
ImportMapping preset_mapping(const std::vector<ConfigDoc>& targets, const QStringList& headers);

// The target keys that have a column, in target order.
QStringList mapped_keys(const std::vector<ConfigDoc>& targets, const ImportMapping& mapping);

// What stops an import with this mapping: no column for the name, or for a required field (the
// first such one); nullopt when it may start.
std::optional<QString> mapping_problem(const std::vector<ConfigDoc>& targets, const ImportMapping& mapping);

}  // namespace kelvora
