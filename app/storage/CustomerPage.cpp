#include "storage/CustomerPage.h"

#include "config/ConfigSanitizer.h"
#include "storage/CustomerListOrders.h"
#include "storage/CustomerListQuery.h"
#include "storage/CustomerSearchIndex.h"
#include "storage/Database.h"
#include "storage/SearchFunctions.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace kelvora {

namespace {

QStringList custom_list_keys(const std::vector<ConfigDoc>& list_field_defs) {
    QStringList keys;
    for (const ConfigDoc& field : list_field_defs) {
        if (field.value("custom", false)) keys << config_text(field.value("key", ConfigDoc()));
    }
    return keys;
}

SqlValues joined(const SqlValues& first, const SqlValues& second) {
    SqlValues out = first;
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

int clamp_page(int asked, qint64 total, int page_size) {
    const qint64 last_page = std::max<qint64>(0, (total - 1) / page_size);
    return int(std::min<qint64>(std::max(0, asked), last_page));
}

// The count and the page as two statements: cheap without a search, where the count reads an
// index and the page the first rows of the (kana, name) index.
void count_then_page(Database& db, const SqlClause& where, const SqlClause& order, int asked_page,
                     int page_size, CustomerPage& page) {
    {
        Statement count = db.prepare("SELECT COUNT(*) FROM students" + where.sql);
        count.bind_all(where.params);
        page.total = count.step() ? count.integer("COUNT(*)") : 0;
    }
    page.page = clamp_page(asked_page, page.total, page_size);
    page.offset = qint64(page.page) * page_size;
    Statement rows = db.prepare("SELECT * FROM students" + where.sql + order.sql + " LIMIT ? OFFSET ?");
    SqlValues params = joined(where.params, order.params);
    params.emplace_back(qint64(page_size));
    params.emplace_back(page.offset);
    rows.bind_all(params);
    page.rows = CustomerRow::read_all(rows);
}

// Matches this many or more are put in order by the kept default order, read off its index first
// when missing: fewer are sorted by SQLite faster than the whole list is read. Any other order
// would have to sort the whole table here, many times the cost of sorting the matches; the orders
// of the list's columns are read in the background instead.
constexpr size_t kOrderAtLeast = 4096;

// The ids, ascending, of the customers of one type, as customer_type=? selects them.
std::vector<qint64> customers_of_type(Database& db, const QString& type) {
    std::vector<qint64> ids;
    Statement st = db.prepare("SELECT id FROM students WHERE customer_type=? ORDER BY id");
    st.bind(1, type);
    while (st.step())
        ids.push_back(st.integer("id"));
    return ids;
}

// `ids` without the customers of other types, when a type is asked for.
void keep_type(Database& db, const QString& type, std::vector<qint64>& ids) {
    if (type.isEmpty()) return;
    const std::vector<qint64> typed = customers_of_type(db, type);
    std::erase_if(ids, [&](qint64 id) { return !std::binary_search(typed.begin(), typed.end(), id); });
}

bool is_default_order(const SqlClause& order) {
    static const std::string plain = customer_order_by({}, std::nullopt, false).sql;
    return order.sql == plain && order.params.empty();
}

// The page's rows, in the order of [first, last).
void fetch_rows(Database& db, std::vector<qint64>::const_iterator first, std::vector<qint64>::const_iterator last,
                CustomerPage& page) {
    if (first == last) return;
    std::string marks = "?";
    for (auto it = first + 1; it != last; ++it)
        marks += ",?";
    Statement rows = db.prepare("SELECT * FROM students WHERE id IN (" + marks + ")");
    int position = 0;
    for (auto it = first; it != last; ++it)
        rows.bind(++position, *it);
    QHash<qint64, CustomerRow> by_id;
    by_id.reserve(last - first);
    for (CustomerRow& row : CustomerRow::read_all(rows))
        by_id.insert(row.id(), std::move(row));
    page.rows.reserve(size_t(last - first));
    for (auto it = first; it != last; ++it)
        page.rows.push_back(by_id.take(*it));
}

// Count and page as a slice of the matches in list order.
void page_of(Database& db, const std::vector<qint64>& ids, int asked_page, int page_size, CustomerPage& page) {
    page.total = qint64(ids.size());
    page.page = clamp_page(asked_page, page.total, page_size);
    page.offset = qint64(page.page) * page_size;
    fetch_rows(db, ids.begin() + std::min<qint64>(page.offset, page.total),
               ids.begin() + std::min<qint64>(page.offset + page_size, page.total), page);
}

// Without a search, from a kept order when there is one: every page, and the type filter, as a
// slice. None is read here: the page statement sorts only the rows up to its page, several times
// faster than the whole table is put in order; the orders of the list's columns are read in the
// background (CustomerSearchIndex::kept_order).
bool page_from_kept_order(Database& db, const CustomerFilter& filter, const SqlClause& order, int asked_page,
                          int page_size, CustomerPage& page) {
    const CustomerListOrders::Order* kept = CustomerSearchIndex::of(db).kept_order(order);
    if (!kept) return false;
    if (filter.type.isEmpty()) {
        page_of(db, kept->ids, asked_page, page_size, page);
    } else if (!kept->rank.empty()) {
        // The customers of the type marked at their places, then taken in order.
        std::vector<char> typed(kept->ids.size(), 0);
        for (const qint64 id : customers_of_type(db, filter.type)) {
            const qint64 at = id - kept->first_id;
            if (at < 0 || size_t(at) >= kept->rank.size()) continue;
            const uint32_t place = kept->rank[size_t(at)];
            if (kept->ids[place] == id) typed[place] = 1;
        }
        std::vector<qint64> ids;
        for (size_t place = 0; place < typed.size(); ++place) {
            if (typed[place]) ids.push_back(kept->ids[place]);
        }
        page_of(db, ids, asked_page, page_size, page);
    } else {
        std::vector<qint64> ids = kept->ids;
        keep_type(db, filter.type, ids);
        page_of(db, ids, asked_page, page_size, page);
    }
    return true;
}

// A search has to look at every customer, and a selective one walks the whole (kana, name) index
// for its page. The matches in list order instead: the count is their number, the page their
// slice.
void one_pass(Database& db, const CustomerFilter& filter, const SqlClause& order, int asked_page,
              int page_size, CustomerPage& page) {
    page_of(db, search_matches_in_order(db, filter, order), asked_page, page_size, page);
}

// A page fits in one statement's parameters; a pattern over SQLite's LIKE limit is left to the
// plain statements, which report it the way LIKE does.
bool fits_one_pass(Database& db, const CustomerFilter& filter, int page_size) {
    const int like_limit = sqlite3_limit(db.handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    const int variables = sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    return filter.pattern.toUtf8().size() <= like_limit && page_size <= variables &&
           filter.custom_keys.size() + 4 <= variables;
}

}  // namespace

// Both ways below feed SQLite's sorter the selected customers in table order (NOT INDEXED; an IN
// list is walked in ascending rowid order) and sort them with the list's own order clause under a
// LIMIT, so that SQLite sorts as it does for the page statement: equal keys keep table order, which
// is also the order the (kana, name) index gives them. The rows and their order are therefore those
// of the count and page statements.
std::vector<qint64> search_matches_in_order(Database& db, const CustomerFilter& filter,
                                            const SqlClause& order) {
    CustomerSearchIndex& index = CustomerSearchIndex::of(db);
    const std::optional<std::vector<qint64>> found = index.search(filter);
    if (!found) return search_matches_by_scan(db, filter, order);
    if (found->empty()) return {};
    // Many matches: put in order by their places in the kept order of the whole list.
    if (const std::optional<CustomerSearchIndex::Stamp> stamp = index.stamp()) {
        const CustomerListOrders::Order* kept = index.kept_order(order);
        if (!kept && found->size() >= kOrderAtLeast && is_default_order(order))
            kept = &index.orders().make(db, order, *stamp);
        std::vector<qint64> ids = *found;
        if (kept && CustomerListOrders::sort(*kept, ids)) {
            keep_type(db, filter.type, ids);
            return ids;
        }
    }
    std::string list = "[";
    for (const qint64 id : *found) {
        if (list.size() > 1) list += ',';
        list += std::to_string(id);
    }
    list += ']';
    // The list drives the join, so the rows reach the sorter in its (ascending) order.
    std::string sql =
        "SELECT students.id FROM json_each(?) AS listed CROSS JOIN students NOT INDEXED ON "
        "students.id=listed.value";
    if (!filter.type.isEmpty()) sql += " WHERE customer_type=?";
    Statement matches = db.prepare(sql + order.sql + " LIMIT -1");
    db.check(sqlite3_bind_text(matches.handle(), 1, list.data(), int(list.size()), SQLITE_STATIC));
    int position = 1;
    if (!filter.type.isEmpty()) matches.bind(++position, filter.type);
    for (const SqlValue& value : order.params)
        matches.bind(++position, value);
    std::vector<qint64> ids;
    ids.reserve(found->size());
    while (matches.step())
        ids.push_back(matches.integer("id"));
    return ids;
}

std::vector<qint64> search_matches_by_scan(Database& db, const CustomerFilter& filter, const SqlClause& order) {
    ensure_search_functions(db);
    const SqlClause where = customer_where_one_pass(filter);
    std::vector<qint64> ids;
    Statement matches =
        db.prepare("SELECT id FROM students NOT INDEXED" + where.sql + order.sql + " LIMIT -1");
    matches.bind_all(joined(where.params, order.params));
    while (matches.step())
        ids.push_back(matches.integer("id"));
    return ids;
}

CustomerPage load_customer_page(Database& db, const ConfigDoc& config,
                                const std::vector<ConfigDoc>& list_field_defs,
                                const CustomerListRequest& request) {
    CustomerPage page;
    const CustomerFilter filter = customer_filter(config, request.search, request.type_filter);
    const SqlClause order = customer_order_by(list_field_defs, request.sort_key, request.sort_desc);
    const int page_size = std::max(1, request.page_size);
    const bool searched = !filter.pattern.isEmpty();
    const bool page_fits = page_size <= sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    if (searched && fits_one_pass(db, filter, page_size)) {
        one_pass(db, filter, order, request.page, page_size, page);
    } else if (!searched && page_fits && page_from_kept_order(db, filter, order, request.page, page_size, page)) {
        // Taken from the kept order.
    } else {
        count_then_page(db, customer_where(filter), order, request.page, page_size, page);
    }
    QList<qint64> ids;
    ids.reserve(qsizetype(page.rows.size()));
    for (const CustomerRow& row : page.rows)
        ids << row.id();
    page.custom_values = batch_custom_values(db, ids, custom_list_keys(list_field_defs));
    CustomerSearchIndex::of(db).read_missed_orders();
    return page;
}

CustomerPage load_customer_page_plain(Database& db, const ConfigDoc& config,
                                      const std::vector<ConfigDoc>& list_field_defs,
                                      const CustomerListRequest& request) {
    CustomerPage page;
    const SqlClause where = customer_where(config, request.search, request.type_filter);
    const SqlClause order = customer_order_by(list_field_defs, request.sort_key, request.sort_desc);
    count_then_page(db, where, order, request.page, std::max(1, request.page_size), page);
    return page;
}

QString with_thousands(qint64 number) {
    QString digits = QString::number(number < 0 ? -number : number);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    return number < 0 ? u'-' + digits : digits;
}

QString customer_page_text(qint64 offset, qint64 rows_on_page, qint64 total) {
    const qint64 first = total == 0 ? 0 : offset + 1;
    const qint64 last = std::min(offset + rows_on_page, total);
    return with_thousands(first) + QStringLiteral("～") + with_thousands(last) + QStringLiteral("件 / 全") +
           with_thousands(total) + QStringLiteral("件");
}

}  // namespace kelvora
