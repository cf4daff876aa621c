/*
 * Exports the customers and each enabled history to separate CSV files, all built from one chosen
 * file name. The customers file is written first, and each customer's encoded columns are kept in
 * a CustomerBlock, so every history row can be prefixed with its customer's columns by id.
 * ExportRun runs the jobs on one connection, or on two snapshot readers where a helper thread
 * sorts history queries while the customers are still being written. Each FileJob writes to a
 * ".tmp" sibling and stores any exception instead of throwing it. write_csv_export then commits
 * the files in order and stops at the first one that failed.
 */
#include "io/CsvExport.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "io/CsvCustomerColumns.h"
#include "io/CsvWriter.h"
#include "shell/Clock.h"
#include "shell/PathUtils.h"
#include "shell/ReplacingFile.h"
#include "storage/Database.h"
#include "storage/SnapshotReaders.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace kelvora {

namespace {

// A member missing from the object gives an empty string, so a label absent from the configuration
// becomes an empty heading.
QString member_text(const ConfigDoc& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? QString() : config_text(*it);
}

// The name's stem and whether it has an extension: "data.backup.csv" is data.backup + .csv;
// a leading or trailing dot makes no extension.
qsizetype extension_dot(const QString& file_name) {
    const qsizetype dot = file_name.lastIndexOf(u'.');
    return dot > 0 && dot < file_name.size() - 1 ? dot : -1;
}

// How a history column's stored value is turned into CSV text in write_section.
enum class Extra { Text, Direction, Amount, DataPath };

// One exported history column; the column name is quoted into the SELECT built by section_query.
struct HistoryColumn {
    const char* column;
    // The key of its label in history_labels; nullptr for the image list's fixed headings.
    const char* label_key;
    const char* fixed_heading;
    Extra extra = Extra::Text;
};

// One history file. A null fallback_name marks the image list, which gets a fixed file suffix and
// fixed headings.
struct SectionSpec {
    CsvExportKind kind;
    const char* feature;
    const char* fallback_name;
    const char* table;
    const char* order;
    std::vector<HistoryColumn> columns;
};

// The order here is the order of the history files after the customers file, because
// csv_export_files walks this list.
const std::vector<SectionSpec>& sections() {
    static const std::vector<SectionSpec> specs = {
        {CsvExportKind::Contacts,
         "contacts",
         "連絡履歴",
         "contacts",
         "contact_date, id",
         {{"contact_date", "date", nullptr},
          {"contact_type", "type", nullptr},
          {"summary", "summary", nullptr},
          {"memo", "memo", nullptr}}},
        {CsvExportKind::Lessons,
         "lessons",
         "受講履歴",
         "lessons",
         "lesson_date, id",
         {{"lesson_date", "date", nullptr},
          {"subject", "subject", nullptr},
          {"progress", "progress", nullptr},
          {"next_plan", "next", nullptr},
          {"memo", "memo", nullptr}}},
        {CsvExportKind::Payments,
         "payments",
         "入出金履歴",
         "payments",
         "payment_date, id",
         {{"payment_date", "date", nullptr},
          {"direction", "direction", nullptr, Extra::Direction},
          {"amount", "amount", nullptr, Extra::Amount},
          {"category", "category", nullptr},
          {"method", "method", nullptr},
          {"memo", "memo", nullptr}}},
        {CsvExportKind::Images,
         "images",
         nullptr,
         "customer_images",
         "id",
         {{"file_name", nullptr, "ファイル名"},
          {"caption", nullptr, "説明"},
          {"relative_path", nullptr, "ファイルパス", Extra::DataPath},
          {"created_at", nullptr, "登録日時"}}},
    };
    return specs;
}

// Customers has no spec, so asking for it throws.
const SectionSpec& section_of(CsvExportKind kind) {
    for (const SectionSpec& spec : sections())
        if (spec.kind == kind) return spec;
    throw std::logic_error("no export section for this kind");
}

// Only the columns written: sorting whole rows with their memos costs a large export dearly.
std::string section_query(const SectionSpec& spec) {
    // For payments this builds SELECT student_id,"payment_date","direction",… FROM payments ORDER
    // BY payment_date, id. Column 0 is always the customer id, which is why the spec's columns
    // start at result column 1.
    std::string sql = "SELECT student_id";
    for (const HistoryColumn& column : spec.columns)
        sql += std::string(",\"") + column.column + '"';
    return sql + " FROM " + spec.table + " ORDER BY " + spec.order;
}

QStringList section_headings(const ConfigDoc& config, const SectionSpec& spec) {
    const ConfigDoc labels = history_labels(config, QString::fromLatin1(spec.feature));
    QStringList out;
    for (const HistoryColumn& column : spec.columns) {
        // Image-list columns use their fixed heading; the others look up label_key in the
        // feature's history labels.
        out << (column.fixed_heading ? QString::fromUtf8(column.fixed_heading)
                                     : member_text(labels, column.label_key));
    }
    return out;
}

// An amount as a plain number: integers without grouping, a whole real without its ".0".
QString amount_text(const QVariant& amount) {
    // Null or invalid values give an empty field.
    if (amount.isNull() || !amount.isValid()) return QString();
    if (amount.typeId() == QMetaType::Double) {
        const double d = amount.toDouble();
        // 1500.0 becomes "1500" and 12.5 becomes "12.5". Values of 1e15 or more, and non-finite
        // ones, keep the shortest 'g' form so that the qint64 cast stays in range.
        if (std::isfinite(d) && std::fabs(d) < 1e15 && std::floor(d) == d) return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    return amount.toString();
}

std::string_view amount_text(sqlite3_stmt* st, int column, std::string& scratch) {
    // Only REAL values are reformatted; SQL NULL gives an empty view, and any other type is passed
    // to stored_value_text.
    switch (sqlite3_column_type(st, column)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_FLOAT:
            scratch = amount_text(QVariant(sqlite3_column_double(st, column))).toStdString();
            return scratch;
        default:
            return stored_value_text(st, column, scratch);
    }
}

QByteArrayView view(std::string_view text) {
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

// History texts go out as stored, byte for byte.
QByteArrayView stored_bytes(sqlite3_stmt* st, int column) {
    // SQL NULL has no text pointer and gives an empty field.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return p ? QByteArrayView(p, sqlite3_column_bytes(st, column)) : QByteArrayView();
}

// Every customer's encoded columns, by customer id. Kept in large pieces that are filled once
// and never moved: growing one array would copy it and touch fresh memory at every doubling.
class CustomerBlock {
  public:
    void add(qint64 id, std::string_view encoded) {
        // Starts a new piece when the current one cannot hold the row. A row larger than kPiece
        // gets a piece of exactly its own size.
        if (pieces_.empty() || free_ < encoded.size()) {
            const size_t size = std::max(kPiece, encoded.size());
            pieces_.push_back(std::make_unique_for_overwrite<char[]>(size));
            next_ = pieces_.back().get();
            free_ = size;
        }
        std::memcpy(next_, encoded.data(), encoded.size());
        // The span points into a piece that is never reallocated, so the pointer stays valid until
        // the block is destroyed.
        spans_.push_back({id, next_, encoded.size()});
        next_ += encoded.size();
        free_ -= encoded.size();
    }
    size_t size() const { return spans_.size(); }

    // Ready for find(): ids are looked up in a table indexed by id when they are dense enough
    // (the usual case), else by binary search.
    void index() {
        std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.id < b.id; });
        if (spans_.empty() || spans_.front().id < 0) return;
        const qint64 top = spans_.back().id;
        // Ids that are too sparse fall back to binary search. For example, 1000 customers with a
        // highest id of 3000 stay under 4·1000+1024 = 5024, so a 3001-entry table is built.
        // Negative ids always use binary search.
        if (top > 4 * qint64(spans_.size()) + 1024) return;
        dense_.assign(size_t(top) + 1, -1);
        for (size_t i = 0; i < spans_.size(); ++i)
            dense_[size_t(spans_[i].id)] = qint32(i);
    }

    std::optional<QByteArrayView> find(qint64 id) const {
        const Span* span = nullptr;
        if (!dense_.empty()) {
            // Ids outside the table, or those whose entry is -1, are reported as not found.
            if (id >= 0 && id < qint64(dense_.size()) && dense_[size_t(id)] >= 0)
                span = &spans_[size_t(dense_[size_t(id)])];
        } else {
            const auto it = std::lower_bound(spans_.begin(), spans_.end(), id,
                                             [](const Span& s, qint64 value) { return s.id < value; });
            if (it != spans_.end() && it->id == id) span = &*it;
        }
        if (!span) return std::nullopt;
        return QByteArrayView(span->data, qsizetype(span->size));
    }

  private:
    // Pieces are 4 MiB each.
    static constexpr size_t kPiece = 4 << 20;
    struct Span {
        qint64 id;
        const char* data;
        size_t size;
    };
    std::vector<std::unique_ptr<char[]>> pieces_;
    char* next_ = nullptr;
    size_t free_ = 0;
    std::vector<Span> spans_;
    std::vector<qint32> dense_;
};

void write_record(CsvWriter& writer, const QStringList& fields) {
    for (const QString& field : fields)
        writer.field(field);
    writer.end_record();
}

// The customers file; keeps each customer's encoded columns for the history files.
void write_customers(CsvWriter& writer, Database& db, CsvCustomerColumns& columns, CustomerBlock& block) {
    // The order comes off the (kana, name) index alone; the rows are then read in the table's
    // own order, without a lookup into the table per customer.
    std::vector<qint64> order;
    {
        // Only the ids are read here, giving the output order before the full rows are loaded.
        Statement st = db.prepare("SELECT id FROM students ORDER BY kana, name");
        while (st.step())
            order.push_back(sqlite3_column_int64(st.handle(), 0));
    }
    columns.load_custom_values(db);
    Statement st = db.prepare(columns.query());
    sqlite3_stmt* h = st.handle();
    std::string row;
    while (st.step()) {
        row.clear();
        columns.append_row(row, h);
        // The block is keyed by column 0 of the columns query, taken as the customer id.
        block.add(sqlite3_column_int64(h, 0), row);
    }
    // find() depends on the sort and the lookup table that index() builds, so the block must be
    // indexed before any lookup.
    block.index();
    const qsizetype width = columns.headings().size();
    write_record(writer, columns.headings());
    for (qint64 id : order) {
        const std::optional<QByteArrayView> encoded = block.find(id);
        // An id in the ordered list with no row read from the columns query is skipped.
        if (!encoded) continue;
        // The width is the heading count, passed along with the pre-encoded fields of the row.
        writer.encoded_fields(*encoded, width);
        writer.end_record();
    }
}

void write_section(CsvWriter& writer, Statement& st, const SectionSpec& spec, const CustomerBlock& customers,
                   qsizetype width, const DataPathJoiner& paths) {
    sqlite3_stmt* h = st.handle();
    std::string scratch;
    std::string path;
    // The statement has already stepped to its first row, or found none.
    for (bool row = sqlite3_stmt_busy(h); row; row = st.step()) {
        // Rows are matched to customers by student_id, which is column 0 of section_query.
        const std::optional<QByteArrayView> customer = customers.find(sqlite3_column_int64(h, 0));
        if (!customer) continue;  // its customer was deleted
        writer.encoded_fields(*customer, width);
        for (size_t i = 0; i < spec.columns.size(); ++i) {
            // Result column 0 is student_id, so spec column i is read from result column i+1.
            const int c = int(i) + 1;
            switch (spec.columns[i].extra) {
                case Extra::Text:
                    writer.utf8_field(stored_bytes(h, c));
                    break;
                case Extra::Direction: {
                    const QByteArrayView direction = stored_bytes(h, c);
                    // An empty direction is written as the fixed default direction text.
                    writer.utf8_field(direction.isEmpty() ? QByteArrayView("入金") : direction);
                    break;
                }
                case Extra::Amount:
                    writer.utf8_field(view(amount_text(h, c, scratch)));
                    break;
                case Extra::DataPath:
                    path.clear();
                    // The stored relative path is joined onto the data folder by the
                    // DataPathJoiner.
                    paths.append(path, sqlite_value_text(h, c, scratch));
                    writer.utf8_field(view(path));
                    break;
            }
        }
        writer.end_record();
    }
}

// One file of the export: written to its temporary sibling by whichever thread takes it, put
// under its name afterwards, in writing order.
struct FileJob {
    CsvExportFile file;
    const SectionSpec* section = nullptr;  // nullptr: the customers
    QStringList headings;
    // The output is kept until commit, so a finished file is renamed only after all earlier files
    // have been committed.
    std::unique_ptr<ReplacingFile> output;
    // Holds the exception from writing or reading; write_csv_export rethrows it when it reaches
    // this file.
    std::exception_ptr error;
};

// Writes one file through its temporary sibling, complete and on the disk, not yet renamed.
template <class Body>
void write_file(FileJob& job, Body body) {
    try {
        // Everything is written to the path with ".tmp" appended, and the chosen name is replaced
        // only at commit.
        job.output = std::make_unique<ReplacingFile>(job.file.path, job.file.path + QStringLiteral(".tmp"));
        ReplacingFile& file = *job.output;
        CsvWriter writer([&file](const QByteArray& bytes) { file.write(bytes); });
        writer.write_bom();
        body(writer);
        writer.finish();
        file.finish();
    } catch (...) {
        // The exception is stored rather than thrown, so the other thread can carry on and
        // failures are reported in file order.
        job.error = std::current_exception();
    }
}

// Runs the export's files on one or two connections. With two, a helper thread sorts history
// tables while the customers are written, then both threads share the history files.
class ExportRun {
  public:
    ExportRun(std::vector<FileJob>& jobs, CsvCustomerColumns& columns, const DataPathJoiner& paths)
        : jobs_(jobs), columns_(columns), paths_(paths), width_(columns.headings().size()) {
        for (size_t i = 1; i < jobs_.size(); ++i)
            waiting_.push_back(i);
    }

    // The number of rows read into the block, which is what write_csv_export reports as the
    // customer count.
    size_t customers() const { return block_.size(); }

    void run_serial(Database& db) {
        // The customers must come first, because write_section looks up each history row in
        // block_.
        customers(db);
        write_histories(db, true);
    }

    void run_parallel(Database& main, Database& helper) {
        // The jthread joins when it leaves this scope, so run_parallel returns only once the
        // helper has finished too.
        std::jthread thread([&] { helper_work(helper); });
        customers(main);
        // The main thread takes files from the back, the helper (which sorted some already) from
        // the front.
        write_histories(main, false);
    }

  private:
    // Writes the history files still waiting, taking them from the front or the back.
    void write_histories(Database& db, bool from_front) {
        while (const auto next = take(from_front)) {
            FileJob& job = jobs_[*next];
            write_file(job, [&](CsvWriter& writer) {
                Statement st = db.prepare(section_query(*job.section));
                // One step runs the sort and positions the statement on its first row, which is
                // the state write_section expects.
                st.step();
                history(writer, job, st);
            });
            // Records the failure so that take() stops handing out any later file.
            if (job.error) fail(*next);
        }
    }

    void customers(Database& db) {
        write_file(jobs_[0], [&](CsvWriter& writer) { write_customers(writer, db, columns_, block_); });
        std::lock_guard lock(mutex_);
        // A failed customers file sets failed_ to 0, which blocks every history file because none
        // has an index below 0.
        if (jobs_[0].error) failed_ = 0;
        customers_done_ = true;
        // Wakes the helper, which may be waiting to write the files it presorted.
        ready_.notify_all();
    }

    void history(CsvWriter& writer, FileJob& job, Statement& st) {
        write_record(writer, job.headings);
        write_section(writer, st, *job.section, block_, width_, paths_);
    }

    void helper_work(Database& db) {
        struct Sorted {
            size_t index;
            std::unique_ptr<Statement> statement;
            std::exception_ptr error;
        };
        std::vector<Sorted> sorted;
        // Sorting happens at the first step; done while the customers are being written, for
        // the first half of the history files: the main thread takes the others from the back.
        const size_t histories = jobs_.size() - 1;
        // Half of the history files, rounded up: 4 histories give 2, 3 give 2, and 1 gives 1.
        const size_t presorted = (histories + 1) / 2;
        // Presorting stops as soon as the customers are done, since from then on both threads can
        // simply write.
        while (sorted.size() < presorted && !customers_finished()) {
            const auto next = take(true);
            if (!next) break;
            Sorted s{*next, nullptr, nullptr};
            try {
                s.statement = std::make_unique<Statement>(db, section_query(*jobs_[*next].section));
                // Errors from preparing or sorting are kept and rethrown inside write_file, so
                // they end up in that job's error.
                s.statement->step();
            } catch (...) {
                s.error = std::current_exception();
            }
            sorted.push_back(std::move(s));
        }
        {
            std::unique_lock lock(mutex_);
            // History rows need block_ to be complete, so no history is written until the
            // customers are finished.
            ready_.wait(lock, [&] { return customers_done_; });
        }
        for (Sorted& s : sorted) {
            FileJob& job = jobs_[s.index];
            // A presorted file that comes after a failed one is not written.
            if (skipped(s.index)) continue;
            write_file(job, [&](CsvWriter& writer) {
                if (s.error) std::rethrow_exception(s.error);
                history(writer, job, *s.statement);
            });
            // Frees the statement and its sort as soon as its file is done.
            s.statement.reset();
            if (job.error) fail(s.index);
        }
        // Once its presorted files are done, the helper keeps taking files from the front until
        // the queue is empty.
        write_histories(db, true);
    }

    bool customers_finished() {
        std::lock_guard lock(mutex_);
        return customers_done_;
    }

    // The next file to write; none once the files left come after a failed one.
    std::optional<size_t> take(bool front) {
        std::lock_guard lock(mutex_);
        // Indexes at or after the first failed file are popped and dropped until an earlier one is
        // found.
        while (!waiting_.empty()) {
            const size_t index = front ? waiting_.front() : waiting_.back();
            if (front) waiting_.pop_front();
            else waiting_.pop_back();
            // For example, with jobs 0–4 and job 2 failed (failed_ = 2), only job 1 can still be
            // returned.
            if (index < failed_) return index;
        }
        return std::nullopt;
    }

    bool skipped(size_t index) {
        std::lock_guard lock(mutex_);
        return index > failed_;
    }

    void fail(size_t index) {
        std::lock_guard lock(mutex_);
        // The smallest failed index wins, because files are committed in order and nothing after
        // the first failure is committed.
        failed_ = std::min(failed_, index);
    }

    std::vector<FileJob>& jobs_;
    CsvCustomerColumns& columns_;
    const DataPathJoiner& paths_;
    const qsizetype width_;
    CustomerBlock block_;
    std::mutex mutex_;
    std::condition_variable ready_;
    bool customers_done_ = false;
    std::deque<size_t> waiting_;
    // The maximum value means no file has failed.
    size_t failed_ = std::numeric_limits<size_t>::max();
};

QString file_list(const QStringList& files) {
    QStringList lines;
    for (const QString& file : files)
        lines << QStringLiteral("・") + QFileInfo(file).fileName();
    return lines.join(u'\n');
}

}  // namespace

QString csv_export_suggested_name(const QDate& today) {
    // Produces a name with the date as eight digits, e.g. a date in March 2024 gives
    // …_20240305.csv.
    return QStringLiteral("MURELO顧客データ_") + today.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".csv");
}

QString with_csv_extension(const QString& path) {
    // For example, "list" becomes "list.csv" and ".profile" becomes ".profile.csv", while
    // "data.backup" is left as it is.
    return extension_dot(QFileInfo(path).fileName()) < 0 ? path + QStringLiteral(".csv") : path;
}

std::vector<CsvExportFile> csv_export_files(const ConfigDoc& config, const QString& chosen) {
    const QFileInfo info(chosen);
    const QString name = info.fileName();
    const qsizetype dot = extension_dot(name);
    // A name with no extension is used whole as the stem.
    const QString stem = dot < 0 ? name : name.left(dot);
    const QDir folder = info.dir();
    // The customers file keeps the exact chosen path and always comes first.
    std::vector<CsvExportFile> files{{CsvExportKind::Customers, chosen}};
    for (const SectionSpec& spec : sections()) {
        const QString feature = QString::fromLatin1(spec.feature);
        if (!feature_enabled(config, feature)) continue;
        const QString suffix =
            spec.fallback_name
                ? safe_filename_label(history_section_label(config, feature), QString::fromUtf8(spec.fallback_name))
                : QStringLiteral("画像資料一覧");
        // For example, "/x/data.backup.csv" gives "/x/data.backup_<label>.csv" in the same folder.
        files.push_back({spec.kind, folder.filePath(stem + u'_' + suffix + QStringLiteral(".csv"))});
    }
    return files;
}

CsvExportError::CsvExportError(const QString& failed_file, const QStringList& written_files,
                               const QString& reason)
    : AppError(QStringLiteral("CSVファイルを出力できませんでした。\n%1\n\n%2\n\n%3")
                   .arg(QDir::toNativeSeparators(failed_file), reason,
                        written_files.isEmpty()
                            ? QStringLiteral("出力済みのファイルはありません。")
                            : QStringLiteral("出力済みのファイル:\n") + file_list(written_files))),
      failed_file_(failed_file),
      written_files_(written_files) {}

CsvExportResult write_csv_export(const CsvExportSource& source, const QString& chosen) {
    CsvCustomerColumns columns(source.config, source.settings, source.data_dir, Clock::current().now().date());
    const DataPathJoiner paths(source.data_dir);
    std::vector<FileJob> jobs;
    for (const CsvExportFile& file : csv_export_files(source.config, chosen)) {
        FileJob job{file, nullptr, {}, nullptr, nullptr};
        if (file.kind != CsvExportKind::Customers) {
            job.section = &section_of(file.kind);
            // Each history row repeats every customer column before its own columns, so its
            // headings do the same.
            job.headings = columns.headings() + section_headings(source.config, *job.section);
        }
        jobs.push_back(std::move(job));
    }

    const int cores = int(std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<Database>> readers;
    // Two readers are opened only with more than one core and at least one history file. If two
    // cannot be obtained, the export runs serially on the main database.
    if (cores > 1 && jobs.size() > 1) readers = open_snapshot_readers(source.db, 2);
    ExportRun run(jobs, columns, paths);
    if (readers.size() == 2) {
        run.run_parallel(*readers[0], *readers[1]);
    } else {
        run.run_serial(source.db);
    }
    // The reader connections are closed before anything is committed.
    readers.clear();

    // Files are put under their names in writing order, up to the first that failed.
    CsvExportResult result;
    // Commits in writing order. The first stored error, or a failed commit, throws with the files
    // committed so far, and later files are left uncommitted.
    for (FileJob& job : jobs) {
        try {
            if (job.error) std::rethrow_exception(job.error);
            job.output->commit();
        } catch (const std::exception& e) {
            throw CsvExportError(job.file.path, result.files, error_message(e));
        }
        result.files << job.file.path;
    }
    // Counts the rows read for the block, not only those written in the ordered list.
    result.customers = qint64(run.customers());
    return result;
}

QString csv_export_done_message(const QStringList& files) {
    // Produces the done message followed by the same one-line-per-file list used in the error
    // message.
    return QStringLiteral("CSVを出力しました。\n\n") + file_list(files);
}

}  // namespace kelvora
