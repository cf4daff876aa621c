#include "storage/CustomerListOrders.h"

#include "storage/Database.h"

#include <algorithm>

namespace kelvora {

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
    if (!order.ids.empty()) {
        const auto [low, high] = std::minmax_element(order.ids.begin(), order.ids.end());
        // A table a few times the size of the list at most (ids are mostly dense).
        const qint64 span = *high - *low + 1;
        if (span <= qint64(order.ids.size()) * 4 + 65536) {
            order.first_id = *low;
            order.rank.assign(size_t(span), 0);
            for (size_t i = 0; i < order.ids.size(); ++i)
                order.rank[size_t(order.ids[i] - order.first_id)] = uint32_t(i);
        }
    }
    orders_.push_front(std::move(order));
    if (orders_.size() > kKept) orders_.pop_back();
    return orders_.front();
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
    orders_.splice(orders_.end(), other.orders_);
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
