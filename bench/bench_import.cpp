// The customer import from the command line, as a user runs it (`kelvora-cli import`), on an
// encrypted store protected by a start-up password at the program's own PBKDF2 cost:
//
// Every workbook has the 16 columns of kHeadings (Japanese text, three dates, two phone numbers).
//
//   BM_CliImport/large_store   a 10 000-row workbook into a store of 100 000 customers, duplicate
//       checks on, policy skip (half the rows belong to existing customers)
//   BM_CliImport/floor         the same command with a one-row workbook on the same store: opening
//       and saving the store (password checks, decryption, integrity check, backup, encryption)
//       with next to nothing read or imported
//   BM_ReadWorkbook            reading the 10 000-row workbook in this process
//   BM_ImportRun/large_store   the import run alone (lookups, decisions, inserts, one commit) on a
//       plain copy of the 100 000-customer database
//   BM_CliImport/empty_store   a 100 000-row workbook into a store without customers
//   BM_ImportRun/empty_store   its import run alone
//   BM_ImportRun/update        the large-store run with "Excelの値で更新" for every duplicate
//       (5 000 updates, 5 000 inserts), without the import history
//   BM_ImportRun/update_recorded   the same, recorded in the import history (its cost is the
//       ratio printed at the end)
//   BM_ImportRevert            reverting a recorded import of 10 000 new customers and 5 000
//       updates of the 100 000 (the import itself untimed)
//
// Every command-line run starts from the same store; its peak resident memory is the counter
// peak_MiB, its user + system CPU time cpu_s. At the end the cost beyond reading the file and
// opening/saving the store is printed, in wall and in CPU time: large_store − floor − reading.
//
//   ./build-release/bench/bench_import
//
// With KELVORA_BENCH_SMOKE=1: 1 000 customers, 100 and 1 000 rows, one run each and a fast
// password record, so that it finishes in seconds.
#include "BenchSmoke.h"
#include "ProcessStatus.h"
#include "SyntheticCustomers.h"

#include "config/BusinessTemplates.h"
#include "io/FixedDuplicatePolicy.h"
#include "io/ImportJournal.h"
#include "io/ImportMapping.h"
#include "io/ImportRevert.h"
#include "io/ImportRun.h"
#include "io/SpreadsheetReaders.h"
#include "security/AuthRecord.h"
#include "shell/Clock.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/Database.h"
#include "storage/Storage.h"
#include "storage/SyncedFolder.h"

#include "ScriptedDialogs.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

using namespace kelvora;

namespace {

const QString kPassword = QStringLiteral("ベンチマーク用パスワード");
// Sixteen columns, as a customer list kept in Excel has them: Japanese text, three dates, two phones.
const QStringList kHeadings = {"氏名",   "フリガナ", "自宅電話", "携帯電話", "メールアドレス", "生年月日",
                               "住所",   "備考",     "顧客区分", "会社名",   "郵便番号",       "入会日",
                               "コース", "状態",     "次回連絡日", "次回連絡内容"};
// The columns of kHeadings in the database, in that order.
const char* const kColumns =
    "name, kana, phone_home, phone_mobile, email, birthdate, address, memo, customer_type, company, postal_code, "
    "join_date, course, status, next_contact_date, next_contact_note";

// ---------------------------------------------------------------------------------------------
// Files

void append_xml_text(std::string& out, const QString& text) {
    for (const char c : text.toStdString()) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
}

std::string column_letters(int column) {
    std::string letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), char('A' + (n - 1) % 26));
    return letters;
}

// A one-sheet workbook with inline strings.
bool write_workbook(const QString& path, const QList<QStringList>& rows) {
    std::string sheet = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const std::string number = std::to_string(r + 1);
        sheet += "<row r=\"" + number + "\">";
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            sheet += "<c r=\"" + column_letters(int(c)) + number + "\" t=\"inlineStr\"><is><t>";
            append_xml_text(sheet, rows[r][c]);
            sheet += "</t></is></c>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    const std::string workbook =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<sheets><sheet name="顧客一覧" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    const std::string rels =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" )"
        R"(Target="worksheets/sheet1.xml"/></Relationships>)";
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) return false;
    for (const auto& [name, content] : std::vector<std::pair<const char*, const std::string*>>{
             {"xl/workbook.xml", &workbook}, {"xl/_rels/workbook.xml.rels", &rels}, {"xl/worksheets/sheet1.xml", &sheet}}) {
        zip_source_t* source = zip_source_buffer(archive, content->data(), content->size(), 0);
        if (!source || zip_file_add(archive, name, source, 0) < 0) {
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

QStringList new_customer_row(int i) {
    static const QStringList types = {"受講生", "ホームページ制作", "チラシ・印刷物", "PCサポート", "その他"};
    static const QStringList courses = {"パソコン基礎", "エクセル中級", "ワード入門", "ホームページ作成", "スマホ相談"};
    static const QStringList statuses = {"継続", "受講中", "制作中", "完了", "休会"};
    return {QStringLiteral("取込 太郎%1").arg(i),
            QStringLiteral("とりこみ たろう"),
            QStringLiteral("06-%1-%2").arg(1000 + i / 10000).arg(i % 10000, 4, 10, QLatin1Char('0')),
            QStringLiteral("070-%1-%2").arg(2000 + i / 10000).arg(i % 10000, 4, 10, QLatin1Char('0')),
            QStringLiteral("import%1@example.jp").arg(i),
            QStringLiteral("1990/%1/%2").arg(1 + i % 12).arg(1 + i % 28),
            QStringLiteral("大阪府大阪市北区梅田%1-%2").arg(1 + i % 9).arg(1 + i % 30),
            i % 4 == 0 ? QStringLiteral("紹介あり。平日夜の連絡を希望") : QString(),
            types[i % types.size()],
            i % 3 == 0 ? QStringLiteral("株式会社とりこみ商事%1").arg(i % 100) : QString(),
            QStringLiteral("530-%1").arg(i % 10000, 4, 10, QLatin1Char('0')),
            QStringLiteral("2024/%1/%2").arg(1 + i % 12).arg(1 + i % 28),
            courses[i % courses.size()],
            statuses[i % statuses.size()],
            QStringLiteral("2027-%1-%2").arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0')),
            QStringLiteral("次回レッスンの日程を電話で確認")};
}

// ---------------------------------------------------------------------------------------------
// The command line as a child process

struct ChildRun {
    double seconds = 0;
    double cpu_seconds = 0;  // user + system: what a busy machine does not inflate
    double peak_mib = 0;
    std::string output;
};

// Nothing when the command could not be run or failed; then `state` has been failed with why.
std::optional<ChildRun> run_cli(benchmark::State& state, const QStringList& arguments, const QString& log) {
    std::vector<std::string> argv{KELVORA_CLI};
    for (const QString& arg : arguments)
        argv.push_back(arg.toStdString());
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    const std::string log_path = QFile::encodeName(log).toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ChildRun run;
    int status = 0;
    rusage usage{};
    // The child's own high-water mark, read while it runs: the rusage figure would also count
    // this large process, which the child shares until its exec.
    qint64 peak_kib = 0;
    pid_t waited = 0;
    while (spawned == 0 && (waited = wait4(pid, &status, WNOHANG, &usage)) == 0) {
        peak_kib = std::max(peak_kib, bench::status_kib("VmHWM", pid));
        usleep(2000);
    }
    if (spawned != 0 || waited < 0) {
        bench::fail(state, QStringLiteral("cannot run %1").arg(QString::fromLocal8Bit(args[0])));
        return std::nullopt;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peak_mib = double(peak_kib) / 1024.0;
    run.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    QFile out(log);
    if (out.open(QIODevice::ReadOnly)) run.output = out.readAll().toStdString();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        bench::fail(state, QStringLiteral("kelvora-cli import failed:\n") + QString::fromStdString(run.output));
        return std::nullopt;
    }
    return run;
}

// ---------------------------------------------------------------------------------------------
// Set-up: an application data folder, a synced folder with two stores to start from, workbooks.

struct Workload {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    ConfigDoc config = business_template_config(QStringLiteral("general"));
    QString store;          // the synced folder's store, replaced before each run
    QString large_store;    // pristine copies
    QString empty_store;
    QString large_db;       // plain copies for the in-process runs
    QString empty_db;
    QString book_large;     // rows into the large store
    QString book_one;       // the floor
    QString book_empty;     // rows into the empty store
    int customers = 0;
    int duplicates_in_book = 0;
    // The workbook rows of existing customers; the revert's file adds twice as many new ones.
    QList<QStringList> existing_rows;
    std::map<std::string, std::string> first_output;

    Workload(int customer_count, int rows_large, int rows_empty, int iterations) : customers(customer_count) {
        QDir().mkpath(APP_DIR());
        test::write_file(SETTINGS_FILE(), R"({"business_template": "general"})");
        qputenv("KELVORA_PASSWORD", kPassword.toUtf8());
        Settings settings = load_settings();
        const AuthRecord record = make_auth_data(kPassword, std::nullopt, true, iterations);
        const QString work = env.path(QStringLiteral("work"));
        QDir().mkpath(work);

        QList<QStringList> existing;
        for (int pass = 0; pass < 2; ++pass) {
            Storage storage(settings, dialogs);
            if (pass == 0) storage.save_auth(record);
            storage.startup_sync(kPassword, record);
            storage.open();
            Database& db = *storage.conn();
            if (pass == 0) {
                demo::SyntheticOptions options;
                options.customers = customer_count;
                options.seed = 14;
                demo::add_synthetic_customers(db, config, options);
                // Every 20th customer comes back in the workbook, as typed in another list.
                Statement st = db.prepare(std::string("SELECT ") + kColumns +
                                          " FROM students WHERE id % 20 = 0 ORDER BY id");
                while (st.step() && existing.size() < rows_large / 2) {
                    QStringList row;
                    for (int column = 0; column < kHeadings.size(); ++column)
                        row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), column)));
                    row[7] = QStringLiteral("再掲");
                    existing << row;
                }
            }
            db.commit();
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
            QFile::copy(LOCAL_DB(), QDir(work).filePath(pass == 0 ? "large.db" : "empty.db"));
            storage.backup_and_sync(kPassword, record);
            store = storage.remote_enc();
            const QString copy = QDir(work).filePath(pass == 0 ? "large.enc" : "empty.enc");
            QFile::copy(store, copy);
            if (pass == 0) {
                // The second store starts from nothing.
                QFile::remove(store);
            }
        }
        large_store = QDir(work).filePath("large.enc");
        empty_store = QDir(work).filePath("empty.enc");
        large_db = QDir(work).filePath("large.db");
        empty_db = QDir(work).filePath("empty.db");
        duplicates_in_book = int(existing.size());
        existing_rows = existing;

        QList<QStringList> rows{kHeadings};
        for (int i = 0; i < rows_large; ++i)
            rows << (i % 2 == 0 && i / 2 < existing.size() ? existing[i / 2] : new_customer_row(i));
        book_large = env.path(QStringLiteral("顧客一覧_%1行.xlsx").arg(rows_large));
        QList<QStringList> one{kHeadings, new_customer_row(0)};
        book_one = env.path(QStringLiteral("顧客一覧_1行.xlsx"));
        QList<QStringList> many{kHeadings};
        for (int i = 0; i < rows_empty; ++i)
            many << new_customer_row(i);
        book_empty = env.path(QStringLiteral("顧客一覧_%1行.xlsx").arg(rows_empty));
        if (!write_workbook(book_large, rows) || !write_workbook(book_one, one) || !write_workbook(book_empty, many))
            bench::abort_setup(QStringLiteral("cannot write the workbooks"));
    }

    // The synced folder as the chosen store left it: no newer store, no backups of earlier runs.
    bool restore(const QString& pristine) const {
        QFile::remove(store);
        if (!QFile::copy(pristine, store)) return false;
        QDir(SyncedFolder(QFileInfo(store).absolutePath()).backup_dir).removeRecursively();
        return true;
    }
};

std::unique_ptr<Workload> workload;
std::map<std::string, double> medians;
std::map<std::string, double> cpu_medians;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double cpu_now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_CliImport(benchmark::State& state, const char* name, int which) {
    const QString pristine = which == 2 ? workload->empty_store : workload->large_store;
    const QString book = which == 0 ? workload->book_large : which == 1 ? workload->book_one : workload->book_empty;
    double peak = 0;
    std::vector<double> seconds;
    std::vector<double> cpu;
    for (auto _ : state) {
        if (!workload->restore(pristine)) {
            bench::fail(state, QStringLiteral("cannot restore the store"));
            return;
        }
        const std::optional<ChildRun> run = run_cli(state, {"import", book, "--json"}, workload->env.path("cli.log"));
        if (!run) return;
        state.SetIterationTime(run->seconds);
        seconds.push_back(run->seconds);
        cpu.push_back(run->cpu_seconds);
        peak = std::max(peak, run->peak_mib);
        workload->first_output.try_emplace(name, run->output);
    }
    medians[name] = median(seconds);
    cpu_medians[name] = median(cpu);
    state.counters["peak_MiB"] = peak;
    state.counters["cpu_s"] = cpu_medians[name];
}

void BM_ReadWorkbook(benchmark::State& state) {
    std::vector<double> seconds;
    std::vector<double> cpu;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = cpu_now();
        const CompactTable table = read_excel_or_csv_compact(workload->book_large);
        benchmark::DoNotOptimize(table.row_count());
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(cpu_now() - cpu_start);
    }
    medians["read"] = median(seconds);
    cpu_medians["read"] = median(cpu);
}

// A plain copy of the chosen database, opened as the application opens it.
std::unique_ptr<Database> fresh_copy(bool large) {
    const QString plain = workload->env.path(QStringLiteral("run.db"));
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(plain + QLatin1String(suffix));
    QFile::copy(large ? workload->large_db : workload->empty_db, plain);
    auto db = std::make_unique<Database>(plain);
    db->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -65536; "
             "PRAGMA foreign_keys = ON");
    return db;
}

void BM_ImportRun(benchmark::State& state, const char* name, bool large, DuplicateAction policy, bool record) {
    const CompactTable table = read_excel_or_csv_compact(large ? workload->book_large : workload->book_empty);
    const std::vector<ConfigDoc> targets = import_targets(workload->config);
    if (const QStringList mapped = mapped_keys(targets, preset_mapping(targets, table.headers()));
        mapped.size() != kHeadings.size()) {
        bench::fail(state, QStringLiteral("only these columns are imported: ") + mapped.join(u','));
        return;
    }
    std::vector<double> seconds;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = fresh_copy(large);
        ImportOptions options;
        options.mapping = preset_mapping(import_targets(workload->config), table.headers());
        FixedDuplicatePolicy decider(policy);
        ImportRun run(*db, workload->config, table, options, decider, now_iso_seconds());
        ImportJournal journal(*db, QStringLiteral("bench.xlsx"));
        if (record) run.set_journal(&journal);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const std::optional<ImportCounts> counts = run.run();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(counts);
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
        if (!counts) {
            bench::fail(state, QStringLiteral("the import run did not finish"));
            return;
        }
        state.counters["imported"] = counts->imported;
        state.counters["updated"] = counts->updated;
        state.counters["skipped"] = counts->skipped;
    }
    medians[std::string("run_") + name] = median(seconds);
}

void BM_ImportRevert(benchmark::State& state) {
    QList<QStringList> rows{kHeadings};
    const qsizetype updates = workload->existing_rows.size();
    for (qsizetype i = 0; i < updates * 3; ++i)
        rows << (i % 3 == 0 ? workload->existing_rows[i / 3] : new_customer_row(int(i)));
    const CompactTable table = CompactTable::from_rows(rows.takeFirst(), rows);
    for (auto _ : state) {
        state.PauseTiming();
        auto db = fresh_copy(true);
        ImportOptions options;
        options.mapping = preset_mapping(import_targets(workload->config), table.headers());
        FixedDuplicatePolicy update(DuplicateAction::UpdateExcel);
        ImportRun run(*db, workload->config, table, options, update, now_iso_seconds());
        ImportJournal journal(*db, QStringLiteral("bench.xlsx"));
        run.set_journal(&journal);
        const std::optional<ImportCounts> counts = run.run();
        state.ResumeTiming();
        const RevertOutcome outcome = ImportRevert(*db, journal.id()).run();
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
        state.counters["deleted"] = outcome.deleted;
        state.counters["restored"] = outcome.restored;
        state.counters["kept"] = double(outcome.kept.size());
        if (!counts || outcome.deleted != counts->imported || outcome.restored != counts->updated) {
            bench::fail(state, QStringLiteral("the revert did not undo the whole import"));
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    const int customers = bench::sized(100000, 1000);
    const int rows_large = bench::sized(10000, 100);
    const int rows_empty = bench::sized(100000, 1000);
    workload = bench::setup([&] {
        return std::make_unique<Workload>(customers, rows_large, rows_empty, bench::sized(PBKDF2_ITERATIONS, 1000));
    });
    if (workload->duplicates_in_book == 0 || !QFile::exists(workload->large_store) ||
        !QFile::exists(workload->empty_store))
        bench::abort_setup(QStringLiteral("no store or no existing customers for the workbook"));
    std::printf("%d customers; workbooks of %d rows (%d of existing customers), 1 row and %d rows; kelvora-cli %s\n",
                customers, rows_large, workload->duplicates_in_book, rows_empty, KELVORA_CLI);
    std::fflush(stdout);

    const benchmark::IterationCount runs = bench::iterations(3);
    benchmark::RegisterBenchmark("BM_CliImport/large_store", BM_CliImport, "large_store", 0)
        ->Iterations(runs)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CliImport/floor", BM_CliImport, "floor", 1)
        ->Iterations(runs)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ReadWorkbook", BM_ReadWorkbook)->Iterations(runs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ImportRun/large_store", BM_ImportRun, "large_store", true,
                                 DuplicateAction::Skip, false)
        ->Iterations(runs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ImportRun/update", BM_ImportRun, "update", true, DuplicateAction::UpdateExcel,
                                 false)
        ->Iterations(runs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ImportRun/update_recorded", BM_ImportRun, "update_recorded", true,
                                 DuplicateAction::UpdateExcel, true)
        ->Iterations(runs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ImportRevert", BM_ImportRevert)->Iterations(runs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CliImport/empty_store", BM_CliImport, "empty_store", 2)
        ->Iterations(runs)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ImportRun/empty_store", BM_ImportRun, "empty_store", false,
                                 DuplicateAction::Skip, false)
        ->Iterations(runs)->Unit(benchmark::kMillisecond);
    const int status = bench::run(argc, argv);

    for (const auto& [name, output] : workload->first_output)
        std::printf("\nkelvora-cli import (%s):\n%s", name.c_str(), output.c_str());
    if (medians.count("large_store") && medians.count("floor") && medians.count("read")) {
        std::printf("\n%d rows into %d customers beyond reading the file and opening/saving the store: "
                    "%.3f s (median %.3f − floor %.3f − reading %.3f)\n",
                    rows_large, customers, medians["large_store"] - medians["floor"] - medians["read"],
                    medians["large_store"], medians["floor"], medians["read"]);
        std::printf("the same in CPU time (user + system): %.3f s (%.3f − %.3f − %.3f)\n",
                    cpu_medians["large_store"] - cpu_medians["floor"] - cpu_medians["read"],
                    cpu_medians["large_store"], cpu_medians["floor"], cpu_medians["read"]);
    }
    if (medians.count("run_update") && medians.count("run_update_recorded")) {
        std::printf("import with the history / without: %.3f s / %.3f s = %.2fx\n", medians["run_update_recorded"],
                    medians["run_update"], medians["run_update_recorded"] / medians["run_update"]);
    }
    workload.reset();
    return status;
}
