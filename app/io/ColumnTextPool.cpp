#include "io/ColumnTextPool.h"

#include <QHash>

#include <array>

namespace kelvora {

namespace {

constexpr std::size_t SLOTS = 512;
// Texts longer than this rarely repeat; hashing them would cost more than sharing saves.
constexpr qsizetype MAX_POOLED_LENGTH = 48;
constexpr qsizetype MAX_POOLED_COLUMNS = 256;
// After this many lookups a column keeps its pool only if at least a quarter of them were hits.
constexpr int TRIAL_LOOKUPS = 2048;

}  // namespace

struct ColumnTextPool::Column {
    std::array<QString, SLOTS> entries;
    int lookups = 0;
    int hits = 0;
    bool trial_over = false;

    QString& slot(QStringView text) { return entries[qHash(text) & (SLOTS - 1)]; }

    void count(bool hit) {
        if (trial_over) return;
        hits += hit ? 1 : 0;
        if (++lookups == TRIAL_LOOKUPS) trial_over = true;
    }
    bool worth_keeping() const { return !trial_over || hits * 4 >= lookups; }
};

ColumnTextPool::ColumnTextPool() = default;
ColumnTextPool::~ColumnTextPool() = default;

ColumnTextPool::Column* ColumnTextPool::column_for(qsizetype column, qsizetype length) {
    if (length == 0 || length > MAX_POOLED_LENGTH || column >= MAX_POOLED_COLUMNS) return nullptr;
    if (std::size_t(column) >= columns_.size()) columns_.resize(std::size_t(column) + 1);
    auto& entry = columns_[std::size_t(column)];
    if (!entry) entry = std::make_unique<Column>();
    return entry.get();
}

QString ColumnTextPool::get(qsizetype column, QStringView text) {
    Column* pool = column_for(column, text.size());
    if (!pool || !pool->worth_keeping()) return text.toString();
    QString& slot = pool->slot(text);
    const bool hit = slot == text;
    pool->count(hit);
    if (!hit) slot = text.toString();
    return slot;
}

QString ColumnTextPool::get(qsizetype column, QString&& text) {
    Column* pool = column_for(column, text.size());
    if (!pool || !pool->worth_keeping()) return std::move(text);
    QString& slot = pool->slot(text);
    const bool hit = slot == text;
    pool->count(hit);
    if (!hit) slot = std::move(text);
    return slot;
}

}  // namespace kelvora
