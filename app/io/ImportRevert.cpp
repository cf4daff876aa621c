/*
 * Undoes one recorded import, using its import_rows entries. run loads the record and refuses an
 * unknown or already reverted import. It then opens a Transaction, reverts the updated rows,
 * reverts the inserted rows and stamps reverted_at, committing only when asked. A dry run follows
 * the same path and is rolled back when the uncommitted transaction goes out of scope. Each pass
 * first reads its rows inside a scoped statement, then writes through prepared statements that are
 * reset and rebound for each customer, adding to one RevertOutcome. The two text functions turn
 * that outcome into the question before a revert and the report after it.
 */
#include "io/ImportRevert.h"

#include "shell/AppError.h"
#include "shell/Clock.h"
#include "storage/CustomerWriter.h"
#include "storage/Database.h"
#include "storage/EnteredCustomer.h"
#include "storage/TextNormalizers.h"
#include "storage/Transaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kelvora {

namespace {

SqlValue sql_of(const QJsonValue& value) {
    // Only JSON strings become text values; a JSON null, or any other type, becomes a default
    // SqlValue.
    return value.isString() ? SqlValue(value.toString()) : SqlValue();
}

bool same_text(const QVariant& stored, const QJsonValue& written) {
    // A stored null reads as an empty string, and a non-string JSON value gives an empty string
    // too. A null written by the import therefore matches a stored null or a stored "".
    return (stored.isNull() ? QString() : stored.toString()) == written.toString();
}

}  // namespace

ImportRevert::ImportRevert(Database& db, qint64 import_id) : db_(db), import_id_(import_id) {}

RevertOutcome ImportRevert::run(bool commit) {
    RevertOutcome outcome;
    const std::optional<ImportRecord> record = find_import(db_, import_id_);
    // Both refusals throw before the transaction is opened, so nothing has been written yet.
    if (!record) throw AppError(QStringLiteral("指定された取込が見つかりません（ID %1）。").arg(import_id_));
    if (!record->revertable()) {
        throw AppError(QStringLiteral("この取込はすでに元に戻されています（%1）。")
                           .arg(import_time_text(record->reverted_at)));
    }
    outcome.import = *record;
    Transaction transaction(db_);
    // Updates first and the latest first: a customer that one row of the file inserted or updated
    // and a later row updated again is back in the earlier state, with its time stamp, before the
    // earlier row is undone.
    revert_updated(outcome);
    revert_inserted(outcome);
    const QString now = now_iso_seconds();
    // The mark is written even in a dry run, and it is undone there with everything else.
    db_.execute("UPDATE import_runs SET reverted_at=? WHERE id=?", now, import_id_);
    if (commit) {
        transaction.commit();
        // The outcome gets reverted_at only on commit, so a dry-run outcome still describes an
        // import that can be reverted.
        outcome.import.reverted_at = now;
    }
    return outcome;
}

void ImportRevert::revert_inserted(RevertOutcome& outcome) {
    // One pass decides for every registered customer whether the user has worked on it since: a
    // time stamp other than the import's, history, photos or attachments.
    struct Row {
        qint64 id;
        bool present;
        QString name;
        QStringList reasons;
    };
    std::vector<Row> rows;
    {
        // The LEFT JOIN keeps customers deleted since the import, with present false. "edited"
        // compares the customer's updated_at, and each custom value's updated_at, with the import
        // time, so any later write breaks the equality.
        Statement st = db_.prepare(
            "SELECT r.student_id AS id, s.id IS NOT NULL AS present, s.name AS name, "
            "(s.updated_at <> :stamp OR EXISTS(SELECT 1 FROM customer_custom_values v "
            "  WHERE v.student_id = r.student_id AND v.updated_at <> :stamp)) AS edited, "
            "(EXISTS(SELECT 1 FROM contacts WHERE student_id = r.student_id) "
            "  OR EXISTS(SELECT 1 FROM lessons WHERE student_id = r.student_id) "
            "  OR EXISTS(SELECT 1 FROM payments WHERE student_id = r.student_id)) AS history, "
            "(COALESCE(s.profile_photo, '') <> '' OR COALESCE(s.profile_photo2, '') <> '' "
            "  OR COALESCE(s.profile_photo3, '') <> '' OR COALESCE(s.profile_photo4, '') <> '') AS photos, "
            "EXISTS(SELECT 1 FROM customer_images WHERE student_id = r.student_id) AS images "
            "FROM import_rows r LEFT JOIN students s ON s.id = r.student_id "
            "WHERE r.import_id = :import AND r.action = 'inserted' ORDER BY r.row_number");
        // The parameters are bound by position: :stamp, used twice, is the first parameter and
        // :import the second.
        st.bind(1, outcome.import.imported_at);
        st.bind(2, import_id_);
        while (st.step()) {
            Row row{st.integer("id"), st.integer("present") != 0, st.text("name"), {}};
            if (st.integer("history")) row.reasons << QStringLiteral("取込後に履歴が登録されています");
            if (st.integer("photos")) row.reasons << QStringLiteral("取込後に顔写真が登録されています");
            if (st.integer("images")) row.reasons << QStringLiteral("取込後に画像資料が登録されています");
            // Every reason that applies is collected, in this fixed order, and all of them are
            // joined for the user later.
            if (st.integer("edited")) row.reasons << QStringLiteral("取込後に内容が変更されています");
            rows.push_back(std::move(row));
        }
    }
    // A customer's custom values are deleted before the customer row itself.
    Statement delete_custom = db_.prepare("DELETE FROM customer_custom_values WHERE student_id=?");
    Statement delete_customer = db_.prepare("DELETE FROM students WHERE id=?");
    for (const Row& row : rows) {
        if (!row.present) {
            // A customer already deleted needs no write; it is only counted.
            ++outcome.gone;
        } else if (!row.reasons.isEmpty()) {
            outcome.kept.push_back({row.id, row.name, true, row.reasons.join(QStringLiteral("、"))});
        } else {
            delete_custom.reset();
            delete_custom.bind(1, row.id);
            delete_custom.run();
            delete_customer.reset();
            delete_customer.bind(1, row.id);
            delete_customer.run();
            ++outcome.deleted;
        }
    }
}

void ImportRevert::revert_updated(RevertOutcome& outcome) {
    struct Row {
        qint64 id;
        QJsonObject changes;
    };
    std::vector<Row> rows;
    {
        // Newest first, so a customer touched by several rows is restored one step at a time, back
        // to its earliest state.
        Statement st = db_.prepare(
            "SELECT student_id, changes FROM import_rows WHERE import_id=? AND action='updated' "
            "ORDER BY row_number DESC");
        st.bind(1, import_id_);
        while (st.step()) {
            rows.push_back({st.integer("student_id"),
                            QJsonDocument::fromJson(st.utf8("changes").toByteArray()).object()});
        }
    }
    // The writer is built with an empty config object. Here it only reads stored rows and custom
    // rows and writes the columns it is given.
    CustomerWriter writer(db_, ConfigDoc::object());
    Statement restore_custom =
        db_.prepare("UPDATE customer_custom_values SET value_text=?, updated_at=? WHERE student_id=? AND field_key=?");
    Statement delete_custom = db_.prepare("DELETE FROM customer_custom_values WHERE student_id=? AND field_key=?");
    for (const Row& row : rows) {
        const std::optional<CustomerRow> stored = writer.stored_row(row.id);
        if (!stored) {
            ++outcome.gone;
            continue;
        }
        // Each entry in "fields" is an array: [0] is the value before the import and [1] the value
        // the import wrote. "updated_at" is [before, written]. A custom entry also carries [2],
        // the value's earlier time stamp, or null when the import created the row.
        const QJsonObject fields = row.changes.value(QLatin1String("fields")).toObject();
        const QJsonObject custom = row.changes.value(QLatin1String("custom")).toObject();
        const QJsonArray stamps = row.changes.value(QLatin1String("updated_at")).toArray();

        // Changed since when the time stamp moved or a field the import wrote no longer holds
        // what it wrote (an edit within the same second as the import).
        bool changed_since = !same_text(stored->value(QStringLiteral("updated_at")), stamps.at(1));
        for (auto it = fields.begin(); it != fields.end() && !changed_since; ++it)
            changed_since = !same_text(stored->value(it.key()), it.value().toArray().at(1));
        if (!changed_since && !custom.isEmpty()) {
            const auto current = writer.stored_custom_rows(row.id);
            for (auto it = custom.begin(); it != custom.end() && !changed_since; ++it) {
                const auto now = current.constFind(it.key());
                // A custom value deleted since the import also counts as a change.
                changed_since = now == current.cend() ||
                                !same_text(now->value, it.value().toArray().at(1));
            }
        }
        if (changed_since) {
            outcome.kept.push_back({row.id, stored->text(QStringLiteral("name")), false,
                                    QStringLiteral("取込後に内容が変更されています")});
            continue;
        }

        QStringList columns;
        SqlValues values;
        // Gives the value a column will hold after the restore: the earlier value for a field the
        // import wrote, otherwise the stored one. If the import wrote only phone_mobile, both
        // phone norms are recomputed from the stored phone_home and the restored phone_mobile.
        const auto final_text = [&](const char* key) {
            const QString k = QString::fromLatin1(key);
            return fields.contains(k) ? fields.value(k).toArray().at(0).toString() : stored->text(k);
        };
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            // Only the customer's own fields: the record is data, never a list of columns to trust.
            if (!customer_standard_keys().contains(it.key())) continue;
            columns << it.key();
            values.push_back(sql_of(it.value().toArray().at(0)));
        }
        // "phone" is kept as a single value at the top of the record, not as a [before, written]
        // pair.
        if (row.changes.contains(QLatin1String("phone"))) {
            columns << QStringLiteral("phone");
            values.push_back(sql_of(row.changes.value(QLatin1String("phone"))));
        }
        if (fields.contains(QLatin1String("name"))) {
            columns << QStringLiteral("name_norm");
            values.emplace_back(normalize_name(final_text("name")));
        }
        if (fields.contains(QLatin1String("phone_home")) || fields.contains(QLatin1String("phone_mobile"))) {
            columns << QStringLiteral("phone_home_norm") << QStringLiteral("phone_mobile_norm");
            values.emplace_back(normalize_phone(final_text("phone_home")));
            values.emplace_back(normalize_phone(final_text("phone_mobile")));
        }
        if (fields.contains(QLatin1String("email"))) {
            columns << QStringLiteral("email_norm");
            values.emplace_back(normalize_email(final_text("email")));
        }
        columns << QStringLiteral("updated_at");
        // The time stamp goes back to its value before the import.
        values.push_back(sql_of(stamps.at(0)));
        writer.update_columns(row.id, columns, values);

        for (auto it = custom.begin(); it != custom.end(); ++it) {
            const QJsonArray change = it.value().toArray();
            // The third element holds the value's earlier time stamp, and null means no row
            // existed before.
            if (change.at(2).isNull()) {
                // The import created the row.
                delete_custom.reset();
                delete_custom.bind_values(row.id, it.key());
                delete_custom.run();
            } else {
                restore_custom.reset();
                restore_custom.bind_all({sql_of(change.at(0)), sql_of(change.at(2)), SqlValue(row.id),
                                         SqlValue(it.key())});
                restore_custom.run();
            }
        }
        // Counted only after both the standard columns and the custom values have been put back.
        ++outcome.restored;
    }
}

QString revert_question_text(const RevertOutcome& outcome) {
    // The counts come from a dry run, so the question states what the real revert will do.
    QString text = QStringLiteral("%1の取込（%2）を元に戻しますか？\n登録された%3件を削除し、更新された%4件を取込前の内容に戻します。")
                       .arg(import_time_text(outcome.import.imported_at), outcome.import.file_name)
                       .arg(outcome.deleted)
                       .arg(outcome.restored);
    if (!outcome.kept.empty()) {
        text += QStringLiteral("\n\n取込後に変更・追加のあった%1件の顧客は、そのまま残します。").arg(outcome.kept.size());
    }
    return text;
}

QString revert_result_text(const RevertOutcome& outcome, int listed, bool dry_run) {
    QString text = dry_run ? QStringLiteral("元に戻すと次のとおりです（まだ何も変更していません）。")
                           : QStringLiteral("取込を元に戻しました。");
    text += QStringLiteral("\n\n削除: %1件\n取込前の内容に戻した顧客: %2件").arg(outcome.deleted).arg(outcome.restored);
    if (outcome.gone) text += QStringLiteral("\nすでに削除されていた顧客: %1件").arg(outcome.gone);
    // Nothing is listed when no customer was kept.
    if (outcome.kept.empty()) return text;
    text += QStringLiteral("\n\nそのまま残した顧客: %1件").arg(outcome.kept.size());
    int shown = 0;
    for (const KeptCustomer& kept : outcome.kept) {
        // With listed 20 and 23 kept, 20 names are shown, then "…ほか3件" when the 21st is reached.
        // With exactly 20 kept, the loop ends with no tail line. With listed 0, only the tail line
        // appears, counting all of them.
        if (shown++ == listed) {
            text += QStringLiteral("\n…ほか%1件").arg(qsizetype(outcome.kept.size()) - listed);
            break;
        }
        text += QStringLiteral("\n・ID %1  %2（%3）").arg(kept.id).arg(kept.name, kept.reason);
    }
    return text;
}

}  // namespace kelvora
