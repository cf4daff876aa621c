// Speed of the customer list and the detail pane on large synthetic customer bases, next to the
// same SQL timed in the sqlite3 shell on the same database.
//
// For 10 000 and 100 000 customers (custom values for a third of them, up to three entries per
// history; one customer with 50 entries in each history):
//   BM_RefreshCustomers/<n>/<case>  App::refresh_customers of page 0: count, page, custom values of
//                                   the page and the list filled
//   BM_Sqlite3Shell/<n>/<case>      the count and the page statement alone, each the median of 7
//                                   runs in one sqlite3 shell session (".timer on", same cache size)
//   BM_SearchMatches/<n>/<case>/<way>  the search's matches in list order alone: way 0 one pass over
//                                   the table with SQLite's LIKE (the former way), way 1 the
//                                   in-memory copy; run them alternately with
//                                   --benchmark_enable_random_interleaving=true
//   BM_RefreshDetail/<n>            App::refresh_detail of the customer with 50 entries per history
//   BM_FirstSearch/<n>/<case>/<way> the first search after start-up, from a search copy made
//                                   afresh: way 0 once the copy and the list's orders read in the
//                                   background are finished (the refresh takes them over), way 1
//                                   typed right after the background read started (the database
//                                   answers); `copy_ms` is
//                                   the background read's wall time; case 4 (a sort without a
//                                   search) for the first sort after start-up
//   BM_HeaderClick/<n>/<case>/<way> the refresh after a click on the case's column heading
//                                   (App::sort_customers_by), the orders of the list's columns as
//                                   they stand then: way 0 read in the background after start-up,
//                                   way 1 right after a customer was edited (stale: read again in
//                                   the background meanwhile), way 2 once they are read again;
//                                   `orders_ms` is the background read of the copy and the orders
//   BM_ResidentSize/<n>             the resident size of the process (`rss_MB`, VmRSS) with the
//                                   customers open after a search and a sort; registered first, so
//                                   that no other corpus is in memory yet (what the generation of
//                                   the corpus left on the heap is counted too)
// Cases (kCases below): 0 default order, 1 two-character search "佐藤", 2 three-character search
// "佐々木", 3 phone-digit search "1234", 4 sorted by 状態 descending without a search, 5 ASCII in
// mixed case "eXcel", 6 "佐藤" of one customer type, 7 "佐藤" sorted by 状態 descending, 8 "佐々木"
// of one type sorted by the member-number column, 9 "1234" sorted by name; without a search: 10/11
// name ascending/descending, 12/13 次回連絡日 (a date), 14/15 the member-number column (a custom
// field), 16 状態 ascending, 17 one type sorted by mobile phone; with one: 18 "佐藤" by 次回連絡日
// descending, 19 "eXcel" by member number descending, 20 "1234" by type. Read the median
// rows (repetitions). The list's refreshes are timed with the background reading after start-up
// finished. Before timing a case, BM_RefreshCustomers checks that the list's count and page
// are those of the plain count and page statements.
// KELVORA_BENCH_SMOKE=1: 500 customers, one iteration.
#include "BenchSmoke.h"
#include "ProcessStatus.h"
#include "SyntheticCustomers.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "config/TemplateChoice.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/CustomerListOrders.h"
#include "storage/CustomerListQuery.h"
#include "storage/CustomerPage.h"
#include "storage/CustomerSearchIndex.h"
#include "storage/Database.h"
#include "storage/Storage.h"
#include "ui/App.h"

#include "ScriptedDialogs.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

using namespace kelvora;

namespace {

struct ListCase {
    const char* search;
    const char* type;  // "すべて" for every type
    const char* sort;  // nullptr for the default order
    bool desc;
};
const ListCase kCases[] = {
    {"", "すべて", nullptr, false},
    {"佐藤", "すべて", nullptr, false},
    {"佐々木", "すべて", nullptr, false},
    {"1234", "すべて", nullptr, false},
    {"", "すべて", "status", true},
    {"eXcel", "すべて", nullptr, false},
    {"佐藤", "受講生", nullptr, false},
    {"佐藤", "すべて", "status", true},
    {"佐々木", "受講生", "custom_member_no", false},
    {"1234", "すべて", "name", false},
    {"", "すべて", "name", false},
    {"", "すべて", "name", true},
    {"", "すべて", "next_contact_date", false},
    {"", "すべて", "next_contact_date", true},
    {"", "すべて", "custom_member_no", false},
    {"", "すべて", "custom_member_no", true},
    {"", "すべて", "status", false},
    {"", "受講生", "phone_mobile", false},
    {"佐藤", "すべて", "next_contact_date", true},
    {"eXcel", "すべて", "custom_member_no", true},
    {"1234", "すべて", "customer_type", false},
};
constexpr int kCaseCount = int(std::size(kCases));

void apply_case(App& app, int which) {
    const ListCase& c = kCases[which];
    app.search_var->setText(QString::fromUtf8(c.search));
    app.filter_var = QString::fromUtf8(c.type);
    app.sort_field_key = c.sort ? std::optional<QString>(QString::fromUtf8(c.sort)) : std::nullopt;
    app.sort_desc = c.desc;
}

// The default document plus a member-number list column and a number field, so that the search
// looks into custom values and the list fetches them; 次回連絡日 listed instead of the course, for
// a sort by a date.
const char* const kConfig = R"({
  "fields": {"next_contact_date": {"list": true}, "course": {"list": false}},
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
        // What start-up reads in the background once the window shows, finished: the figures are
        // those of a list in use (BM_FirstSearch and BM_HeaderClick time the moments before).
        QCoreApplication::processEvents();
        CustomerSearchIndex::of(*app->db()).wait_for_background();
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

// The list's count and first page against the plain count and page statements: a fast wrong
// answer is not a figure.
QString differs_from_plain(App& app) {
    CustomerListRequest request;
    request.search = app.search_var->text();
    request.type_filter = app.filter_var;
    request.sort_key = app.sort_field_key;
    request.sort_desc = app.sort_desc;
    request.page_size = app.page_size;
    const CustomerPage fast = load_customer_page(*app.db(), app.app_config, app.list_field_defs, request);
    const CustomerPage plain = load_customer_page_plain(*app.db(), app.app_config, app.list_field_defs, request);
    if (fast.total != plain.total)
        return QStringLiteral("count %1 instead of %2").arg(fast.total).arg(plain.total);
    for (size_t i = 0; i < std::max(fast.rows.size(), plain.rows.size()); ++i) {
        const qint64 got = i < fast.rows.size() ? fast.rows[i].id() : -1;
        const qint64 want = i < plain.rows.size() ? plain.rows[i].id() : -1;
        if (got != want) return QStringLiteral("row %1 is customer %2 instead of %3").arg(i).arg(got).arg(want);
    }
    return QString();
}

void BM_RefreshCustomers(benchmark::State& state) {
    Corpus& c = corpus(int(state.range(0)));
    apply_case(*c.app, int(state.range(1)));
    if (const QString why = differs_from_plain(*c.app); !why.isEmpty()) {
        bench::fail(state, QStringLiteral("the list differs from the plain statements: ") + why);
        return;
    }
    c.app->reset_and_refresh();
    for (auto _ : state) {
        c.app->reset_and_refresh();
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["total"] = double(c.app->total_count);
    if (!c.app->search_var->text().trimmed().isEmpty())
        state.counters["index_MB"] = double(CustomerSearchIndex::of(*c.app->db()).memory_bytes()) / (1 << 20);
}

// The matching customers in list order alone, the part the search changes: way 0 by one pass over
// the table (SQLite's LIKE, the former way), way 1 from the in-memory copy.
void BM_SearchMatches(benchmark::State& state) {
    Corpus& c = corpus(int(state.range(0)));
    apply_case(*c.app, int(state.range(1)));
    const CustomerFilter filter = customer_filter(c.app->app_config, c.app->search_var->text(), c.app->filter_var);
    const SqlClause order = c.app->_customer_order_by();
    Database& db = *c.app->db();
    const bool copy = state.range(2) == 1;
    const auto run = [&] {
        return copy ? search_matches_in_order(db, filter, order) : search_matches_by_scan(db, filter, order);
    };
    if (run() != search_matches_by_scan(db, filter, order)) {
        bench::fail(state, QStringLiteral("the two ways differ"));
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(run());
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

// The copy as start-up leaves it: none yet, and the connection's page cache holding little.
void forget_search_copy(Database& db) {
    CustomerSearchIndex::forget(db);
    sqlite3_db_release_memory(db.handle());
}

void BM_FirstSearch(benchmark::State& state) {
    Corpus& c = corpus(int(state.range(0)));
    apply_case(*c.app, int(state.range(1)));
    const bool ready = state.range(2) == 0;
    Database& db = *c.app->db();
    std::vector<double> copy_ms;
    int taken_over = 0;
    for (auto _ : state) {
        state.PauseTiming();
        forget_search_copy(db);
        CustomerSearchIndex& index = CustomerSearchIndex::of(db);
        QElapsedTimer timer;
        timer.start();
        if (!index.prepare_in_background(sorted_list_columns(c.app->list_field_defs))) {
            bench::fail(state, QStringLiteral("the search copy could not be read in the background"));
            return;
        }
        if (ready) {
            index.wait_for_background();
            copy_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        state.ResumeTiming();
        c.app->reset_and_refresh();
        state.PauseTiming();
        if (ready && index.preparing() && *kCases[state.range(1)].search) {
            bench::fail(state, QStringLiteral("the finished copy was not taken over"));
            return;
        }
        // A small corpus may be read before the search comes.
        if (!ready && !index.preparing()) ++taken_over;
        index.wait_for_background();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (const QString why = differs_from_plain(*c.app); !why.isEmpty()) {
        bench::fail(state, QStringLiteral("the list differs from the plain statements: ") + why);
        return;
    }
    if (!copy_ms.empty()) state.counters["copy_ms"] = median(copy_ms);
    if (!ready) state.counters["copy_first"] = taken_over;
    state.counters["total"] = double(c.app->total_count);
}

// The refresh after a click on a column heading, with that column's orders as they stand at
// that moment: way 0 read in the background after start-up and never used yet, way 1 right after
// a customer was edited (the orders are stale: the page statement answers while they are read
// again), way 2 the click after that, once they are read again.
void BM_HeaderClick(benchmark::State& state) {
    Corpus& c = corpus(int(state.range(0)));
    const ListCase& list_case = kCases[state.range(1)];
    const int way = int(state.range(2));
    Database& db = *c.app->db();
    const QString key = QString::fromUtf8(list_case.sort);
    // The list before the click: the case's search in the default order, or sorted by the column
    // the other way, so that the click turns it round.
    const auto before_click = [&] {
        apply_case(*c.app, int(state.range(1)));
        if (list_case.desc) {
            c.app->sort_desc = false;
        } else {
            c.app->sort_field_key.reset();
        }
    };
    const auto edit_a_customer = [&] {
        db.execute("UPDATE students SET memo=memo || '.' WHERE id=?", c.heavy);
        db.commit();
    };
    std::vector<double> ready_ms;
    for (auto _ : state) {
        state.PauseTiming();
        forget_search_copy(db);
        CustomerSearchIndex& index = CustomerSearchIndex::of(db);
        QElapsedTimer timer;
        timer.start();
        if (!index.prepare_in_background(sorted_list_columns(c.app->list_field_defs))) {
            bench::fail(state, QStringLiteral("the orders could not be read in the background"));
            return;
        }
        index.wait_for_background();
        ready_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        before_click();
        c.app->reset_and_refresh();
        if (way >= 1) edit_a_customer();
        if (way == 2) {
            c.app->sort_customers_by(key);  // starts reading the orders again
            index.wait_for_background();
            before_click();
            c.app->reset_and_refresh();
        }
        state.ResumeTiming();
        c.app->sort_customers_by(key);
        state.PauseTiming();
        if (c.app->sort_field_key != key || c.app->sort_desc != list_case.desc) {
            bench::fail(state, QStringLiteral("the click did not sort as the case asks"));
            return;
        }
        QCoreApplication::processEvents();
        index.wait_for_background();
        state.ResumeTiming();
    }
    if (const QString why = differs_from_plain(*c.app); !why.isEmpty()) {
        bench::fail(state, QStringLiteral("the list differs from the plain statements: ") + why);
        return;
    }
    state.counters["orders_ms"] = median(ready_ms);
    state.counters["orders_MB"] = double(CustomerSearchIndex::of(db).orders().memory_bytes()) / (1 << 20);
    state.counters["total"] = double(c.app->total_count);
}

void BM_ResidentSize(benchmark::State& state) {
    Corpus& c = corpus(int(state.range(0)));
    for (auto _ : state) {
        apply_case(*c.app, 5);  // "eXcel": many hits
        c.app->reset_and_refresh();
        c.app->sort_customers_by(QStringLiteral("status"));
        QCoreApplication::processEvents();
    }
    state.counters["rss_MB"] = double(bench::status_kib("VmRSS")) / 1024;
    state.counters["hwm_MB"] = double(bench::status_kib("VmHWM")) / 1024;
    state.counters["index_MB"] = double(CustomerSearchIndex::of(*c.app->db()).memory_bytes()) / (1 << 20);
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
        for (int search = 0; search < kCaseCount; ++search)
            b->Args({n, search});
    }
}

BENCHMARK(BM_ResidentSize)
    ->Apply([](benchmark::internal::Benchmark* b) { b->Arg(sizes().back()); })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshCustomers)
    ->Apply(cases)
    ->Iterations(bench::iterations(5))
    ->Repetitions(bench::repetitions(9))
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMatches)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int n : sizes()) {
            for (int search = 0; search < kCaseCount; ++search) {
                if (*kCases[search].search) {
                    b->Args({n, search, 0});
                    b->Args({n, search, 1});
                }
            }
        }
    })
    ->Iterations(bench::iterations(5))
    ->Repetitions(bench::repetitions(9))
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstSearch)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int n : sizes()) {
            for (int search : {1, 4, 5}) {
                b->Args({n, search, 0});
                b->Args({n, search, 1});
            }
        }
    })
    ->Iterations(1)
    ->Repetitions(bench::repetitions(5))
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderClick)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int n : sizes()) {
            for (int sorted : {4, 10, 13, 15, 18, 19}) {
                for (int way : {0, 1, 2})
                    b->Args({n, sorted, way});
            }
        }
    })
    ->Iterations(1)
    ->Repetitions(bench::repetitions(5))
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
