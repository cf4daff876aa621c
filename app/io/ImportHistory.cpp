/*
 * Reads the import_runs and import_rows tables into plain records and writes skipped rows as CSV.
 * Every reader first checks sqlite_master, so a database without the tables yields empty results
 * instead of an SQL error.
 */
#include "io/ImportHistory.h"

#include "io/CsvWriter.h"
#include "shell/ReplacingFile.h"
#include "storage/Database.h"

namespace kelvora {

namespace {

constexpr const char* kSelectRuns =
    "SELECT id, imported_at, file_name, imported, duplicate_as_new, updated, merged, skipped, reverted_at "
    "FROM import_runs";

bool has_history(Database& db) {
    return db.query_integer("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='import_runs'") > 0;
}

ImportRecord record_of(const Statement& st) {
    ImportRecord r;
    r.id = st.integer("id");
    r.imported_at = st.text("imported_at");
    r.file_name = st.text("file_name");
    r.counts.imported = int(st.integer("imported"));
    r.counts.duplicate_as_new = int(st.integer("duplicate_as_new"));
    r.counts.updated = int(st.integer("updated"));
    r.counts.merged = int(st.integer("merged"));
    r.counts.skipped = int(st.integer("skipped"));
    r.reverted_at = st.text("reverted_at");
    return r;
}

}  // namespace

std::vector<ImportRecord> list_imports(Database& db) {
    std::vector<ImportRecord> out;
    if (!has_history(db)) return out;
    // imported_at has a fixed ISO form, so text order is time order. id breaks ties between runs
    // recorded within the same second.
    Statement st = db.prepare(std::string(kSelectRuns) + " ORDER BY imported_at DESC, id DESC");
    while (st.step())
        out.push_back(record_of(st));
    return out;
}

std::optional<ImportRecord> find_import(Database& db, qint64 import_id) {
    if (!has_history(db)) return std::nullopt;
    Statement st = db.prepare(std::string(kSelectRuns) + " WHERE id=?");
    st.bind(1, import_id);
    if (!st.step()) return std::nullopt;
    return record_of(st);
}

std::vector<SkippedImportRow> skipped_import_rows(Database& db, qint64 import_id) {
    std::vector<SkippedImportRow> out;
    if (!has_history(db)) return out;
    Statement st = db.prepare(
        "SELECT row_number, name, reason FROM import_rows WHERE import_id=? AND action='skipped' "
        "ORDER BY row_number");
    st.bind(1, import_id);
    while (st.step())
        out.push_back({int(st.integer("row_number")), st.text("name"), st.text("reason")});
    return out;
}

QString import_time_text(const QString& iso) {
    QString text = iso;
    // Only the T separator becomes a space; the rest of the stamp is kept as stored.
    return text.replace(u'T', u' ');
}

void write_skipped_rows_csv(const QString& path, const std::vector<SkippedImportRow>& rows) {
    // Everything goes to the .tmp file beside the target. commit runs only after finish has passed
    // the last buffered bytes to it.
    ReplacingFile file(path, path + QStringLiteral(".tmp"));
    CsvWriter writer([&file](const QByteArray& bytes) { file.write(bytes); });
    writer.write_bom();
    // The headings are UTF-8 literals, hence fromUtf8.
    for (const char* heading : {"行番号", "氏名・顧客名", "理由"})
        writer.field(QString::fromUtf8(heading));
    writer.end_record();
    for (const SkippedImportRow& row : rows) {
        // Each row gives three fields in heading order, ended by CR LF like the heading record.
        writer.field(QString::number(row.row_number));
        writer.field(row.name);
        writer.field(row.reason);
        writer.end_record();
    }
    writer.finish();
    file.commit();
}

}  // namespace kelvora
