/*
 * Wraps the SQLite C API for one connection: Sqlite3DB opens the file, prepares statements from
 * Sqlite3Sql text and positional parameters, and either runs them to the end or hands them to a
 * Sqlite3Cursor that steps through the rows. Prepared statements are cached by their text and
 * reused only while no cursor's Sqlite3CursorState marks them in use; that state rewinds the
 * statement and clears the mark when the last cursor copy goes. Transactions are counted by depth,
 * so only the outermost begin and end reach SQLite, and an inner rollback makes the outer end roll
 * back. Failures surface as Sqlite3Exception carrying SQLite's result code.
 */
#include "Sqlite3DB.h"

#include <QDebug>
#include <sqlite3.h>

namespace {

// With a connection its own last error text is used, being more specific than the generic text for
// the code; without one sqlite3_errstr gives the text. A non-empty context is put in front, so
// context X and detail Y read "X: Y".
[[noreturn]] void fail(sqlite3 *db, int code, const QString &context)
{
    const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db))
                              : QString::fromUtf8(sqlite3_errstr(code));
    throw Sqlite3Exception(context.isEmpty() ? detail : QStringLiteral("%1: %2").arg(context, detail),
                           code);
}

// SQLite calls this every so many steps of its machine: a non-zero answer stops the statement.
int cancelRequested(void *flag)
{
    // The pointer is the flag registered by installCancelCheck; a non-zero answer makes SQLite
    // interrupt the running statement.
    return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0;
}

// Often enough that a cancel takes effect within a moment, rarely enough to cost nothing.
const int kCancelCheckSteps = 1000;

// Registers or removes the progress handler on db; a null cancel clears any earlier handler by
// passing 0 steps and no callback.
void installCancelCheck(sqlite3 *db, const std::atomic<bool> *cancel)
{
    // Before open there is nothing to register; openThrow calls this again with the stored flag.
    if (!db)
        return;
    // The const_cast is only for the C callback's void pointer; cancelRequested only reads the
    // flag.
    if (cancel)
        sqlite3_progress_handler(db, kCancelCheckSteps, cancelRequested,
                                 const_cast<std::atomic<bool> *>(cancel));
    else
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
}

} // namespace

// what() gets the message as UTF-8; the SQLite result code is kept apart for callers that branch
// on it.
Sqlite3Exception::Sqlite3Exception(const QString &message, int code)
    : std::runtime_error(message.toUtf8().toStdString()), m_code(code)
{
}

// ---- Sqlite3Sql ----

Sqlite3Sql::Sqlite3Sql(const char *sql) : m_sql(QString::fromUtf8(sql)) {}

Sqlite3Sql::Sqlite3Sql(const QString &sql) : m_sql(sql) {}

// Plain concatenation with no separator added: the caller supplies any space between fragments.
void Sqlite3Sql::appendSql(const QString &sql)
{
    m_sql += sql;
}

void Sqlite3Sql::addTextParam(const QString &value)
{
    // A null QString would bind as NULL; the columns hold empty text instead.
    m_params.append(QVariant(value.isNull() ? QString(QLatin1String("")) : value));
}

void Sqlite3Sql::addIntParam(int value)
{
    m_params.append(QVariant(value));
}

// Stored as qlonglong so that prepare's LongLong case binds it as a 64-bit integer.
void Sqlite3Sql::addInt64Param(long long value)
{
    m_params.append(QVariant(qlonglong(value)));
}

// A QByteArray variant selects the blob binding in prepare; every other type falls through to
// text.
void Sqlite3Sql::addBlobParam(const QByteArray &value)
{
    m_params.append(QVariant(value));
}

// ---- Sqlite3Stmt ----

Sqlite3Stmt::~Sqlite3Stmt()
{
    // sqlite3_finalize accepts a null handle, which prepare wraps for a statement of only
    // whitespace.
    sqlite3_finalize(m_stmt);
}

// ---- Sqlite3Cursor ----

Sqlite3CursorState::Sqlite3CursorState(QSharedPointer<Sqlite3Stmt> statement)
    : stmt(std::move(statement))
{
    // Marking in use keeps prepare from handing this statement to another caller, which would
    // reset it under this cursor.
    stmt->inUse = true;
    // Names are read once per statement; a cached statement reused later keeps them.
    if (stmt->described)
        return;
    const int n = sqlite3_column_count(stmt->handle());
    stmt->columns.reserve(n);
    stmt->indexOf.reserve(n);
    for (int i = 0; i < n; ++i)
        stmt->columns.append(QString::fromUtf8(sqlite3_column_name(stmt->handle(), i)));
    // Of two equal names the first is the one found.
    for (int i = n - 1; i >= 0; --i)
        stmt->indexOf.insert(stmt->columns.at(i), i);
    stmt->described = true;
}

Sqlite3CursorState::~Sqlite3CursorState()
{
    // Rewinds the statement so it lets go of its read and can be reused; bindings stay until
    // prepare clears them on reuse.
    sqlite3_reset(stmt->handle());
    stmt->inUse = false;
}

// db is kept only to read the connection's error message when a step fails.
Sqlite3Cursor::Sqlite3Cursor(QSharedPointer<Sqlite3Stmt> stmt, sqlite3 *db)
    : m_state(new Sqlite3CursorState(std::move(stmt))), m_db(db)
{
}

bool Sqlite3Cursor::moveNext()
{
    // A default-constructed cursor has no state and reads as an empty result.
    if (!m_state)
        return false;
    const int rc = sqlite3_step(stmt());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any other code, such as SQLITE_INTERRUPT from the cancel check or SQLITE_BUSY after the
    // timeout, throws with the connection's message.
    fail(m_db, rc, QString());
}

int Sqlite3Cursor::columnIndex(const QString &column) const
{
    // An unknown name throws SQLITE_RANGE rather than reading column -1.
    const int index = m_state ? m_state->stmt->indexOf.value(column, -1) : -1;
    if (index < 0)
        throw Sqlite3Exception(QStringLiteral("No column named %1 in the result").arg(column),
                               SQLITE_RANGE);
    return index;
}

QString Sqlite3Cursor::getText(const QString &column) const
{
    const int i = columnIndex(column);
    // Text is fetched before its byte count, so the count measures the UTF-8 form just produced.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt(), i));
    const int bytes = sqlite3_column_bytes(stmt(), i);
    // A NULL column gives a null pointer and reads as empty, non-null text.
    return text ? QString::fromUtf8(text, bytes) : QString(QLatin1String(""));
}

int Sqlite3Cursor::getInt(const QString &column) const
{
    // A NULL reads as 0.
    return sqlite3_column_int(stmt(), columnIndex(column));
}

long long Sqlite3Cursor::getInt64(const QString &column) const
{
    return sqlite3_column_int64(stmt(), columnIndex(column));
}

long long Sqlite3Cursor::getInt64(int index) const
{
    if (!m_state || index < 0 || index >= m_state->stmt->columns.size())
        throw Sqlite3Exception(QStringLiteral("No column %1 in the result").arg(index), SQLITE_RANGE);
    return sqlite3_column_int64(stmt(), index);
}

QByteArray Sqlite3Cursor::getBlob(const QString &column) const
{
    const int i = columnIndex(column);
    const void *blob = sqlite3_column_blob(stmt(), i);
    const int bytes = sqlite3_column_bytes(stmt(), i);
    // A NULL and a zero-length blob both come back as an empty QByteArray.
    return blob ? QByteArray(static_cast<const char *>(blob), bytes) : QByteArray();
}

// Resets before and after, so the row the cursor stood on is lost: the next moveNext starts again
// at the first row.
int Sqlite3Cursor::count()
{
    if (!m_state)
        return 0;
    sqlite3_reset(stmt());
    int rows = 0;
    while (moveNext())
        ++rows;
    sqlite3_reset(stmt());
    return rows;
}

// ---- Sqlite3DB ----

Sqlite3DB::~Sqlite3DB()
{
    close();
}

void Sqlite3DB::openThrow(const QString &path, int flags)
{
    // Reopening drops the previous connection, its cached statements and its transaction state.
    close();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db))
                                  : QString::fromUtf8(sqlite3_errstr(rc));
        // sqlite3_open_v2 may return a handle even when it fails; it is closed here, and closing
        // null is harmless.
        sqlite3_close_v2(db);
        throw Sqlite3Exception(QStringLiteral("Cannot open the database %1: %2").arg(path, detail),
                               rc);
    }
    // Opening is lazy in SQLite: read the schema now so that a file that is not a database
    // fails here, not at the first statement.
    char *error = nullptr;
    const int check = sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, &error);
    if (check != SQLITE_OK) {
        const QString detail = QString::fromUtf8(error ? error : sqlite3_errstr(check));
        sqlite3_free(error);
        sqlite3_close_v2(db);
        throw Sqlite3Exception(QStringLiteral("Cannot open the database %1: %2").arg(path, detail),
                               check);
    }
    // Waits up to 5000 ms for another connection's lock before a statement fails with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    // The handler belongs to the connection, so a flag set before opening is applied now.
    installCancelCheck(db, m_cancel);
    // Assigned only after both checks pass, so a failed open leaves this object closed.
    m_db = db;
    m_depth = 0;
    m_rollbackOnly = false;
}

void Sqlite3DB::close()
{
    // Cached statements are dropped first; each handle is finalized once its last holder lets go.
    m_cache.clear();
    if (m_db) {
        // An open transaction is discarded with the connection. Statements that cursors still
        // hold keep the connection alive until they go (close_v2).
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_depth = 0;
    m_rollbackOnly = false;
}

void Sqlite3DB::setCancelFlag(const std::atomic<bool> *cancel)
{
    m_cancel = cancel;
    installCancelCheck(m_db, cancel);
}

QSharedPointer<Sqlite3Stmt> Sqlite3DB::prepare(const Sqlite3Sql &sql)
{
    if (!m_db)
        throw Sqlite3Exception(QStringLiteral("The database is not open"), SQLITE_MISUSE);
    // Keyed by statement text alone; parameters are bound afresh on every call.
    QSharedPointer<Sqlite3Stmt> stmt = m_cache.value(sql.sql());
    // A statement a live cursor still walks is not reused: a second copy is prepared and replaces
    // it in the cache.
    if (stmt && !stmt->inUse) {
        // Reset rewinds any earlier run and clear_bindings sets every parameter to NULL before the
        // new values are bound.
        sqlite3_reset(stmt->handle());
        sqlite3_clear_bindings(stmt->handle());
    } else {
        const QByteArray text = sql.sql().toUtf8();
        sqlite3_stmt *raw = nullptr;
        const char *tail = nullptr;
        // tail is left pointing just past the first statement in text.
        const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &raw, &tail);
        if (rc != SQLITE_OK)
            fail(m_db, rc, QString());
        // Wrapped before the checks below so that a throw still finalizes the handle.
        stmt.reset(new Sqlite3Stmt(raw));
        // Text of only whitespace or comments prepares to a null handle.
        if (!raw)
            throw Sqlite3Exception(QStringLiteral("Empty SQL statement"), SQLITE_MISUSE);
        // Anything but whitespace after the first statement is refused, since only that one would
        // run.
        if (tail && !QByteArray(tail).trimmed().isEmpty())
            throw Sqlite3Exception(QStringLiteral("More than one SQL statement"), SQLITE_MISUSE);
        // At 64 texts the whole cache is emptied rather than one entry evicted; statements still
        // held by cursors live on through their shared pointers.
        if (m_cache.size() >= 64)
            m_cache.clear();
        m_cache.insert(sql.sql(), stmt);
    }
    sqlite3_stmt *raw = stmt->handle();

    const QList<QVariant> &params = sql.params();
    // The counts must match exactly: "where a=? and b=?" with one parameter added throws
    // SQLITE_RANGE with "2 parameters, 1 given".
    if (sqlite3_bind_parameter_count(raw) != params.size())
        throw Sqlite3Exception(QStringLiteral("The statement has %1 parameters, %2 given")
                                   .arg(sqlite3_bind_parameter_count(raw))
                                   .arg(params.size()),
                               SQLITE_RANGE);
    // SQLite numbers parameters from 1, hence i + 1.
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &value = params.at(i);
        int bound;
        switch (value.metaType().id()) {
        case QMetaType::Int:
            bound = sqlite3_bind_int(raw, i + 1, value.toInt());
            break;
        case QMetaType::LongLong:
            bound = sqlite3_bind_int64(raw, i + 1, value.toLongLong());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because the local QByteArray
            // dies at the end of the case.
            bound = sqlite3_bind_blob64(raw, i + 1, bytes.constData(), sqlite3_uint64(bytes.size()),
                                        SQLITE_TRANSIENT);
            break;
        }
        // QString and any other type bind as UTF-8 text through toString.
        default: {
            const QByteArray utf8 = value.toString().toUtf8();
            bound = sqlite3_bind_text64(raw, i + 1, utf8.constData(), sqlite3_uint64(utf8.size()),
                                        SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
        if (bound != SQLITE_OK)
            fail(m_db, bound, QString());
    }
    return stmt;
}

void Sqlite3DB::executeThrow(const Sqlite3Sql &sql)
{
    QSharedPointer<Sqlite3Stmt> stmt = prepare(sql);
    int rc;
    // Any rows the statement returns are stepped past and dropped.
    while ((rc = sqlite3_step(stmt->handle())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        // The message is read before the reset so it describes the failed step.
        const QString detail = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(stmt->handle());
        throw Sqlite3Exception(detail, rc);
    }
    // Reset ends the run and leaves the cached statement ready for the next prepare.
    sqlite3_reset(stmt->handle());
}

Sqlite3Cursor Sqlite3DB::queryThrow(const Sqlite3Sql &sql)
{
    // The cursor's state keeps the statement marked in use until the last cursor copy is
    // destroyed.
    return Sqlite3Cursor(prepare(sql), m_db);
}

long long Sqlite3DB::lastInsertId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

// Runs parameterless SQL outside the statement cache; the transaction methods use it.
void Sqlite3DB::exec(const char *sql)
{
    if (!m_db)
        throw Sqlite3Exception(QStringLiteral("The database is not open"), SQLITE_MISUSE);
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString detail = QString::fromUtf8(error ? error : sqlite3_errstr(rc));
        sqlite3_free(error);
        throw Sqlite3Exception(detail, rc);
    }
}

// Nested calls begin, begin, commit, commit send one begin and one commit to SQLite; the depth
// goes 1, 2, 1, 0.
void Sqlite3DB::beginTran()
{
    if (m_depth == 0) {
        exec("begin transaction");
        ++m_serial;
        m_rollbackOnly = false;
    }
    ++m_depth;
}

void Sqlite3DB::commitTran()
{
    // A commit without a matching begin is ignored.
    if (m_depth == 0)
        return;
    if (--m_depth > 0)
        return;
    if (m_rollbackOnly) {
        // An inner level rolled back: committing the rest would keep half of a failed unit.
        m_depth = 1;
        rollbackTran();
        throw Sqlite3Exception(QStringLiteral("The transaction was rolled back because a part of it failed"),
                               SQLITE_ABORT);
    }
    try {
        // If the commit fails, for example with SQLITE_BUSY, the transaction is rolled back and
        // the original exception rethrown.
        exec("commit transaction");
    } catch (...) {
        m_depth = 1;
        rollbackTran();
        throw;
    }
}

void Sqlite3DB::rollbackTran()
{
    if (m_depth == 0)
        return;
    if (--m_depth > 0) {
        // Only the mark is set here; the outermost end does the SQL rollback.
        m_rollbackOnly = true;
        return;
    }
    m_rollbackOnly = false;
    // Rollback runs on error paths: it must never throw over the error being handled.
    if (m_db && !sqlite3_get_autocommit(m_db)) {
        char *error = nullptr;
        if (sqlite3_exec(m_db, "rollback transaction", nullptr, nullptr, &error) != SQLITE_OK)
            qWarning("Rollback failed: %s", error ? error : "unknown error");
        sqlite3_free(error);
    }
}
