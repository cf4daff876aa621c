// startup_sync and backup_and_sync of a 20 MB store end to end, and the steps they are made of,
// measured on the same files so that the split adds up:
//   startup_sync   = unwrap (one PBKDF2) + decrypt into kelvora.tmp (with fsync) + integrity check
//                    + rename + fingerprint + lock file and flag
//   backup_and_sync = commit + checkpoint + integrity check + close
//                    + fingerprint + 2 x (unwrap + encrypt with fsync and rename) + trim + fingerprint
// KELVORA_BENCH_SMOKE=1: a 1 MB store, a record with 1000 PBKDF2 iterations, one short round each.
#include "security/AuthRecord.h"
#include "shell/Locations.h"
#include "shell/PathUtils.h"
#include "shell/Settings.h"
#include "storage/Database.h"
#include "storage/EncryptedFile.h"
#include "storage/Storage.h"

#include "BenchSmoke.h"
#include "ScriptedDialogs.h"
#include "SyntheticCustomers.h"
#include "TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

#include <memory>

using namespace kelvora;

namespace {

const QString kPassword = QStringLiteral("ベンチマーク");

// Every benchmark here shares this one fixture, so the end-to-end runs and the single steps read
// and write the same store and the same files.
struct Store {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    Settings settings = load_settings();
    // A new Storage replaces this one in closed(), so each timed start-up begins with a fresh
    // object.
    std::unique_ptr<Storage> storage = std::make_unique<Storage>(settings, dialogs);
    // The real iteration count when measuring.
    AuthRecord record = make_auth_data(kPassword, std::nullopt, true, bench::sized(PBKDF2_ITERATIONS, 1000));
    // The size in bytes of the decrypted database. It is the basis of the bytes-processed and
    // db_MB counters.
    qint64 db_size = 0;

    // The order matters: startup_sync comes before open, and backup_and_sync then writes the
    // encrypted store that every later benchmark reads through remote_enc().
    Store() {
        // A 20 MiB customer database with the real schema.
        storage->startup_sync(kPassword, record);
        storage->open();
        Database& db = *storage->conn();
        db_size = demo::fill_to_size(db, bench::sized(20, 1) * 1024 * 1024, 11);
        storage->backup_and_sync(kPassword, record);
        // The figure returned by fill_to_size is replaced by the size a real decrypt produces. The
        // counters then match the bytes the steps actually handle.
        db_size = decrypted_size();
    }

    // Decrypts the store into a scratch file, takes its size and removes the file again. The
    // ".tmp" path is decrypt_database_file's fourth argument.
    qint64 decrypted_size() {
        const QString out = env.path("size.db");
        decrypt_database_file(data_fernet(kPassword, record), storage->remote_enc(), out, out + ".tmp");
        const qint64 size = QFile(out).size();
        QFile::remove(out);
        return size;
    }

    // The state after a normal close: only the synced folder holds the data.
    void closed() {
        // The new Storage is made first because remote_lock() is asked of it.
        storage = std::make_unique<Storage>(settings, dialogs);
        for (const QString& path : {LOCAL_DB(), UNSAVED_FLAG(), storage->remote_lock()})
            QFile::remove(path);
    }
};

// Built on the first call and kept until the program ends.
Store& store() {
    static const std::unique_ptr<Store> s = bench::setup([] { return std::make_unique<Store>(); });
    return *s;
}

// The throughput counters. For example, 5 iterations over a 20 MiB store report 100 MiB processed.
void sized(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * store().db_size);
    state.counters["db_MB"] = double(store().db_size) / (1024.0 * 1024.0);
}

void BM_StartupSync(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state) {
        state.PauseTiming();
        // Restoring the closed state is left out of the timing, so only startup_sync is measured.
        s.closed();
        state.ResumeTiming();
        s.storage->startup_sync(kPassword, s.record);
    }
    sized(state);
}

void BM_BackupAndSync(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state) {
        state.PauseTiming();
        s.closed();
        // Open the store and touch every 50th customer, so the timed close has a change to commit
        // and write.
        s.storage->startup_sync(kPassword, s.record);
        s.storage->open();
        s.storage->conn()->execute("UPDATE students SET memo = memo || '.' WHERE id % 50 = 0");
        state.ResumeTiming();
        s.storage->backup_and_sync(kPassword, s.record);
    }
    sized(state);
}

// The steps.

void BM_Step_Pbkdf2(benchmark::State& state) {
    // A fixed salt gives every iteration the same input. DoNotOptimize keeps the derived bytes
    // from being discarded.
    const QString salt = QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZg==");
    for (auto _ : state)
        benchmark::DoNotOptimize(derive_key_bytes(kPassword, salt).data());
}

void BM_Step_Unwrap(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state)
        benchmark::DoNotOptimize(data_fernet(kPassword, s.record));
}

void BM_Step_DecryptToFile(benchmark::State& state) {
    Store& s = store();
    const Fernet fernet = data_fernet(kPassword, s.record);
    const QString out = s.env.path("step.db");
    for (auto _ : state) {
        // Both files are reopened on each pass, so the input starts at its beginning and Truncate
        // empties the output.
        QFile in(s.storage->remote_enc());
        in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QFile o(out);
        o.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        // Only the stream call is timed here, without the file handling that decrypt_database_file
        // adds around it.
        fernet.decrypt_stream(in, o);
    }
    sized(state);
}

void BM_Step_EncryptFile(benchmark::State& state) {
    Store& s = store();
    const Fernet fernet = data_fernet(kPassword, s.record);
    const QString plain = s.env.path("plain.db");
    // The plaintext is made once before the loop; each iteration then overwrites the same output
    // file.
    decrypt_database_file(fernet, s.storage->remote_enc(), plain, plain + ".tmp");
    const QString out = s.env.path("step.enc");
    for (auto _ : state)
        encrypt_file(fernet, plain, out);  // with fsync and rename
    sized(state);
}

void BM_Step_IntegrityCheck(benchmark::State& state) {
    Store& s = store();
    const QString plain = s.env.path("plain.db");
    // Reuses plain.db when BM_Step_EncryptFile has already made it.
    if (!QFile::exists(plain)) {
        decrypt_database_file(data_fernet(kPassword, s.record), s.storage->remote_enc(), plain,
                              plain + ".tmp");
    }
    for (auto _ : state) {
        // The database is opened anew on each pass, so the open counts toward the check.
        Database db(plain);
        benchmark::DoNotOptimize(db.integrity_check());
    }
    sized(state);
}

void BM_Step_CommitAndCheckpoint(benchmark::State& state) {
    Store& s = store();
    // Reopens the store so that there is a live connection. Only commit and checkpoint are timed;
    // the update runs while timing is paused.
    s.closed();
    s.storage->startup_sync(kPassword, s.record);
    s.storage->open();
    Database& db = *s.storage->conn();
    for (auto _ : state) {
        state.PauseTiming();
        db.execute("UPDATE students SET memo = memo || '.' WHERE id % 50 = 0");
        state.ResumeTiming();
        db.commit();
        db.exec("PRAGMA wal_checkpoint(FULL)");
    }
    // Closes the store and restores the closed state, so that later benchmarks see the same files.
    s.storage->close();
    s.closed();
}

void BM_Step_Fingerprint(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state)
        benchmark::DoNotOptimize(file_fingerprint(s.storage->remote_enc()));
    sized(state);
}

}  // namespace

// The end-to-end runs get a fixed count from bench::iterations; the steps let the library choose.
BENCHMARK(BM_StartupSync)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(5));
BENCHMARK(BM_BackupAndSync)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(5));
BENCHMARK(BM_Step_Pbkdf2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_Unwrap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_DecryptToFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_EncryptFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_IntegrityCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_CommitAndCheckpoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_Fingerprint)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::run(argc, argv);
}
