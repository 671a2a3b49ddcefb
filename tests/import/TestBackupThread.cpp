/*
 * Runs BackupContactsToLocalThread against a fresh LocalDb in a temporary folder, then checks what
 * a RecordingForm heard and which contacts the database holds afterwards. init builds the folder,
 * the database and the form for each test, and cleanup drops them in reverse order. Most tests
 * seed the database through importContact, run the backup on a real thread with runInThread, and
 * read the stored names back with storedNames. The cancel test calls run() on the test's own
 * thread through BackupHere, so each report is handled at the moment it is sent. The failure test
 * adds a trigger that aborts one insert and expects nothing from that run to be kept.
 */
#include "BackupContactsToLocalThread.h"
#include "ContactCombineRule.h"
#include "LocalDb.h"
#include "RecordingForm.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace pim;

// Backing a list of contacts up into a local database.
class TestBackupThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void results_data();
    void results();
    void progressFigures();
    void cancelKeepsWhatWasMerged();
    void failingMergeRollsBack();

private:
    void runInThread(const QList<Contact> &contacts);
    QStringList storedNames();

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<LocalDb> db;
    std::unique_ptr<RecordingForm> form;
};

namespace {

// Makes run() reachable from a test, so the backup can run on the calling thread without a new
// thread being started.
class BackupHere : public BackupContactsToLocalThread
{
public:
    using BackupContactsToLocalThread::BackupContactsToLocalThread;
    using BackupContactsToLocalThread::run;
};

// Both the name entity and the phone entity are derived from fullName. Two contacts with the same
// name therefore match in every value, while contacts with different names also differ in their
// phone number.
Contact named(const QString &fullName)
{
    Contact c;
    c.fullName = fullName;
    Entity name;
    name.values.insert(QStringLiteral("data1"), fullName);
    c.entities[ENTITY_NAME].append(name);
    Entity phone;
    phone.values.insert(QStringLiteral("data1"), QStringLiteral("555 ") + fullName);
    phone.values.insert(QStringLiteral("data2"), 2);
    c.entities[ENTITY_PHONE].append(phone);
    return c;
}

QList<Contact> namedList(const QStringList &names)
{
    QList<Contact> list;
    for (const QString &n : names)
        list << named(n);
    return list;
}

} // namespace

void TestBackupThread::init()
{
    // Each test gets its own empty folder and database file, so no rows carry over between tests.
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    db.reset(new LocalDb(dir->filePath(QStringLiteral("backup.db")),
                         QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule)));
    db->create();
    form.reset(new RecordingForm);
}

void TestBackupThread::cleanup()
{
    // The database is dropped before the temporary folder that holds its file.
    form.reset();
    db.reset();
    dir.reset();
}

void TestBackupThread::runInThread(const QList<Contact> &contacts)
{
    BackupContactsToLocalThread thread(contacts, db.get(), form.get());
    thread.start();
    // Waits at most one minute, so a backup that never finishes fails the check instead of hanging
    // the test run.
    QVERIFY(thread.wait(60000));
    // Reports sent from the worker thread wait here as posted events. Delivering them fills the
    // form's lists before the checks read them.
    QCoreApplication::sendPostedEvents();
}

QStringList TestBackupThread::storedNames()
{
    QStringList names;
    for (const Contact &c : db->contacts(0, QString()))
        names << c.fullName;
    // Sorted, so the checks do not depend on the order in which the database returns its contacts.
    names.sort();
    return names;
}

void TestBackupThread::results_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("backedUp");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("empty list") << QStringList{} << QStringList{}
                                << "Successfully backup 0 contacts to Local Database." << QStringList{};
    QTest::newRow("all new") << QStringList{} << QStringList{"Al One", "Bo Two"}
                             << "Successfully backup 2 contacts to Local Database."
                             << QStringList{"Al One", "Bo Two"};
    // "bo two" differs from the stored "Bo Two" in case and in its phone number, yet it is merged.
    // The stored name keeps the earlier spelling, and the merged contact is not counted among the
    // 2 backed up.
    QTest::newRow("one of three already there")
        << QStringList{"Bo Two"} << QStringList{"Al One", "bo two", "Cy Three"}
        << "Successfully backup 2 contacts to Local Database;1 repeated contacts merged."
        << QStringList{"Al One", "Bo Two", "Cy Three"};
    // Duplicates within one list also merge with each other, so only one of the two is counted as
    // backed up.
    QTest::newRow("two of the same name in the list")
        << QStringList{} << QStringList{"Al One", "Al One"}
        << "Successfully backup 1 contacts to Local Database;1 repeated contacts merged."
        << QStringList{"Al One"};
    // An empty name does not stop a contact from being stored, and it sorts first among the stored
    // names.
    QTest::newRow("a contact without name is backed up too")
        << QStringList{} << QStringList{"", "Al One"}
        << "Successfully backup 2 contacts to Local Database." << QStringList{"", "Al One"};
}

void TestBackupThread::results()
{
    QFETCH(QStringList, existing);
    QFETCH(QStringList, backedUp);
    QFETCH(QString, message);
    QFETCH(QStringList, stored);
    for (const Contact &c : namedList(existing)) {
        Contact out;
        bool merged = false;
        db->importContact(c, out, &merged);
    }
    runInThread(namedList(backedUp));
    QCOMPARE(form->errors, QStringList());
    QCOMPARE(form->successes, QStringList{message});
    // There is one progress report per contact, and none at all for an empty list.
    QCOMPARE(form->percents.size(), backedUp.size());
    QCOMPARE(storedNames(), stored);
}

void TestBackupThread::progressFigures()
{
    runInThread(namedList({"A a", "B b", "C c", "D d"}));
    // Each report gives the share of contacts done so far: 1 of 4 is reported as 25, and 4 of 4 as
    // 100.
    QCOMPARE(form->percents, (QList<int>{25, 50, 75, 100}));
    QCOMPARE(form->progressTexts, (QStringList{"Contacts:1/4", "Contacts:2/4", "Contacts:3/4", "Contacts:4/4"}));
}

void TestBackupThread::cancelKeepsWhatWasMerged()
{
    QStringList names;
    // The numbers are zero-padded so that sorting keeps list order, with Person 02 before Person
    // 10.
    for (int i = 1; i <= 10; ++i)
        names << QStringLiteral("Person %1").arg(i, 2, 10, QLatin1Char('0'));
    // Cancel is pressed while the fifth contact is on its way: it and the four before it stay.
    form->cancelAtPercent = 50;
    BackupHere thread(namedList(names), db.get(), form.get());
    // Called directly, so no thread starts, and there is neither a wait nor any posted events to
    // deliver.
    thread.run();
    QCOMPARE(form->percents, (QList<int>{10, 20, 30, 40, 50}));
    QCOMPARE(storedNames(), names.mid(0, 5));
    QCOMPARE(form->errors, QStringList());
    // The report is sent, though the closed form drops it.
    QCOMPARE(form->successes, QStringList{QStringLiteral("Successfully backup 5 contacts to Local Database.")});
}

void TestBackupThread::failingMergeRollsBack()
{
    Contact out;
    bool merged = false;
    // Old One is stored before the trigger exists, and it must survive the failed run.
    db->importContact(named(QStringLiteral("Old One")), out, &merged);
    // Opens the connection so that db->db can take the trigger.
    db->ensureOpen();
    // Aborts only the insert of Person 7, with the message that the error report is later checked
    // for.
    db->db.executeThrow(Sqlite3Sql("create trigger refuse_seventh before insert on contact "
                                   "when new.full_name = 'Person 7' begin select raise(abort, 'disk full'); end"));
    QStringList names;
    for (int i = 1; i <= 10; ++i)
        names << QStringLiteral("Person %1").arg(i);
    runInThread(namedList(names));
    QCOMPARE(form->successes, QStringList());
    QCOMPARE(form->errors.size(), 1);
    QVERIFY2(form->errors.at(0).contains(QLatin1String("disk full")), qPrintable(form->errors.at(0)));
    // Seven reports arrive, the last for the contact whose insert fails; none follow it.
    QCOMPARE(form->percents.size(), 7);
    // Only Person 7 was refused, yet none of Persons 1 to 6 remain: the run's inserts are undone
    // as a whole, while the earlier import stays.
    QCOMPARE(storedNames(), QStringList{QStringLiteral("Old One")});
}

// Returns a new test object, which the caller owns.
QObject *newTestBackupThread()
{
    return new TestBackupThread;
}

#include "TestBackupThread.moc"
