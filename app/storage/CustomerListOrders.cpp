#include "storage/CustomerListOrders.h"

#include "storage/Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace kelvora {

namespace {

// A value of an ORDER BY term as SQLite's sorter holds it: its storage class, its number or bytes.
struct SortValue {
    int type = SQLITE_NULL;
    qint64 integer = 0;
    double real = 0;
    std::string bytes;

    void read(sqlite3_stmt* st, int column) {
        type = sqlite3_column_type(st, column);
        if (type == SQLITE_INTEGER) {
            integer = sqlite3_column_int64(st, column);
        } else if (type == SQLITE_FLOAT) {
            real = sqlite3_column_double(st, column);
        } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
            const void* data = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, column))
                                                   : sqlite3_column_blob(st, column);
            bytes.assign(static_cast<const char*>(data), size_t(sqlite3_column_bytes(st, column)));
        }
    }

    // True when SQLite's comparison of the two, under NOCASE or BINARY, gives 0.
    bool same_as(const SortValue& other, bool nocase) const {
        const bool number = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
        const bool other_number = other.type == SQLITE_INTEGER || other.type == SQLITE_FLOAT;
        if (number || other_number) {
            if (!number || !other_number) return false;
            if (type == SQLITE_INTEGER && other.type == SQLITE_INTEGER) return integer == other.integer;
            if (type == SQLITE_FLOAT && other.type == SQLITE_FLOAT) return real == other.real;
            const qint64 i = type == SQLITE_INTEGER ? integer : other.integer;
            const double r = type == SQLITE_FLOAT ? real : other.real;
            // Exact: the real is a whole number within range and that number is the integer.
            return r >= -9223372036854775808.0 && r < 9223372036854775808.0 && qint64(r) == i && double(i) == r;
        }
        if (type != other.type) return false;
        if (type == SQLITE_NULL) return true;
        if (bytes.size() != other.bytes.size()) return false;
        if (type == SQLITE_BLOB || !nocase) return std::memcmp(bytes.data(), other.bytes.data(), bytes.size()) == 0;
        // NOCASE folds ASCII letters only, and stops at the first NUL (the lengths then decide).
        const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : int(c); };
        for (size_t i = 0; i < bytes.size(); ++i) {
            const auto a = static_cast<unsigned char>(bytes[i]);
            if (fold(a) != fold(static_cast<unsigned char>(other.bytes[i]))) return false;
            if (a == 0) return true;
        }
        return true;
    }
};

void index_places(CustomerListOrders::Order& order) {
    if (order.ids.empty()) return;
    const auto [low, high] = std::minmax_element(order.ids.begin(), order.ids.end());
    // A table a few times the size of the list at most (ids are mostly dense).
    const qint64 span = *high - *low + 1;
    if (span > qint64(order.ids.size()) * 4 + 65536) return;
    order.first_id = *low;
    order.rank.assign(size_t(span), 0);
    for (size_t i = 0; i < order.ids.size(); ++i)
        order.rank[size_t(order.ids[i] - order.first_id)] = uint32_t(i);
}

}  // namespace

const CustomerListOrders::Order* CustomerListOrders::find(const SqlClause& clause,
                                                          const CustomerSearchIndex::Stamp& stamp) {
    for (auto it = orders_.begin(); it != orders_.end();) {
        if (!(it->stamp == stamp)) {
            it = orders_.erase(it);
            continue;
        }
        if (it->clause.sql == clause.sql && it->clause.params == clause.params) {
            orders_.splice(orders_.begin(), orders_, it);
            return &orders_.front();
        }
        ++it;
    }
    return nullptr;
}

void CustomerListOrders::keep(Order order) {
    index_places(order);
    orders_.push_front(std::move(order));
    if (orders_.size() > kKept) orders_.pop_back();
}

const CustomerListOrders::Order& CustomerListOrders::make(Database& db, const SqlClause& clause,
                                                          const CustomerSearchIndex::Stamp& stamp) {
    if (const Order* kept = find(clause, stamp)) return *kept;
    Order order;
    order.clause = clause;
    order.stamp = stamp;
    {
        Statement rows = db.prepare("SELECT id FROM students" + clause.sql);
        rows.bind_all(clause.params);
        while (rows.step())
            order.ids.push_back(rows.integer("id"));
    }
    keep(std::move(order));
    return orders_.front();
}

// The descending order puts the groups of equal values the other way round within each of the
// two runs (values, then empty ones) and leaves each group as it is: after the value, both orders
// go by reading, name and table order alike.
void CustomerListOrders::make_both(Database& db, const SortedListColumn& column, const CustomerSearchIndex::Stamp& stamp) {
    Order ascending{column.ascending, stamp, {}, 0, {}};
    struct Group {
        size_t start;
        qint64 empty;
    };
    std::vector<Group> groups;
    {
        // The page statement's scan of the table itself: its order of ties.
        Statement rows = db.prepare("SELECT id, " + column.key.empty.sql + ", " + column.key.value.sql +
                                    " FROM students NOT INDEXED" + column.ascending.sql);
        SqlValues params = column.key.empty.params;
        params.insert(params.end(), column.key.value.params.begin(), column.key.value.params.end());
        params.insert(params.end(), column.ascending.params.begin(), column.ascending.params.end());
        rows.bind_all(params);
        sqlite3_stmt* const st = rows.handle();
        SortValue previous, current;
        while (rows.step()) {
            const qint64 empty = sqlite3_column_int64(st, 1);
            current.read(st, 2);
            if (groups.empty() || empty != groups.back().empty || !current.same_as(previous, column.key.nocase))
                groups.push_back({ascending.ids.size(), empty});
            ascending.ids.push_back(sqlite3_column_int64(st, 0));
            std::swap(previous, current);
        }
    }
    Order descending{column.descending, stamp, {}, 0, {}};
    descending.ids.reserve(ascending.ids.size());
    for (size_t run = 0; run < groups.size();) {
        size_t run_end = run;
        while (run_end < groups.size() && groups[run_end].empty == groups[run].empty)
            ++run_end;
        for (size_t g = run_end; g-- > run;) {
            const size_t end = g + 1 < groups.size() ? groups[g + 1].start : ascending.ids.size();
            descending.ids.insert(descending.ids.end(), ascending.ids.begin() + qint64(groups[g].start),
                                  ascending.ids.begin() + qint64(end));
        }
        run = run_end;
    }
    find(column.ascending, stamp);  // drops what a changed stamp left
    for (Order* order : {&descending, &ascending}) {
        orders_.remove_if([&](const Order& kept) {
            return kept.clause.sql == order->clause.sql && kept.clause.params == order->clause.params;
        });
        keep(std::move(*order));
    }
}

bool CustomerListOrders::sort(const Order& order, std::vector<qint64>& ids) {
    if (order.rank.empty() && !order.ids.empty()) return false;
    const qint64 first = order.first_id;
    const size_t span = order.rank.size();
    // A customer outside the order means the order is not the one of these ids.
    for (const qint64 id : ids) {
        if (id < first || size_t(id - first) >= span) return false;
    }
    std::vector<std::pair<uint32_t, qint64>> placed;
    placed.reserve(ids.size());
    for (const qint64 id : ids) {
        const uint32_t place = order.rank[size_t(id - first)];
        if (order.ids[place] != id) return false;
        placed.emplace_back(place, id);
    }
    std::sort(placed.begin(), placed.end());
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = placed[i].second;
    return true;
}

void CustomerListOrders::adopt(CustomerListOrders& other) {
    for (Order& order : other.orders_) {
        orders_.remove_if([&](const Order& kept) {
            return kept.clause.sql == order.clause.sql && kept.clause.params == order.clause.params;
        });
    }
    orders_.splice(orders_.begin(), other.orders_);
    while (orders_.size() > kKept)
        orders_.pop_back();
}

size_t CustomerListOrders::memory_bytes() const {
    size_t bytes = 0;
    for (const Order& order : orders_)
        bytes += order.ids.capacity() * sizeof(qint64) + order.rank.capacity() * sizeof(uint32_t);
    return bytes;
}

}  // namespace kelvora
