#pragma once
// A thin RAII layer over the SQLite C API: a connection, prepared statements and transactions.
// Every failure becomes a StoreError whose text names what was being done.
#include "store/store_error.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quirn::core::store {

class Db;

class Stmt {
public:
    Stmt() = default;
    Stmt(Db& db, std::string_view sql);
    ~Stmt();
    Stmt(Stmt&& other) noexcept;
    Stmt& operator=(Stmt&& other) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    // Binds by 1-based position; returns *this so binds chain.
    Stmt& bind(int index, int64_t value);
    Stmt& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Stmt& bind(int index, uint32_t value) { return bind(index, static_cast<int64_t>(value)); }
    Stmt& bind(int index, double value);
    Stmt& bind(int index, std::string_view text);
    Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Stmt& bindBlob(int index, std::span<const uint8_t> bytes);
    Stmt& bindNull(int index);

    // Steps once: true when a row is available.
    bool step();
    // Steps to the end (for statements without rows) and resets.
    void run();
    void reset();

    bool isNull(int col) const;
    int64_t i64(int col) const;
    double f64(int col) const;
    std::string text(int col) const;
    std::optional<std::string> optText(int col) const;
    std::vector<uint8_t> blob(int col) const;
    std::span<const uint8_t> blobView(int col) const; // valid until the next step or reset

private:
    Db* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

class Db {
public:
    enum class Mode { ReadWrite, ReadWriteCreate, ReadOnly, Immutable };

    Db() = default;
    Db(const std::string& path, Mode mode);
    ~Db();
    Db(Db&& other) noexcept;
    Db& operator=(Db&& other) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    bool isOpen() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }

    void exec(std::string_view sql);
    int64_t scalarInt(std::string_view sql);
    std::string scalarText(std::string_view sql);
    int64_t lastInsertId() const;
    int changes() const;
    void close();
    // Whether closing the last connection folds the WAL into the file (SQLite's default: yes).
    void setCheckpointOnClose(bool on);

    // The connection's last error message.
    std::string errorText() const;
    // Throws StoreError("<what>: <sqlite message>") for a non-OK result code.
    void check(int rc, std::string_view what) const;

private:
    sqlite3* db_ = nullptr;
    std::string path_;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back when left without commit().
class Transaction {
public:
    explicit Transaction(Db& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Db& db_;
    bool done_ = false;
};

} // namespace quirn::core::store
