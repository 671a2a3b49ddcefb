/*
 * Checks the contact record mapping end to end: a simulated phone is seeded with contact and
 * sub-records, read through IOSSyncSession and IOSSyncContactHandler into a throwaway LocalDb, and
 * the stored Contact and Entity values are compared field by field. Other tests turn database rows
 * back into records with addIOSContactRecord and addIOSEntityRecord and send them with
 * processChanges, then inspect the simulator's store. init reseeds and reattaches the phone before
 * every test, and cleanup requires the simulator to have logged no problems, so each test starts
 * from the same eleven records.
 */
#include "IOSContactRecords.h"
#include "IOSSyncContactHandler.h"
#include "IOSSyncSession.h"
#include "IPhoneSimulator.h"
#include "LocalDb.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace pim;

// The record mapping end to end: the real library against the simulated phone.
namespace {

const QString kUdid = QStringLiteral("3c2f9a8b7d6e5f4a3b2c1d0e9f8a7b6c5d4e3f2a");
const QString kEntityKey = QStringLiteral("com.apple.syncservices.RecordEntityName");

QJsonObject sub(const QString &entityName, const QString &owner, const QJsonObject &fields)
{
    QJsonObject record = fields;
    record.insert(kEntityKey, QStringLiteral("com.apple.contacts.") + entityName);
    record.insert(QStringLiteral("contact"), QJsonArray{owner});
    return record;
}

QJsonObject utcDate(int y, int m, int d)
{
    return IPhoneSimulator::date(QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC));
}

QString localText(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC).toLocalTime().toString(Qt::ISODate);
}

QByteArray photoBytes()
{
    // 300 KiB of pseudo-random bytes from a fixed seed, so every call returns identical data and
    // the photo read back can be compared with a fresh call.
    QByteArray bytes(300 * 1024, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (char &c : bytes)
        c = char(gen.bounded(256));
    // Overwrites only the first four bytes with a fixed header; the size stays 300 KiB.
    bytes.replace(0, 4, QByteArray::fromHex("ffd8ffe0"));
    return bytes;
}

// A phone whose store touches every key of both record kinds. Store order is key order, and
// the keys put sub-records of contact 100 before it, one of them a batch earlier.
QJsonObject seededRecords()
{
    // QJsonObject sorts its keys, so "050" and "051" come before their owner "100". With
    // batch_size 2 the eleven records arrive in six batches: {050,051}, {100,101}, {200,201},
    // {202,203}, {204,205}, {206}.
    QJsonObject r;
    r.insert(QStringLiteral("050"), sub("Phone Number", "100", {{"value", "+1 555 0100"}, {"type", "mobile"}}));
    r.insert(QStringLiteral("051"), sub("Email Address", "100", {{"value", "ann@example.com"}, {"type", "work"}}));
    r.insert(QStringLiteral("100"),
             QJsonObject{{kEntityKey, "com.apple.contacts.Contact"},
                         {"first name", "Ann 𝄞"},
                         {"first name yomi", "アン"},
                         {"middle name", "B."},
                         {"last name", "Lee"},
                         {"last name yomi", "リー"},
                         {"title", "Dr."},
                         {"suffix", "Jr."},
                         {"nickname", "Annie 😀"},
                         {"company name", "Acme"},
                         {"department", "R&D"},
                         {"job title", "Boss"},
                         {"birthday", utcDate(1920, 5, 1)},
                         {"image", IPhoneSimulator::data(photoBytes())},
                         {"notes", "likes <b>tags</b> & 😀"},
                         {"display as company", "person"}});
    // A company name with "display as company" set to "person" and no name fields; the read test
    // expects an empty fullName for it.
    r.insert(QStringLiteral("101"), QJsonObject{{kEntityKey, "com.apple.contacts.Contact"},
                                                {"company name", "Widgets"},
                                                {"birthday", utcDate(1960, 5, 1)},
                                                {"display as company", "person"}});
    r.insert(QStringLiteral("200"), sub("Street Address", "100",
                                        {{"street", "1 Main St"}, {"city", "Springfield"}, {"state", "IL"},
                                         {"postal code", "627"}, {"country", "USA"}, {"country code", "us"},
                                         {"type", "home"}}));
    r.insert(QStringLiteral("201"), sub("URL", "100", {{"value", "https://example.com"}, {"type", "home page"}}));
    r.insert(QStringLiteral("202"), sub("IM", "100", {{"user", "ann.lee"}, {"service", "skype"}, {"type", "work"}}));
    r.insert(QStringLiteral("203"), sub("Date", "100", {{"value", utcDate(1999, 9, 9)}, {"type", "anniversary"}}));
    r.insert(QStringLiteral("204"), sub("Related Name", "100", {{"value", "Bo 𝄞"}, {"type", "spouse"}}));
    // A label plus type "other" is read back as type code 0 with the label kept in data3.
    r.insert(QStringLiteral("205"), sub("Phone Number", "101", {{"value", "999"}, {"label", "Car"}, {"type", "other"}}));
    r.insert(QStringLiteral("206"), sub("Date", "101", {{"value", utcDate(1950, 1, 2)}, {"label", "Founded"}, {"type", "other"}}));
    return r;
}

int countOfAcks(const QJsonArray &log)
{
    // Counts log entries equal to the acknowledge message name; each batch read from the phone is
    // acknowledged, which lets a test infer how many batches were sent.
    return int(std::count(log.begin(), log.end(), QJsonValue(QStringLiteral("SDMessageAcknowledgeChangesFromDevice"))));
}

struct CacheDb
{
    // dir is declared before db, so it is constructed first and its path exists when LocalDb is
    // built; in reverse order db is destroyed before the temporary directory removes its files.
    CacheDb() : db(dir.filePath(QStringLiteral("ios.db")), QSharedPointer<AbsContactCombineRule>(new IOSContactCombineRule))
    {
        db.create();
    }
    QTemporaryDir dir;
    LocalDb db;
};

QString v(const Entity &e, const char *key)
{
    // An absent key yields an empty string, so a missing field compares as "" rather than failing
    // the lookup.
    return e.values.value(QLatin1String(key)).toString();
}

// Reads the whole phone into the database in one transaction.
void readPhone(LocalDb &db, QString *deviceName = nullptr)
{
    // Each call opens a fresh session; connect fills deviceName, which is copied out before the
    // records are read.
    IOSSyncSession session(kUdid, contactSyncAnchors());
    session.connect();
    if (deviceName)
        *deviceName = session.deviceName;
    IOSSyncContactHandler handler(&db);
    db.beginTransaction();
    // If any batch throws, the transaction is rolled back and the exception rethrown, so a failed
    // read leaves no half-imported contacts behind.
    try {
        session.getAllRecords(handler);
    } catch (...) {
        db.endTransaction(false);
        throw;
    }
    db.endTransaction(true);
}

QMap<QString, Contact> contactsBySrcId(LocalDb &db)
{
    QMap<QString, Contact> result;
    // Lists every contact, then reloads each by _id through db.contact; the result is keyed, and
    // therefore ordered, by srcId.
    for (const Contact &c : db.contacts(0, QString()))
        result.insert(c.srcId, db.contact(c._id));
    return result;
}

} // namespace

class TestIOSSyncContacts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readsPhoneInBatches();
    void readsEmptyPhone();
    void readThenWriteKeepsThePhone();
    void sendsNewContactsAndSubRecords();
    void sendsDeletions();

private:
    IPhoneSimulator sim;
};

void TestIOSSyncContacts::initTestCase()
{
    // Starts the simulator once for the whole class; if it fails, errorString explains why and no
    // test runs.
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
}

void TestIOSSyncContacts::init()
{
    // Reseeds the store before attaching, so changes made by earlier tests are discarded. The
    // batch_size 2 switch makes every read here multi-batch.
    sim.seedStore(kUdid, seededRecords());
    QVERIFY(sim.attach(kUdid, QStringLiteral("Ann's 📱"), {{QStringLiteral("batch_size"), 2}}));
}

void TestIOSSyncContacts::cleanup()
{
    // The simulator's problem log must stay empty; a protocol error in any test fails it here,
    // even when its own checks passed.
    QCOMPARE(sim.problems(kUdid), QJsonArray());
    sim.detach(kUdid);
}

void TestIOSSyncContacts::readsPhoneInBatches()
{
    CacheDb cache;
    QString name;
    readPhone(cache.db, &name);
    QCOMPARE(name, QStringLiteral("Ann's 📱"));
    // Eleven records in batches of two need at least six acknowledgements.
    QVERIFY(countOfAcks(sim.messages(kUdid)) >= 6);

    const QMap<QString, Contact> contacts = contactsBySrcId(cache.db);
    QCOMPARE(contacts.keys(), (QStringList{QStringLiteral("100"), QStringLiteral("101")}));

    const Contact ann = contacts.value(QStringLiteral("100"));
    // Title, first, middle, last and suffix are joined with single spaces; characters outside the
    // BMP must survive the trip.
    QCOMPARE(ann.fullName, QStringLiteral("Dr. Ann 𝄞 B. Lee Jr."));
    const Entity name0 = ann.entities.value(ENTITY_NAME).value(0);
    QCOMPARE(v(name0, "data7"), QStringLiteral("アン"));
    QCOMPARE(v(name0, "data8"), QStringLiteral("リー"));
    QCOMPARE(v(ann.entities.value(ENTITY_NICKNAME).value(0), "data1"), QStringLiteral("Annie 😀"));
    const Entity org = ann.entities.value(ENTITY_ORGANIZATION).value(0);
    // Organization fields: data1 company, data5 department, data4 job title.
    QCOMPARE(v(org, "data1") + '|' + v(org, "data5") + '|' + v(org, "data4"), QStringLiteral("Acme|R&D|Boss"));
    QCOMPARE(ann.entities.value(ENTITY_PHOTO).value(0).values.value(QStringLiteral("data15")).toByteArray(), photoBytes());
    QCOMPARE(v(ann.entities.value(ENTITY_NOTE).value(0), "data1"), QStringLiteral("likes <b>tags</b> & 😀"));

    // Collects every entity of Ann except those whose srcId is the contact's own "100", keyed by
    // the phone identifier of its sub-record.
    QMap<QString, Entity> rows; // by srcId
    for (auto it = ann.entities.cbegin(); it != ann.entities.cend(); ++it) {
        for (const Entity &e : it.value()) {
            if (e.srcId != QLatin1String("100"))
                rows.insert(e.srcId, e);
        }
    }
    // Both sub-records sent before their contact, one a batch earlier, are kept.
    QCOMPARE(rows.keys(), (QStringList{"050", "051", "200", "201", "202", "203", "204"}));
    // "mobile" is expected as type code 2 for the phone, and "work" as 2 for the email.
    QCOMPARE(v(rows["050"], "data1") + '|' + v(rows["050"], "data2"), QStringLiteral("+1 555 0100|2"));
    QCOMPARE(v(rows["051"], "data1") + '|' + v(rows["051"], "data2"), QStringLiteral("ann@example.com|2"));
    // Street, city, state, postal code and country are joined into one multi-line address; the
    // country code is kept separately in data11.
    QCOMPARE(v(rows["200"], "data1"), QStringLiteral("1 Main St\nSpringfield, IL 627\nUSA"));
    QCOMPARE(v(rows["200"], "data11"), QStringLiteral("us"));
    QCOMPARE(v(rows["201"], "data2"), QStringLiteral("1"));
    // The IM user name goes to data1, its type "work" to data2 as 2, and the service "skype" to
    // data5 as 4.
    QCOMPARE(v(rows["202"], "data1") + '|' + v(rows["202"], "data2") + '|' + v(rows["202"], "data5"), QStringLiteral("ann.lee|2|4"));
    // Dates are stored as local time, so the expected text is the UTC midnight shifted by the
    // machine's offset and may fall on the previous day.
    QCOMPARE(v(rows["203"], "data1") + '|' + v(rows["203"], "data2"), localText(1999, 9, 9) + QStringLiteral("|1"));
    QCOMPARE(v(rows["204"], "data1") + '|' + v(rows["204"], "data2"), QStringLiteral("Bo 𝄞|14"));
    // Only the one phone sub-record belongs to Ann; "205" belongs to 101.
    QCOMPARE(ann.entities.value(ENTITY_PHONE).size(), 1);

    QList<Entity> annEvents = ann.entities.value(ENTITY_EVENT);
    // The contact's own birthday field becomes an event entity with type code 3, alongside the
    // anniversary sub-record (code 1), so it is found by type rather than by position.
    const auto birthday = std::find_if(annEvents.cbegin(), annEvents.cend(), [](const Entity &e) { return v(e, "data2") == "3"; });
    QVERIFY(birthday != annEvents.cend());
    QCOMPARE(v(*birthday, "data1"), localText(1920, 5, 1));

    const Contact widgets = contacts.value(QStringLiteral("101"));
    QCOMPARE(widgets.fullName, QString());
    QCOMPARE(v(widgets.entities.value(ENTITY_ORGANIZATION).value(0), "data1"), QStringLiteral("Widgets"));
    QCOMPARE(v(widgets.entities.value(ENTITY_PHONE).value(0), "data3"), QStringLiteral("Car"));
    QCOMPARE(v(widgets.entities.value(ENTITY_PHONE).value(0), "data2"), QStringLiteral("0"));
    QStringList widgetDates;
    for (const Entity &e : widgets.entities.value(ENTITY_EVENT))
        widgetDates << v(e, "data1") + '|' + v(e, "data2") + '|' + v(e, "data3");
    // Sorted because the order of event entities is not relied on; 101 has a labelled "other" date
    // (code 0, label in data3) and a birthday (code 3, no label).
    widgetDates.sort();
    QCOMPARE(widgetDates, (QStringList{localText(1950, 1, 2) + QStringLiteral("|0|Founded"), localText(1960, 5, 1) + QStringLiteral("|3|")}));
}

void TestIOSSyncContacts::readsEmptyPhone()
{
    // Reseeds the already attached phone with an empty store through the raw command interface.
    sim.command({{QStringLiteral("cmd"), QStringLiteral("seed")}, {QStringLiteral("udid"), kUdid}, {QStringLiteral("records"), QJsonObject()}});
    CacheDb cache;
    readPhone(cache.db);
    QVERIFY(cache.db.contacts(0, QString()).isEmpty());
}

void TestIOSSyncContacts::readThenWriteKeepsThePhone()
{
    CacheDb cache;
    readPhone(cache.db);
    // Snapshot of the store before writing, compared unchanged afterwards.
    const QJsonObject before = sim.readStore(kUdid);

    // Everything read goes back under its own identifiers in one batch.
    Plist records = Plist::newDict(true);
    for (const Contact &c : contactsBySrcId(cache.db)) {
        // The contact and every entity go out under their existing srcIds, so the phone must treat
        // them all as updates and assign no new identifiers.
        addIOSContactRecord(records, c);
        for (auto it = c.entities.cbegin(); it != c.entities.cend(); ++it) {
            for (const Entity &e : it.value())
                addIOSEntityRecord(records, c.srcId, it.key(), -e._id, e);
        }
    }
    // One record per store entry: the contact-level fields read back into entities must not
    // produce extra records.
    QCOMPARE(records.dictSize(), before.size());
    IOSSyncSession session(kUdid, contactSyncAnchors());
    session.connect();
    // An empty remap means no record was created; the equal store afterwards shows that no field
    // was altered.
    QCOMPARE(session.processChanges(records, true), (QMap<QString, QString>()));
    QCOMPARE(sim.readStore(kUdid), before);
}

void TestIOSSyncContacts::sendsNewContactsAndSubRecords()
{
    CacheDb cache;
    LocalDb &db = cache.db;
    // A new contact with no srcId yet; insertContact assigns cleo._id, which the remap key is
    // later checked against.
    Contact cleo(0, QString(), QStringLiteral("Cleo Park"));
    db.insertContact(cleo);
    Entity name;
    name.values = {{"data1", "Cleo Park"}, {"data2", "Cleo"}, {"data3", "Park"}};
    Entity phone;
    phone.values = {{"data1", "+44 20 7946 0000"}, {"data2", 3}};
    Entity im;
    im.values = {{"data1", "cleo"}, {"data2", 1}, {"data5", 6}};
    Entity anniversary;
    anniversary.values = {{"data1", "1931-03-04T00:00:00"}, {"data2", 1}};
    db.insertEntity(cleo._id, ENTITY_NAME, name);
    db.insertEntity(cleo._id, ENTITY_PHONE, phone);
    db.insertEntity(cleo._id, ENTITY_IM, im);
    db.insertEntity(cleo._id, ENTITY_EVENT, anniversary);
    // Reloaded so the entities carry the _id values assigned on insert.
    cleo = db.contact(cleo._id);

    IOSSyncSession session(kUdid, contactSyncAnchors());
    session.connect();

    // First the contact record under its temporary identifier...
    Plist contactBatch = Plist::newDict(true);
    addIOSContactRecord(contactBatch, cleo);
    // The contact is sent alone first because its sub-records must name the identifier the phone
    // assigns to it.
    const QMap<QString, QString> contactRemap = session.processChanges(contactBatch, true);
    QCOMPARE(contactRemap.size(), 1);
    // The remap key is the temporary identifier; newContactIdOf must recover the local contact id
    // from it.
    QCOMPARE(iosrecords::newContactIdOf(contactRemap.firstKey()), cleo._id);
    const QString cleoId = contactRemap.first();
    QVERIFY(!cleoId.isEmpty());
    db.setContactSrcId(cleo._id, cleoId);

    // ...then its sub-records, naming the identifier the phone gave it.
    Plist entityBatch = Plist::newDict(true);
    for (int type : {ENTITY_PHONE, ENTITY_IM, ENTITY_EVENT}) {
        for (const Entity &e : cleo.entities.value(type))
            addIOSEntityRecord(entityBatch, cleoId, type, -e._id, e);
    }
    // Phone, IM and event each get a new identifier; the name entity is not sent as a sub-record.
    const QMap<QString, QString> entityRemap = session.processChanges(entityBatch, true);
    QCOMPARE(entityRemap.size(), 3);
    for (auto it = entityRemap.cbegin(); it != entityRemap.cend(); ++it) {
        // A zero result means the key was not recognised as a temporary entity identifier.
        const qint64 entityId = iosrecords::newEntityIdOf(it.key());
        QVERIFY2(entityId != 0, qPrintable(it.key()));
        db.setEntitySrcId(entityId, it.value());
    }

    const QJsonObject store = sim.readStore(kUdid);
    const QJsonObject cleoRecord = store.value(cleoId).toObject();
    QCOMPARE(cleoRecord.value(QStringLiteral("first name")).toString(), QStringLiteral("Cleo"));
    QCOMPARE(cleoRecord.value(QStringLiteral("last name")).toString(), QStringLiteral("Park"));
    const Contact stored = db.contact(cleo._id);
    QCOMPARE(stored.srcId, cleoId);
    for (int type : {ENTITY_PHONE, ENTITY_IM, ENTITY_EVENT}) {
        const Entity e = stored.entities.value(type).value(0);
        const QJsonObject onPhone = store.value(e.srcId).toObject();
        QVERIFY2(!onPhone.isEmpty(), qPrintable(e.srcId));
        // Each stored sub-record must point to the contact's assigned identifier and carry the
        // entity name matching its type.
        QCOMPARE(onPhone.value(QStringLiteral("contact")), QJsonValue(QJsonArray{cleoId}));
        QCOMPARE(onPhone.value(kEntityKey).toString(), iosrecords::entityNameOf(type));
    }
    const QJsonObject anniversaryOnPhone = store.value(stored.entities.value(ENTITY_EVENT).value(0).srcId).toObject();
    // The local-time text written in the database must come back as the same instant from the
    // phone's date value.
    QCOMPARE(IPhoneSimulator::toDate(anniversaryOnPhone.value(QStringLiteral("value"))),
             QDateTime::fromString(QStringLiteral("1931-03-04T00:00:00"), Qt::ISODate));
    // IM service code 6 is expected to be written as "googletalk".
    QCOMPARE(store.value(stored.entities.value(ENTITY_IM).value(0).srcId).toObject().value(QStringLiteral("service")).toString(),
             QStringLiteral("googletalk"));
}

void TestIOSSyncContacts::sendsDeletions()
{
    IOSSyncSession session(kUdid, contactSyncAnchors());
    session.connect();
    Plist records = Plist::newDict(true);
    for (const char *id : {"050", "101"}) {
        // A record whose value is the deletion marker asks the phone to delete that identifier.
        Plist marker = Plist::fromString(QLatin1String(iosrecords::kDeletionMarker), false);
        records.setDictItem(QLatin1String(id), marker);
    }
    // Deletions create nothing, so no identifiers are remapped.
    QVERIFY(session.processChanges(records, true).isEmpty());
    const QJsonObject store = sim.readStore(kUdid);
    QVERIFY(!store.contains(QStringLiteral("050")));
    QVERIFY(!store.contains(QStringLiteral("101")));
    // The phone drops a deleted contact's own sub-records; the others stay.
    QVERIFY(!store.contains(QStringLiteral("205")));
    QVERIFY(store.contains(QStringLiteral("051")));
    QVERIFY(store.contains(QStringLiteral("100")));
}

QTEST_GUILESS_MAIN(TestIOSSyncContacts)
#include "TestIOSSyncContacts.moc"
