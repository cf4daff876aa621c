#pragma once

#include "config/ConfigDefaults.h"

#include <QString>

#include <vector>

namespace kelvora {

// Read-only questions the application asks of the active configuration document. A field
// definition is a fresh copy of a field's entry with `key` and `custom` (false for a standard
// field, true for a custom one) set; a standard field's definition has no `options`.

// The visible fields, standard and custom, sorted by (order, label by code points), stably.
std::vector<ConfigDoc> visible_fields(const ConfigDoc& config);
// The columns of the customer list: the visible list fields in display order, at most six; the
// `name` field alone when there is none.
std::vector<ConfigDoc> list_fields(const ConfigDoc& config);
// Key → definition of every visible field, in display order. A hidden field is absent.
ConfigDoc field_map(const ConfigDoc& config);
// A field definition's label; its key when it has none.
QString field_label(const ConfigDoc& field);
// True when `features` holds a true value under the key.
bool feature_enabled(const ConfigDoc& config, const QString& feature);
// The name of a history section; the section key itself for a section that does not exist.
QString history_section_label(const ConfigDoc& config, const QString& section);
// Column key → label of a history section, in the fixed column order; {} for an unknown section.
ConfigDoc history_labels(const ConfigDoc& config, const QString& section);

}  // namespace kelvora
