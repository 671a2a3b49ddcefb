/*
 * Exercises IOSSyncSession against the simulated phone: connecting, reading every record batch
 * into an IOSSyncHandler, sending changes with processChanges, clearing the store and watching
 * device attach and detach events. Per-test switches set on the simulator make the phone refuse,
 * cancel, give unexpected replies or vanish mid-exchange, and failureOf captures the exception
 * text so each failure message is compared exactly. The simulator keeps a store and a message log
 * per phone; tests read both after the session is done. init reseeds three records (contacts 10
 * and 12, phone 11 owned by 10) before each test.
 */
#include "IOSSyncHandler.h"
#include "IOSSyncSession.h"
#include "IPhoneSimulator.h"

#include <QtTest>

#include <stdexcept>

namespace {

const QString kUdid = QStringLiteral("00008030001a2b3c4d5e6f708192a3b4c5d6e7f8");
// Sent as the value of a record to request its deletion.
const QString kEmpty = QStringLiteral("___EmptyParameterString___");

struct RecordingHandler : IOSSyncHandler
{
    // Throws before recording when the number of batches already kept equals throwOnBatch; with 0
    // the first batch throws, and the default -1 never matches.
    void handleRecords(const Plist &records) override
    {
        if (throwOnBatch == batches.size())
            throw std::runtime_error("handler gave up");
        batches << records.toMap();
    }
    QList<QMap<QString, Plist>> batches;
    int throwOnBatch = -1;
};

QJsonObject phoneRecord(const QString &contact, const QString &number)
{
    return QJsonObject{{QStringLiteral("com.apple.syncservices.RecordEntityName"),
                        QStringLiteral("com.apple.contacts.Phone Number")},
                       {QStringLiteral("value"), number},
                       {QStringLiteral("type"), QStringLiteral("mobile")},
                       {QStringLiteral("contact"), QJsonArray{contact}}};
}

QJsonObject contactRecord(const QString &first)
{
    return QJsonObject{{QStringLiteral("com.apple.syncservices.RecordEntityName"),
                        QStringLiteral("com.apple.contacts.Contact")},
                       {QStringLiteral("first name"), first}};
}

int countOf(const QJsonArray &log, const QString &name)
{
    return int(std::count(log.begin(), log.end(), QJsonValue(name)));
}

// Device events arrive on the library's own thread.
struct EventLog
{
    // Runs on the library's thread, so the list is guarded by the mutex; the test thread reads it
    // through contains while polling.
    static void callback(const idevice_event_t *event, void *self)
    {
        auto *log = static_cast<EventLog *>(self);
        QMutexLocker lock(&log->mutex);
        log->events << QStringLiteral("%1 %2").arg(event->event == IDEVICE_DEVICE_ADD ? "add" : "remove",
                                                    QString::fromUtf8(event->udid));
    }
    bool contains(const QString &line)
    {
        QMutexLocker lock(&mutex);
        return events.contains(line);
    }
    QMutex mutex;
    QStringList events;
};

// Runs the body and returns the text of the exception it throws, or a marker when none.
template<typename F>
QString failureOf(F body)
{
    // Only std::exception is caught; other exception types pass through and fail the test.
    try {
        body();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no exception>");
}

} // namespace

class TestIOSSyncSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectReadsName();
    void nameStaysEmptyWithoutValues();
    void connectFailures_data();
    void connectFailures();
    void startFailures_data();
    void startFailures();
    void readsEveryBatch();
    void readSkipsBatchThatIsNoDict();
    void readFailures_data();
    void readFailures();
    void processChangesRemaps();
    void processChangesWithNothingToRemap();
    void processChangesFailures_data();
    void processChangesFailures();
    void clearAllRecords();
    void severalPhonesAndTheirEvents();

private:
    IPhoneSimulator sim;
};

void TestIOSSyncSession::initTestCase()
{
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
}

void TestIOSSyncSession::init()
{
    sim.seedStore(kUdid, QJsonObject{{QStringLiteral("10"), contactRecord(QStringLiteral("Ann"))},
                                     {QStringLiteral("11"), phoneRecord(QStringLiteral("10"), QStringLiteral("123"))},
                                     {QStringLiteral("12"), contactRecord(QStringLiteral("Bob"))}});
    QVERIFY(sim.attach(kUdid, QStringLiteral("Zoë's iPhone 𝄞")));
}

void TestIOSSyncSession::cleanup()
{
    // No problem check here, because several tests make the phone fail on purpose.
    sim.detach(kUdid);
}

void TestIOSSyncSession::connectReadsName()
{
    {
        IOSSyncSession session(kUdid, contactSyncAnchors());
        // The session is scoped so that its destruction, which closes the device link, happens
        // before the log is examined.
        session.connect();
        QCOMPARE(session.deviceName, QStringLiteral("Zoë's iPhone 𝄞"));
        session.ping();
    }
    // The lockdown session ends once the service runs; the device link is closed on destruction
    // (the phone notes that on its own thread, maybe after the session is gone).
    QTRY_VERIFY(sim.messages(kUdid).contains(QStringLiteral("DLMessageDisconnect")));
    const QJsonArray log = sim.messages(kUdid);
    QVERIFY(log.contains(QStringLiteral("lockdownd:StopSession")));
    QVERIFY(log.contains(QStringLiteral("DLMessagePing")));
    QCOMPARE(sim.problems(kUdid), QJsonArray());
}

void TestIOSSyncSession::nameStaysEmptyWithoutValues()
{
    // With values withheld the name stays empty rather than failing connect.
    sim.setSwitches(kUdid, {{QStringLiteral("no_values"), true}});
    IOSSyncSession session(kUdid, contactSyncAnchors());
    session.connect();
    QCOMPARE(session.deviceName, QString());
}

void TestIOSSyncSession::connectFailures_data()
{
    QTest::addColumn<QString>("udid");
    QTest::addColumn<QString>("trust");
    QTest::addColumn<QString>("expected");

    // An identifier no attached phone has fails at device connection, before any lockdown
    // exchange.
    QTest::newRow("unknown phone") << QStringLiteral("ffffffffffffffffffffffffffffffffffffffff") << QString()
                                   << QStringLiteral("failed to connect to device, error:-3.");
    QTest::newRow("trust pending") << kUdid << QStringLiteral("pending")
                                   << QStringLiteral("failed to create lockdownd client, error:-19.");
    QTest::newRow("trust refused") << kUdid << QStringLiteral("denied")
                                   << QStringLiteral("failed to create lockdownd client, error:-18.");
    QTest::newRow("locked") << kUdid << QStringLiteral("locked")
                            << QStringLiteral("failed to create lockdownd client, error:-17.");
}

void TestIOSSyncSession::connectFailures()
{
    QFETCH(QString, udid);
    QFETCH(QString, trust);
    QFETCH(QString, expected);
    // An empty trust column leaves the phone trusted, so only the udid decides the outcome.
    if (!trust.isEmpty())
        sim.setSwitches(kUdid, {{QStringLiteral("trust"), trust}});
    IOSSyncSession session(udid, contactSyncAnchors());
    QCOMPARE(failureOf([&] { session.connect(); }), expected);
}

void TestIOSSyncSession::startFailures_data()
{
    QTest::addColumn<QJsonObject>("switches");
    QTest::addColumn<QString>("expected");

    // The phone's reason is passed on as it stands, markup characters included.
    QTest::newRow("refused with reason")
        << QJsonObject{{QStringLiteral("refuse"), QStringLiteral("<b>Sync</b> off & busy")}}
        << QStringLiteral("Device refused synchronization. Reason: <b>Sync</b> off & busy.");
    // A phone's reason of any length is quoted by its start only.
    QTest::newRow("refused with a reason of 100 000 characters")
        << QJsonObject{{QStringLiteral("refuse"), QString(100000, QLatin1Char('r'))}}
        << QStringLiteral("Device refused synchronization. Reason: ") + QString(300, QLatin1Char('r'))
            + QChar(0x2026) + QStringLiteral(".");
    // A reply with no message name, or an unexpected one, gives the generic refusal without a
    // reason.
    QTest::newRow("reply without name")
        << QJsonObject{{QStringLiteral("replace_reply"),
                        QJsonObject{{QStringLiteral("SDMessageSyncDataClassWithDevice"), QJsonArray()}}}}
        << QStringLiteral("Device refused synchronization.");
    QTest::newRow("other reply")
        << QJsonObject{{QStringLiteral("replace_reply"),
                        QJsonObject{{QStringLiteral("SDMessageSyncDataClassWithDevice"),
                                     QJsonArray{QStringLiteral("SDMessageCancelSession")}}}}}
        << QStringLiteral("Device refused synchronization.");
}

void TestIOSSyncSession::startFailures()
{
    QFETCH(QJsonObject, switches);
    QFETCH(QString, expected);
    sim.setSwitches(kUdid, switches);
    IOSSyncSession session(kUdid, contactSyncAnchors());
    session.connect();
    RecordingHandler handler;
    QCOMPARE(failureOf([&] { session.getAllRecords(handler); }), expected);
    // The refusal comes before any record, so the handler never runs.
    QVERIFY(handler.batches.isEmpty());
}

void TestIOSSyncSession::readsEveryBatch()
{
    // Three records in batches of two: {10,11} then {12}, each acknowledged.
    sim.setSwitches(kUdid, {{QStringLiteral("batch_size"), 2}});
    IOSSyncSession session(kUdid, contactSyncAnchors());
    session.connect();
    RecordingHandler handler;
    session.getAllRecords(handler);
    QCOMPARE(handler.batches.size(), 2);
    QCOMPARE(handler.batches[0].keys(), (QStringList{QStringLiteral("10"), QStringLiteral("11")}));
    QCOMPARE(handler.batches[0].value(QStringLiteral("11")).dictItem(QStringLiteral("value")).toString(),
             QStringLiteral("123"));
    QCOMPARE(handler.batches[1].value(QStringLiteral("12")).dictItem(QStringLiteral("first name")).toString(),
             QStringLiteral("Bob"));
    const QJsonArray log = sim.messages(kUdid);
    QCOMPARE(countOf(log, QStringLiteral("SDMessageAcknowledgeChangesFromDevice")), 2);
    QCOMPARE(sim.problems(kUdid), QJsonArray());
}

void TestIOSSyncSession::readSkipsBatchThatIsNoDict()
{
    // An extra batch that is not a dictionary is still acknowledged (two acknowledgements) but
    // never reaches the handler, which sees one batch with all three records.
    sim.setSwitches(kUdid, {{QStringLiteral("extra_batches"), QJsonArray{QStringLiteral("not a dictionary")}}});
    IOSSyncSession session(kUdid, contactSyncAnchors());
    session.connect();
    RecordingHandler handler;
    session.getAllRecords(handler);
    QCOMPARE(handler.batches.size(), 1);
    QCOMPARE(handler.batches[0].size(), 3);
    QCOMPARE(countOf(sim.messages(kUdid), QStringLiteral("SDMessageAcknowledgeChangesFromDevice")), 2);
}

void TestIOSSyncSession::readFailures_data()
{
    QTest::addColumn<QJsonObject>("switches");
    QTest::addColumn<int>("throwOnBatch");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ping instead of records")
        << QJsonObject{{QStringLiteral("replace_reply"),
                        QJsonObject{{QStringLiteral("SDMessageGetAllRecordsFromDevice"),
                                     QJsonArray{QStringLiteral("DLMessagePing"), QStringLiteral("x")}}}}}
        << -1 << QStringLiteral("Unhandle message:DLMessagePing.");
    // The library reports a vanished phone with its generic code.
    QTest::newRow("unplugged after the first batch")
        << QJsonObject{{QStringLiteral("batch_size"), 1},
                       {QStringLiteral("unplug_at"),
                        QJsonObject{{QStringLiteral("message"), QStringLiteral("SDMessageAcknowledgeChangesFromDevice")},
                                    {QStringLiteral("count"), 1}}}}
        << -1 << QStringLiteral("failed to get response after sent SDMessageGetAllRecordsFromDevice, error:-256.");
    // The handler's exception propagates unchanged out of getAllRecords.
    QTest::newRow("handler fails") << QJsonObject() << 0 << QStringLiteral("handler gave up");
}

void TestIOSSyncSession::readFailures()
{
    QFETCH(QJsonObject, switches);
    QFETCH(int, throwOnBatch);
    QFETCH(QString, expected);
    sim.setSwitches(kUdid, switches);
    IOSSyncSession session(kUdid, contactSyncAnchors());
    session.connect();
    RecordingHandler handler;
    handler.throwOnBatch = throwOnBatch;
    QCOMPARE(failureOf([&] { session.getAllRecords(handler); }), expected);
}

void TestIOSSyncSession::processChangesRemaps()
{
    IOSSyncSession session(kUdid, contactSyncAnchors());
    session.connect();

    Plist records = Plist::newDict(true);
    Plist contact = Plist::newDict(false);
    Plist entityName = Plist::fromString(QStringLiteral("com.apple.contacts.Contact"), false);
    Plist first = Plist::fromString(QStringLiteral("Cleo"), false);
    contact.setDictItem(QStringLiteral("com.apple.syncservices.RecordEntityName"), entityName)
        .setDictItem(QStringLiteral("first name"), first);
    Plist deletion = Plist::fromString(kEmpty, false);
    // A negative key marks a new record; "12" is an existing record being deleted.
    records.setDictItem(QStringLiteral("-7"), contact).setDictItem(QStringLiteral("12"), deletion);

    const QMap<QString, QString> remap = session.processChanges(records, true);
    // Only new records are remapped; the deletion is absent from the result.
    QCOMPARE(remap.keys(), QStringList{QStringLiteral("-7")});
    const QString assigned = remap.value(QStringLiteral("-7"));
    QVERIFY(!assigned.isEmpty());

    const QJsonObject store = sim.readStore(kUdid);
    QCOMPARE(store.value(assigned).toObject().value(QStringLiteral("first name")).toString(), QStringLiteral("Cleo"));
    QVERIFY(!store.contains(QStringLiteral("12")));
    // A successful processChanges ends with the finish message.
    QVERIFY(sim.messages(kUdid).contains(QStringLiteral("SDMessageFinishSessionOnDevice")));
    QCOMPARE(sim.problems(kUdid), QJsonArray());
}

void TestIOSSyncSession::processChangesWithNothingToRemap()
{
    IOSSyncSession session(kUdid, contactSyncAnchors());
    session.connect();
    // Two rounds on one connected session: each processChanges opens and finishes its own sync,
    // hence two of each message.
    for (int round = 0; round < 2; ++round) {
        Plist records = Plist::newDict(true);
        Plist deletion = Plist::fromString(kEmpty, false);
        records.setDictItem(round == 0 ? QStringLiteral("11") : QStringLiteral("12"), deletion);
        QVERIFY(session.processChanges(records, true).isEmpty());
    }
    const QJsonArray log = sim.messages(kUdid);
    QCOMPARE(countOf(log, QStringLiteral("SDMessageSyncDataClassWithDevice")), 2);
    QCOMPARE(countOf(log, QStringLiteral("SDMessageFinishSessionOnDevice")), 2);
    // Deleting 11 and 12 leaves only contact 10.
    QCOMPARE(sim.readStore(kUdid).keys(), QStringList{QStringLiteral("10")});
    QCOMPARE(sim.problems(kUdid), QJsonArray());
}

void TestIOSSyncSession::processChangesFailures_data()
{
    QTest::addColumn<QJsonObject>("switches");
    QTest::addColumn<QString>("expected");

    QTest::newRow("cancelled")
        << QJsonObject{{QStringLiteral("cancel"), QStringLiteral("<i>Phone</i> busy")}}
        << QStringLiteral("SDMessageCancelSession, reason:<i>Phone</i> busy.");
    QTest::newRow("other reply")
        << QJsonObject{{QStringLiteral("replace_reply"),
                        QJsonObject{{QStringLiteral("SDMessageProcessChanges"),
                                     QJsonArray{QStringLiteral("SDMessageDeviceReadyToReceiveChanges")}}}}}
        << QStringLiteral("Unhandle message:SDMessageDeviceReadyToReceiveChanges.");
    QTest::newRow("unplugged")
        << QJsonObject{{QStringLiteral("unplug_at"),
                        QJsonObject{{QStringLiteral("message"), QStringLiteral("SDMessageProcessChanges")}}}}
        << QStringLiteral("failed to get response after sent SDMessageProcessChanges, error:-256.");
}

void TestIOSSyncSession::processChangesFailures()
{
    QFETCH(QJsonObject, switches);
    QFETCH(QString, expected);
    sim.setSwitches(kUdid, switches);
    IOSSyncSession session(kUdid, contactSyncAnchors());
    session.connect();
    Plist records = Plist::newDict(true);
    Plist deletion = Plist::fromString(kEmpty, false);
    records.setDictItem(QStringLiteral("11"), deletion);
    QCOMPARE(failureOf([&] { session.processChanges(records, true); }), expected);
    // Nothing was applied.
    QVERIFY(sim.readStore(kUdid).contains(QStringLiteral("11")));
}

void TestIOSSyncSession::clearAllRecords()
{
    {
        // Scoped so that the session ends before the store is read.
        IOSSyncSession session(kUdid, contactSyncAnchors());
        session.connect();
        session.clearAllRecords();
    }
    QCOMPARE(sim.readStore(kUdid), QJsonObject());

    sim.setSwitches(kUdid, {{QStringLiteral("replace_reply"),
                             QJsonObject{{QStringLiteral("SDMessageClearAllRecordsOnDevice"),
                                          QJsonArray{QStringLiteral("SDMessageCancelSession")}}}}});
    IOSSyncSession session(kUdid, contactSyncAnchors());
    session.connect();
    // A cancel reply to the clear request is treated as unexpected, not as a cancellation with a
    // reason.
    QCOMPARE(failureOf([&] { session.clearAllRecords(); }), QStringLiteral("Unhandle message:SDMessageCancelSession."));
}

void TestIOSSyncSession::severalPhonesAndTheirEvents()
{
    const QString second = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    EventLog log;
    // Subscribing reports phones already attached, so kUdid's add event arrives without
    // reattaching.
    QCOMPARE(idevice_event_subscribe(&EventLog::callback, &log), IDEVICE_E_SUCCESS);
    QTRY_VERIFY(log.contains(QStringLiteral("add ") + kUdid));
    QVERIFY(sim.attach(second, QStringLiteral("Second")));
    QTRY_VERIFY(log.contains(QStringLiteral("add ") + second));
    {
        // Two sessions to different phones are open at once and must each read their own name.
        IOSSyncSession one(kUdid, contactSyncAnchors());
        IOSSyncSession two(second, contactSyncAnchors());
        one.connect();
        two.connect();
        QCOMPARE(two.deviceName, QStringLiteral("Second"));
        QCOMPARE(one.deviceName, QStringLiteral("Zoë's iPhone 𝄞"));
    }
    // Detaching only the second phone must produce its remove event; kUdid stays attached for
    // cleanup.
    QVERIFY(sim.detach(second));
    QTRY_VERIFY(log.contains(QStringLiteral("remove ") + second));
    // Unsubscribing stops callbacks before log goes out of scope.
    idevice_event_unsubscribe();
}

QTEST_GUILESS_MAIN(TestIOSSyncSession)
#include "TestIOSSyncSession.moc"
