// Reading 5,000 contacts from an agent that answers at once: what the program's side costs
// (line reading, decoding, storing), and how the line reader compares with one read per byte.
#include "AndroidContactsDb.h"
#include "AndroidEntityCodec.h"
#include "ProgressForm.h"
#include "SimpleProtocol.h"
#include "SyncRestoreThread.h"

#include <QApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// The count readIn expects to find in the database; lineReader also expects more than eight lines
// per contact.
const int kContacts = 5000;
// Contacts per "$batch:" block: 5000 contacts make 166 full blocks of 30 and a last block of 20.
const int kBlock = 30;

// Base64 of the UTF-8 bytes, returned as a Latin-1 QString so it can be appended to the field
// text.
QString text64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// The agent's backup conversation for kContacts contacts with the usual mix of entities; every
// tenth contact has a 6 KB photo.
QList<QByteArray> agentBlocks()
{
    QList<QByteArray> blocks;
    // The header block is sent before any batch, and the agent does not wait for a reply to it.
    QByteArray head = "$version:5\n$device:" + text64("Bench Phone").toLatin1() + "\n$uid:eA==\n$count:"
                      + QByteArray::number(kContacts) + "\n";
    blocks << head;
    const QByteArray photo(6000, '\x7f');
    QByteArray block;
    for (int i = 0; i < kContacts; ++i) {
        if (i % kBlock == 0)
            block = "$batch:\n";
        // The format string repeats %2, and arg fills every copy of it, so the line reads
        // "$ent:kind/contact/contact/n". For contact i=0 the mobile line starts "$ent:3/1/1/2".
        auto line = [&](int kind, int n, const QString &fields) {
            block += "$ent:" + QStringLiteral("%1/%2/%2/%3").arg(kind).arg(i + 1).arg(n).toLatin1()
                     + fields.toLatin1() + "\n";
        };
        // Each contact gets eight fixed entity lines, numbered 1 to 8.
        line(1, 1, "," + text64("Dr.") + "," + text64("Person") + ",," + text64(QString::number(i)) + ",");
        line(3, 2, ",mobile,," + text64(QStringLiteral("+49 170 %1").arg(i)));
        line(3, 3, ",work,," + text64(QStringLiteral("+49 30 %1").arg(i)));
        line(4, 4, ",home,," + text64(QStringLiteral("person%1@example.org").arg(i)));
        line(6, 5, ",birthday,,1980-01-01");
        line(7, 6, "," + text64(i % 3 ? "Friends" : "Family"));
        line(10, 7, ",work,," + text64("ACME") + "," + text64("R&D") + "," + text64("Engineer"));
        line(12, 8, ",home,," + text64("Germany") + ",," + text64("Berlin") + "," + text64("Hauptstr. 1") + "," + text64("10115"));
        // Contacts 0, 10, 20 and so on also get a ninth line holding the 6000-byte photo, which is
        // 8000 characters of base64.
        if (i % 10 == 0)
            line(2, 9, "," + QString::fromLatin1(photo.toBase64()));
        // A block closes after its 30th contact or after the last one; 4999 % 30 is 19, so only
        // the second condition closes the final block.
        if (i % kBlock == kBlock - 1 || i == kContacts - 1)
            blocks << block + "$end:\n";
    }
    blocks << "$bye:\n";
    return blocks;
}

// Serves the conversation as fast as the socket takes it, on a thread of its own.
class FastAgent : public QThread
{
public:
    // The server listens on a free local port in the constructor, so the port is known before
    // start(). The server is then moved to the agent's thread so that run() can use it.
    explicit FastAgent(const QList<QByteArray> &blocks) : blocks(blocks)
    {
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        server.moveToThread(this);
    }
    int port = 0;

protected:
    void run() override
    {
        // The agent serves a single client; if none connects within 30 s, it returns without
        // sending anything.
        if (!server.waitForNewConnection(30000))
            return;
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        // Detaching the socket from the server leaves the unique_ptr as its only owner.
        peer->setParent(nullptr);
        for (int i = 0; i < blocks.size(); ++i) {
            peer->write(blocks.at(i));
            // The write buffer is drained before the next block, so each block goes out whole.
            while (peer->bytesToWrite() > 0)
                peer->waitForBytesWritten(30000);
            // After each batch block the agent waits for one reply line before sending more. This
            // is the pacing the reader's "$batch:" answer releases; header and "$bye:" blocks get
            // no wait.
            const bool block = blocks.at(i).startsWith("$batch:");
            if (block) {
                while (!peer->canReadLine() && peer->waitForReadyRead(30000)) {
                }
                peer->readLine();
            }
        }
        // After "$bye:" the agent keeps reading until the peer disconnects or stays silent for 30
        // s, so the client closes first.
        while (peer->state() == QAbstractSocket::ConnectedState && peer->waitForReadyRead(30000))
            peer->readAll();
    }

private:
    QList<QByteArray> blocks;
    QTcpServer server;
};

// Shows a failure on the console instead of in a box.
class ConsoleForm : public ProgressForm
{
    Q_OBJECT
public:
    ConsoleForm() : ProgressForm(QString(), nullptr) {}
    QString error;
private slots:
    void errorOccurred(QString err) { error = err; }
};

// Answers every address request with the loopback address and does nothing else.
class LocalConnector : public IAndroidConnector
{
public:
    void prepareAgent() override {}
    QString startBackup(int) override { return QStringLiteral("127.0.0.1"); }
    QString startRestore(int) override { return QStringLiteral("127.0.0.1"); }
    QString deviceLog() override { return QString(); }
};

// The reader as first designed: one read call per byte.
QString readLineBytewise(QIODevice *device)
{
    // Appends each byte as a Latin-1 character, drops '\r', and returns at '\n' without the
    // newline. If no byte arrives within 30 s, it throws.
    QString line;
    for (;;) {
        char c;
        if (device->read(&c, 1) == 1) {
            if (c == '\n')
                return line;
            if (c != '\r')
                line.append(QLatin1Char(c));
            continue;
        }
        if (!device->waitForReadyRead(30000))
            throw std::runtime_error("closed");
    }
}

// Reads VmHWM from /proc/self/status. For a line "VmHWM:   123456 kB", mid(6) and trimmed give
// "123456 kB", and the first word gives 123456. Returns -1 when the file can't be opened or has no
// such line.
qint64 peakMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

class BenchAndroidReadIn : public QObject
{
    Q_OBJECT
private slots:
    // The conversation is built once and shared by both benchmarks.
    void initTestCase() { blocks = agentBlocks(); }
    void readIn();
    void lineReader_data();
    void lineReader();
    void cleanupTestCase() { qInfo("peak memory (VmHWM): %lld kB", peakMemoryKb()); }

private:
    QList<QByteArray> blocks;
};

void BenchAndroidReadIn::readIn()
{
    qint64 bytes = 0;
    for (const QByteArray &b : blocks)
        bytes += b.size();
    qInfo("%d contacts, %lld bytes on the wire", kContacts, bytes);
    QTemporaryDir dir;
    // The GUI thread pumps events every 5 ms while the restore thread runs, so queued reports
    // reach the form. One last processEvents after the agent ends delivers a late error before
    // form.error is checked.
    QBENCHMARK_ONCE {
        AndroidContactsDb db(dir.filePath(QStringLiteral("phone")), PAndroidConnector(new LocalConnector));
        db.create();
        FastAgent agent(blocks);
        agent.start();
        ConsoleForm form;
        SyncRestoreThread thread(&db, agent.port, &form);
        QElapsedTimer timer;
        timer.start();
        thread.start();
        while (!thread.wait(5))
            QCoreApplication::processEvents();
        qInfo("read-in wall time: %lld ms, peak memory so far (VmHWM): %lld kB", timer.elapsed(),
              peakMemoryKb());
        agent.wait();
        QCoreApplication::processEvents();
        QCOMPARE(form.error, QString());
        QCOMPARE(db.contacts(0, QString()).size(), kContacts);
    }
}

// Both rows run the same conversation and differ only in the line reader.
void BenchAndroidReadIn::lineReader_data()
{
    QTest::addColumn<bool>("bytewise");
    QTest::newRow("buffered pieces") << false;
    QTest::newRow("byte per read") << true;
}

void BenchAndroidReadIn::lineReader()
{
    QFETCH(bool, bytewise);
    QBENCHMARK_ONCE {
        FastAgent agent(blocks);
        agent.start();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, agent.port);
        QVERIFY(socket.waitForConnected(5000));
        int lines = 0;
        for (;;) {
            // A failed bytewise read throws, which aborts this row.
            const QString line = bytewise ? readLineBytewise(&socket) : simpleprotocol::readLine(&socket, 30000);
            ++lines;
            // Answering "$end:" releases the agent's wait for a reply line; without it each block
            // would stall for the agent's 30 s timeout.
            if (line.startsWith(QLatin1String("$end:")))
                simpleprotocol::sendCommand(&socket, QStringLiteral("$batch:"), QString(), true);
            else if (line.startsWith(QLatin1String("$bye:")))
                break;
        }
        socket.disconnectFromHost();
        agent.wait();
        QVERIFY(lines > kContacts * 8);
    }
}

// QTEST_MAIN creates the application object and runs every private slot.
QTEST_MAIN(BenchAndroidReadIn)
#include "BenchAndroidReadIn.moc"
