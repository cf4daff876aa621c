#pragma once

#include <QString>

namespace kelvora {

// Brings text typed with Japanese input methods into one form for the normalised columns,
// search and duplicate detection.

// Full-width digits to ASCII; －, ー, ― and ‐ to "-"; ／ to "/"; then trimmed.
QString normalize_digits(const QString& value);
// normalize_digits with every non-digit removed.
QString normalize_phone(const QString& value);
// Trimmed and lower-cased.
QString normalize_email(const QString& value);
// Every white-space character removed (U+3000 included), lower-cased.
QString normalize_name(const QString& value);

}  // namespace kelvora
