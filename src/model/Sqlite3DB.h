#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <atomic>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

// Our access layer over the SQLite C API: a connection, statement text with positional
// parameters, and a cursor over a query's rows. Failures throw Sqlite3Exception.

class Sqlite3Exception : public std::runtime_error
{
public:
    Sqlite3Exception(const QString &message, int code);
    int code() const { return m_code; }

private:
    int m_code;
};

// Statement text and its parameters. Parameters bind in the order added to the '?' of the final
// text, also when they were added before the text that holds their '?'.
class Sqlite3Sql
{
public:
    Sqlite3Sql() = default;
    Sqlite3Sql(const char *sql);
    Sqlite3Sql(const QString &sql);

    void appendSql(const QString &sql);
    void addTextParam(const QString &value);
    void addIntParam(int value);
    void addInt64Param(long long value);
    void addBlobParam(const QByteArray &value);

    const QString &sql() const { return m_sql; }
    const QList<QVariant> &params() const { return m_params; }

private:
    QString m_sql;
    QList<QVariant> m_params; // QString, int, qlonglong or QByteArray
};

// A prepared statement; shared by the copies of a cursor and finalized with the last holder.
// The connection keeps recently used statements for reuse while no cursor holds them.
class Sqlite3Stmt
{
public:
    explicit Sqlite3Stmt(sqlite3_stmt *stmt) : m_stmt(stmt) {}
    ~Sqlite3Stmt();
    Sqlite3Stmt(const Sqlite3Stmt &) = delete;
    Sqlite3Stmt &operator=(const Sqlite3Stmt &) = delete;
    sqlite3_stmt *handle() const { return m_stmt; }
    bool inUse = false; // a cursor walks it
    // The result's column names, learnt once per statement: the same query runs again and again
    // and a listing reads every column of every row by name.
    QList<QString> columns;
    QHash<QString, int> indexOf;
    bool described = false;

private:
    sqlite3_stmt *m_stmt;
};

// What the copies of one cursor share: the statement, released for reuse with the last copy.
struct Sqlite3CursorState
{
    explicit Sqlite3CursorState(QSharedPointer<Sqlite3Stmt> stmt);
    ~Sqlite3CursorState();
    QSharedPointer<Sqlite3Stmt> stmt;
};

class Sqlite3Cursor
{
public:
    Sqlite3Cursor() = default;
    Sqlite3Cursor(QSharedPointer<Sqlite3Stmt> stmt, sqlite3 *db);

    // Steps to the next row; false after the last one. Throws on a failed step.
    bool moveNext();
    // Read the current row by result column name (aliases included); a NULL reads as empty.
    QString getText(const QString &column) const;
    int getInt(const QString &column) const;
    long long getInt64(const QString &column) const;
    long long getInt64(int index) const;
    QByteArray getBlob(const QString &column) const;
    // The number of result rows of the whole query (runs it to the end once, then rewinds).
    int count();

private:
    int columnIndex(const QString &column) const;
    sqlite3_stmt *stmt() const { return m_state->stmt->handle(); }

    QSharedPointer<Sqlite3CursorState> m_state;
    sqlite3 *m_db = nullptr;
};

class Sqlite3DB
{
public:
    Sqlite3DB() = default;
    ~Sqlite3DB();
    Sqlite3DB(const Sqlite3DB &) = delete;
    Sqlite3DB &operator=(const Sqlite3DB &) = delete;

    sqlite3 *handle() const { return m_db; }

    // flags are SQLite's open flags (2: read-write, the file must exist).
    void openThrow(const QString &path, int flags);
    // Closes the connection, discarding an open transaction.
    void close();
    // While *cancel is set, every statement of this connection stops within a moment and
    // throws with the code SQLITE_INTERRUPT, also one in the middle of a long step. Null: no
    // such check. Kept over a later open; the flag must outlive the connection.
    void setCancelFlag(const std::atomic<bool> *cancel);

    void executeThrow(const Sqlite3Sql &sql);
    Sqlite3Cursor queryThrow(const Sqlite3Sql &sql);
    long long lastInsertId() const;

    // Transactions nest: only the outermost begin and its commit or rollback reach SQLite.
    // An inner rollback marks the whole transaction for rollback.
    void beginTran();
    void commitTran();
    void rollbackTran();
    int transactionDepth() const { return m_depth; }
    // Changes with every outermost begin, so that what was learnt inside one transaction is not
    // trusted in the next.
    quint64 transactionSerial() const { return m_serial; }

private:
    QSharedPointer<Sqlite3Stmt> prepare(const Sqlite3Sql &sql);
    void exec(const char *sql);

    // Preparing costs more than running a small insert; merges run the same few texts again
    // and again.
    QHash<QString, QSharedPointer<Sqlite3Stmt>> m_cache;

    sqlite3 *m_db = nullptr;
    const std::atomic<bool> *m_cancel = nullptr;
    int m_depth = 0;
    quint64 m_serial = 0;
    bool m_rollbackOnly = false;
};
