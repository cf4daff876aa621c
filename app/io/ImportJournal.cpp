/*
 * Writes one import_runs row at start, one import_rows row per data row as the run reports it, and
 * the counts at finish, all through the run's open transaction. Updated rows carry a compact JSON
 * of the values they overwrote, so that a revert can put them back.
 */
#include "io/ImportJournal.h"

#include "io/ImportRun.h"
#include "io/ImportUpdate.h"
#include "storage/Database.h"
#include "storage/Schema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kelvora {

namespace {

// Stored values are texts; NULL stays null so that a revert restores it exactly.
QJsonValue json_of(const QVariant& value) {
    return value.isValid() && !value.isNull() ? QJsonValue(value.toString()) : QJsonValue();
}

// Layout: fields maps each key to [before, after], custom maps each key to [before, after, before
// stamp], and updated_at holds [before, after]. phone is added with its before value only when one
// was recorded.
QString changes_json(const ImportChanges& changes) {
    QJsonObject fields;
    for (const ImportFieldChange& change : changes.standard)
        fields.insert(change.key, QJsonArray{json_of(change.before), change.after});
    QJsonObject custom;
    for (const ImportFieldChange& change : changes.custom)
        custom.insert(change.key, QJsonArray{json_of(change.before), change.after, json_of(change.before_stamp)});
    QJsonObject out{{"fields", fields},
                    {"custom", custom},
                    {"updated_at", QJsonArray{json_of(changes.updated_at_before), changes.updated_at_after}}};
    if (changes.phone_before) out.insert(QStringLiteral("phone"), json_of(*changes.phone_before));
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

}  // namespace

QString import_skip_reason_text(ImportSkipReason reason) {
    switch (reason) {
        case ImportSkipReason::NoName: return QStringLiteral("氏名が空欄");
        case ImportSkipReason::DuplicateSkipped: return QStringLiteral("重複候補のためスキップ");
        case ImportSkipReason::NothingChanged: return QStringLiteral("既存データと同じため更新なし");
        case ImportSkipReason::Ambiguous: return QStringLiteral("重複候補が複数あり判断できないためスキップ");
    }
    return QString();
}

ImportJournal::ImportJournal(Database& db, QString file_name) : db_(db), file_name_(std::move(file_name)) {}

ImportJournal::~ImportJournal() = default;

void ImportJournal::start(const QString& now) {
    // A database opened without the application's migrations (a plain copy) gets the tables here.
    schema::create_import_history_tables(db_);
    db_.execute("INSERT INTO import_runs(imported_at, file_name) VALUES(?, ?)", now, file_name_);
    // Every add_row and finish refers to id_, which comes from this insert, so start must come
    // before all of them.
    id_ = db_.last_insert_rowid();
}

void ImportJournal::add_row(qsizetype row, const char* action, qint64 customer_id, const QString& name,
                            const QString& reason, const QString& changes) {
    // The statement is prepared on the first row and reused with a reset for every later one, so a
    // large import prepares it only once.
    if (!insert_row_) {
        insert_row_ = std::make_unique<Statement>(
            db_, "INSERT INTO import_rows(import_id, row_number, action, student_id, name, reason, changes) "
                 "VALUES(?, ?, ?, ?, ?, ?, ?)");
    }
    insert_row_->reset();
    insert_row_->bind_values(id_, row_number(row), action);
    // A customer_id of 0, which skipped rows pass, is stored as NULL.
    if (customer_id) insert_row_->bind(4, customer_id);
    else insert_row_->bind(4, nullptr);
    // A null QString becomes SQL NULL, while an empty but non-null one is stored as empty text.
    // Inserted rows pass null for all three.
    const auto optional = [](const QString& text) { return text.isNull() ? std::nullopt : std::optional(text); };
    insert_row_->bind(5, optional(name));
    insert_row_->bind(6, optional(reason));
    insert_row_->bind(7, optional(changes));
    insert_row_->run();
}

void ImportJournal::inserted(qsizetype row, qint64 customer_id) {
    add_row(row, "inserted", customer_id, QString(), QString(), QString());
}

void ImportJournal::updated(qsizetype row, qint64 customer_id, const QString& name, const ImportChanges& changes) {
    add_row(row, "updated", customer_id, name, QString(), changes_json(changes));
}

void ImportJournal::skipped(qsizetype row, const QString& name, ImportSkipReason reason) {
    // Reasons are saved as their display text, the same text the history lists.
    add_row(row, "skipped", 0, name, import_skip_reason_text(reason), QString());
}

void ImportJournal::finish(const ImportCounts& counts) {
    // Only here does the run row get its counters; until then it holds just its time and file
    // name.
    db_.execute("UPDATE import_runs SET imported=?, duplicate_as_new=?, updated=?, merged=?, skipped=? WHERE id=?",
                counts.imported, counts.duplicate_as_new, counts.updated, counts.merged, counts.skipped, id_);
}

}  // namespace kelvora
