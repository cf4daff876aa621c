// The list's search — answered from the in-memory copy of the searchable texts, or by one pass
// over the table — must select and order exactly what the list's two statements (count, then
// page) select: checked here on a generated corpus with many equal readings and names, empty and
// NULL values, numbers, blobs and odd bytes, for many searches, sorts and pages, and again right
// after every kind of write. The text form of the copy and the LIKE function of the pass are
// checked against SQLite's LIKE directly.
#include "SyntheticCustomers.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/CustomerListOrders.h"
#include "storage/CustomerPage.h"
#include "storage/CustomerSearchIndex.h"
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

const QString kAllTypes = QStringLiteral("すべて");

// The list's own statements, with a page that holds everything; the count must agree.
std::vector<qint64> plain_matches(Database& db, const CustomerFilter& filter, const SqlClause& order) {
    const SqlClause where = customer_where(filter);
    Statement count = db.prepare("SELECT COUNT(*) FROM students" + where.sql);
    count.bind_all(where.params);
    count.step();
    Statement page = db.prepare("SELECT * FROM students" + where.sql + order.sql + " LIMIT ? OFFSET ?");
    SqlValues params = where.params;
    params.insert(params.end(), order.params.begin(), order.params.end());
    params.emplace_back(qint64(100000));
    params.emplace_back(qint64(0));
    page.bind_all(params);
    std::vector<qint64> ids;
    while (page.step())
        ids.push_back(page.integer("id"));
    if (qint64(ids.size()) != count.integer("COUNT(*)")) ids.push_back(-1);  // shows as a difference
    return ids;
}

// A second connection to the file, set up as the application's own.
std::unique_ptr<Database> connect_again(Database& db) {
    auto other = std::make_unique<Database>(db.path());
    other->exec("PRAGMA foreign_keys = ON");
    return other;
}

// Writes made while the copy is read in the background.
enum class WhileReading { Nothing, Insert, Update, CustomUpsert, Delete, Uncommitted, OtherConnection };

// Kinds of write a search must follow.
enum class Write {
    Insert,
    Update,
    CustomUpsert,
    CustomReplace,
    Delete,
    RolledBack,
    SavepointUndone,
    BulkInOneTransaction,
    LargeBulkInOneTransaction,
    OtherConnection,
    BackupCopiedIn,
    Vacuum,
    HookTakenOver,
    ConnectionReplaced,
};
// How the copy is expected to catch up: customer by customer, read whole, or made afresh.
enum class CatchUp { Customers, Whole, Fresh };

bool same(const SqlClause& a, const SqlClause& b) {
    return a.sql == b.sql && a.params == b.params;
}

QByteArray hex(std::string_view bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size())).toHex(' ');
}

}  // namespace

class TestSearchEquivalence : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void like_any_is_like();
    void like_text_is_what_like_reads();
    void single_pass_matches_the_statements_data();
    void single_pass_matches_the_statements();
    void pages_match_at_their_edges();
    void kept_orders_match_the_statements();
    void column_orders_match_the_statements_data();
    void column_orders_match_the_statements();
    // Last: they write to the corpus.
    void search_follows_every_write_data();
    void search_follows_every_write();
    void background_copy_misses_no_write_data();
    void background_copy_misses_no_write();
    void background_copy_needs_a_quiet_connection();
    void kept_orders_follow_writes_data();
    void kept_orders_follow_writes();
    void column_orders_are_read_in_the_background();

  private:
    Database& db() { return *storage_->conn(); }
    // Every search (and none), for all types and for one, in the order of `key`/`desc`: the
    // matches and every page are the statements'.
    void compare_searches_in_order(const std::optional<QString>& key, bool desc, const QStringList& searches,
                                   int page_size);
    // The list order of `sort`, read and kept as the list keeps it: the default order by its
    // statement, a column's both ways from one ascending read.
    void keep_order(Database& d, const std::optional<QString>& sort, bool desc) {
        CustomerSearchIndex& index = CustomerSearchIndex::of(d);
        const std::optional<CustomerSearchIndex::Stamp> stamp = index.stamp();
        QVERIFY(stamp);
        const SqlClause order = customer_order_by(columns_, sort, desc);
        for (const SortedListColumn& column : sorted_list_columns(columns_)) {
            if (same(column.ascending, order) || same(column.descending, order)) {
                index.orders().make_both(d, column, *stamp);
                QVERIFY(index.orders().find(order, *stamp));
                return;
            }
        }
        index.orders().make(d, order, *stamp);
    }
    // Every page of the list as load_customer_page gives it against the plain statements.
    void compare_pages(Database& d, const CustomerListRequest& asked) {
        CustomerListRequest request = asked;
        const qint64 total = load_customer_page_plain(d, config_, columns_, request).total;
        for (int page : {0, 1, int((total - 1) / request.page_size), 99}) {
            request.page = page;
            const CustomerPage plain = load_customer_page_plain(d, config_, columns_, request);
            const CustomerPage fast = load_customer_page(d, config_, columns_, request);
            QCOMPARE(fast.total, plain.total);
            QCOMPARE(fast.page, plain.page);
            QCOMPARE(ids_of(fast), ids_of(plain));
        }
    }
    std::vector<qint64> fast(const QString& search) {
        return search_matches_in_order(db(), customer_filter(config_, search, kAllTypes),
                                       customer_order_by(columns_, std::nullopt, false));
    }
    std::vector<qint64> plain(const QString& search) {
        return plain_matches(db(), customer_filter(config_, search, kAllTypes),
                             customer_order_by(columns_, std::nullopt, false));
    }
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
    // Values that sort alike under NOCASE or as numbers, but differ in their bytes, for customers of
    // one reading and name, so that the ties of a column's order fall to table order: what a
    // descending order made from the ascending one has to keep.
    const char* const statuses[] = {"'abc'", "'ABC'", "'abd'", "'Abc'", "'É'", "'é'", "''", "NULL",
                                    "CAST('abc' AS BLOB)", "'a'||char(0)||'x'", "'A'||char(0)||'y'",
                                    "'a'||char(0)", "'abc'", "NULL", "''", "'5'", "' abc'"};
    const char* const points[] = {"'1'", "'1.0'", "'abc'", "'0'", "'-0'", "'1e999'", "''", "NULL",
                                  "'  2'", "'0x10'", "'1'", "CAST('1' AS BLOB)", "'-1e999'", "'2'", "'1.0'", "'0'",
                                  "'abc'"};
    const char* const grades[] = {"'b'", "'B'", "'b'", "''", "'a'||char(0)||'x'", "'a'||char(0)||'y'", "'B'",
                                  "CAST('b' AS BLOB)", "'1'", "1", "'b'", "NULL", "'B'", "''", "'ｂ'", "'b'", "'B'"};
    for (size_t i = 0; i < std::size(statuses); ++i) {
        const qint64 tied = test::insert_customer(db(), {{"name", "同順"}, {"kana", "どうじゅん"}});
        db().exec("UPDATE students SET status=" + std::string(statuses[i]) + ", next_contact_date=" +
                  std::string(grades[i]) + " WHERE id=" + std::to_string(tied));
        for (const auto& [key, value] : {std::pair{"custom_points", points[i]}, std::pair{"custom_grade", grades[i]}}) {
            if (std::string(value) == "NULL" && i % 2) continue;  // no row at all, or a NULL value
            db().exec(std::string("INSERT INTO customer_custom_values(student_id, field_key, value_text, created_at, "
                                  "updated_at) VALUES(") +
                      std::to_string(tied) + ", '" + key + "', " + value + ", 't', 't')");
        }
    }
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

// The copy keeps each text as LIKE reads it: a search text occurs in that form exactly when LIKE
// finds it in the stored bytes, and SQLite's own matcher answers alike on either form — for
// malformed UTF-8, NULs, ASCII case and characters beyond Unicode.
void TestSearchEquivalence::like_text_is_what_like_reads() {
    const std::vector<std::string> pieces = {
        "a", "A", "z", "Z", "_", "%", " ", "佐", "藤", "ß", "é", "É", "ａ", "Ａ", "\xC2\x80",
        "\x80",                  // a stray continuation byte, read as U+0080
        "\xBF",                  //
        "\xF0\x84\xBD\x90",     // 佐 in an overlong form, read as 佐
        "\xC1\x81",              // an overlong "A", read as U+FFFD
        "\xED\xA0\x80",          // a surrogate
        "\xEF\xBF\xBD", "\xEF\xBF\xBE",
        "\xF4\x90\x80\x80",      // beyond U+10FFFF
        "\xFF", "\xFE", "\xF9", "\xF8\x88\x80\x80\x80",
        "\xE4\xBD",              // cut short
        "\xE4\xBD\x90\x80",      // one continuation byte too many
        std::string(1, '\0')};
    const QStringList alphabet = {"a", "A", "z", "佐", "藤", "ß", "é", "É", "ａ", "\u0080", "\uFFFD", " "};
    QRandomGenerator rng(11);
    Statement like = db().prepare("SELECT ?1 LIKE ?2");
    int matches = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = int(rng.bounded(7)); n > 0; --n)
            text += pieces[rng.bounded(int(pieces.size()))];
        QString search;
        for (int n = 1 + int(rng.bounded(3)); n > 0; --n)
            search += alphabet[rng.bounded(int(alphabet.size()))];
        const bool wild = rng.bounded(3) == 0;
        if (wild) search[rng.bounded(int(search.size()))] = rng.bounded(2) ? u'_' : u'%';
        const QByteArray pattern = (u'%' + search + u'%').toUtf8();
        like.reset();
        sqlite3_bind_text(like.handle(), 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(like.handle(), 2, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
        QVERIFY(like.step());
        const bool expected = sqlite3_column_int(like.handle(), 0) == 1;
        std::string stored;
        CustomerSearchIndex::append_like_text(stored, text);
        QVERIFY2((sqlite3_strlike(pattern.constData(), stored.c_str(), 0) == 0) == expected,
                 hex(text) + " / " + pattern);
        if (!wild) {
            std::string needle;
            CustomerSearchIndex::append_like_text(needle, search.toStdString());
            QVERIFY2((stored.find(needle) != std::string::npos) == expected, hex(text) + " / " + pattern);
        }
        matches += expected ? 1 : 0;
    }
    QVERIFY2(matches > 1000 && matches < 19000, qPrintable(QString::number(matches)));
}

void TestSearchEquivalence::single_pass_matches_the_statements_data() {
    QTest::addColumn<QString>("search");
    for (const char* search :
         {"佐藤", "佐々木", "さとう", "sato",  "SATO",   "sATo",   "EXAMPLE", "1234",  "０９０", "(03)", "%",  "_",
          "佐_",  "佐%藤",  "_藤",    "%%",    "%1",     "50%",    "example", "M-00",  "継続",   "2026-0", "0",  "  x  ",
          "'",    "\\",    "株式会社", "é",  "ａ",     "\u0080x", "\uFFFD"})
        QTest::newRow(search) << QString::fromUtf8(search);
}

// The whole ordered list at once, for every sort, both directions of some, and a type filter; from
// the in-memory copy and from the pass over the table.
void TestSearchEquivalence::single_pass_matches_the_statements() {
    QFETCH(QString, search);
    struct Case {
        QString filter;
        std::optional<QString> sort;
        bool desc;
    };
    const QString all = kAllTypes;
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
        const SqlClause order = customer_order_by(columns_, c.sort, c.desc);
        const std::vector<qint64> expected = plain_matches(db(), filter, order);
        QCOMPARE(search_matches_in_order(db(), filter, order), expected);
        QCOMPARE(search_matches_by_scan(db(), filter, order), expected);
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

// With the whole list's order kept (as a sort, or a search with many matches, keeps it): the same
// rows in the same order for searches, type filters and no search at all, on every page.
void TestSearchEquivalence::kept_orders_match_the_statements() {
    struct Sort {
        std::optional<QString> key;
        bool desc;
    };
    const QList<Sort> sorts = {{std::nullopt, false},
                               {QStringLiteral("name"), true},
                               {QStringLiteral("status"), false},
                               {QStringLiteral("next_contact_date"), true},
                               {QStringLiteral("custom_points"), false},
                               {QStringLiteral("custom_grade"), true}};
    for (const Sort& sort : sorts) {
        keep_order(db(), sort.key, sort.desc);
        compare_searches_in_order(sort.key, sort.desc,
                                  {QString(), QStringLiteral("e"), QStringLiteral("佐"), QStringLiteral("%")}, 50);
        if (QTest::currentTestFailed()) return;
    }
}

void TestSearchEquivalence::compare_searches_in_order(const std::optional<QString>& key, bool desc,
                                                      const QStringList& searches, int page_size) {
    const SqlClause order = customer_order_by(columns_, key, desc);
    for (const QString& type : {kAllTypes, QStringLiteral("受講生")}) {
        for (const QString& search : searches) {
            const CustomerFilter filter = customer_filter(config_, search, type);
            if (!search.isEmpty())
                QCOMPARE(search_matches_in_order(db(), filter, order), plain_matches(db(), filter, order));
            CustomerListRequest request;
            request.search = search;
            request.type_filter = type;
            request.sort_key = key;
            request.sort_desc = desc;
            request.page_size = page_size;
            compare_pages(db(), request);
            if (QTest::currentTestFailed()) return;
        }
    }
}

void TestSearchEquivalence::column_orders_match_the_statements_data() {
    QTest::addColumn<QString>("key");
    for (const ConfigDoc& column : columns_) {
        const QString key = QString::fromStdString(column.value("key", std::string()));
        QTest::newRow(qPrintable(key)) << key;
    }
}

// A column's two orders, read with one ascending statement, are each the page statement's order:
// whole, for searches, for a type, on every page.
void TestSearchEquivalence::column_orders_match_the_statements() {
    QFETCH(QString, key);
    // Every list column of the fixture can be sorted by: type, name, status, a date, a number
    // field, a text field.
    const std::vector<SortedListColumn> sorted = sorted_list_columns(columns_);
    QCOMPARE(sorted.size(), columns_.size());
    CustomerSearchIndex& index = CustomerSearchIndex::of(db());
    const std::optional<CustomerSearchIndex::Stamp> stamp = index.stamp();
    QVERIFY(stamp);
    for (const SortedListColumn& column : sorted) {
        if (same(column.ascending, customer_order_by(columns_, key, false)))
            index.orders().make_both(db(), column, *stamp);
    }
    for (const bool desc : {false, true}) {
        const SqlClause order = customer_order_by(columns_, key, desc);
        const CustomerListOrders::Order* kept = index.orders().find(order, *stamp);
        QVERIFY(kept);
        QCOMPARE(kept->ids, plain_matches(db(), customer_filter(config_, QString(), kAllTypes), order));
        compare_searches_in_order(key, desc,
                                  {QString(), QStringLiteral("同順"), QStringLiteral("e"), QStringLiteral("%")}, 40);
        if (QTest::currentTestFailed()) return;
    }
}

void TestSearchEquivalence::search_follows_every_write_data() {
    QTest::addColumn<int>("write");
    QTest::addColumn<QString>("found");  // must find exactly the customers the write made match
    QTest::addColumn<QString>("gone");   // must find nothing any more
    QTest::addColumn<int>("catch_up");
    const auto row = [](const char* name, Write write, const char* found, const char* gone, CatchUp catch_up) {
        QTest::newRow(name) << int(write) << QString::fromUtf8(found) << QString::fromUtf8(gone) << int(catch_up);
    };
    row("insert", Write::Insert, "書込挿入", "", CatchUp::Customers);
    row("update of a searched column", Write::Update, "書込新", "書込旧", CatchUp::Customers);
    row("custom value upserted", Write::CustomUpsert, "会員書込新", "会員書込旧", CatchUp::Customers);
    row("custom value replaced", Write::CustomReplace, "会員置換新", "会員置換旧", CatchUp::Customers);
    row("delete", Write::Delete, "", "書込削除", CatchUp::Customers);
    row("rolled back", Write::RolledBack, "", "書込取消", CatchUp::Customers);
    row("rolled back to a savepoint", Write::SavepointUndone, "書込保存", "書込戻し", CatchUp::Customers);
    row("bulk insert in one transaction", Write::BulkInOneTransaction, "一括小", "", CatchUp::Customers);
    row("large bulk insert in one transaction", Write::LargeBulkInOneTransaction, "一括大", "", CatchUp::Whole);
    row("another connection", Write::OtherConnection, "他接続新", "他接続旧", CatchUp::Whole);
    row("backup copied into the connection", Write::BackupCopiedIn, "復元新", "復元旧", CatchUp::Whole);
    row("vacuum", Write::Vacuum, "掃除後", "掃除前", CatchUp::Whole);
    row("hook taken over", Write::HookTakenOver, "横取り新", "横取り旧", CatchUp::Whole);
    row("connection replaced", Write::ConnectionReplaced, "再接続新", "再接続旧", CatchUp::Fresh);
}

// A search right after a write finds what the write changed, and nothing else than the plain
// statements: whether the copy catches up customer by customer (the writes of this connection) or
// has to read everything again (what the hooks cannot see).
void TestSearchEquivalence::search_follows_every_write() {
    QFETCH(int, write);
    QFETCH(QString, found);
    QFETCH(QString, gone);
    QFETCH(int, catch_up);
    const auto memo = [&](qint64 id, const QString& text) {
        db().execute("UPDATE students SET memo=? WHERE id=?", text, id);
    };
    const auto upsert = [&](qint64 id, const QString& text) {
        db().execute("INSERT INTO customer_custom_values(student_id, field_key, value_text, created_at, updated_at) "
                     "VALUES(?, 'custom_member_no', ?, 't', 't') ON CONFLICT(student_id, field_key) DO UPDATE "
                     "SET value_text=excluded.value_text",
                     id, text);
    };
    const qint64 some = test::insert_customer(db(), {{"name", "書込対象"}});
    // What a "gone" search finds before the write, so that the write has something to undo.
    if (!gone.isEmpty() && write != int(Write::CustomUpsert) && write != int(Write::CustomReplace)) memo(some, gone);
    if (write == int(Write::CustomUpsert) || write == int(Write::CustomReplace)) upsert(some, gone);
    db().commit();
    // The copy is up to date before the write, so that the search has to follow the write itself.
    if (!gone.isEmpty()) QCOMPARE(fast(gone), std::vector<qint64>{some});
    fast(QStringLiteral("佐"));
    const int reads_before = CustomerSearchIndex::of(db()).full_reads();

    std::vector<qint64> expected{some};
    switch (Write(write)) {
        case Write::Insert:
            expected = {test::insert_customer(db(), {{"name", found}})};
            db().commit();
            break;
        case Write::Update:
            memo(some, found);
            db().commit();
            break;
        case Write::CustomUpsert:
            upsert(some, found);
            db().commit();
            break;
        case Write::CustomReplace:
            // REPLACE deletes the old row without telling the update hook.
            test::set_custom_value(db(), some, QStringLiteral("custom_member_no"), found);
            db().commit();
            break;
        case Write::Delete:
            upsert(some, gone);
            db().commit();
            QCOMPARE(fast(gone), std::vector<qint64>{some});
            db().execute("DELETE FROM students WHERE id=?", some);
            db().commit();
            expected = {};
            break;
        case Write::RolledBack: {
            const qint64 added = test::insert_customer(db(), {{"name", "書込取消"}});
            // Seen inside the transaction, as the plain statements see it.
            QCOMPARE(fast(gone), (std::vector<qint64>{added, some}));
            QCOMPARE(fast(gone), plain(gone));
            memo(some, QStringLiteral("取消中"));
            QCOMPARE(fast(gone), std::vector<qint64>{added});
            db().rollback();
            expected = {};
            memo(some, QString());
            db().commit();
            break;
        }
        case Write::SavepointUndone:
            db().begin();
            memo(some, found);
            db().exec("SAVEPOINT undo");
            memo(some, gone);
            QCOMPARE(fast(gone), std::vector<qint64>{some});
            db().exec("ROLLBACK TO undo");
            db().exec("RELEASE undo");
            db().commit();
            break;
        case Write::BulkInOneTransaction:
        case Write::LargeBulkInOneTransaction: {
            expected.clear();
            const int count = Write(write) == Write::BulkInOneTransaction ? 50 : 3000;
            db().begin();
            for (int i = 0; i < count; ++i)
                expected.push_back(test::insert_customer(db(), {{"name", found + QString::number(i)}}));
            db().commit();
            break;
        }
        case Write::OtherConnection: {
            Database other(db().path());
            other.execute("UPDATE students SET memo=? WHERE id=?", found, some);
            other.commit();
            break;
        }
        case Write::BackupCopiedIn: {
            const QString copy_path = db().path() + QStringLiteral(".copy");
            {
                Database copy(copy_path);
                db().backup_to(copy);
                copy.execute("UPDATE students SET memo=? WHERE id=?", found, some);
                copy.commit();
                copy.backup_to(db());
            }
            QFile::remove(copy_path);
            break;
        }
        case Write::Vacuum:
            // Values without an integer key may be numbered anew by VACUUM.
            db().execute("DELETE FROM customer_custom_values WHERE rowid IN (SELECT rowid FROM "
                         "customer_custom_values ORDER BY rowid LIMIT 20)");
            db().commit();
            QCOMPARE(fast(gone), std::vector<qint64>{some});
            db().exec("VACUUM");
            memo(some, found);
            db().commit();
            break;
        case Write::HookTakenOver:
            sqlite3_update_hook(db().handle(), nullptr, nullptr);
            memo(some, found);
            db().commit();
            break;
        case Write::ConnectionReplaced: {
            storage_->close();
            {
                Database other(LOCAL_DB());
                other.execute("UPDATE students SET memo=? WHERE id=?", found, some);
                other.commit();
            }
            storage_->open();
            break;
        }
    }
    if (!found.isEmpty()) {
        std::vector<qint64> matched = fast(found);
        QCOMPARE(matched, plain(found));
        std::sort(matched.begin(), matched.end());
        QCOMPARE(matched, expected);
    }
    if (!gone.isEmpty()) {
        QCOMPARE(fast(gone), std::vector<qint64>{});
        QCOMPARE(fast(gone), plain(gone));
    }
    // A common search across the whole corpus still agrees.
    QCOMPARE(fast(QStringLiteral("佐")), plain(QStringLiteral("佐")));
    const int reads = CustomerSearchIndex::of(db()).full_reads();
    switch (CatchUp(catch_up)) {
        case CatchUp::Customers:
            QCOMPARE(reads, reads_before);
            break;
        case CatchUp::Whole:
            QCOMPARE(reads, reads_before + 1);
            break;
        case CatchUp::Fresh:
            QCOMPARE(reads, 1);
            break;
    }
}

void TestSearchEquivalence::background_copy_misses_no_write_data() {
    QTest::addColumn<int>("write");
    QTest::addColumn<QString>("found");  // must find exactly the customer written
    QTest::addColumn<QString>("gone");   // must find nothing once the copy is taken over
    QTest::addColumn<int>("full_reads");
    const auto row = [](const char* name, WhileReading write, const char* found, const char* gone, int reads) {
        QTest::newRow(name) << int(write) << QString::fromUtf8(found) << QString::fromUtf8(gone) << reads;
    };
    // One whole read, the background's; a write of another connection costs a second.
    row("nothing", WhileReading::Nothing, "背景元", "", 1);
    row("insert", WhileReading::Insert, "背景挿入", "", 1);
    row("update", WhileReading::Update, "背景新", "背景元", 1);
    row("custom value upserted", WhileReading::CustomUpsert, "背景会員新", "背景会員旧", 1);
    row("delete", WhileReading::Delete, "", "背景元", 1);
    row("uncommitted, then rolled back", WhileReading::Uncommitted, "", "背景取消", 1);
    row("another connection", WhileReading::OtherConnection, "背景他新", "背景元", 2);
}

// The copy read in the background is taken over by the first search after it is finished, and
// that search — and every search before it, answered by the database — selects exactly what the
// plain statements select, whatever this connection or another wrote after the copy was started.
void TestSearchEquivalence::background_copy_misses_no_write() {
    QFETCH(int, write);
    QFETCH(QString, found);
    QFETCH(QString, gone);
    QFETCH(int, full_reads);
    // Texts of this row alone (the customers of earlier rows stay), without digits, which the
    // search also looks for in phone numbers.
    const QString tag = QStringLiteral("・") + QChar(char16_t(u'ア' + 2 * write));
    const auto tagged = [&](const QString& text) { return text.isEmpty() ? text : text + tag; };
    found = tagged(found);
    gone = tagged(gone);
    // A connection of its own, so that its copy starts afresh.
    const std::unique_ptr<Database> gui = connect_again(db());
    Database& d = *gui;
    const SqlClause order = customer_order_by(columns_, std::nullopt, false);
    const auto search = [&](const QString& text) {
        return search_matches_in_order(d, customer_filter(config_, text, kAllTypes), order);
    };
    const auto expect_plain = [&](const QString& text) {
        return plain_matches(d, customer_filter(config_, text, kAllTypes), order);
    };
    const auto memo = [&](Database& on, qint64 id, const QString& text) {
        on.execute("UPDATE students SET memo=? WHERE id=?", text, id);
    };
    const qint64 some = test::insert_customer(d, {{"name", "背景対象"}, {"memo", tagged(QStringLiteral("背景元"))}});
    test::set_custom_value(d, some, QStringLiteral("custom_member_no"), tagged(QStringLiteral("背景会員旧")));
    d.commit();

    CustomerSearchIndex& index = CustomerSearchIndex::of(d);
    QVERIFY(index.prepare_in_background());
    QVERIFY(index.preparing());
    QVERIFY(!index.prepare_in_background());  // one copy at a time

    std::vector<qint64> expected{some};
    switch (WhileReading(write)) {
        case WhileReading::Nothing: {
            // A finished copy waiting for its take-over holds no read transaction that would keep
            // the save's checkpoint from emptying the write-ahead log.
            index.wait_for_background();
            QVERIFY(index.preparing());
            Statement checkpoint = d.prepare("PRAGMA wal_checkpoint(FULL)");
            QVERIFY(checkpoint.step());
            QCOMPARE(checkpoint.integer("busy"), qint64(0));
            break;
        }
        case WhileReading::Insert:
            expected = {test::insert_customer(d, {{"name", found}})};
            d.commit();
            break;
        case WhileReading::Update:
            memo(d, some, found);
            d.commit();
            break;
        case WhileReading::CustomUpsert:
            test::set_custom_value(d, some, QStringLiteral("custom_member_no"), found);
            d.commit();
            break;
        case WhileReading::Delete:
            d.execute("DELETE FROM students WHERE id=?", some);
            d.commit();
            break;
        case WhileReading::Uncommitted:
            d.begin();
            memo(d, some, gone);
            break;
        case WhileReading::OtherConnection:
            memo(db(), some, found);
            db().commit();
            break;
    }
    // Before the copy is finished or after: the same answer.
    for (const QString& text : {found, gone, QStringLiteral("佐")}) {
        if (!text.isEmpty()) QCOMPARE(search(text), expect_plain(text));
    }
    index.wait_for_background();
    QVERIFY(index.background_finished() || !index.preparing());

    if (WhileReading(write) == WhileReading::Uncommitted) {
        // Taken over inside the transaction: the uncommitted write is seen, then its undoing.
        QCOMPARE(search(gone), std::vector<qint64>{some});
        QVERIFY(!index.preparing());
        d.rollback();
    }
    QCOMPARE(search(QStringLiteral("佐")), expect_plain(QStringLiteral("佐")));
    QVERIFY(!index.preparing());
    if (!found.isEmpty()) {
        QCOMPARE(search(found), expect_plain(found));
        QCOMPARE(search(found), expected);
    }
    if (!gone.isEmpty()) {
        QCOMPARE(search(gone), std::vector<qint64>{});
        QCOMPARE(search(gone), expect_plain(gone));
    }
    QCOMPARE(index.full_reads(), full_reads);
    // Later writes are followed customer by customer, as with a copy read on first use.
    const qint64 later = test::insert_customer(d, {{"name", tagged(QStringLiteral("背景後"))}});
    d.commit();
    QCOMPARE(search(tagged(QStringLiteral("背景後"))), std::vector<qint64>{later});
    QCOMPARE(index.full_reads(), full_reads);
}

// No second connection can read what this one has not committed, nor a database in memory: the
// copy is then read on first use, as before.
void TestSearchEquivalence::background_copy_needs_a_quiet_connection() {
    const std::unique_ptr<Database> gui = connect_again(db());
    Database& d = *gui;
    const SqlClause order = customer_order_by(columns_, std::nullopt, false);
    const CustomerFilter filter = customer_filter(config_, QStringLiteral("静待"), kAllTypes);
    d.begin();
    const qint64 id = test::insert_customer(d, {{"name", "静待"}});
    CustomerSearchIndex& index = CustomerSearchIndex::of(d);
    QVERIFY(!index.prepare_in_background());
    QVERIFY(!index.preparing());
    QCOMPARE(search_matches_in_order(d, filter, order), std::vector<qint64>{id});
    QCOMPARE(index.full_reads(), 1);
    d.rollback();
    QCOMPARE(search_matches_in_order(d, filter, order), std::vector<qint64>{});
    // Read already: nothing to prepare.
    QVERIFY(!index.prepare_in_background());

    Database memory(QStringLiteral(":memory:"));
    QVERIFY(!CustomerSearchIndex::of(memory).prepare_in_background());
}

void TestSearchEquivalence::kept_orders_follow_writes_data() {
    QTest::addColumn<QString>("write");
    for (const char* write : {"reading", "reading by another connection", "custom value replaced", "custom value updated",
                              "delete", "hook taken over", "uncommitted"})
        QTest::newRow(write) << QString::fromUtf8(write);
}

// A kept order is used only while nothing has changed: a write that moves a customer to the top of
// each order, from this connection or another, committed or not, shows at once.
void TestSearchEquivalence::kept_orders_follow_writes() {
    QFETCH(QString, write);
    const std::unique_ptr<Database> other = connect_again(db());
    Database& d = *storage_->conn();
    const qint64 moved = d.query_integer("SELECT id FROM students WHERE name LIKE '%佐%' ORDER BY id LIMIT 1 OFFSET 7");
    QVERIFY(moved > 0);
    struct Sort {
        std::optional<QString> key;
        bool desc;
    };
    const QList<Sort> sorts = {{std::nullopt, false}, {QStringLiteral("custom_points"), false}};
    test::set_custom_value(d, moved, QStringLiteral("custom_points"), QStringLiteral("5"));
    d.commit();
    for (const Sort& sort : sorts)
        keep_order(d, sort.key, sort.desc);

    const auto reading = [&](Database& on) { on.execute("UPDATE students SET kana='ああああ' WHERE id=?", moved); };
    if (write == QLatin1String("reading")) {
        reading(d);
        d.commit();
    } else if (write == QLatin1String("reading by another connection")) {
        reading(*other);
        other->commit();
    } else if (write == QLatin1String("custom value replaced")) {
        test::set_custom_value(d, moved, QStringLiteral("custom_points"), QStringLiteral("-99999"));
        d.commit();
    } else if (write == QLatin1String("custom value updated")) {
        d.execute("UPDATE customer_custom_values SET value_text='-99998' WHERE student_id=? AND field_key='custom_points'",
                  moved);
        d.commit();
    } else if (write == QLatin1String("delete")) {
        d.execute("DELETE FROM students WHERE id=?", moved);
        d.commit();
    } else if (write == QLatin1String("hook taken over")) {
        sqlite3_update_hook(d.handle(), nullptr, nullptr);
        reading(d);
        d.commit();
    } else if (write == QLatin1String("uncommitted")) {
        d.begin();
        reading(d);
    }
    for (const Sort& sort : sorts) {
        const SqlClause order = customer_order_by(columns_, sort.key, sort.desc);
        for (const QString& search : {QStringLiteral("佐"), QStringLiteral("%")}) {
            const CustomerFilter filter = customer_filter(config_, search, kAllTypes);
            QCOMPARE(search_matches_in_order(d, filter, order), plain_matches(d, filter, order));
        }
        CustomerListRequest request;
        request.sort_key = sort.key;
        request.sort_desc = sort.desc;
        compare_pages(d, request);
    }
    d.rollback();
    // The order read again after the rollback agrees too.
    for (const Sort& sort : sorts) {
        CustomerListRequest request;
        request.sort_key = sort.key;
        compare_pages(d, request);
    }
}

// The orders of the list's columns read with the search's copy after start-up serve the first
// sort by any of them; a write makes them stale, the refresh after it is answered by the page
// statement and has them read again in the background, and the sorts after that use them again.
void TestSearchEquivalence::column_orders_are_read_in_the_background() {
    const std::unique_ptr<Database> gui = connect_again(db());
    Database& d = *gui;
    CustomerSearchIndex& index = CustomerSearchIndex::of(d);
    QVERIFY(index.prepare_in_background(sorted_list_columns(columns_)));
    index.wait_for_background();
    const auto check_all = [&](bool kept_expected) {
        for (const ConfigDoc& column : columns_) {
            const QString key = QString::fromStdString(column.value("key", std::string()));
            for (const bool desc : {false, true}) {
                const SqlClause order = customer_order_by(columns_, key, desc);
                QCOMPARE(index.kept_order(order) != nullptr, kept_expected);
                CustomerListRequest request;
                request.sort_key = key;
                request.sort_desc = desc;
                compare_pages(d, request);
            }
        }
    };
    check_all(true);
    QVERIFY(!index.in_background());

    // Moved to the top of the status order by a write of this connection.
    const qint64 moved = d.query_integer("SELECT id FROM students ORDER BY id LIMIT 1 OFFSET 100");
    d.execute("UPDATE students SET status='  ' WHERE id=?", moved);
    d.commit();
    CustomerListRequest request;
    request.sort_key = QStringLiteral("status");
    QCOMPARE(load_customer_page(d, config_, columns_, request).rows.front().id(), moved);
    QVERIFY(index.in_background());  // read again
    compare_pages(d, request);
    index.wait_for_background();
    check_all(true);

    // Another connection's write makes them stale too; nothing is read again inside a transaction.
    db().execute("UPDATE students SET status=' ' WHERE id=?", moved);
    db().commit();
    d.begin();
    check_all(false);
    QVERIFY(!index.in_background());
    d.rollback();
    QCOMPARE(load_customer_page(d, config_, columns_, request).rows.front().id(), moved);
    QVERIFY(index.in_background());
    index.wait_for_background();
    check_all(true);
    // Once read, an order is not read again for the same state.
    QVERIFY(!index.in_background());

    // A refresh in the default order after a write has them read again too, for the next click.
    d.execute("UPDATE students SET status='   ' WHERE id=?", moved);
    d.commit();
    load_customer_page(d, config_, columns_, CustomerListRequest());
    QVERIFY(index.in_background());
    index.wait_for_background();
    check_all(true);
}

QTEST_GUILESS_MAIN(TestSearchEquivalence)
#include "tst_search_equivalence.moc"
