// Opening a database written by the oldest version: the sixteen added columns, the payment
// direction and the one-pass legacy cleanup over every customer.
// KELVORA_BENCH_SMOKE=1: 1000 customers, one iteration.
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/Storage.h"

#include "BenchSmoke.h"
#include "ScriptedDialogs.h"
#include "TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

using namespace kelvora;

namespace {

// Builds a database in the old two-table schema, with one student and one payment per customer.
// Phones cycle by i % 3: i = 3 gives full-width "０９０－0003－3", i = 1 gives "03-1-1", and i = 2
// leaves the phone empty. Emails carry spaces around them and mixed case. Amounts are (i % 5 − 2)
// × 1000, so i = 1 gives −1000 and i = 4 gives 2000.
QString make_legacy_template(const QString& path, int customers) {
    Database db(path);
    db.exec(R"SQL(
CREATE TABLE students (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, kana TEXT, phone TEXT,
    email TEXT, address TEXT, birthdate TEXT, join_date TEXT, course TEXT, status TEXT DEFAULT '継続',
    memo TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE payments (id INTEGER PRIMARY KEY AUTOINCREMENT, student_id INTEGER NOT NULL,
    payment_date TEXT NOT NULL, amount INTEGER NOT NULL DEFAULT 0, category TEXT, method TEXT, memo TEXT,
    created_at TEXT NOT NULL);
)SQL");
    // One transaction around every insert, so the rows are committed together rather than one by
    // one.
    db.begin();
    auto insert = db.prepare(
        "INSERT INTO students(name, kana, phone, email, address, created_at, updated_at) "
        "VALUES(?, ?, ?, ?, ?, '2020-01-01T00:00:00', '2020-01-01T00:00:00')");
    auto pay = db.prepare(
        "INSERT INTO payments(student_id, payment_date, amount, created_at) VALUES(?, '2020-01-01', ?, 't')");
    for (int i = 1; i <= customers; ++i) {
        const QString phone =
            (i % 3 == 0) ? QStringLiteral("０９０－%1－%2").arg(i % 10000, 4, 10, QChar(u'0')).arg(i % 7919)
            : (i % 3 == 1) ? QStringLiteral("03-%1-%2").arg(i % 10000).arg(i % 7919)
                           : QString();
        // Both statements are reused on every round, so each is reset before the next customer's
        // values are bound.
        insert.reset();
        insert.bind_values(QStringLiteral("山田　太郎%1").arg(i), QStringLiteral("やまだ たろう"), phone,
                           QStringLiteral(" User%1@Example.JP ").arg(i),
                           QStringLiteral("東京都新宿区西新宿%1").arg(i));
        insert.run();
        pay.reset();
        pay.bind_values(qint64(i), qint64((i % 5 - 2) * 1000));
        pay.run();
    }
    db.commit();
    return path;
}

// The template is built once. Each iteration copies it over LOCAL_DB, so every timed open starts
// from the unmigrated file. Only open() is timed.
void BM_OpenLegacy(benchmark::State& state) {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    Settings settings = load_settings();
    const int customers = int(state.range(0));
    const QString legacy =
        bench::setup([&] { return make_legacy_template(env.path("legacy.db"), customers); });
    for (auto _ : state) {
        state.PauseTiming();
        // The previous iteration's -wal and -shm files are removed too, or they would sit beside
        // the fresh copy as if they belonged to it.
        QFile::remove(LOCAL_DB());
        QFile::remove(LOCAL_DB() + "-wal");
        QFile::remove(LOCAL_DB() + "-shm");
        // A failed copy reports the failure and leaves the loop instead of timing an open with no
        // file.
        if (!QFile::copy(legacy, LOCAL_DB())) {
            bench::fail(state, QStringLiteral("cannot copy the legacy database to ") + LOCAL_DB());
            break;
        }
        Storage storage(settings, dialogs);
        state.ResumeTiming();
        storage.open();
        state.PauseTiming();
        storage.close();
        state.ResumeTiming();
    }
    state.counters["customers"] = customers;
}

// Reopening an already migrated database: what every later start pays.
void BM_OpenCurrent(benchmark::State& state) {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    Settings settings = load_settings();
    // Setup writes the template straight into LOCAL_DB and opens it once, so the migration is done
    // before timing. Each timed iteration then constructs, opens and closes the migrated file.
    bench::setup([&] {
        make_legacy_template(LOCAL_DB(), int(state.range(0)));
        Storage first(settings, dialogs);
        first.open();
        first.close();
        return 0;
    });
    for (auto _ : state) {
        Storage storage(settings, dialogs);
        storage.open();
        storage.close();
    }
}

}  // namespace

BENCHMARK(BM_OpenLegacy)
    ->Arg(bench::sized(100000, 1000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(5));
BENCHMARK(BM_OpenCurrent)->Arg(bench::sized(100000, 1000))->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::run(argc, argv);
}
