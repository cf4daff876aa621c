/*
 * Rewrites stored date texts into the standard form inside one transaction, guarded by two meta
 * markers. The standard marker records that the three students date columns were rewritten. The
 * custom marker holds the signature of the config's custom date keys, so that pass runs again
 * whenever the key set changes. Each pass reads every candidate row first and updates by id
 * afterwards, and rewritten decides each value through normalize_date_text and
 * is_standard_date_text.
 */
#include "shell/StoredDateNormalization.h"

#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/DateText.h"
#include "storage/Storage.h"
#include "storage/Transaction.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

namespace {

// Meta keys: the first is set to "done" and the second to the current signature.
const QString kStandardMarker = QStringLiteral("stored_standard_date_normalization_v1");
const QString kCustomMarker = QStringLiteral("stored_custom_date_normalization");

// The standard text a stored value should become, or nullopt when it stays as it is.
std::optional<QString> rewritten(const QString& stored) {
    const QString old_value = stored.trimmed();
    const QString new_value = normalize_date_text(old_value);
    // A value is left alone when it normalizes to nothing, to itself or to a non-standard text.
    if (new_value.isEmpty() || new_value == old_value || !is_standard_date_text(new_value))
        return std::nullopt;
    return new_value;
}

// key stays empty for the standard columns, whose updates match on id alone.
struct Pending {
    qint64 student_id;
    QString key;
    QString value;
};

void normalize_standard_columns(Database& db) {
    // Column names are fixed here, never taken from data.
    static const char* const columns[] = {"birthdate", "join_date", "next_contact_date"};
    for (const char* column : columns) {
        const std::string name(column);
        // Read first, write after: updating rows while a scan of the same table is running could
        // visit rows twice.
        std::vector<Pending> changes;
        // The column name is built only from the fixed array above.
        Statement select = db.prepare("SELECT id, " + name + " AS value FROM students WHERE " + name +
                                      " IS NOT NULL AND " + name + " <> ''");
        while (select.step()) {
            if (auto value = rewritten(select.text("value")))
                changes.push_back({select.integer("id"), {}, *value});
        }
        Statement update = db.prepare("UPDATE students SET " + name + " = ? WHERE id = ?");
        for (const Pending& change : changes) {
            // reset lets the same prepared statement run again with new values.
            update.reset();
            update.bind_values(change.value, change.student_id);
            update.run();
        }
    }
}

void normalize_custom_values(Database& db, const std::vector<QString>& keys) {
    std::vector<Pending> changes;
    Statement select = db.prepare(
        "SELECT student_id, value_text FROM customer_custom_values "
        "WHERE field_key = ? AND value_text IS NOT NULL AND value_text <> ''");
    // A single prepared select is reused for each key through reset and rebinding.
    for (const QString& key : keys) {
        select.reset();
        select.bind_values(key);
        while (select.step()) {
            if (auto value = rewritten(select.text("value_text")))
                changes.push_back({select.integer("student_id"), key, *value});
        }
    }
    // When nothing changes, no timestamp is taken and no update is prepared.
    if (changes.empty()) return;
    // All rows rewritten in this pass share one updated_at value.
    const QString now = now_iso_seconds();
    Statement update = db.prepare(
        "UPDATE customer_custom_values SET value_text = ?, updated_at = ? WHERE student_id = ? AND field_key "
        "= ?");
    for (const Pending& change : changes) {
        update.reset();
        update.bind_values(change.value, now, change.student_id, change.key);
        update.run();
    }
}

// Only object entries whose "type" is the string "date" and whose "key" is a non-empty string
// count. A missing or non-array custom_fields gives an empty list.
std::vector<QString> custom_date_keys(const nlohmann::ordered_json& config) {
    std::vector<std::string> keys;
    if (config.is_object()) {
        const auto it = config.find("custom_fields");
        if (it != config.end() && it->is_array()) {
            for (const auto& entry : *it) {
                if (!entry.is_object()) continue;
                const auto type = entry.find("type");
                const auto key = entry.find("key");
                if (type == entry.end() || key == entry.end() || !type->is_string() || !key->is_string())
                    continue;
                if (type->get<std::string>() == "date" && !key->get<std::string>().empty())
                    keys.push_back(key->get<std::string>());
            }
        }
    }
    // Byte order of UTF-8 is code-point order.
    std::sort(keys.begin(), keys.end());
    std::vector<QString> out;
    for (const std::string& key : keys)
        out.push_back(QString::fromStdString(key));
    return out;
}

}  // namespace

QString custom_date_signature(const nlohmann::ordered_json& config) {
    QStringList keys;
    for (const QString& key : custom_date_keys(config))
        keys << key;
    // E.g. date keys "b" and "a" give "v1|a,b", and no date fields give "v1|".
    return QStringLiteral("v1|") + keys.join(u',');
}

void normalize_stored_date_fields(Storage& storage, const nlohmann::ordered_json& config) {
    // This throws before any transaction is opened.
    if (!storage.conn()) throw AppError(QStringLiteral("データベースが開かれていません。"));
    Database& db = *storage.conn();
    // One transaction: a marker is never set without the rewrite it stands for.
    Transaction transaction(db);
    if (storage.get_meta(kStandardMarker) != QStringLiteral("done")) {
        normalize_standard_columns(db);
        storage.set_meta(kStandardMarker, QStringLiteral("done"));
    }
    const QString signature = custom_date_signature(config);
    if (storage.get_meta(kCustomMarker) != signature) {
        const std::vector<QString> keys = custom_date_keys(config);
        // With no date keys, nothing is rewritten, but the signature is still stored so that this
        // check passes next time.
        if (!keys.empty()) normalize_custom_values(db, keys);
        storage.set_meta(kCustomMarker, signature);
    }
    // The rewrites and both markers become visible together here.
    transaction.commit();
}

}  // namespace kelvora
