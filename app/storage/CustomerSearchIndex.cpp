#include "storage/CustomerSearchIndex.h"

#include "config/ConfigDefaults.h"
#include "storage/CustomerListOrders.h"
#include "storage/Database.h"
#include "storage/SnapshotReaders.h"

#include <sqlite3.h>

#include <QByteArray>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace kelvora {

namespace {

// Marks an absent value (NULL, or a blob where LIKE never matches blobs): no text LIKE reads
// holds this byte, so it matches nothing, not even "%".
constexpr char kAbsent = '\xFE';
// Starts a custom value's key token: 0xF9 and two continuation bytes with the key's number, bytes
// that no search text starts with.
constexpr unsigned char kKeyMark = 0xF9;
constexpr int kMaxKeys = 64 * 64;
// Stands for a character beyond U+10FFFF (see append_like_text).
constexpr char kBeyondUnicode[] = "\xF8\x88\x80\x80\x80";
// Changes noted between two searches before the hooks stop noting them and the copy is read whole.
constexpr size_t kMaxNotedChanges = 200000;

bool blobs_never_match() {
    static const bool never = sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") != 0;
    return never;
}

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
    } else {
        out += kBeyondUnicode;
        return;
    }
    out += char(0x80 | (c & 0x3F));
}

std::string_view column_bytes(sqlite3_stmt* st, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return text ? std::string_view(text, size_t(sqlite3_column_bytes(st, column))) : std::string_view();
}

// A value as LIKE reads it, NUL-ended; kAbsent when LIKE never matches it.
void append_field(std::string& out, sqlite3_stmt* st, int column) {
    const int type = sqlite3_column_type(st, column);
    if (type == SQLITE_NULL || (type == SQLITE_BLOB && blobs_never_match())) {
        out += kAbsent;
    } else {
        CustomerSearchIndex::append_like_text(out, column_bytes(st, column));
    }
    out += '\0';
}

// Room for a record more. Grows by an eighth rather than doubling, which would take the copy of a
// large customer base well beyond its size for the sake of a few edits.
void make_room(std::string& buffer) {
    constexpr size_t kRecordRoom = 1 << 16;
    if (buffer.capacity() - buffer.size() >= kRecordRoom) return;
    std::string larger;
    larger.reserve(buffer.size() + buffer.size() / 8 + 4 * kRecordRoom);
    larger.append(buffer);
    buffer.swap(larger);
}

void sort_unique(std::vector<qint64>& ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

std::string student_select(const std::vector<std::string>& columns) {
    std::string sql = "SELECT id";
    for (const std::string& column : columns)
        sql += ", \"" + column + '"';
    return sql + ", phone_home_norm, phone_mobile_norm FROM students";
}

// Where the needle first occurs in [from, to), or `to`. The needle is never empty.
const char* find(const char* from, const char* to, std::string_view needle) {
    const size_t n = needle.size();
    if (size_t(to - from) < n) return to;
    const char* const last_start = to - n;  // the last place a match can start
#if defined(__SSE2__) || defined(_M_X64)
    // Sixteen places at a time: those where the needle's first and last bytes both stand, then a
    // comparison of the whole needle there.
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    for (; from + 15 <= last_start; from += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 1));
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        while (mask) {
            const int bit = std::countr_zero(mask);
            if (std::memcmp(from + bit, needle.data(), n) == 0) return from + bit;
            mask &= mask - 1;
        }
    }
#endif
    for (; from <= last_start; ++from) {
        if (*from == needle.front() && std::memcmp(from, needle.data(), n) == 0) return from;
    }
    return to;
}

}  // namespace

void CustomerSearchIndex::append_like_text(std::string& out, std::string_view text) {
    // How SQLite reads UTF-8 (sqlite3Utf8Read): a lead byte's payload, then every continuation
    // byte that follows; overlong forms, surrogates and U+FFFE/U+FFFF read as U+FFFD.
    static constexpr unsigned char lead_bits[64] = {
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
    };
    const auto* z = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = z + text.size();
    while (z < end) {
        uint32_t c = *z++;
        if (c < 0x80) {
            if (c == 0) return;  // LIKE stops at a NUL
            out += char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            continue;
        }
        if (c >= 0xC0) {
            c = lead_bits[c - 0xC0];
            while (z < end && (*z & 0xC0) == 0x80)
                c = (c << 6) + (0x3F & *z++);
            if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
        }
        append_utf8(out, c);
    }
}

namespace {

// Never destroyed: connections may close during static destruction.
std::unordered_map<const Database*, std::unique_ptr<CustomerSearchIndex>>& copies() {
    static auto* const map = new std::unordered_map<const Database*, std::unique_ptr<CustomerSearchIndex>>();
    return *map;
}

// Connections live on several threads (the export reads on two), and each one's destructor
// removes its copy from the shared map.
std::mutex& copies_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

CustomerSearchIndex& CustomerSearchIndex::of(Database& db) {
    const std::lock_guard lock(copies_mutex());
    std::unique_ptr<CustomerSearchIndex>& copy = copies()[&db];
    if (!copy) copy = std::make_unique<CustomerSearchIndex>(db);
    return *copy;
}

void CustomerSearchIndex::forget(const Database& db) {
    std::unique_ptr<CustomerSearchIndex> gone;
    {
        const std::lock_guard lock(copies_mutex());
        const auto it = copies().find(&db);
        if (it == copies().end()) return;
        gone = std::move(it->second);
        copies().erase(it);
    }
}

// The copy read on its own thread, from its own connection; `done` tells the reading thread
// that owns nothing else any more.
struct CustomerSearchIndex::Background {
    std::unique_ptr<Database> reader;
    std::unique_ptr<CustomerSearchIndex> copy;
    std::unique_ptr<CustomerListOrders> orders;
    std::atomic<bool> cancel{false};
    // The copy is read (or failed): the thread no longer touches it and it can be taken over while
    // the orders are still being read.
    std::atomic<bool> copy_done{false};
    std::atomic<bool> done{false};
    std::thread thread;
};

CustomerSearchIndex::CustomerSearchIndex(Database& db)
    : db_(db), handle_(db.handle()), orders_(std::make_unique<CustomerListOrders>()) {
    const ConfigDoc meta = STANDARD_FIELD_META();
    for (auto it = meta.begin(); it != meta.end(); ++it) {
        if (it.key() != "work_folder") columns_.push_back(it.key());
    }
    install_hooks();
}

CustomerSearchIndex::CustomerSearchIndex(Database& source, Detached)
    : db_(source), handle_(source.handle()), hooked_(false), orders_(std::make_unique<CustomerListOrders>()) {
    const ConfigDoc meta = STANDARD_FIELD_META();
    for (auto it = meta.begin(); it != meta.end(); ++it) {
        if (it.key() != "work_folder") columns_.push_back(it.key());
    }
}

CustomerSearchIndex::~CustomerSearchIndex() {
    stop_background();
    if (!hooked_) return;
    sqlite3_update_hook(handle_, nullptr, nullptr);
    sqlite3_commit_hook(handle_, nullptr, nullptr);
    sqlite3_rollback_hook(handle_, nullptr, nullptr);
}

void CustomerSearchIndex::stop_background() {
    if (!background_) return;
    background_->cancel = true;
    if (background_->thread.joinable()) background_->thread.join();
    background_.reset();
}

void CustomerSearchIndex::read_versions(qint64& schema, uint32_t& version) {
    {
        // Also begins a read, at which the pager takes note of other connections' commits.
        Statement st = db_.prepare("PRAGMA schema_version");
        schema = st.step() ? sqlite3_column_int64(st.handle(), 0) : 0;
    }
    unsigned int data_version = 0;
    sqlite3_file_control(handle_, "main", SQLITE_FCNTL_DATA_VERSION, &data_version);
    version = data_version;
}

bool CustomerSearchIndex::prepare_in_background(std::vector<SortedListColumn> sorted) {
    if (built_ || background_ || !hooked_) return false;
    sorted_ = std::move(sorted);
    return start_background(true);
}

bool CustomerSearchIndex::start_background(bool copy) {
    // From here the hooks note every write of this connection, and the versions tell a write of
    // any other; the copy, read later, misses nothing that is not noted.
    const std::optional<Stamp> base = stamp();
    if (!base) return false;
    const qint64 schema = base->schema;
    const uint32_t version = base->version;
    std::vector<std::unique_ptr<Database>> readers = open_snapshot_readers(db_, 1);
    if (readers.empty()) return false;
    if (copy) {
        changed_students_.clear();
        changed_values_.clear();
        unsettled_.clear();
        unsettled_all_ = false;
        too_many_changes_ = false;
        transaction_ended_ = false;
        main_commits_ = 0;
        data_version_ = version;
        schema_version_ = schema;
    }

    background_ = std::make_unique<Background>();
    background_->reader = std::move(readers.front());
    if (copy) background_->copy.reset(new CustomerSearchIndex(*background_->reader, Detached{}));
    background_->orders = std::make_unique<CustomerListOrders>();
    Background* const job = background_.get();
    job->thread = std::thread([job, base = *base, sorted = sorted_, order = customer_order_by({}, std::nullopt, false)] {
        try {
            if (job->copy) {
                job->copy->read_all(&job->cancel);
                // The default list order as well, so that the first searches sort their matches by
                // it; stamped with the state the reader reads, it is dropped at once if anything
                // changed.
                if (job->copy->built_) job->orders->make(*job->reader, order, base);
                job->copy_done.store(true, std::memory_order_release);
            }
            // The orders of the list's columns, so that the first sort by one is a slice of it.
            for (const SortedListColumn& column : sorted) {
                if (job->cancel.load(std::memory_order_relaxed)) break;
                job->orders->make_both(*job->reader, column, base);
            }
        } catch (...) {
            // Not built: the first search reads the copy on this connection instead, and sorts go
            // to the page statement.
        }
        // Its read transaction ends at once: held until the take-over, it would keep checkpoints
        // (the one before the store is saved among them) from emptying the write-ahead log.
        job->reader.reset();
        job->done.store(true, std::memory_order_release);
    });
    return true;
}

bool CustomerSearchIndex::preparing() const {
    return background_ && background_->copy;
}

bool CustomerSearchIndex::background_finished() const {
    return background_ && background_->done.load(std::memory_order_acquire);
}

void CustomerSearchIndex::wait_for_background() const {
    if (background_ && background_->thread.joinable()) background_->thread.join();
}

bool CustomerSearchIndex::take_background() {
    if (!background_) return true;
    Background& job = *background_;
    const bool finished = job.done.load(std::memory_order_acquire);
    if (job.copy && (finished || job.copy_done.load(std::memory_order_acquire))) {
        if (CustomerSearchIndex* copy = job.copy.get(); copy->built_) {
            records_.swap(copy->records_);
            record_start_.swap(copy->record_start_);
            digits_.swap(copy->digits_);
            digits_start_.swap(copy->digits_start_);
            slot_id_.swap(copy->slot_id_);
            slot_of_.swap(copy->slot_of_);
            value_owner_.swap(copy->value_owner_);
            keys_.swap(copy->keys_);
            key_token_.swap(copy->key_token_);
            dead_slots_ = copy->dead_slots_;
            keys_full_ = copy->keys_full_;
            built_ = true;
            full_reads_ += copy->full_reads_;
        }
        job.copy.reset();
    }
    // Until the copy is taken over, the database answers searches; the orders come with the end
    // of the job.
    if (!finished) return !job.copy;
    if (job.thread.joinable()) job.thread.join();
    if (job.orders) orders_->adopt(*job.orders);
    background_.reset();
    return true;
}

const ListOrder* CustomerSearchIndex::kept_order(const SqlClause& clause) {
    if (background_ && !take_background()) return nullptr;
    const std::optional<Stamp> now = stamp();
    if (!now) return nullptr;
    if (const ListOrder* kept = orders_->find(clause, *now)) return kept;
    const bool wanted = std::any_of(sorted_.begin(), sorted_.end(), [&](const SortedListColumn& column) {
        const auto same = [&](const SqlClause& other) { return other.sql == clause.sql && other.params == clause.params; };
        return same(column.ascending) || same(column.descending);
    });
    // Read again at most once per state: a write to the customers changes the stamp.
    if (wanted && !(orders_asked_ && *orders_asked_ == *now)) orders_missed_ = true;
    return nullptr;
}

bool CustomerSearchIndex::read_missed_orders() {
    if (sorted_.empty() || background_) return false;
    const std::optional<Stamp> now = stamp();
    if (!now || (orders_asked_ && *orders_asked_ == *now)) return false;
    // Also when this refresh did not sort: a write has made them stale, and the next click on a
    // heading should find them read again.
    if (!orders_missed_ && orders_->find(sorted_.front().ascending, *now)) return false;
    orders_missed_ = false;
    orders_asked_ = now;
    return start_background(false);
}

bool CustomerSearchIndex::install_hooks() {
    const bool update = sqlite3_update_hook(handle_, &CustomerSearchIndex::on_update, this) == this;
    const bool commit = sqlite3_commit_hook(handle_, &CustomerSearchIndex::on_commit, this) == this;
    const bool rollback = sqlite3_rollback_hook(handle_, &CustomerSearchIndex::on_rollback, this) == this;
    return update && commit && rollback;
}

void CustomerSearchIndex::on_update(void* self, int, const char* database, const char* table, long long rowid) {
    auto* index = static_cast<CustomerSearchIndex*>(self);
    if (std::strcmp(database, "main") != 0) return;
    const bool student = std::strcmp(table, "students") == 0;
    if (!student && std::strcmp(table, "customer_custom_values") != 0) return;
    ++index->writes_seen_;
    if (index->too_many_changes_) return;
    (student ? index->changed_students_ : index->changed_values_).push_back(rowid);
    if (index->changed_students_.size() + index->changed_values_.size() > kMaxNotedChanges) {
        index->too_many_changes_ = true;
        index->changed_students_ = {};
        index->changed_values_ = {};
    }
}

int CustomerSearchIndex::on_commit(void* self) {
    auto* index = static_cast<CustomerSearchIndex*>(self);
    // Each commit that writes the main database moves its data version on by one.
    if (sqlite3_txn_state(index->handle_, "main") == SQLITE_TXN_WRITE) ++index->main_commits_;
    index->transaction_ended_ = true;
    return 0;
}

void CustomerSearchIndex::on_rollback(void* self) {
    auto* index = static_cast<CustomerSearchIndex*>(self);
    index->transaction_ended_ = true;
    ++index->writes_seen_;
}

bool CustomerSearchIndex::hooks_intact() {
    if (install_hooks()) return true;
    hooks_lost_ = true;
    ++writes_seen_;
    return false;
}

std::optional<CustomerSearchIndex::Stamp> CustomerSearchIndex::stamp() {
    if (db_.in_transaction()) return std::nullopt;
    hooks_intact();
    Stamp out;
    read_versions(out.schema, out.version);
    out.writes = writes_seen_;
    return out;
}

size_t CustomerSearchIndex::bulk_limit() const {
    return 2000 + slot_of_.size() / 8;
}

void CustomerSearchIndex::sync() {
    const bool hooks_kept = hooks_intact() && !hooks_lost_;
    hooks_lost_ = false;
    qint64 schema = 0;
    uint32_t version = 0;
    read_versions(schema, version);
    const bool open = db_.in_transaction();
    const bool settle = open || transaction_ended_;

    bool whole = !built_ || !hooks_kept || schema != schema_version_ ||
                 version != data_version_ + main_commits_ || too_many_changes_ ||
                 (settle && unsettled_all_) ||
                 changed_students_.size() + changed_values_.size() > bulk_limit();
    std::vector<qint64> ids;
    if (!whole) {
        ids = changed_students_;
        const std::vector<qint64> owners = owners_of_changed_values();
        ids.insert(ids.end(), owners.begin(), owners.end());
        if (settle) ids.insert(ids.end(), unsettled_.begin(), unsettled_.end());
        sort_unique(ids);
        whole = ids.size() > bulk_limit() || dead_slots_ + ids.size() > 1024 + slot_of_.size() / 4;
    }
    if (whole) {
        read_all();
        unsettled_.clear();
        unsettled_all_ = open;
    } else {
        read_again(ids);
        if (open) {
            unsettled_ = std::move(ids);
        } else {
            unsettled_.clear();
        }
    }
    changed_students_.clear();
    changed_values_.clear();
    too_many_changes_ = false;
    transaction_ended_ = false;
    main_commits_ = 0;
    data_version_ = version;
    schema_version_ = schema;
}

std::vector<qint64> CustomerSearchIndex::owners_of_changed_values() {
    std::vector<qint64> owners;
    if (changed_values_.empty()) return owners;
    sort_unique(changed_values_);
    Statement current = db_.prepare("SELECT student_id FROM customer_custom_values WHERE rowid=?");
    for (const qint64 rowid : changed_values_) {
        if (const auto it = value_owner_.find(rowid); it != value_owner_.end()) {
            owners.push_back(it->second);
            value_owner_.erase(it);
        }
        current.reset();
        current.bind(1, rowid);
        if (current.step()) owners.push_back(sqlite3_column_int64(current.handle(), 0));
    }
    return owners;
}

void CustomerSearchIndex::clear() {
    records_.clear();
    record_start_.assign(1, 0);
    digits_.clear();
    digits_start_.assign(1, 0);
    slot_id_.clear();
    slot_of_.clear();
    value_owner_.clear();
    keys_.clear();
    key_token_.clear();
    dead_slots_ = 0;
    keys_full_ = false;
}

void CustomerSearchIndex::read_all(const std::atomic<bool>* cancel) {
    clear();
    ++full_reads_;
    built_ = false;
    Statement students = db_.prepare(student_select(columns_) + " ORDER BY id");
    Statement values = db_.prepare(
        "SELECT student_id, rowid, field_key, value_text FROM customer_custom_values ORDER BY student_id");
    const qint64 rows = db_.query_integer("SELECT COUNT(*) FROM students");
    slot_id_.reserve(size_t(rows));
    record_start_.reserve(size_t(rows) + 1);
    digits_start_.reserve(size_t(rows) + 1);
    slot_of_.reserve(size_t(rows));
    bool value_row = values.step();
    while (students.step()) {
        if (cancel && (slot_id_.size() & 1023) == 0 && cancel->load(std::memory_order_relaxed)) return;
        append_customer(students.handle(), values, value_row);
        // Sized from the first customers, so that the copy is not reallocated (and held twice) while
        // it is read.
        if (slot_id_.size() == 1024 && rows > 2048) {
            const double per_customer = double(records_.size()) / 1024;
            records_.reserve(size_t(per_customer * double(rows) * 1.05) + (1 << 16));
            digits_.reserve(size_t(double(digits_.size()) / 1024 * double(rows) * 1.05) + (1 << 16));
        }
    }
    while (value_row) {
        value_owner_[sqlite3_column_int64(values.handle(), 1)] = sqlite3_column_int64(values.handle(), 0);
        value_row = values.step();
    }
    built_ = !keys_full_;
}

void CustomerSearchIndex::read_again(const std::vector<qint64>& ids) {
    if (ids.empty()) return;
    Statement student = db_.prepare(student_select(columns_) + " WHERE id=?");
    Statement values = db_.prepare(
        "SELECT student_id, rowid, field_key, value_text FROM customer_custom_values WHERE student_id=?");
    for (const qint64 id : ids) {
        if (const auto it = slot_of_.find(id); it != slot_of_.end()) kill_slot(it->second);
        student.reset();
        student.bind(1, id);
        if (!student.step()) continue;
        values.reset();
        values.bind(1, id);
        bool value_row = values.step();
        make_room(records_);
        make_room(digits_);
        append_customer(student.handle(), values, value_row);
    }
}

void CustomerSearchIndex::kill_slot(uint32_t slot) {
    slot_of_.erase(slot_id_[slot]);
    slot_id_[slot] = -1;
    // NULs match no search text.
    std::fill(records_.begin() + record_start_[slot], records_.begin() + record_start_[slot + 1], '\0');
    std::fill(digits_.begin() + digits_start_[slot], digits_.begin() + digits_start_[slot + 1], '\0');
    ++dead_slots_;
}

int CustomerSearchIndex::key_token(std::string_view key) {
    const std::string text(key);
    if (const auto it = key_token_.find(text); it != key_token_.end()) return it->second;
    if (int(keys_.size()) >= kMaxKeys) return -1;
    keys_.push_back(text);
    key_token_.emplace(text, int(keys_.size()) - 1);
    return int(keys_.size()) - 1;
}

void CustomerSearchIndex::append_customer(sqlite3_stmt* student, Statement& value_rows, bool& value_row) {
    sqlite3_stmt* const values = value_rows.handle();
    const qint64 id = sqlite3_column_int64(student, 0);
    const int standard = int(columns_.size());
    for (int column = 1; column <= standard; ++column)
        append_field(records_, student, column);
    // Values of customers that do not exist (orphans) are never searched.
    const auto next_value = [&] { value_row = value_rows.step(); };
    while (value_row && sqlite3_column_int64(values, 0) < id) {
        value_owner_[sqlite3_column_int64(values, 1)] = sqlite3_column_int64(values, 0);
        next_value();
    }
    while (value_row && sqlite3_column_int64(values, 0) == id &&
           sqlite3_column_type(values, 0) == SQLITE_INTEGER) {
        value_owner_[sqlite3_column_int64(values, 1)] = id;
        const int key_type = sqlite3_column_type(values, 2);
        const int value_type = sqlite3_column_type(values, 3);
        // A blob key never equals a searched key; an absent value never matches.
        if (key_type == SQLITE_TEXT && value_type != SQLITE_NULL &&
            !(value_type == SQLITE_BLOB && blobs_never_match())) {
            const int token = key_token(column_bytes(values, 2));
            if (token < 0) {
                // More keys than tokens: the copy is not complete, searches go to the database.
                keys_full_ = true;
                built_ = false;
            } else {
                records_ += char(kKeyMark);
                records_ += char(0x80 | (token >> 6));
                records_ += char(0x80 | (token & 0x3F));
                append_like_text(records_, column_bytes(values, 3));
                records_ += '\0';
            }
        }
        next_value();
    }
    append_field(digits_, student, standard + 1);
    append_field(digits_, student, standard + 2);
    slot_of_[id] = uint32_t(slot_id_.size());
    slot_id_.push_back(id);
    record_start_.push_back(uint32_t(records_.size()));
    digits_start_.push_back(uint32_t(digits_.size()));
}

template <class Field>
void CustomerSearchIndex::for_each_field(uint32_t slot, Field&& field) const {
    const char* at = records_.data() + record_start_[slot];
    const char* const end = records_.data() + record_start_[slot + 1];
    const int standard = int(columns_.size());
    for (int index = 0; at < end; ++index) {
        const size_t length = std::strlen(at);
        if (index < standard) {
            if (!(length == 1 && at[0] == kAbsent)) field(index, -1, at);
        } else {
            const auto* token = reinterpret_cast<const unsigned char*>(at);
            field(-1, ((token[1] & 0x3F) << 6) | (token[2] & 0x3F), at + 3);
        }
        at += length + 1;
    }
}

void CustomerSearchIndex::scan(std::string_view needle, const std::vector<char>& standard,
                               const std::vector<char>& custom, std::vector<char>& hits) const {
    const char* const base = records_.data();
    const char* const end = base + records_.size();
    const int standard_count = int(columns_.size());
    const char* from = base;
    while (from < end) {
        const char* found = find(from, end, needle);
        if (found == end) break;
        const auto at = uint32_t(found - base);
        const uint32_t slot = uint32_t(std::upper_bound(record_start_.begin(), record_start_.end(), at) -
                                       record_start_.begin() - 1);
        // The field holding the match: a needle never spans a NUL.
        const char* field = base + record_start_[slot];
        int index = 0;
        for (;;) {
            const char* field_end = field + std::strlen(field);
            if (field_end > found) break;
            field = field_end + 1;
            ++index;
        }
        bool wanted;
        if (index < standard_count) {
            wanted = standard[size_t(index)] != 0;
        } else {
            const auto* token = reinterpret_cast<const unsigned char*>(field);
            wanted = custom[size_t(((token[1] & 0x3F) << 6) | (token[2] & 0x3F))] != 0;
        }
        if (wanted) {
            hits[slot] = 1;
            from = base + record_start_[slot + 1];
        } else {
            from = field + std::strlen(field) + 1;
        }
    }
}

void CustomerSearchIndex::scan_digits(std::string_view digits, std::vector<char>& hits) const {
    const char* const base = digits_.data();
    const char* const end = base + digits_.size();
    const char* from = base;
    while (from < end) {
        const char* found = find(from, end, digits);
        if (found == end) break;
        const uint32_t slot = uint32_t(std::upper_bound(digits_start_.begin(), digits_start_.end(),
                                                        uint32_t(found - base)) -
                                       digits_start_.begin() - 1);
        hits[slot] = 1;
        from = base + digits_start_[slot + 1];
    }
}

std::optional<std::vector<qint64>> CustomerSearchIndex::search(const CustomerFilter& filter) {
    const QByteArray pattern = filter.pattern.toUtf8();
    // customer_filter makes "%text%"; anything else is left to the database.
    if (pattern.size() < 3 || !pattern.startsWith('%') || !pattern.endsWith('%') || pattern.contains('\0'))
        return std::nullopt;
    std::vector<char> standard(columns_.size(), 0);
    for (const QString& key : filter.standard_keys) {
        const auto it = std::find(columns_.begin(), columns_.end(), key.toStdString());
        if (it == columns_.end()) return std::nullopt;
        standard[size_t(it - columns_.begin())] = 1;
    }
    const QByteArray digit_pattern = filter.digit_pattern.toUtf8();
    const std::string_view digits =
        digit_pattern.size() > 2 ? std::string_view(digit_pattern.constData() + 1, size_t(digit_pattern.size() - 2))
                                 : std::string_view();
    if (!digit_pattern.isEmpty() &&
        (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })))
        return std::nullopt;

    // Until the background copy is finished, the database answers.
    if (!take_background()) return std::nullopt;
    sync();
    if (!built_) return std::nullopt;

    std::vector<char> custom(keys_.size(), 0);
    for (const QString& key : filter.custom_keys) {
        if (const auto it = key_token_.find(key.toStdString()); it != key_token_.end()) custom[size_t(it->second)] = 1;
    }
    const std::string_view text(pattern.constData() + 1, size_t(pattern.size() - 2));
    std::vector<char> hits(slot_id_.size(), 0);
    if (text.find_first_of("%_") == std::string_view::npos) {
        std::string needle;
        append_like_text(needle, text);
        if (needle.find('\xF8') != std::string::npos) return std::nullopt;
        scan(needle, standard, custom, hits);
    } else {
        // Wildcards: the longest piece between them must occur as it stands, and SQLite's own LIKE
        // decides on the customers that hold it.
        std::string longest;
        for (size_t from = 0; from <= text.size();) {
            size_t to = text.find_first_of("%_", from);
            if (to == std::string_view::npos) to = text.size();
            std::string piece;
            append_like_text(piece, text.substr(from, to - from));
            if (piece.find('\xF8') != std::string::npos) return std::nullopt;
            if (piece.size() > longest.size()) longest = std::move(piece);
            from = to + 1;
        }
        std::vector<char> candidates(slot_id_.size(), longest.empty() ? 1 : 0);
        if (!longest.empty()) scan(longest, standard, custom, candidates);
        for (uint32_t slot = 0; slot < slot_id_.size(); ++slot) {
            if (!candidates[slot] || slot_id_[slot] < 0) continue;
            bool match = false;
            for_each_field(slot, [&](int index, int token, const char* value) {
                if (match) return;
                const bool searched = index >= 0 ? standard[size_t(index)] != 0 : custom[size_t(token)] != 0;
                match = searched && sqlite3_strlike(pattern.constData(), value, 0) == 0;
            });
            hits[slot] = match ? 1 : 0;
        }
    }
    if (!digits.empty()) scan_digits(digits, hits);

    std::vector<qint64> ids;
    for (uint32_t slot = 0; slot < slot_id_.size(); ++slot) {
        if (hits[slot] && slot_id_[slot] >= 0) ids.push_back(slot_id_[slot]);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

size_t CustomerSearchIndex::memory_bytes() const {
    // Hash nodes: the key-value pair, the next pointer and the cached hash; plus the bucket array.
    const auto map_bytes = [](const auto& map, size_t entry) {
        return map.size() * (entry + 2 * sizeof(void*)) + map.bucket_count() * sizeof(void*);
    };
    size_t keys = 0;
    for (const std::string& key : keys_)
        keys += key.capacity() + sizeof key;
    return records_.capacity() + digits_.capacity() + (record_start_.capacity() + digits_start_.capacity()) * 4 +
           slot_id_.capacity() * 8 + map_bytes(slot_of_, 16) + map_bytes(value_owner_, 16) + 2 * keys +
           (changed_students_.capacity() + changed_values_.capacity() + unsettled_.capacity()) * 8;
}

}  // namespace kelvora
