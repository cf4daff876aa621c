// The close that merges this PC's changes with a store another PC wrote meanwhile, beside the plain
// close of the same data. 100 000 customers and about 300 000 history entries; each PC makes
// 1 000 changes (edits of customers, new entries, new customers, an overlap of 20 customers).
//   BM_CloseWithMerge = this run's integrity check, beside it: fingerprint + unwrap + decrypt the
//                       other store and the base (one core each) + compare both sides (customers
//                       on one core, histories on the other); then the other store's bytes as a backup
//                       + apply + integrity check of the result, beside it this PC's backup
//                       + encrypt the store + clean-up
//   BM_PlainClose     = the close without another PC's write (integrity check, backup + store)
//   BM_Merge          = the merge alone, as the close runs it but without this PC's own close work
//                       (its integrity check, backup and store): decrypt the other store and the
//                       base (one core each), compare, apply the presets, integrity check of the
//                       result; the counters give each step's mean seconds
// KELVORA_BENCH_SMOKE=1: 2 000 customers, 100 changes, a record with 1000 PBKDF2 iterations.
#include "config/ConfigDefaults.h"
#include "security/AuthRecord.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/Database.h"
#include "storage/EncryptedFile.h"
#include "storage/Storage.h"
#include "storage/StoreMerge.h"
#include "storage/StoreMergeDecider.h"

#include "BenchSmoke.h"
#include "ScriptedDialogs.h"
#include "SyntheticCustomers.h"
#include "TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <future>
#include <memory>

using namespace kelvora;

namespace {

const QString kPassword = QStringLiteral("ベンチマーク");

class TakePresets : public StoreMergeDecider {
  public:
    int asked = 0;
    std::optional<std::vector<MergeSide>> decide(const MergePlan& plan) override {
        ++asked;
        std::vector<MergeSide> out;
        for (const MergeConflict& c : plan.conflicts)
            out.push_back(c.preset);
        return out;
    }
};

// `changes` changes of one PC: half edits of customers, a quarter new entries, a quarter new
// customers; `offset` picks which customers.
void make_changes(Database& db, int changes, int offset, const QString& who) {
    const int customers = int(db.query_integer("SELECT max(id) FROM students"));
    db.begin();
    for (int i = 0; i < changes / 2; ++i) {
        // The first 20 customers edited are the same on both PCs: conflicts the presets decide.
        const qint64 id = 1 + ((i < 20 ? 0 : offset) + qint64(i) * 97) % customers;
        db.execute("UPDATE students SET memo = ?, updated_at = ? WHERE id = ?", who + QString::number(i),
                   QStringLiteral("2026-08-26T11:00:00"), id);
    }
    for (int i = 0; i < changes / 4; ++i) {
        db.execute("INSERT INTO lessons(student_id, lesson_date, subject, created_at) VALUES(?, '2026-08-26', ?, 't')",
                   1 + (offset + qint64(i) * 13) % customers, who);
    }
    for (int i = 0; i < changes - changes / 2 - changes / 4; ++i) {
        db.execute("INSERT INTO students(name, created_at, updated_at) VALUES(?, 't', 't')",
                   who + QStringLiteral("の新規") + QString::number(i));
    }
    db.commit();
}

struct Store {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    TakePresets decider;
    Settings settings = load_settings();
    std::unique_ptr<Storage> storage;
    AuthRecord record = make_auth_data(kPassword, std::nullopt, true, bench::sized(PBKDF2_ITERATIONS, 1000));
    int changes = bench::sized(1000, 100);
    QByteArray start_store;  // the common state
    QByteArray other_store;  // the other PC's store after its changes

    Store() {
        settings.set("keep_backups", Settings::Json(5));
        fresh();
        storage->startup_sync(kPassword, record);
        storage->open();
        demo::SyntheticOptions options;
        options.customers = bench::sized(100'000, 2'000);
        options.max_history = 2;  // one entry per history on average: three per customer
        demo::add_synthetic_customers(*storage->conn(), DEFAULT_CONFIG(), options);
        storage->backup_and_sync(kPassword, record);
        start_store = read(storage->remote_enc());

        const Fernet fernet = data_fernet(kPassword, record);
        const QString plain = env.path("other.db");
        decrypt_database_file(fernet, storage->remote_enc(), plain, plain + ".tmp");
        {
            Database db(plain);
            make_changes(db, changes, 7, QStringLiteral("別PC"));
        }
        const QString encrypted = env.path("other.enc");
        encrypt_file(fernet, plain, encrypted);
        other_store = read(encrypted);
    }

    static QByteArray read(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) bench::abort_setup(path);
        return f.readAll();
    }
    void write_store(const QByteArray& bytes) {
        QFile f(storage->remote_enc());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            bench::abort_setup(storage->remote_enc());
    }
    void fresh() {
        storage = std::make_unique<Storage>(settings, dialogs);
        storage->set_merge_decider(&decider);
    }

    // This PC started from the common state and made its changes.
    void this_pc_worked() {
        fresh();
        for (const QString& path : {LOCAL_DB(), UNSAVED_FLAG(), storage->remote_lock()})
            QFile::remove(path);
        write_store(start_store);
        storage->startup_sync(kPassword, record);
        storage->open();
        make_changes(*storage->conn(), changes, 0, QStringLiteral("このPC"));
    }
};

Store& store() {
    static const std::unique_ptr<Store> s = bench::setup([] { return std::make_unique<Store>(); });
    return *s;
}

void BM_CloseWithMerge(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state) {
        state.PauseTiming();
        s.this_pc_worked();
        s.write_store(s.other_store);
        const int asked = s.decider.asked;
        state.ResumeTiming();
        s.storage->backup_and_sync(kPassword, s.record);
        state.PauseTiming();
        if (s.decider.asked != asked + 1 || !s.dialogs.events().isEmpty() || QFile::exists(LOCAL_DB())) {
            bench::fail(state, QStringLiteral("the close did not merge"));
            break;
        }
        state.ResumeTiming();
    }
    state.counters["changes_per_side"] = s.changes;
}

void BM_PlainClose(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state) {
        state.PauseTiming();
        s.this_pc_worked();
        state.ResumeTiming();
        s.storage->backup_and_sync(kPassword, s.record);
    }
}

void BM_Merge(benchmark::State& state) {
    Store& s = store();
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> decrypt{}, compare{}, apply{}, check{};
    const Fernet fernet = data_fernet(kPassword, s.record);
    for (auto _ : state) {
        state.PauseTiming();
        s.this_pc_worked();
        s.write_store(s.other_store);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        std::future<void> base = std::async(std::launch::async, [&] {
            decrypt_scratch_database(fernet, STORE_BASE(), MERGE_BASE_DB());
        });
        decrypt_scratch_database(fernet, s.storage->remote_enc(), MERGE_OTHER_DB());
        base.get();
        const auto t1 = Clock::now();
        Clock::time_point t2;
        {
            Database merged(MERGE_OTHER_DB());
            merged.exec("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; PRAGMA foreign_keys = ON");
            StoreMerge merge(merged, MERGE_BASE_DB(), LOCAL_DB());
            t2 = Clock::now();
            std::vector<MergeSide> presets;
            for (const MergeConflict& c : merge.plan().conflicts)
                presets.push_back(c.preset);
            merge.apply(presets);
            merge.detach();
            merged.exec("PRAGMA journal_mode = DELETE");
        }
        const auto t3 = Clock::now();
        QString result;
        {
            Database merged(MERGE_OTHER_DB());
            merged.exec("PRAGMA mmap_size = 536870912; PRAGMA cache_size = -131072");
            result = merged.integrity_check();
        }
        const auto t4 = Clock::now();
        state.PauseTiming();
        decrypt += t1 - t0;
        compare += t2 - t1;
        apply += t3 - t2;
        check += t4 - t3;
        for (const QString& path : {MERGE_OTHER_DB(), MERGE_BASE_DB()})
            QFile::remove(path);
        if (result != QLatin1String("ok")) {
            bench::fail(state, QStringLiteral("the merged database failed its check: ") + result);
            break;
        }
        state.ResumeTiming();
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["decrypt_s"] = decrypt.count() / n;
    state.counters["compare_s"] = compare.count() / n;
    state.counters["apply_s"] = apply.count() / n;
    state.counters["check_s"] = check.count() / n;
}

}  // namespace

BENCHMARK(BM_CloseWithMerge)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3));
BENCHMARK(BM_PlainClose)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3));
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3));

int main(int argc, char** argv) {
    return bench::run(argc, argv);
}
