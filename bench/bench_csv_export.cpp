// The CSV export of a large customer base, next to the sqlite3 shell dumping the same tables.
//
// 100 000 synthetic customers (custom values for a third of them) with about 300 000 history
// entries (0–2 per customer in each of contacts, lessons and payments) and about 33 000 image
// entries, in the application's working database. Each measurement runs in a forked child:
//   BM_CsvExport     write_csv_export of everything (five files, BOM, quoting, customer columns
//                    repeated on every history row), on a connection opened as the application
//                    opens it; the files written through temporary siblings and renamed
//   BM_Sqlite3Csv    `sqlite3 -csv -header` writing the five tables in the same orders to five
//                    files, one shell run
// Counters: peak_MB — the child's peak resident set (VmHWM; the export's child starts from a lean
// parent, the figure includes the opened connection and its page cache); cpu_ms — user + system
// time per run, which a busy machine does not inflate the way it does the wall time; files_MB —
// bytes written.
//
// KELVORA_BENCH_SMOKE=1 runs 1 000 customers once. A failed set-up (no sqlite3 shell, a generator
// or export error) is printed and ends the program with status 1.
#include "ProcessStatus.h"
#include "SyntheticCustomers.h"

#include "config/ConfigSanitizer.h"
#include "io/CsvExport.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/Database.h"
#include "storage/Storage.h"

#include "ScriptedDialogs.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvora;

namespace {

const char* const kConfig = R"({
  "custom_fields": [
    {"key": "custom_member_no", "label": "会員番号", "type": "text", "list": true},
    {"key": "custom_dm", "label": "DM可", "type": "checkbox"},
    {"key": "custom_visit", "label": "最終来店日", "type": "date"}
  ]
})";

bool smoke() {
    return qEnvironmentVariable("KELVORA_BENCH_SMOKE") == QLatin1String("1");
}

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "bench_csv_export: %s\n", why.toLocal8Bit().constData());
    std::exit(1);
}

ConfigDoc config() {
    return sanitize_config(ConfigDoc::parse(kConfig));
}

struct Corpus {
    test::TestEnvironment env;
    QString out_dir = env.path("out");
    int customers = 0;
    qint64 history_entries = 0;
};

Corpus* corpus = nullptr;

// Runs `work` in a child; returns its exit status. Keeps the parent's heap free of what the
// child touched, so every measurement starts from the same lean process.
template <class Work>
int in_child(Work work) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) _exit(work());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void build_corpus(int customers) {
    corpus = new Corpus;
    corpus->customers = customers;
    QDir().mkpath(corpus->out_dir);
    const int rc = in_child([&] {
        try {
            test::ScriptedDialogs dialogs;
            Settings settings = load_settings();
            Storage storage(settings, dialogs);
            storage.open();
            demo::SyntheticOptions options;
            options.customers = customers;
            options.seed = 23;
            options.max_history = 2;
            demo::add_synthetic_customers(*storage.conn(), config(), options);
            storage.close();
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_csv_export: %s\n", e.what());
            return 1;
        }
    });
    if (rc != 0) fail(QStringLiteral("the synthetic database could not be made"));
    Database db(LOCAL_DB());
    corpus->history_entries = db.query_integer("SELECT (SELECT COUNT(*) FROM contacts) + "
                                               "(SELECT COUNT(*) FROM lessons) + (SELECT COUNT(*) FROM payments)");
}

qint64 folder_bytes(const QString& dir) {
    qint64 total = 0;
    for (const QFileInfo& file : QDir(dir).entryInfoList(QDir::Files))
        total += file.size();
    return total;
}

struct Measured {
    double seconds = 0;
    double cpu_seconds = 0;
    double peak_kib = 0;
    bool ok = false;
};

double cpu_seconds(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double own_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpu_seconds(usage);
}

void BM_CsvExport(benchmark::State& state) {
    const QString target = QDir(corpus->out_dir).filePath(QStringLiteral("export.csv"));
    double peak_kib = 0;
    double cpu = 0;
    for (auto _ : state) {
        int pipe_fd[2];
        if (pipe(pipe_fd) != 0) fail(QStringLiteral("pipe"));
        malloc_trim(0);
        in_child([&] {
            close(pipe_fd[0]);
            Measured m;
            try {
                test::ScriptedDialogs dialogs;
                Settings settings = load_settings();
                Storage storage(settings, dialogs);
                storage.open();
                const ConfigDoc doc = config();
                std::ofstream("/proc/self/clear_refs") << "5";
                const double cpu0 = own_cpu_seconds();
                const auto t0 = std::chrono::steady_clock::now();
                write_csv_export({*storage.conn(), doc, settings, storage.remote_dir()}, target);
                m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                m.cpu_seconds = own_cpu_seconds() - cpu0;
                m.peak_kib = double(bench::status_kib("VmHWM"));
                m.ok = true;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "bench_csv_export: %s\n", e.what());
            }
            (void)!write(pipe_fd[1], &m, sizeof m);
            return m.ok ? 0 : 1;
        });
        close(pipe_fd[1]);
        Measured m;
        if (read(pipe_fd[0], &m, sizeof m) != sizeof m) m = {};
        close(pipe_fd[0]);
        if (!m.ok) fail(QStringLiteral("the export failed"));
        state.SetIterationTime(m.seconds);
        peak_kib = std::max(peak_kib, m.peak_kib);
        cpu += m.cpu_seconds;
    }
    state.counters["peak_MB"] = peak_kib / 1024.0;
    state.counters["cpu_ms"] = cpu * 1000.0 / double(state.iterations());
    state.counters["files_MB"] = double(folder_bytes(corpus->out_dir)) / (1024.0 * 1024.0);
    state.counters["customers"] = corpus->customers;
    state.counters["history_entries"] = double(corpus->history_entries);
}

void BM_Sqlite3Csv(benchmark::State& state) {
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) fail(QStringLiteral("the sqlite3 shell is not on the PATH"));
    const QDir out(corpus->out_dir + QStringLiteral("/sqlite3"));
    QDir().mkpath(out.path());
    QStringList args{QStringLiteral("-csv"), QStringLiteral("-header"), LOCAL_DB()};
    const std::pair<const char*, const char*> tables[] = {
        {"students", "SELECT * FROM students ORDER BY kana, name;"},
        {"contacts", "SELECT * FROM contacts ORDER BY contact_date, id;"},
        {"lessons", "SELECT * FROM lessons ORDER BY lesson_date, id;"},
        {"payments", "SELECT * FROM payments ORDER BY payment_date, id;"},
        {"customer_images", "SELECT * FROM customer_images ORDER BY id;"}};
    for (const auto& [name, sql] : tables) {
        args << QStringLiteral(".once %1").arg(out.filePath(QString::fromLatin1(name) + QStringLiteral(".csv")))
             << QString::fromLatin1(sql);
    }
    std::vector<QByteArray> arg_bytes;
    std::vector<char*> argv;
    arg_bytes.push_back(QFile::encodeName(shell));
    for (const QString& a : args)
        arg_bytes.push_back(a.toUtf8());
    for (QByteArray& a : arg_bytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    double peak_kib = 0;
    double cpu = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(QStringLiteral("sqlite3 failed"));
        state.SetIterationTime(seconds);
        peak_kib = std::max(peak_kib, double(usage.ru_maxrss));
        cpu += cpu_seconds(usage);
    }
    state.counters["peak_MB"] = peak_kib / 1024.0;
    state.counters["cpu_ms"] = cpu * 1000.0 / double(state.iterations());
    state.counters["files_MB"] = double(folder_bytes(out.path())) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const bool quick = smoke();
    build_corpus(quick ? 1000 : 100000);
    const int iterations = quick ? 1 : 5;
    benchmark::RegisterBenchmark("BM_CsvExport", BM_CsvExport)
        ->Iterations(iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Sqlite3Csv", BM_Sqlite3Csv)
        ->Iterations(iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete corpus;
    return 0;
}
