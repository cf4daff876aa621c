#pragma once

#include "config/ConfigDefaults.h"
#include "storage/CustomValues.h"
#include "storage/CustomerListQuery.h"
#include "storage/SqlRow.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvora {

class Database;

// What the customer list asks for: search, type filter, sort and the page wanted.
struct CustomerListRequest {
    QString search;
    QString type_filter;
    std::optional<QString> sort_key;
    bool sort_desc = false;
    int page = 0;
    int page_size = 200;
};

// One page of the list as the database gives it.
struct CustomerPage {
    qint64 total = 0;
    // The page actually shown: the one asked for, or the last one when that lies beyond it.
    int page = 0;
    qint64 offset = 0;
    std::vector<CustomerRow> rows;
    // Custom values of the page's customers for the custom list columns only.
    QHash<qint64, CustomValues> custom_values;
};

// The count, the page and the custom values of the page for the list. Without a search text: the
// count statement and the page statement. With one: the matching customers (from the connection's
// CustomerSearchIndex), put in list order by one statement, which yields the same count, rows and
// order (see the .cpp).
CustomerPage load_customer_page(Database& db, const ConfigDoc& config,
                                const std::vector<ConfigDoc>& list_field_defs,
                                const CustomerListRequest& request);

// The ids of every customer the filter selects, in the order `order` gives: what the count and
// page statements would count and page through. The search text is answered by the connection's
// CustomerSearchIndex; a text it leaves to the database goes to search_matches_by_scan.
std::vector<qint64> search_matches_in_order(Database& db, const CustomerFilter& filter,
                                            const SqlClause& order);

// The same from one pass over the table with SQLite's LIKE (customer_where_one_pass).
std::vector<qint64> search_matches_by_scan(Database& db, const CustomerFilter& filter, const SqlClause& order);

// Count and page by the two statements alone, whatever the search; no custom values. The
// reference the single pass is held to.
CustomerPage load_customer_page_plain(Database& db, const ConfigDoc& config,
                                      const std::vector<ConfigDoc>& list_field_defs,
                                      const CustomerListRequest& request);

// 1234567 → "1,234,567".
QString with_thousands(qint64 number);

// "201～400件 / 全450件": first and last number shown out of the total, with thousands separators.
QString customer_page_text(qint64 offset, qint64 rows_on_page, qint64 total);

}  // namespace kelvora
