// Speed of the iTunes backup import on a generated backup of 10,000 persons (3 phones, 2 e-mail
// addresses and 1 postal address each, every tenth with a 30 KB picture) into an empty local
// database: the whole import thread, then the reading phase alone. Prints seconds (wall and
// process CPU) and the peak resident memory.
#include "BenchSupport.h"
#include "ContactCombineRule.h"
#include "ImportContactsFromiTunesThread.h"
#include "LocalDb.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <time.h>

namespace {

// Not const, because main can replace it with the value after --persons.
int personCount = 10000;

// CPU seconds used by all threads of the process, which is how the import thread's work is
// counted.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// True only when every statement in sql succeeded; the error text is discarded.
bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Runs one prepared insert with the given values (text, or integer when it parses as one).
bool insert(sqlite3_stmt *stmt, const QList<QVariant> &values)
{
    // Reset makes the prepared statement reusable for the next row. Every position in values is
    // bound again.
    sqlite3_reset(stmt);
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        // Binding depends on the QVariant's type, not on its text: byte arrays become blobs, and
        // Int or LongLong become integers. Anything else becomes UTF-8 text, so a string like the
        // birthday is stored as text and a null QVariant as empty text.
        if (v.typeId() == QMetaType::QByteArray) {
            const QByteArray bytes = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because the local array is freed after
            // this iteration.
            sqlite3_bind_blob(stmt, i + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
            sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
        } else {
            const QByteArray text = v.toString().toUtf8();
            sqlite3_bind_text(stmt, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
    }
    // True only when the insert ran to completion.
    return sqlite3_step(stmt) == SQLITE_DONE;
}

} // namespace

class BenchITunesImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void importThread();
    void readingPhase();

private:
    QTemporaryDir dir;
};

void BenchITunesImport::initTestCase()
{
    QVERIFY(dir.isValid());
    QElapsedTimer timer;
    timer.start();
    sqlite3 *book = nullptr;
    // The contact database gets this fixed name in dir, and dir.path() is later passed as the
    // backup folder.
    QCOMPARE(sqlite3_open(dir.filePath(QStringLiteral("31bb7ba8914766d4ba40d6dfb6113c8b614be442")).toUtf8().constData(), &book),
             SQLITE_OK);
    // synchronous=OFF and a single transaction keep row generation fast. The label rows 1 to 3 and
    // the entry keys 1 to 4 are the ids the value and entry rows below refer to.
    QVERIFY(exec(book, "PRAGMA synchronous=OFF; BEGIN;"
                       "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT,"
                       " Middle TEXT, Organization TEXT, Department TEXT, Note TEXT, Birthday TEXT, JobTitle TEXT,"
                       " Nickname TEXT, Prefix TEXT, Suffix TEXT);"
                       "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER,"
                       " identifier INTEGER, label INTEGER, value TEXT);"
                       "CREATE INDEX ABMultiValueRecord ON ABMultiValue(record_id);"
                       "CREATE TABLE ABMultiValueLabel (value TEXT, UNIQUE(value));"
                       "CREATE TABLE ABMultiValueEntry (parent_id INTEGER, key INTEGER, value TEXT, UNIQUE(parent_id, key));"
                       "CREATE TABLE ABMultiValueEntryKey (value TEXT, UNIQUE(value));"
                       "INSERT INTO ABMultiValueLabel (ROWID, value) VALUES (1, '_$!<Mobile>!$_'), (2, '_$!<Home>!$_'),"
                       " (3, '_$!<Work>!$_');"
                       "INSERT INTO ABMultiValueEntryKey (ROWID, value) VALUES (1, 'Street'), (2, 'City'), (3, 'ZIP'),"
                       " (4, 'Country');"));
    sqlite3_stmt *person = nullptr;
    sqlite3_stmt *value = nullptr;
    sqlite3_stmt *entry = nullptr;
    // Each statement is prepared once and reused for every row of its table.
    sqlite3_prepare_v2(book, "INSERT INTO ABPerson (ROWID, First, Last, Organization, JobTitle, Note, Birthday)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &person, nullptr);
    sqlite3_prepare_v2(book, "INSERT INTO ABMultiValue (UID, record_id, property, label, value) VALUES (?, ?, ?, ?, ?)",
                       -1, &value, nullptr);
    sqlite3_prepare_v2(book, "INSERT INTO ABMultiValueEntry (parent_id, key, value) VALUES (?, ?, ?)", -1, &entry, nullptr);
    // uid runs across all persons: six multi-values per person give uids 1 to 60000 for 10000
    // persons.
    qint64 uid = 0;
    for (int i = 1; i <= personCount; ++i) {
        // The person row takes ROWID i, so the multi-values' record_id can point to it.
        QVERIFY(insert(person, {i, QStringLiteral("First%1").arg(i), QStringLiteral("Last%1").arg(i),
                                QStringLiteral("Company %1").arg(i % 97), QStringLiteral("Account manager"),
                                QStringLiteral("Met at the spring fair."), QStringLiteral("-650894400")}));
        // Three phones with property 3 and labels 1 to 3. For i=42 and p=0 the number is "+1 550
        // 0000042".
        for (int p = 0; p < 3; ++p)
            QVERIFY(insert(value, {++uid, i, 3, p + 1, QStringLiteral("+1 55%1 %2").arg(p).arg(i, 7, 10, QLatin1Char('0'))}));
        // Two e-mail addresses with property 4, labelled 2 and 3.
        QVERIFY(insert(value, {++uid, i, 4, 2, QStringLiteral("first%1@example.com").arg(i)}));
        QVERIFY(insert(value, {++uid, i, 4, 3, QStringLiteral("f.last%1@company.example").arg(i)}));
        // The address multi-value has property 5, label 2 and an empty value. Its parts go into
        // the entry table below.
        QVERIFY(insert(value, {++uid, i, 5, 2, QVariant()}));
        // uid is not incremented here, so all four entry rows share the address value's uid as
        // parent_id, with keys 1 to 4.
        QVERIFY(insert(entry, {uid, 1, QStringLiteral("%1 Main Street").arg(i)}));
        QVERIFY(insert(entry, {uid, 2, QStringLiteral("Springfield")}));
        QVERIFY(insert(entry, {uid, 3, QStringLiteral("62701")}));
        QVERIFY(insert(entry, {uid, 4, QStringLiteral("USA")}));
    }
    sqlite3_finalize(person);
    sqlite3_finalize(value);
    sqlite3_finalize(entry);
    QVERIFY(exec(book, "COMMIT"));
    sqlite3_close(book);

    sqlite3 *images = nullptr;
    QCOMPARE(sqlite3_open(dir.filePath(QStringLiteral("cd6702cea29fe89cf280a76794405adb17f9a0ee")).toUtf8().constData(), &images),
             SQLITE_OK);
    QVERIFY(exec(images, "PRAGMA synchronous=OFF; BEGIN;"
                         "CREATE TABLE ABFullSizeImage (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, record_id INTEGER,"
                         " data BLOB, UNIQUE(record_id));"));
    sqlite3_stmt *image = nullptr;
    sqlite3_prepare_v2(images, "INSERT INTO ABFullSizeImage (record_id, data) VALUES (?, ?)", -1, &image, nullptr);
    // 30 KB refilled with random words (7680 quint32) before each insert, so no two pictures are
    // alike.
    QByteArray picture(30 * 1024, '\0');
    // Persons 1, 11, 21 and so on: 1000 pictures for 10000 persons.
    for (int i = 1; i <= personCount; i += 10) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(picture.data()), picture.size() / 4);
        QVERIFY(insert(image, {i, picture}));
    }
    sqlite3_finalize(image);
    QVERIFY(exec(images, "COMMIT"));
    sqlite3_close(images);
    qInfo("backup of %d persons generated in %.1f s; peak memory before the import: %ld MiB", personCount,
          timer.nsecsElapsed() / 1e9, peakMemoryMiB());
}

void BenchITunesImport::importThread()
{
    // A fresh database built with the local combine rule, so the import runs into an empty store.
    LocalDb db(dir.filePath(QStringLiteral("bench.db")), QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    db.create();
    QuietForm form;
    QElapsedTimer timer;
    // The CPU reading is taken before the wall timer starts, so both cover the same span.
    const double cpu = cpuSeconds();
    timer.start();
    {
        // The thread lives in this block and is destroyed before the last event pass.
        ImportContactsFromiTunesThread thread(QDir(dir.path()), &db, &form);
        thread.start();
        // the GUI thread takes the reports meanwhile, as the progress form's loop does
        while (!thread.wait(20))
            QCoreApplication::processEvents();
    }
    // Delivers the reports still queued when the thread ended, so form.result holds its final
    // message.
    QCoreApplication::processEvents();
    const double s = timer.nsecsElapsed() / 1e9;
    const double cpuUsed = cpuSeconds() - cpu;
    qInfo("%s", qPrintable(form.result));
    // Every generated person is expected as its own contact.
    QCOMPARE(db.contacts(0, QString()).size(), personCount);
    qInfo("import thread, %d persons into an empty database: %.3f s wall, %.3f s CPU; peak memory %ld MiB",
          personCount, s, cpuUsed, peakMemoryMiB());
}

void BenchITunesImport::readingPhase()
{
    QuietForm form;
    // No database is given: openBackup and readContacts are called directly on this thread, so
    // only reading and mapping are timed.
    ImportContactsFromiTunesThread reader(QDir(dir.path()), nullptr, &form);
    QElapsedTimer timer;
    const double cpu = cpuSeconds();
    timer.start();
    reader.openBackup();
    QList<pim::Contact> contacts;
    QVERIFY(reader.readContacts(contacts));
    QCOMPARE(contacts.size(), personCount);
    qInfo("reading phase alone: %.3f s wall, %.3f s CPU; peak memory %ld MiB", timer.nsecsElapsed() / 1e9,
          cpuSeconds() - cpu, peakMemoryMiB());
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Index 0 is the program name, so a match is at least 1. The option and its value are removed
    // from the arguments before qExec.
    const int at = args.indexOf(QStringLiteral("--persons"));
    if (at > 0 && at + 1 < args.size())
        personCount = args.at(at + 1).toInt();
    QStringList testArgs = args;
    if (at > 0)
        testArgs.remove(at, 2);
    BenchITunesImport bench;
    return QTest::qExec(&bench, testArgs);
}

#include "BenchITunesImport.moc"
