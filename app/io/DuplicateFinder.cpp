/*
 * Turns an incoming customer's phone numbers, e-mail, and name with birth date into normalised
 * match keys. It builds one OR-ed SELECT from them on the normalised columns of students and runs
 * it through statements cached by SQL text. The same keys, recomputed for a found row from its
 * stored texts, explain why it matched. The text helpers turn the candidates into the question
 * asked before saving.
 */
#include "io/DuplicateFinder.h"

#include "shell/DateText.h"
#include "storage/Database.h"
#include "storage/TextNormalizers.h"

namespace kelvora {

namespace {

struct MatchKeys {
    QStringList phones;  // distinct, non-empty, home first
    QString email;
    QString name;
    QString birthdate;
};

MatchKeys match_keys(const QString& home, const QString& mobile, const QString& email, const QString& name,
                     const QString& birthdate) {
    MatchKeys keys;
    // When home and mobile normalise to the same text, only one entry is kept, so the query gets
    // one phone condition instead of two identical ones.
    for (const QString& phone : {normalize_phone(home), normalize_phone(mobile)}) {
        if (!phone.isEmpty() && !keys.phones.contains(phone)) keys.phones << phone;
    }
    keys.email = normalize_email(email);
    keys.name = normalize_name(name);
    keys.birthdate = normalize_date_text(birthdate);
    return keys;
}

MatchKeys keys_of(const StandardValues& data) {
    const auto v = [&](const char* key) { return data.value(QString::fromLatin1(key)); };
    return match_keys(v("phone_home"), v("phone_mobile"), v("email"), v("name"), v("birthdate"));
}

MatchKeys keys_of(const CustomerRow& row) {
    const auto v = [&](const char* key) { return row.text(QString::fromLatin1(key)); };
    return match_keys(v("phone_home"), v("phone_mobile"), v("email"), v("name"), v("birthdate"));
}

}  // namespace

DuplicateQuery duplicate_query(const StandardValues& data, std::optional<qint64> exclude_id) {
    const MatchKeys keys = keys_of(data);
    DuplicateQuery query;
    std::vector<std::string> conditions;
    // Each phone fills both placeholders of its condition, which keeps params in placeholder
    // order. For example, two phones plus an e-mail give 5 values.
    for (const QString& phone : keys.phones) {
        conditions.emplace_back("(phone_home_norm=? OR phone_mobile_norm=?)");
        query.params.emplace_back(phone);
        query.params.emplace_back(phone);
    }
    if (!keys.email.isEmpty()) {
        conditions.emplace_back("email_norm=?");
        query.params.emplace_back(keys.email);
    }
    if (!keys.name.isEmpty() && !keys.birthdate.isEmpty()) {
        conditions.emplace_back("(name_norm=? AND birthdate=?)");
        query.params.emplace_back(keys.name);
        query.params.emplace_back(keys.birthdate);
    }
    if (conditions.empty()) return {};
    query.sql = "SELECT * FROM students WHERE (";
    for (size_t i = 0; i < conditions.size(); ++i)
        query.sql += (i ? " OR " : "") + conditions[i];
    query.sql += ")";
    // An id of 0 is treated like nullopt and adds no exclusion.
    if (exclude_id && *exclude_id != 0) {
        query.sql += " AND id<>?";
        query.params.emplace_back(*exclude_id);
    }
    query.sql += " LIMIT 5";
    return query;
}

DuplicateFinder::DuplicateFinder(Database& db) : db_(db) {}

DuplicateFinder::~DuplicateFinder() = default;

std::vector<CustomerRow> DuplicateFinder::find(const StandardValues& data, std::optional<qint64> exclude_id) {
    const DuplicateQuery query = duplicate_query(data, exclude_id);
    if (query.sql.empty()) return {};
    // The SQL text varies only with the phone count (0 to 2), the e-mail, the name with birth
    // date, and the exclusion. Leaving out the case with no conditions, at most 22 distinct
    // statements are ever prepared.
    std::unique_ptr<Statement>& st = statements_[query.sql];
    if (!st) st = std::make_unique<Statement>(db_, query.sql);
    // Resetting before binding covers a statement an earlier lookup left mid-result. Resetting
    // again after reading keeps it from staying open between lookups.
    st->reset();
    st->bind_all(query.params);
    std::vector<CustomerRow> rows = SqlRow::read_all(*st);
    st->reset();
    return rows;
}

std::vector<CustomerRow> find_duplicates(Database& db, const StandardValues& data,
                                         std::optional<qint64> exclude_id) {
    // A throwaway finder, so this form prepares its statement on every call.
    DuplicateFinder finder(db);
    return finder.find(data, exclude_id);
}

QStringList duplicate_match_reasons(const StandardValues& data, const CustomerRow& row) {
    const MatchKeys incoming = keys_of(data);
    const MatchKeys existing = keys_of(row);
    QStringList reasons;
    // Gives one phone reason at most, even when both numbers match.
    for (const QString& phone : incoming.phones) {
        if (existing.phones.contains(phone)) {
            reasons << QStringLiteral("電話番号一致");
            break;
        }
    }
    // An empty e-mail never counts as a match, and the name with birth date needs both parts
    // present.
    if (!incoming.email.isEmpty() && incoming.email == existing.email)
        reasons << QStringLiteral("メールアドレス一致");
    if (!incoming.name.isEmpty() && !incoming.birthdate.isEmpty() && incoming.name == existing.name &&
        incoming.birthdate == existing.birthdate)
        reasons << QStringLiteral("氏名＋生年月日一致");
    return reasons;
}

QString duplicate_contact_text(const CustomerRow& row) {
    for (const char* column : {"phone_mobile", "phone_home", "email"}) {
        const QString text = row.text(QString::fromLatin1(column));
        if (!text.isEmpty()) return text;
    }
    return QStringLiteral("連絡先なし");
}

QString duplicate_question_text(const std::vector<CustomerRow>& rows) {
    QStringList lines;
    for (const CustomerRow& row : rows)
        lines << QStringLiteral("・") + row.text(QStringLiteral("name")) + QStringLiteral("  ") +
                     duplicate_contact_text(row);
    return QStringLiteral(
               "同じ電話番号・メールアドレス、または同じ氏名＋生年月日の顧客が見つかりました。\n\n") +
           lines.join(u'\n') + QStringLiteral("\n\nそれでも保存しますか？");
}

}  // namespace kelvora
