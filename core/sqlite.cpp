/*
 * Wraps SQLite connections and statements in owners that can be moved but not copied, and passes
 * SQLite's result codes through. Database::open() gives a connection and prepare() compiles a
 * statement on it; the caller then binds, steps, reads columns and calls reset() before the next
 * round. A Database without a connection answers with SQLITE_MISUSE or an empty value, while the
 * bind and column methods of Statement expect a prepared one.
 */
#include "core/sqlite.h"

#include <sqlite3.h>

namespace kv::sql {

Statement::~Statement()
{
    finalize();
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // Without this check a self-assignment would finalize the very statement it is meant to keep.
    if (this != &other) {
        finalize();
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

void Statement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
}

void Statement::bind(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; utf8 is gone when this method
    // returns. The length counts bytes, so "é" is 2.
    sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void Statement::bind(int index, const std::optional<QString>& text)
{
    if (text)
        bind(index, *text);
    else
        bindNull(index);
}

void Statement::bind(int index, double value)
{
    sqlite3_bind_double(m_statement, index, value);
}

void Statement::bind(int index, std::optional<double> value)
{
    if (value)
        bind(index, *value);
    else
        bindNull(index);
}

void Statement::bindInt(int index, std::int64_t value)
{
    sqlite3_bind_int64(m_statement, index, value);
}

int Statement::step()
{
    return m_statement ? sqlite3_step(m_statement) : SQLITE_MISUSE;
}

void Statement::reset()
{
    if (!m_statement)
        return;
    // sqlite3_reset() keeps the bound values, so they are cleared separately. Otherwise a
    // parameter not bound in the next round would silently reuse its old value.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

void Statement::finalize()
{
    // The member is null afterwards, so an explicit finalize() followed by the destructor releases
    // the statement once.
    if (m_statement)
        sqlite3_finalize(std::exchange(m_statement, nullptr));
}

int Statement::columnType(int column) const
{
    return sqlite3_column_type(m_statement, column);
}

bool Statement::isNull(int column) const
{
    return columnType(column) == SQLITE_NULL;
}

bool Statement::bindBlob(int index, const QByteArray& data)
{
    // A null pointer would bind NULL whatever the size, so an empty array passes the address of a
    // literal with length 0.
    return sqlite3_bind_blob64(m_statement, index, data.isEmpty() ? "" : data.constData(), sqlite3_uint64(data.size()),
                               SQLITE_TRANSIENT)
        == SQLITE_OK;
}

QByteArray Statement::blob(int column) const
{
    // The value is fetched before its size, because the first call may convert it and change the
    // byte count. The bytes are copied out, as SQLite's pointer does not survive the next step or
    // reset.
    const void* bytes = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    if (!bytes || size <= 0)
        return {};
    return QByteArray(static_cast<const char*>(bytes), size);
}

std::optional<QString> Statement::text(int column) const
{
    // The type is asked first, since it is no longer reliable once sqlite3_column_text() has
    // converted the value. An integer 42 comes back as the text "42".
    if (isNull(column))
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return QString::fromUtf8(bytes, size);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

Database::~Database()
{
    close();
}

// SQLite holds the address of the progress function. Moving the unique_ptr leaves that function
// where it is, so the handler stays valid in the new owner.
Database::Database(Database&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_progress(std::move(other.m_progress))
{
}

Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_progress = std::move(other.m_progress);
    }
    return *this;
}

std::expected<Database, int> Database::open(const QString& path, Mode mode, std::optional<int> busyTimeoutMs)
{
    int flags = SQLITE_OPEN_FULLMUTEX;
    switch (mode) {
    case Mode::readWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case Mode::readWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::readOnly: flags |= SQLITE_OPEN_READONLY; break;
    }
    Database database;
    const int result = sqlite3_open_v2(path.toUtf8().constData(), &database.m_db, flags, nullptr);
    if (result != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, so the code is read from
        // it before close() and the handle is still released.
        const int code = database.m_db ? sqlite3_errcode(database.m_db) : result;
        database.close();
        return std::unexpected(code);
    }
    sqlite3_extended_result_codes(database.m_db, 0);
    if (busyTimeoutMs)
        database.setBusyTimeout(*busyTimeoutMs);
    return database;
}

int Database::exec(const QString& sql)
{
    if (!m_db)
        return SQLITE_MISUSE;
    return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
}

std::expected<Statement, int> Database::prepare(const QString& sql)
{
    if (!m_db)
        return std::unexpected(SQLITE_MISUSE);
    sqlite3_stmt* statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int result = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &statement, nullptr);
    // Empty text or a lone comment compiles to SQLITE_OK without a statement. That becomes
    // SQLITE_ERROR, so a returned Statement always holds a handle.
    if (result != SQLITE_OK || !statement) {
        if (statement)
            sqlite3_finalize(statement);
        return std::unexpected(result == SQLITE_OK ? SQLITE_ERROR : result);
    }
    return Statement(statement);
}

int Database::setBusyTimeout(int milliseconds)
{
    return m_db ? sqlite3_busy_timeout(m_db, milliseconds) : SQLITE_MISUSE;
}

std::int64_t Database::changes() const
{
    return m_db ? sqlite3_changes64(m_db) : 0;
}

int Database::errorCode() const
{
    return m_db ? sqlite3_errcode(m_db) : SQLITE_MISUSE;
}

QString Database::errorMessage() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

void Database::setProgressHandler(int instructions, std::function<bool()> interrupt)
{
    if (!m_db)
        return;
    if (!interrupt) {
        // SQLite lets go of the handler before the function it points to is destroyed.
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        m_progress.reset();
        return;
    }
    m_progress = std::make_unique<std::function<bool()>>(std::move(interrupt));
    sqlite3_progress_handler(
        m_db, instructions,
        [](void* context) -> int { return (*static_cast<std::function<bool()>*>(context))() ? 1 : 0; },
        m_progress.get());
}

void Database::close()
{
    // sqlite3_close_v2() accepts statements that are still open and frees the connection after the
    // last one is finalized, so a Statement may be destroyed after its Database.
    if (m_db)
        sqlite3_close_v2(std::exchange(m_db, nullptr));
    m_progress.reset();
}

bool isCorruption(int code)
{
    // The low byte of an extended code is its primary code: SQLITE_CORRUPT_VTAB is 267, and 267 &
    // 0xff is 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace kv::sql
