#pragma once

#include "config/ConfigDefaults.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvora {

// The reading rules of the sanitiser, usable on any JSON value.

// false, null, 0, "", [] and {} are false; everything else (any non-empty text included) is true.
bool config_truth(const ConfigDoc& value);
// Integers as they are, fractions cut toward zero, true/false as 1/0, texts holding a decimal
// whole number (optional sign, surrounding blanks, full-width digits); nullopt for anything else.
// Values beyond the 64-bit range saturate.
std::optional<qint64> config_whole_number(const ConfigDoc& value);
// A text as it is; null, false, 0 and empty values as ""; a number as its decimal text; anything
// else as its JSON text.
QString config_text(const ConfigDoc& value);

// The value by the text reading, stripped of surrounding white space and cut to its first
// `max_length` characters (code points).
QString _clean_text(const ConfigDoc& value, int max_length = 100);
QString _clean_text(const QString& value, int max_length = 100);

// A choice list: a text is split at runs of newlines, commas and "、"; any other non-list value
// gives `fallback`. Items are cleaned (80 characters), empty ones and repeats dropped, and the
// list is cut to `max_items`.
QStringList _clean_options(const ConfigDoc& values, const QStringList& fallback = {}, int max_items = 40);

// A complete, valid configuration document made from any value; a value that is not a mapping
// gives the defaults. Never fails.
ConfigDoc sanitize_config(const ConfigDoc& raw);

// Helpers for the other way round.
ConfigDoc to_json_list(const QStringList& texts);
QStringList to_text_list(const ConfigDoc& list);

}  // namespace kelvora
