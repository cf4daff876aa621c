// Peak memory of encrypting and decrypting a 200 MB database file, against its size.
//
// Each measurement runs in a forked child that resets its peak resident set (/proc/self/clear_refs)
// before the operation, so the figure is what the operation itself adds. Counters: peak_MB (the
// added peak), ratio (peak / database size). Files live in the page cache, which is not counted.
//
// "stream" is what the program does (encrypt_file / decrypt_database_file, chunked); "whole"
// reads the file into memory and uses the in-memory calls, for comparison.
// KELVORA_BENCH_SMOKE=1: a 2 MB database.
#include "security/Fernet.h"
#include "storage/Database.h"
#include "storage/EncryptedFile.h"

#include "BenchSmoke.h"
#include "ProcessStatus.h"
#include "TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QRandomGenerator>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvora;

namespace {

const QByteArray kKey(32, '\x33');

// A database of about `mib` MiB: random text in rows, so that it neither compresses nor repeats.
void make_database(const QString& path, int mib) {
    Database db(path);
    db.exec(
        "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; CREATE TABLE t(id INTEGER PRIMARY KEY, v "
        "TEXT)");
    db.begin();
    QRandomGenerator gen(7);
    QByteArray row(900, Qt::Uninitialized);
    const qint64 rows = qint64(mib) * 1024 * 1024 / 1000;
    for (qint64 i = 0; i < rows; ++i) {
        for (char& c : row)
            c = char('a' + gen.bounded(26));
        db.execute("INSERT INTO t(v) VALUES(?)", QString::fromLatin1(row));
    }
    db.commit();
}

struct Files {
    test::TestEnvironment env;
    QString plain = env.path("plain.db");
    QString token = env.path("plain.enc");
    qint64 plain_size = 0;
    Files() {
        make_database(plain, bench::sized(200, 2));
        encrypt_file(Fernet(kKey), plain, token);
        plain_size = QFile(plain).size();
    }
};

Files& files() {
    static const std::unique_ptr<Files> f = bench::setup([] { return std::make_unique<Files>(); });
    return *f;
}

struct ChildResult {
    double peak_kib = -1;
    double seconds = 0;
};

// Runs `work` in a child and returns the peak it added to the resident set.
template <class Work>
ChildResult in_child(Work work) {
    malloc_trim(0);
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fd[0]);
        std::ofstream("/proc/self/clear_refs") << "5";
        const qint64 start_kib = bench::status_kib("VmRSS");
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const auto t1 = std::chrono::steady_clock::now();
        ChildResult r{double(bench::status_kib("VmHWM") - start_kib),
                      std::chrono::duration<double>(t1 - t0).count()};
        (void)!write(pipe_fd[1], &r, sizeof r);
        _exit(0);
    }
    close(pipe_fd[1]);
    ChildResult r;
    if (read(pipe_fd[0], &r, sizeof r) != sizeof r) r = {};
    close(pipe_fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r = {};
    return r;
}

void report(benchmark::State& state, const ChildResult& r) {
    if (r.peak_kib < 0) {
        bench::fail(state, QStringLiteral("the measuring child process failed"));
        return;
    }
    state.SetIterationTime(r.seconds);
    state.counters["peak_MB"] = r.peak_kib / 1024.0;
    state.counters["ratio"] = r.peak_kib * 1024.0 / double(files().plain_size);
    state.counters["db_MB"] = double(files().plain_size) / (1024.0 * 1024.0);
}

void BM_PeakMemory(benchmark::State& state, int mode) {
    Files& f = files();
    const QString out = f.env.path("out");
    for (auto _ : state) {
        const ChildResult r = in_child([&] {
            const Fernet fernet(kKey);
            switch (mode) {
                case 0:
                    encrypt_file(fernet, f.plain, out);
                    break;
                case 1:
                    decrypt_database_file(fernet, f.token, out, out + ".tmp");
                    break;
                case 2: {
                    QFile in(f.plain);
                    in.open(QIODevice::ReadOnly);
                    QFile o(out);
                    o.open(QIODevice::WriteOnly);
                    o.write(fernet.encrypt(in.readAll()));
                    break;
                }
                case 3: {
                    QFile in(f.token);
                    in.open(QIODevice::ReadOnly);
                    QFile o(out);
                    o.open(QIODevice::WriteOnly);
                    o.write(fernet.decrypt(in.readAll()));
                    break;
                }
            }
        });
        report(state, r);
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_PeakMemory, stream_encrypt_file_200MB, 0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, stream_decrypt_database_file_200MB, 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, whole_encrypt_200MB, 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, whole_decrypt_200MB, 3)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::run(argc, argv);
}
