/*
 * Runs the contact-sending threads end to end against a fake phone: a Python agent that keeps rows
 * in a JSON store, a fake adb found through PATH, and state files in a temporary directory named
 * by FAKE_ADB_STATE. Each test starts from an empty cache and phone; most tests reach an agent
 * kept running since initTestCase through LoopbackConnector, while useAdb switches to
 * AdbConnector, whose broadcasts start agents on ports of their own. Faults are injected per block
 * through scenario.json. Results are checked by comparing the phone store and the cache in one
 * keyed form, the agent's log of received lines, and what RecordingForm collected.
 */
#include "AdbConnector.h"
#include "AndroidContactsDb.h"
#include "AndroidEntityCodec.h"
#include "AndroidSendChangesThread.h"
#include "AndroidTestSupport.h"
#include "AndroidWifiConnector.h"
#include "EntityLabels.h"
#include "IAndroidConnector.h"
#include "SyncBackupThread.h"
#include "SyncRestoreThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>

using namespace androidtest;
using namespace pim;

namespace {

// Ports and Wi-Fi addresses of this executable only, so that it runs beside the link tests.
const int kAgentPort = 43300;
// Advanced past every port useAdb tries, for the whole run, so no two tests in one run share a
// port.
int nextAdbPort = 43301;
// The serial written to the fake devices file; it also names the phone's store file.
const char *const kSerial = "SENDPHONE";

// Reaches the agent that the test keeps listening on loopback, as a phone whose agent stays
// started: no adb run and no new agent per connection.
class LoopbackConnector : public IAndroidConnector
{
public:
    // Every transfer goes to the kept agent on the port the test passes; preparing does nothing
    // and no log is fetched.
    void prepareAgent() override {}
    QString startBackup(int) override { return QStringLiteral("127.0.0.1"); }
    QString startRestore(int) override
    {
        // Only restore starts are counted; atomic so the test thread can read the count through
        // agentStarts while a transfer thread raises it.
        ++starts;
        return QStringLiteral("127.0.0.1");
    }
    QString deviceLog() override { return QString(); }

    std::atomic<int> starts{0};
};

// The explicit length 27 keeps the embedded NUL bytes.
const QByteArray kPhoto("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\x01\0\x01\xff\0photo", 27);
// Expected message when the agent stays silent past the idle limit the failure tests set.
const QString kSilent = "The phone stopped answering: nothing came from Tallowin for 1 seconds.";
// %1 is the unexpected line the phone sent instead of the answer.
const QString kInvalid = "receive $batch: command error, invalid command:%1";
// %1 is the old id of the row the phone answered for.
const QString kForeign = "The phone answered with a new id for a row that was not sent to it (%1). Its answer "
                         "cannot be trusted, so nothing of this transfer was kept on the computer; the phone "
                         "may hold part of it.";
// %1 lists the names of the contacts concerned, each in quotes.
const QString kNotTaken = "The phone did not take all that was sent for these contacts: %1. Nothing of this "
                          "transfer was kept on the computer; the phone may hold part of it.";

// No local or phone id, so the entity counts as new.
Entity entity(const QMap<QString, QVariant> &values)
{
    Entity e;
    e.values = values;
    return e;
}

// The name row gets given and family names and data1 from formatFullName, which also gives the
// contact's full name. Entities from more are copied first and the name is set last, so it
// replaces any name in more.
Contact person(const QString &given, const QString &family, const QMap<int, QList<Entity>> &more = {})
{
    Entity name = entity({{"data2", given}, {"data3", family}});
    name.values.insert("data1", formatFullName(name));
    Contact c(0, QString(), formatFullName(name));
    c.entities = more;
    c.entities[ENTITY_NAME] = {name};
    return c;
}

// A contact with an entity of every type, photo included.
Contact fullContact()
{
    // data1 of the name and of the postal row is filled by formatFullName and formatPostalAddress,
    // so the stored text is what those functions make of the fields.
    Entity name = entity({{"data2", QString::fromUtf8("Zoë")}, {"data3", QString::fromUtf8("Åström")},
                          {"data4", "Q"}, {"data5", "Dr."}, {"data6", "Jr"}});
    name.values.insert("data1", formatFullName(name));
    Entity postal = entity({{"data2", 1}, {"data4", "Storgatan 1"}, {"data7", "Stockholm"},
                            {"data9", "111 22"}, {"data10", "Sweden"}});
    postal.values.insert("data1", formatPostalAddress(postal));
    Contact c(0, QString(), formatFullName(name));
    c.entities = {
        {ENTITY_NAME, {name}},
        {ENTITY_PHOTO, {entity({{"data15", kPhoto}})}},
        {ENTITY_PHONE, {entity({{"data1", "+46 70 123 45 67"}, {"data2", 2}}),
                        entity({{"data1", "+46 8 555"}, {"data2", 0}, {"data3", "Boat"}})}},
        {ENTITY_EMAIL, {entity({{"data1", "zoe@example.se"}, {"data2", 1}})}},
        {ENTITY_NICKNAME, {entity({{"data1", "Zo"}, {"data2", 1}})}},
        {ENTITY_EVENT, {entity({{"data1", "1985-02-03T00:00:00"}, {"data2", 3}})}},
        {ENTITY_GROUP, {entity({{"data2", "Family"}})}},
        {ENTITY_IM, {entity({{"data1", "zoe.a"}, {"data2", 1}, {"data5", 4}})}},
        {ENTITY_NOTE, {entity({{"data1", QString::fromUtf8("Line one, two\nLine – three <b>")}})}},
        {ENTITY_ORGANIZATION, {entity({{"data1", "ACME AB"}, {"data2", 1}, {"data4", "Engineer"}, {"data5", "R&D"}})}},
        {ENTITY_RELATION, {entity({{"data1", "Kim"}, {"data2", 14}})}},
        {ENTITY_POSTAL, {postal}},
        {ENTITY_WEBSITE, {entity({{"data1", "https://example.se"}, {"data2", 1}})}},
    };
    return c;
}

// Family names are padded to four digits, so person 7 gets "0007", and each contact gets one
// mobile number ending in its index.
QList<Contact> people(int from, int count)
{
    QList<Contact> list;
    for (int i = from; i < from + count; ++i) {
        list << person("Person", QStringLiteral("%1").arg(i, 4, 10, QChar('0')),
                       {{ENTITY_PHONE, {entity({{"data1", QStringLiteral("+1 555 %1").arg(i)}, {"data2", 2}})}}});
    }
    return list;
}

// What an entity looks like on the wire behind its id.
QString wireFields(int type, const Entity &e)
{
    // Contact and raw are 0 because only the part after the first comma is returned; an entity
    // that encodes to an id alone yields an empty string. This is the same form as phoneRows'
    // values.
    const QString line = encodeEntity(type, 0, 0, e);
    const int comma = line.indexOf(QLatin1Char(','));
    return comma < 0 ? QString() : line.mid(comma + 1);
}

// Rows that differ between the cache (or a second cache) and the phone, readable in a failure.
QStringList differences(const QMap<QString, QString> &cache, const QMap<QString, QString> &phone,
                        const QString &cacheName = "cache", const QString &phoneName = "phone")
{
    // An empty result means both maps hold the same keys with the same values.
    QStringList found;
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        // A key missing on the phone side reads as an empty value there and is reported too.
        if (phone.value(it.key()) != it.value())
            found << cacheName + " " + it.key() + " " + it.value().left(80) + " | " + phoneName + " "
                    + phone.value(it.key()).left(80);
    }
    // Keys only the phone has are reported separately; values are cut to 80 characters to keep the
    // failure text readable.
    for (auto it = phone.cbegin(); it != phone.cend(); ++it) {
        if (!cache.contains(it.key()))
            found << phoneName + " only " + it.key() + " " + it.value().left(80);
    }
    return found;
}

} // namespace

class TestAndroidSend : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void sendListToEmptyPhone();
    void sendListMergesIntoCache();
    void phoneNotContacted_data();
    void phoneNotContacted();
    void sendListFailures_data();
    void sendListFailures();
    void cancelDuringMergeSendsNothing();
    void cancelWhileAgentSilent();
    void cancelWhileConnecting();
    void sendListOverWifi();

    void contactChanges();
    void contactCreatedOnComputer();
    void nameDeletionKeepsPhoneContact();
    void deletions();
    void deletionsNeedTheWholeBlock_data();
    void deletionsNeedTheWholeBlock();
    void groupChanges();
    void sendChangesFailures_data();
    void sendChangesFailures();
    void cancelWhileChangesWait();
    void answersCheckedAgainstBlock_data();
    void answersCheckedAgainstBlock();

private:
    std::unique_ptr<AndroidContactsDb> phoneDb(const QString &file);
    void endStartedAgents();
    void useAdb();
    void seed(const QList<Contact> &contacts);
    void runBackup(const QList<Contact> &contacts, RecordingForm &form, int idleLimit = -1);
    QMap<QString, QString> phoneRows() const;
    QMap<QString, QString> cacheRows(LocalDb &db, const QSet<qint64> &localOnly = {});
    void checkPhoneMatchesCache(const QSet<qint64> &localOnly = {});
    QStringList agentReceived() const;
    QStringList agentFaults() const;
    void waitForAnsweredBlocks(int blocks) const;
    // The local id of the contact with this full name.
    qint64 idOf(const QString &fullName) { return db->findContactByName(fullName); }
    // Path of a file in the state directory the fakes share.
    QString state(const QString &name) const { return stateDir->filePath(name); }
    void setScenario(const QJsonObject &scenario)
    {
        // Written compact; the kept agent reads it on its next connection.
        writeFile(state("scenario.json"), QJsonDocument(scenario).toJson(QJsonDocument::Compact));
    }
    int broadcasts() const;
    // With the loopback connector the starts are counted there; over adb each start shows as a
    // broadcast in the fake adb log.
    int agentStarts() const { return loopback ? loopback->starts.load() : broadcasts(); }

    // Holds the fakes' state files and is removed with the test object.
    std::unique_ptr<QTemporaryDir> stateDir;
    // The agent kept running from initTestCase to cleanupTestCase.
    QProcess agent;
    QString serial = kSerial;
    // The transfer port passed to every thread: kAgentPort, except after useAdb.
    int port = kAgentPort;
    // Counter for cache file names, so each cache opened in a run gets a file of its own.
    int caches = 0;
    // Points at the connector of the current cache only while it is a LoopbackConnector; null
    // otherwise.
    LoopbackConnector *loopback = nullptr;
    std::unique_ptr<AndroidContactsDb> db;
};

void TestAndroidSend::initTestCase()
{
    stateDir = std::make_unique<QTemporaryDir>();
    qputenv("FAKE_ADB_STATE", stateDir->path().toUtf8());
    const QString ready = state("agent.ready.kept");
    // Arguments give the agent its port, store, scenario, log and ready files; with "--keep" it
    // serves connection after connection.
    agent.start("python3", {QString(simDir()) + "/fake_agent.py", "--mode", "restore", "--keep",
                            "--port", QString::number(kAgentPort), "--accept-timeout", "120",
                            "--store", state("phone." + serial + ".json"), "--scenario", state("scenario.json"),
                            "--log", state("agent.log"), "--ready", ready});
    // Waits up to 800 × 25 ms, 20 s, for the agent to create its ready file.
    for (int i = 0; i < 800 && !QFile::exists(ready); ++i)
        QThread::msleep(25);
    QVERIFY(QFile::exists(ready));
}

void TestAndroidSend::cleanupTestCase()
{
    // Per-broadcast agents go first, then the kept agent is killed and reaped.
    endStartedAgents();
    agent.kill();
    agent.waitForFinished(2000);
}

// The agents that broadcasts started for a test listen on for a while after it (a stalling one
// for half a minute): they go with the test, so that no later run finds its port taken.
void TestAndroidSend::endStartedAgents()
{
    // Each agent started by a broadcast leaves a ready file named "agent.ready.*" that holds its
    // process id; the kept agent's file is skipped.
    const QStringList started = QDir(stateDir->path()).entryList({QStringLiteral("agent.ready.*")}, QDir::Files);
    for (const QString &name : started) {
        if (name == QLatin1String("agent.ready.kept"))
            continue;
        QFile ready(state(name));
        bool isNumber = false;
        // A file that cannot be opened or does not hold a number yields no kill; pid > 0 also
        // keeps kill away from 0, which would signal the whole process group.
        const qint64 pid = ready.open(QIODevice::ReadOnly) ? ready.readAll().trimmed().toLongLong(&isNumber) : 0;
        if (isNumber && pid > 0)
            ::kill(pid_t(pid), SIGKILL);
    }
}

void TestAndroidSend::init()
{
    // A fresh phone and cache for every test: the kept agent reads its files per connection.
    endStartedAgents();
    // Every state file goes, store, scenario and logs included, except the kept agent's ready
    // file.
    for (const QString &name : QDir(stateDir->path()).entryList(QDir::Files)) {
        if (name != "agent.ready.kept")
            QFile::remove(state(name));
    }
    port = kAgentPort;
    // The fake adb lists the serial as a ready device and the phone as having the app's package
    // installed.
    writeFile(state("devices"), (serial + "\tdevice\n").toUtf8());
    writeFile(state("packages." + serial), "com.android.phone\ncom.kelvorn.tallowin\n");
    // The previous test's cache is closed before the new connector and cache are made.
    db.reset();
    loopback = new LoopbackConnector;
    // ++caches gives cache1.db, cache2.db and so on, so no test reopens an earlier cache.
    db = std::make_unique<AndroidContactsDb>(state(QStringLiteral("cache%1.db").arg(++caches)),
                                             PAndroidConnector(loopback));
    db->create();
}

// The phone over the fake adb instead: the agent is started by a broadcast on a port of its own.
void TestAndroidSend::useAdb()
{
    // A port nothing listens on: an agent of an earlier run may still hold one.
    for (;;) {
        // Each try takes the next number, so a port found busy is never tried again in this run.
        port = nextAdbPort++;
        QTcpServer probe;
        // The probe only tests that the port is free; leaving the loop destroys it and releases
        // the port for the agent the broadcast starts.
        if (probe.listen(QHostAddress::LocalHost, quint16(port)))
            break;
    }
    // With loopback null, agentStarts counts broadcasts instead.
    loopback = nullptr;
    db = phoneDb(QStringLiteral("cache%1.db").arg(++caches));
}

std::unique_ptr<AndroidContactsDb> TestAndroidSend::phoneDb(const QString &file)
{
    auto connector = new AdbConnector(serial);
    connector->setPauses(0, 0);
    auto phone = std::make_unique<AndroidContactsDb>(state(file), PAndroidConnector(connector));
    phone->create();
    return phone;
}

void TestAndroidSend::runBackup(const QList<Contact> &contacts, RecordingForm &form, int idleLimit)
{
    // contacts is the list to send; the thread reports to form.
    SyncBackupThread thread(contacts, db.get(), port, &form);
    // Only a positive limit replaces the thread's default idle limit.
    if (idleLimit > 0)
        thread.setIdleLimit(idleLimit);
    runThread(thread);
}

// Puts contacts on the phone and into the cache through the list transfer.
void TestAndroidSend::seed(const QList<Contact> &contacts)
{
    RecordingForm form;
    runBackup(contacts, form);
    // Seeding must succeed, with exactly one success report, or the test stops here.
    QCOMPARE(form.errors, QStringList());
    QCOMPARE(form.successes.size(), 1);
}

QStringList TestAndroidSend::agentReceived() const
{
    // Every line the agent received, in order, for the whole test, seeding included.
    return logValues(state("agent.log"), "recv");
}

QStringList TestAndroidSend::agentFaults() const
{
    return logValues(state("agent.log"), "fault");
}

// The deletion block is not answered by a read: the fake applies it after the thread ended.
void TestAndroidSend::waitForAnsweredBlocks(int blocks) const
{
    // Counts "answered" events in the agent log and waits up to 10 s for the count to reach
    // blocks.
    auto answered = [this] {
        int n = 0;
        for (const QJsonValue &v : jsonLines(state("agent.log")))
            n += v.toObject().value("event").toString() == "answered";
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(answered(), blocks, 10000);
}

int TestAndroidSend::broadcasts() const
{
    int n = 0;
    // Each line of the fake adb log is a JSON array of arguments; those containing "broadcast" are
    // counted.
    for (const QJsonValue &v : jsonLines(state("adb.log")))
        n += v.toArray().contains(QJsonValue("broadcast"));
    return n;
}

// The phone's rows as the fake keeps them: entity id -> the fields that came behind it.
QMap<QString, QString> TestAndroidSend::phoneRows() const
{
    // Each key is kind/contact/raw/row built from the store's nested objects, and each value is
    // the fields joined by commas, the same form wireFields gives.
    QMap<QString, QString> rows;
    const QJsonObject contacts =
        QJsonDocument::fromJson(readFile(state("phone." + serial + ".json"))).object().value("contacts").toObject();
    for (auto c = contacts.begin(); c != contacts.end(); ++c) {
        const QJsonObject contact = c.value().toObject();
        const QJsonObject stored = contact.value("rows").toObject();
        for (auto r = stored.begin(); r != stored.end(); ++r) {
            const QJsonObject row = r.value().toObject();
            QStringList fields;
            for (const QJsonValue &f : row.value("fields").toArray())
                fields << f.toString();
            rows.insert(QStringLiteral("%1/%2/%3/%4")
                            .arg(row.value("kind").toInt())
                            .arg(c.key())
                            .arg(contact.value("raw").toInt())
                            .arg(r.key()),
                        fields.join(','));
        }
    }
    return rows;
}

// The cache's rows in the same form; a row or contact without a phone id shows as a problem.
QMap<QString, QString> TestAndroidSend::cacheRows(LocalDb &cache, const QSet<qint64> &localOnly)
{
    QMap<QString, QString> rows;
    for (const Contact &c : cache.contacts(0, QString())) {
        if (localOnly.contains(c._id))
            continue;
        // A contact without a name row gives an empty nameId here.
        const QString nameId = c.entities.value(ENTITY_NAME).value(0).srcId;
        // A contact must carry a phone id equal to its name row's; otherwise an entry keyed
        // "contact <name>" is added, which no phone key matches, so it shows as a difference.
        if (c.srcId.isEmpty() || c.srcId != nameId)
            rows.insert("contact " + c.fullName, "phone id " + c.srcId + " name id " + nameId);
        for (auto it = c.entities.cbegin(); it != c.entities.cend(); ++it) {
            for (const Entity &e : it.value()) {
                // A row without a phone id is keyed "local row N", which never matches a phone key
                // either.
                const QString key = e.srcId.isEmpty() ? QStringLiteral("local row %1").arg(e._id) : e.srcId;
                rows.insert(key, wireFields(it.key(), e));
            }
        }
    }
    return rows;
}

void TestAndroidSend::checkPhoneMatchesCache(const QSet<qint64> &localOnly)
{
    // Read from the file afresh: the sender's own connection also shows uncommitted rows.
    QCOMPARE(db->db.transactionDepth(), 0);
    db->close();
    const QMap<QString, QString> phone = phoneRows();
    const QStringList found = differences(cacheRows(*db, localOnly), phone);
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
    // A non-empty phone keeps two empty maps from passing as equal.
    QVERIFY(!phone.isEmpty());
    // The agent must have logged no fault for the whole test.
    QCOMPARE(agentFaults(), QStringList());
}

void TestAndroidSend::sendListToEmptyPhone()
{
    // Over the fake adb, so the agent is started by a broadcast.
    useAdb();
    QList<Contact> list{fullContact()};
    list << people(1, 44);
    RecordingForm form;
    runBackup(list, form);

    QCOMPARE(form.errors, QStringList());
    QCOMPARE(form.successes, QStringList{"Successfully transferred 45 contacts to Android."});
    checkPhoneMatchesCache();
    // 45 contacts sent, 45 cached: nothing was merged.
    QCOMPARE(scalar(*db, "select count(*) from contact"), 45);

    // Merge in the first third, then names in blocks of 20, 20 and 5, then the other rows.
    QCOMPARE(form.texts.value(0), QStringLiteral("Contacts:1/45"));
    // The merge status is the 45th report, at 33 %; the start of the sync service follows it.
    QCOMPARE(form.statuses.value(44), QStringLiteral("Merging contacts now..."));
    QCOMPARE(form.percents.value(44), 33);
    QCOMPARE(form.statuses.value(45), QStringLiteral("Starting Sync Service now..."));
    QCOMPARE(form.statuses.mid(46), QStringList(6, "Updating Android device now..."));
    // Six percents follow, one for each block.
    QCOMPARE(form.percents.mid(46), (QList<int>{47, 62, 66, 81, 96, 100}));
    const QStringList received = agentReceived();
    // Six blocks, each framed by "$batch:" and "$end:".
    QCOMPARE(received.count("$batch:"), 6);
    QCOMPARE(received.count("$end:"), 6);
    // The first block names the new contacts by their local ids.
    const qint64 zoe = idOf(QString::fromUtf8("Dr. Zoë Q Åström Jr"));
    const Contact stored = db->contact(zoe);
    QCOMPARE(received.value(1),
             "$ent:" + QStringLiteral("1/%1/%1/-%2,").arg(zoe).arg(stored.entities.value(ENTITY_NAME).value(0)._id)
                 + wireFields(ENTITY_NAME, stored.entities.value(ENTITY_NAME).value(0)));

    // Read back from the phone, the contacts are what the cache holds.
    auto reread = phoneDb("reread.db");
    RecordingForm readForm;
    SyncRestoreThread readIn(reread.get(), port, &readForm);
    runThread(readIn);
    QCOMPARE(readForm.errors, QStringList());
    // Nicknames aside: the merge into a local database keeps only their text, and the read-in
    // gives each the default type.
    auto withoutNicknames = [](QMap<QString, QString> rows) {
        // Keys beginning "5/" are nickname rows.
        rows.removeIf([](const auto &row) { return row.key().startsWith("5/"); });
        return rows;
    };
    // Compares the read-back cache with the sending cache, not with the phone store.
    const QStringList found = differences(withoutNicknames(cacheRows(*reread)), withoutNicknames(cacheRows(*db)));
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
}

void TestAndroidSend::sendListMergesIntoCache()
{
    seed({fullContact(), person("Ann", "Lee"), person("Bo", "Ek")});
    Contact annAgain = person("Ann", "Lee", {{ENTITY_EMAIL, {entity({{"data1", "ann@example.org"}, {"data2", 2}})}}});
    // Two contacts of one name: what both bring must reach the phone.
    Contact cyd1 = person("Cyd", "Dup", {{ENTITY_PHONE, {entity({{"data1", "111"}, {"data2", 2}})}}});
    Contact cyd2 = person("Cyd", "Dup", {{ENTITY_PHONE, {entity({{"data1", "222"}, {"data2", 1}})}},
                                         {ENTITY_NOTE, {entity({{"data1", "second card"}})}}});
    RecordingForm form;
    runBackup({annAgain, person("Bo", "Ek"), cyd1, cyd2}, form);

    QCOMPARE(form.errors, QStringList());
    // One new contact (the merged "Cyd Dup") and three repeated ones: the two already known and
    // the second card of the same name.
    QCOMPARE(form.successes,
             QStringList{"Successfully transferred 1 contacts to Android,with 3 repeated contacts merged."});
    checkPhoneMatchesCache();
    // The three seeded contacts plus the merged one.
    QCOMPARE(scalar(*db, "select count(*) from contact"), 4);
    const Contact cyd = db->contact(idOf("Cyd Dup"));
    // Both phone rows and the note of the two cards end up on one contact.
    QCOMPARE(cyd.entities.value(ENTITY_PHONE).size(), 2);
    QCOMPARE(cyd.entities.value(ENTITY_NOTE).size(), 1);
    // Only the new name and the written rows went out: one name, then Ann's e-mail and Cyd's rows.
    const QStringList received = agentReceived();
    // The log also holds the seed's lines, hence its three names plus the one new name.
    QCOMPARE(received.filter(QRegularExpression("^\\$ent:1/")).size(), 3 + 1);
}

// Two runs that need no phone: nothing to send, or only contacts the cache already holds.
void TestAndroidSend::phoneNotContacted_data()
{
    QTest::addColumn<bool>("knownContacts");
    QTest::addColumn<QString>("success");

    QTest::newRow("empty list") << false << "Successfully transferred 0 contacts to Android.";
    QTest::newRow("nothing new") << true
                                 << "Successfully transferred 0 contacts to Android,with 2 repeated contacts merged.";
}

void TestAndroidSend::phoneNotContacted()
{
    QFETCH(bool, knownContacts);
    QFETCH(QString, success);
    const QList<Contact> known{person("Ann", "Lee"), person("Bo", "Ek")};
    if (knownContacts)
        seed(known);
    const int before = agentStarts();
    RecordingForm form;
    runBackup(knownContacts ? known : QList<Contact>(), form);
    QCOMPARE(form.errors, QStringList());
    QCOMPARE(form.successes, QStringList{success});
    // An unchanged start count means no connection was made.
    QCOMPARE(agentStarts(), before);
    QCOMPARE(db->db.transactionDepth(), 0);
    db->close();
    // The seeded contacts stay; the empty list adds none.
    QCOMPARE(scalar(*db, "select count(*) from contact"), knownContacts ? 2 : 0);
}

void TestAndroidSend::sendListFailures_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("error");

    // The list below makes blocks 0 and 1 of names (20 + 5), then blocks 2 and 3 of rows.
    const QString agentText = QString::fromUtf8("Speicher voll <b>!</b> – Kontakte");
    // The agent's error text is reported as it came, markup included.
    QTest::newRow("agent error") << QJsonObject{{"block", 1}, {"kind", "error"}, {"text", agentText}} << agentText;
    QTest::newRow("wrong answer") << QJsonObject{{"block", 0}, {"kind", "wrong"}, {"line", "$end:"}}
                                  << kInvalid.arg("$end:");
    const QString longLine = "$bogus:" + QString(500, 'x');
    // An answer longer than 120 characters is cut to 120 and followed by "...".
    QTest::newRow("long wrong answer") << QJsonObject{{"block", 2}, {"kind", "wrong"}, {"line", longLine}}
                                       << kInvalid.arg(longLine.left(120) + "...");
    // sendListFailures shortens the idle limit to 800 ms for this row.
    QTest::newRow("silence") << QJsonObject{{"block", 3}, {"kind", "silence"}} << kSilent;
    // The agent closes the link after 4 lines of block 2; any error text is accepted.
    QTest::newRow("close mid-block") << QJsonObject{{"block", 2}, {"kind", "close"}, {"after", 4}} << QString();
}

void TestAndroidSend::sendListFailures()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, error);
    seed({person("Ann", "Lee")});
    db->close();
    // Snapshot of the cache after seeding; the failed run must leave it unchanged.
    const QMap<QString, QString> before = cacheRows(*db);
    setScenario({{"restore_fault", fault}});
    RecordingForm form;
    // 25 new people give name blocks of 20 and 5, then the blocks of other rows.
    runBackup(people(1, 25), form, fault.value("kind") == QLatin1String("silence") ? 800 : -1);

    QCOMPARE(form.successes, QStringList());
    QCOMPARE(form.errors.size(), 1);
    if (!error.isEmpty())
        QCOMPARE(form.errors.first(), error);
    // Nothing of the run stays in the cache, ids written back included.
    QCOMPARE(db->db.transactionDepth(), 0);
    db->close();
    QCOMPARE(cacheRows(*db), before);
    // Only the seeded contact remains.
    QCOMPARE(scalar(*db, "select count(*) from contact"), 1);
}

void TestAndroidSend::cancelDuringMergeSendsNothing()
{
    // Long enough a list that the merge is still running when the second report arrives.
    RecordingForm form;
    // Runs on each progress report; marking the form rejected at the second contact report cancels
    // the run.
    form.onProgress = [](RecordingForm &f) {
        if (f.texts.last() == "Contacts:2/3000")
            f.rejected = true;
    };
    runBackup(people(1, 3000), form);
    QCOMPARE(form.errors, QStringList());
    QCOMPARE(form.successes, QStringList());
    // Fewer than 3000 text reports show that the run stopped before the merge ended.
    QVERIFY(form.texts.size() < 3000);
    // No agent start and no agent log: nothing reached the phone.
    QCOMPARE(agentStarts(), 0);
    QVERIFY(!QFile::exists(state("agent.log")));
    QCOMPARE(db->db.transactionDepth(), 0);
    db->close();
    // The cancelled merge left no contact in the cache.
    QCOMPARE(scalar(*db, "select count(*) from contact"), 0);
}

void TestAndroidSend::cancelWhileAgentSilent()
{
    // The agent stays silent on block 0.
    setScenario({{"restore_fault", QJsonObject{{"block", 0}, {"kind", "silence"}}}});
    RecordingForm form;
    // The agent's own idle limit is a minute: the cancel must end the wait long before.
    QTimer::singleShot(500, [&form] { form.rejected = true; });
    QElapsedTimer clock;
    clock.start();
    runBackup(people(1, 3), form);
    // The elapsed time is printed when the bound is missed.
    QVERIFY2(clock.elapsed() < 20000, QByteArray::number(clock.elapsed()));
    QCOMPARE(form.errors, QStringList());
    // A cancel is neither an error nor a success.
    QCOMPARE(form.successes, QStringList());
    QCOMPARE(db->db.transactionDepth(), 0);
    db->close();
    QCOMPARE(scalar(*db, "select count(*) from contact"), 0);
}

void TestAndroidSend::cancelWhileConnecting()
{
    // The phone's agent listens but takes no connection: the attempt would wait 15 seconds.
    useAdb();
    setScenario({{"stall_connect", true}});
    RecordingForm form;
    SyncBackupThread thread(people(1, 3), db.get(), port, &form);
    thread.start();
    // Waits, up to 20 s, for the fake to log that it stalls connections.
    QTRY_VERIFY_WITH_TIMEOUT(logValues(state("agent.log"), "event").contains("stalling connections"), 20000);
    // Leaves the thread time to be waiting in its connection attempt before the cancel.
    QTest::qWait(200);
    form.rejected = true;
    // Generous, far below the connection's own limit.
    QVERIFY(endsWithin(thread, 10000));
    QCOMPARE(form.errors, QStringList());
    QCOMPARE(form.successes, QStringList());
    QCOMPARE(db->db.transactionDepth(), 0);
    db->close();
    // Nothing of the cancelled run stays in the cache.
    QCOMPARE(scalar(*db, "select count(*) from contact"), 0);
}

void TestAndroidSend::sendListOverWifi()
{
    const QString address = "127.0.0.51";
    // The Wi-Fi fake writes to the same store and log files as the adb phone, so phoneRows and
    // agentFaults read it unchanged.
    WifiPhone phone(address, stateDir->path(),
                    {"--id", "wifi51", "--store", state("phone." + serial + ".json"), "--log", state("agent.log")});
    // Not a LoopbackConnector, so agentStarts would count broadcasts.
    loopback = nullptr;
    auto connector = new AndroidWifiConnector;
    // The fake opens the transfer port as it reads the start request.
    connector->setPause(1);
    PAndroidConnector shared(connector);
    connector->connectToPhone(address);
    // The cache shares the connector that connectToPhone was called on.
    db = std::make_unique<AndroidContactsDb>(state("wifi51.db"), shared);
    db->create();
    RecordingForm form;
    runBackup({fullContact(), person("Ann", "Lee")}, form);
    QCOMPARE(form.errors, QStringList());
    // Both contacts are new to the Wi-Fi phone.
    QCOMPARE(form.successes, QStringList{"Successfully transferred 2 contacts to Android."});
    checkPhoneMatchesCache();
}

void TestAndroidSend::contactChanges()
{
    seed({fullContact(), person("Ann", "Lee")});
    const qint64 id = idOf(QString::fromUtf8("Dr. Zoë Q Åström Jr"));
    Contact before = db->contact(id);
    QList<EntityChange> changes;
    // Every type updated, then a new row of every type but the name, then two deletions: the
    // edit as the contact editor hands it over, applied to the cache first as the window does.
    const QMap<int, QMap<QString, QVariant>> edits{
        {ENTITY_NAME, {{"data2", "Zoey"}}},
        {ENTITY_PHOTO, {{"data15", QByteArray("\xff\xd8\xff\xe0 new photo", 15)}}},
        {ENTITY_PHONE, {{"data1", "+46 70 999"}, {"data2", 3}}},
        {ENTITY_EMAIL, {{"data1", "zoey@example.se"}}},
        {ENTITY_NICKNAME, {{"data1", "Zee"}}},
        {ENTITY_EVENT, {{"data1", "1986-03-04T00:00:00"}}},
        {ENTITY_GROUP, {{"data2", "Friends"}}},
        {ENTITY_IM, {{"data1", "zoey.a"}, {"data5", 0}, {"data6", "Matrix"}}},
        {ENTITY_NOTE, {{"data1", "changed"}}},
        {ENTITY_ORGANIZATION, {{"data4", "Lead"}}},
        {ENTITY_RELATION, {{"data1", "Kim B"}}},
        {ENTITY_POSTAL, {{"data4", "Storgatan 2"}}},
        {ENTITY_WEBSITE, {{"data1", "https://example.org"}}},
    };
    // Each edit starts from the first stored entity of its type, is written to the cache, then
    // listed as an update.
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        Entity e = before.entities.value(it.key()).value(0);
        for (auto v = it.value().cbegin(); v != it.value().cend(); ++v)
            e.values.insert(v.key(), v.value());
        db->updateEntity(it.key(), e);
        changes << EntityChange(it.key(), ACTION_UPDATED, e);
    }
    QList<qint64> addedPhones;
    // One new row for every type from photo to website, taken from fullContact.
    for (int type = ENTITY_PHOTO; type <= ENTITY_WEBSITE; ++type) {
        Entity e = fullContact().entities.value(type).value(0);
        // The group row needs the local group number in data1.
        if (type == ENTITY_GROUP)
            e.values.insert("data1", db->findOrCreateGroup("Family"));
        db->insertEntity(id, type, e);
        changes << EntityChange(type, ACTION_ADDED, e);
        // The added phone's local id, set by insertEntity, is kept for the expected line below.
        if (type == ENTITY_PHONE)
            addedPhones << e._id;
    }
    const Entity boat = before.entities.value(ENTITY_PHONE).value(1);
    // The phone row with the own label and the note row are deleted from the cache.
    for (const Entity &gone : {boat, before.entities.value(ENTITY_NOTE).value(0)}) {
        db->deleteEntity(gone._id);
    }
    changes << EntityChange(ENTITY_PHONE, ACTION_DELETED, boat)
            << EntityChange(ENTITY_NOTE, ACTION_DELETED, before.entities.value(ENTITY_NOTE).value(0));
    // The updated note row is gone again: drop its update, as the editor would not send both.
    changes.removeIf([&](const EntityChange &c) {
        return c.type == ENTITY_NOTE && c.action == ACTION_UPDATED;
    });
    // Lines from seeding are left out of the check below.
    const int linesBefore = agentReceived().size();

    // The contact as the cache now holds it, after all edits.
    Contact stored = db->contact(id);
    RecordingForm form;
    AndroidSendChangesThread thread(&form, db.get(), port);
    thread.setContactChanges(&stored, changes);
    runThread(thread);

    QCOMPARE(form.errors, QStringList());
    // A successful send of changes reports one empty success text.
    QCOMPARE(form.successes, QStringList{QString()});
    QCOMPARE(form.statuses, (QStringList{"Starting Sync Service now...", "Updating device contacts now..."}));
    // The last percent is 99.
    QCOMPARE(form.percents.last(), 99);
    checkPhoneMatchesCache();
    // One block: an added row names the phone's contact and its own local row, a deleted one its id.
    const QStringList sent = agentReceived().mid(linesBefore);
    QCOMPARE(sent.count("$batch:"), 1);
    qint64 phoneContact = 0, phoneRaw = 0;
    QVERIFY(parseEntityId(before.srcId, nullptr, &phoneContact, &phoneRaw, nullptr));
    // The added phone is a new row on a contact the phone already has: phone contact and raw ids,
    // then its own local row id with a minus sign.
    QVERIFY(sent.contains("$ent:" + QStringLiteral("3/%1/%2/-%3,").arg(phoneContact).arg(phoneRaw).arg(addedPhones.value(0))
                          + "mobile,,KzQ2IDcwIDEyMyA0NSA2Nw=="));
    // A deleted row is named by its phone id.
    QVERIFY(sent.contains("$del:" + boat.srcId));
    // 2 framing lines + 13 updates + 12 additions + 2 deletions − 1 dropped note update = 28
    // lines, all in one block.
    QCOMPARE(sent.size(), 2 + 13 + 12 + 2 - 1);
}

void TestAndroidSend::contactCreatedOnComputer()
{
    Contact ada = person("Ada", "Lovelace", {{ENTITY_PHONE, {entity({{"data1", "+44 20 7946"}, {"data2", 2}})}},
                                             {ENTITY_EMAIL, {entity({{"data1", "ada@example.org"}, {"data2", 1}})}}});
    // insertContact gives the contact its local id, used below as ada._id.
    db->insertContact(ada);
    QList<EntityChange> changes;
    for (auto it = ada.entities.begin(); it != ada.entities.end(); ++it) {
        db->insertEntity(ada._id, it.key(), it.value()[0]);
        changes << EntityChange(it.key(), ACTION_ADDED, it.value()[0]);
    }
    RecordingForm form;
    AndroidSendChangesThread thread(&form, db.get(), port);
    thread.setContactChanges(&ada, changes);
    runThread(thread);

    QCOMPARE(form.errors, QStringList());
    QCOMPARE(form.successes, QStringList{QString()});
    checkPhoneMatchesCache();
    const QStringList sent = agentReceived();
    // Two blocks: the name alone, then the other rows.
    QCOMPARE(sent.count("$batch:"), 2);
    // The name alone first, named by the local ids; it is not sent a second time.
    const qint64 nameRow = ada.entities.value(ENTITY_NAME).value(0)._id;
    // The name line holds only the given and family fields in base64, the other name fields empty.
    QCOMPARE(sent.mid(0, 3), (QStringList{"$batch:", QStringLiteral("$ent:1/%1/%1/-%2,,QWRh,,TG92ZWxhY2U=,").arg(ada._id).arg(nameRow), "$end:"}));
    // One name line in the whole log: the name is not sent again in the second block.
    QCOMPARE(sent.filter(QRegularExpression("^\\$ent:1/")).size(), 1);
    const Contact stored = db->contact(ada._id);
    int kind = 0;
    // After the answer, the contact's phone id is of kind 1, the same id as its name row's.
    QVERIFY(parseEntityId(stored.srcId, &kind, nullptr, nullptr, nullptr));
    QCOMPARE(kind, 1);
    QCOMPARE(stored.entities.value(ENTITY_NAME).value(0).srcId, stored.srcId);
}

void TestAndroidSend::nameDeletionKeepsPhoneContact()
{
    // The note is a second row that must stay on the phone.
    seed({person("Ann", "Lee", {{ENTITY_NOTE, {entity({{"data1", "keep me"}})}}})});
    const Contact ann = db->contact(idOf("Ann Lee"));
    const Entity name = ann.entities.value(ENTITY_NAME).value(0);
    const int rowsBefore = phoneRows().size();
    Contact stored = ann;
    RecordingForm form;
    AndroidSendChangesThread thread(&form, db.get(), port);
    thread.setContactChanges(&stored, {EntityChange(ENTITY_NAME, ACTION_DELETED, name)});
    runThread(thread);
    QCOMPARE(form.errors, QStringList());
    // Deleting only the name row sends no "$del:" for it.
    QVERIFY(!agentReceived().contains("$del:" + name.srcId));
    // The phone keeps every row, the name included.
    QCOMPARE(phoneRows().size(), rowsBefore);
}

void TestAndroidSend::deletions()
{
    seed({person("Ann", "Lee"), fullContact(), person("Bo", "Ek")});
    // Names, then the other rows.
    waitForAnsweredBlocks(2);
    const Contact ann = db->contact(idOf("Ann Lee"));
    const Contact zoe = db->contact(idOf(QString::fromUtf8("Dr. Zoë Q Åström Jr")));
    // The contacts leave the cache before the thread sends their deletion, as the program does.
    db->deleteContact(ann._id);
    db->deleteContact(zoe._id);
    const int linesBefore = agentReceived().size();
    RecordingForm form;
    AndroidSendChangesThread thread(&form, db.get(), port);
    thread.setDeletedContacts({ann, zoe});
    runThread(thread);

    QCOMPARE(form.errors, QStringList());
    QCOMPARE(form.successes, QStringList{QString()});
    // The third answered block is the deletion block, applied after the thread ended.
    waitForAnsweredBlocks(3);
    // One "$del:" per contact, named by the contact's phone id.
    QCOMPARE(agentReceived().mid(linesBefore),
             (QStringList{"$batch:", "$del:" + ann.srcId, "$del:" + zoe.srcId, "$end:"}));
    checkPhoneMatchesCache();
    // Only the contact not deleted remains.
    QCOMPARE(scalar(*db, "select count(*) from contact"), 1);
}

void TestAndroidSend::deletionsNeedTheWholeBlock_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("delivered");

    // The link closes after one line: delivery fails.
    QTest::newRow("phone drops the link") << QJsonObject{{"block", 0}, {"kind", "close"}, {"after", 1}} << false;
    // The agent pauses 1 s after one line but then reads on: delivery succeeds.
    QTest::newRow("phone reads slowly") << QJsonObject{{"block", 0}, {"kind", "stall"}, {"after", 1}, {"seconds", 1}}
                                        << true;
}

// Far more deletions than the connection's buffers hold: the success report must wait until
// the last line has left, and a link that drops before is an error.
void TestAndroidSend::deletionsNeedTheWholeBlock()
{
    QFETCH(QJsonObject, fault);
    QFETCH(bool, delivered);
    setScenario({{"restore_fault", fault}});
    // 150000 deletion lines.
    const int total = 150000;
    QList<Contact> gone;
    for (int i = 1; i <= total; ++i) {
        // Long ids: ten megabytes in all, beyond what the loopback connection buffers.
        const qint64 id = 1000000000000000000LL + i;
        // Contact ids start at 10^18 + 1, and the fourth number adds 500000; the name row carries
        // the same phone id as the contact.
        Contact c(i, QStringLiteral("1/%1/%1/%2").arg(id).arg(id + 500000), QString());
        c.entities[ENTITY_NAME] = {Entity(i, c.srcId)};
        gone << c;
    }
    RecordingForm form;
    AndroidSendChangesThread thread(&form, db.get(), port);
    thread.setDeletedContacts(gone);
    runThread(thread);
    // A dropped link gives one error and no success.
    if (!delivered) {
        QCOMPARE(form.successes, QStringList());
        QCOMPARE(form.errors.size(), 1);
        return;
    }
    QCOMPARE(form.errors, QStringList());
    QCOMPARE(form.successes, QStringList{QString()});
    // The phone got the whole block, "$end:" included.
    auto answeredLines = [this] {
        // The first "answered" event reports how many lines the agent read in the block.
        for (const QJsonValue &v : jsonLines(state("agent.log"))) {
            if (v.toObject().value("event").toString() == "answered")
                return v.toObject().value("lines").toInt();
        }
        return -1;
    };
    // All 150000 deletions plus "$end:".
    QTRY_COMPARE_WITH_TIMEOUT(answeredLines(), total + 1, 10000);
}

void TestAndroidSend::groupChanges()
{
    seed({person("Ann", "Lee", {{ENTITY_GROUP, {entity({{"data2", "Family"}})}}}), person("Bo", "Ek"),
          person("Cyd", "Ray", {{ENTITY_GROUP, {entity({{"data2", "Work"}})}}})});
    // A contact created only in the cache: it has no phone id.
    Contact local = person("Dee", "Local");
    db->insertContact(local);
    db->insertEntity(local._id, ENTITY_NAME, local.entities[ENTITY_NAME][0]);
    const qint64 ann = idOf("Ann Lee"), bo = idOf("Bo Ek"), cyd = idOf("Cyd Ray");
    // Group changes: moving into a new group, joining one, leaving all, and joining one without
    // being on the phone.
    db->setContactGroup(ann, db->findOrCreateGroup("Friends"), "Friends");
    db->setContactGroup(bo, db->findOrCreateGroup("Family"), "Family");
    db->removeGroupMemberships(cyd);
    db->setContactGroup(local._id, db->findOrCreateGroup("Family"), "Family");
    const int linesBefore = agentReceived().size();

    RecordingForm form;
    AndroidSendChangesThread thread(&form, db.get(), port);
    thread.setGroupContacts({db->contact(ann), db->contact(bo), db->contact(cyd), db->contact(local._id)});
    runThread(thread);

    QCOMPARE(form.errors, QStringList());
    QCOMPARE(form.successes, QStringList{QString()});
    // The local contact is left out of the comparison, since it has no phone rows.
    checkPhoneMatchesCache({local._id});
    // The second number of the contact's phone id, the phone's contact number.
    auto phoneId = [this](qint64 id) {
        qint64 contact = 0;
        parseEntityId(db->contact(id).srcId, nullptr, &contact, nullptr, nullptr);
        return QString::number(contact);
    };
    const QStringList sent = agentReceived().mid(linesBefore);
    // Seven lines: "$batch:", "$ungroup:" and a membership row for the first contact, the same
    // pair for the second, "$ungroup:" for the third, and "$end:"; the local contact sends
    // nothing.
    QCOMPARE(sent.size(), 7);
    QCOMPARE(sent.value(1), "$ungroup:" + phoneId(ann));
    QVERIFY(sent.value(2).startsWith("$ent:7/" + phoneId(ann) + "/"));
    // The membership row ends in the base64 group name.
    QVERIFY(sent.value(2).endsWith(",RnJpZW5kcw=="));
    QCOMPARE(sent.value(3), "$ungroup:" + phoneId(bo));
    QCOMPARE(sent.value(5), "$ungroup:" + phoneId(cyd));
}

// blocks is the number of blocks the agent must receive; 1 in every row, so a failed first block
// stops the send.
void TestAndroidSend::sendChangesFailures_data()
{
    QTest::addColumn<bool>("newContact");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("blocks");

    const QString agentText = QString::fromUtf8("Kein Speicher <i>frei</i>");
    QTest::newRow("agent error") << false << QJsonObject{{"kind", "error"}, {"text", agentText}} << agentText << 1;
    QTest::newRow("wrong answer") << false << QJsonObject{{"kind", "wrong"}, {"line", "$end:"}} << kInvalid.arg("$end:") << 1;
    QTest::newRow("silence") << false << QJsonObject{{"kind", "silence"}} << kSilent << 1;
    QTest::newRow("close mid-block") << false << QJsonObject{{"kind", "close"}, {"after", 2}} << QString() << 1;
    // For a new contact the answer to the name block must carry the new id; "$batch:" instead is
    // invalid.
    QTest::newRow("creation answer without id") << true << QJsonObject{{"kind", "wrong"}, {"line", "$batch:"}}
                                                << kInvalid.arg("$batch:") << 1;
    QTest::newRow("creation refused") << true << QJsonObject{{"kind", "error"}, {"text", "no account"}}
                                      << "no account" << 1;
}

void TestAndroidSend::sendChangesFailures()
{
    QFETCH(bool, newContact);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, error);
    QFETCH(int, blocks);
    seed({person("Ann", "Lee")});
    Contact contact = newContact ? person("Ada", "Lovelace") : db->contact(idOf("Ann Lee"));
    // The new contact gets its local id before the phone row is inserted for it.
    if (newContact)
        db->insertContact(contact);
    Entity phone = entity({{"data1", "+1 555 0100"}, {"data2", 1}});
    db->insertEntity(contact._id, ENTITY_PHONE, phone);
    QList<EntityChange> changes{EntityChange(ENTITY_PHONE, ACTION_ADDED, phone)};
    if (newContact) {
        db->insertEntity(contact._id, ENTITY_NAME, contact.entities[ENTITY_NAME][0]);
        // For a new contact the name comes first in the changes.
        changes.prepend(EntityChange(ENTITY_NAME, ACTION_ADDED, contact.entities[ENTITY_NAME][0]));
    }
    // Every row injects its fault on block 0.
    fault.insert("block", 0);
    setScenario({{"restore_fault", fault}});
    const int linesBefore = agentReceived().size();

    RecordingForm form;
    AndroidSendChangesThread thread(&form, db.get(), port);
    if (fault.value("kind") == QLatin1String("silence"))
        thread.setIdleLimit(800);
    thread.setContactChanges(&contact, changes);
    runThread(thread);

    QCOMPARE(form.successes, QStringList());
    QCOMPARE(form.errors.size(), 1);
    if (!error.isEmpty())
        QCOMPARE(form.errors.first(), error);
    // Only the lines of this send are counted.
    QCOMPARE(agentReceived().mid(linesBefore).count("$batch:"), blocks);
}

void TestAndroidSend::cancelWhileChangesWait()
{
    seed({person("Ann", "Lee")});
    // The first block of the send stays unanswered.
    setScenario({{"restore_fault", QJsonObject{{"block", 0}, {"kind", "silence"}}}});
    Contact ann = db->contact(idOf("Ann Lee"));
    Entity phone = entity({{"data1", "+1 555 0100"}, {"data2", 1}});
    // A new phone row on a known contact, so the send needs the agent's answer.
    db->insertEntity(ann._id, ENTITY_PHONE, phone);
    RecordingForm form;
    AndroidSendChangesThread thread(&form, db.get(), port);
    thread.setContactChanges(&ann, {EntityChange(ENTITY_PHONE, ACTION_ADDED, phone)});
    QTimer::singleShot(500, [&form] { form.rejected = true; });
    QElapsedTimer clock;
    clock.start();
    runThread(thread);
    // The elapsed time is printed when the bound is missed.
    QVERIFY2(clock.elapsed() < 20000, QByteArray::number(clock.elapsed()));
    QCOMPARE(form.errors, QStringList());
    QCOMPARE(form.successes, QStringList());
}

void TestAndroidSend::answersCheckedAgainstBlock_data()
{
    QTest::addColumn<QString>("send");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("error");

    // "extra": the answer carries, besides the true mappings, an item for Bo's name row, which
    // no block sends; applied, it ties Bo to another phone contact (a later deletion of Bo
    // would delete that one). "%1" stands for that item's old id.
    const QJsonObject extra{{"kind", "extra"}};
    // Copies the fault with the given block number.
    auto at = [](QJsonObject fault, int block) {
        fault.insert("block", block);
        return fault;
    };
    QJsonObject extraFirst = extra;
    extraFirst.insert("first", true);
    // A list of two contacts new to the phone: block 0 their names, block 1 their other rows.
    QTest::newRow("list, names block names a row not sent") << "list" << at(extra, 0) << kForeign;
    QTest::newRow("list, rows block names a row not sent") << "list" << at(extra, 1) << kForeign;
    QTest::newRow("group memberships, a row not sent") << "group" << at(extra, 0) << kForeign;
    QTest::newRow("contact change, a row not sent") << "change" << at(extra, 0) << kForeign;
    QTest::newRow("new contact, a row not sent first") << "new" << at(extraFirst, 0) << kForeign;
    QTest::newRow("new contact, changes block names a row not sent") << "new" << at(extra, 1) << kForeign;

    // "bare": the phone took the block but answered without any id.
    const QJsonObject bare{{"kind", "bare"}};
    QJsonObject everyBare = bare;
    everyBare.insert("every", true);
    // With two contacts both names are listed, in order, each in quotes.
    const QString both = kNotTaken.arg("\"Cy Ro\", \"Di Fa\"");
    QTest::newRow("list, every block bare") << "list" << everyBare << both;
    QTest::newRow("list, rows block bare") << "list" << at(bare, 1) << both;
    QTest::newRow("group memberships bare") << "group" << at(bare, 0) << kNotTaken.arg("\"Ann Lee\"");
    QTest::newRow("contact change bare") << "change" << at(bare, 0) << kNotTaken.arg("\"Ann Lee\"");
    QTest::newRow("new contact, changes block bare") << "new" << at(bare, 1) << kNotTaken.arg("\"Ada Lovelace\"");
}

// Only what a block sent for insertion may come back with a new id, and everything it sent must:
// otherwise the send fails and nothing of it stays in the cache.
void TestAndroidSend::answersCheckedAgainstBlock()
{
    QFETCH(QString, send);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, error);
    seed({person("Ann", "Lee"), person("Bo", "Ek", {{ENTITY_PHONE, {entity({{"data1", "+1 555 0102"}, {"data2", 2}})}}})});
    const Contact bo = db->contact(idOf("Bo Ek"));
    // Bo's name row as it would go out if new: local contact ids and the local name row id with a
    // minus sign.
    const QString boName = QStringLiteral("1/%1/%1/-%2").arg(bo._id).arg(bo.entities.value(ENTITY_NAME).value(0)._id);
    if (fault.value("kind") == QLatin1String("extra")) {
        // The extra mapping ties that id to an unrelated phone id; the expected error names it.
        fault.insert("item", boName + "=>1/77/77/99999,");
        error = error.arg(boName);
    }
    setScenario({{"restore_fault", fault}});

    // What the window writes to the cache before it sends a change.
    const Entity phone = entity({{"data1", "+1 555 0100"}, {"data2", 1}});
    Contact contact;
    QList<EntityChange> changes;
    QList<Contact> list;
    // For a change or a new contact the phone row is added to the cache before sending, as the
    // window does.
    if (send == "change" || send == "new") {
        if (send == "new") {
            contact = person("Ada", "Lovelace");
            db->insertContact(contact);
            db->insertEntity(contact._id, ENTITY_NAME, contact.entities[ENTITY_NAME][0]);
            changes << EntityChange(ENTITY_NAME, ACTION_ADDED, contact.entities[ENTITY_NAME][0]);
        } else {
            contact = db->contact(idOf("Ann Lee"));
        }
        Entity added = phone;
        db->insertEntity(contact._id, ENTITY_PHONE, added);
        changes << EntityChange(ENTITY_PHONE, ACTION_ADDED, added);
        // The contact is read again, so it carries the rows just inserted.
        contact = db->contact(contact._id);
    } else if (send == "group") {
        const qint64 ann = idOf("Ann Lee");
        db->setContactGroup(ann, db->findOrCreateGroup("Friends"), "Friends");
        list << db->contact(ann);
    } else {
        // Two contacts new to the phone, each with one extra row.
        list << person("Cy", "Ro", {{ENTITY_PHONE, {phone}}})
             << person("Di", "Fa", {{ENTITY_EMAIL, {entity({{"data1", "di@example.org"}, {"data2", 1}})}}});
    }
    QCOMPARE(db->db.transactionDepth(), 0);
    db->close();
    // Snapshot of the cache before the send.
    const QMap<QString, QString> before = cacheRows(*db);

    RecordingForm form;
    if (send == "list") {
        runBackup(list, form);
    } else {
        AndroidSendChangesThread thread(&form, db.get(), port);
        if (send == "group")
            thread.setGroupContacts(list);
        else
            thread.setContactChanges(&contact, changes);
        runThread(thread);
    }

    QCOMPARE(form.successes, QStringList());
    QCOMPARE(form.errors, QStringList{error});
    QCOMPARE(db->db.transactionDepth(), 0);
    db->close();
    // Every difference between the cache before and after is listed; none may remain.
    const QStringList changed = differences(cacheRows(*db), before, "after", "before");
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join('\n')));
}

int main(int argc, char **argv)
{
    // The program finds adb on PATH and its data folder below HOME: both point at the fakes.
    QTemporaryDir home;
    // The temporary home lives until main returns, after every test has run.
    qputenv("HOME", home.path().toUtf8());
    // The fakes' directory comes first on PATH, so its adb is found before any installed one.
    qputenv("PATH", QByteArray(simDir()) + ':' + qgetenv("PATH"));
    QApplication app(argc, argv);
    QTranslator catalogue;
    // The catalogue is installed only when the resource loads.
    if (catalogue.load(QStringLiteral(":/en.qm")))
        app.installTranslator(&catalogue);
    TestAndroidSend test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestAndroidSend.moc"
