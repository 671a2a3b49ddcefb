/*
 * Drives IOSSendChangesThread, which carries edits made in the cache database over to a phone,
 * against the phone simulator. init seeds the same eight-record store before every test, attaches
 * the phone and reads it into a fresh CacheDb, so each test starts from a cache whose contacts and
 * rows carry the phone's identifiers. A test then edits the cache as the contact editor would and
 * lists the matching EntityChange values or removed contacts. It runs them through send and checks
 * the message boxes, the count of SDMessageProcessChanges in the simulator's log, its problems
 * list, and that storeVersusCache finds no difference.
 */
#include "TestIosThreadsFlow.h"

#include "EntityLabels.h"
#include "IOSSendChangesThread.h"

#include <QTranslator>
#include <QtTest>

using namespace iosflow;
using namespace pim;

namespace {

// Seeded in init for every test; only rows of the failures test send to another udid.
const QString kUdid = QStringLiteral("aaaaaaaaaa0000000000bbbbbbbbbb1111111111");

// Builds a row from name/value pairs, taking each key as Latin-1, which suits the plain "dataN"
// names used here.
Entity entity(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    Entity e;
    for (const auto &v : values)
        e.values.insert(QLatin1String(v.first), v.second);
    return e;
}

// The edits a test makes to the cache before sending them, as the contact editor would.
enum Edit { EditNumber, EditBirthday, EditAnniversary, EditMixed, EditNothing };

} // namespace

// Registers Edit so it can be a QTest data column read back with QFETCH.
Q_DECLARE_METATYPE(Edit)

class TestIosThreadsSendChanges : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void editReachesPhone_data();
    void editReachesPhone();
    void newContactGetsIdentifiers_data();
    void newContactGetsIdentifiers();
    void newContactWithoutIdentifierIsReported_data();
    void newContactWithoutIdentifierIsReported();
    void datesMoveBetweenRecordAndSubRecord_data();
    void datesMoveBetweenRecordAndSubRecord();
    void deletedContactsLeavePhone();
    void failures_data();
    void failures();

private:
    // contact may be null when only deletions are sent; after a send the test reads the phone's
    // identifier from it.
    FlowOutcome send(Contact *contact, const QList<EntityChange> &changes, const QList<Contact> &removed,
                     const QString &udid = kUdid);
    // Finds a cached contact by phone identifier, or returns a default Contact that callers catch
    // by checking its _id.
    Contact cached(const QString &srcId);
    // Finds a row of one type by phone identifier, or returns a default Entity when none matches.
    Entity cachedEntity(const Contact &c, int type, const QString &srcId);

    IPhoneSimulator sim;
    QTranslator translator;
    // Made in each init and reset in each cleanup, so no test sees another's edits.
    std::unique_ptr<CacheDb> cache;
};

void TestIosThreadsSendChanges::initTestCase()
{
    QVERIFY(translator.load(QStringLiteral(":/en.qm")));
    QCoreApplication::installTranslator(&translator);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
}

void TestIosThreadsSendChanges::cleanupTestCase()
{
    QCoreApplication::removeTranslator(&translator);
}

void TestIosThreadsSendChanges::init()
{
    // The store: Ann (100) with phone 101, e-mail 104 and anniversary Date 105; Bob (102) with
    // e-mail 103; Carol (106) with a birthday kept inside her record and phone 107. That is eight
    // records, every date at UTC midnight.
    const QString date = QStringLiteral("com.apple.contacts.Date");
    const QString email = QStringLiteral("com.apple.contacts.Email Address");
    sim.seedStore(kUdid,
                  {{QStringLiteral("100"), contactRecord({{QStringLiteral("first name"), QStringLiteral("Ann")},
                                                          {QStringLiteral("last name"), QStringLiteral("Lee")}})},
                   {QStringLiteral("101"), phoneRecord(QStringLiteral("100"), QStringLiteral("+1 555 0100"))},
                   {QStringLiteral("104"), subRecord(email, QStringLiteral("100"),
                                                     {{QStringLiteral("value"), QStringLiteral("ann@example.org")},
                                                      {QStringLiteral("type"), QStringLiteral("home")}})},
                   {QStringLiteral("105"), subRecord(date, QStringLiteral("100"),
                                                     {{QStringLiteral("value"), IPhoneSimulator::date(QDateTime(QDate(2010, 6, 1), QTime(0, 0), Qt::UTC))},
                                                      {QStringLiteral("type"), QStringLiteral("anniversary")}})},
                   {QStringLiteral("102"), contactRecord({{QStringLiteral("first name"), QStringLiteral("Bob")}})},
                   {QStringLiteral("103"), subRecord(email, QStringLiteral("102"),
                                                     {{QStringLiteral("value"), QStringLiteral("bob@example.org")},
                                                      {QStringLiteral("type"), QStringLiteral("work")}})},
                   {QStringLiteral("106"), contactRecord({{QStringLiteral("first name"), QStringLiteral("Carol")},
                                                          {QStringLiteral("birthday"), IPhoneSimulator::date(QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC))}})},
                   {QStringLiteral("107"), phoneRecord(QStringLiteral("106"), QStringLiteral("+1 555 0107"))}});
    QVERIFY(sim.attach(kUdid, QStringLiteral("Ann's iPhone")));
    // A fresh cache, read from the phone as the main window does, so every row has its phone
    // identifier before any edit.
    cache = std::make_unique<CacheDb>();
    const FlowOutcome read = readPhone(kUdid, cache->db);
    QVERIFY2(read.succeeded(), qPrintable(read.error()));
}

void TestIosThreadsSendChanges::cleanup()
{
    // Destroying the CacheDb removes its temporary folder along with the database file.
    cache.reset();
    sim.detach(kUdid);
}

FlowOutcome TestIosThreadsSendChanges::send(Contact *contact, const QList<EntityChange> &changes,
                                            const QList<Contact> &removed, const QString &udid)
{
    ProgressForm form(QString(), nullptr);
    // runFlow starts the thread behind the form, takes the boxes it raises and waits for it to
    // end.
    IOSSendChangesThread thread(&form, udid, &cache->db, contact, changes, removed);
    return runFlow(form, thread);
}

Contact TestIosThreadsSendChanges::cached(const QString &srcId)
{
    for (const Contact &c : allContacts(cache->db)) {
        if (c.srcId == srcId)
            return c;
    }
    return Contact();
}

Entity TestIosThreadsSendChanges::cachedEntity(const Contact &c, int type, const QString &srcId)
{
    for (const Entity &e : c.entities.value(type)) {
        if (e.srcId == srcId)
            return e;
    }
    return Entity();
}

void TestIosThreadsSendChanges::editReachesPhone_data()
{
    // batches is the expected count of SDMessageProcessChanges in the simulator's log after the
    // send.
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<int>("batches");

    // Only what changed is sent: the contact record when a field of its own changed, and one
    // batch for everything else.
    QTest::newRow("number only") << EditNumber << 1;
    QTest::newRow("birthday only") << EditBirthday << 1;
    QTest::newRow("anniversary only") << EditAnniversary << 1;
    // The note is a field of the contact record and takes one batch; the new and deleted e-mail
    // and the changed number share the other.
    QTest::newRow("note, new and deleted e-mail, number") << EditMixed << 2;
    // With no changes nothing at all is sent.
    QTest::newRow("nothing") << EditNothing << 0;
}

void TestIosThreadsSendChanges::editReachesPhone()
{
    QFETCH(Edit, edit);
    QFETCH(int, batches);

    // Ann, record 100, holds the phone, e-mail and anniversary rows that every edit works on.
    const Contact ann = cached(QStringLiteral("100"));
    QVERIFY(ann._id != 0);
    QList<EntityChange> changes;
    Entity newMail;
    if (edit == EditNumber || edit == EditMixed) {
        // Each edit is written to the cache first and then listed as a change, so the cache holds
        // what the phone should hold afterwards.
        Entity phone = cachedEntity(ann, ENTITY_PHONE, QStringLiteral("101"));
        phone.values.insert(QStringLiteral("data1"), QStringLiteral("+1 555 0111"));
        phone.values.insert(QStringLiteral("data2"), 3);
        cache->db.updateEntity(ENTITY_PHONE, phone);
        changes << EntityChange(ENTITY_PHONE, ACTION_UPDATED, phone);
    }
    if (edit == EditBirthday) {
        Entity birthday = entity({{"data1", "1980-03-04T00:00:00"}, {"data2", 3}});
        cache->db.insertEntity(ann._id, ENTITY_EVENT, birthday);
        changes << EntityChange(ENTITY_EVENT, ACTION_ADDED, birthday);
    }
    if (edit == EditAnniversary) {
        // The anniversary row read from Date sub-record 105, moved to a new date.
        Entity anniversary = cachedEntity(ann, ENTITY_EVENT, QStringLiteral("105"));
        anniversary.values.insert(QStringLiteral("data1"), QStringLiteral("2011-07-02T00:00:00"));
        cache->db.updateEntity(ENTITY_EVENT, anniversary);
        changes << EntityChange(ENTITY_EVENT, ACTION_UPDATED, anniversary);
    }
    if (edit == EditMixed) {
        Entity note = entity({{"data1", "Prefers e-mail 📧"}});
        cache->db.insertEntity(ann._id, ENTITY_NOTE, note);
        changes << EntityChange(ENTITY_NOTE, ACTION_ADDED, note);
        newMail = entity({{"data1", "ann@work.example"}, {"data2", 2}});
        cache->db.insertEntity(ann._id, ENTITY_EMAIL, newMail);
        changes << EntityChange(ENTITY_EMAIL, ACTION_ADDED, newMail);
        // The old e-mail row still carries srcId 104, so its deletion names that record on the
        // phone.
        const Entity oldMail = cachedEntity(ann, ENTITY_EMAIL, QStringLiteral("104"));
        cache->db.deleteEntity(oldMail._id);
        changes << EntityChange(ENTITY_EMAIL, ACTION_DELETED, oldMail);
    }

    // Read back so the contact handed to the thread holds every row as now stored.
    Contact stored = cache->db.contact(ann._id);
    const FlowOutcome outcome = send(&stored, changes, {});
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.error()));
    QVERIFY(outcome.boxes.isEmpty());
    // An existing contact keeps its identifier through the send.
    QCOMPARE(stored.srcId, QStringLiteral("100"));
    QCOMPARE(countOf(sim.messages(kUdid), QStringLiteral("SDMessageProcessChanges")), batches);
    // The phone holds what the cache holds, the new row under the identifier it was given.
    QCOMPARE(storeVersusCache(sim, kUdid, cache->db), QStringList());
    QCOMPARE(sim.problems(kUdid), QJsonArray());
    if (edit == EditMixed) {
        const Contact after = cache->db.contact(ann._id);
        QCOMPARE(after.entities.value(ENTITY_EMAIL).size(), 1);
        // The new e-mail row got an identifier from the phone, and record 104 is gone from the
        // store.
        QVERIFY(!after.entities.value(ENTITY_EMAIL).first().srcId.isEmpty());
        QVERIFY(!sim.readStore(kUdid).contains(QStringLiteral("104")));
    }
}

void TestIosThreadsSendChanges::newContactGetsIdentifiers_data()
{
    QTest::addColumn<bool>("named");
    QTest::newRow("name, note, e-mail and number") << true;
    // Nothing of the contact record changed, yet its rows need a contact on the phone.
    QTest::newRow("a number alone") << false;
}

void TestIosThreadsSendChanges::newContactGetsIdentifiers()
{
    QFETCH(bool, named);
    // Inserted with no srcId, so the phone has to hand out identifiers for the contact and for
    // each of its rows.
    Contact fresh(0, QString(), named ? QStringLiteral("Dan Ray") : QString());
    cache->db.insertContact(fresh);
    QList<EntityChange> changes;
    auto add = [&](int type, Entity e) {
        cache->db.insertEntity(fresh._id, type, e);
        changes << EntityChange(type, ACTION_ADDED, e);
    };
    if (named) {
        Entity name = entity({{"data2", "Dan"}, {"data3", "Ray"}});
        // data1 carries the full name built from the parts, as the editor stores it.
        name.values.insert(QStringLiteral("data1"), formatFullName(name));
        add(ENTITY_NAME, name);
        add(ENTITY_NOTE, entity({{"data1", "new here"}}));
        add(ENTITY_EMAIL, entity({{"data1", "dan@example.org"}, {"data2", 1}}));
    }
    add(ENTITY_PHONE, entity({{"data1", "+61 2 5550 1234"}, {"data2", 2}}));

    Contact stored = cache->db.contact(fresh._id);
    const FlowOutcome outcome = send(&stored, changes, {});
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.error()));
    // The contact record went first, alone; the phone's identifier is kept in both places.
    QCOMPARE(countOf(sim.messages(kUdid), QStringLiteral("SDMessageProcessChanges")), 2);
    QVERIFY(!stored.srcId.isEmpty());
    // The identifier written into stored is also saved on the cache's own contact.
    QCOMPARE(cache->db.contact(fresh._id).srcId, stored.srcId);
    QCOMPARE(storeVersusCache(sim, kUdid, cache->db), QStringList());
    QCOMPARE(sim.problems(kUdid), QJsonArray());
}

void TestIosThreadsSendChanges::newContactWithoutIdentifierIsReported_data()
{
    QTest::addColumn<bool>("withRows");
    // extraRemap adds entries to the identifier answer the simulator sends back.
    QTest::addColumn<QJsonObject>("extraRemap");

    QTest::newRow("name, e-mail and number") << true << QJsonObject();
    QTest::newRow("name alone") << false << QJsonObject();
    // The answer names only another contact of the phone: that is not this contact's identifier.
    QTest::newRow("answer names another contact")
        << true << QJsonObject{{QStringLiteral("-99999"), QStringLiteral("102")}};
}

void TestIosThreadsSendChanges::newContactWithoutIdentifierIsReported()
{
    QFETCH(bool, withRows);
    QFETCH(QJsonObject, extraRemap);
    // forget_contact_remap makes the simulator leave the new contact out of its answer; set after
    // init's read, so that read is untouched.
    QVERIFY(sim.setSwitches(kUdid, {{QStringLiteral("forget_contact_remap"), true},
                                    {QStringLiteral("extra_remap"), extraRemap}}));
    // Kept to show at the end that exactly one record was added.
    const QJsonObject storeBefore = sim.readStore(kUdid);

    Contact fresh(0, QString(), QStringLiteral("Dan Ray"));
    cache->db.insertContact(fresh);
    QList<EntityChange> changes;
    auto add = [&](int type, Entity e) {
        cache->db.insertEntity(fresh._id, type, e);
        changes << EntityChange(type, ACTION_ADDED, e);
    };
    Entity name = entity({{"data2", "Dan"}, {"data3", "Ray"}});
    name.values.insert(QStringLiteral("data1"), formatFullName(name));
    add(ENTITY_NAME, name);
    if (withRows) {
        add(ENTITY_EMAIL, entity({{"data1", "dan@example.org"}, {"data2", 1}}));
        add(ENTITY_PHONE, entity({{"data1", "+61 2 5550 1234"}, {"data2", 2}}));
    }

    Contact stored = cache->db.contact(fresh._id);
    const FlowOutcome outcome = send(&stored, changes, {});
    // Never a success: the caller reads the phone again only after an error.
    QVERIFY(!outcome.succeeded());
    // The error names the contact by its full name, in quotes.
    QCOMPARE(outcome.error(), QStringLiteral("The device did not take this contact, its changes were not sent: \"Dan Ray\""));
    // The cache names no phone record for the contact or its rows.
    QVERIFY(stored.srcId.isEmpty());
    const Contact after = cache->db.contact(fresh._id);
    QVERIFY(after.srcId.isEmpty());
    for (const QList<Entity> &rows : after.entities) {
        for (const Entity &e : rows)
            QVERIFY(e.srcId.isEmpty());
    }
    // Nothing but the contact record itself reached the phone: no row hangs on an unknown or
    // another contact, and the phone's other records are untouched.
    QCOMPARE(sim.problems(kUdid), QJsonArray());
    const QJsonObject storeAfter = sim.readStore(kUdid);
    QStringList added;
    // Every new key must be a Contact record and every old key must be unchanged; with the size
    // check this means exactly one record was added.
    for (auto it = storeAfter.constBegin(); it != storeAfter.constEnd(); ++it) {
        if (!storeBefore.contains(it.key()))
            added << it.value().toObject().value(kEntityKey).toString();
        else
            QCOMPARE(it.value(), storeBefore.value(it.key()));
    }
    QCOMPARE(added, QStringList{QStringLiteral("com.apple.contacts.Contact")});
    QCOMPARE(storeAfter.size(), storeBefore.size() + 1);
}

void TestIosThreadsSendChanges::datesMoveBetweenRecordAndSubRecord_data()
{
    // Carol (106) has a birthday row carrying 106 itself. Made an anniversary, it leaves one Date
    // sub-record and no birthday; deleted, it leaves neither. Ann's Date sub-record 105, made a
    // birthday, puts 2010-06-01 UTC into record 100 and leaves no Date sub-record.
    QTest::addColumn<QString>("contactId");
    QTest::addColumn<QString>("eventId");   // the row's srcId: the contact's for a birthday
    QTest::addColumn<int>("newType");       // -1: the row is deleted
    QTest::addColumn<QString>("birthday");  // the contact record's "birthday" afterwards, UTC
    QTest::addColumn<int>("dateRecords");   // Date sub-records of the contact afterwards

    // The phone keeps a birthday inside the contact record: the row read from it carries the
    // contact's identifier, which must never become a sub-record's or a deletion's key.
    QTest::newRow("birthday becomes anniversary") << "106" << "106" << 1 << QString() << 1;
    QTest::newRow("birthday deleted") << "106" << "106" << -1 << QString() << 0;
    QTest::newRow("anniversary becomes birthday") << "100" << "105" << 3 << "2010-06-01T00:00:00Z" << 0;
}

void TestIosThreadsSendChanges::datesMoveBetweenRecordAndSubRecord()
{
    QFETCH(QString, contactId);
    QFETCH(QString, eventId);
    QFETCH(int, newType);
    QFETCH(QString, birthday);
    QFETCH(int, dateRecords);

    const Contact before = cached(contactId);
    // The event row whose srcId is eventId; for a birthday that is the contact's own identifier.
    Entity event = cachedEntity(before, ENTITY_EVENT, eventId);
    QVERIFY(event._id != 0);
    QList<EntityChange> changes;
    if (newType < 0) {
        cache->db.deleteEntity(event._id);
        changes << EntityChange(ENTITY_EVENT, ACTION_DELETED, event);
    } else {
        // Only data2, the type, changes; the date in data1 stays as read.
        event.values.insert(QStringLiteral("data2"), newType);
        cache->db.updateEntity(ENTITY_EVENT, event);
        changes << EntityChange(ENTITY_EVENT, ACTION_UPDATED, event);
    }
    Contact stored = cache->db.contact(before._id);
    const FlowOutcome outcome = send(&stored, changes, {});
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.error()));

    const QJsonObject store = sim.readStore(kUdid);
    const QJsonObject record = store.value(contactId).toObject();
    QCOMPARE(record.value(kEntityKey).toString(), QStringLiteral("com.apple.contacts.Contact"));
    // The first name survives the send: it still equals the name row's data2 read before the edit.
    QCOMPARE(record.value(QStringLiteral("first name")), before.entities.value(ENTITY_NAME).value(0).values.value(QStringLiteral("data2")).toJsonValue());
    // An absent birthday reads as an empty string, matching the rows that expect none.
    QCOMPARE(record.value(QStringLiteral("birthday")).toObject().value(QStringLiteral("$date")).toString(), birthday);
    int dates = 0;
    for (const QJsonValue &r : store) {
        const QJsonObject o = r.toObject();
        // The bool adds 1 for each Date sub-record pointing at this contact.
        dates += o.value(kEntityKey) == QLatin1String("com.apple.contacts.Date")
            && o.value(QStringLiteral("contact")) == QJsonArray{contactId};
    }
    QCOMPARE(dates, dateRecords);
    QCOMPARE(sim.problems(kUdid), QJsonArray());
    QCOMPARE(storeVersusCache(sim, kUdid, cache->db), QStringList());
    // Read again, the phone gives what the cache holds.
    CacheDb again;
    QVERIFY(readPhone(kUdid, again.db).succeeded());
    const Contact reread = cached(contactId);
    QStringList mine, phone;
    for (const Entity &e : reread.entities.value(ENTITY_EVENT))
        mine << e.values.value(QStringLiteral("data1")).toString() + QLatin1Char('/') + e.values.value(QStringLiteral("data2")).toString();
    for (const Contact &c : allContacts(again.db)) {
        if (c.srcId != contactId)
            continue;
        for (const Entity &e : c.entities.value(ENTITY_EVENT))
            phone << e.values.value(QStringLiteral("data1")).toString() + QLatin1Char('/') + e.values.value(QStringLiteral("data2")).toString();
    }
    // Sorted, so the order in which each database lists its rows does not matter.
    mine.sort();
    phone.sort();
    QCOMPARE(phone, mine);
}

void TestIosThreadsSendChanges::deletedContactsLeavePhone()
{
    // Bob (102) and Carol (106) are deleted from the cache and passed as removed; no contact is
    // edited, so contact is null.
    const QList<Contact> removed{cached(QStringLiteral("102")), cached(QStringLiteral("106"))};
    for (const Contact &c : removed) {
        QVERIFY(c._id != 0);
        cache->db.deleteContact(c._id);
    }
    const FlowOutcome outcome = send(nullptr, {}, removed);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.error()));
    // Both deletions travel in one batch.
    QCOMPARE(countOf(sim.messages(kUdid), QStringLiteral("SDMessageProcessChanges")), 1);
    // The phone took the contacts' sub-records along with them.
    QCOMPARE(storeVersusCache(sim, kUdid, cache->db), QStringList());
    // 8 records less Bob's 102 and 103 and Carol's 106 and 107 leaves Ann's 4.
    QCOMPARE(sim.readStore(kUdid).size(), 4);
    QCOMPARE(sim.problems(kUdid), QJsonArray());
}

void TestIosThreadsSendChanges::failures_data()
{
    QTest::addColumn<QString>("udid");
    QTest::addColumn<QJsonObject>("switches");
    QTest::addColumn<QString>("expected");

    // Each row fails the sending of Bob's deletion; expected is the whole bare text of the error
    // box.
    QTest::newRow("phone cancels") << kUdid << QJsonObject{{QStringLiteral("cancel"), QStringLiteral("Locked")}}
                                   << QStringLiteral("SDMessageCancelSession, reason:Locked.");
    // The phone's words are shown as text: markup in them is neither rendered nor lost.
    QTest::newRow("phone cancels with markup")
        << kUdid << QJsonObject{{QStringLiteral("cancel"), QStringLiteral("<b>Locked</b> &amp; busy")}}
        << QStringLiteral("SDMessageCancelSession, reason:<b>Locked</b> &amp; busy.");
    QTest::newRow("refused") << kUdid << QJsonObject{{QStringLiteral("refuse"), QStringLiteral("Busy")}}
                             << QStringLiteral("Device refused synchronization. Reason: Busy.");
    // No phone answers under this udid.
    QTest::newRow("phone gone") << QStringLiteral("ffffffffffffffffffffffffffffffffffffffff") << QJsonObject()
                                << QStringLiteral("failed to connect to device, error:-3.");
}

void TestIosThreadsSendChanges::failures()
{
    QFETCH(QString, udid);
    QFETCH(QJsonObject, switches);
    QFETCH(QString, expected);
    // The switches are always set on kUdid, also in the row that sends to another udid.
    QVERIFY(sim.setSwitches(kUdid, switches));
    const QList<Contact> removed{cached(QStringLiteral("102"))};
    cache->db.deleteContact(removed.first()._id);

    const FlowOutcome outcome = send(nullptr, {}, removed, udid);
    QCOMPARE(outcome.execResult, int(QDialog::Rejected));
    QVERIFY(outcome.rejected);
    QCOMPARE(outcome.boxes.size(), 1);
    // The box shows its text as plain text, so markup from the phone appears exactly as it came.
    QCOMPARE(outcome.boxes.first().format, Qt::PlainText);
    QCOMPARE(outcome.error(), expected);
    // Bob's record stays on the phone after the failed send, although the cache has already
    // dropped him.
    QVERIFY(sim.readStore(kUdid).contains(QStringLiteral("102")));
}

// The test class is declared in this .cpp, so its meta-object code comes from the .moc included
// after this line.
QTEST_MAIN(TestIosThreadsSendChanges)
#include "TestIosThreadsSendChanges.moc"
