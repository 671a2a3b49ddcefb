/*
 * Qt Test cases for the Sqlite3DB wrapper: opening, parameter binding, reading columns, failing
 * statements, nested transactions, cursor copies, row counts and cancelling a statement that is
 * running. init runs before every case and gives it a new temporary directory, which holds t.db
 * with an empty table t, so no case sees rows left by another. Each case opens its own connection.
 * rows() counts the table through whatever connection it is given, so a case can look from a
 * second connection.
 */
#include "Sqlite3DB.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

#include <atomic>
#include <thread>

class TestSqlite3DB : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void openMissingFileThrows();
    void openNonDatabaseThrows();
    void paramsBindInOrderAddedAcrossAppends();
    void columnsByAliasAndIndex();
    void emptyAndFailingStatementsThrow_data();
    void emptyAndFailingStatementsThrow();
    void nestedCommit();
    void innerRollbackThenOuterRollbackKeepsNothing();
    void innerRollbackThenOuterCommitFails();
    void closeDiscardsOpenTransaction();
    void cursorCopiesShareStatement();
    void countRows();
    void cancelStopsAStatementThatNeverEnds();

private:
    int rows(Sqlite3DB &db);
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_path;
};

void TestSqlite3DB::init()
{
    // Resetting the pointer deletes the previous case's directory, and the database file inside
    // it, before a new directory is made.
    m_dir.reset(new QTemporaryDir);
    m_path = m_dir->filePath("t.db");
    // The connection that creates the table is local to init, so each case reopens the file on its
    // own connection.
    Sqlite3DB db;
    db.openThrow(m_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.executeThrow("create table t(id integer primary key autoincrement, name text, n integer, b blob)");
}

int TestSqlite3DB::rows(Sqlite3DB &db)
{
    // count(*) always yields exactly one row, so one moveNext comes before reading the aliased
    // column n.
    Sqlite3Cursor c = db.queryThrow("select count(*) as n from t");
    c.moveNext();
    return c.getInt("n");
}

void TestSqlite3DB::openMissingFileThrows()
{
    Sqlite3DB db;
    // Opening a path that does not exist, with these flags, must throw and leave no handle behind.
    QVERIFY_THROWS_EXCEPTION(std::exception, db.openThrow(m_dir->filePath("none.db"), 2));
    QVERIFY(!db.handle());
}

void TestSqlite3DB::openNonDatabaseThrows()
{
    QFile f(m_dir->filePath("text.db"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' make a file that is not a database. The open must throw rather than keep a
    // handle.
    f.write(QByteArray(4096, 'x'));
    f.close();
    Sqlite3DB db;
    QVERIFY_THROWS_EXCEPTION(std::exception, db.openThrow(f.fileName(), 2));
    QVERIFY(!db.handle());
}

// Parameters bind in the order they were added, whatever text comes between them. The text, int64
// and blob, added around two appendSql calls, fill the three '?' marks in that order. The row also
// checks text with a character outside the BMP, a value beyond 32 bits (2^40) and a blob that
// holds a zero byte.
void TestSqlite3DB::paramsBindInOrderAddedAcrossAppends()
{
    Sqlite3DB db;
    db.openThrow(m_path, 2);
    // Parameters added before the text that holds their '?', as the entity writers do.
    Sqlite3Sql insert;
    insert.addTextParam(QString::fromUtf8("Zoë 😀"));
    insert.addInt64Param(1LL << 40);
    insert.appendSql("insert into t(name,n,b) ");
    insert.addBlobParam(QByteArray("\0\1\2", 3));
    insert.appendSql("values(?,?,?)");
    db.executeThrow(insert);
    // The table starts empty, so the autoincrement id of this first row is 1.
    QCOMPARE(db.lastInsertId(), 1);

    Sqlite3Cursor c = db.queryThrow("select name, n, b from t");
    QVERIFY(c.moveNext());
    QCOMPARE(c.getText("name"), QString::fromUtf8("Zoë 😀"));
    QCOMPARE(c.getInt64("n"), 1LL << 40);
    QCOMPARE(c.getBlob("b"), QByteArray("\0\1\2", 3));
    QVERIFY(!c.moveNext());
}

void TestSqlite3DB::columnsByAliasAndIndex()
{
    Sqlite3DB db;
    db.openThrow(m_path, 2);
    db.executeThrow("insert into t(name) values('x')");
    // Columns are found by their alias, not their source name, so "name" is not a result column
    // here and asking for it throws. A NULL column reads as empty text and empty bytes.
    Sqlite3Cursor c = db.queryThrow("select t.id as rid, t.name as label, null as absent from t");
    QVERIFY(c.moveNext());
    QCOMPARE(c.getInt64("rid"), 1);
    QCOMPARE(c.getInt64(0), 1);
    QCOMPARE(c.getText("label"), QStringLiteral("x"));
    QCOMPARE(c.getText("absent"), QString(""));
    QVERIFY(c.getBlob("absent").isEmpty());
    QVERIFY_THROWS_EXCEPTION(std::exception, c.getText("name"));
}

// Every row must throw from executeThrow and leave the table unchanged. The rows cover empty or
// blank text, bad syntax, an unknown table, a '?' count that differs from the parameters added,
// two statements in one text, and an id clash. The count staying at 1 shows that even the first
// half of "two statements" never ran.
void TestSqlite3DB::emptyAndFailingStatementsThrow_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("params");
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("blank") << "  " << 0;
    QTest::newRow("syntax") << "insert into" << 0;
    QTest::newRow("missing table") << "select * from nothing" << 0;
    QTest::newRow("too few params") << "insert into t(name) values(?)" << 0;
    QTest::newRow("too many params") << "insert into t(name) values(?)" << 2;
    QTest::newRow("two statements") << "insert into t(name) values('a'); delete from t" << 0;
    QTest::newRow("constraint") << "insert into t(id) values(1); " << 0;
}

void TestSqlite3DB::emptyAndFailingStatementsThrow()
{
    QFETCH(QString, sql);
    QFETCH(int, params);
    Sqlite3DB db;
    db.openThrow(m_path, 2);
    // This row with id 1 makes the constraint case clash, and the final count of 1 proves the
    // failing statement wrote nothing.
    db.executeThrow("insert into t(id) values(1)");
    Sqlite3Sql statement(sql);
    for (int i = 0; i < params; ++i)
        statement.addTextParam("p");
    QVERIFY_THROWS_EXCEPTION(std::exception, db.executeThrow(statement));
    QCOMPARE(rows(db), 1);
}

// Only the outermost commit reaches the database. After the inner commit the depth is 1 and a
// second connection still counts 0 rows; after the outer commit it counts 2.
void TestSqlite3DB::nestedCommit()
{
    Sqlite3DB db;
    db.openThrow(m_path, 2);
    db.beginTran();
    db.executeThrow("insert into t(name) values('outer')");
    db.beginTran();
    db.executeThrow("insert into t(name) values('inner')");
    db.commitTran();
    QCOMPARE(db.transactionDepth(), 1);
    // Still inside the outer transaction: another connection sees nothing yet.
    Sqlite3DB other;
    other.openThrow(m_path, 2);
    QCOMPARE(rows(other), 0);
    db.commitTran();
    QCOMPARE(rows(other), 2);
}

// A rollback at each level undoes both inserts and brings the depth back to 0.
void TestSqlite3DB::innerRollbackThenOuterRollbackKeepsNothing()
{
    Sqlite3DB db;
    db.openThrow(m_path, 2);
    db.beginTran();
    db.executeThrow("insert into t(name) values('outer')");
    db.beginTran();
    db.executeThrow("insert into t(name) values('inner')");
    db.rollbackTran();
    db.rollbackTran();
    QCOMPARE(db.transactionDepth(), 0);
    QCOMPARE(rows(db), 0);
    db.rollbackTran(); // nothing open: no effect, no exception
}

// Once an inner level has rolled back, the outer commit throws. The outer insert is gone too, and
// the depth is back to 0.
void TestSqlite3DB::innerRollbackThenOuterCommitFails()
{
    Sqlite3DB db;
    db.openThrow(m_path, 2);
    db.beginTran();
    db.executeThrow("insert into t(name) values('outer')");
    db.beginTran();
    db.rollbackTran();
    QVERIFY_THROWS_EXCEPTION(std::exception, db.commitTran());
    QCOMPARE(db.transactionDepth(), 0);
    QCOMPARE(rows(db), 0);
}

void TestSqlite3DB::closeDiscardsOpenTransaction()
{
    Sqlite3DB db;
    db.openThrow(m_path, 2);
    db.beginTran();
    db.beginTran();
    db.executeThrow("insert into t(name) values('lost')");
    // Closing with two levels open resets the depth to 0, and the insert is not kept once the file
    // is reopened.
    db.close();
    QVERIFY(!db.handle());
    QCOMPARE(db.transactionDepth(), 0);
    db.openThrow(m_path, 2);
    QCOMPARE(rows(db), 0);
    db.beginTran(); // a fresh outermost begin reaches SQLite again
    db.executeThrow("insert into t(name) values('kept')");
    db.commitTran();
    QCOMPARE(rows(db), 1);
}

// A copied cursor shares the statement and its position. The copy is made after row "a" was read
// and still reads "a" after the original is destroyed, then steps on to "b".
void TestSqlite3DB::cursorCopiesShareStatement()
{
    Sqlite3DB db;
    db.openThrow(m_path, 2);
    db.executeThrow("insert into t(name) values('a')");
    db.executeThrow("insert into t(name) values('b')");
    Sqlite3Cursor copy;
    {
        Sqlite3Cursor c = db.queryThrow("select name from t order by id");
        QVERIFY(c.moveNext());
        copy = c;
    }
    QCOMPARE(copy.getText("name"), QStringLiteral("a"));
    QVERIFY(copy.moveNext());
    QCOMPARE(copy.getText("name"), QStringLiteral("b"));
    QVERIFY(!copy.moveNext());
}

void TestSqlite3DB::countRows()
{
    Sqlite3DB db;
    db.openThrow(m_path, 2);
    for (int i = 0; i < 3; ++i)
        db.executeThrow("insert into t(name) values('x')");
    Sqlite3Cursor c = db.queryThrow("select * from t");
    // count() gives the row total without using up the cursor, so reading afterwards still starts
    // at the first row and sees all three.
    QCOMPARE(c.count(), 3);
    int seen = 0;
    while (c.moveNext())
        ++seen;
    QCOMPARE(seen, 3);
}

// A statement that would run for ever (an endless recursive query) stops once the cancel flag is
// set, with SQLITE_INTERRUPT, and the connection serves again once the flag is clear.
void TestSqlite3DB::cancelStopsAStatementThatNeverEnds()
{
    std::atomic<bool> cancel{false};
    Sqlite3DB db;
    db.setCancelFlag(&cancel); // before the open: kept for the connection opened next
    db.openThrow(m_path, SQLITE_OPEN_READONLY);
    // The recursive query never ends, so the step that moveNext makes can only return by being
    // interrupted.
    const char endless[] = "with recursive r(n) as (select 1 union all select n + 1 from r) "
                           "select count(*) as n from r";
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::atomic<int> code{SQLITE_OK};
    // The worker shares the connection. started is set once the statement exists and before the
    // step that loops, and code keeps the exception's error code for the main thread.
    std::thread worker([&] {
        try {
            Sqlite3Cursor c = db.queryThrow(endless);
            started = true;
            c.moveNext();
        } catch (const Sqlite3Exception &e) {
            code = e.code();
        }
        ended = true;
    });
    // After the start, a 100 ms wait shows the statement is still running before the flag is set,
    // so the interrupt comes from the flag and not from an early end.
    QTRY_VERIFY_WITH_TIMEOUT(started, 30000);
    QTest::qWait(100);
    QVERIFY(!ended);
    cancel = true;
    QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
    if (!ended)
        sqlite3_interrupt(db.handle()); // free the worker so that the failure is reported
    worker.join();
    QCOMPARE(int(code), SQLITE_INTERRUPT);

    // Set before a statement, the flag stops it at once.
    QVERIFY_THROWS_EXCEPTION(Sqlite3Exception, db.queryThrow(endless).moveNext());
    // Clearing the flag lets the same read-only connection run again, and it counts the table as
    // empty.
    cancel = false;
    QCOMPARE(rows(db), 0);
}

QTEST_GUILESS_MAIN(TestSqlite3DB)
#include "TestSqlite3DB.moc"
