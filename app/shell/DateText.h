#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

namespace kelvora {

// Dates reach the program typed with Japanese input methods and read from spreadsheets. They are
// stored as "YYYY-MM-DD"; a year and month alone may come out as "YYYY-MM", and text that cannot
// be read as a date comes back trimmed but otherwise as it was.

// Spreadsheet day numbers (1 to 80000), "2026/8/26", "2026.8.26", "2026年8月26日", a date followed
// by a time, "2026-8", "20260826" and the full-width forms all give the standard text.
QString normalize_date_text(const QString& value);
// A value of any type: null gives "", a number is read as its decimal text (so a day number read
// from a spreadsheet cell works as well as the same number typed as text).
QString normalize_date_text(const QVariant& value);

// The normalised value for an input form: "" when empty, "YYYY-MM-DD" when it is a real date.
// Throws AppError "{label}は 例: 2026-08-26 の形式で入力してください。" otherwise.
QString validate_ymd(const QString& value, const QString& label);

// Whole years from the birth date to today (Clock::current()); "" when the date cannot be read or
// lies in the future.
QString calculate_age(const QString& birth_date);
// The same on a given day, for callers that age many customers at once.
QString calculate_age(const QString& birth_date, const QDate& today);

// True for exactly four ASCII digits, "-", two digits, "-", two digits naming an existing date.
bool is_standard_date_text(const QString& value);

}  // namespace kelvora
