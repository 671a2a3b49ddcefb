#include "AdbClient.h"
#include "AdbConnector.h"
#include "AndroidContactsDb.h"
#include "AndroidMonitor.h"
#include "AndroidWifiConnector.h"
#include "AppDataDir.h"
#include "ProgressForm.h"
#include "SimpleProtocol.h"
#include "SyncRestoreThread.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

#ifndef AGENT_APK_EMBEDDED
#define AGENT_APK_EMBEDDED 0
#endif

namespace {

const char *const kSimDir = TEST_SIM_DIR "/android";
const char *const kAgent = "com.kelvorn.tallowin";

// Records the worker's reports instead of showing boxes; the reporters reach these slots by
// name before the base class's.
class RecordingForm : public ProgressForm
{
    Q_OBJECT
public:
    RecordingForm() : ProgressForm(QString(), nullptr) {}

    QStringList statuses;
    QList<int> percents;
    QStringList texts;
    QStringList errors;
    QStringList successes;
    std::function<void(RecordingForm &)> onProgress;

private slots:
    void updateProgress(QString status, int curProgress, QString progressText)
    {
        statuses << status;
        percents << curProgress;
        texts << progressText;
        if (onProgress)
            onProgress(*this);
    }
    void errorOccurred(QString err) { errors << err; }
    void succeed(QString tipsStr) { successes << tipsStr; }
};

QJsonObject ent(int kind, int id, const QStringList &fields)
{
    return {{"kind", kind}, {"id", id}, {"fields", QJsonArray::fromStringList(fields)}};
}

QJsonObject contactJson(int id, const QJsonArray &entities)
{
    return {{"id", id}, {"raw", id}, {"entities", entities}};
}

const QByteArray kPhoto("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\x01\0\x01\xff\0photo", 27);

// One contact with an entity of every type, photo included.
QJsonObject fullContact()
{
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
    QJsonArray entities{ent(1, 1, {"", "Person", "", QStringLiteral("%1").arg(i, 4, 10, QChar('0')), ""}),
                        ent(3, 2, {"mobile", "", QStringLiteral("+1 555 %1").arg(i)})};
    if (i % 10 == 0)
        entities.append(ent(7, 3, {"Family"}));
    if (i % 10 == 1)
        entities.append(ent(7, 3, {""}));
    return contactJson(1000 + i, entities);
}

// The full contact and people up to `total` contacts.
QJsonObject phoneScenario(int total)
{
    QJsonArray contacts{fullContact()};
    for (int i = 1; i < total; ++i)
        contacts.append(personContact(i));
    return {{"device", "Pixel 7 – Zoë's"}, {"contacts", contacts}};
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<QJsonValue> jsonLines(const QString &path)
{
    QList<QJsonValue> lines;
    for (const QByteArray &line : readFile(path).split('\n')) {
        if (!line.isEmpty())
            lines << QJsonDocument::fromJson("[" + line + "]").array().at(0);
    }
    return lines;
}

qint64 scalar(LocalDb &db, const QString &sql)
{
    db.ensureOpen();
    Sqlite3Cursor cursor = db.db.queryThrow(Sqlite3Sql(sql));
    return cursor.moveNext() ? cursor.getInt64(0) : -1;
}

// Runs the read-in as the main window does, delivering the queued reports meanwhile.
void runReadIn(SyncRestoreThread &thread)
{
    thread.start();
    while (!thread.wait(10))
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// A fake Wi-Fi phone on its own loopback address; killed when it goes out of scope.
class WifiPhone
{
public:
    WifiPhone(const QString &address, const QString &folder, const QStringList &extra)
    {
        const QString ready = folder + "/phone.ready." + address;
        process.start("python3", QStringList{QString(kSimDir) + "/wifi_phone.py", "--address", address,
                                             "--log", folder + "/phone.log", "--ready", ready}
                                     + extra);
        for (int i = 0; i < 200 && !QFile::exists(ready); ++i)
            QThread::msleep(25);
    }
    ~WifiPhone()
    {
        process.kill();
        process.waitForFinished(2000);
    }
    QProcess process;
};

} // namespace

class TestAndroidLink : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void portsPerDevice();

    void adbCommandLines();
    void adbFailures_data();
    void adbFailures();
    void adbHangIsCut();
    void adbMissing();

    void monitorReportsComingAndGoing();

    void agentAlreadyInstalled();
    void agentInstalledFromPackage();
    void agentPackageOfThisBuild();
    void connectorFailures_data();
    void connectorFailures();

    void wifiIdentifies();
    void wifiRefusesAnswers_data();
    void wifiRefusesAnswers();
    void wifiUnreachable();
    void wifiStartRequest();

private:
    QString state(const QString &name) const { return stateDir->filePath(name); }
    void setDevices(const QString &lines) { writeFile(state("devices"), lines.toUtf8()); }
    void setScenario(const QJsonObject &scenario)
    {
        writeFile(state("scenario.json"), QJsonDocument(scenario).toJson(QJsonDocument::Compact));
    }
    QList<QStringList> adbRuns() const;
    QStringList agentReceived() const;

    std::unique_ptr<QTemporaryDir> stateDir;
    QString dummyPackage;
};

void TestAndroidLink::init()
{
    stateDir = std::make_unique<QTemporaryDir>();
    qputenv("FAKE_ADB_STATE", stateDir->path().toUtf8());
    dummyPackage = state("dummy.apk");
    writeFile(dummyPackage, "PK\x03\x04 not really an agent");
}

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
    QStringList lines;
    for (const QJsonValue &v : jsonLines(state("agent.log"))) {
        if (v.toObject().contains("recv"))
            lines << v.toObject().value("recv").toString();
    }
    return lines;
}

void TestAndroidLink::portsPerDevice()
{
    // First in this process: the table starts at 42222.
    QCOMPARE(portForDevice("A"), 42222);
    QCOMPARE(portForDevice("B"), 42223);
    QCOMPARE(portForDevice("A"), 42222);
    QCOMPARE(portForDevice("wifi-phone"), 42224);
    QCOMPARE(portForDevice("B"), 42223);
}

void TestAndroidLink::adbCommandLines()
{
    setDevices("S1\tdevice\n");
    AdbClient adb;
    adb.forward("S1", 42222, 42222);
    adb.am("S1", "broadcast", "comp/.R", QString(), "sync://backup:1/", {}, QString());
    adb.am("S1", "start", "c", "act", "d", {"c1", "c2"}, "text/plain");
    adb.killServer();
    const QList<QStringList> runs = adbRuns();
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

    QTest::newRow("devices with stderr") << "stderr.devices" << "adb server version (41) doesn't match\n"
                                         << "devices" << "adb server version (41) doesn't match\n";
    QTest::newRow("install refused")
        << "install.S1" << "Performing Streamed Install\nFailure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n"
        << "install" << "Performing Streamed Install\nFailure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n";
    QTest::newRow("install with stderr first")
        << "stderr.install" << "Warning: slow\n" << "install"
        << "Warning: slow\n\nPerforming Streamed Install\nSuccess, oddly\n";
    QTest::newRow("broadcast error")
        << "am.S1" << "Broadcasting: Intent { }\nError: Broadcast not delivered\n" << "am"
        << "Broadcasting: Intent { }\nError: Broadcast not delivered\n";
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
        QFAIL("no exception");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void TestAndroidLink::adbHangIsCut()
{
    setDevices("S1\tdevice\n");
    writeFile(state("hang.pm"), "");
    AdbClient adb;
    adb.setTimeouts(700, 700);
    try {
        adb.installedPackages("S1");
        QFAIL("no exception");
    } catch (const std::runtime_error &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("shell pm -l did not end within"), e.what());
    }
}

void TestAndroidLink::adbMissing()
{
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", stateDir->path().toUtf8());
    AdbClient adb;
    const QSet<QString> devices = adb.devices();
    QString installError = "none";
    try {
        adb.install("S1", dummyPackage);
    } catch (const std::runtime_error &e) {
        installError = QString::fromUtf8(e.what());
    }
    qputenv("PATH", path);
    QVERIFY(devices.isEmpty());
    QCOMPARE(installError, QString());
}

void TestAndroidLink::monitorReportsComingAndGoing()
{
    setDevices("PHONE1\tdevice\nPHONE2\tdevice\nLOCKED\tunauthorized\n");
    auto monitor = std::make_unique<AndroidMonitor>(nullptr);
    QSignalSpy connected(monitor.get(), &AndroidMonitor::deviceConnected);
    QSignalSpy disconnected(monitor.get(), &AndroidMonitor::deviceDisconnected);
    monitor->startPolling();
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, 5000);
    QStringList ids{connected.at(0).at(0).toString(), connected.at(1).at(0).toString()};
    ids.sort();
    QCOMPARE(ids, (QStringList{"PHONE1", "PHONE2"}));

    // A failing poll reports nothing; the next good one compares against what was known.
    writeFile(state("stderr.devices"), "error: protocol fault\n");
    setDevices("PHONE1\tdevice\nLOCKED\tdevice\n");
    QTest::qWait(3500);
    QCOMPARE(connected.size(), 2);
    QCOMPARE(disconnected.size(), 0);
    QFile::remove(state("stderr.devices"));
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.size(), 1, 5000);
    QCOMPARE(disconnected.at(0).at(0).toString(), QStringLiteral("PHONE2"));
    QCOMPARE(connected.size(), 3);
    QCOMPARE(connected.at(2).at(0).toString(), QStringLiteral("LOCKED"));

    monitor.reset();
    int kills = 0;
    for (const QStringList &run : adbRuns())
        kills += run == QStringList{"kill-server"};
    QCOMPARE(kills, 1);
}

void TestAndroidLink::agentAlreadyInstalled()
{
    setDevices("S1\tdevice\n");
    writeFile(state("packages.S1"), "com.android.phone\ncom.kelvorn.tallowin\n");
    AdbConnector connector("S1");
    connector.setAgentPackagePath(state("no-such.apk"));
    connector.prepareAgent();
    QCOMPARE(adbRuns(), (QList<QStringList>{{"-s", "S1", "shell", "pm", "-l"}}));
}

void TestAndroidLink::agentInstalledFromPackage()
{
    setDevices("S1\tdevice\n");
    const QString copy = appDataDir().filePath(kAgent);
    writeFile(copy, "stale copy of an earlier deployment");
    QFile::setPermissions(copy, QFileDevice::ReadOwner);
    AdbConnector connector("S1");
    connector.setAgentPackagePath(dummyPackage);
    connector.setPauses(0, 0);
    connector.prepareAgent();
    QCOMPARE(adbRuns().value(1), (QStringList{"-s", "S1", "install", copy}));
    QCOMPARE(readFile(copy), readFile(dummyPackage));
    QCOMPARE(readFile(state("installed.apk")), readFile(dummyPackage));
    QVERIFY(QFileInfo(copy).isWritable());
}

void TestAndroidLink::agentPackageOfThisBuild()
{
    setDevices("S1\tdevice\n");
    QCOMPARE(QFile::exists(AdbConnector::agentPackageResource), bool(AGENT_APK_EMBEDDED));
    AdbConnector connector("S1");
    connector.setPauses(0, 0);
    if (AGENT_APK_EMBEDDED) {
        connector.prepareAgent();
        QFile resource(AdbConnector::agentPackageResource);
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QCOMPARE(readFile(state("installed.apk")), resource.readAll());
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
    WifiPhone phone("127.0.0.21", stateDir->path(), {"--id", "a1b2c3d4e5f6"});
    AndroidWifiConnector connector;
    connector.connectToPhone("127.0.0.21");
    QCOMPARE(connector.phoneId, QStringLiteral("a1b2c3d4e5f6"));
    QCOMPARE(connector.phoneAddress, QStringLiteral("127.0.0.21"));
    connector.prepareAgent();
    QCOMPARE(connector.deviceLog(), QString());
}

void TestAndroidLink::wifiRefusesAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("message");

    const QString refused = "The phone at this address did not answer as Tallowin does. Please "
                            "check the address and that Tallowin runs on the phone.";
    QTest::newRow("other word") << "howdy:abc" << refused;
    QTest::newRow("empty id") << "hello:" << refused;
    QTest::newRow("path in id") << "hello:../../evil" << refused;
    QTest::newRow("markup in id") << "hello:<b>x</b>" << refused;
    QTest::newRow("id too long") << "hello:" + QString(65, 'a') << refused;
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
    QVERIFY(connector.phoneId.isEmpty());
}

void TestAndroidLink::wifiUnreachable()
{
    AndroidWifiConnector connector;
    QVERIFY_THROWS_EXCEPTION(WifiServiceTimeoutException, connector.connectToPhone("127.0.0.77"));
    QVERIFY_THROWS_EXCEPTION(WifiServiceTimeoutException, connector.connectToPhone("no.such.host.invalid"));
}

void TestAndroidLink::wifiStartRequest()
{
    WifiPhone phone("127.0.0.23", stateDir->path(), {"--id", "phone23"});
    AndroidWifiConnector connector;
    connector.setPause(0);
    connector.connectToPhone("127.0.0.23");
    QCOMPARE(connector.startRestore(42223), QStringLiteral("127.0.0.23"));
    QTRY_COMPARE(jsonLines(state("phone.log")).size(), 2);
    const QList<QJsonValue> log = jsonLines(state("phone.log"));
    QCOMPARE(log.at(0).toObject().value("control").toString(), QStringLiteral("hello://127.0.0.1"));
    QCOMPARE(log.at(1).toObject().value("control").toString(), QStringLiteral("restore://127.0.0.1:42223/"));
}

int main(int argc, char **argv)
{
    // The program finds adb on PATH and its data folder below HOME: both point at the fakes.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("PATH", QByteArray(kSimDir) + ':' + qgetenv("PATH"));
    QApplication app(argc, argv);
    QTranslator catalogue;
    if (catalogue.load(QStringLiteral(":/en.qm")))
        app.installTranslator(&catalogue);
    TestAndroidLink test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestAndroidLink.moc"
