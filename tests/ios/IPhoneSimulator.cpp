/*
 * Starts a Python script as a child process and talks to it in JSON, one object per line over its
 * stdin and stdout. start() has to succeed first. It launches the script with a socket path inside
 * the folder dir, waits for a "listening" event and then points USBMUXD_SOCKET_ADDRESS at that
 * socket. command() writes one request line and blocks until one reply line arrives; attach,
 * detach, setSwitches, readStore, messages and problems each build a request and pick one field
 * from the reply. The static helpers convert dates and bytes to and from objects tagged "$date" or
 * "$data".
 */
#include "IPhoneSimulator.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>

#ifndef TEST_SIM_DIR
#error "TEST_SIM_DIR must name the tests/sim folder"
#endif

IPhoneSimulator::IPhoneSimulator() = default;

IPhoneSimulator::~IPhoneSimulator()
{
    // stop() returns at once when no process is running, so destroying an object that was never
    // started is harmless.
    stop();
}

QString IPhoneSimulator::socketPath() const
{
    return dir.filePath(QStringLiteral("usbmuxd"));
}

QString IPhoneSimulator::storePath(const QString &udid) const
{
    return dir.filePath(udid + QStringLiteral(".json"));
}

bool IPhoneSimulator::start()
{
    if (!dir.isValid()) {
        error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        error = QStringLiteral("python3 not found");
        return false;
    }
    process.setProgram(python);
    process.setArguments({QStringLiteral(TEST_SIM_DIR "/iphone/iphone_sim.py"), QStringLiteral("--socket"),
                          socketPath()});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    // The process gets 10 seconds to start and then 15 seconds to report that it is listening.
    if (!process.waitForStarted(10000)) {
        error = process.errorString();
        return false;
    }
    // On a timeout or an early exit, readLine returns an object with no "event" key, so this check
    // fails and the process is stopped.
    const QJsonObject hello = readLine(15000);
    if (hello.value(QStringLiteral("event")).toString() != QLatin1String("listening")) {
        error = QStringLiteral("simulator did not start listening");
        stop();
        return false;
    }
    // libusbmuxd reads this on every connection.
    qputenv("USBMUXD_SOCKET_ADDRESS", QByteArrayLiteral("UNIX:") + QFile::encodeName(socketPath()));
    return true;
}

void IPhoneSimulator::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // The script is asked to quit and sees end of input. If it has not exited after 5 seconds it
    // is killed, and the code waits up to 5 more seconds.
    process.write("{\"cmd\": \"quit\"}\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Waits until a whole line is buffered. If the process has exited or the deadline has passed, it
// returns an error object with "ok" false. Reply text that is not a JSON object gives an empty
// object.
QJsonObject IPhoneSimulator::readLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!process.canReadLine()) {
        if (process.state() == QProcess::NotRunning || deadline.hasExpired())
            return QJsonObject{{QStringLiteral("ok"), false},
                               {QStringLiteral("error"), QStringLiteral("no answer from the simulator")}};
        // Waits at least 1 ms, so a deadline that is almost spent still waits a little instead of
        // passing 0.
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return QJsonDocument::fromJson(process.readLine()).object();
}

QJsonObject IPhoneSimulator::command(const QJsonObject &cmd)
{
    // Compact output keeps the request on one line, as the line-based exchange needs.
    process.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
    process.waitForBytesWritten(5000);
    return readLine(15000);
}

// Writes the records and next_id as a JSON file at the path attach later sends as "store"; if the
// file cannot be opened, nothing is written and nothing is reported.
void IPhoneSimulator::seedStore(const QString &udid, const QJsonObject &records, qint64 nextId)
{
    QFile file(storePath(udid));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("records"), records},
                                             {QStringLiteral("next_id"), nextId}})
                       .toJson());
}

// Returns the reply's "ok" flag, which is also false when no reply arrives in time.
bool IPhoneSimulator::attach(const QString &udid, const QString &name, const QJsonObject &switches)
{
    return command({{QStringLiteral("cmd"), QStringLiteral("attach")},
                    {QStringLiteral("udid"), udid},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("store"), storePath(udid)},
                    {QStringLiteral("switches"), switches}})
        .value(QStringLiteral("ok"))
        .toBool();
}

bool IPhoneSimulator::detach(const QString &udid)
{
    return command({{QStringLiteral("cmd"), QStringLiteral("detach")}, {QStringLiteral("udid"), udid}})
        .value(QStringLiteral("ok"))
        .toBool();
}

bool IPhoneSimulator::setSwitches(const QString &udid, const QJsonObject &switches)
{
    return command({{QStringLiteral("cmd"), QStringLiteral("set")},
                    {QStringLiteral("udid"), udid},
                    {QStringLiteral("switches"), switches}})
        .value(QStringLiteral("ok"))
        .toBool();
}

QJsonObject IPhoneSimulator::readStore(const QString &udid)
{
    return command({{QStringLiteral("cmd"), QStringLiteral("store")}, {QStringLiteral("udid"), udid}})
        .value(QStringLiteral("records"))
        .toObject();
}

QJsonArray IPhoneSimulator::messages(const QString &udid)
{
    return command({{QStringLiteral("cmd"), QStringLiteral("log")}, {QStringLiteral("udid"), udid}})
        .value(QStringLiteral("messages"))
        .toArray();
}

// Sends the same "log" request as messages() but reads the "problems" key, so each call costs a
// separate round trip.
QJsonArray IPhoneSimulator::problems(const QString &udid)
{
    return command({{QStringLiteral("cmd"), QStringLiteral("log")}, {QStringLiteral("udid"), udid}})
        .value(QStringLiteral("problems"))
        .toArray();
}

QJsonObject IPhoneSimulator::date(const QDateTime &dt)
{
    // Always converted to UTC with milliseconds before being written.
    return QJsonObject{{QStringLiteral("$date"), dt.toUTC().toString(Qt::ISODateWithMs)}};
}

QJsonObject IPhoneSimulator::data(const QByteArray &bytes)
{
    return QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(bytes.toBase64())}};
}

QDateTime IPhoneSimulator::toDate(const QJsonValue &value)
{
    // A missing or malformed "$date" gives an invalid QDateTime.
    return QDateTime::fromString(value.toObject().value(QStringLiteral("$date")).toString(), Qt::ISODateWithMs);
}

QByteArray IPhoneSimulator::toData(const QJsonValue &value)
{
    return QByteArray::fromBase64(value.toObject().value(QStringLiteral("$data")).toString().toLatin1());
}
