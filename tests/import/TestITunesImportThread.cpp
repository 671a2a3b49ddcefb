/*
 * Tests the import of a backup folder's address book into a LocalDb, driven either on a worker
 * thread or directly on the test thread. BackupFixture builds the backup's SQLite files in several
 * folder layouts, and RecordingForm collects the percents, progress texts, successes and errors
 * the import reports and can cancel it. Each test compares dump() of the database and
 * folderState() of the backup folder before and after. This shows that a failing or cancelled
 * import writes no contacts and that no import ever touches the backup's files. Further tests
 * cover the progress arithmetic, merging into existing contacts, write-ahead logs, and the refusal
 * of views and computed columns.
 */
#include "BackupFixture.h"
#include "ContactCombineRule.h"
#include "ImportContactsFromiTunesThread.h"
#include "LocalDb.h"
#include "RecordingForm.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace pim;
using namespace backupfixture;

// The import of a backup folder's address book into a local database.
class TestITunesImportThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void layouts_data();
    void layouts();
    void missingAddressBook();
    void unreadableAddressBook_data();
    void unreadableAddressBook();
    void backupLeftAsItWas_data();
    void backupLeftAsItWas();
    void writeAheadLogIsRead();
    void progressFigures_data();
    void progressFigures();
    void emptyAddressBook();
    void mergedIntoExisting();
    void cancel_data();
    void cancel();
    void failingMergeRollsBack();
    void endlessTablesAreRefused_data();
    void endlessTablesAreRefused();

private:
    // Runs the import on a real thread and waits for it; the reports arrive as queued events.
    void runInThread();
    // Runs the import synchronously on the test thread, which the cancel test needs for exact
    // timing.
    void runHere();
    // Builds a sorted text of the whole database, so that two dumps compare equal whenever the
    // stored contacts are the same.
    QString dump();
    void storeContact(const QString &first, const QString &last);
    QString folder() const { return backup->path(); }

    // Holds the local database file, kept apart from the backup folder so that the database's own
    // files never show up in folderState.
    std::unique_ptr<QTemporaryDir> files;
    std::unique_ptr<QTemporaryDir> backup;
    std::unique_ptr<LocalDb> db;
    // Records every report the import sends and carries the cancel settings the tests set.
    std::unique_ptr<RecordingForm> form;
};

namespace {

// run() on the test's own thread: the reports reach the form at once, so a cancel pressed by a
// report lands exactly before the next record.
class ImportHere : public ImportContactsFromiTunesThread
{
public:
    using ImportContactsFromiTunesThread::ImportContactsFromiTunesThread;
    using ImportContactsFromiTunesThread::run;
};

// The fixture holds five persons, as the ten reports in layouts show (five read, five written);
// two of them become one contact, which leaves 4 imported and 1 merged.
const QString kFiveImported =
    QStringLiteral("Successfully imported 4 contacts from iTunes Backup,with 1 repeated contacts merged.");

// Every file below the folder with the digest of its bytes.
QStringList folderState(const QString &path)
{
    // Each line is a relative path, a space and a SHA-1 hex digest, so any changed byte or any
    // added or removed file changes the list.
    QStringList state;
    // Hidden and system files and all sub-folders are included, so journal, -wal or -shm files
    // created beside a database would be caught.
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        const QByteArray digest = f.open(QIODevice::ReadOnly)
            ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex()
            : QByteArray("unreadable");
        state << QDir(path).relativeFilePath(file) + QLatin1Char(' ') + QString::fromLatin1(digest);
    }
    // Sorted because the iteration order of QDirIterator is not defined.
    state.sort();
    return state;
}

} // namespace

void TestITunesImportThread::init()
{
    files.reset(new QTemporaryDir);
    backup.reset(new QTemporaryDir);
    QVERIFY(files->isValid() && backup->isValid());
    db.reset(new LocalDb(files->filePath(QStringLiteral("contacts.db")),
                         QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule)));
    // Builds the database's schema before any contact is stored.
    db->create();
    form.reset(new RecordingForm);
}

void TestITunesImportThread::cleanup()
{
    // Destroyed in the reverse order of creation, so the database goes before the folder holding
    // its file.
    form.reset();
    db.reset();
    backup.reset();
    files.reset();
}

void TestITunesImportThread::runInThread()
{
    // The thread reads the backup folder and writes into the shared database, reporting to the
    // form.
    ImportContactsFromiTunesThread thread(QDir(folder()), db.get(), form.get());
    thread.start();
    // The 60-second limit turns a hang into a failure instead of a stuck test run.
    QVERIFY(thread.wait(60000));
    // deliver the reports that the worker queued for the form
    QCoreApplication::sendPostedEvents();
}

void TestITunesImportThread::runHere()
{
    ImportHere thread(QDir(folder()), db.get(), form.get());
    // Calls run directly: nothing is queued, so each report reaches the form while the import is
    // still between records.
    thread.run();
}

// Every stored contact by full name with its entity types and values; photos by size.
QString TestITunesImportThread::dump()
{
    QStringList lines;
    // The listing may hold only summaries, so each contact is fetched again by id with all its
    // entities.
    const QList<Contact> all = db->contacts(0, QString());
    for (const Contact &listed : all) {
        const Contact c = db->contact(listed._id);
        QStringList entities;
        for (auto it = c.entities.cbegin(); it != c.entities.cend(); ++it) {
            for (const Entity &e : it.value()) {
                QStringList values;
                for (auto v = e.values.cbegin(); v != e.values.cend(); ++v) {
                    // Photo bytes are shown only as their length, which keeps the dump short while
                    // still telling pictures apart.
                    if (v.key() == QLatin1String("data15"))
                        values << QStringLiteral("data15=%1 bytes").arg(v.value().toByteArray().size());
                    else if (!v.value().toString().isEmpty())
                        values << v.key() + QLatin1Char('=') + v.value().toString();
                }
                // Each entity is written as its type number, a colon and its values, for example
                // "1:data1=Bob Zero,data2=Bob,data3=Zero".
                entities << QString::number(it.key()) + QLatin1Char(':') + values.join(QLatin1Char(','));
            }
        }
        lines << c.fullName + QLatin1Char('|') + entities.join(QLatin1Char(';'));
    }
    // Sorted because the order of contacts from the database is not asserted.
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

void TestITunesImportThread::storeContact(const QString &first, const QString &last)
{
    Contact c;
    // The full name is "first last", which is the form the import's merging compares against.
    c.fullName = first + QLatin1Char(' ') + last;
    Entity name;
    name.values.insert(QStringLiteral("data1"), c.fullName);
    name.values.insert(QStringLiteral("data2"), first);
    name.values.insert(QStringLiteral("data3"), last);
    c.entities[ENTITY_NAME].append(name);
    Contact out;
    bool merged = false;
    // Stored through the same importContact call the import uses, so these contacts are merged
    // with by the same rule; the result and the merge flag are ignored.
    db->importContact(c, out, &merged);
}

void TestITunesImportThread::layouts_data()
{
    // The Layout values are passed as ints so they fit a test column.
    QTest::addColumn<int>("addressBook");
    // Any value below zero skips createImages.
    QTest::addColumn<int>("images"); // -1: no images database
    QTest::newRow("hashed names") << int(Flat) << int(Flat);
    QTest::newRow(".mddata names") << int(MdData) << int(MdData);
    QTest::newRow("sub-folders") << int(SubFolder) << int(SubFolder);
    QTest::newRow("sub-folder and .mddata") << int(SubFolder) << int(MdData);
    QTest::newRow("without pictures") << int(Flat) << -1;
}

void TestITunesImportThread::layouts()
{
    QFETCH(int, addressBook);
    QFETCH(int, images);
    // An empty path from the fixture means the database could not be built.
    QVERIFY(!createAddressBook(folder(), Layout(addressBook)).isEmpty());
    if (images >= 0)
        QVERIFY(!createImages(folder(), Layout(images)).isEmpty());
    runInThread();
    QCOMPARE(form->errors, QStringList());
    QCOMPARE(form->successes, QStringList{kFiveImported});
    // One report per person read (10 to 50) and one per contact written (60 to 100).
    QCOMPARE(form->percents, (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    const QString stored = dump();
    // Four contacts, since two of the five persons were merged into one.
    QCOMPARE(db->contacts(0, QString()).size(), 4);
    // A dumped photo appears only when an images database was present.
    QCOMPARE(stored.contains(QLatin1String("2:data15=")), images >= 0);
    QVERIFY2(stored.contains(QLatin1String("Bob Zero|1:data1=Bob Zero,data2=Bob,data3=Zero")), qPrintable(stored));
}

void TestITunesImportThread::missingAddressBook()
{
    storeContact(QStringLiteral("Anna"), QStringLiteral("Berg"));
    const QString before = dump();
    QVERIFY(!createImages(folder(), Flat).isEmpty());
    // A file of the name in a sub-folder of another name is not the address book.
    QVERIFY(writeFile(folder() + QStringLiteral("/aa/") + kAddressBook, QByteArray()));
    runInThread();
    // The address book is looked for only at the places the layouts allow, so the stray copy under
    // "aa" is ignored and the error names the missing file.
    QCOMPARE(form->errors, QStringList{QStringLiteral("Can not find 31bb7ba8914766d4ba40d6dfb6113c8b614be442.")});
    QCOMPARE(form->successes, QStringList());
    // Nothing was read, so no progress is reported.
    QCOMPARE(form->percents, QList<int>());
    // The contact stored before the run is still the only content.
    QCOMPARE(dump(), before);
}

void TestITunesImportThread::unreadableAddressBook_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Both reasons are text that SQLite's own error messages contain, and the error must carry
    // them.
    QTest::newRow("text file") << "text" << "file is not a database";
    QTest::newRow("encrypted") << "encrypted" << "file is not a database";
    QTest::newRow("truncated") << "truncated" << "malformed";
}

void TestITunesImportThread::unreadableAddressBook()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    storeContact(QStringLiteral("Anna"), QStringLiteral("Berg"));
    const QString before = dump();
    const QString path = folder() + QLatin1Char('/') + kAddressBook;
    if (kind == QLatin1String("text")) {
        // A plain-text file of 300 vCards: readable bytes, but not a database.
        QVERIFY(writeFile(path, QByteArray("BEGIN:VCARD\nN:Lee;Ann\nEND:VCARD\n").repeated(300)));
    } else if (kind == QLatin1String("encrypted")) {
        // 16 KiB of pseudo-random bytes from a fixed seed, so the file is the same on every run
        // and has no database header.
        QByteArray bytes(16384, '\0');
        quint32 x = 12345;
        for (char &b : bytes) {
            x = x * 1103515245u + 12345u;
            b = char(x >> 24);
        }
        QVERIFY(writeFile(path, bytes));
    } else {
        // A valid database made large, then cut in half, so that the header still passes but later
        // pages are missing.
        QVERIFY(!createAddressBook(folder(), Flat).isEmpty());
        QString many;
        // 390 rows, each with a 200-character note, to push the file well past the eight 4096-byte
        // pages checked below.
        for (int i = 10; i < 400; ++i)
            many += QStringLiteral("INSERT INTO ABPerson (ROWID, First, Note) VALUES (%1, 'P%1', '%2');")
                        .arg(i)
                        .arg(QString(200, QLatin1Char('x')));
        QCOMPARE(execSql(path, many), QString());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Checked so that halving the file surely cuts away pages holding data and not just unused
        // space.
        QVERIFY(f.size() > 8 * 4096);
        QVERIFY(f.resize(f.size() / 2));
    }
    // Taken after the damage is done, so only changes made by the import itself would count.
    const QStringList files = folderState(folder());
    runInThread();
    QCOMPARE(form->successes, QStringList());
    QCOMPARE(form->errors.size(), 1);
    const QString error = form->errors.at(0);
    // The error must name the file in the platform's native separators and include the database's
    // reason.
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)) && error.contains(reason), qPrintable(error));
    QCOMPARE(dump(), before);
    // Even a failed open must not leave a journal or any other file behind in the backup.
    QCOMPARE(folderState(folder()), files);
}

void TestITunesImportThread::backupLeftAsItWas_data()
{
    QTest::addColumn<QString>("journalMode");
    QTest::addColumn<int>("layout");
    // Rollback-journal mode in the flat layout.
    QTest::newRow("rollback journal") << "DELETE" << int(Flat);
    // Write-ahead-log mode in sub-folders: reading such a database may create -wal and -shm files
    // beside it, which the test must not see.
    QTest::newRow("write-ahead log") << "WAL" << int(SubFolder);
}

void TestITunesImportThread::backupLeftAsItWas()
{
    QFETCH(QString, journalMode);
    QFETCH(int, layout);
    // The fixture returns each database's full path, which is then used to switch its journal
    // mode.
    const QString addressBook = createAddressBook(folder(), Layout(layout));
    const QString images = createImages(folder(), Layout(layout));
    QVERIFY(!addressBook.isEmpty() && !images.isEmpty());
    const QString mode = QStringLiteral("PRAGMA journal_mode=%1;").arg(journalMode);
    // execSql returns an empty string on success.
    QCOMPARE(execSql(addressBook, mode), QString());
    QCOMPARE(execSql(images, mode), QString());
    const QStringList before = folderState(folder());
    // Exactly the two databases, so switching the journal mode has left no extra file behind.
    QCOMPARE(before.size(), 2);
    {
        ImportContactsFromiTunesThread thread(QDir(folder()), db.get(), form.get());
        thread.start();
        QVERIFY(thread.wait(60000));
        // The connections stay open until the thread object goes: nothing may appear meanwhile.
        QCOMPARE(folderState(folder()), before);
    }
    // Delivered only after the thread object is gone, so the success report is checked last.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(form->successes, QStringList{kFiveImported});
    // Still unchanged after the connections have closed, which covers files that would appear or
    // change on closing.
    QCOMPARE(folderState(folder()), before);
}

void TestITunesImportThread::writeAheadLogIsRead()
{
    // A copy taken while the phone's database had changes still in its log: the backup holds the
    // log beside the database, and the persons only in the log belong to the address book too.
    const QString source = createAddressBook(files->path(), Flat);
    QVERIFY(!source.isEmpty());
    // The connection stays open until both copies are made, because SQLite checkpoints the log
    // into the database and removes it when the last connection closes.
    sqlite3 *open = nullptr;
    QCOMPARE(sqlite3_open(source.toUtf8().constData(), &open), SQLITE_OK);
    // Turning off automatic checkpoints keeps the inserted row in the -wal file only.
    QCOMPARE(sqlite3_exec(open, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                                "INSERT INTO ABPerson (First, Last) VALUES ('Only', 'InLog');",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    const QString target = folder() + QLatin1Char('/') + kAddressBook;
    QVERIFY(QFile::copy(source, target));
    // The log is copied beside the database under the same name plus "-wal", as the backup would
    // hold it.
    QVERIFY(QFile::copy(source + QStringLiteral("-wal"), target + QStringLiteral("-wal")));
    sqlite3_close(open);
    runInThread();
    QCOMPARE(form->errors, QStringList());
    QCOMPARE(form->successes,
             QStringList{QStringLiteral("Successfully imported 5 contacts from iTunes Backup,with 1 repeated contacts merged.")});
    // The person that exists only in the log was imported; findContactByName returns 0 when no
    // contact matches.
    QVERIFY(db->findContactByName(QStringLiteral("Only InLog")) != 0);
}

void TestITunesImportThread::progressFigures_data()
{
    QTest::addColumn<QString>("rowids");
    QTest::addColumn<QList<int>>("percents");
    // The persons are not counted first: the reading phase (up to 50) goes by where each rowid
    // lies in the range of rowids; the writing phase (50 to 100) by how many contacts are written.
    // Worked out by hand, cut down to whole points: 1/3 of 50 is 16, 2/3 of 50 is 33.
    QTest::newRow("1, 2, 3") << "1, 2, 3" << QList<int>{16, 33, 50, 66, 83, 100};
    // Gaps count: rowids 1 and 2 out of a span of 10 give 5 and 10.
    QTest::newRow("deleted persons between") << "1, 2, 10" << QList<int>{5, 10, 50, 66, 83, 100};
    QTest::newRow("the whole rowid range")
        << "-9223372036854775808, 0, 9223372036854775807" << QList<int>{0, 25, 50, 66, 83, 100};
    // A single person reaches 50 at once while reading and 100 at once while writing.
    QTest::newRow("one person") << "42" << QList<int>{50, 100};
}

void TestITunesImportThread::progressFigures()
{
    QFETCH(QString, rowids);
    QFETCH(QList<int>, percents);
    // Passing {} creates the tables with no persons, so only the rows inserted below exist.
    const QString path = createAddressBook(folder(), Flat, {});
    QString sql;
    // Rowids are inserted as given, including both 64-bit limits.
    const QStringList ids = rowids.split(QStringLiteral(", "));
    for (const QString &id : ids)
        sql += QStringLiteral("INSERT INTO ABPerson (ROWID, First) VALUES (%1, 'P%1');").arg(id);
    QCOMPARE(execSql(path, sql), QString());
    runInThread();
    const int n = int(ids.size());
    QStringList texts;
    // While reading, the texts count persons with no total, because the total is not known yet.
    for (int i = 1; i <= n; ++i)
        texts << QStringLiteral("Contacts:%1").arg(i);
    // While writing, the texts show the position out of the total n.
    for (int i = 1; i <= n; ++i)
        texts << QStringLiteral("Contacts:%1/%2").arg(i).arg(n);
    QCOMPARE(form->percents, percents);
    QCOMPARE(form->progressTexts, texts);
    // With no merges, the message has no merge clause.
    QCOMPARE(form->successes, QStringList{QStringLiteral("Successfully imported %1 contacts from iTunes Backup.").arg(n)});
}

void TestITunesImportThread::emptyAddressBook()
{
    // An address book whose tables exist but are empty.
    QVERIFY(!createAddressBook(folder(), Flat, {}).isEmpty());
    runInThread();
    // No persons, so no progress at all, yet the run still reports success.
    QCOMPARE(form->percents, QList<int>());
    QCOMPARE(form->errors, QStringList());
    QCOMPARE(form->successes, QStringList{QStringLiteral("Successfully imported 0 contacts from iTunes Backup.")});
    QCOMPARE(dump(), QString());
}

void TestITunesImportThread::mergedIntoExisting()
{
    // The fixture's persons of this name merge into this stored contact.
    storeContact(QStringLiteral("Bob"), QStringLiteral("Zero"));
    // Stored in lower case, yet counted as merged, so the fixture's Carl Null is matched
    // regardless of case.
    storeContact(QStringLiteral("carl"), QStringLiteral("null"));
    QVERIFY(!createAddressBook(folder(), Flat).isEmpty());
    runInThread();
    QCOMPARE(form->errors, QStringList());
    // Three merged: the two stored names plus the pair merged within the backup itself; the other
    // two persons are new.
    QCOMPARE(form->successes,
             QStringList{QStringLiteral("Successfully imported 2 contacts from iTunes Backup,with 3 repeated contacts merged.")});
    // The two stored contacts plus the two new ones.
    QCOMPARE(db->contacts(0, QString()).size(), 4);
}

void TestITunesImportThread::cancel_data()
{
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<int>("reports");
    // The cancel happens while handling the report of this percent, so that report is the last:
    // cancelAt / 10 reports in all.
    QTest::newRow("reading the second person") << 20 << 2;
    QTest::newRow("reading the last person") << 50 << 5;
    QTest::newRow("writing the first contact") << 60 << 6;
    QTest::newRow("writing the third contact") << 80 << 8;
    QTest::newRow("writing the last contact") << 100 << 10;
}

void TestITunesImportThread::cancel()
{
    QFETCH(int, cancelAt);
    QFETCH(int, reports);
    storeContact(QStringLiteral("Anna"), QStringLiteral("Berg"));
    const QString before = dump();
    QVERIFY(!createAddressBook(folder(), Flat).isEmpty());
    QVERIFY(!createImages(folder(), Flat).isEmpty());
    // The form cancels when it receives a report of this percent.
    form->cancelAtPercent = cancelAt;
    // Synchronous, so the cancel takes effect before the next record is handled.
    runHere();
    // A report after the cancel would make this count too high.
    QCOMPARE(form->percents.size(), reports);
    QCOMPARE(form->successes, QStringList());
    QCOMPARE(form->errors, QStringList());
    // A cancel during the writing phase, after contacts have already been written, still leaves
    // the database as it was, so the writes are rolled back.
    QCOMPARE(dump(), before);
}

void TestITunesImportThread::failingMergeRollsBack()
{
    storeContact(QStringLiteral("Anna"), QStringLiteral("Berg"));
    const QString before = dump();
    db->ensureOpen();
    // The trigger makes only the insert of Carl Null fail, with the text "disk full" as the error,
    // while every other contact is written normally.
    db->db.executeThrow(Sqlite3Sql("create trigger refuse_carl before insert on contact "
                                   "when new.full_name = 'Carl Null' begin select raise(abort, 'disk full'); end"));
    QVERIFY(!createAddressBook(folder(), Flat).isEmpty());
    runInThread();
    QCOMPARE(form->successes, QStringList());
    QCOMPARE(form->errors.size(), 1);
    QVERIFY2(form->errors.at(0).contains(QLatin1String("disk full")), qPrintable(form->errors.at(0)));
    // The failure comes before the last report, so 100 is never sent.
    QCOMPARE(form->percents, (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
    // The contacts written before the failure are gone again: nothing of a failed import stays.
    QCOMPARE(dump(), before);
}

void TestITunesImportThread::endlessTablesAreRefused_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("definition"); // and the rows, where the table has columns the database computes
    QTest::addColumn<QString>("refusal");
    // Each row drops the fixture's table and creates this definition under the same name.
    QTest::newRow("persons, a recursive view")
        << "ABPerson"
        << "VIEW ABPerson AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
           "SELECT n AS ROWID, 'P' || n AS First, NULL AS Last, NULL AS Middle, NULL AS Prefix, "
           "NULL AS Suffix, NULL AS Organization, NULL AS Department, NULL AS JobTitle, NULL AS Note, "
           "NULL AS Birthday, NULL AS Nickname FROM r"
        << "ABPerson is not a table";
    QTest::newRow("values, a recursive view")
        << "ABMultiValue"
        << "VIEW ABMultiValue AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
           "SELECT n AS UID, 1 AS record_id, 3 AS property, 1 AS label, 'x' || n AS value FROM r"
        << "ABMultiValue is not a table";
    QTest::newRow("pictures, a recursive view")
        << "ABFullSizeImage"
        << "VIEW ABFullSizeImage AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
           "SELECT 99 AS record_id, zeroblob(1000) AS data FROM r"
        << "ABFullSizeImage is not a table";
    QTest::newRow("persons, a virtual table")
        << "ABPerson" << "VIRTUAL TABLE ABPerson USING fts4(First, Last, Middle, Prefix, Suffix, "
                         "Organization, Department, JobTitle, Note, Birthday, Nickname)"
        << "ABPerson is not a table";
    // SQLite table names ignore letter case, so the lower-case view takes the place of the dropped
    // table and must still be found.
    QTest::newRow("labels, a view in another letter case")
        << "ABMultiValueLabel"
        << "VIEW abmultivaluelabel AS SELECT 'x' AS value"
        << "ABMultiValueLabel is not a table";
    // Generated columns whose values stay small: read wrongly, they would be imported.
    QTest::newRow("persons, a note computed when read")
        << "ABPerson"
        << "TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT, Middle TEXT, "
           "Organization TEXT, Department TEXT, Note TEXT GENERATED ALWAYS AS (printf('%.*c', 40, 'x')) VIRTUAL, "
           "Birthday TEXT, JobTitle TEXT, Nickname TEXT, Prefix TEXT, Suffix TEXT); "
           "INSERT INTO ABPerson (ROWID, First, Last) VALUES (1, 'Ann', 'Lee')"
        << "the column Note of ABPerson is computed, not stored";
    // A STORED column is computed on insert, so the rows really hold its values.
    QTest::newRow("values, a value computed when written")
        << "ABMultiValue"
        << "TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, "
           "identifier INTEGER, label INTEGER, value TEXT AS ('+1 555 ' || UID) STORED); "
           "INSERT INTO ABMultiValue (UID, record_id, property, label) VALUES (10, 1, 3, 1)"
        << "the column value of ABMultiValue is computed, not stored";
    // The column is VIRTUAL by default when neither keyword is given.
    QTest::newRow("labels, computed, in another letter case")
        << "ABMultiValueLabel"
        << "TABLE abmultivaluelabel (id INTEGER PRIMARY KEY, value TEXT AS ('_$!<Work>!$_')); "
           "INSERT INTO abmultivaluelabel (id) VALUES (1), (2), (3), (4), (5), (6), (7)"
        << "the column value of ABMultiValueLabel is computed, not stored";
    // The UNIQUE constraint on parent_id and key stays in place, so only the value column differs
    // from a stored table.
    QTest::newRow("address parts, a part computed when read")
        << "ABMultiValueEntry"
        << "TABLE ABMultiValueEntry (parent_id INTEGER, key INTEGER, "
           "value TEXT GENERATED ALWAYS AS ('part ' || key), UNIQUE(parent_id, key)); "
           "INSERT INTO ABMultiValueEntry (parent_id, key) VALUES (13, 1), (13, 2), (14, 6)"
        << "the column value of ABMultiValueEntry is computed, not stored";
    // A computed key column would give the address parts made-up names.
    QTest::newRow("part keys, a key computed when written")
        << "ABMultiValueEntryKey"
        << "TABLE ABMultiValueEntryKey (id INTEGER PRIMARY KEY, "
           "value TEXT AS (CASE id WHEN 1 THEN 'Street' ELSE 'City' END) STORED); "
           "INSERT INTO ABMultiValueEntryKey (id) VALUES (1), (2)"
        << "the column value of ABMultiValueEntryKey is computed, not stored";
    // The image table lives in the images database, which the test chooses by table name.
    QTest::newRow("pictures, a photo computed when read")
        << "ABFullSizeImage"
        << "TABLE ABFullSizeImage (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, record_id INTEGER, "
           "data BLOB AS (zeroblob(1000)), UNIQUE(record_id)); "
           "INSERT INTO ABFullSizeImage (record_id) VALUES (1)"
        << "the column data of ABFullSizeImage is computed, not stored";
}

// An address book whose tables never end can only be cancelled between statements, and a value
// the database computes can be as large as its expression makes it: tables that are views or
// hold computed columns are refused before anything is read, and nothing is written. The worker
// must end after the cancel (a generous wait; no time is asserted).
void TestITunesImportThread::endlessTablesAreRefused()
{
    QFETCH(QString, table);
    QFETCH(QString, definition);
    QFETCH(QString, refusal);
    storeContact(QStringLiteral("Anna"), QStringLiteral("Berg"));
    const QString before = dump();
    const QString addressBook = createAddressBook(folder(), Flat);
    const QString images = createImages(folder(), Flat);
    QVERIFY(!addressBook.isEmpty() && !images.isEmpty());
    // The picture table lives in the images database and every other table in the address book.
    const QString path = table == QLatin1String("ABFullSizeImage") ? images : addressBook;
    // The "%1" and "%2" in arg(table, definition) are filled in one pass, so a "%" inside the
    // definition is not taken as a placeholder.
    QCOMPARE(execSql(path, QStringLiteral("DROP TABLE %1; CREATE %2;").arg(table, definition)), QString());
    // Taken after the table is replaced, so only changes made by the import count.
    const QStringList files = folderState(folder());
    {
        ImportContactsFromiTunesThread thread(QDir(folder()), db.get(), form.get());
        thread.start();
        // The result is ignored: this only gives the worker time to start and to reach any endless
        // read before the cancel.
        thread.wait(500);
        // Setting rejected stands for the user cancelling in the form.
        form->rejected = true;
        // Ending after the cancel is required; the 60-second wait only keeps a hung worker from
        // hanging the test run.
        QVERIFY(thread.wait(60000));
    }
    // Delivers the reports that were queued while the worker ran.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(form->successes, QStringList());
    QCOMPARE(form->errors.size(), 1);
    // The error must name the database file in native separators together with the refusal text of
    // its row.
    QVERIFY2(form->errors.at(0).contains(QDir::toNativeSeparators(path))
                 && form->errors.at(0).contains(refusal),
             qPrintable(form->errors.at(0)));
    // The refusal comes before any contact is written.
    QCOMPARE(dump(), before);
    QCOMPARE(folderState(folder()), files);
}

QObject *newTestITunesImportThread()
{
    // Creates a fresh test object on the heap for the test runner.
    return new TestITunesImportThread;
}

#include "TestITunesImportThread.moc"
