#pragma once

#include <QStringList>

#include <nlohmann/json.hpp>

namespace kelvora {

// A configuration document, or any part of one. Member order is kept so that documents written
// by hand round-trip as they were written, and any JSON value can be held so that the queries can
// answer sensibly for odd values too.
using ConfigDoc = nlohmann::ordered_json;

// The defaults. Each call returns a fresh deep copy: a caller may change what it gets without
// changing the defaults.

// The whole default document: config_version, profile_photo_count, customer_types,
// status_options, fields, custom_fields, features, history_section_labels, history_labels.
ConfigDoc DEFAULT_CONFIG();
// The 17 standard fields in table order, each {label, type, order, visible, required, list}.
ConfigDoc STANDARD_FIELD_META();
// The nine types a custom field may have.
QStringList ALLOWED_CUSTOM_TYPES();
// The eight feature keys in order, all true.
ConfigDoc DEFAULT_FEATURES();
// contacts, lessons, payments → section name.
ConfigDoc DEFAULT_HISTORY_SECTION_LABELS();
// contacts, lessons, payments → {column key → label} in the fixed column order.
ConfigDoc DEFAULT_HISTORY_LABELS();

// The default choice lists.
ConfigDoc DEFAULT_CUSTOMER_TYPES();
ConfigDoc DEFAULT_STATUS_OPTIONS();

}  // namespace kelvora
