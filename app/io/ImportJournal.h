#pragma once

#include <QString>

#include <memory>

namespace kelvora {

class Database;
class Statement;
struct ImportChanges;
struct ImportCounts;

// Why a data row of an import file was not taken.
enum class ImportSkipReason {
    NoName,            // the name cell was blank
    DuplicateSkipped,  // a duplicate the user (or the policy) chose to skip
    NothingChanged,    // an update that found nothing to change
    Ambiguous,         // several candidates and no safe choice among them
};

// "氏名が空欄" and so on, as the history shows and saves them.
QString import_skip_reason_text(ImportSkipReason reason);

// Records what one import does, inside the import's own transaction: the run with its file name,
// time and counts, every inserted customer, for every updated customer the values it overwrote,
// and every row not taken. A cancelled or failed import is rolled back together with its record.
class ImportJournal {
  public:
    // `file_name` without its folder.
    ImportJournal(Database& db, QString file_name);
    ~ImportJournal();
    ImportJournal(const ImportJournal&) = delete;
    ImportJournal& operator=(const ImportJournal&) = delete;

    // Called by the run after its transaction began; `now` is the run's time stamp.
    void start(const QString& now);
    // `row` is the data row's index in the table (0 for the row below the headings).
    void inserted(qsizetype row, qint64 customer_id);
    void updated(qsizetype row, qint64 customer_id, const QString& name, const ImportChanges& changes);
    void skipped(qsizetype row, const QString& name, ImportSkipReason reason);
    void finish(const ImportCounts& counts);

    // The id of the recorded import; 0 before start().
    qint64 id() const { return id_; }

    // The row number the history shows for a data row: the heading row is row 1, empty rows that
    // the readers drop are not counted.
    static int row_number(qsizetype row) { return int(row) + 2; }

  private:
    void add_row(qsizetype row, const char* action, qint64 customer_id, const QString& name, const QString& reason,
                 const QString& changes);

    Database& db_;
    QString file_name_;
    qint64 id_ = 0;
    std::unique_ptr<Statement> insert_row_;
};

}  // namespace kelvora
