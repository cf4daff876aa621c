#include "shell/DateText.h"

#include "shell/AppError.h"
#include "shell/Clock.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace kelvora {

namespace {

// Day 0 of the spreadsheet day count as the dates of Excel and LibreOffice use it (1900 wrongly
// counted as a leap year, so day 1 is 1899-12-31 and the count agrees from March 1900 on).
const QDate kSpreadsheetEpoch(1899, 12, 30);
constexpr double kMaxSpreadsheetDay = 80000;

// Python-like float syntax: sign, digits with an optional point, optional exponent.
const QRegularExpression kNumberPattern(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));

// The number the text spells, any Unicode decimal digit counting as a digit; nullopt otherwise.
std::optional<double> read_number(const QString& text) {
    QString ascii;
    ascii.reserve(text.size());
    for (QChar c : text) {
        if (c.isDigit()) {
            ascii.append(QChar(u'0' + c.digitValue()));
        } else if (c.unicode() < 128) {
            ascii.append(c);
        } else {
            return std::nullopt;
        }
    }
    if (!kNumberPattern.match(ascii).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = ascii.toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// A piece of a date or time form: a number of one or two digits within a range, exactly four
// digits for the year, or one literal character.
struct Token {
    enum Kind { Year, Number, Literal } kind;
    int low = 0;
    int high = 0;
    QChar literal = {};
};

Token year() {
    return {Token::Year};
}
Token number(int low, int high) {
    return {Token::Number, low, high};
}
Token literal(char16_t c) {
    return {Token::Literal, 0, 0, QChar(c)};
}

const Token kMonth = number(1, 12);
const Token kDay = number(1, 31);
const Token kHour = number(0, 23);
const Token kMinute = number(0, 59);
const Token kSecond = number(0, 59);

int digit_at(const QString& text, qsizetype pos, bool any_digits) {
    if (pos >= text.size()) return -1;
    const QChar c = text[pos];
    if (any_digits) return c.isDigit() ? c.digitValue() : -1;
    return (c >= u'0' && c <= u'9') ? c.unicode() - u'0' : -1;
}

// Matches the whole text against the tokens, trying the two-digit reading of each number before
// the one-digit reading; the first complete split wins. Numbers are appended to `values`.
bool match_from(const std::vector<Token>& tokens, size_t index, const QString& text, qsizetype pos,
                bool any_digits, std::vector<int>& values) {
    if (index == tokens.size()) return pos == text.size();
    const Token& token = tokens[index];
    switch (token.kind) {
        case Token::Literal:
            return pos < text.size() && text[pos] == token.literal &&
                   match_from(tokens, index + 1, text, pos + 1, any_digits, values);
        case Token::Year: {
            int value = 0;
            for (int i = 0; i < 4; ++i) {
                const int d = digit_at(text, pos + i, any_digits);
                if (d < 0) return false;
                value = value * 10 + d;
            }
            values.push_back(value);
            if (match_from(tokens, index + 1, text, pos + 4, any_digits, values)) return true;
            values.pop_back();
            return false;
        }
        case Token::Number:
            for (int width : {2, 1}) {
                int value = 0;
                bool digits = true;
                for (int i = 0; i < width && digits; ++i) {
                    const int d = digit_at(text, pos + i, any_digits);
                    digits = d >= 0;
                    value = value * 10 + d;
                }
                if (!digits || value < token.low || value > token.high) continue;
                values.push_back(value);
                if (match_from(tokens, index + 1, text, pos + width, any_digits, values)) return true;
                values.pop_back();
            }
            return false;
    }
    return false;
}

// The date the first split of the text gives, or an invalid date when the text does not match or
// the split names a day that does not exist.
std::optional<QDate> match_date(const std::vector<Token>& tokens, const QString& text,
                                bool any_digits = false) {
    std::vector<int> values;
    if (!match_from(tokens, 0, text, 0, any_digits, values)) return std::nullopt;
    return QDate(values[0], values[1], values.size() > 2 ? values[2] : 1);
}

QString ymd(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString working_text(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'年' || c == u'月' || c == u'/' || c == u'.') {
            out.append(u'-');
        } else if (c == u'日' || c.isSpace()) {
            continue;
        } else {
            out.append(c);
        }
    }
    return out;
}

// The date of a text in the standard form "YYYY-MM-DD" (ASCII digits); invalid otherwise. The
// common case by far, and read without the general forms' cost: lists and exports read many.
QDate standard_form_date(QStringView text) {
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') return {};
    int parts[3] = {0, 0, 0};
    const qsizetype starts[3] = {0, 5, 8};
    const qsizetype lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (qsizetype i = starts[p]; i < starts[p] + lengths[p]; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9') return {};
            parts[p] = parts[p] * 10 + (c - u'0');
        }
    }
    return QDate(parts[0], parts[1], parts[2]);
}

}  // namespace

QString normalize_date_text(const QString& value) {
    const QString text = value.trimmed();
    if (text.isEmpty()) return QString();
    if (standard_form_date(text).isValid()) return text;

    if (const std::optional<double> day = read_number(text)) {
        if (*day >= 1 && *day <= kMaxSpreadsheetDay && std::floor(*day) == *day) {
            return ymd(kSpreadsheetEpoch.addDays(static_cast<qint64>(*day)));
        }
    }

    const QString work = working_text(text);
    // Made once: an import reads dates from every row.
    static const std::vector<Token> date_forms[] = {
        {year(), literal(u'-'), kMonth, literal(u'-'), kDay},
        {year(), literal(u'-'), kMonth, literal(u'-'), kDay, kHour, literal(u':'), kMinute, literal(u':'),
         kSecond},
        {year(), literal(u'-'), kMonth, literal(u'-'), kDay, kHour, literal(u':'), kMinute},
    };
    static const std::vector<Token> month_form = {year(), literal(u'-'), kMonth};
    static const std::vector<Token> digits_form = {year(), kMonth, kDay};
    for (const auto& form : date_forms) {
        if (const auto date = match_date(form, work)) {
            if (date->isValid()) return ymd(*date);
        }
    }
    if (const auto month = match_date(month_form, work)) {
        if (month->isValid()) return month->toString(QStringLiteral("yyyy-MM"));
    }
    if (const auto date = match_date(digits_form, work)) {
        if (date->isValid()) return ymd(*date);
    }
    // Full-width (or any other script's) digits in the plain year-month-day form.
    if (const auto date = match_date(date_forms[0], work, true)) {
        if (date->isValid()) return ymd(*date);
    }
    return text;
}

QString normalize_date_text(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QString();
    switch (value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = value.toDouble();
            // A whole number keeps its ".0" the way a spreadsheet cell's number reads as text.
            if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 1e15) {
                return normalize_date_text(QString::number(static_cast<qint64>(d)) + QStringLiteral(".0"));
            }
            return normalize_date_text(QString::number(d, 'g', QLocale::FloatingPointShortest));
        }
        case QMetaType::QDate:
            return normalize_date_text(value.toDate().toString(Qt::ISODate));
        case QMetaType::QDateTime:
            return normalize_date_text(value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        default:
            return normalize_date_text(value.toString());
    }
}

bool is_standard_date_text(const QString& value) {
    return standard_form_date(value).isValid();
}

QString validate_ymd(const QString& value, const QString& label) {
    const QString text = normalize_date_text(value);
    if (text.isEmpty()) return QString();
    if (is_standard_date_text(text)) return text;
    throw AppError(QStringLiteral("%1は 例: 2026-08-26 の形式で入力してください。").arg(label));
}

QString calculate_age(const QString& birth_date) {
    return calculate_age(birth_date, Clock::current().now().date());
}

QString calculate_age(const QString& birth_date, const QDate& today) {
    const QDate birth = standard_form_date(normalize_date_text(birth_date));
    if (!birth.isValid()) return QString();
    if (birth > today) return QString();
    int age = today.year() - birth.year();
    if (today.month() < birth.month() || (today.month() == birth.month() && today.day() < birth.day())) --age;
    return QString::number(age);
}

}  // namespace kelvora
