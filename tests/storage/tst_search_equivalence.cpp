// The single-pass search of the customer list must select and order exactly what the list's two
// statements (count, then page) select: checked here on a generated corpus with many equal
// readings and names, empty and NULL values, numbers, blobs and odd bytes, for many searches,
// sorts and pages. The LIKE function behind it is checked against SQLite's LIKE directly.
#include "SyntheticCustomers.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "shell/Settings.h"
#include "storage/CustomerPage.h"
#include "storage/DbError.h"
#include "storage/SearchFunctions.h"
#include "storage/Storage.h"

#include "ScriptedDialogs.h"
#include "SeedCustomers.h"
#include "TestEnvironment.h"

#include <sqlite3.h>

#include <QRandomGenerator>
#include <QtTest>

using namespace kelvora;

namespace {

const char* const kConfig = R"({
  "fields": {"next_contact_date": {"list": true}, "phone_mobile": {"list": false}, "course": {"list": false},
             "company": {"visible": false}},
  "custom_fields": [
    {"key": "custom_member_no", "label": "会員番号", "visible": false},
    {"key": "custom_points", "label": "ポイント", "type": "number", "list": true, "order": 12},
    {"key": "custom_grade", "label": "学年", "list": true, "order": 14}
  ]
})";

QList<qint64> ids_of(const CustomerPage& page) {
    QList<qint64> ids;
    for (const CustomerRow& row : page.rows)
        ids << row.id();
    return ids;
}

}  // namespace

class TestSearchEquivalence : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void like_any_is_like();
    void single_pass_matches_the_statements_data();
    void single_pass_matches_the_statements();
    void pages_match_at_their_edges();

  private:
    Database& db() { return *storage_->conn(); }
    std::vector<ConfigDoc> columns_;
    ConfigDoc config_;
    std::unique_ptr<test::TestEnvironment> env_;
    test::ScriptedDialogs dialogs_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<Storage> storage_;
};

void TestSearchEquivalence::initTestCase() {
    env_ = std::make_unique<test::TestEnvironment>();
    settings_ = std::make_unique<Settings>(load_settings());
    storage_ = std::make_unique<Storage>(*settings_, dialogs_);
    storage_->open();
    config_ = sanitize_config(ConfigDoc::parse(kConfig));
    columns_ = list_fields(config_);
    demo::SyntheticOptions options;
    options.customers = 700;
    options.seed = 42;
    options.max_history = 0;
    demo::add_synthetic_customers(db(), config_, options);
    // Values the generator does not make: ASCII case, a number and a blob in text columns, bytes
    // that are not UTF-8, wildcard characters stored as data, a NULL name reading.
    test::insert_customer(db(), {{"name", "Sato Taro"}, {"kana", "sato"}, {"email", "SATO@EXAMPLE.JP"}});
    test::insert_customer(db(), {{"name", "100%_本物"}, {"kana", "さとう"}, {"memo", "割引50%"}});
    const qint64 odd = test::insert_customer(db(), {{"name", "佐藤"}});
    db().execute("UPDATE students SET postal_code=1234567, kana=NULL, memo=CAST('佐藤' AS BLOB) WHERE id=?",
                 odd);
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db().handle(), "UPDATE students SET address=? WHERE id=?", -1, &raw, nullptr);
    // An overlong encoding of 佐 and a stray continuation byte.
    static const char bytes[] = "\xF0\x84\xBD\x90\xE8\x97\xA4 \x80x";
    sqlite3_bind_text(raw, 1, bytes, int(sizeof bytes - 1), SQLITE_STATIC);
    sqlite3_bind_int64(raw, 2, odd);
    QCOMPARE(sqlite3_step(raw), SQLITE_DONE);
    sqlite3_finalize(raw);
    db().commit();
}

void TestSearchEquivalence::cleanupTestCase() {
    storage_.reset();
    settings_.reset();
    env_.reset();
}

void TestSearchEquivalence::like_any_is_like() {
    ensure_search_functions(db());
    ensure_search_functions(db());  // a second time is harmless
    const QStringList alphabet = {"a",  "A",  "z",  "Z",  "0", "9", "%", "_", "佐", "藤",
                                  "ー", "－", "ａ", "Ａ", "ß", "é", "É", " ", "\\", "'"};
    QRandomGenerator rng(7);
    const auto random_text = [&](int max_length) {
        QString text;
        const int length = int(rng.bounded(max_length + 1));
        for (int i = 0; i < length; ++i)
            text += alphabet[rng.bounded(int(alphabet.size()))];
        return text;
    };
    db().exec("CREATE TEMP TABLE pairs(p, a, b)");
    Statement insert = db().prepare("INSERT INTO temp.pairs VALUES(?, ?, ?)");
    for (int i = 0; i < 4000; ++i) {
        insert.reset();
        const QString pattern = rng.bounded(2) ? u'%' + random_text(2) + u'%' : random_text(4);
        insert.bind_values(pattern, random_text(8), random_text(8));
        insert.run();
    }
    db().exec(
        "INSERT INTO temp.pairs VALUES('%a%', NULL, 'xA'), ('%a%', NULL, NULL), ('%1%', 123, NULL), "
        "('%佐%', CAST('佐' AS BLOB), NULL), ('%', '', NULL)");
    db().commit();
    QCOMPARE(db().query_integer("SELECT COUNT(*) FROM temp.pairs WHERE "
                                "COALESCE(a LIKE p OR b LIKE p, 0) != kelvora_like_any(p, a, b)"),
             0);
    // Both outcomes occur often enough to mean something.
    const qint64 matches =
        db().query_integer("SELECT COUNT(*) FROM temp.pairs WHERE kelvora_like_any(p, a, b)");
    QVERIFY2(matches > 500 && matches < 3500, qPrintable(QString::number(matches)));
    db().exec("DROP TABLE temp.pairs");
    // Over SQLite's pattern limit it fails the way LIKE does.
    sqlite3_limit(db().handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 4);
    QVERIFY_THROWS_EXCEPTION(DbError, db().query_integer("SELECT kelvora_like_any('%abc%', 'x')"));
    sqlite3_limit(db().handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 50000);
}

void TestSearchEquivalence::single_pass_matches_the_statements_data() {
    QTest::addColumn<QString>("search");
    for (const char* search :
         {"佐藤", "佐々木", "さとう",  "sato", "SATO", "1234",   "０９０", "(03)",  "%", "_",  "佐_",
          "%1",   "50%",    "example", "M-00", "継続", "2026-0", "0",      "  x  ", "'", "\\", "株式会社"})
        QTest::newRow(search) << QString::fromUtf8(search);
}

// The whole ordered list at once, for every sort, both directions of some, and a type filter.
void TestSearchEquivalence::single_pass_matches_the_statements() {
    QFETCH(QString, search);
    struct Case {
        QString filter;
        std::optional<QString> sort;
        bool desc;
    };
    const QString all = QStringLiteral("すべて");
    const QList<Case> cases = {{all, std::nullopt, false},
                               {all, QStringLiteral("name"), false},
                               {all, QStringLiteral("name"), true},
                               {all, QStringLiteral("status"), false},
                               {all, QStringLiteral("next_contact_date"), true},
                               {all, QStringLiteral("custom_points"), false},
                               {all, QStringLiteral("custom_points"), true},
                               {all, QStringLiteral("custom_grade"), false},
                               {QStringLiteral("受講生"), std::nullopt, false},
                               {QStringLiteral("受講生"), QStringLiteral("next_contact_date"), false}};
    for (const Case& c : cases) {
        const CustomerFilter filter = customer_filter(config_, search, c.filter);
        const SqlClause where = customer_where(filter);
        const SqlClause order = customer_order_by(columns_, c.sort, c.desc);
        // The list's own statements, with a page that holds everything.
        Statement count = db().prepare("SELECT COUNT(*) FROM students" + where.sql);
        count.bind_all(where.params);
        QVERIFY(count.step());
        Statement page = db().prepare("SELECT * FROM students" + where.sql + order.sql + " LIMIT ? OFFSET ?");
        SqlValues params = where.params;
        params.insert(params.end(), order.params.begin(), order.params.end());
        params.emplace_back(qint64(100000));
        params.emplace_back(qint64(0));
        page.bind_all(params);
        std::vector<qint64> expected;
        while (page.step())
            expected.push_back(page.integer("id"));
        QCOMPARE(qint64(expected.size()), count.integer("COUNT(*)"));
        QCOMPARE(search_matches_in_order(db(), filter, order), expected);
    }
}

// Pages of 200 as the list asks for them, where ties fall on page boundaries.
void TestSearchEquivalence::pages_match_at_their_edges() {
    for (const QString& search : {QStringLiteral("0"), QStringLiteral("e"), QStringLiteral("%")}) {
        for (const std::optional<QString>& sort : {std::optional<QString>(), std::optional<QString>("status"),
                                                   std::optional<QString>("custom_points")}) {
            CustomerListRequest request;
            request.search = search;
            request.sort_key = sort;
            request.page = 0;
            const qint64 total = load_customer_page_plain(db(), config_, columns_, request).total;
            QVERIFY(total > 400);
            for (int page : {0, 1, int((total - 1) / 200), 99}) {
                request.page = page;
                const CustomerPage plain = load_customer_page_plain(db(), config_, columns_, request);
                const CustomerPage fast = load_customer_page(db(), config_, columns_, request);
                QCOMPARE(fast.page, plain.page);
                QCOMPARE(fast.offset, plain.offset);
                QCOMPARE(ids_of(fast), ids_of(plain));
                for (size_t i = 0; i < fast.rows.size(); ++i)
                    QCOMPARE(fast.rows[i].text("memo"), plain.rows[i].text("memo"));
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestSearchEquivalence)
#include "tst_search_equivalence.moc"
