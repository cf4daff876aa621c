#pragma once

#include "shell/Settings.h"
#include "storage/SqlRow.h"
#include "storage/Database.h"
#include "storage/Storage.h"

#include "ScriptedDialogs.h"
#include "TestEnvironment.h"

namespace kelvora::test {

// An open customer database in fresh folders, the way the program opens it. The members are
// declared in the order they must be made: the folders before the settings read from them.
struct OpenStorage {
    TestEnvironment env;
    ScriptedDialogs dialogs;
    Settings settings = load_settings();
    Storage storage{settings, dialogs};

    OpenStorage() { storage.open(); }
    Database& db() { return *storage.conn(); }
    // The stored row of a customer; empty when there is none.
    CustomerRow row(qint64 id) {
        Statement st = db().prepare("SELECT * FROM students WHERE id=?");
        st.bind(1, id);
        return st.step() ? CustomerRow::from_statement(st) : CustomerRow();
    }
};

}  // namespace kelvora::test
