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
    struct Entry {
        QString text;
        // Kept so that a slot holding another text is told apart without touching that text.
        size_t hash = 0;
    };
    std::array<Entry, SLOTS> entries;
    int lookups = 0;
    int hits = 0;
    bool trial_over = false;

    bool worth_keeping() const { return !trial_over || hits * 4 >= lookups; }

    // The entry for a text with that hash; `hit` tells whether it already holds the text.
    Entry& find(QStringView text, size_t hash, bool& hit) {
        Entry& entry = entries[hash & (SLOTS - 1)];
        hit = entry.hash == hash && entry.text == text;
        if (!trial_over) {
            hits += hit ? 1 : 0;
            trial_over = ++lookups == TRIAL_LOOKUPS;
        }
        return entry;
    }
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
    const size_t hash = qHash(text);
    bool hit = false;
    Column::Entry& entry = pool->find(text, hash, hit);
    if (!hit) entry = {text.toString(), hash};
    return entry.text;
}

QString ColumnTextPool::get(qsizetype column, QString&& text) {
    Column* pool = column_for(column, text.size());
    if (!pool || !pool->worth_keeping()) return std::move(text);
    const size_t hash = qHash(text);
    bool hit = false;
    Column::Entry& entry = pool->find(text, hash, hit);
    if (!hit) entry = {std::move(text), hash};
    return entry.text;
}

}  // namespace kelvora
