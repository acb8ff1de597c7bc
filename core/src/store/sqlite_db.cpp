/*
 * A thin layer over SQLite that ties statements, connections and transactions to object lifetimes
 * and turns error codes into StoreError. A Db opens the connection, a Stmt is prepared on it, then
 * bound, stepped and read, and a Transaction rolls back unless it was committed. Statements report
 * failures through the connection's check, which adds SQLite's own message. Bind indexes start at
 * 1 and column indexes at 0, as in SQLite itself.
 */
#include "store/sqlite_db.h"

#include <sqlite3.h>

#include <utility>

namespace quirn::core::store {

// The length is passed along, so the text need not end in a zero byte. If preparing fails, SQLite
// leaves the statement null, so the throw from check leaks nothing.
Stmt::Stmt(Db& db, std::string_view sql) : db_(&db) {
    const int rc = sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &stmt_, nullptr);
    db.check(rc, "preparing a statement");
}

Stmt::~Stmt() {
    if (stmt_) sqlite3_finalize(stmt_);
}

// The source is left with a null statement, so its destructor has nothing to finalise.
Stmt::Stmt(Stmt&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Stmt& Stmt::bind(int index, int64_t value) {
    db_->check(sqlite3_bind_int64(stmt_, index, value), "binding a value");
    return *this;
}

Stmt& Stmt::bind(int index, double value) {
    db_->check(sqlite3_bind_double(stmt_, index, value), "binding a value");
    return *this;
}

Stmt& Stmt::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary such as the result of
    // std::to_string may be bound and then go away before the statement runs.
    db_->check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
               "binding a text");
    return *this;
}

Stmt& Stmt::bindBlob(int index, std::span<const uint8_t> bytes) {
    // An empty span may have a null pointer, which SQLite would store as NULL: bind a zero blob.
    const int rc =
        bytes.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                      : sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    db_->check(rc, "binding bytes");
    return *this;
}

Stmt& Stmt::bindNull(int index) {
    db_->check(sqlite3_bind_null(stmt_, index), "binding a value");
    return *this;
}

// True means a row is ready for the column readers; false means the statement has finished.
bool Stmt::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // check throws, so the reset has to come first; otherwise the failed statement would stay
    // active and could hold its locks.
    sqlite3_reset(stmt_);
    db_->check(rc, "reading the notebook");
    return false;
}

// Runs to the end, ignoring rows, and then clears the bindings as well. A statement reused in a
// loop must have all its parameters bound again each time, since one left out would be NULL.
void Stmt::run() {
    while (step()) {
    }
    reset();
}

void Stmt::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Stmt::isNull(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}
int64_t Stmt::i64(int col) const {
    return sqlite3_column_int64(stmt_, col);
}
double Stmt::f64(int col) const {
    return sqlite3_column_double(stmt_, col);
}

std::string Stmt::text(int col) const {
    // The text is fetched before its length, because fetching may convert the value and change its
    // size. NULL comes back as an empty string; optText keeps the two apart.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    const int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

std::optional<std::string> Stmt::optText(int col) const {
    if (isNull(col)) return std::nullopt;
    return text(col);
}

std::vector<uint8_t> Stmt::blob(int col) const {
    auto view = blobView(col);
    return {view.begin(), view.end()};
}

// Points into memory owned by SQLite, good only until the next step or reset, or a read of the
// same column that converts it. Use blob for bytes that must last longer.
std::span<const uint8_t> Stmt::blobView(int col) const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
    const int n = sqlite3_column_bytes(stmt_, col);
    if (!p || n <= 0) return {};
    return {p, static_cast<std::size_t>(n)};
}

Db::Db(const std::string& path, Mode mode) : path_(path) {
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    std::string name = path;
    switch (mode) {
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case Mode::Immutable: {
        // Read-only without locks or companion files: nothing beside the file is created or changed.
        flags |= SQLITE_OPEN_READONLY;
        std::string escaped;
        for (char c : path) {
            // These characters have a meaning in a URI and would cut the path short or alter it.
            // "a#1.quirn" becomes "a%231.quirn", and SQLite decodes it back when opening.
            if (c == '%' || c == '?' || c == '#') {
                static const char* hex = "0123456789ABCDEF";
                escaped += '%';
                escaped += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
                escaped += hex[static_cast<unsigned char>(c) & 0xF];
            } else {
                escaped += c;
            }
        }
        name = "file:" + escaped + "?immutable=1";
        break;
    }
    }
    if (mode != Mode::Immutable) {
        // Plain paths must not be read as URIs.
        flags &= ~SQLITE_OPEN_URI;
    }
    const int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still return a handle. It holds the message and has to be closed here,
        // since the destructor does not run when a constructor throws.
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError("cannot open " + path + ": " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    // Waits up to two seconds for another connection's lock before an operation fails as busy.
    sqlite3_busy_timeout(db_, 2000);
}

Db::~Db() {
    close();
}

// A Stmt keeps the address of the Db it was made from, not of the connection, so a Db must not be
// moved while its statements are still in use.
Db::Db(Db&& other) noexcept : db_(std::exchange(other.db_, nullptr)), path_(std::move(other.path_)) {}

Db& Db::operator=(Db&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

// May be called more than once: the handle is nulled, so the destructor does nothing after an
// explicit close.
void Db::close() {
    if (db_) {
        // Statements are owned by their holders, which close before the connection; v2 defers the
        // close until the last one is finalised rather than failing.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void Db::setCheckpointOnClose(bool on) {
    // The SQLite option is the negative one, "no checkpoint on close", hence the swapped 0 and 1.
    check(sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, on ? 0 : 1, nullptr), "configuring the connection");
}

void Db::exec(std::string_view sql) {
    // sqlite3_exec needs text ending in a zero byte, which a string_view does not promise.
    std::string text(sql);
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string message = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw StoreError(message);
    }
}

// Gives 0 both when there is no row and when the value is NULL, so it cannot tell either from a
// real 0.
int64_t Db::scalarInt(std::string_view sql) {
    Stmt s(*this, sql);
    return s.step() ? s.i64(0) : 0;
}

std::string Db::scalarText(std::string_view sql) {
    Stmt s(*this, sql);
    return s.step() ? s.text(0) : std::string();
}

int64_t Db::lastInsertId() const {
    // Covers the whole connection, so it has to be read before the next insert, as the merge does
    // when it fills its id maps.
    return sqlite3_last_insert_rowid(db_);
}
int Db::changes() const {
    return sqlite3_changes(db_);
}

std::string Db::errorText() const {
    return db_ ? sqlite3_errmsg(db_) : "no connection";
}

// Has to follow the failing call directly, because the message is that of the connection's most
// recent error.
void Db::check(int rc, std::string_view what) const {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    throw StoreError(std::string(what) + ": " + message);
}

Transaction::Transaction(Db& db) : db_(db) {
    // Takes the write lock at once, so a busy database shows up here rather than halfway through
    // the changes. If this throws, no transaction was begun and no rollback follows.
    db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
            // The connection already rolled back (a failed commit does); nothing left to undo.
        }
    }
}

void Transaction::commit() {
    db_.exec("COMMIT");
    // Set only once COMMIT has succeeded. If it throws, for instance because the database is busy,
    // the destructor still tries to roll back.
    done_ = true;
}

} // namespace quirn::core::store
