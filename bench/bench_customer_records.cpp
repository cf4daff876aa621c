// Speed of the customer record commands on a large synthetic customer base: 100 000 customers
// (custom values for a third of them, up to three entries per history), or 1 000 with
// KELVORA_BENCH_SMOKE=1, which also runs every case once.
//   BM_FindDuplicates/<condition>/<reuse>  one lookup with the key of an existing customer (a
//       different one each time): condition 0 mobile phone, 1 e-mail, 2 name + birth date; reuse 0
//       prepares the statement per lookup as saving does, 1 keeps it as an import does
//   BM_SaveNewCustomer  App::_store_new_customer, everything after the form has closed: the
//       duplicate lookup (no candidate), the insert with custom values and its commit, the list
//       refresh that selects the new customer and redraws its details (each new customer is removed
//       again untimed)
//   BM_DeleteCustomer   App::delete_customer of a customer with 50 entries in each history (and 50
//       attachment rows without files): the question (answered), the cascading delete and its
//       commit, the detail pane cleared, the list refreshed
// Read the median rows. Before timing, SQLite's query plan of each lookup is printed.
#include "SyntheticCustomers.h"

#include "config/ConfigSanitizer.h"
#include "config/TemplateChoice.h"
#include "io/DuplicateFinder.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/CustomerFormRules.h"
#include "storage/Database.h"
#include "storage/Storage.h"
#include "ui/App.h"

#include "BenchSmoke.h"
#include "ScriptedDialogs.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QLabel>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace kelvora;

namespace {

const char* const kConfig = R"({
  "custom_fields": [
    {"key": "custom_member_no", "label": "会員番号", "type": "text", "list": true, "order": 15},
    {"key": "custom_points", "label": "ポイント", "type": "number"}
  ]
})";

struct Corpus {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    ConfigDoc config = sanitize_config(ConfigDoc::parse(kConfig));
    App* app = nullptr;
    // Keys of existing customers: mobile phone, e-mail, name + birth date.
    std::vector<StandardValues> phones, emails, births;

    explicit Corpus(int customers) {
        QDir().mkpath(APP_DIR());
        test::write_file(SETTINGS_FILE(), R"({"business_template": "general"})");
        test::write_file(APP_DIR() + QStringLiteral("/") + OUTSIDE_CONFIG_FILE_NAME, kConfig);
        {
            Settings settings = load_settings();
            Storage storage(settings, dialogs);
            storage.open();
            demo::SyntheticOptions options;
            options.customers = customers;
            options.seed = 12;
            demo::add_synthetic_customers(*storage.conn(), config, options);
            storage.close();
        }
        dialogs.answer_password_mode(PasswordModeChoice::WithoutPassword);
        app = App::create(dialogs);
        if (!app) return;
        Statement st = app->db()->prepare(
            "SELECT phone_mobile, email, name, birthdate FROM students WHERE id % 97 = 0 ORDER BY id");
        while (st.step()) {
            if (!st.text("phone_mobile").isEmpty())
                phones.push_back({{"phone_mobile", st.text("phone_mobile")}});
            if (!st.text("email").isEmpty()) emails.push_back({{"email", st.text("email")}});
            if (!st.text("birthdate").isEmpty())
                births.push_back({{"name", st.text("name")}, {"birthdate", st.text("birthdate")}});
        }
    }
    ~Corpus() {
        if (!app) return;
        app->closing = true;  // a benchmark folder is thrown away, not saved
        delete app;
    }
    const std::vector<StandardValues>& keys(int condition) const {
        return condition == 0 ? phones : condition == 1 ? emails : births;
    }
};

std::unique_ptr<Corpus> corpus;

void print_plan(const char* what, const StandardValues& data, std::optional<qint64> exclude = std::nullopt) {
    const DuplicateQuery query = duplicate_query(data, exclude);
    Statement st = corpus->app->db()->prepare("EXPLAIN QUERY PLAN " + query.sql);
    st.bind_all(query.params);
    std::printf("%s\n  %s\n", what, query.sql.c_str());
    while (st.step())
        std::printf("  plan: %s\n", st.text("detail").toUtf8().constData());
}

void BM_FindDuplicates(benchmark::State& state) {
    const std::vector<StandardValues>& keys = corpus->keys(int(state.range(0)));
    const bool reuse = state.range(1) != 0;
    Database& db = *corpus->app->db();
    DuplicateFinder finder(db);
    size_t next = 0;
    size_t found = 0;
    for (auto _ : state) {
        const StandardValues& data = keys[next++ % keys.size()];
        found += reuse ? finder.find(data).size() : find_duplicates(db, data).size();
    }
    state.counters["rows_per_lookup"] = double(found) / double(state.iterations());
}

StandardValues new_customer(const ConfigDoc& config, int serial) {
    StandardValues values = new_customer_values(config);
    values[QStringLiteral("name")] = QStringLiteral("ベンチ 顧客%1").arg(serial);
    values[QStringLiteral("phone_mobile")] = QStringLiteral("099-%1").arg(serial, 8, 10, QLatin1Char('0'));
    values[QStringLiteral("email")] = QStringLiteral("bench%1@example.invalid").arg(serial);
    values[QStringLiteral("birthdate")] = QStringLiteral("1990-01-01");
    return values;
}

void BM_SaveNewCustomer(benchmark::State& state) {
    App& app = *corpus->app;
    static int serial = 0;
    for (auto _ : state) {
        EnteredCustomer record;
        record.standard = new_customer(corpus->config, ++serial);
        record.custom_values = {{"custom_member_no", QStringLiteral("B%1").arg(serial)},
                                {"custom_points", "10"}};
        if (!app._store_new_customer(record) || app.header_name->text() != record.value("name")) {
            bench::fail(state, QStringLiteral("the new customer was not stored and shown"));
            return;
        }
        // Removed again untimed, so every save meets the same database.
        state.PauseTiming();
        QCoreApplication::processEvents();
        app.db()->execute("DELETE FROM students WHERE id=?", *app.selected_customer_id);
        app.db()->commit();
        state.ResumeTiming();
    }
}

void BM_DeleteCustomer(benchmark::State& state) {
    App& app = *corpus->app;
    static quint32 seed = 100;
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 id = demo::add_customer_with_history(*app.db(), corpus->config, 50, ++seed);
        app.selected_customer_id = id;
        app.refresh_customers();
        corpus->dialogs.answer_yes_no(true);
        state.ResumeTiming();
        app.delete_customer();
        state.PauseTiming();
        const bool gone =
            app.db()->query_integer("SELECT COUNT(*) FROM lessons WHERE student_id=?", id) == 0 &&
            !app.selected_customer_id;
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (!gone) {
            bench::fail(state, QStringLiteral("the customer was not deleted"));
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    const bool smoke = bench::smoke();
    const int customers = smoke ? 1000 : 100000;
    corpus = std::make_unique<Corpus>(customers);
    if (!corpus->app || corpus->phones.empty() || corpus->emails.empty() || corpus->births.empty()) {
        std::fprintf(stderr, "set-up failed: %s\n",
                     corpus->app ? "the synthetic customers have no keys to look up"
                                 : qPrintable(QStringLiteral("the window did not start; ") +
                                              corpus->dialogs.problems()));
        return 1;
    }
    std::printf("%d customers\n", customers);
    print_plan("mobile phone:", corpus->phones.front());
    print_plan("e-mail:", corpus->emails.front());
    print_plan("name + birth date:", corpus->births.front());
    StandardValues every = corpus->births.front();
    every.insert(corpus->phones.front());
    every.insert(corpus->emails.front());
    every[QStringLiteral("phone_home")] = QStringLiteral("03-0000-0000");
    print_plan("every condition, one customer left out (inline edit):", every, 42);
    std::fflush(stdout);

    const int lookups = smoke ? 1 : 2000;
    const int repetitions = smoke ? 1 : 9;
    for (int condition = 0; condition < 3; ++condition) {
        for (int reuse = 0; reuse < 2; ++reuse) {
            benchmark::RegisterBenchmark("BM_FindDuplicates", BM_FindDuplicates)
                ->Args({condition, reuse})
                ->Iterations(lookups)
                ->Repetitions(repetitions)
                ->ReportAggregatesOnly()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RegisterBenchmark("BM_SaveNewCustomer", BM_SaveNewCustomer)
        ->Iterations(smoke ? 1 : 20)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_DeleteCustomer", BM_DeleteCustomer)
        ->Iterations(smoke ? 1 : 5)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly()
        ->Unit(benchmark::kMillisecond);
    const int status = bench::run(argc, argv);
    corpus.reset();
    return status;
}
