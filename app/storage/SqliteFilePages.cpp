/*
 * Reads an SQLite database file directly through a read-only memory map, without opening it as a
 * database. The constructor checks the file header, and `page` returns pages by number.
 * `table_leaves` walks a table b-tree from its root and gives each leaf page with its rowids in
 * tree order. `same_leaf` compares one leaf, and its overflow chains, with the same page of
 * another file. Any malformed or out-of-range read throws `DbError` through `fail`.
 */
#include "storage/SqliteFilePages.h"

#include "storage/DbError.h"

#include <cstring>

namespace kelvora {

namespace {

constexpr uint8_t kInteriorTable = 0x05;
constexpr uint8_t kLeafTable = 0x0d;

uint32_t be16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

// The checks follow the file format. The file must be at least the 100-byte header and start with
// the 16-byte magic string including its trailing NUL. The page size, read big-endian at byte 16,
// must be a power of two of at least 512 and must divide the file size. Example: a 40960-byte file
// with page size 4096 has 10 pages.
SqliteFilePages::SqliteFilePages(const QString& path) : path_(path), file_(path) {
    if (!file_.open(QIODevice::ReadOnly)) fail();
    size_ = uint64_t(file_.size());
    if (size_ < 100) fail();
    data_ = file_.map(0, qint64(size_));
    if (!data_ || std::memcmp(data_, "SQLite format 3", 16) != 0) fail();
    page_size_ = be16(data_ + 16);
    // Two bytes cannot hold 65536, so the format stores it as 1.
    if (page_size_ == 1) page_size_ = 65536;
    if (page_size_ < 512 || (page_size_ & (page_size_ - 1)) != 0 || size_ % page_size_ != 0) fail();
    // Byte 20 is the reserved space at the end of each page, which cell content may not use.
    usable_ = page_size_ - data_[20];
    if (usable_ < 480) fail();
    pages_ = uint32_t(size_ / page_size_);
}

void SqliteFilePages::fail() const {
    throw DbError(QStringLiteral("データベースファイルのページを読めませんでした: %1").arg(path_));
}

// Page numbers start at 1, so page 1 begins at offset 0. Both 0 and any number past the end of the
// file throw.
const uint8_t* SqliteFilePages::page(uint32_t number) const {
    if (number == 0 || number > pages_) fail();
    return data_ + uint64_t(number - 1) * page_size_;
}

// Reads a table-leaf cell's payload size and rowid, then applies the format's rule for how much
// payload stays local. Example: usable 4096 gives most 4061 and least (4084·32/255)−23 = 489. A
// 5000-byte payload then keeps 489 + (4511 % 4092) = 908 bytes local. The 4-byte pointer to the
// first overflow page follows, and (5000−908+4091)/4092 = 1 overflow page holds the rest.
SqliteFilePages::Cell SqliteFilePages::leaf_cell(const uint8_t* data, uint32_t offset) const {
    // A varint: up to nine bytes, seven bits each, the ninth whole.
    const auto varint = [&](uint32_t& at) {
        uint64_t value = 0;
        for (int i = 0; i < 9; ++i) {
            if (at >= page_size_) fail();
            const uint8_t byte = data[at++];
            if (i == 8) return value << 8 | byte;
            value = value << 7 | (byte & 0x7f);
            if (!(byte & 0x80)) return value;
        }
        return value;
    };
    Cell cell;
    uint32_t at = offset;
    cell.payload = varint(at);
    cell.rowid = int64_t(varint(at));
    // How much of the payload stays on the page (the file format's rule for table leaves).
    const uint64_t most = usable_ - 35;
    if (cell.payload <= most) return cell;
    const uint64_t least = (uint64_t(usable_ - 12) * 32 / 255) - 23;
    uint64_t local = least + (cell.payload - least) % (usable_ - 4);
    if (local > most) local = least;
    if (at + local + 4 > page_size_) fail();
    cell.overflow = be32(data + at + local);
    cell.overflow_pages = (cell.payload - local + usable_ - 5) / (usable_ - 4);
    return cell;
}

// Uses a depth-first walk with an explicit stack, so leaves come out left to right: in rowid order
// for a well-formed tree.
std::vector<SqliteFilePages::Leaf> SqliteFilePages::table_leaves(uint32_t root) const {
    std::vector<Leaf> out;
    std::vector<uint32_t> stack = {root};
    uint64_t visited = 0;
    while (!stack.empty()) {
        const uint32_t number = stack.back();
        stack.pop_back();
        // A tree has no more pages than the file: more means a cycle.
        if (++visited > pages_) fail();
        const uint8_t* data = page(number);
        // On page 1 the b-tree header follows the 100-byte file header.
        const uint32_t header = number == 1 ? 100 : 0;
        const uint8_t type = data[header];
        const uint32_t cells = be16(data + header + 3);
        // An interior page's header is 12 bytes, with the right-most child pointer at offset 8. A
        // leaf's header is 8 bytes. The cell pointer array follows the header.
        const uint32_t pointers = header + (type == kInteriorTable ? 12 : 8);
        if (pointers + cells * 2 > page_size_) fail();
        if (type == kLeafTable) {
            Leaf leaf{number, {}};
            leaf.rowids.reserve(cells);
            for (uint32_t i = 0; i < cells; ++i)
                leaf.rowids.push_back(leaf_cell(data, be16(data + pointers + 2 * i)).rowid);
            out.push_back(std::move(leaf));
        } else if (type == kInteriorTable) {
            // Right-most child last on the stack's bottom: children come off left to right.
            stack.push_back(be32(data + header + 8));
            for (uint32_t i = cells; i-- > 0;) {
                const uint32_t cell = be16(data + pointers + 2 * i);
                if (cell + 4 > page_size_) fail();
                stack.push_back(be32(data + cell));
            }
        } else {
            fail();
        }
    }
    return out;
}

// False, not an error, when the page sizes differ, when the other file is too short, or when the
// page differs or is not a table leaf. A `number` past the end of this file, or 0, throws. Every
// overflow page is compared whole, following the chain through each page's first 4 bytes.
bool SqliteFilePages::same_leaf(const SqliteFilePages& other, uint32_t number) const {
    if (other.page_size_ != page_size_ || other.usable_ != usable_) return false;
    if (number > other.pages_) return false;
    const uint8_t* mine = page(number);
    if (std::memcmp(mine, other.page(number), page_size_) != 0) return false;
    const uint32_t header = number == 1 ? 100 : 0;
    if (mine[header] != kLeafTable) return false;
    const uint32_t cells = be16(mine + header + 3);
    // The cells are the same; a payload that goes on beyond the page must be the same too.
    for (uint32_t i = 0; i < cells; ++i) {
        const Cell cell = leaf_cell(mine, be16(mine + header + 8 + 2 * i));
        uint32_t next = cell.overflow;
        for (uint64_t n = 0; n < cell.overflow_pages; ++n) {
            if (next == 0 || next > pages_ || next > other.pages_) return false;
            const uint8_t* a = page(next);
            if (std::memcmp(a, other.page(next), page_size_) != 0) return false;
            next = be32(a);
        }
    }
    return true;
}

}  // namespace kelvora
