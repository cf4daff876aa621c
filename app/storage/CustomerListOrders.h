#pragma once

#include "config/ConfigDefaults.h"
#include "storage/CustomerListQuery.h"
#include "storage/CustomerSearchIndex.h"

#include <QtGlobal>

#include <cstdint>
#include <list>
#include <vector>

namespace kelvora {

class Database;

// Every customer's id in one list order (see CustomerListOrders).
struct ListOrder {
    SqlClause clause;
    CustomerSearchIndex::Stamp stamp;
    std::vector<qint64> ids;
    // Place of customer `id` in `ids` at rank[id - first_id]; empty when the ids are too far
    // apart for such a table.
    qint64 first_id = 0;
    std::vector<uint32_t> rank;
};

// Every customer's id in one list order, read with one statement and kept while nothing changes,
// so that a refresh in that order — another page, a search, a type filter — takes a slice or
// sorts the matches by their places instead of sorting the table again. The statement is the
// list's page statement without condition and limit; an order keeps ties as that statement
// leaves them (in table order), so any subset, kept in its order, is what the page statement with
// a condition gives. Kept for the orders last used, enough for every list column both ways.
class CustomerListOrders {
  public:
    using Order = ListOrder;

    // The order kept for `clause` under `stamp`; nullptr when none is.
    const Order* find(const SqlClause& clause, const CustomerSearchIndex::Stamp& stamp);
    // find, or else read and keep it now.
    const Order& make(Database& db, const SqlClause& clause, const CustomerSearchIndex::Stamp& stamp);
    // Reads the ascending order of `column` and keeps it with the descending one, made from it
    // without a second sort.
    void make_both(Database& db, const SortedListColumn& column, const CustomerSearchIndex::Stamp& stamp);

    // Puts `ids` (distinct customers of the order) into its order. False, `ids` as they were, when
    // the order has no rank table.
    static bool sort(const Order& order, std::vector<qint64>& ids);

    // Takes over the orders `other` keeps, after those kept here.
    void adopt(CustomerListOrders& other);

    size_t memory_bytes() const;

  private:
    static constexpr size_t kKept = 32;
    void keep(Order order);
    // Most recently used first.
    std::list<Order> orders_;
};

}  // namespace kelvora
