/*
 * Wraps one SQLite prepared statement on a Database. The constructor compiles the SQL and decides
 * whether stepping must first begin the connection's transaction. Every bind overload ends in the
 * SqlValue binder, which passes SQLite's result code to the database's check. Callers bind, call
 * step and read columns while it returns true, then call reset to use the statement again. Columns
 * are read by name through a map filled from the statement's result columns on the first lookup.
 */
#include "storage/Statement.h"

#include "storage/Database.h"
#include "storage/DbError.h"

#include <sqlite3.h>

#include <QByteArray>

#include <stdexcept>

namespace kelvora {

namespace {

// Writes that start an implicit transaction (see Database).
bool starts_write(std::string_view sql) {
    // Skips leading whitespace and opening parentheses, so "  (INSERT" is tested from the I.
    size_t i = 0;
    while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '('))
        ++i;
    // Matches case-insensitively and only as a whole word: "insert into" matches INSERT, but
    // "INSERTED" fails because the next character is alphanumeric. The size test keeps i + k
    // inside the string.
    auto keyword = [&](std::string_view word) {
        if (sql.size() - i < word.size()) return false;
        for (size_t k = 0; k < word.size(); ++k) {
            if (std::toupper(static_cast<unsigned char>(sql[i + k])) != word[k]) return false;
        }
        return sql.size() - i == word.size() ||
               !std::isalnum(static_cast<unsigned char>(sql[i + word.size()]));
    };
    // WITH is accepted because a common table expression can lead into a write; the constructor
    // also requires sqlite3_stmt_readonly to be false, so WITH ... SELECT never begins a
    // transaction.
    return keyword("INSERT") || keyword("UPDATE") || keyword("DELETE") || keyword("REPLACE") ||
           keyword("WITH");
}

}  // namespace

Statement::Statement(Database& db, std::string_view sql) : db_(&db) {
    // Only the first statement in sql is compiled; passing nullptr for the tail drops any text
    // after it.
    const int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        db.fail();
    }
    // SQL that holds only whitespace or comments prepares with SQLITE_OK but yields no statement,
    // which none of the methods below could run.
    if (!stmt_) throw DbError(QStringLiteral("empty SQL statement"));
    auto_begin_ = starts_write(sql) && !sqlite3_stmt_readonly(stmt_);
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(other.stmt_),
      auto_begin_(other.auto_begin_),
      columns_(std::move(other.columns_)) {
    // Only the moved-to object finalizes the statement; the emptied source's destructor skips it.
    other.stmt_ = nullptr;
}

Statement& Statement::bind(int position, const SqlValue& value) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) {
        rc = sqlite3_bind_null(stmt_, position);
    } else if (auto i = std::get_if<qint64>(&value)) {
        rc = sqlite3_bind_int64(stmt_, position, *i);
    } else if (auto d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(stmt_, position, *d);
    } else if (auto s = std::get_if<QString>(&value)) {
        const QByteArray utf8 = s->toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so utf8 may be destroyed when this block
        // ends.
        rc = sqlite3_bind_text(stmt_, position, utf8.constData(), static_cast<int>(utf8.size()),
                               SQLITE_TRANSIENT);
    } else if (auto b = std::get_if<QByteArray>(&value)) {
        rc =
            sqlite3_bind_blob(stmt_, position, b->constData(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
    }
    db_->check(rc);
    return *this;
}

Statement& Statement::bind(int position, const std::optional<QString>& value) {
    return value ? bind(position, *value) : bind(position, nullptr);
}

Statement& Statement::bind_all(const SqlValues& values) {
    // values[0] goes to position 1, values[1] to position 2, and so on.
    for (size_t i = 0; i < values.size(); ++i)
        bind(static_cast<int>(i) + 1, values[i]);
    return *this;
}

bool Statement::step() {
    // Tested on every step, so a statement reused after a commit begins a new transaction before
    // its next write.
    if (auto_begin_ && !db_->in_transaction()) db_->begin();
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The statement's own error text is more precise than the connection's after a step.
    const QString message = QString::fromUtf8(sqlite3_errmsg(db_->handle()));
    // Returns the statement to its start, so it can be stepped again after the throw.
    sqlite3_reset(stmt_);
    throw DbError(message);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // Clearing sets every parameter to NULL, so one not bound again reads as NULL rather than the
    // previous run's value.
    sqlite3_clear_bindings(stmt_);
}

int Statement::column(std::string_view name) const {
    if (columns_.empty()) {
        const int n = sqlite3_column_count(stmt_);
        for (int i = 0; i < n; ++i)
            columns_.emplace(sqlite3_column_name(stmt_, i), i);
    }
    auto it = columns_.find(std::string(name));
    if (it == columns_.end()) throw std::logic_error("no column named " + std::string(name));
    return it->second;
}

bool Statement::has_column(std::string_view name) const {
    try {
        column(name);
        return true;
    } catch (const std::logic_error&) {
        return false;
    }
}

bool Statement::is_null(std::string_view name) const {
    return sqlite3_column_type(stmt_, column(name)) == SQLITE_NULL;
}

QString Statement::text(std::string_view name) const {
    const int c = column(name);
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
    // sqlite3_column_bytes is called after sqlite3_column_text, so it counts the UTF-8 bytes; NULL
    // gives a null pointer and an empty string.
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(stmt_, c)) : QString();
}

QByteArrayView Statement::utf8(std::string_view name) const {
    const int c = column(name);
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
    return p ? QByteArrayView(p, sqlite3_column_bytes(stmt_, c)) : QByteArrayView();
}

std::optional<QString> Statement::optional_text(std::string_view name) const {
    // Tested first because text reads NULL as "".
    if (is_null(name)) return std::nullopt;
    return text(name);
}

qint64 Statement::integer(std::string_view name) const {
    return sqlite3_column_int64(stmt_, column(name));
}

double Statement::real(std::string_view name) const {
    return sqlite3_column_double(stmt_, column(name));
}

QByteArray Statement::blob(std::string_view name) const {
    const int c = column(name);
    const void* p = sqlite3_column_blob(stmt_, c);
    // A zero-length blob also gives a null pointer and so an empty QByteArray.
    return p ? QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(stmt_, c)) : QByteArray();
}

QVariant Statement::value(std::string_view name) const {
    const int c = column(name);
    switch (sqlite3_column_type(stmt_, c)) {
        case SQLITE_INTEGER:
            // Stored explicitly as qint64 so the QVariant keeps the 64-bit type; NULL takes the
            // default branch and returns an invalid QVariant.
            return QVariant::fromValue<qint64>(sqlite3_column_int64(stmt_, c));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt_, c);
        case SQLITE_TEXT:
            return text(name);
        case SQLITE_BLOB:
            return blob(name);
        default:
            return {};
    }
}

}  // namespace kelvora
