// Cost of the stored-date pass at start-up: the once-per-database rewrite of the standard date
// columns, and the steady state afterwards (two app_meta reads).
// KELVORA_BENCH_SMOKE=1: 500 customers, one iteration.
#include "config/ConfigSanitizer.h"
#include "shell/Settings.h"
#include "shell/StoredDateNormalization.h"
#include "storage/Storage.h"
#include "storage/Transaction.h"

#include <memory>
#include <string>

#include "BenchSmoke.h"
#include "ScriptedDialogs.h"
#include "TestEnvironment.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace kelvora;

namespace {

// A Storage opened in a throw-away environment and seeded with customers whose three date columns
// hold mixed forms.
struct SeededDatabase {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    Settings settings = load_settings();
    Storage storage{settings, dialogs};

    explicit SeededDatabase(int customers) {
        storage.open();
        Transaction tx(*storage.conn());
        Statement insert = storage.conn()->prepare(
            "INSERT INTO students(name, birthdate, join_date, next_contact_date, created_at, updated_at) "
            "VALUES(?, ?, ?, ?, 't', 't')");
        // The forms are cycled, and each row's three columns start at offsets 0, 1 and 2: row 0
        // gets "366", "2001/2/3" and "2001年2月3日".
        const char* forms[] = {"366", "2001/2/3", "2001年2月3日", "2001-02-03", "不明", ""};
        for (int i = 0; i < customers; ++i) {
            // The prepared statement is reset and reused for every row.
            insert.reset();
            insert.bind_values(QStringLiteral("c%1").arg(i), forms[i % 6], forms[(i + 1) % 6],
                               forms[(i + 2) % 6]);
            insert.run();
        }
        tx.commit();
    }

    // Puts back the old forms, so that every run of the first pass has the same work to do.
    void forget_pass() {
        kelvora::Database& db = *storage.conn();
        // Deleting the stored_ meta keys makes the next pass treat the database as not yet
        // rewritten.
        db.execute("DELETE FROM app_meta WHERE meta_key LIKE 'stored_%'");
        const char* columns[] = {"birthdate", "join_date", "next_contact_date"};
        for (int c = 0; c < 3; ++c) {
            // CASE (id - 1 + c) % 6 restores the seeded values: when ids run from 1 without gaps,
            // row id holds forms[(id - 1 + c) % 6] in column c, as the inserts wrote it.
            db.execute(
                "UPDATE students SET " + std::string(columns[c]) +
                    " = CASE (id - 1 + ?) % 6 WHEN 0 THEN '366' WHEN 1 THEN '2001/2/3' "
                    "WHEN 2 THEN '2001年2月3日' WHEN 3 THEN '2001-02-03' WHEN 4 THEN '不明' ELSE '' END",
                c);
        }
        db.commit();
    }
};

void BM_FirstStandardPass(benchmark::State& state) {
    // Each argument gets its own fixture with that many rows, freed when the function returns.
    const auto db_owner = bench::setup([&] { return std::make_unique<SeededDatabase>(int(state.range(0))); });
    SeededDatabase& db = *db_owner;
    const ConfigDoc config = sanitize_config(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        db.forget_pass();
        state.ResumeTiming();
        normalize_stored_date_fields(db.storage, config);
    }
    // One item per customer per pass.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FirstStandardPass)
    ->Apply([](benchmark::internal::Benchmark* b) {
        // Smoke runs use one small database; measuring runs use two sizes to show the scaling.
        if (bench::smoke()) {
            b->Arg(500);
        } else {
            b->Arg(10000)->Arg(50000);
        }
    })
    ->Iterations(bench::iterations(3))
    ->Unit(benchmark::kMillisecond);

void BM_LaterStarts(benchmark::State& state) {
    const auto db_owner = bench::setup([&] { return std::make_unique<SeededDatabase>(int(state.range(0))); });
    SeededDatabase& db = *db_owner;
    const ConfigDoc config = sanitize_config(nullptr);
    // This first call does the rewrite outside the loop, so only the later, steady-state passes
    // are timed.
    normalize_stored_date_fields(db.storage, config);
    for (auto _ : state)
        normalize_stored_date_fields(db.storage, config);
}
BENCHMARK(BM_LaterStarts)->Arg(bench::sized(50000, 500))->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // A Qt application object exists for the whole run.
    QCoreApplication app(argc, argv);
    return bench::run(argc, argv);
}
