/*
 * Times the iOS sync code against one IPhoneSimulator. initTestCase starts the simulator, seeds it
 * with kContacts contacts and three phone records each, and attaches it with a batch size of 20;
 * every benchmark below depends on that. buildBatchOf20 builds a plist batch in memory and never
 * touches the phone. readPhoneIntoDatabase pulls every phone record through a session into a fresh
 * LocalDb inside one transaction. send500ContactsIn20s pushes 500 contacts in 25 batches and
 * counts the remapped ids that come back.
 */
#include "IOSContactRecords.h"
#include "IOSSyncContactHandler.h"
#include "IOSSyncSession.h"
#include "IPhoneSimulator.h"
#include "LocalDb.h"

#include <QtTest>

using namespace pim;

// Speed of the iOS link: building batches, storing a read, and whole exchanges with the
// simulated phone (which is Python: its share of the exchange figures is large).
namespace {

// The one device id used for seeding, attaching and every session.
const QString kUdid = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
// Each seeded record carries its entity type under this key.
const QString kEntityKey = QStringLiteral("com.apple.syncservices.RecordEntityName");
const int kContacts = 2000;

// Contact ids run from 10000 to 11999 and phone ids from 100000 to 105999, so they never collide.
// Each phone names its contact in "contact". For i=13 the birthday is 1983-02-01.
QJsonObject phoneStore()
{
    QJsonObject records;
    for (int i = 0; i < kContacts; ++i) {
        const QString id = QString::number(10000 + i);
        records.insert(id, QJsonObject{{kEntityKey, "com.apple.contacts.Contact"},
                                       {"first name", QStringLiteral("First%1").arg(i)},
                                       {"last name", QStringLiteral("Last%1").arg(i)},
                                       {"company name", "Acme"},
                                       {"birthday", IPhoneSimulator::date(QDateTime(QDate(1970 + i % 40, 1 + i % 12, 1), QTime(0, 0), Qt::UTC))}});
        for (int k = 0; k < 3; ++k) {
            records.insert(QString::number(100000 + i * 3 + k),
                           QJsonObject{{kEntityKey, "com.apple.contacts.Phone Number"},
                                       {"value", QStringLiteral("+1 555 %1").arg(i * 3 + k)},
                                       {"type", "mobile"},
                                       {"contact", QJsonArray{id}}});
        }
    }
    return records;
}

// Entity ids sit in the block id*10: the name is id*10, the phones id*10+1 to +3 and the e-mail
// id*10+5. Each contact yields five records: itself, three phones and one e-mail.
Contact sampleContact(qint64 id)
{
    Contact c(id, QString(), QStringLiteral("Ann Lee %1").arg(id));
    Entity name(id * 10, QString());
    name.values = {{"data2", "Ann"}, {"data3", QStringLiteral("Lee %1").arg(id)}};
    c.entities[ENTITY_NAME] << name;
    for (int k = 0; k < 3; ++k) {
        Entity phone(id * 10 + k + 1, QString());
        phone.values = {{"data1", QStringLiteral("+1 555 %1").arg(id * 10 + k)}, {"data2", 2}};
        c.entities[ENTITY_PHONE] << phone;
    }
    Entity mail(id * 10 + 5, QString());
    mail.values = {{"data1", QStringLiteral("ann%1@example.com").arg(id)}, {"data2", 1}};
    c.entities[ENTITY_EMAIL] << mail;
    return c;
}

} // namespace

class BenchIOSSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void buildBatchOf20();
    void readPhoneIntoDatabase();
    void send500ContactsIn20s();

private:
    IPhoneSimulator sim;
};

void BenchIOSSync::initTestCase()
{
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    sim.seedStore(kUdid, phoneStore());
    QVERIFY(sim.attach(kUdid, QStringLiteral("Bench"), {{QStringLiteral("batch_size"), 20}}));
}

// Twenty contacts of five records each should fill the dictionary with 100 entries.
void BenchIOSSync::buildBatchOf20()
{
    QList<Contact> contacts;
    for (int i = 1; i <= 20; ++i)
        contacts << sampleContact(i);
    QBENCHMARK {
        Plist batch = Plist::newDict(true);
        for (const Contact &c : contacts) {
            addIOSContactRecord(batch, c);
            for (const Entity &e : c.entities.value(ENTITY_PHONE))
                addIOSEntityRecord(batch, QStringLiteral("25"), ENTITY_PHONE, -e._id, e);
            for (const Entity &e : c.entities.value(ENTITY_EMAIL))
                addIOSEntityRecord(batch, QStringLiteral("25"), ENTITY_EMAIL, -e._id, e);
        }
        QCOMPARE(batch.dictSize(), 20 * 5);
    }
}

// One transaction covers the whole read, so the stores are committed once at the end.
void BenchIOSSync::readPhoneIntoDatabase()
{
    // 2000 contacts and 6000 phone numbers in batches of 20.
    QBENCHMARK_ONCE {
        QTemporaryDir dir;
        LocalDb db(dir.filePath(QStringLiteral("ios.db")), QSharedPointer<AbsContactCombineRule>(new IOSContactCombineRule));
        db.create();
        IOSSyncSession session(kUdid, contactSyncAnchors());
        session.connect();
        IOSSyncContactHandler handler(&db);
        db.beginTransaction();
        session.getAllRecords(handler);
        db.endTransaction(true);
        QCOMPARE(db.contacts(0, QString()).size(), kContacts);
    }
}

void BenchIOSSync::send500ContactsIn20s()
{
    QBENCHMARK_ONCE {
        IOSSyncSession session(kUdid, contactSyncAnchors());
        session.connect();
        int remapped = 0;
        for (int batchStart = 1; batchStart <= 500; batchStart += 20) {
            // A new batch for each group of 20: batchStart 1, 21, … 481 makes 25 batches covering
            // contacts 1 to 500.
            Plist batch = Plist::newDict(true);
            for (int i = batchStart; i < batchStart + 20; ++i)
                addIOSContactRecord(batch, sampleContact(i));
            // The sizes returned for each batch are summed; the check expects one per contact
            // sent.
            remapped += session.processChanges(batch, true).size();
        }
        QCOMPARE(remapped, 500);
    }
}

// Runs the benchmarks without a GUI application object.
QTEST_GUILESS_MAIN(BenchIOSSync)
#include "BenchIOSSync.moc"
