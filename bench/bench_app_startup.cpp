// The real start-up of the application on a 20 MB store protected by a password: App::create
// from the start of construction to the shown window, with scripted dialogs typing the right
// password at the login prompt. Against it, the floor that no start-up can go below:
//   floor = verify_password (one PBKDF2) + unwrap (one PBKDF2) + decrypt into kelvora.tmp
//           + integrity check + rename
// Run: ./build-release/bench/bench_app_startup  (offscreen unless QT_QPA_PLATFORM says otherwise)
// KELVORA_BENCH_SMOKE=1: a 1 MB store, records with 1000 PBKDF2 iterations, one iteration.
#include "config/BusinessTemplates.h"
#include "security/AuthRecord.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "shell/StoredDateNormalization.h"
#include "storage/Database.h"
#include "storage/EncryptedFile.h"
#include "storage/Storage.h"
#include "ui/App.h"

#include "BenchSmoke.h"
#include "ScriptedDialogs.h"
#include "SyntheticCustomers.h"
#include "TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <memory>

using namespace kelvora;

namespace {

const QString kPassword = QStringLiteral("ベンチマーク用パスワード");

struct Installation {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    // The real iteration count when measuring.
    AuthRecord record = make_auth_data(kPassword, std::nullopt, true, bench::sized(PBKDF2_ITERATIONS, 1000));
    QString store;
    qint64 db_size = 0;

    Installation() {
        Settings settings = load_settings();
        settings.set("business_template", QStringLiteral("general"));
        save_settings(settings);
        Storage storage(settings, dialogs);
        storage.save_auth(record);
        storage.startup_sync(kPassword, record);
        storage.open();
        Database& db = *storage.conn();
        db_size = demo::fill_to_size(db, bench::sized(20, 1) * 1024 * 1024, 7);
        // The stored-date pass of the first start has run, as in any store that has been used.
        normalize_stored_date_fields(storage, business_template_config(QStringLiteral("general")));
        storage.backup_and_sync(kPassword, record);
        store = storage.remote_enc();
    }

    // The state a normal close leaves: only the synced folder holds the data.
    void closed() const {
        for (const QString& path :
             {LOCAL_DB(), UNSAVED_FLAG(), QDir(env.synced_dir()).filePath("使用中.lock")})
            QFile::remove(path);
    }
};

Installation& installation() {
    static const std::unique_ptr<Installation> s =
        bench::setup([] { return std::make_unique<Installation>(); });
    return *s;
}

void sized(benchmark::State& state) {
    state.counters["db_MB"] = double(installation().db_size) / (1024.0 * 1024.0);
}

// The first start of the process pays for loading fonts and styles as a real start does; it is
// reported apart as first_ms.
void BM_AppStartup(benchmark::State& state) {
    Installation& s = installation();
    double first_ms = -1;
    for (auto _ : state) {
        state.PauseTiming();
        s.closed();
        s.dialogs.clear();
        s.dialogs.answer_password(kPassword);
        QElapsedTimer timer;
        state.ResumeTiming();
        timer.start();
        App* app = App::create(s.dialogs);
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        if (first_ms < 0) first_ms = elapsed;
        if (!app || !app->isVisible() || !s.dialogs.problems().isEmpty()) {
            const auto errors = s.dialogs.events_of(QStringLiteral("error"));
            bench::fail(state, QStringLiteral("start-up failed: ") +
                                   (errors.isEmpty() ? s.dialogs.problems() : errors.last().text));
            delete app;
            break;
        }
        delete app;
        state.ResumeTiming();
    }
    state.counters["first_ms"] = first_ms;
    sized(state);
}

void BM_Floor(benchmark::State& state) {
    Installation& s = installation();
    const QString target = s.env.path("floor.db");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
        if (!verify_password(kPassword, s.record)) {
            bench::fail(state, QStringLiteral("the password does not verify"));
            break;
        }
        decrypt_database_file(data_fernet(kPassword, s.record), s.store, target, target + ".tmp");
    }
    sized(state);
}

void BM_Pbkdf2(benchmark::State& state) {
    const QString salt = QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZg==");
    for (auto _ : state)
        benchmark::DoNotOptimize(derive_key_bytes(kPassword, salt).data());
}

}  // namespace

BENCHMARK(BM_AppStartup)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(5));
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(5));
BENCHMARK(BM_Pbkdf2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return bench::run(argc, argv);
}
