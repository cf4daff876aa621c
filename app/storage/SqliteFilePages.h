#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

namespace kelvora {

// An SQLite database file's pages as stored, read without SQLite, to find the leaf pages of a
// table that two versions of one file still share byte for byte. The file must hold every
// committed change (no write-ahead log waiting) and must not change while this is used.
// Anything that does not parse as the format describes throws DbError; the caller then compares
// row by row.
class SqliteFilePages {
  public:
    explicit SqliteFilePages(const QString& path);

    struct Leaf {
        uint32_t page = 0;
        std::vector<int64_t> rowids;
    };
    // The leaf pages of the table b-tree rooted at `root`, left to right.
    std::vector<Leaf> table_leaves(uint32_t root) const;

    // Leaf page `page` and every overflow page its cells lead to hold the same bytes here and in
    // `other` (whose page size must be the same).
    bool same_leaf(const SqliteFilePages& other, uint32_t page) const;

    uint32_t page_size() const { return page_size_; }

  private:
    const uint8_t* page(uint32_t number) const;
    // The payload size, rowid and, when the payload overflows, its first overflow page and the
    // number of overflow pages of the table leaf cell at `offset` of `data`.
    struct Cell {
        uint64_t payload = 0;
        int64_t rowid = 0;
        uint32_t overflow = 0;
        uint64_t overflow_pages = 0;
    };
    Cell leaf_cell(const uint8_t* data, uint32_t offset) const;
    [[noreturn]] void fail() const;

    QString path_;
    QFile file_;
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    uint32_t page_size_ = 0;
    uint32_t usable_ = 0;
    uint32_t pages_ = 0;
};

}  // namespace kelvora
