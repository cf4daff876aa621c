/*
 * Maps Japanese-input variants of digits, dashes and slashes to ASCII, then strips spaces or
 * non-digits, giving one comparable form per kind of text; normalize_phone builds on
 * normalize_digits.
 */
#include "storage/TextNormalizers.h"

namespace kelvora {

QString normalize_digits(const QString& value) {
    QString out = value;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // Full-width digits are contiguous, so the offset from ０ maps each to ASCII: ７ gives '0' +
        // 7 = '7'.
        if (u >= u'０' && u <= u'９') {
            c = QChar(u'0' + (u - u'０'));
        } else if (u == u'－' || u == u'ー' || u == u'―' || u == u'‐') {
            c = QChar(u'-');
        } else if (u == u'／') {
            c = QChar(u'/');
        }
    }
    return out.trimmed();
}

QString normalize_phone(const QString& value) {
    const QString mapped = normalize_digits(value);
    QString out;
    out.reserve(mapped.size());
    for (QChar c : mapped) {
        if (c.isDigit()) out.append(c);
    }
    return out;
}

QString normalize_email(const QString& value) { return value.trimmed().toLower(); }

QString normalize_name(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        if (!c.isSpace()) out.append(c);
    }
    return out.toLower();
}

}  // namespace kelvora
