/*
 * Checks the Android link's text handling without a phone: parsing of adb output, the line
 * protocol read from and written to a TCP socket, the agent's id-mapping answers, and the codec
 * between stored entities and the comma-separated wire form. Socket tests build a SocketPair on
 * loopback, write what the agent would send on one end and call the protocol functions on the
 * other, all in one thread, so every step moves data with blocking waits. The English catalogue
 * stays installed for the whole run because several tests compare exception texts word for word.
 */
#include "AdbClient.h"
#include "AndroidEntityCodec.h"
#include "SimpleProtocol.h"
#include "TimeZoneScope.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTranslator>
#include <QtTest>

#include <memory>

using pim::Entity;
using Values = QMap<QString, QVariant>;

// Registering the alias lets addColumn and QFETCH carry a whole value map as one test column.
Q_DECLARE_METATYPE(Values)

namespace {

// Text fields travel as base64 of their UTF-8 bytes, returned as Latin-1 text; for example "Bee"
// becomes "QmVl".
QString b64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// Local id 0 with the given phone-side id; with srcId set, the encoded line starts with that id
// instead of one built from local ids, as formatsEntityIds shows.
Entity entityOf(const Values &values, const QString &srcId = QString())
{
    Entity e(0, srcId);
    e.values = values;
    return e;
}

// A connected pair of sockets on the loopback interface: the test writes on `peer` what the
// agent would send and reads on `client` as the program does.
struct SocketPair
{
    // Listening on port 0 lets the system choose a free port. All four steps run in one thread:
    // connectToHost only starts the attempt, waitForNewConnection lets the server accept it, and
    // waitForConnected completes the client side, each waiting at most 5 s.
    SocketPair()
    {
        server.listen(QHostAddress::LocalHost, 0);
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        server.waitForNewConnection(5000);
        peer.reset(server.nextPendingConnection());
        client.waitForConnected(5000);
    }
    // Blocks until the bytes have been written to the system, up to 5 s, so they are on their way
    // before the test reads on client.
    void send(const QByteArray &bytes)
    {
        peer->write(bytes);
        peer->waitForBytesWritten(5000);
    }
    // disconnectFromHost can finish at once when nothing is pending; the wait runs only while the
    // socket is still closing, since waiting on an unconnected socket returns at once anyway.
    void closePeer()
    {
        peer->disconnectFromHost();
        if (peer->state() != QAbstractSocket::UnconnectedState)
            peer->waitForDisconnected(5000);
    }
    // Listens only until the single connection of the pair is accepted.
    QTcpServer server;
    // The side the code under test reads from and writes to.
    QTcpSocket client;
    // Comes from nextPendingConnection with the server as its Qt parent; as the last member it is
    // destroyed first, before that server.
    std::unique_ptr<QTcpSocket> peer;
};

} // namespace

// Each slot is one test case; a slot with a _data partner runs once per row that the partner adds.
class TestAndroidProtocol : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void adbDevices_data();
    void adbDevices();
    void adbPackages();
    void adbAnswers_data();
    void adbAnswers();

    void readsLines_data();
    void readsLines();
    void readFailures_data();
    void readFailures();
    void silentPeerEndsWait();
    void lineLengthIsCapped_data();
    void lineLengthIsCapped();
    void tricklingPeerMeetsDeadline();
    void sendCommandBytes();
    void idMappings_data();
    void idMappings();

    void labelTable();
    void entityRoundTrip_data();
    void entityRoundTrip();
    void decodesEdgeCases_data();
    void decodesEdgeCases();
    void encodesEmptyLabels_data();
    void encodesEmptyLabels();
    void entityIds_data();
    void entityIds();
    void formatsEntityIds();
    void birthdayInDaylightSavingGap();

private:
    // Loaded in initTestCase and installed for every test function, so messages such as "Null
    // command." are compared in their English form.
    QTranslator translator;
};

void TestAndroidProtocol::initTestCase()
{
    // Fails the whole run at once when the catalogue resource is missing, instead of letting every
    // text comparison fail later.
    QVERIFY(translator.load(QStringLiteral(":/en.qm")));
    QCoreApplication::installTranslator(&translator);
}

void TestAndroidProtocol::cleanupTestCase()
{
    // Taken out of the application before the test object, and with it the translator, is
    // destroyed.
    QCoreApplication::removeTranslator(&translator);
}

// Only lines after a "List of devices attached" header, matched in any case, whose state after the
// tab is exactly "device" give a serial. Daemon start-up lines before the header, CRLF endings and
// trailing blank lines are tolerated; without the header nothing counts.
void TestAndroidProtocol::adbDevices_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("serials");

    QTest::newRow("one phone") << "List of devices attached\n0123456789ABCDEF\tdevice\n\n"
                               << QStringList{"0123456789ABCDEF"};
    QTest::newRow("server starting first")
        << "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
           "List of devices attached\nR58M41ABCDE\tdevice\n\n"
        << QStringList{"R58M41ABCDE"};
    QTest::newRow("crlf") << "List of devices attached\r\nHT4CJ\tdevice\r\n\r\n"
                          << QStringList{"HT4CJ"};
    QTest::newRow("header in other case") << "list OF devices ATTACHED\nabc\tdevice\n"
                                          << QStringList{"abc"};
    QTest::newRow("no header") << "0123456789ABCDEF\tdevice\n" << QStringList();
    QTest::newRow("empty") << "" << QStringList();
    // Expected serials are listed sorted: the network serial comes before the emulator one because
    // digits sort before letters.
    QTest::newRow("emulator and network phone")
        << "List of devices attached\nemulator-5554\tdevice\n192.168.1.20:5555\tdevice\n\n"
        << QStringList{"192.168.1.20:5555", "emulator-5554"};
    // Every state other than "device" is left out, including the multi-word permission state with
    // its long explanation.
    QTest::newRow("phones that cannot be read yet")
        << "List of devices attached\nAAA\toffline\nBBB\tunauthorized\n"
           "CCC\tno permissions (user in plugdev group; are your udev rules wrong?); see "
           "[http://developer.android.com/tools/device.html]\nDDD\tbootloader\nEEE\trecovery\n"
           "FFF\tdevice\n\n"
        << QStringList{"FFF"};
    // A line holding the state word alone, with no serial and tab, yields nothing.
    QTest::newRow("state word alone") << "List of devices attached\ndevice\n" << QStringList();
}

void TestAndroidProtocol::adbDevices()
{
    QFETCH(QString, output);
    QFETCH(QStringList, serials);
    // Only the result is sorted; the test does not rely on the order parseDevices returns, and the
    // expected rows are written already sorted.
    QStringList got = AdbClient::parseDevices(output).values();
    got.sort();
    QCOMPARE(got, serials);
}

// Three of the six lines count: the prefix must be "package:" in lower case, spaces and CR around
// the line are trimmed, and "Package:", the error line and the empty line are dropped.
void TestAndroidProtocol::adbPackages()
{
    const QString output = "package:com.android.phone\npackage:com.kelvorn.tallowin   \n"
                           "   package:com.example.mail\r\nPackage:com.example.capital\n"
                           "Error: something\n\n";
    QStringList got = AdbClient::parsePackages(output).values();
    got.sort();
    QCOMPARE(got, (QStringList{"com.android.phone", "com.example.mail", "com.kelvorn.tallowin"}));
}

// Success needs a whole line equal to "success" in any case once trimmed; extra text after it
// ("Success, but more") does not count. An error line starts with "error:" in any case. Install
// failures and completed broadcasts are neither.
void TestAndroidProtocol::adbAnswers_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("error");

    QTest::newRow("streamed install") << "Performing Streamed Install\nSuccess\n" << true << false;
    QTest::newRow("success lower case, spaces") << "pkg: /data/local/tmp/x.apk\n  success  \n"
                                                << true << false;
    QTest::newRow("success with more text") << "Success, but more\n" << false << false;
    QTest::newRow("install refused")
        << "Performing Streamed Install\nadb: failed to install x.apk: Failure "
           "[INSTALL_FAILED_UPDATE_INCOMPATIBLE]\n"
        << false << false;
    QTest::newRow("broadcast done")
        << "Broadcasting: Intent { dat=sync://backup:42222/ cmp=com.kelvorn.tallowin/"
           ".AdbSyncBroadcastReceiver }\nBroadcast completed: result=0\n"
        << false << false;
    QTest::newRow("broadcast error")
        << "Broadcasting: Intent { }\nError: Broadcast not delivered\n" << false << true;
    QTest::newRow("error in capitals") << "ERROR: no receiver\n" << false << true;
}

void TestAndroidProtocol::adbAnswers()
{
    QFETCH(QString, output);
    QFETCH(bool, success);
    QFETCH(bool, error);
    // Both checks run on every row, so one output can be neither success nor error.
    QCOMPARE(AdbClient::hasSuccessLine(output), success);
    QCOMPARE(AdbClient::hasErrorLine(output), error);
}

// Each element of pieces is written separately; lines lists what successive readCommand calls must
// return.
void TestAndroidProtocol::readsLines_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("plain") << QList<QByteArray>{"$count:5\n$bye:\n"}
                           << QStringList{"$count:5", "$bye:"};
    QTest::newRow("crlf") << QList<QByteArray>{"$version:7\r\n$end:\r\n"}
                          << QStringList{"$version:7", "$end:"};
    // The CR ends one piece and the LF starts the next, yet they still form one CRLF line end; the
    // comma before the CR stays part of the line.
    QTest::newRow("line in pieces")
        << QList<QByteArray>{"$ent:1/2/", "3/4,QQ==", ",\r", "\n$end:\n"}
        << QStringList{"$ent:1/2/3/4,QQ==,", "$end:"};
    // Byte 0xE9 comes back as é, so lines are decoded as Latin-1, not as UTF-8.
    QTest::newRow("latin-1 bytes") << QList<QByteArray>{"caf\xe9\n"} << QStringList{"caf\u00e9"};
    // A 60000-byte photo line must come back whole; it stays well below the cap tested in
    // lineLengthIsCapped.
    const QByteArray photo = QByteArray(60000, 'A');
    QTest::newRow("long photo line") << QList<QByteArray>{"$ent:2/1/1/9," + photo + "\n"}
                                     << QStringList{"$ent:2/1/1/9," + QString::fromLatin1(photo)};
}

void TestAndroidProtocol::readsLines()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QStringList, lines);
    SocketPair pair;
    // All pieces are written before the first read, so readCommand must join them from whatever
    // grouping the client receives.
    for (const QByteArray &piece : pieces)
        pair.send(piece);
    for (const QString &line : lines)
        QCOMPARE(simpleprotocol::readCommand(&pair.client, 5000), line);
}

// kind chooses which exception must be thrown, "remote" for RemoteException and "transfer" for
// SocketDataTransferException; message is its what() text.
void TestAndroidProtocol::readFailures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("closePeer");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");

    // An empty line is refused as "Null command.", also when it holds only a CR.
    QTest::newRow("empty line") << QByteArray("\n\n") << false << "transfer" << "Null command.";
    QTest::newRow("empty line after cr") << QByteArray("\r\n") << false << "transfer"
                                         << "Null command.";
    // Umlauts, a dash, markup and CJK characters check that the agent's message survives base64
    // and UTF-8 unchanged, markup included.
    const QString text = QString::fromUtf8("Zugriff verweigert: Kontakte – Ärger <b>ß</b> 联系人");
    QTest::newRow("agent error, non-ascii")
        << QByteArray("$error:" + text.toUtf8().toBase64() + "\r\n") << false << "remote" << text;
    // The explicit length 9 keeps the NUL byte in the payload; the expected message shows the text
    // ends at it.
    QTest::newRow("agent error with NUL")
        << QByteArray("$error:" + QByteArray("gone\0tail", 9).toBase64() + "\n") << false
        << "remote" << "gone";
    // No line end, then the peer closes: the message expected is the socket's own error text.
    QTest::newRow("close mid-line") << QByteArray("$ent:1/2/3/4,QQ") << true << "transfer"
                                    << "The remote host closed the connection";
}

void TestAndroidProtocol::readFailures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, closePeer);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    SocketPair pair;
    pair.send(bytes);
    if (closePeer)
        pair.closePeer();
    // Each catch first checks that the thrown type matches the row's kind, then compares the text;
    // a normal return ends the row through QFAIL.
    try {
        simpleprotocol::readCommand(&pair.client, 5000);
        QFAIL("no exception");
    } catch (const simpleprotocol::RemoteException &e) {
        QCOMPARE(kind, QStringLiteral("remote"));
        QCOMPARE(QString::fromUtf8(e.what()), message);
    } catch (const simpleprotocol::SocketDataTransferException &e) {
        QCOMPARE(kind, QStringLiteral("transfer"));
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

// The first read gives up after 300 ms on an unfinished line. The second has no time limit (-1)
// and can end only through the cancel callback, which answers true on its third call.
void TestAndroidProtocol::silentPeerEndsWait()
{
    SocketPair pair;
    pair.send("$batch");
    QVERIFY_THROWS_EXCEPTION(simpleprotocol::SocketDataTransferException,
                             simpleprotocol::readLine(&pair.client, 300));
    int asked = 0;
    // asked counts the calls: the callback answers false, false, then true.
    auto cancelAtThird = [&asked] { return ++asked >= 3; };
    QVERIFY_THROWS_EXCEPTION(simpleprotocol::Cancelled,
                             simpleprotocol::readLine(&pair.client, -1, cancelAtThird));
    // Neither wait consumed a line that was still to come.
    pair.send("$end:\n$bye:\n");
    // The fragment "$batch" sent before the failed waits does not appear in front of "$end:".
    QCOMPARE(simpleprotocol::readLine(&pair.client, 5000), QStringLiteral("$end:"));
}

// length counts the bytes of the line without its CRLF; the rows probe exactly the cap, one byte
// over, and a megabyte over with no end at all.
void TestAndroidProtocol::lineLengthIsCapped_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("lineEnd");
    QTest::addColumn<bool>("accepted");

    // The protocol's cap; the error message expected below names 16 MiB.
    const qint64 cap = simpleprotocol::kMaxLineBytes;
    QTest::newRow("exactly the cap, CRLF") << cap << true << true;
    QTest::newRow("one byte over, with line end") << cap + 1 << true << false;
    // With no line end, the reader must stop at the cap instead of waiting for an end that never
    // comes.
    QTest::newRow("17 MiB without line end") << cap + 1024 * 1024 << false << false;
}

void TestAndroidProtocol::lineLengthIsCapped()
{
    // A line without end must not grow without bound in memory.
    QFETCH(qint64, length);
    QFETCH(bool, lineEnd);
    QFETCH(bool, accepted);
    SocketPair pair;
    QByteArray bytes("$ent:");
    // The line is "$ent:" followed by 'A' filler up to length bytes; the int cast holds since the
    // largest row is about 17 MiB.
    bytes += QByteArray(int(length) - bytes.size(), 'A');
    if (lineEnd)
        bytes += "\r\n";
    // Written without waiting: the bytes move only as the loop below drives both sockets.
    pair.peer->write(bytes);
    // In one thread neither socket moves data on its own; alternating 50 ms waits on writer and
    // reader push the bytes across until all are written or the client holds the whole line.
    while (pair.peer->bytesToWrite() > 0 && pair.client.bytesAvailable() < qint64(bytes.size())) {
        pair.peer->waitForBytesWritten(50);
        pair.client.waitForReadyRead(50);
    }
    if (accepted) {
        // The accepted line comes back without its CRLF, so its size equals length exactly.
        QCOMPARE(simpleprotocol::readLine(&pair.client, 5000).size(), int(length));
        return;
    }
    try {
        simpleprotocol::readLine(&pair.client, 5000);
        QFAIL("no exception");
    } catch (const simpleprotocol::SocketDataTransferException &e) {
        // QVERIFY2 prints the actual message when the expected phrase is missing.
        QVERIFY2(QString::fromUtf8(e.what()).contains("longer than 16 MiB"), e.what());
    }
}

// The peer runs in another process because nothing in this thread could send while readCommand
// blocks. The script connects to the given port and sends one byte every 50 ms for 200 rounds,
// about 10 s in all.
void TestAndroidProtocol::tricklingPeerMeetsDeadline()
{
    // A peer in another process sends a byte every 50 ms: never silent, never done.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QProcess peer;
    peer.start("python3", {"-c", "import socket, sys, time\n"
                                 "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                                 "for _ in range(200):\n"
                                 "    s.sendall(b'a')\n"
                                 "    time.sleep(0.05)\n",
                           QString::number(server.serverPort())});
    // 30 s leaves time for the interpreter to start.
    QVERIFY(server.waitForNewConnection(30000));
    std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
    QElapsedTimer timer;
    timer.start();
    try {
        // The empty third argument passes no cancel check, as readLine's third argument does
        // above; the expected message shows that 1000 ms bounds the whole line even while bytes
        // keep arriving.
        simpleprotocol::readCommand(client.get(), 1000, {}, 600);
        QFAIL("no exception");
    } catch (const simpleprotocol::SocketDataTransferException &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("did not end within 1 seconds"), e.what());
    }
    // The read must end near its 1 s limit; 3 s leaves slack for a busy machine while still
    // catching a reader that waits afresh on each new byte.
    QVERIFY(timer.elapsed() < 3000);
    // Without the kill the script would keep sending for its remaining rounds.
    peer.kill();
    peer.waitForFinished(2000);
}

// Each command goes out as its head, its body and one LF, in call order. The peer collects until
// at least 32 bytes have arrived or a 5 s wait brings nothing more.
void TestAndroidProtocol::sendCommandBytes()
{
    SocketPair pair;
    simpleprotocol::sendCommand(&pair.client, "$batch:", QString(), true);
    simpleprotocol::sendCommand(&pair.client, "$ent:", "3/1/1/-4,mobile", false);
    simpleprotocol::sendCommand(&pair.client, "$end:", QString(), true);
    QByteArray got;
    while (got.size() < 32 && pair.peer->waitForReadyRead(5000))
        got += pair.peer->readAll();
    QCOMPARE(got, QByteArray("$batch:\n$ent:3/1/1/-4,mobile\n$end:\n"));
    {
        // A LocalException made with a socket puts an "$error:" line on it, carrying the message
        // as base64 of its UTF-8 bytes, while what() gives the message itself; the peer reads only
        // after the object has left this scope.
        simpleprotocol::LocalException e(&pair.client, QString::fromUtf8("Plötzlich"));
        QCOMPARE(QString::fromUtf8(e.what()), QString::fromUtf8("Plötzlich"));
    }
    QVERIFY(pair.peer->waitForReadyRead(5000));
    QCOMPARE(pair.peer->readAll(), "$error:" + QString::fromUtf8("Plötzlich").toUtf8().toBase64() + "\n");
}

// Content holds entries "old=>new,". From the old id, the second and fourth numbers become
// oldContactId and oldDataId without a minus sign, and newId is the new id whole:
// "1/7/7/-3=>1/44/45/46" gives 7, 3 and "1/44/45/46", and "4/-9/-9/-1" gives 9 and 1.
void TestAndroidProtocol::idMappings_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("mappings");

    QTest::newRow("none") << "" << QStringList();
    QTest::newRow("three") << "3/5/5/-12=>3/901/902/77,1/7/7/-3=>1/44/45/46,4/-9/-9/-1=>4/1/2/3,"
                           << QStringList{"5|12|3/901/902/77", "7|3|1/44/45/46", "9|1|4/1/2/3"};
    // The "x" in front of the first entry does not stop it from being read, while "junk" and
    // "7=>8" give nothing.
    QTest::newRow("garbage between") << "x3/5/5/-12=>3/1/1/1,junk,7=>8,"
                                     << QStringList{"5|12|3/1/1/1"};
}

void TestAndroidProtocol::idMappings()
{
    QFETCH(QString, content);
    QFETCH(QStringList, mappings);
    QStringList got;
    // The result is compared in input order, so parseIdMappings keeps the order of the content.
    for (const auto &m : simpleprotocol::parseIdMappings(content))
        got << m.oldContactId + "|" + m.oldDataId + "|" + m.newId;
    QCOMPARE(got, mappings);
}

// Keys are kind times 100 plus the type code. Every label must map back to its code through
// androidTypeFromLabel; lookups by label match exact case and give 0 for unknown labels, and an
// unknown kind and code pair gives a null label.
void TestAndroidProtocol::labelTable()
{
    const QMap<int, QString> labels = androidTypeLabels();
    QCOMPARE(labels.size(), 69);
    QCOMPARE(androidTypeCodes().size(), 69);
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        QCOMPARE(androidTypeFromLabel(it.key() / 100, it.value()), it.key() % 100);
    QCOMPARE(labels.value(1109), QStringLiteral("parnet"));
    QCOMPARE(labels.value(1104), QStringLiteral("dom partner"));
    QCOMPARE(labels.value(316), QStringLiteral("ttytdd"));
    QCOMPARE(labels.value(505), QStringLiteral("init"));
    QCOMPARE(labels.value(9906), QStringLiteral("googletalk"));
    // Codes without a label are absent, among them kind 3 code 7, which is why the "phone type 7"
    // row in encodesEmptyLabels sends an empty label; code 0 has no label in any kind tested.
    QVERIFY(!labels.contains(307) && !labels.contains(403) && !labels.contains(500)
            && !labels.contains(9900) && !labels.contains(1100));
    // androidTypeCodes is keyed by "kind/label".
    QCOMPARE(androidTypeCodes().value("3/mobile"), 2);
    // "Mobile" with a capital gives 0, and a label not listed for kind 4 gives 0 too.
    QCOMPARE(androidTypeFromLabel(3, "Mobile"), 0);
    QCOMPARE(androidTypeFromLabel(4, "mms"), 0);
    // Kind and code are passed separately: 99 and 4 name table key 9904.
    QCOMPARE(androidTypeLabel(99, 4), QStringLiteral("skype"));
    QVERIFY(androidTypeLabel(3, 7).isNull());
}

// wire is the full line encodeEntity must produce, its phone id first; decoded is what
// decodeEntity rebuilds from that line, which can add fields such as a composed data1 or an empty
// data3 and leaves out fields the wire does not carry.
void TestAndroidProtocol::entityRoundTrip_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<Values>("stored");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<Values>("decoded");

    // The name sends data5, data2, data4, data3 and data6 in that order, each in base64; decoding
    // also composes data1 from them, joined by spaces: "Dr. Zoë B Smith Jr".
    QTest::newRow("name")
        << 1 << Values{{"data5", "Dr."}, {"data2", "Zoë"}, {"data4", "B"}, {"data3", "Smith"}, {"data6", "Jr"}}
        << "1/5/6/7," + b64("Dr.") + "," + b64("Zoë") + "," + b64("B") + "," + b64("Smith") + "," + b64("Jr")
        << Values{{"data5", "Dr."}, {"data2", "Zoë"}, {"data4", "B"}, {"data3", "Smith"},
                  {"data6", "Jr"}, {"data1", "Dr. Zoë B Smith Jr"}};
    // The explicit length 18 keeps the embedded NUL bytes; the photo goes out as base64 of its raw
    // bytes, and data4 is not sent at all.
    const QByteArray photo("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\xff", 18);
    QTest::newRow("photo") << 2 << Values{{"data15", photo}, {"data4", "ignored"}}
                           << "2/5/6/7," + QString::fromLatin1(photo.toBase64())
                           << Values{{"data15", photo}};
    // Type 2 goes out as the label "mobile", then an empty custom label, then the number; decoding
    // restores data3, here empty.
    QTest::newRow("phone") << 3 << Values{{"data1", "+49 30 1234"}, {"data2", 2}}
                           << "3/5/6/7,mobile,," + b64("+49 30 1234")
                           << Values{{"data2", 2}, {"data3", ""}, {"data1", "+49 30 1234"}};
    // Type 0 goes out as "other", with the own label in the next field.
    QTest::newRow("e-mail, own label")
        << 4 << Values{{"data1", "ann@example.org"}, {"data2", 0}, {"data3", "Uni"}}
        << "4/5/6/7,other," + b64("Uni") + "," + b64("ann@example.org")
        << Values{{"data2", 0}, {"data3", "Uni"}, {"data1", "ann@example.org"}};
    // The nickname goes out under the label "default" for type 1, and decoding sets no data3 for
    // it.
    QTest::newRow("nickname") << 5 << Values{{"data1", "Bee"}, {"data2", 1}}
                              << "5/5/6/7,default,," + b64("Bee")
                              << Values{{"data2", 1}, {"data1", "Bee"}};
    // Only the date part of the stored value goes out; decoding adds midnight back as the time.
    QTest::newRow("birthday") << 6 << Values{{"data1", "2013-04-30T00:00:00"}, {"data2", 3}}
                              << "6/5/6/7,birthday,,2013-04-30"
                              << Values{{"data2", 3}, {"data3", ""}, {"data1", "2013-04-30T00:00:00"}};
    // data1, the group's local number 12, is not sent; only the name travels, and its comma is
    // safe inside base64.
    QTest::newRow("group") << 7 << Values{{"data1", 12}, {"data2", "Family, close"}}
                           << "7/5/6/7," + b64("Family, close")
                           << Values{{"data2", "Family, close"}};
    // Fields are type label, custom label, protocol label ("skype" for data5 4, table key 9904),
    // custom protocol, then the address.
    QTest::newRow("im") << 8 << Values{{"data1", "ann.s"}, {"data2", 1}, {"data5", 4}}
                        << "8/5/6/7,home,,skype,," + b64("ann.s")
                        << Values{{"data2", 1}, {"data3", ""}, {"data5", 4}, {"data6", ""}, {"data1", "ann.s"}};
    // Protocol 0 has no label, so its field is empty and the custom protocol name follows.
    QTest::newRow("im, own protocol")
        << 8 << Values{{"data1", "ann"}, {"data2", 2}, {"data5", 0}, {"data6", "Signal"}}
        << "8/5/6/7,work,,," + b64("Signal") + "," + b64("ann")
        << Values{{"data2", 2}, {"data3", ""}, {"data5", 0}, {"data6", "Signal"}, {"data1", "ann"}};
    // Newline and comma in the note survive because text fields travel in base64.
    QTest::newRow("note") << 9 << Values{{"data1", "Line 1,\nLine 2 – ü"}}
                          << "9/5/6/7," + b64("Line 1,\nLine 2 – ü")
                          << Values{{"data1", "Line 1,\nLine 2 – ü"}};
    // Organisation fields go out as data1, data5, data4.
    QTest::newRow("organisation")
        << 10 << Values{{"data1", "ACME"}, {"data2", 1}, {"data4", "Boss"}, {"data5", "R&D"}}
        << "10/5/6/7,work,," + b64("ACME") + "," + b64("R&D") + "," + b64("Boss")
        << Values{{"data2", 1}, {"data3", ""}, {"data1", "ACME"}, {"data5", "R&D"}, {"data4", "Boss"}};
    QTest::newRow("relation") << 11 << Values{{"data1", "Bob"}, {"data2", 14}}
                              << "11/5/6/7,spouse,," + b64("Bob")
                              << Values{{"data2", 14}, {"data3", ""}, {"data1", "Bob"}};
    // Postal fields go out as data10, data8, data7, data4, data9; decoding composes data1 over
    // three lines, "1 Main St\nSpringfield, IL 62701\nUSA".
    QTest::newRow("postal")
        << 12
        << Values{{"data2", 1}, {"data4", "1 Main St"}, {"data7", "Springfield"}, {"data8", "IL"},
                  {"data9", "62701"}, {"data10", "USA"}}
        << "12/5/6/7,home,," + b64("USA") + "," + b64("IL") + "," + b64("Springfield") + ","
               + b64("1 Main St") + "," + b64("62701")
        << Values{{"data2", 1}, {"data3", ""}, {"data10", "USA"}, {"data8", "IL"},
                  {"data7", "Springfield"}, {"data4", "1 Main St"}, {"data9", "62701"},
                  {"data1", "1 Main St\nSpringfield, IL 62701\nUSA"}};
    // Type 2 of a website goes out as "blog"; the commas of the URL are hidden by base64.
    QTest::newRow("website") << 13 << Values{{"data1", "https://a.example/x?y=1,2"}, {"data2", 2}}
                             << "13/5/6/7,blog,," + b64("https://a.example/x?y=1,2")
                             << Values{{"data2", 2}, {"data3", ""}, {"data1", "https://a.example/x?y=1,2"}};
    // Kind 14 is not handled: only the id goes out and decoding sets no values.
    QTest::newRow("unknown kind") << 14 << Values{{"data1", "x"}} << "14/5/6/7" << Values{};
}

void TestAndroidProtocol::entityRoundTrip()
{
    QFETCH(int, kind);
    QFETCH(Values, stored);
    QFETCH(QString, wire);
    QFETCH(Values, decoded);
    // Contact 5 and raw 6 are passed, but srcId "kind/5/6/7" is set, so the line starts with that
    // id.
    const QString line = encodeEntity(kind, 5, 6, entityOf(stored, QStringLiteral("%1/5/6/7").arg(kind)));
    QCOMPARE(line, wire);
    // The target's local id 3 and srcId "keep" must survive: decodeEntity only fills values.
    Entity back(3, "keep");
    decodeEntity(line.split(','), kind, back);
    QCOMPARE(back.values, decoded);
    QCOMPARE(back._id, qint64(3));
    QCOMPARE(back.srcId, QStringLiteral("keep"));
}

// Short lines and unusual labels for decodeEntity.
void TestAndroidProtocol::decodesEdgeCases_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    QTest::addColumn<Values>("decoded");

    QTest::newRow("phone mobile") << 3 << "3/1/1/1,mobile,," + b64("1")
                                  << Values{{"data2", 2}, {"data3", ""}, {"data1", "1"}};
    // An own label overrides a known one: the type becomes 0 and the label goes to data3.
    QTest::newRow("phone mobile, own label")
        << 3 << "3/1/1/1,mobile," + b64("Boat") + "," + b64("1")
        << Values{{"data2", 0}, {"data3", "Boat"}, {"data1", "1"}};
    // An unknown label ("Mobile" in the wrong case) gives type 0 with an empty own label.
    QTest::newRow("phone Mobile") << 3 << "3/1/1/1,Mobile,," + b64("1")
                                  << Values{{"data2", 0}, {"data3", ""}, {"data1", "1"}};
    // A line that ends after the label yields only the type, with no data3 or data1.
    QTest::newRow("phone label only") << 3 << "3/1/1/1,home" << Values{{"data2", 1}};
    // Nickname rows decode to type 1 whether the label is "short" or missing.
    QTest::newRow("nickname short") << 5 << "5/1/1/1,short,," + b64("Al")
                                    << Values{{"data2", 1}, {"data1", "Al"}};
    QTest::newRow("nickname id only") << 5 << "5/1/1/1" << Values{{"data2", 1}};
    // A name with no fields still gets data1, composed empty.
    QTest::newRow("name id only") << 1 << "1/1/1/1" << Values{{"data1", ""}};
    QTest::newRow("postal id and label") << 12 << "12/1/1/1,work"
                                         << Values{{"data2", 2}, {"data1", ""}};
    // A date without a year is not kept: data1 comes back empty.
    QTest::newRow("event without year") << 6 << "6/1/1/1,birthday,,--05-17"
                                        << Values{{"data2", 3}, {"data3", ""}, {"data1", ""}};
    // The decoded text stops at the NUL byte, leaving "ab".
    QTest::newRow("text up to NUL")
        << 9 << "9/1/1/1," + QString::fromLatin1(QByteArray("ab\0cd", 5).toBase64())
        << Values{{"data1", "ab"}};
    // Fields after those a kind uses are ignored.
    QTest::newRow("extra fields ignored") << 9 << "9/1/1/1," + b64("n") + ",x,y"
                                          << Values{{"data1", "n"}};
}

void TestAndroidProtocol::decodesEdgeCases()
{
    QFETCH(int, kind);
    QFETCH(QString, line);
    QFETCH(Values, decoded);
    Entity e;
    decodeEntity(line.split(','), kind, e);
    QCOMPARE(e.values, decoded);
}

// These entities have local id 4 and no srcId, so each line starts "kind/1/1/-4"; types without a
// label go out with an empty label field.
void TestAndroidProtocol::encodesEmptyLabels_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<Values>("stored");
    QTest::addColumn<QString>("wire");

    // The three fields after the id are label, own label and value, all empty here.
    QTest::newRow("phone type 7") << 3 << Values{{"data2", 7}} << "3/1/1/-4,,,";
    QTest::newRow("relation type 0") << 11 << Values{{"data2", 0}} << "11/1/1/-4,,,";
    QTest::newRow("nickname type 3") << 5 << Values{{"data2", 3}} << "5/1/1/-4,,,";
    // Protocol 10 has no label either, so after "home" the own label, protocol, custom protocol
    // and address fields are empty.
    QTest::newRow("im protocol 10") << 8 << Values{{"data2", 1}, {"data5", 10}} << "8/1/1/-4,home,,,,";
    // A type that is not a number goes out as "other".
    QTest::newRow("type not a number") << 13 << Values{{"data2", "x"}} << "13/1/1/-4,other,,";
    // A date not in ISO form gives an empty date field.
    QTest::newRow("event not a date") << 6 << Values{{"data1", "30.04.2013"}, {"data2", 3}}
                                      << "6/1/1/-4,birthday,,";
}

void TestAndroidProtocol::encodesEmptyLabels()
{
    QFETCH(int, kind);
    QFETCH(Values, stored);
    QFETCH(QString, wire);
    Entity e = entityOf(stored);
    // Without srcId the id is built from local id 4, as formatsEntityIds shows.
    e._id = 4;
    QCOMPARE(encodeEntity(kind, 1, 1, e), wire);
}

// Valid ids are exactly four integers joined by slashes, each with an optional minus sign; a plus
// sign, spaces or letters make the id invalid.
void TestAndroidProtocol::entityIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");

    QTest::newRow("plain") << "3/5/5/9" << true;
    QTest::newRow("signs everywhere") << "-1/-2/-3/-4" << true;
    // 9007199254740993 is 2^53 + 1; the comparison with toLongLong below shows the value is kept
    // as a 64-bit integer, not passed through a double.
    QTest::newRow("big numbers") << "1/9007199254740993/2/3" << true;
    QTest::newRow("three numbers") << "3/5/5" << false;
    QTest::newRow("five numbers") << "3/5/5/9/1" << false;
    QTest::newRow("leading space") << " 3/5/5/9" << false;
    QTest::newRow("letters") << "3/a/5/9" << false;
    QTest::newRow("plus sign") << "3/+5/5/9" << false;
    QTest::newRow("empty") << "" << false;
}

void TestAndroidProtocol::entityIds()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    // The -100 sentinels show that a failed parse leaves the outputs untouched.
    int kind = -100;
    qint64 contact = -100, raw = -100, data = -100;
    QCOMPARE(parseEntityId(id, &kind, &contact, &raw, &data), valid);
    if (!valid) {
        QCOMPARE(kind, -100);
        QCOMPARE(data, qint64(-100));
        return;
    }
    const QStringList parts = id.split('/');
    QCOMPARE(kind, parts.at(0).toInt());
    QCOMPARE(contact, parts.at(1).toLongLong());
    QCOMPARE(raw, parts.at(2).toLongLong());
    QCOMPARE(data, parts.at(3).toLongLong());
    // Null output pointers are accepted, so the function can serve as a plain validity check.
    QVERIFY(parseEntityId(id, nullptr, nullptr, nullptr, nullptr));
}

// Without srcId the id is kind/contact/raw/-localId, here "4/12/12/-7"; with srcId set it is
// returned unchanged, even though its kind 3 differs from the 4 passed.
void TestAndroidProtocol::formatsEntityIds()
{
    Entity local(7, QString());
    QCOMPARE(formatEntityId(4, 12, 12, local), QStringLiteral("4/12/12/-7"));
    Entity onPhone(7, "3/5/5/9");
    QCOMPARE(formatEntityId(4, 12, 12, onPhone), QStringLiteral("3/5/5/9"));
}

// 2018-11-04 has no local midnight in Sao Paulo: the birthday still travels both ways.
void TestAndroidProtocol::birthdayInDaylightSavingGap()
{
    // The zone object stays alive for the whole test, so decoding and encoding both run in that
    // zone, where the test's date has no local midnight.
    const TimeZoneScope zone("America/Sao_Paulo");
    Entity e;
    decodeEntity(QStringLiteral("6/1/1/1,birthday,,2018-11-04").split(','), 6, e);
    // Decoding stores 01:00, the first time that exists on that day.
    QCOMPARE(e.values.value(QStringLiteral("data1")).toString(), QStringLiteral("2018-11-04T01:00:00"));
    // Both the midnight value, which cannot exist locally, and the 01:00 value encode to the same
    // bare date.
    for (const char *stored : {"2018-11-04T00:00:00", "2018-11-04T01:00:00"}) {
        Entity out = entityOf(Values{{"data1", QString::fromLatin1(stored)}, {"data2", 3}});
        out._id = 4;
        QCOMPARE(encodeEntity(6, 1, 1, out), QStringLiteral("6/1/1/-4,birthday,,2018-11-04"));
    }
}

// QTEST_GUILESS_MAIN builds a QCoreApplication only, which is enough for sockets and translators.
QTEST_GUILESS_MAIN(TestAndroidProtocol)
#include "TestAndroidProtocol.moc"
