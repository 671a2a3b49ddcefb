/*
 * Drives IOSSyncToPCThread, the read of a phone into its cache database, against the phone
 * simulator and checks what comes out. Each test seeds the simulator's store under one udid and
 * attaches it with switches for batch size, refusals, unplugging or trust. It then runs the read
 * behind a real progress form through readPhone or runFlow. Finally it compares the cache with the
 * store, the simulator's message log and the message boxes that appeared. initTestCase must
 * install the English translation and start the simulator before any test, and cleanup detaches
 * the phone so the next test can attach the same udid afresh.
 */
#include "TestIosThreadsFlow.h"

#include <QTranslator>
#include <QtTest>

using namespace iosflow;
using namespace pim;

namespace {

// Every test seeds and attaches this one udid; cleanup detaches it between tests.
const QString kUdid = QStringLiteral("00008030001a2b3c4d5e6f708192a3b4c5d6e7f8");

// A phone of `count` contacts, each with a number and an e-mail address. The phone sends its
// records in identifier order: with subsFirst the sub-records come first, so that batches name
// contacts that only later batches bring.
QJsonObject bigStore(int count, bool subsFirst = false)
{
    // Worked case, count 2 with subsFirst: contacts get 600000 and 600001, their rows get 100000
    // to 100003, and the store's six-digit string keys sort every row before any contact. The two
    // ranges stay apart while count is at most 250000.
    const int contactBase = subsFirst ? 600000 : 100000;
    const int subBase = subsFirst ? 100000 : 600000;
    QJsonObject subs;
    QJsonObject contacts;
    for (int i = 0; i < count; ++i) {
        const QString id = QString::number(contactBase + i);
        contacts.insert(id, contactRecord({{QStringLiteral("first name"), QStringLiteral("Ann %1").arg(i)},
                                           {QStringLiteral("last name"), QStringLiteral("Lee 𝄞")}}));
        // Contact i owns two sub-records, its phone at subBase + 2i and its e-mail at subBase + 2i
        // + 1, so count 3000 makes 9000 records in all.
        subs.insert(QString::number(subBase + 2 * i), phoneRecord(id, QStringLiteral("+1 555 %1").arg(i)));
        subs.insert(QString::number(subBase + 1 + 2 * i),
                    subRecord(QStringLiteral("com.apple.contacts.Email Address"), id,
                              {{QStringLiteral("value"), QStringLiteral("ann%1@example.org").arg(i)},
                               {QStringLiteral("type"), QStringLiteral("work")}}));
    }
    // The contact keys never meet the sub-record keys for these counts, so copying the contacts in
    // overwrites nothing.
    QJsonObject store = subs;
    for (auto it = contacts.constBegin(); it != contacts.constEnd(); ++it)
        store.insert(it.key(), it.value());
    return store;
}

} // namespace

class TestIosThreadsReadIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void readsManyBatchesIntoFreshCache();
    void emptyPhoneCommitsEmptyDatabase();
    void failures_data();
    void failures();
    void cancelDoesNotStopTheRead();
    void unwritableCacheFolder();
    void nulInsideTextIsCut();

private:
    // One simulator serves the whole class; what changes per test is the store it seeds and the
    // attachment.
    IPhoneSimulator sim;
    QTranslator translator;
};

void TestIosThreadsReadIn::initTestCase()
{
    // The expected error texts in the tests are this translation's wording, so it must be
    // installed before any thread builds a message.
    QVERIFY(translator.load(QStringLiteral(":/en.qm")));
    QCoreApplication::installTranslator(&translator);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
}

void TestIosThreadsReadIn::cleanupTestCase()
{
    QCoreApplication::removeTranslator(&translator);
}

void TestIosThreadsReadIn::cleanup()
{
    // Detaching after each test lets the next one seed and attach the same udid with its own
    // switches.
    sim.detach(kUdid);
}

void TestIosThreadsReadIn::readsManyBatchesIntoFreshCache()
{
    // With batch_size 37 the 9000 records arrive in 244 batches, and subsFirst makes the early
    // batches name contacts that only later batches bring.
    const int count = 3000;
    sim.seedStore(kUdid, bigStore(count, true));
    QVERIFY(sim.attach(kUdid, QStringLiteral("Zoë's iPhone"), {{QStringLiteral("batch_size"), 37}}));

    CacheDb cache;
    // A cache left from an earlier connection is replaced, not added to.
    cache.db.create();
    // The stale contact is written and the file closed, so the read meets an existing cache file
    // that already holds a contact.
    Contact stale(0, QStringLiteral("1"), QStringLiteral("Stale"));
    cache.db.insertContact(stale);
    cache.db.close();

    QString name;
    const FlowOutcome outcome = readPhone(kUdid, cache.db, &name);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.error()));
    QVERIFY(outcome.boxes.isEmpty());
    QCOMPARE(name, QStringLiteral("Zoë's iPhone"));

    const QMap<qint64, Contact> contacts = allContacts(cache.db);
    // 3000 and not 3001: the stale contact did not survive the read.
    QCOMPARE(contacts.size(), count);
    for (const Contact &c : contacts) {
        QVERIFY(c.fullName.startsWith(QLatin1String("Ann ")));
        QCOMPARE(c.entities.value(ENTITY_PHONE).size(), 1);
        QCOMPARE(c.entities.value(ENTITY_EMAIL).size(), 1);
    }
    // What the cache holds is what the phone holds, identifiers included.
    QCOMPARE(storeVersusCache(sim, kUdid, cache.db), QStringList());
    const QJsonArray log = sim.messages(kUdid);
    // One acknowledgement per batch, the ceiling of 9000 / 37 computed as (9000 + 36) / 37 = 244;
    // a read sends no changes back, so no ProcessChanges is logged.
    QCOMPARE(countOf(log, QStringLiteral("SDMessageAcknowledgeChangesFromDevice")), (3 * count + 36) / 37);
    QCOMPARE(countOf(log, QStringLiteral("SDMessageProcessChanges")), 0);
    QCOMPARE(sim.problems(kUdid), QJsonArray());
}

void TestIosThreadsReadIn::emptyPhoneCommitsEmptyDatabase()
{
    sim.seedStore(kUdid, QJsonObject());
    QVERIFY(sim.attach(kUdid, QStringLiteral("Empty")));
    CacheDb cache;
    const FlowOutcome outcome = readPhone(kUdid, cache.db);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.error()));
    QVERIFY(outcome.boxes.isEmpty());
    // Committed: a second connection to the file sees a database that is neither locked nor
    // in a transaction.
    cache.db.close();
    // A second LocalDb on the same path; finding it empty and getting a positive _id from an
    // insert shows the read left nothing open on the file.
    LocalDb other(cache.db.path, QSharedPointer<AbsContactCombineRule>(new IOSContactCombineRule));
    QVERIFY(allContacts(other).isEmpty());
    Contact probe(0, QString(), QStringLiteral("probe"));
    other.insertContact(probe);
    QVERIFY(probe._id > 0);
}

void TestIosThreadsReadIn::failures_data()
{
    QTest::addColumn<QString>("udid");
    QTest::addColumn<QJsonObject>("switches");
    QTest::addColumn<QString>("expected");

    // A udid with no phone behind it, while the store is seeded and attached under kUdid.
    const QString other = QStringLiteral("ffffffffffffffffffffffffffffffffffffffff");
    QTest::newRow("refused with reason")
        << kUdid << QJsonObject{{QStringLiteral("refuse"), QStringLiteral("Sync is off")}}
        << QStringLiteral("Device refused synchronization. Reason: Sync is off.");
    QTest::newRow("refused without name")
        << kUdid
        << QJsonObject{{QStringLiteral("replace_reply"),
                        QJsonObject{{QStringLiteral("SDMessageSyncDataClassWithDevice"), QJsonArray()}}}}
        << QStringLiteral("Device refused synchronization.");
    QTest::newRow("unknown udid") << other << QJsonObject()
                                  << QStringLiteral("Protocol error:failed to connect to device, error:-3.");
    QTest::newRow("trust pending")
        << kUdid << QJsonObject{{QStringLiteral("trust"), QStringLiteral("pending")}}
        << QStringLiteral("Protocol error:failed to create lockdownd client, error:-19.");
    // Unplugged while the third batch is acknowledged: two batches were written and are undone.
    QTest::newRow("unplugged during the read")
        << kUdid
        << QJsonObject{{QStringLiteral("batch_size"), 10},
                       {QStringLiteral("unplug_at"), QJsonObject{{QStringLiteral("message"),
                                                                  QStringLiteral("SDMessageAcknowledgeChangesFromDevice")},
                                                                 {QStringLiteral("count"), 3}}}}
        << QStringLiteral("failed to get response after sent SDMessageGetAllRecordsFromDevice, error:");
}

void TestIosThreadsReadIn::failures()
{
    QFETCH(QString, udid);
    QFETCH(QJsonObject, switches);
    QFETCH(QString, expected);
    // 30 contacts make 90 records, so the unplug row's batch_size 10 gives 9 batches and the
    // unplug at the third acknowledgement comes mid-read.
    sim.seedStore(kUdid, bigStore(30));
    QVERIFY(sim.attach(kUdid, QStringLiteral("Ann's iPhone"), switches));

    CacheDb cache;
    // Reads udid, which is kUdid in every row but the unknown-udid one.
    const FlowOutcome outcome = readPhone(udid, cache.db);
    // Every failure row rejects the form and shows exactly one box.
    QCOMPARE(outcome.execResult, int(QDialog::Rejected));
    QVERIFY(outcome.rejected);
    QCOMPARE(outcome.boxes.size(), 1);
    // The unplug row's text ends in a library error, so it is matched only up to "error:".
    if (expected.endsWith(QLatin1String("error:")))
        QVERIFY2(outcome.error().startsWith(expected), qPrintable(outcome.error()));
    else
        QCOMPARE(outcome.error(), expected);
    // The cache file was recreated and holds nothing.
    QVERIFY(QFileInfo::exists(cache.db.path));
    QVERIFY(allContacts(cache.db).isEmpty());
}

void TestIosThreadsReadIn::cancelDoesNotStopTheRead()
{
    // 1500 contacts in batches of 5 make 900 batches, which keeps the read going long enough for
    // the Canceller to press Cancel mid-read.
    const int count = 1500;
    sim.seedStore(kUdid, bigStore(count));
    QVERIFY(sim.attach(kUdid, QStringLiteral("Ann's iPhone"), {{QStringLiteral("batch_size"), 5}}));

    CacheDb cache;
    ProgressForm form(QString(), nullptr);
    IOSSyncToPCThread thread(kUdid, &cache.db, &form);
    // Polls every 2 ms and clicks btnCancel once lbStatus shows this text; it is built before
    // runFlow so its timer runs inside form.exec().
    Canceller canceller(form, QStringLiteral("Loading contacts from device..."));
    const FlowOutcome outcome = runFlow(form, thread);
    QVERIFY(canceller.pressed);
    // Cancel rejects the form, yet runFlow still waits for the thread to end, and no box appears.
    QCOMPARE(outcome.execResult, int(QDialog::Rejected));
    QVERIFY(outcome.rejected);
    QVERIFY(outcome.boxes.isEmpty());
    // The read ran to its end and was committed all the same.
    QCOMPARE(allContacts(cache.db).size(), count);
    QCOMPARE(storeVersusCache(sim, kUdid, cache.db), QStringList());
}

void TestIosThreadsReadIn::unwritableCacheFolder()
{
    sim.seedStore(kUdid, bigStore(3));
    QVERIFY(sim.attach(kUdid, QStringLiteral("Ann's iPhone")));
    QTemporaryDir dir;
    // A file where the cache folder would be: no folder can be made there.
    QFile inTheWay(dir.filePath(QStringLiteral("cache")));
    QVERIFY(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    // The database lies under cache/, which cannot become a folder because a plain file already
    // holds that name.
    LocalDb db(dir.filePath(QStringLiteral("cache/phone.db")),
               QSharedPointer<AbsContactCombineRule>(new IOSContactCombineRule));
    const FlowOutcome outcome = readPhone(kUdid, db);
    QVERIFY(!outcome.succeeded());
    // The whole error is the db-file prefix followed by the folder message, with the folder path
    // in between left unchecked.
    QVERIFY2(outcome.error().startsWith(QLatin1String("Create db file failed:The folder "))
                 && outcome.error().endsWith(QLatin1String(" could not be made: Not a directory")),
             qPrintable(outcome.error()));
    // Nothing was asked of the phone.
    QVERIFY(!sim.messages(kUdid).contains(QStringLiteral("lockdownd:StartSession")));
}

void TestIosThreadsReadIn::nulInsideTextIsCut()
{
    // A phone that sends a NUL inside a name (in the UTF-16 form of its binary messages) or
    // inside a record key must not end the program; the text ends at the NUL.
    const QString nul(QChar(0));
    // The first name is cut to "An" at the NUL, so joined with the last name the full name reads
    // "An Lee".
    QJsonObject contact = contactRecord({{QStringLiteral("first name"), QStringLiteral("An") + nul + QStringLiteral("né")},
                                         {QStringLiteral("last name"), QStringLiteral("Lee")}});
    // A record key holding a NUL; the read has to succeed with it present.
    contact.insert(QStringLiteral("x-odd") + nul + QStringLiteral("ité"), QStringLiteral("ignored"));
    // Record 101 is a phone row owned by contact 100, checked below as that contact's single
    // phone.
    sim.seedStore(kUdid, {{QStringLiteral("100"), contact},
                          {QStringLiteral("101"), phoneRecord(QStringLiteral("100"), QStringLiteral("+1 555 0100"))}});
    QVERIFY(sim.attach(kUdid, QStringLiteral("Phone")));

    CacheDb cache;
    const FlowOutcome outcome = readPhone(kUdid, cache.db);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.error()));
    const QMap<qint64, Contact> contacts = allContacts(cache.db);
    QCOMPARE(contacts.size(), 1);
    QCOMPARE(contacts.first().fullName, QStringLiteral("An Lee"));
    QCOMPARE(contacts.first().entities.value(ENTITY_PHONE).size(), 1);
}

// The test class is declared in this .cpp, so its meta-object code comes from the .moc included
// after this line.
QTEST_MAIN(TestIosThreadsReadIn)
#include "TestIosThreadsReadIn.moc"
