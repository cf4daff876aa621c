#pragma once

#include "storage/CustomerListQuery.h"

#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvora {

class CustomerListOrders;
class Database;
struct ListOrder;
class Statement;

// The list search answered from memory: a compact copy of every text the search may look at
// (the searchable standard columns, both normalised phone columns and every custom value), each
// stored as SQLite's LIKE reads it, so that a substring scan selects exactly what the LIKE
// alternatives of customer_where select.
//
// The copy follows the connection's writes through its update, commit and rollback hooks and is
// brought up to date before each search: customers whose rows or custom values changed are read
// again. Whatever the hooks cannot see — another connection, a backup copied into this one, a
// VACUUM, a schema change, a hook taken over — shows as a data or schema version it did not expect,
// and the copy is then read whole again.
//
// Reading the copy whole takes most of a second at 100 000 customers, too long for a keystroke:
// prepare_in_background reads it on a thread of its own through a read-only connection of its own,
// while this connection's hooks note every write made meanwhile. Until that copy is finished,
// search() leaves every search to the database; the first search after that takes the copy over
// and reads again the customers written since it was started. The same job then reads the orders
// of the list's columns (CustomerListOrders), handed over when it ends; a write makes them stale,
// and the first refresh after it has them read again by a job of their own.
class CustomerSearchIndex {
  public:
    // The copy of this connection, made on first use. It lives as long as the connection: the
    // Database's destructor ends it (forget), so a replaced connection starts afresh. It owns the
    // connection's update, commit and rollback hooks.
    static CustomerSearchIndex& of(Database& db);
    static void forget(const Database& db);

    explicit CustomerSearchIndex(Database& db);
    ~CustomerSearchIndex();
    CustomerSearchIndex(const CustomerSearchIndex&) = delete;
    CustomerSearchIndex& operator=(const CustomerSearchIndex&) = delete;

    // The ids, ascending, of the customers that the search text of `filter` selects (its type is
    // not looked at). nullopt without a search text, or for a pattern this copy does not answer
    // (a NUL character, a key it cannot hold); the caller then asks the database.
    std::optional<std::vector<qint64>> search(const CustomerFilter& filter);

    // Starts reading the copy in the background (see the class comment). False, and nothing
    // started, when the copy is read already or being read, or when no second connection can read
    // what this one reads (a database in memory, a transaction or statement under way here, a
    // write under way elsewhere): the first search then reads it as before.
    // The copy's job also reads the orders of `sorted` (see CustomerListOrders), which kept_order
    // reads again in the background whenever a write has made them stale.
    bool prepare_in_background(std::vector<SortedListColumn> sorted = {});
    // True while a copy is read in the background or waits to be taken over.
    bool preparing() const;
    // True while a background job (the copy, the list's orders) runs or waits to be taken over.
    bool in_background() const { return background_ != nullptr; }
    // True once the background copy is finished (or failed); the next search takes it over.
    bool background_finished() const;
    // Blocks until the background copy is finished (tests and benchmarks).
    void wait_for_background() const;

    // What tells whether the customers or their custom values may have changed: this connection's
    // writes to them, the commits of every connection, the schema. Two equal stamps: nothing
    // changed in between.
    struct Stamp {
        uint64_t writes = 0;
        uint32_t version = 0;
        qint64 schema = 0;
        bool operator==(const Stamp&) const = default;
    };
    // nullopt while a transaction is open: a rollback to a savepoint undoes writes unseen.
    std::optional<Stamp> stamp();

    // The list orders kept for this connection (see CustomerListOrders); they are checked against
    // stamp() when used.
    CustomerListOrders& orders() { return *orders_; }
    // The order kept for `clause`, taking over orders read in the background; nullptr when none
    // is kept under the current stamp. A miss for an order of the columns given to
    // prepare_in_background is noted for read_missed_orders.
    const ListOrder* kept_order(const SqlClause& clause);
    // After a miss noted by kept_order, or once a write has made the orders of the list's columns
    // stale: starts reading them again in the background (once per stamp), so that the next
    // refreshes find them. Called once a refresh has its rows, so that the reading does not
    // compete with it.
    bool read_missed_orders();

    // Bytes held by the copy.
    size_t memory_bytes() const;
    // Times the copy was read whole from the tables (the first time included).
    int full_reads() const { return full_reads_; }

    // `text` as LIKE compares it, for a substring search: the characters SQLite decodes from the
    // bytes (up to a NUL, invalid sequences as it reads them), ASCII letters in lower case, written
    // again as well-formed UTF-8; a character beyond U+10FFFF, which no search text holds, becomes
    // a 5-byte sequence that SQLite reads as one such character.
    static void append_like_text(std::string& out, std::string_view text);

  private:
    struct Background;
    // A copy read from `source` alone, without hooks: the background copy.
    struct Detached {};
    CustomerSearchIndex(Database& source, Detached);
    // Takes a finished background copy over; false while it is still being read.
    bool take_background();
    // Starts the job: the copy (unless only the orders are to be read again) and the orders.
    bool start_background(bool copy);
    void stop_background();
    void read_versions(qint64& schema, uint32_t& version);

    static void on_update(void* self, int operation, const char* database, const char* table,
                          long long rowid);
    static int on_commit(void* self);
    static void on_rollback(void* self);
    bool install_hooks();
    // install_hooks, remembering a loss for sync.
    bool hooks_intact();

    void sync();
    // Stops early, leaving the copy incomplete (not built), once `cancel` is set.
    void read_all(const std::atomic<bool>* cancel = nullptr);
    void read_again(const std::vector<qint64>& ids);
    std::vector<qint64> owners_of_changed_values();
    void clear();
    void kill_slot(uint32_t slot);
    // Appends the customer of the student statement's row with the values statement's rows of that
    // customer (the values statement stays on its first row of a later customer).
    void append_customer(sqlite3_stmt* student, Statement& values, bool& value_row);
    size_t bulk_limit() const;
    int key_token(std::string_view key);

    // Slots whose records hold the needle in a searched field.
    void scan(std::string_view needle, const std::vector<char>& standard, const std::vector<char>& custom,
              std::vector<char>& hits) const;
    void scan_digits(std::string_view digits, std::vector<char>& hits) const;
    // Calls `field(index, key, text)` for each present field of a slot's record: standard columns
    // by their index, custom values with index -1 and their key's token number.
    template <class Field>
    void for_each_field(uint32_t slot, Field&& field) const;

    Database& db_;
    sqlite3* handle_;
    bool hooked_ = true;
    std::unique_ptr<Background> background_;
    std::unique_ptr<CustomerListOrders> orders_;
    std::vector<SortedListColumn> sorted_;
    // The stamp at which the sorted orders were last asked to be read again.
    std::optional<Stamp> orders_asked_;
    bool orders_missed_ = false;
    std::vector<std::string> columns_;

    // Per slot: each searchable standard column, then each custom value (a 3-byte key token and
    // the text); every field ends with a NUL, an absent value is kAbsent.
    std::string records_;
    std::vector<uint32_t> record_start_;
    // Per slot: phone_home_norm and phone_mobile_norm, each ended by a NUL.
    std::string digits_;
    std::vector<uint32_t> digits_start_;
    // Slot → customer id, or -1 once the customer was read again into a new slot or deleted.
    std::vector<qint64> slot_id_;
    std::unordered_map<qint64, uint32_t> slot_of_;
    // customer_custom_values rowid → student_id as last read, to find the customer of a deleted value.
    std::unordered_map<qint64, qint64> value_owner_;
    std::vector<std::string> keys_;
    std::unordered_map<std::string, int> key_token_;
    size_t dead_slots_ = 0;
    bool keys_full_ = false;
    bool built_ = false;

    // What the hooks saw since the last sync.
    std::vector<qint64> changed_students_;
    std::vector<qint64> changed_values_;
    bool too_many_changes_ = false;
    uint32_t main_commits_ = 0;
    bool transaction_ended_ = false;
    // Customers read while a transaction was open, to be read again once it ends (a rollback, or a
    // rollback to a savepoint, undoes writes without telling the hooks).
    std::vector<qint64> unsettled_;
    bool unsettled_all_ = false;

    // Writes the update hook saw to the two tables, and rollbacks; a loss of the hooks counts too.
    uint64_t writes_seen_ = 0;
    bool hooks_lost_ = false;

    uint32_t data_version_ = 0;
    qint64 schema_version_ = -1;
    int full_reads_ = 0;
};

}  // namespace kelvora
