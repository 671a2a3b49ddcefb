/*
 * Tests the thread that sends local contacts to a simulated iPhone and folds the phone's answers
 * into the device cache. For each test, init() seeds the simulator with two phone contacts,
 * attaches it and reads the phone into a fresh CacheDb. Each test then builds a LocalSource
 * database of contacts and runs IOSSyncToDeviceThread against a ProgressForm through runFlow. It
 * checks the returned FlowOutcome and the simulator's store, messages and problems, and compares a
 * snapshot of the cache against one taken before. The translator from initTestCase() makes the
 * user-facing texts compare as English, and cleanup() drops the cache and detaches the phone.
 */
#include "TestIosThreadsFlow.h"

#include "EntityLabels.h"
#include "IOSSyncToDeviceThread.h"

#include <QProgressBar>
#include <QTranslator>
#include <QtTest>

using namespace iosflow;
using namespace pim;

namespace {

// The one simulated device that every test seeds, attaches, reads and transfers to.
const QString kUdid = QStringLiteral("1111111111222222222233333333334444444444");

// Builds an Entity with one value per pair, keyed by the pair's column name, so tests can write an
// entity as a literal list such as data1 and data2.
Entity entity(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    Entity e;
    for (const auto &v : values)
        e.values.insert(QLatin1String(v.first), v.second);
    return e;
}

// Puts the first name in data2 and the last in data3, then fills data1 from them with
// formatFullName, so the name entity carries the full name the code itself would format.
Entity nameEntity(const QString &first, const QString &last)
{
    Entity name = entity({{"data2", first}, {"data3", last}});
    name.values.insert(QStringLiteral("data1"), formatFullName(name));
    return name;
}

// Starts with the 8-byte PNG signature, then appends a fixed byte pattern until size is reached,
// so photoBytes(2048) adds 2040 bytes. The first two added are (0*131+7)&0xff = 7 and
// (1*131+7)&0xff = 138. A size under 8 still returns the 8 signature bytes.
QByteArray photoBytes(int size)
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; bytes.size() < size; ++i)
        bytes.append(char((i * 131 + 7) & 0xff));
    return bytes;
}

// A local contact database as the source of a transfer, as the main window has it.
struct LocalSource
{
    // Creates the database file inside the temporary directory, which is removed again when the
    // source is destroyed.
    LocalSource()
        : db(dir.filePath(QStringLiteral("local.db")),
             QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule))
    {
        db.create();
    }
    // Stores the contact as it stands (two contacts of one name stay two) and returns it as
    // the database gives it back.
    Contact add(const QString &fullName, const QMap<int, QList<Entity>> &entities)
    {
        // The contact starts with id 0 and gets its real id from insertContact; the entities below
        // are stored against c._id.
        Contact c(0, QString(), fullName);
        db.insertContact(c);
        for (auto t = entities.cbegin(); t != entities.cend(); ++t) {
            for (Entity e : t.value())
                db.insertEntity(c._id, t.key(), e);
        }
        // Reads the contact back so the caller holds the database's own view, ids and entities
        // included, as the transfer thread would receive it.
        return db.contact(c._id);
    }
    // dir must stay declared before db: members are built in declaration order, and db's file path
    // is taken from dir in the constructor's initializer list.
    QTemporaryDir dir;
    LocalDb db;
};

// Gives contact i the last name "Person" plus i padded to four digits and one phone number "+44 20
// i"; for i = 7 that is "Person 0007" and "+44 20 7".
Contact namedWithPhone(LocalSource &source, int i)
{
    const Entity name = nameEntity(QStringLiteral("Many"), QStringLiteral("Person %1").arg(i, 4, 10, QLatin1Char('0')));
    return source.add(name.values.value(QStringLiteral("data1")).toString(),
                      {{ENTITY_NAME, {name}},
                       {ENTITY_PHONE, {entity({{"data1", QStringLiteral("+44 20 %1").arg(i)}, {"data2", 2}})}}});
}

} // namespace

// Each slot runs against the same simulator, with a phone reset and a cache read again by init()
// before the slot and torn down by cleanup() after it.
class TestIosThreadsTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void transferReachesPhoneAndRepeatSendsNothing();
    void emptyListDoesNotContactPhone();
    void progressFollowsBatches();
    void unmappedContactIsReportedNotSent();
    void cancelBetweenBatchesRollsBack();
    void phoneFailsHalfway_data();
    void phoneFailsHalfway();

private:
    // Runs one transfer of the given contacts with a fresh progress form and thread, and returns
    // what the flow reported.
    FlowOutcome transfer(const QList<Contact> &contacts);
    // Lockdown sessions the phone has seen. (The closing messages of a finished session may
    // reach the phone's log a moment after the thread ended, so they are not counted.)
    int connections() { return countOf(sim.messages(kUdid), QStringLiteral("lockdownd:StartSession")); }

    // Started once for the whole run; the phone's store, attachment and switches are set per test.
    IPhoneSimulator sim;
    // Installed for the whole run so that the outcome texts compared below are the English ones.
    QTranslator translator;
    // Recreated in init() and destroyed in cleanup(), so no test sees another test's cache.
    std::unique_ptr<CacheDb> cache;
};

void TestIosThreadsTransfer::initTestCase()
{
    // Loads the English translation from the resources; the expected message strings depend on it.
    QVERIFY(translator.load(QStringLiteral(":/en.qm")));
    QCoreApplication::installTranslator(&translator);
    // Fails the whole run with the simulator's own error text if it cannot start.
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
}

void TestIosThreadsTransfer::cleanupTestCase()
{
    QCoreApplication::removeTranslator(&translator);
}

// A phone with two contacts, read into a fresh cache as when it was plugged in.
void TestIosThreadsTransfer::init()
{
    // Record 100 is Ann Lee with a note, 101 her phone number, 102 Bob Stone and 103 his work
    // email; each sub-record names its contact by the contact record's key.
    sim.seedStore(kUdid,
                  {{QStringLiteral("100"), contactRecord({{QStringLiteral("first name"), QStringLiteral("Ann")},
                                                          {QStringLiteral("last name"), QStringLiteral("Lee")},
                                                          {QStringLiteral("notes"), QStringLiteral("old note")}})},
                   {QStringLiteral("101"), phoneRecord(QStringLiteral("100"), QStringLiteral("+1 555 0100"))},
                   {QStringLiteral("102"), contactRecord({{QStringLiteral("first name"), QStringLiteral("Bob")},
                                                          {QStringLiteral("last name"), QStringLiteral("Stone")}})},
                   {QStringLiteral("103"), subRecord(QStringLiteral("com.apple.contacts.Email Address"), QStringLiteral("102"),
                                                     {{QStringLiteral("value"), QStringLiteral("bob@example.org")},
                                                      {QStringLiteral("type"), QStringLiteral("work")}})}});
    // Plugs the phone in under a device name; the read below needs it attached.
    QVERIFY(sim.attach(kUdid, QStringLiteral("Ann's iPhone")));
    cache = std::make_unique<CacheDb>();
    // An empty list from storeVersusCache means the cache and the phone's store agree, so every
    // test starts from a faithful cache.
    const FlowOutcome read = readPhone(kUdid, cache->db);
    QVERIFY2(read.succeeded(), qPrintable(read.error()));
    QCOMPARE(storeVersusCache(sim, kUdid, cache->db), QStringList());
}

void TestIosThreadsTransfer::cleanup()
{
    cache.reset();
    sim.detach(kUdid);
}

FlowOutcome TestIosThreadsTransfer::transfer(const QList<Contact> &contacts)
{
    // Form and thread live on the stack of this call, so each transfer gets its own pair and both
    // are gone when the outcome is returned.
    ProgressForm form(QString(), nullptr);
    IOSSyncToDeviceThread thread(kUdid, &cache->db, contacts, &form);
    return runFlow(form, thread);
}

void TestIosThreadsTransfer::transferReachesPhoneAndRepeatSendsNothing()
{
    LocalSource source;
    QList<Contact> named;
    // Every entity type, a photo and text outside the Basic Multilingual Plane.
    named << source.add(QStringLiteral("Carl Jung 𝄞"),
                        {{ENTITY_NAME, {nameEntity(QStringLiteral("Carl"), QStringLiteral("Jung 𝄞"))}},
                         {ENTITY_PHOTO, {entity({{"data15", photoBytes(2048)}})}},
                         {ENTITY_PHONE, {entity({{"data1", "+41 44 000 11"}, {"data2", 2}}),
                                         entity({{"data1", "+41 44 000 12"}, {"data2", 0}, {"data3", "Car"}}),
                                         entity({{"data1", "+41 44 000 13"}, {"data2", 17}})}},
                         {ENTITY_EMAIL, {entity({{"data1", "carl@example.ch"}, {"data2", 1}})}},
                         {ENTITY_NICKNAME, {entity({{"data1", "CG"}, {"data2", 1}})}},
                         {ENTITY_EVENT, {entity({{"data1", "1975-07-26T00:00:00"}, {"data2", 3}}),
                                         entity({{"data1", "1903-02-14T12:30:00"}, {"data2", 1}})}},
                         {ENTITY_GROUP, {entity({{"data1", "1"}, {"data2", "Friends"}})}},
                         {ENTITY_IM, {entity({{"data1", "carl.j"}, {"data2", 1}, {"data5", 4}})}},
                         {ENTITY_NOTE, {entity({{"data1", "Archetypes 🜁"}})}},
                         {ENTITY_ORGANIZATION, {entity({{"data1", "Burghölzli"}, {"data2", 1}, {"data4", "Doctor"}, {"data5", "Psychiatry"}})}},
                         {ENTITY_RELATION, {entity({{"data1", "Emma"}, {"data2", 14}})}},
                         {ENTITY_POSTAL, {entity({{"data4", "Seestrasse 228"}, {"data7", "Küsnacht"}, {"data9", "8700"},
                                                  {"data10", "Switzerland"}, {"data2", 1}})}},
                         {ENTITY_WEBSITE, {entity({{"data1", "https://example.ch/carl"}, {"data2", 1}})}}});
    // Two contacts already on the phone: a new number for one, a new note for the other.
    named << source.add(QStringLiteral("Ann Lee"),
                        {{ENTITY_NAME, {nameEntity(QStringLiteral("Ann"), QStringLiteral("Lee"))}},
                         {ENTITY_PHONE, {entity({{"data1", "+1 555 0100"}, {"data2", 2}}),
                                         entity({{"data1", "+1 555 0199"}, {"data2", 3}})}}});
    named << source.add(QStringLiteral("Bob Stone"),
                        {{ENTITY_NAME, {nameEntity(QStringLiteral("Bob"), QStringLiteral("Stone"))}},
                         {ENTITY_NOTE, {entity({{"data1", "met at the fair"}})}}});
    // Duplicates by name: both merges must reach the phone, as one contact.
    named << source.add(QStringLiteral("Dora Dup"),
                        {{ENTITY_NAME, {nameEntity(QStringLiteral("Dora"), QStringLiteral("Dup"))}},
                         {ENTITY_PHONE, {entity({{"data1", "+49 30 1"}, {"data2", 1}})}}});
    named << source.add(QStringLiteral("Dora Dup"),
                        {{ENTITY_NAME, {nameEntity(QStringLiteral("Dora"), QStringLiteral("Dup"))}},
                         {ENTITY_PHONE, {entity({{"data1", "+49 30 2"}, {"data2", 3}})}},
                         {ENTITY_NOTE, {entity({{"data1", "second card"}})}}});
    // Nothing of the contact record itself: the contact still has to reach the phone first.
    const Contact nameless = source.add(QString(), {{ENTITY_PHONE, {entity({{"data1", "+33 1 99"}, {"data2", 2}})}}});

    // Six cards: Ann, Bob and the second Dora are expected to merge into contacts already present,
    // leaving Carl, the first Dora and the nameless card as the three transferred.
    const FlowOutcome first = transfer(QList<Contact>(named) << nameless);
    QVERIFY2(first.succeeded(), qPrintable(first.error()));
    QCOMPARE(first.information(),
             QStringLiteral("Successfully transferred 3 contacts to device, with 3 repeated contacts merged."));

    QCOMPARE(storeVersusCache(sim, kUdid, cache->db), QStringList());
    // An empty problem list means the simulator found nothing malformed in what it was sent.
    QCOMPARE(sim.problems(kUdid), QJsonArray());
    const QMap<qint64, Contact> cached = allContacts(cache->db);
    // Five contacts: the two seeded ones, Carl, one Dora and the nameless card.
    QCOMPARE(cached.size(), 5);
    int contactRecords = 0;
    const QJsonObject store = sim.readStore(kUdid);
    for (const QJsonValue &record : store)
        contactRecords += record.toObject().value(kEntityKey) == QLatin1String("com.apple.contacts.Contact");
    QCOMPARE(contactRecords, 5);
    for (const Contact &c : cached) {
        // Every cached contact must carry its identifier on the phone, including the ones created
        // by this transfer.
        QVERIFY2(!c.srcId.isEmpty(), qPrintable(c.fullName));
        if (c.fullName == QLatin1String("Dora Dup")) {
            // The merged Dora holds both cards' numbers and the second card's note.
            QCOMPARE(c.entities.value(ENTITY_PHONE).size(), 2);
            QCOMPARE(c.entities.value(ENTITY_NOTE).size(), 1);
        }
    }
    // The existing contacts kept their identifiers on the phone.
    QCOMPARE(store.value(QStringLiteral("100")).toObject().value(QStringLiteral("notes")).toString(),
             QStringLiteral("old note"));
    // Bob had no note on the phone; it now carries the one from the local card, under his old
    // record id 102.
    QCOMPARE(store.value(QStringLiteral("102")).toObject().value(QStringLiteral("notes")).toString(),
             QStringLiteral("met at the fair"));

    // The same contacts again: the cache already holds them, so the phone is not contacted; the
    // nameless card is recognised by its phone number.
    const int connectionsBefore = connections();
    // The connection count and the snapshot are taken before the repeat so the comparisons below
    // show that nothing changed.
    const QStringList before = snapshot(cache->db);
    const FlowOutcome second = transfer(QList<Contact>(named) << nameless);
    QVERIFY2(second.succeeded(), qPrintable(second.error()));
    QCOMPARE(second.information(),
             QStringLiteral("Successfully transferred 0 contacts to device, with 6 repeated contacts merged."));
    QCOMPARE(connections(), connectionsBefore);
    QCOMPARE(snapshot(cache->db), before);
}

void TestIosThreadsTransfer::emptyListDoesNotContactPhone()
{
    const int connectionsBefore = connections();
    QVERIFY(connectionsBefore > 0); // the read-in of init()
    const FlowOutcome outcome = transfer({});
    QVERIFY(outcome.succeeded());
    // With nothing merged, the message has no merge clause at all.
    QCOMPARE(outcome.information(), QStringLiteral("Successfully transferred 0 contacts to device."));
    QCOMPARE(connections(), connectionsBefore);
}

void TestIosThreadsTransfer::progressFollowsBatches()
{
    LocalSource source;
    QList<Contact> contacts;
    for (int i = 0; i < 45; ++i)
        contacts << namedWithPhone(source, i);

    ProgressForm form(QString(), nullptr);
    QList<int> shown;
    auto *bar = form.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    QVERIFY(bar);
    // Records every value the bar changes to; valueChanged is emitted only on a change, so
    // repeated values do not appear.
    connect(bar, &QProgressBar::valueChanged, &form, [&shown](int value) { shown << value; });
    IOSSyncToDeviceThread thread(kUdid, &cache->db, contacts, &form);
    const FlowOutcome outcome = runFlow(form, thread);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.error()));
    QCOMPARE(outcome.information(), QStringLiteral("Successfully transferred 45 contacts to device."));

    // The merge climbs to 33 contact by contact; then three batches of contact records (20, 20
    // and 5) and three of their numbers.
    QList<int> expected;
    for (int n = 1; n <= 45; ++n) {
        // Integer percent over the first 33 points: n = 1 gives 0, which is never shown, n = 2
        // gives 1 and n = 45 gives 33. Equal neighbours are dropped as the bar would drop them.
        const int percent = n * 33 / 45;
        if (percent != 0 && (expected.isEmpty() || expected.last() != percent))
            expected << percent;
    }
    // These values fit each batch adding its share: 33+20*33/45 = 47, 33+40*33/45 = 62, then 66;
    // the numbers phase takes 66 to 100 the same way: 66+20*34/45 = 81, 66+40*34/45 = 96, then
    // 100.
    expected << 47 << 62 << 66 << 81 << 96 << 100;
    QCOMPARE(shown, expected);
    // Six change messages: one for each of the three batches of contact records and the three
    // batches of numbers.
    QCOMPARE(countOf(sim.messages(kUdid), QStringLiteral("SDMessageProcessChanges")), 6);
    QCOMPARE(storeVersusCache(sim, kUdid, cache->db), QStringList());
}

void TestIosThreadsTransfer::unmappedContactIsReportedNotSent()
{
    LocalSource source;
    const Contact eve = namedWithPhone(source, 7);
    // With this switch the phone does not hold the contact it was sent, which this test expects to
    // be reported as an error.
    QVERIFY(sim.setSwitches(kUdid, {{QStringLiteral("forget_contact_remap"), true}}));
    const QStringList before = snapshot(cache->db);
    const FlowOutcome outcome = transfer({eve});
    // The phone does not hold the contact: an error, so that the main window reads the phone
    // again, never a success.
    QVERIFY(!outcome.succeeded());
    QCOMPARE(outcome.error(), QStringLiteral("The device did not take these contacts, they were not transferred: \"%1\"")
                                  .arg(eve.fullName));
    // Without an identifier for the contact its number has nothing to name on the phone: it is
    // not sent (an empty contact id would leave an orphan there).
    QCOMPARE(sim.problems(kUdid), QJsonArray());
    // Every record in the store must be a contact or name one, and none may name an empty contact
    // id.
    for (const QJsonValue &record : sim.readStore(kUdid)) {
        const QJsonObject o = record.toObject();
        QVERIFY2(o.value(kEntityKey) == QLatin1String("com.apple.contacts.Contact") || o.contains(QStringLiteral("contact")),
                 qPrintable(compact(o)));
        QVERIFY(o.value(QStringLiteral("contact")) != QJsonValue(QJsonArray{QString()}));
    }
    // A failed transfer leaves the cache exactly as it was.
    QCOMPARE(snapshot(cache->db), before);
}

void TestIosThreadsTransfer::cancelBetweenBatchesRollsBack()
{
    LocalSource source;
    QList<Contact> contacts;
    // 400 contacts in batches of 20 make 20 batches of contact records and 20 of numbers, so a
    // full run would send 40 change messages.
    for (int i = 0; i < 400; ++i)
        contacts << namedWithPhone(source, i);
    const QStringList before = snapshot(cache->db);

    ProgressForm form(QString(), nullptr);
    IOSSyncToDeviceThread thread(kUdid, &cache->db, contacts, &form);
    // Cancel as soon as the first batch of contact records has been answered.
    Canceller canceller(form, QStringLiteral("Updating device contacts now..."));
    const FlowOutcome outcome = runFlow(form, thread);
    QVERIFY(canceller.pressed);
    QVERIFY(outcome.rejected);
    // A cancel reports no message box, unlike the failures in phoneFailsHalfway.
    QVERIFY(outcome.boxes.isEmpty());
    QCOMPARE(snapshot(cache->db), before);
    // The thread stopped between batches: the phone holds what it had been sent by then.
    const int sent = countOf(sim.messages(kUdid), QStringLiteral("SDMessageProcessChanges"));
    // At least one batch was answered before the cancel, and fewer than 40 messages shows the
    // thread stopped before the end.
    QVERIFY2(sent >= 1 && sent < 40, qPrintable(QString::number(sent)));
    QCOMPARE(sim.problems(kUdid), QJsonArray());
}

void TestIosThreadsTransfer::phoneFailsHalfway_data()
{
    QTest::addColumn<QJsonObject>("switches");
    QTest::addColumn<bool>("unplugFirst");
    QTest::addColumn<QString>("expected");

    // Builds a switch that unplugs the phone at the count-th change message; with 45 contacts, 2
    // falls in the second batch of contact records and 5 in the second batch of numbers.
    auto unplugAt = [](int count) {
        return QJsonObject{{QStringLiteral("unplug_at"),
                            QJsonObject{{QStringLiteral("message"), QStringLiteral("SDMessageProcessChanges")},
                                        {QStringLiteral("count"), count}}}};
    };
    QTest::newRow("phone cancels the session")
        << QJsonObject{{QStringLiteral("cancel"), QStringLiteral("Contacts are syncing with the cloud")}} << false
        << QStringLiteral("SDMessageCancelSession, reason:Contacts are syncing with the cloud.");
    // 45 contacts: three batches of contact records, then three of their sub-records.
    QTest::newRow("unplugged among contact records") << unplugAt(2) << false
                                                     << QStringLiteral("failed to get response after sent SDMessageProcessChanges");
    QTest::newRow("unplugged among sub-records") << unplugAt(5) << false
                                                 << QStringLiteral("failed to get response after sent SDMessageProcessChanges");
    // The phone is detached before the transfer starts, so this row needs no switches.
    QTest::newRow("unplugged before the transfer") << QJsonObject() << true
                                                   << QStringLiteral("failed to connect to device, error:-3.");
}

void TestIosThreadsTransfer::phoneFailsHalfway()
{
    QFETCH(QJsonObject, switches);
    QFETCH(bool, unplugFirst);
    QFETCH(QString, expected);

    LocalSource source;
    QList<Contact> contacts;
    for (int i = 0; i < 45; ++i)
        contacts << namedWithPhone(source, i);
    const QStringList before = snapshot(cache->db);
    // Either the phone is gone before the transfer, or it is given the row's switches to fail
    // during it.
    if (unplugFirst)
        QVERIFY(sim.detach(kUdid));
    else
        QVERIFY(sim.setSwitches(kUdid, switches));

    const FlowOutcome outcome = transfer(contacts);
    // Each failure ends the dialog as rejected and shows exactly one box with the error.
    QCOMPARE(outcome.execResult, int(QDialog::Rejected));
    QVERIFY(outcome.rejected);
    QCOMPARE(outcome.boxes.size(), 1);
    // Only the start is compared, since the error may carry further text after the expected part.
    QVERIFY2(outcome.error().startsWith(expected), qPrintable(outcome.error()));
    // The cache is as it was; the caller reads the phone again to learn what did arrive.
    QCOMPARE(snapshot(cache->db), before);
}

// QTEST_MAIN supplies main(); the moc include is needed because this Q_OBJECT class is declared in
// the .cpp file.
QTEST_MAIN(TestIosThreadsTransfer)
#include "TestIosThreadsTransfer.moc"
