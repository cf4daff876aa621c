#pragma once

#include "storage/SqlValue.h"
#include "storage/Statement.h"

#include <QString>

#include <string_view>

struct sqlite3;

namespace kelvora {

// An open SQLite connection.
//
// Writes follow the "implicit transaction" model: the first INSERT, UPDATE, DELETE or REPLACE run
// outside a transaction begins one, and it stays open until commit(). So a command may make many
// writes and end them with one commit(), and helpers that write without committing (set_meta, for
// one) compose with whatever their caller commits. Transaction gives an explicit all-or-nothing
// block on top.
class Database {
  public:
    // Opens (creating when missing) the file. Throws DbError with SQLite's message.
    explicit Database(const QString& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const { return path_; }
    sqlite3* handle() const { return db_; }

    Statement prepare(std::string_view sql) { return Statement(*this, sql); }
    // Runs one or more statements without parameters.
    void exec(std::string_view sql);
    // Runs one statement with positional parameters, ignoring rows.
    template <class... Args>
    void execute(std::string_view sql, const Args&... args) {
        Statement st(*this, sql);
        st.bind_values(args...);
        st.run();
    }
    void execute_with(std::string_view sql, const SqlValues& values);

    // First column of the first row as text; nullopt without a row.
    template <class... Args>
    std::optional<QString> query_text(std::string_view sql, const Args&... args) {
        Statement st(*this, sql);
        st.bind_values(args...);
        if (!st.step()) return std::nullopt;
        return first_column_text(st);
    }
    template <class... Args>
    qint64 query_integer(std::string_view sql, const Args&... args) {
        Statement st(*this, sql);
        st.bind_values(args...);
        return st.step() ? first_column_integer(st) : 0;
    }

    bool in_transaction() const;
    void begin();
    // Commits the open transaction, if any.
    void commit();
    // Rolls back the open transaction, if any.
    void rollback();

    qint64 last_insert_rowid() const;
    int changes() const;

    // Copies the whole database (including what still sits in the write-ahead log) into `target`
    // with SQLite's online backup interface.
    void backup_to(Database& target);
    void backup_to_file(const QString& target_path);

    // First result row of PRAGMA integrity_check.
    QString integrity_check();

    // Throws DbError built from the connection's last error when `rc` is a failure.
    void check(int rc) const;
    [[noreturn]] void fail() const;

  private:
    static QString first_column_text(const Statement& st);
    static qint64 first_column_integer(const Statement& st);

    QString path_;
    sqlite3* db_ = nullptr;
};

}  // namespace kelvora
