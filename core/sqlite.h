#pragma once
// A thin RAII layer over the SQLite C API. Every step result is handed back as SQLite's own
// code (callers compare it with SQLITE_ROW and SQLITE_DONE); texts are bound as transient
// copies; a connection sets its busy time-out right after it opens when asked to; a progress
// handler lets a running statement be interrupted from another thread.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace kv::sql {

class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* statement) : m_statement(statement) {}
    ~Statement();
    Statement(Statement&& other) noexcept : m_statement(std::exchange(other.m_statement, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt* handle() const { return m_statement; }

    // Parameters count from 1.
    void bindNull(int index);
    void bind(int index, const QString& text);
    void bind(int index, const std::optional<QString>& text);
    void bind(int index, double value);
    void bind(int index, std::optional<double> value);
    void bindInt(int index, std::int64_t value);
    // Bound as a copy; an empty value is a zero-length blob, never NULL. False when SQLite refuses it.
    bool bindBlob(int index, const QByteArray& data);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Resets the statement and clears its bindings, ready for the next use.
    void reset();
    void finalize();

    int columnType(int column) const;
    bool isNull(int column) const;
    // UTF-8, invalid sequences replaced; none for NULL.
    std::optional<QString> text(int column) const;
    double real(int column) const;
    std::int64_t integer(int column) const;
    // Empty for NULL and for a zero-length blob.
    QByteArray blob(int column) const;

private:
    sqlite3_stmt* m_statement = nullptr;
};

class Database {
public:
    enum class Mode { readWriteCreate, readWrite, readOnly };

    Database() = default;
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The SQLite result code on failure (the half-open handle is closed).
    static std::expected<Database, int> open(const QString& path, Mode mode, std::optional<int> busyTimeoutMs = std::nullopt);

    explicit operator bool() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }

    // Runs a script of one or more statements; SQLITE_OK or the error code.
    int exec(const QString& sql);
    std::expected<Statement, int> prepare(const QString& sql);
    int setBusyTimeout(int milliseconds);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    int errorCode() const;
    QString errorMessage() const;
    // `interrupt` is asked every `instructions` virtual-machine steps; true stops the statement.
    void setProgressHandler(int instructions, std::function<bool()> interrupt);
    void close();

private:
    sqlite3* m_db = nullptr;
    std::unique_ptr<std::function<bool()>> m_progress;
};

// The kind of failure behind a result code: the file is not a usable database.
bool isCorruption(int code);

} // namespace kv::sql
