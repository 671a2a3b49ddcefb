/*
 * Tests the Android link against fakes. An adb found first on PATH is steered by files in a state
 * folder that is new for each test, such as devices, stderr.*, exit.*, hang.*, install.*,
 * packages.* and scenario.json. It logs its runs to adb.log and what the agent received to
 * agent.log. A Python script plays a Wi-Fi phone on a loopback address. The tests cover the port
 * table, AdbClient's command lines and errors, AndroidMonitor's signals across polls,
 * AdbConnector's agent deployment, AndroidWifiConnector's identification, whole read-ins through
 * SyncRestoreThread into an AndroidContactsDb, cancels at each step, and one restore conversation.
 * main points HOME and PATH at the fakes before any test runs.
 */
#include "AdbClient.h"
#include "AdbConnector.h"
#include "AndroidContactsDb.h"
#include "AndroidEntityCodec.h"
#include "AndroidMonitor.h"
#include "AndroidTestSupport.h"
#include "AndroidWifiConnector.h"
#include "AppDataDir.h"
#include "ProgressForm.h"
#include "SimpleProtocol.h"
#include "SyncRestoreThread.h"

#include <QRegularExpression>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

#ifndef AGENT_APK_EMBEDDED
// With no definition the build counts as one without an embedded agent, so agentPackageOfThisBuild
// expects the "carries no copy" failure.
#define AGENT_APK_EMBEDDED 0
#endif

namespace {

using namespace androidtest;

// main puts this folder first on PATH, so the program's "adb" resolves to the fake there.
const char *const kSimDir = TEST_SIM_DIR "/android";
// The agent's package name: a packages.* listing that contains it counts as installed, and the
// connector's copy of the package under appDataDir takes this name.
const char *const kAgent = "com.kelvorn.tallowin";
// The monitor's pause between polls in the tests that count polls: a fake adb run takes longer.
const unsigned long kQuickPollMsecs = 20;

// One scenario entity: `kind` is the entity type and `fields` its values in order. For example,
// kind 3 with {"mobile", "", "+46 70 123 45 67"} is read back with data2 "2" and data1 holding the
// number.
QJsonObject ent(int kind, int id, const QStringList &fields)
{
    return {{"kind", kind}, {"id", id}, {"fields", QJsonArray::fromStringList(fields)}};
}

// The same number serves as contact and raw id, so the source ids read back have the form
// kind/100/100/entity id, such as "3/100/100/4".
QJsonObject contactJson(int id, const QJsonArray &entities)
{
    return {{"id", id}, {"raw", id}, {"entities", entities}};
}

// The length is given because the literal holds NUL bytes; without it the array would end at the
// first one.
const QByteArray kPhoto("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\x01\0\x01\xff\0photo", 27);

// One contact with an entity of every type, photo included.
QJsonObject fullContact()
{
    // Fourteen entities over thirteen types (two of type 3), which is why checkPhoneRead expects
    // 13 entity lists.
    return contactJson(100, {
        ent(1, 1, {"Dr.", "Zoë", "Q", "Åström", "Jr"}),
        ent(2, 2, {QString::fromLatin1(kPhoto.toBase64())}),
        ent(3, 3, {"mobile", "", "+46 70 123 45 67"}),
        ent(3, 4, {"work", "Boat", "+46 8 555"}),
        ent(4, 5, {"home", "", "zoe@example.se"}),
        ent(5, 6, {"default", "", "Zo"}),
        ent(6, 7, {"birthday", "", "1985-02-03"}),
        ent(7, 8, {"Family"}),
        ent(8, 9, {"home", "", "skype", "", "zoe.a"}),
        ent(9, 10, {"Line one, two\nLine – three <b>"}),
        ent(10, 11, {"work", "", "ACME AB", "R&D", "Engineer"}),
        ent(11, 12, {"spouse", "", "Kim"}),
        ent(12, 13, {"home", "", "Sweden", "", "Stockholm", "Storgatan 1", "111 22"}),
        ent(13, 14, {"homepage", "", "https://example.se"}),
    });
}

QJsonObject personContact(int i)
{
    // The family name is the zero-padded number (i = 7 gives "Person 0007"), and the phone is "+1
    // 555 7".
    QJsonArray entities{ent(1, 1, {"", "Person", "", QStringLiteral("%1").arg(i, 4, 10, QChar('0')), ""}),
                        ent(3, 2, {"mobile", "", QStringLiteral("+1 555 %1").arg(i)})};
    // Every tenth person is in Family. The i % 10 == 1 people carry a group entry with an empty
    // name, which must not create a second group: checkPhoneRead expects exactly one.
    if (i % 10 == 0)
        entities.append(ent(7, 3, {"Family"}));
    if (i % 10 == 1)
        entities.append(ent(7, 3, {""}));
    // Contact ids run from 1001, so contact 1005 is "Person 0005".
    return contactJson(1000 + i, entities);
}

// The full contact and people up to `total` contacts.
QJsonObject phoneScenario(int total)
{
    // The full contact counts as one of `total`: phoneScenario(45) adds 44 people.
    QJsonArray contacts{fullContact()};
    for (int i = 1; i < total; ++i)
        contacts.append(personContact(i));
    return {{"device", "Pixel 7 – Zoë's"}, {"contacts", contacts}};
}

} // namespace

class TestAndroidLink : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test function, giving each one a fresh state folder so that logs and fault
    // files do not carry over.
    void init();
    void portsPerDevice();

    void adbCommandLines();
    void adbFailures_data();
    void adbFailures();
    void adbHangIsCut();
    void adbCannotStart_data();
    void adbCannotStart();
    void adbExitCode_data();
    void adbExitCode();

    void monitorReportsComingAndGoing();
    void monitorAsksForAuthorization();
    void monitorWaitsOutOffline_data();
    void monitorWaitsOutOffline();

    void agentAlreadyInstalled();
    void agentInstalledFromPackage();
    void agentPackageOfThisBuild();
    void connectorFailures_data();
    void connectorFailures();

    void wifiIdentifies();
    void wifiTakesAgentsId_data();
    void wifiTakesAgentsId();
    void wifiRefusesAnswers_data();
    void wifiRefusesAnswers();
    void wifiSilentAnswer();
    void wifiTricklingAnswer();
    void wifiUnreachable();
    void wifiStartRequest();

    void usbReadIn_data();
    void usbReadIn();
    void wifiReadIn();
    void readInOutcomes_data();
    void readInOutcomes();
    void cancelWhileAgentSilent();
    void cancelBeforeConnecting();
    void cancelWhileReachingPhone_data();
    void cancelWhileReachingPhone();
    void entityOfEarlierBlockKeepsItsContact();
    void restoreConversation();

private:
    std::unique_ptr<AndroidContactsDb> usbPhoneDb(const QString &serial, bool agentInstalled);
    void checkPhoneRead(AndroidContactsDb &db, int contacts);
    // A path inside this test's state folder, where the fake adb reads and writes.
    QString state(const QString &name) const { return stateDir->filePath(name); }
    // In one step: a poll reading a file half written would see phones unplugged.
    void setDevices(const QString &lines)
    {
        QSaveFile f(state("devices"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(lines.toUtf8());
        QVERIFY(f.commit());
    }
    void setScenario(const QJsonObject &scenario)
    {
        writeFile(state("scenario.json"), QJsonDocument(scenario).toJson(QJsonDocument::Compact));
    }
    QList<QStringList> adbRuns() const;
    // Counts the `devices` runs in adb.log; the monitor tests use it as a clock of polls.
    int devicesPolls() const { return int(adbRuns().count(QStringList{"devices"})); }
    // The lines the fake agent logged as received, in order.
    QStringList agentReceived() const;

    std::unique_ptr<QTemporaryDir> stateDir;
    QString dummyPackage;
};

void TestAndroidLink::init()
{
    stateDir = std::make_unique<QTemporaryDir>();
    // Tells the fake adb which folder to use for its state and logs.
    qputenv("FAKE_ADB_STATE", stateDir->path().toUtf8());
    dummyPackage = state("dummy.apk");
    // The package content is only compared byte for byte with the copies the connector makes.
    writeFile(dummyPackage, "PK\x03\x04 not really an agent");
}

// Each line of adb.log is a JSON array holding the arguments of one run.
QList<QStringList> TestAndroidLink::adbRuns() const
{
    QList<QStringList> runs;
    for (const QJsonValue &v : jsonLines(state("adb.log"))) {
        QStringList args;
        for (const QJsonValue &a : v.toArray())
            args << a.toString();
        runs << args;
    }
    return runs;
}

QStringList TestAndroidLink::agentReceived() const
{
    return logValues(state("agent.log"), "recv");
}

void TestAndroidLink::portsPerDevice()
{
    // First in this process: the table starts at 42222.
    QCOMPARE(portForDevice("A"), 42222);
    // A new name takes the next free port, and a known name keeps its port.
    QCOMPARE(portForDevice("B"), 42223);
    QCOMPARE(portForDevice("A"), 42222);
    QCOMPARE(portForDevice("wifi-phone"), 42224);
    QCOMPARE(portForDevice("B"), 42223);

    // Ports that something on this computer listens on already (as adb does on a port that
    // another run of the program forwarded to its phone) are passed over, on either address.
    QTcpServer loopback;
    // Ports 42225 and 42226 are now taken, one on loopback and one on every address, so the next
    // new device skips both.
    QVERIFY(loopback.listen(QHostAddress::LocalHost, 42225));
    QTcpServer anyAddress;
    QVERIFY(anyAddress.listen(QHostAddress::AnyIPv4, 42226));
    // C gets 42227. After the servers close, C keeps 42227 and D gets 42228: a port that was
    // passed over is not handed out later.
    QCOMPARE(portForDevice("C"), 42227);
    loopback.close();
    anyAddress.close();
    QCOMPARE(portForDevice("C"), 42227);
    QCOMPARE(portForDevice("D"), 42228);
}

void TestAndroidLink::adbCommandLines()
{
    // The fake only acts on devices it lists.
    setDevices("S1\tdevice\n");
    AdbClient adb;
    adb.forward("S1", 42222, 42222);
    adb.am("S1", "broadcast", "comp/.R", QString(), "sync://backup:1/", {}, QString());
    adb.am("S1", "start", "c", "act", "d", {"c1", "c2"}, "text/plain");
    adb.killServer();
    const QList<QStringList> runs = adbRuns();
    // Four calls make four runs. The first am, with no action, categories or type, leaves out -a,
    // -c and -t. The second shows the order -n, -a, -d, then -c once per category, then -t.
    QCOMPARE(runs.size(), 4);
    QCOMPARE(runs.at(0), (QStringList{"-s", "S1", "forward", "tcp:42222", "tcp:42222"}));
    QCOMPARE(runs.at(1), (QStringList{"-s", "S1", "shell", "am", "broadcast", "-n", "comp/.R", "-d",
                                      "sync://backup:1/"}));
    QCOMPARE(runs.at(2), (QStringList{"-s", "S1", "shell", "am", "start", "-n", "c", "-a", "act", "-d",
                                      "d", "-c", "c1", "-c", "c2", "-t", "text/plain"}));
    QCOMPARE(runs.at(3), QStringList{"kill-server"});
}

void TestAndroidLink::adbFailures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("message");

    // Each row names a state file to write, the operation to run and the exact exception text;
    // here the fake's stderr becomes the message unchanged.
    QTest::newRow("devices with stderr") << "stderr.devices" << "adb server version (41) doesn't match\n"
                                         << "devices" << "adb server version (41) doesn't match\n";
    QTest::newRow("install refused")
        << "install.S1" << "Performing Streamed Install\nFailure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n"
        << "install" << "Performing Streamed Install\nFailure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n";
    // stderr holds a warning and stdout reports success, yet the install throws, and its message
    // joins stderr and stdout with an empty line between.
    QTest::newRow("install with stderr first")
        << "stderr.install" << "Warning: slow\n" << "install"
        << "Warning: slow\n\nPerforming Streamed Install\nSuccess, oddly\n";
    QTest::newRow("broadcast error")
        << "am.S1" << "Broadcasting: Intent { }\nError: Broadcast not delivered\n" << "am"
        << "Broadcasting: Intent { }\nError: Broadcast not delivered\n";
    // The devices file lists S1 as offline, so the package list fails with the fake's offline
    // text.
    QTest::newRow("package list of an offline phone") << "devices" << "S1\toffline\n" << "packages"
                                                      << "adb: device offline\n";
}

void TestAndroidLink::adbFailures()
{
    QFETCH(QString, file);
    QFETCH(QString, content);
    QFETCH(QString, operation);
    QFETCH(QString, message);
    setDevices("S1\tdevice\n");
    // Only this row needs a second file, the stdout of the install.
    if (QTest::currentDataTag() == QLatin1String("install with stderr first"))
        writeFile(state("install.S1"), "Performing Streamed Install\nSuccess, oddly\n");
    writeFile(state(file), content.toUtf8());
    AdbClient adb;
    try {
        if (operation == "devices")
            adb.devices();
        else if (operation == "install")
            adb.install("S1", dummyPackage);
        else if (operation == "am")
            adb.am("S1", "broadcast", "c", QString(), "d", {}, QString());
        else
            adb.installedPackages("S1");
        // Reached only when the operation did not throw.
        QFAIL("no exception");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void TestAndroidLink::adbHangIsCut()
{
    setDevices("S1\tdevice\n");
    // An empty hang.pm makes the fake's `pm` run hang until it is cut.
    writeFile(state("hang.pm"), "");
    AdbClient adb;
    // With both limits at 700 ms the hanging run is cut, and the message names the command that
    // did not end.
    adb.setTimeouts(700, 700);
    try {
        adb.installedPackages("S1");
        QFAIL("no exception");
    } catch (const std::runtime_error &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("shell pm -l did not end within"), e.what());
    }
}

void TestAndroidLink::adbCannotStart_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("missing") << false;
    QTest::newRow("not executable") << true;
}

void TestAndroidLink::adbCannotStart()
{
    // Not an empty device or package list: the user learns why nothing works.
    QFETCH(bool, present);
    // In the "not executable" row a script named adb exists but writeFile gives it no execute
    // permission; in the "missing" row nothing named adb is on PATH.
    if (present)
        writeFile(state("adb"), "#!/bin/sh\necho never run\n");
    const QByteArray path = qgetenv("PATH");
    // PATH holds only the state folder, so neither the fake nor a real adb can be found.
    qputenv("PATH", stateDir->path().toUtf8());
    AdbClient adb;
    QStringList errors;
    // Each of the four calls must fail with the same start error; "none" is recorded for a call
    // that returns, and the check below then fails.
    for (const std::function<void()> &call : std::initializer_list<std::function<void()>>{
             [&] { adb.devices(); }, [&] { adb.installedPackages("S1"); },
             [&] { adb.install("S1", dummyPackage); }, [&] { adb.forward("S1", 1, 1); }}) {
        try {
            call();
            errors << "none";
        } catch (const std::runtime_error &e) {
            errors << QString::fromUtf8(e.what());
        }
    }
    // PATH is restored before the checks, because a failing QVERIFY2 returns from the function and
    // would otherwise leave PATH pointing at the state folder.
    qputenv("PATH", path);
    for (const QString &error : std::as_const(errors))
        QVERIFY2(error.startsWith("adb could not be started: "), qPrintable(error));
}

void TestAndroidLink::adbExitCode_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");

    // exit.<command> holds the code the fake exits with. With no output, the message is built from
    // the full command line and that code.
    QTest::newRow("package list, exit 1, no output")
        << "pm" << "1" << "adb -s S1 shell pm -l failed with exit code 1.";
    QTest::newRow("forward, exit 255") << "forward" << "255"
                                       << "adb -s S1 forward tcp:5 tcp:5 failed with exit code 255.";
}

void TestAndroidLink::adbExitCode()
{
    QFETCH(QString, command);
    QFETCH(QString, code);
    QFETCH(QString, message);
    setDevices("S1\tdevice\n");
    writeFile(state("exit." + command), code.toUtf8());
    AdbClient adb;
    try {
        if (command == "pm")
            adb.installedPackages("S1");
        else
            adb.forward("S1", 5, 5);
        QFAIL("no exception");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void TestAndroidLink::monitorReportsComingAndGoing()
{
    // LOCKED is unauthorized, so only the two phones in the "device" state are reported connected.
    setDevices("PHONE1\tdevice\nPHONE2\tdevice\nLOCKED\tunauthorized\n");
    auto monitor = std::make_unique<AndroidMonitor>(nullptr);
    QSignalSpy connected(monitor.get(), &AndroidMonitor::deviceConnected);
    QSignalSpy disconnected(monitor.get(), &AndroidMonitor::deviceDisconnected);
    monitor->startPolling();
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, 20000);
    QStringList ids{connected.at(0).at(0).toString(), connected.at(1).at(0).toString()};
    ids.sort();
    QCOMPARE(ids, (QStringList{"PHONE1", "PHONE2"}));

    // A failing poll reports nothing; the next good one compares against what was known.
    writeFile(state("stderr.devices"), "error: protocol fault\n");
    setDevices("PHONE1\tdevice\nLOCKED\tdevice\n");
    // Every poll logged from here on sees the error; once a second one has started, the first
    // one's cycle has ended.
    const int polls = devicesPolls();
    // Two or more polls that failed must change nothing: no new connections and no disconnections.
    QTRY_VERIFY_WITH_TIMEOUT(devicesPolls() >= polls + 2, 30000);
    QCOMPARE(connected.size(), 2);
    QCOMPARE(disconnected.size(), 0);
    QFile::remove(state("stderr.devices"));
    // The first good poll compares against the last good listing: PHONE2 is gone, and LOCKED has
    // become a device, so it is the third connection.
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.size(), 1, 30000);
    QCOMPARE(disconnected.at(0).at(0).toString(), QStringLiteral("PHONE2"));
    QCOMPARE(connected.size(), 3);
    QCOMPARE(connected.at(2).at(0).toString(), QStringLiteral("LOCKED"));

    // Destroying the monitor ends polling; the log must then hold exactly one kill-server run.
    monitor.reset();
    int kills = 0;
    for (const QStringList &run : adbRuns())
        kills += run == QStringList{"kill-server"};
    QCOMPARE(kills, 1);
}

void TestAndroidLink::monitorAsksForAuthorization()
{
    // Both phones are waiting; the rows of monitorWaitsOutOffline show an offline phone is asked
    // about only on its third poll in a row.
    setDevices("LOCKED\tunauthorized\nSTALE\toffline\n");
    auto monitor = std::make_unique<AndroidMonitor>(nullptr);
    monitor->setPollPause(kQuickPollMsecs);
    QSignalSpy asked(monitor.get(), &AndroidMonitor::deviceNeedsAuthorization);
    QSignalSpy connected(monitor.get(), &AndroidMonitor::deviceConnected);
    QSignalSpy disconnected(monitor.get(), &AndroidMonitor::deviceDisconnected);
    auto askedIds = [&] {
        QStringList ids;
        for (const QList<QVariant> &signal : std::as_const(asked))
            ids << signal.at(0).toString();
        return ids;
    };
    // Once per plug-in, however many polls see the phone waiting; the offline one after the
    // unauthorized one, which is asked about at once.
    monitor->startPolling();
    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 2, 20000);
    const int polls = devicesPolls();
    // At least two more polls pass without a third request, which shows the phone is asked about
    // once per plug-in.
    QTRY_VERIFY_WITH_TIMEOUT(devicesPolls() >= polls + 2, 30000);
    QCOMPARE(askedIds(), (QStringList{"LOCKED", "STALE"}));
    QCOMPARE(connected.size(), 0);

    // The user allows debugging: the phone is reported connected, and asked about no more;
    // the stale one is unplugged.
    setDevices("LOCKED\tdevice\n");
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 20000);
    QCOMPARE(connected.at(0).at(0).toString(), QStringLiteral("LOCKED"));

    // Plugged in again, the stale phone is a new plug-in; the phone that drops back offline
    // while plugged in goes at the first poll, but however long it stays offline it is not
    // asked about twice.
    setDevices("LOCKED\toffline\nSTALE\toffline\n");
    // STALE was missing from the previous listing, so its return is a new plug-in and is asked
    // about again. LOCKED going offline is reported disconnected at once but is not asked about.
    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 3, 20000);
    QCOMPARE(askedIds().last(), QStringLiteral("STALE"));
    QCOMPARE(disconnected.size(), 1);
    QCOMPARE(disconnected.at(0).at(0).toString(), QStringLiteral("LOCKED"));
    const int pollsAfter = devicesPolls();
    QTRY_VERIFY_WITH_TIMEOUT(devicesPolls() >= pollsAfter + 2, 30000);
    QCOMPARE(asked.size(), 3);
    QCOMPARE(connected.size(), 1);
}

void TestAndroidLink::monitorWaitsOutOffline_data()
{
    // One listing per poll, the last one listed from then on; an event names its poll.
    QTest::addColumn<QStringList>("listings");
    QTest::addColumn<QStringList>("events");
    // An authorised phone passes through "offline" when it is plugged in.
    QTest::newRow("offline for a moment")
        << QStringList{"S\toffline", "S\tdevice"} << QStringList{"2 connected S"};
    // Two offline polls are waited out without asking; the third consecutive one asks, as the next
    // row shows.
    QTest::newRow("offline for two polls")
        << QStringList{"S\toffline", "S\toffline", "S\tdevice"} << QStringList{"3 connected S"};
    QTest::newRow("offline for three polls")
        << QStringList{"S\toffline", "S\toffline", "S\toffline", "S\tdevice"}
        << QStringList{"3 asked S", "4 connected S"};
    QTest::newRow("unauthorized")
        << QStringList{"S\tunauthorized", "S\tdevice"} << QStringList{"1 asked S", "2 connected S"};
    QTest::newRow("offline, then unauthorized")
        << QStringList{"S\toffline", "S\tunauthorized", "S\tdevice"}
        << QStringList{"2 asked S", "3 connected S"};
    // The polls in a row start again at each plug-in.
    QTest::newRow("offline, unplugged, offline")
        << QStringList{"S\toffline", "S\toffline", "", "S\toffline", "S\toffline", "S\tdevice"}
        << QStringList{"6 connected S"};
    // A connected phone that goes offline is reported disconnected at that poll and connected
    // again once it lists as a device.
    QTest::newRow("read in, then offline for a moment")
        << QStringList{"S\tdevice", "S\toffline", "S\tdevice"}
        << QStringList{"1 connected S", "2 disconnected S", "3 connected S"};
}

void TestAndroidLink::monitorWaitsOutOffline()
{
    QFETCH(QStringList, listings);
    QFETCH(QStringList, events);
    // The listings are separated by "--" lines; the fake serves one per poll and repeats the last
    // one after that.
    setDevices(listings.join("\n--\n") + "\n");
    auto monitor = std::make_unique<AndroidMonitor>(nullptr);
    monitor->setPollPause(kQuickPollMsecs);
    // Written on the polling thread, read once the monitor is gone.
    QStringList seen;
    // record returns a slot that keeps `what` by value. devicesPolls() taken when the signal fires
    // gives the number of the poll that caused it.
    auto record = [&](const QString &what) {
        return [&, what](const QString &serial) {
            seen << QStringLiteral("%1 %2 %3").arg(devicesPolls()).arg(what, serial);
        };
    };
    // The direct connections run the slots on the polling thread, so no event loop is needed; the
    // monitor object is their context.
    connect(monitor.get(), &AndroidMonitor::deviceNeedsAuthorization, monitor.get(), record("asked"),
            Qt::DirectConnection);
    connect(monitor.get(), &AndroidMonitor::deviceConnected, monitor.get(), record("connected"),
            Qt::DirectConnection);
    connect(monitor.get(), &AndroidMonitor::deviceDisconnected, monitor.get(), record("disconnected"),
            Qt::DirectConnection);
    monitor->startPolling();
    // Once a poll after the one that saw the last listing again has started, that one has ended.
    QTRY_VERIFY_WITH_TIMEOUT(devicesPolls() >= listings.size() + 2, 20000);
    monitor.reset();
    QCOMPARE(seen, events);
}

void TestAndroidLink::agentAlreadyInstalled()
{
    setDevices("S1\tdevice\n");
    writeFile(state("packages.S1"), "com.android.phone\ncom.kelvorn.tallowin\n");
    AdbConnector connector("S1");
    // A package path that does not exist shows no install was attempted: the only run is the
    // package list.
    connector.setAgentPackagePath(state("no-such.apk"));
    connector.prepareAgent();
    QCOMPARE(adbRuns(), (QList<QStringList>{{"-s", "S1", "shell", "pm", "-l"}}));
}

void TestAndroidLink::agentInstalledFromPackage()
{
    setDevices("S1\tdevice\n");
    const QString copy = appDataDir().filePath(kAgent);
    // A read-only stale copy sits where the connector copies the package; the test requires it
    // replaced and left writable.
    writeFile(copy, "stale copy of an earlier deployment");
    QFile::setPermissions(copy, QFileDevice::ReadOwner);
    AdbConnector connector("S1");
    connector.setAgentPackagePath(dummyPackage);
    // Both pauses are zero. cancelWhileReachingPhone's rows show the first is the pause after the
    // start and the second the pause after the install.
    connector.setPauses(0, 0);
    connector.prepareAgent();
    // The second run, after the package list, installs from the copy in the data folder, not from
    // the given package path.
    QCOMPARE(adbRuns().value(1), (QStringList{"-s", "S1", "install", copy}));
    QCOMPARE(readFile(copy), readFile(dummyPackage));
    QCOMPARE(readFile(state("installed.apk")), readFile(dummyPackage));
    QVERIFY(QFileInfo(copy).isWritable());
}

void TestAndroidLink::agentPackageOfThisBuild()
{
    setDevices("S1\tdevice\n");
    // The resource exists exactly when the build embeds the agent.
    QCOMPARE(QFile::exists(AdbConnector::agentPackageResource), bool(AGENT_APK_EMBEDDED));
    AdbConnector connector("S1");
    connector.setPauses(0, 0);
    if (AGENT_APK_EMBEDDED) {
        connector.prepareAgent();
        QFile resource(AdbConnector::agentPackageResource);
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QCOMPARE(readFile(state("installed.apk")), resource.readAll());
        // A copy of a resource comes out read-only; the next deployment must be able to replace it.
        QVERIFY(QFileInfo(appDataDir().filePath(kAgent)).permissions() & QFileDevice::WriteOwner);
        return;
    }
    try {
        connector.prepareAgent();
        QFAIL("no exception");
    } catch (const std::runtime_error &e) {
        const QString text = QString::fromUtf8(e.what());
        QVERIFY2(text.contains("carries no copy") && text.contains("by hand"), e.what());
    }
    // Nothing was tried on the phone beyond asking what it has.
    QCOMPARE(adbRuns().size(), 1);
}

void TestAndroidLink::connectorFailures_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("message");

    QTest::newRow("install refused") << "S1" << "install.S1" << "Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n"
                                     << "Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n";
    // A serial the devices file does not list, such as the name of a cache file, fails with the
    // fake's not-found text; no file is written for this row.
    QTest::newRow("stored device") << "Pixel 7.db" << "" << "" << "adb: device 'Pixel 7.db' not found\n";
}

void TestAndroidLink::connectorFailures()
{
    QFETCH(QString, serial);
    QFETCH(QString, file);
    QFETCH(QString, content);
    QFETCH(QString, message);
    setDevices("S1\tdevice\n");
    if (!file.isEmpty())
        writeFile(state(file), content.toUtf8());
    AdbConnector connector(serial);
    connector.setAgentPackagePath(dummyPackage);
    connector.setPauses(0, 0);
    try {
        connector.prepareAgent();
        QFAIL("no exception");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void TestAndroidLink::wifiIdentifies()
{
    // Two phones on the network, each with its own control port 48888.
    WifiPhone phone("127.0.0.21", stateDir->path(), {"--id", "a1b2c3d4e5f6"});
    WifiPhone other("127.0.0.26", stateDir->path(), {"--id", "Galaxy_S9.home-2"});
    AndroidWifiConnector second;
    second.connectToPhone("127.0.0.26");
    QCOMPARE(second.phoneId, QStringLiteral("Galaxy_S9.home-2"));
    AndroidWifiConnector connector;
    connector.connectToPhone("127.0.0.21");
    QCOMPARE(connector.phoneId, QStringLiteral("a1b2c3d4e5f6"));
    QCOMPARE(connector.phoneAddress, QStringLiteral("127.0.0.21"));
    connector.prepareAgent();
    // Over Wi-Fi there is no device log, so it reads back empty.
    QCOMPARE(connector.deviceLog(), QString());
}

void TestAndroidLink::wifiTakesAgentsId_data()
{
    QTest::addColumn<QString>("id");

    // The agent chooses its id; whatever can name a file of the data folder is taken whole.
    QTest::newRow("MAC address") << "a4:5e:60:e8:12:9c";
    // 65 + 1 + 120 = 186 characters, taken whole.
    QTest::newRow("long") << QString(65, 'a') + "-" + QString(120, 'b');
    QTest::newRow("words") << "Ann's Pixel 7 (home)";
    QTest::newRow("leading dot and space") << ". phone ";
    QTest::newRow("Latin-1 letters") << QString::fromUtf8("Zoë Åström");
}

void TestAndroidLink::wifiTakesAgentsId()
{
    QFETCH(QString, id);
    WifiPhone phone("127.0.0.28", stateDir->path(), {"--id", id});
    AndroidWifiConnector connector;
    connector.connectToPhone("127.0.0.28");
    QCOMPARE(connector.phoneId, id);
}

void TestAndroidLink::wifiRefusesAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("message");

    const QString refused = "The phone at this address did not answer as Tallowin does. Please "
                            "check the address and that Tallowin runs on the phone.";
    QTest::newRow("other word") << "howdy:abc" << refused;
    // An empty id and ids with path parts, markup, a backslash, ".." or a control character are
    // all refused with the same message.
    QTest::newRow("empty id") << "hello:" << refused;
    QTest::newRow("path in id") << "hello:../../evil" << refused;
    QTest::newRow("markup in id") << "hello:<b>x</b>" << refused;
    QTest::newRow("backslash in id") << "hello:a\\b" << refused;
    QTest::newRow("parent in id") << "hello:.." << refused;
    QTest::newRow("control character in id") << "hello:a\x01b" << refused;
    // An answer of "$error:" followed by base64 is shown as the decoded text.
    QTest::newRow("agent error") << "$error:" + QString::fromLatin1(QByteArray("Kein Zugriff").toBase64())
                                 << "Kein Zugriff";
}

void TestAndroidLink::wifiRefusesAnswers()
{
    QFETCH(QString, answer);
    QFETCH(QString, message);
    WifiPhone phone("127.0.0.22", stateDir->path(), {"--answer", answer});
    AndroidWifiConnector connector;
    try {
        connector.connectToPhone("127.0.0.22");
        QFAIL("no exception");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    // A refused identification leaves phoneId empty.
    QVERIFY(connector.phoneId.isEmpty());
}

void TestAndroidLink::wifiSilentAnswer()
{
    // An agent that accepts and never answers ends the identification after 15 seconds.
    WifiPhone phone("127.0.0.25", stateDir->path(), {"--answer", "none"});
    AndroidWifiConnector connector;
    try {
        connector.connectToPhone("127.0.0.25");
        QFAIL("no exception");
    } catch (const simpleprotocol::SocketDataTransferException &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("stopped answering"), e.what());
    }
}

void TestAndroidLink::wifiTricklingAnswer()
{
    // A byte every second never trips the pause limit; the identification runs in the GUI
    // thread and must still end within its 15 seconds.
    WifiPhone phone("127.0.0.27", stateDir->path(), {"--answer", "trickle"});
    AndroidWifiConnector connector;
    QElapsedTimer timer;
    timer.start();
    try {
        connector.connectToPhone("127.0.0.27");
        QFAIL("no exception");
    } catch (const simpleprotocol::SocketDataTransferException &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("did not end within 15 seconds"), e.what());
    }
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(connector.phoneId.isEmpty());
}

void TestAndroidLink::wifiUnreachable()
{
    AndroidWifiConnector connector;
    QVERIFY_THROWS_EXCEPTION(WifiServiceTimeoutException, connector.connectToPhone("127.0.0.77"));
    QVERIFY_THROWS_EXCEPTION(WifiServiceTimeoutException, connector.connectToPhone("no.such.host.invalid"));

    // Before a transfer the same failure carries the socket's own text, the flow's error.
    AndroidWifiConnector gone;
    // The address is set directly and identification is skipped. The first handler makes the
    // identification's exception type a failure, so only a runtime_error with the socket's own
    // text passes.
    gone.phoneAddress = "127.0.0.77";
    try {
        gone.startBackup(42230);
        QFAIL("no exception");
    } catch (const WifiServiceTimeoutException &) {
        QFAIL("the identification's exception");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Connection refused"));
    }
}

void TestAndroidLink::wifiStartRequest()
{
    WifiPhone phone("127.0.0.23", stateDir->path(), {"--id", "phone23"});
    AndroidWifiConnector connector;
    connector.setPause(0);
    connector.connectToPhone("127.0.0.23");
    QCOMPARE(connector.startRestore(42223), QStringLiteral("127.0.0.23"));
    // QTRY, because the fake phone writes its log on its own schedule; it logs the hello and then
    // the restore request.
    QTRY_COMPARE(jsonLines(state("phone.log")).size(), 2);
    const QList<QJsonValue> log = jsonLines(state("phone.log"));
    QCOMPARE(log.at(0).toObject().value("control").toString(), QStringLiteral("hello://127.0.0.1"));
    QCOMPARE(log.at(1).toObject().value("control").toString(), QStringLiteral("restore://127.0.0.1:42223/"));
}

std::unique_ptr<AndroidContactsDb> TestAndroidLink::usbPhoneDb(const QString &serial,
                                                                bool agentInstalled)
{
    setDevices(serial + "\tdevice\n");
    // packages.<serial> decides whether the connector finds the agent installed or must install
    // it.
    writeFile(state("packages." + serial),
              agentInstalled ? "com.android.phone\ncom.kelvorn.tallowin\n" : "com.android.phone\n");
    // The pointer is handed to the database's PAndroidConnector; tests reach it again through
    // db->connector().
    auto connector = new AdbConnector(serial);
    connector->setAgentPackagePath(dummyPackage);
    connector->setPauses(0, 0);
    auto db = std::make_unique<AndroidContactsDb>(state(serial + ".db"), PAndroidConnector(connector));
    db->create();
    return db;
}

// What phoneScenario(contacts) must leave in the cache.
void TestAndroidLink::checkPhoneRead(AndroidContactsDb &db, int contacts)
{
    // Read from the file afresh: the read-in's own connection would also show the rows of a
    // transaction that was never committed.
    QCOMPARE(db.db.transactionDepth(), 0);
    // scalar() reopens the database through ensureOpen after this close.
    db.close();
    const QList<pim::Group> groups = db.groups();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.at(0).name, QStringLiteral("Family"));
    QCOMPARE(db.contacts(0, QString()).size(), contacts);
    // For 120 contacts: 119 people, of whom 11 are in Family (10, 20, …, 110), plus the full
    // contact, makes 1 + 119 / 10 = 12.
    QCOMPARE(db.contacts(groups.at(0)._id, QString()).size(), 1 + (contacts - 1) / 10);
    // No data row may point at a contact that does not exist.
    QCOMPARE(scalar(db, "select count(*) from data where contact_id not in (select _id from contact)"), 0);

    // The display name joins the five name fields with spaces.
    const qint64 id = db.findContactByName(QString::fromUtf8("Dr. Zoë Q Åström Jr"));
    QVERIFY(id > 0);
    const pim::Contact c = db.contact(id);
    QCOMPARE(c.srcId, QStringLiteral("1/100/100/1"));
    QCOMPARE(c.entities.size(), 13);
    auto value = [&c](int type, int index, const char *key) {
        return c.entities.value(type).value(index).values.value(key).toString();
    };
    QCOMPARE(value(1, 0, "data2"), QString::fromUtf8("Zoë"));
    QCOMPARE(value(1, 0, "data3"), QString::fromUtf8("Åström"));
    QCOMPARE(c.entities.value(2).value(0).values.value("data15").toByteArray(), kPhoto);
    QCOMPARE(c.entities.value(3).size(), 2);
    QCOMPARE(value(3, 0, "data1"), QStringLiteral("+46 70 123 45 67"));
    QCOMPARE(value(3, 0, "data2"), QStringLiteral("2"));
    // "work" together with a custom label is read in as type 0, with the label in data3.
    QCOMPARE(value(3, 1, "data2"), QStringLiteral("0"));
    QCOMPARE(value(3, 1, "data3"), QStringLiteral("Boat"));
    QCOMPARE(c.entities.value(3).value(1).srcId, QStringLiteral("3/100/100/4"));
    QCOMPARE(value(4, 0, "data1"), QStringLiteral("zoe@example.se"));
    QCOMPARE(value(5, 0, "data1"), QStringLiteral("Zo"));
    // The birthday gains a midnight time, and "birthday" becomes type 3.
    QCOMPARE(value(6, 0, "data1"), QStringLiteral("1985-02-03T00:00:00"));
    QCOMPARE(value(6, 0, "data2"), QStringLiteral("3"));
    // Group membership holds the group's id in data1 and its name in data2.
    QCOMPARE(value(7, 0, "data1"), QString::number(groups.at(0)._id));
    QCOMPARE(value(7, 0, "data2"), QStringLiteral("Family"));
    QCOMPARE(value(8, 0, "data5"), QStringLiteral("4"));
    QCOMPARE(value(8, 0, "data1"), QStringLiteral("zoe.a"));
    QCOMPARE(value(9, 0, "data1"), QString::fromUtf8("Line one, two\nLine – three <b>"));
    QCOMPARE(value(10, 0, "data1"), QStringLiteral("ACME AB"));
    QCOMPARE(value(10, 0, "data5"), QStringLiteral("R&D"));
    QCOMPARE(value(10, 0, "data4"), QStringLiteral("Engineer"));
    QCOMPARE(value(11, 0, "data2"), QStringLiteral("14"));
    // The address fields are joined as street, then "city, postcode", then country, one per line.
    QCOMPARE(value(12, 0, "data1"), QStringLiteral("Storgatan 1\nStockholm, 111 22\nSweden"));
    QCOMPARE(value(13, 0, "data1"), QStringLiteral("https://example.se"));

    const qint64 person = db.findContactByName("Person 0007");
    QVERIFY(person > 0);
    QCOMPARE(db.contact(person).entities.value(3).value(0).values.value("data1").toString(),
             QStringLiteral("+1 555 7"));
}

void TestAndroidLink::usbReadIn_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("crlf");

    QTest::newRow("agent installed") << true << false;
    QTest::newRow("agent missing, crlf lines") << false << true;
}

void TestAndroidLink::usbReadIn()
{
    QFETCH(bool, installed);
    QFETCH(bool, crlf);
    const QString serial = installed ? "USBINSTALLED" : "USBMISSING";
    QJsonObject scenario = phoneScenario(120);
    // The fake ends its lines with "\r\n" in the second row only.
    scenario.insert("crlf", crlf);
    setScenario(scenario);
    auto db = usbPhoneDb(serial, installed);
    RecordingForm form;
    const int port = portForDevice(serial);
    SyncRestoreThread thread(db.get(), port, &form);
    runThread(thread);

    QCOMPARE(form.errors, QStringList());
    QCOMPARE(form.successes, QStringList{QString()});
    QCOMPARE(thread.deviceName, QString::fromUtf8("Pixel 7 – Zoë's"));
    checkPhoneRead(*db, 120);

    QCOMPARE(form.statuses.mid(0, 3),
             (QStringList{"Checking and installing Tallowin now...", "Starting Sync Service now...",
                          "Backing up Contacts now..."}));
    QCOMPARE(form.statuses.value(3), QStringLiteral("Loading contacts from Android now..."));
    const int seventh = form.texts.indexOf("Contacts: 7/120");
    QVERIFY(seventh > 0);
    // 7 of 120 is 5.83%, shown as 5: the percentage is truncated.
    QCOMPARE(form.percents.at(seventh), 5);
    QCOMPARE(form.percents.last(), 100);
    // One request for the next block after each of the four blocks.
    QCOMPARE(agentReceived(), QStringList(4, "$batch:"));

    // The runs are the package list; an install from the data folder's copy only when the agent is
    // missing; a forward with the same port on both ends; then the broadcast that starts the agent
    // with the backup URI.
    QList<QStringList> expected{{"-s", serial, "shell", "pm", "-l"}};
    if (!installed)
        expected << QStringList{"-s", serial, "install", appDataDir().filePath(kAgent)};
    const QString portText = QStringLiteral("tcp:%1").arg(port);
    expected << QStringList{"-s", serial, "forward", portText, portText}
             << QStringList{"-s", serial, "shell", "am", "broadcast", "-n",
                            "com.kelvorn.tallowin/.AdbSyncBroadcastReceiver", "-d",
                            QStringLiteral("sync://backup:%1/").arg(port)};
    QCOMPARE(adbRuns(), expected);
}

void TestAndroidLink::wifiReadIn()
{
    setScenario(phoneScenario(100));
    WifiPhone phone("127.0.0.24", stateDir->path(), {"--id", "wifi24", "--scenario", state("scenario.json")});
    auto connector = new AndroidWifiConnector;
    // The fake opens the transfer port only after it has read the start request.
    connector->setPause(1);
    PAndroidConnector shared(connector);
    connector->connectToPhone("127.0.0.24");
    // The cache file is named after the phone's id.
    AndroidContactsDb db(state(connector->phoneId), shared);
    db.create();
    RecordingForm form;
    SyncRestoreThread thread(&db, portForDevice(connector->phoneId), &form);
    runThread(thread);

    QCOMPARE(form.errors, QStringList());
    QCOMPARE(form.successes, QStringList{QString()});
    checkPhoneRead(db, 100);
    int batches = 0;
    for (const QJsonValue &v : jsonLines(state("phone.log")))
        batches += v.toObject().value("recv").toString() == "$batch:";
    QCOMPARE(batches, 4);
    // Out of 100 the percentage is the count itself; floating point would show 29 as 28.
    int checked = 0;
    for (int i = 0; i < form.texts.size(); ++i) {
        const QRegularExpressionMatch m = QRegularExpression("^Contacts: (\\d+)/100$").match(form.texts.at(i));
        if (!m.hasMatch())
            continue;
        // For 100 contacts each "Contacts: n/100" must show exactly n percent.
        QCOMPARE(form.percents.at(i), m.captured(1).toInt());
        ++checked;
    }
    QCOMPARE(checked, 100);
}

void TestAndroidLink::readInOutcomes_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QJsonObject>("tweak");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("stored");

    // Line 90 is inside the second block of phoneScenario(45): the first block is stored by then.
    const QString agentText = QString::fromUtf8("Speicher voll <b>!</b> – Kontakte");
    QTest::newRow("agent error") << "OUT1"
                                 << QJsonObject{{"fault", QJsonObject{{"at", 90}, {"kind", "error"}, {"text", agentText}}}}
                                 << agentText << 0;
    QTest::newRow("early close") << "OUT2" << QJsonObject{{"fault", QJsonObject{{"at", 90}, {"kind", "close"}}}}
                                 << "The remote host closed the connection" << 0;
    QTest::newRow("silence") << "OUT3" << QJsonObject{{"fault", QJsonObject{{"at", 90}, {"kind", "silence"}}}}
                             << "The phone stopped answering: nothing came from Tallowin for 1 seconds." << 0;
    const QString old = "This is not the latest version of Tallowin on Android. 3.0.3 needed. "
                        "Please update it from Google Play.";
    QTest::newRow("old agent") << "OUT4" << QJsonObject{{"version", 1}} << old << 0;
    // A version of 1, or one that is not a number, gets the update message; a missing version line
    // or version 2 reads all 45 contacts.
    QTest::newRow("version not a number") << "OUT5" << QJsonObject{{"version", "3.x"}} << old << 0;
    QTest::newRow("no version line") << "OUT6" << QJsonObject{{"version", QJsonValue()}} << "" << 45;
    QTest::newRow("version 2") << "OUT7" << QJsonObject{{"version", 2}} << "" << 45;
    // "1x" is not a number, so the whole line is quoted after "Invalid:".
    QTest::newRow("malformed id")
        << "OUT8"
        << QJsonObject{{"extra", QJsonObject{{"id", 9}, {"entities", QJsonArray{QJsonObject{{"line", "$ent:3/1x/1/1,mobile,,MQ=="}}}}}}}
        << "Invalid:$ent:3/1x/1/1,mobile,,MQ==" << 0;
    // A megabyte of a line in the error box would freeze the window: the text quotes its start.
    const QString longLine = "$ent:3/1x/1/1,mobile,," + QString(1 << 20, 'Q');
    QTest::newRow("malformed id on a long line")
        << "OUTC"
        << QJsonObject{{"extra", QJsonObject{{"id", 9}, {"entities", QJsonArray{QJsonObject{{"line", longLine}}}}}}}
        << "Invalid:" + longLine.left(292) + QChar(0x2026) << 0;
    // With no count line and unknown lines before the data, all 45 contacts are still read.
    QTest::newRow("no count, other words")
        << "OUT9" << QJsonObject{{"count", QJsonValue()}, {"before", QJsonArray{"$hello:x", "$uid:zz", "junk"}}}
        << "" << 45;
    QTest::newRow("install refused") << "OUTA" << QJsonObject{{"install", "Failure [INSTALL_FAILED_INVALID_APK]\n"}}
                                     << "Failure [INSTALL_FAILED_INVALID_APK]\n" << 0;
    // The broadcast output does not start the agent, so nothing listens on the port; %1 is filled
    // in with this run's port.
    QTest::newRow("agent does not start") << "OUTB" << QJsonObject{{"am", "Broadcast completed: result=0\n"}}
                                          << "Failed to Connect to 127.0.0.1:%1." << 0;
}

void TestAndroidLink::readInOutcomes()
{
    QFETCH(QString, serial);
    QFETCH(QJsonObject, tweak);
    QFETCH(QString, error);
    QFETCH(int, stored);
    QJsonObject scenario = phoneScenario(45);
    // Each tweak key replaces the scenario key of the same name, except "extra", which appends one
    // more contact.
    for (auto it = tweak.begin(); it != tweak.end(); ++it) {
        if (it.key() == "extra") {
            QJsonArray contacts = scenario.value("contacts").toArray();
            contacts.append(it.value());
            scenario.insert("contacts", contacts);
        } else {
            scenario.insert(it.key(), it.value());
        }
    }
    setScenario(scenario);
    // Only the "install refused" row starts with the agent missing, so only that row reaches the
    // fake's install output.
    auto db = usbPhoneDb(serial, !tweak.contains("install"));
    if (tweak.contains("install"))
        writeFile(state("install." + serial), tweak.value("install").toString().toUtf8());
    if (tweak.contains("am"))
        writeFile(state("am." + serial), tweak.value("am").toString().toUtf8());
    RecordingForm form;
    const int port = portForDevice(serial);
    SyncRestoreThread thread(db.get(), port, &form);
    // Only the silent agent waits for the limit; the others keep the program's own, so that a
    // fake descheduled on a busy machine is not taken for a silent phone.
    if (tweak.value("fault").toObject().value("kind") == QLatin1String("silence"))
        thread.setIdleLimit(800);
    runThread(thread);

    if (error.isEmpty()) {
        QCOMPARE(form.errors, QStringList());
        QCOMPARE(form.successes, QStringList{QString()});
    } else {
        // The port is only known here, so it is filled into the expected text now.
        QCOMPARE(form.errors, QStringList{error.contains("%1") ? error.arg(port) : error});
        QCOMPARE(form.successes, QStringList());
    }
    // The transaction was ended either way; the file holds exactly what was committed.
    QCOMPARE(db->db.transactionDepth(), 0);
    db->close();
    QCOMPARE(scalar(*db, "select count(*) from contact"), stored);
    if (stored == 0) {
        QCOMPARE(scalar(*db, "select count(*) from data"), 0);
        // Nothing partial is left: no data rows and no group rows.
        QCOMPARE(scalar(*db, "select count(*) from contact_group"), 0);
    }
}

void TestAndroidLink::cancelWhileAgentSilent()
{
    QJsonObject scenario = phoneScenario(45);
    scenario.insert("fault", QJsonObject{{"at", 90}, {"kind", "silence"}});
    setScenario(scenario);
    auto db = usbPhoneDb("CANCEL1", true);
    RecordingForm form;
    // This runs in the form's slot on each report; setting `rejected` at 30 of 45 is the cancel.
    form.onProgress = [](RecordingForm &f) {
        if (f.texts.last() == "Contacts: 30/45")
            f.rejected = true;
    };
    SyncRestoreThread thread(db.get(), portForDevice("CANCEL1"), &form);
    // ignoreMessage also fails the test if this debug line is never printed.
    QTest::ignoreMessage(QtDebugMsg, "Sync from Android, User canceled.");
    runThread(thread);

    QCOMPARE(form.errors, QStringList());
    QCOMPARE(form.successes, QStringList());
    QCOMPARE(db->db.transactionDepth(), 0);
    db->close();
    // A cancel discards everything read so far.
    QCOMPARE(scalar(*db, "select count(*) from contact"), 0);
    QCOMPARE(scalar(*db, "select count(*) from data"), 0);
}

void TestAndroidLink::cancelBeforeConnecting()
{
    setScenario(phoneScenario(3));
    auto db = usbPhoneDb("CANCEL2", true);
    RecordingForm form;
    // The cancel is already set before the thread starts.
    form.rejected = true;
    SyncRestoreThread thread(db.get(), portForDevice("CANCEL2"), &form);
    runThread(thread);
    QCOMPARE(form.errors, QStringList());
    QCOMPARE(form.successes, QStringList());
    // Nothing is started on the phone for a read-in cancelled before it began.
    QCOMPARE(adbRuns(), QList<QStringList>());
}

void TestAndroidLink::cancelWhileReachingPhone_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("stall");
    QTest::addColumn<QStringList>("cancelAfter");

    // Each step of reaching the phone hangs in turn; the cancel comes once it has begun (an adb
    // command named, or an event of the fake agent).
    QTest::newRow("package list") << "REACH1" << true << "hang.pm" << QStringList{"pm"};
    QTest::newRow("install") << "REACH2" << false << "hang.install" << QStringList{"install"};
    QTest::newRow("pause after install") << "REACH3" << false << "pause after install" << QStringList{"install"};
    QTest::newRow("port forward") << "REACH4" << true << "hang.forward" << QStringList{"forward"};
    QTest::newRow("broadcast") << "REACH5" << true << "hang.am" << QStringList{"am"};
    QTest::newRow("pause after broadcast") << "REACH6" << true << "pause after start" << QStringList{"am"};
    QTest::newRow("connection") << "REACH7" << true << "stall_connect"
                                << QStringList{"am", "stalling connections"};
}

// A cancel ends the read-in while it is still reaching the phone, without an error and without
// waiting for the step's own limit (half a minute for an adb command, 15 seconds to connect).
void TestAndroidLink::cancelWhileReachingPhone()
{
    QFETCH(QString, serial);
    QFETCH(bool, installed);
    QFETCH(QString, stall);
    QFETCH(QStringList, cancelAfter);
    QJsonObject scenario = phoneScenario(3);
    if (stall == "stall_connect")
        scenario.insert("stall_connect", true);
    setScenario(scenario);
    auto db = usbPhoneDb(serial, installed);
    // A hang.* file makes that adb command hang; the two pause rows stretch one connector pause to
    // 60 instead.
    if (stall.startsWith("hang."))
        writeFile(state(stall), "");
    // usbPhoneDb always builds an AdbConnector, so this cast finds one.
    auto connector = db->connector().dynamicCast<AdbConnector>();
    if (stall == "pause after install")
        connector->setPauses(0, 60);
    else if (stall == "pause after start")
        connector->setPauses(60, 0);
    // True once every step in cancelAfter appears among some adb run's arguments or in the agent
    // log's events.
    auto begun = [&] {
        const QStringList events = logValues(state("agent.log"), "event");
        const QList<QStringList> runs = adbRuns();
        for (const QString &step : cancelAfter) {
            const bool ran = std::any_of(runs.cbegin(), runs.cend(),
                                         [&](const QStringList &run) { return run.contains(step); });
            if (!ran && !events.contains(step))
                return false;
        }
        return true;
    };

    RecordingForm form;
    SyncRestoreThread thread(db.get(), portForDevice(serial), &form);
    thread.start();
    QTRY_VERIFY_WITH_TIMEOUT(begun(), 20000);
    // The extra 200 ms lets the step get under way rather than only show in the logs.
    QTest::qWait(200);
    // Recorded so the test can show that no adb run started after the cancel.
    const int runsAtCancel = int(adbRuns().size());
    form.rejected = true;
    // Generous, far below the steps' own limits.
    QVERIFY(endsWithin(thread, 10000));
    QCOMPARE(form.errors, QStringList());
    QCOMPARE(form.successes, QStringList());
    QCOMPARE(db->db.transactionDepth(), 0);
    // Nothing more was asked of the phone after the cancel.
    QCOMPARE(adbRuns().size(), runsAtCancel);
}

void TestAndroidLink::entityOfEarlierBlockKeepsItsContact()
{
    QJsonArray contacts;
    for (int i = 1; i <= 30; ++i)
        contacts.append(personContact(i));
    // Lands in the second block, after its contact's name came in the first.
    contacts.append(contactJson(1005, {ent(3, 99, {"home", "", "+1 999"})}));
    setScenario({{"contacts", contacts}});
    auto db = usbPhoneDb("BLOCKS", true);
    RecordingForm form;
    SyncRestoreThread thread(db.get(), portForDevice("BLOCKS"), &form);
    runThread(thread);

    QCOMPARE(form.errors, QStringList());
    db->close();
    // 30 contacts, not 31: the late entity joins the contact that already exists.
    QCOMPARE(scalar(*db, "select count(*) from contact"), 30);
    const pim::Contact person = db->contact(db->findContactByName("Person 0005"));
    QCOMPARE(person.entities.value(3).size(), 2);
    QCOMPARE(person.entities.value(3).value(1).values.value("data1").toString(), QStringLiteral("+1 999"));
    // No data row is left with a contact id of 0.
    QCOMPARE(scalar(*db, "select count(*) from data where contact_id=0"), 0);
}

void TestAndroidLink::restoreConversation()
{
    setDevices("RESTORE1\tdevice\n");
    writeFile(state("packages.RESTORE1"), "com.kelvorn.tallowin\n");
    // An empty scenario: this test plays the phone's side itself over the socket.
    setScenario({});
    AdbConnector connector("RESTORE1");
    connector.setPauses(0, 0);
    const int port = portForDevice("RESTORE1");
    // For USB the address to connect to is 127.0.0.1.
    QCOMPARE(connector.startRestore(port), QStringLiteral("127.0.0.1"));
    // The second adb run carries the restore URI with this port at argument index 8.
    QCOMPARE(adbRuns().value(1).value(8), QStringLiteral("sync://restore:%1/").arg(port));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    QVERIFY(socket.waitForConnected(5000));
    // The constructor's first argument is the entity's own id (3, 4, 5), which shows up as the
    // data id in the lines sent.
    pim::Entity name(3, QString());
    name.values.insert("data2", "Ann");
    pim::Entity phone(4, QString());
    phone.values.insert("data1", "+1 555");
    phone.values.insert("data2", 2);
    pim::Entity known(5, "4/70/71/72");
    known.values.insert("data1", "ann@example.org");
    // "$batch:" opens a block, each "$ent:" carries one entity, and "$end:" closes the block; the
    // answer is "$batch:" followed by id mappings.
    simpleprotocol::sendCommand(&socket, "$batch:", QString(), true);
    simpleprotocol::sendCommand(&socket, "$ent:", encodeEntity(1, 7, 7, name), false);
    simpleprotocol::sendCommand(&socket, "$ent:", encodeEntity(3, 7, 7, phone), false);
    simpleprotocol::sendCommand(&socket, "$ent:", encodeEntity(4, 70, 71, known), false);
    simpleprotocol::sendCommand(&socket, "$end:", QString(), true);
    const QString answer = simpleprotocol::readCommand(&socket, 5000);
    QVERIFY(answer.startsWith("$batch:"));
    const auto mappings = simpleprotocol::parseIdMappings(answer.mid(7));
    // Two mappings, for the two new entities of contact 7 (old data ids 3 and 4). The entity with
    // a source id gets none.
    QCOMPARE(mappings.size(), 2);
    QCOMPARE(mappings.at(0).oldContactId, QStringLiteral("7"));
    QCOMPARE(mappings.at(0).oldDataId, QStringLiteral("3"));
    QCOMPARE(mappings.at(1).oldDataId, QStringLiteral("4"));
    int kind = 0;
    // The new id of the phone entry parses as an entity id of kind 3.
    QVERIFY(parseEntityId(mappings.at(1).newId, &kind, nullptr, nullptr, nullptr));
    QCOMPARE(kind, 3);
    socket.disconnectFromHost();
    // The agent must have received the lines exactly as sent: new entities with their negated
    // local id, and the known one under its source id. QTRY waits for the agent to log them.
    QTRY_COMPARE(agentReceived(),
                 (QStringList{"$batch:", "$ent:1/7/7/-3,,QW5u,,,", "$ent:3/7/7/-4,mobile,,KzEgNTU1",
                              "$ent:4/70/71/72,other,," + QString::fromLatin1(QByteArray("ann@example.org").toBase64()),
                              "$end:"}));
}

int main(int argc, char **argv)
{
    // The program finds adb on PATH and its data folder below HOME: both point at the fakes.
    QTemporaryDir home;
    // HOME is set before QApplication, so the program's data folder lands in the temporary folder.
    qputenv("HOME", home.path().toUtf8());
    qputenv("PATH", QByteArray(kSimDir) + ':' + qgetenv("PATH"));
    QApplication app(argc, argv);
    QTranslator catalogue;
    // The tests compare English texts; the catalogue is installed only when it loads.
    if (catalogue.load(QStringLiteral(":/en.qm")))
        app.installTranslator(&catalogue);
    TestAndroidLink test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestAndroidLink.moc"
