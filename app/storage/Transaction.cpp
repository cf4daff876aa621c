#include "storage/Transaction.h"

#include "storage/Database.h"

namespace kelvora {

Transaction::Transaction(Database& db) : db_(db) {
    // Writes made earlier in the same command belong to it: commit them first so that a rollback
    // here undoes only this block.
    db_.commit();
    db_.begin();
}

Transaction::~Transaction() {
    if (done_) return;
    try {
        db_.rollback();
    } catch (...) {
        // Nothing sensible is left to do while unwinding.
    }
}

void Transaction::commit() {
    db_.commit();
    done_ = true;
}

}  // namespace kelvora
