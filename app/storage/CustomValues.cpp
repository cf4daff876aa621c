/*
 * Reads customers' custom field values from customer_custom_values, either every key of one
 * customer or chosen keys of many customers. The batch path builds its IN lists of "?" marks with
 * marks and lets fetch_into fill one shared result hash. When the ids and keys together exceed
 * SQLite's parameter limit, both lists are cut into chunks, and each chunk's rows merge into that
 * same hash.
 */
#include "storage/CustomValues.h"

#include "storage/Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace kelvora {

namespace {

// Comma-separated placeholders, e.g. a count of 3 gives "?,?,?". The callers never pass 0, because
// empty lists return before any query.
std::string marks(qsizetype count) {
    std::string out;
    out.reserve(size_t(count) * 2);
    for (qsizetype i = 0; i < count; ++i)
        out += i ? ",?" : "?";
    return out;
}

void fetch_into(Database& db, const QList<qint64>& ids, const QStringList& keys,
                QHash<qint64, CustomValues>& out) {
    Statement st = db.prepare(
        "SELECT student_id,field_key,value_text FROM customer_custom_values WHERE student_id IN (" +
        marks(ids.size()) + ") AND field_key IN (" + marks(keys.size()) + ")");
    // Parameters are 1-based and numbered across both IN lists: ids take 1..n and keys follow from
    // n+1, in the order of the marks in the SQL.
    int position = 0;
    for (qint64 id : ids)
        st.bind(++position, id);
    for (const QString& key : keys)
        st.bind(++position, key);
    // operator[] creates a customer's map on its first row, so customers without rows stay absent
    // and the chunks of one customer add to the same map.
    while (st.step())
        out[st.integer("student_id")].insert(st.text("field_key"), st.text("value_text"));
}

}  // namespace

CustomValues get_custom_values(Database& db, std::optional<qint64> customer_id) {
    CustomValues out;
    if (!customer_id || *customer_id == 0) return out;
    Statement st = db.prepare("SELECT field_key,value_text FROM customer_custom_values WHERE student_id=?");
    st.bind(1, *customer_id);
    while (st.step())
        out.insert(st.text("field_key"), st.text("value_text"));
    return out;
}

QHash<qint64, CustomValues> batch_custom_values(Database& db, const QList<qint64>& ids,
                                                const QStringList& keys) {
    QHash<qint64, CustomValues> out;
    if (ids.isEmpty() || keys.isEmpty()) return out;
    // Passing -1 only reads the current limit. The floor of 2 keeps key_chunk and id_chunk at
    // least 1, so both loops always advance.
    const qsizetype limit = std::max(2, sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    if (ids.size() + keys.size() <= limit) {
        fetch_into(db, ids, keys, out);
        return out;
    }
    // Keys are few in practice; they take at most half of the parameters, ids the rest.
    const qsizetype key_chunk = std::min(keys.size(), limit / 2);
    for (qsizetype k = 0; k < keys.size(); k += key_chunk) {
        const QStringList key_part = keys.mid(k, key_chunk);
        // Example: limit 999, 3 keys and 2000 ids give key_chunk 3 and id_chunk 996, so three
        // statements with 996, 996 and 8 ids.
        const qsizetype id_chunk = limit - key_part.size();
        for (qsizetype i = 0; i < ids.size(); i += id_chunk)
            fetch_into(db, ids.mid(i, id_chunk), key_part, out);
    }
    return out;
}

}  // namespace kelvora
