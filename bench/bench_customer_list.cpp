// Speed of the customer list and the detail pane on large synthetic customer bases, next to the
// same SQL timed in the sqlite3 shell on the same database.
//
// For 10 000 and 100 000 customers (custom values for a third of them, up to three entries per
// history; one customer with 50 entries in each history):
//   BM_RefreshCustomers/<n>/<case>  App::refresh_customers of page 0: count, page, custom values of
//                                   the page and the list filled
//   BM_Sqlite3Shell/<n>/<case>      the count and the page statement alone, each the median of 7
//                                   runs in one sqlite3 shell session (".timer on", same cache size)
//   BM_RefreshDetail/<n>            App::refresh_detail of the customer with 50 entries per history
// Cases: 0 default order, 1 two-character search "佐藤", 2 three-character search "佐々木",
// 3 phone-digit search "1234", 4 sorted by 状態 descending without a search. Read the median rows
// (repetitions). With a search the list makes one pass over the table instead of the two
// statements (see CustomerPage.cpp); the shell times the two statements as written.
// KELVORA_BENCH_SMOKE=1: 500 customers, one iteration.
#include "BenchSmoke.h"
#include "SyntheticCustomers.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "config/TemplateChoice.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/CustomerListQuery.h"
#include "storage/Database.h"
#include "storage/Storage.h"
#include "ui/App.h"

#include "ScriptedDialogs.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

using namespace kelvora;

namespace {

const char* const kSearches[] = {"", "佐藤", "佐々木", "1234", ""};

// Cases 0–3 in the default order; case 4 sorted by 状態 (descending) without a search.
void apply_case(App& app, int which) {
    app.search_var->setText(QString::fromUtf8(kSearches[which]));
    app.sort_field_key = which == 4 ? std::optional<QString>(QStringLiteral("status")) : std::nullopt;
    app.sort_desc = which == 4;
}

// The default document plus a member-number list column and a number field, so that the search
// looks into custom values and the list fetches them.
const char* const kConfig = R"({
  "custom_fields": [
    {"key": "custom_member_no", "label": "会員番号", "type": "text", "list": true, "order": 15},
    {"key": "custom_points", "label": "ポイント", "type": "number"}
  ]
})";

struct Corpus {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    App* app = nullptr;
    qint64 heavy = 0;

    explicit Corpus(int customers) {
        QDir().mkpath(APP_DIR());
        test::write_file(APP_DIR() + QStringLiteral("/") + OUTSIDE_CONFIG_FILE_NAME, kConfig);
        const ConfigDoc config = sanitize_config(ConfigDoc::parse(kConfig));
        {
            Settings settings = load_settings();
            Storage storage(settings, dialogs);
            storage.open();
            demo::SyntheticOptions options;
            options.customers = customers;
            options.seed = 11;
            demo::add_synthetic_customers(*storage.conn(), config, options);
            heavy = demo::add_customer_with_history(*storage.conn(), config, 50, 5);
            storage.close();
        }
        // A first run: the start-up mode is asked after the configuration, which the document fixes.
        dialogs.answer_password_mode(PasswordModeChoice::WithoutPassword);
        app = App::create(dialogs);
        if (!app) {
            const auto errors = dialogs.events_of(QStringLiteral("error"));
            bench::abort_setup(QStringLiteral("the application did not start: ") +
                               (errors.isEmpty() ? dialogs.problems() : errors.last().text));
        }
    }
    ~Corpus() {
        app->closing = true;  // a benchmark folder is thrown away, not saved
        delete app;
    }
};

// Built once per size and shared by the cases; released before the application object goes.
std::map<int, std::unique_ptr<Corpus>> corpora;

Corpus& corpus(int customers) {
    auto& slot = corpora[customers];
    if (!slot) slot = bench::setup([customers] { return std::make_unique<Corpus>(customers); });
    return *slot;
}

QString literal(const SqlValue& value) {
    if (const auto* i = std::get_if<qint64>(&value)) return QString::number(*i);
    if (const auto* s = std::get_if<QString>(&value))
        return u'\'' + QString(*s).replace(u'\'', QStringLiteral("''")) + u'\'';
    return QStringLiteral("NULL");
}

// The statement with its parameters written in, for the shell.
QString inline_params(QString sql, const SqlValues& params) {
    qsizetype at = 0;
    for (const SqlValue& value : params) {
        at = sql.indexOf(u'?', at);
        const QString text = literal(value);
        sql.replace(at, 1, text);
        at += text.size();
    }
    return sql;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_RefreshCustomers(benchmark::State& state) {
    Corpus& c = corpus(int(state.range(0)));
    apply_case(*c.app, int(state.range(1)));
    c.app->reset_and_refresh();
    for (auto _ : state) {
        c.app->reset_and_refresh();
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["total"] = double(c.app->total_count);
}

void BM_Sqlite3Shell(benchmark::State& state) {
    Corpus& c = corpus(int(state.range(0)));
    apply_case(*c.app, int(state.range(1)));
    const SqlClause where = c.app->_customer_where();
    const SqlClause order = c.app->_customer_order_by();
    SqlValues page_params = where.params;
    page_params.insert(page_params.end(), order.params.begin(), order.params.end());
    page_params.emplace_back(qint64(200));
    page_params.emplace_back(qint64(0));
    const QString count_sql =
        inline_params(QString::fromStdString("SELECT COUNT(*) FROM students" + where.sql), where.params);
    // The shell prints every row; counting them outside keeps the output small without changing
    // what the statement computes.
    const QString page_sql = inline_params(
        QString::fromStdString("SELECT * FROM students" + where.sql + order.sql + " LIMIT ? OFFSET ?"),
        page_params);
    QString script = QStringLiteral(".output /dev/null\nPRAGMA cache_size = -65536;\n.timer on\n");
    for (int i = 0; i < 7; ++i)
        script += count_sql + QStringLiteral(";\n") + page_sql + QStringLiteral(";\n");
    for (auto _ : state) {
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {c.app->db()->path()});
        shell.write(script.toUtf8());
        shell.closeWriteChannel();
        shell.waitForFinished(-1);
        const QString out = QString::fromUtf8(shell.readAllStandardOutput() + shell.readAllStandardError());
        static const QRegularExpression run_time(QStringLiteral("Run Time: real ([0-9.]+)"));
        std::vector<double> counts, pages;
        auto it = run_time.globalMatch(out);
        for (int i = 0; it.hasNext(); ++i)
            (i % 2 ? pages : counts).push_back(it.next().captured(1).toDouble());
        if (counts.size() != 7 || pages.size() != 7) {
            bench::fail(state, QStringLiteral("sqlite3 shell output not understood (is the sqlite3 shell "
                                              "installed?): ") +
                                   out.left(500));
            return;
        }
        state.SetIterationTime(median(counts) + median(pages));
        state.counters["count_ms"] = median(counts) * 1000;
        state.counters["page_ms"] = median(pages) * 1000;
    }
}

void BM_RefreshDetail(benchmark::State& state) {
    Corpus& c = corpus(int(state.range(0)));
    c.app->selected_customer_id = c.heavy;
    for (auto _ : state) {
        c.app->refresh_detail();
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

const std::vector<int>& sizes() {
    static const std::vector<int> n = bench::sized(std::vector<int>{10000, 100000}, std::vector<int>{500});
    return n;
}

void cases(benchmark::internal::Benchmark* b) {
    for (int n : sizes()) {
        for (int search = 0; search < 5; ++search)
            b->Args({n, search});
    }
}

BENCHMARK(BM_RefreshCustomers)
    ->Apply(cases)
    ->Iterations(bench::iterations(5))
    ->Repetitions(bench::repetitions(9))
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite3Shell)
    ->Apply(cases)
    ->Iterations(1)
    ->Repetitions(bench::repetitions(3))
    ->UseManualTime()
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshDetail)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int n : sizes())
            b->Arg(n);
    })
    ->Iterations(bench::iterations(10))
    ->Repetitions(bench::repetitions(9))
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int status = bench::run(argc, argv);
    corpora.clear();
    return status;
}
