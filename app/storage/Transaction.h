#pragma once

namespace kelvora {

class Database;

// All-or-nothing block: commits whatever the command wrote before it, begins, and rolls back on
// destruction unless commit() was called.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace kelvora
