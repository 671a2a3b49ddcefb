#include "SimpleProtocol.h"

#include "AndroidEntityCodec.h"
#include "QuotedText.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIODevice>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace simpleprotocol {

SocketDataTransferException::~SocketDataTransferException() = default;
RemoteException::~RemoteException() = default;
LocalException::~LocalException() = default;

namespace {

// Short enough that a cancel is seen at once, long enough not to spin.
const int kSliceMsecs = 100;

QString errorText(QIODevice *device)
{
    return device->errorString();
}

bool connectionGone(QIODevice *device)
{
    if (auto socket = qobject_cast<QAbstractSocket *>(device))
        return socket->state() != QAbstractSocket::ConnectedState
            || socket->error() != QAbstractSocket::SocketTimeoutError;
    // A device that is no socket has nothing more to come once its buffer is empty.
    return true;
}

// The wait slice shortened to what is left of a limit (-1: none); a limit that has run out
// throws its catalogue text with the limit in seconds.
int sliceWithin(int slice, int limitMsecs, const QElapsedTimer &timer, const char *textKey)
{
    if (limitMsecs < 0)
        return slice;
    const qint64 left = limitMsecs - timer.elapsed();
    if (left <= 0) {
        throw SocketDataTransferException(QCoreApplication::translate("simpleprotocol", textKey)
                                              .arg((limitMsecs + 999) / 1000)
                                              .toStdString());
    }
    return int(qMin<qint64>(slice, left));
}

} // namespace

LocalException::LocalException(QIODevice *peer, const QString &message)
    : std::runtime_error(message.toStdString())
{
    sendCommand(peer, QStringLiteral("$error:"), QString::fromLatin1(message.toUtf8().toBase64()),
                true);
}

QString readLine(QIODevice *device, int msecs, const CancelCheck &cancelled)
{
    return readLine(device, msecs, cancelled, kAgentLineDeadlineMsecs);
}

QString readLine(QIODevice *device, int msecs, const CancelCheck &cancelled, int totalMsecs)
{
    // Takes whatever the socket has buffered up to the line feed at once rather than a byte per
    // call: the same bytes are consumed, an entity line with a photo is tens of kilobytes. A
    // piece never takes more than the line may still grow (plus its line end).
    QByteArray line;
    QElapsedTimer idle;
    idle.start();
    QElapsedTimer total;
    total.start();
    for (;;) {
        if (device->bytesAvailable() > 0) {
            // readLine(n) allocates n bytes and returns at most n - 1.
            const qint64 room = qMin(device->bytesAvailable(), kMaxLineBytes + 2 - line.size());
            const QByteArray piece = device->readLine(room + 1);
            if (!piece.isEmpty()) {
                idle.restart();
                line += piece;
                const bool ended = line.endsWith('\n');
                // The cap is on the content: a line end of CR and LF does not count.
                if (line.size() - (ended ? 1 : 0) - (line.endsWith(ended ? "\r\n" : "\r") ? 1 : 0)
                    > kMaxLineBytes) {
                    throw SocketDataTransferException(
                        QCoreApplication::translate("simpleprotocol", "IDS_AGENT_LINE_TOO_LONG_%1")
                            .arg(kMaxLineBytes / (1024 * 1024))
                            .toStdString());
                }
                if (ended) {
                    line.chop(1);
                    line.replace('\r', QByteArray());
                    return QString::fromLatin1(line);
                }
                continue;
            }
        }
        if (cancelled && cancelled())
            throw Cancelled();
        int slice = sliceWithin(kSliceMsecs, msecs, idle, "IDS_AGENT_SILENT_%1");
        slice = sliceWithin(slice, totalMsecs, total, "IDS_AGENT_TOO_SLOW_%1");
        if (!device->waitForReadyRead(slice) && device->bytesAvailable() <= 0
            && connectionGone(device))
            throw SocketDataTransferException(errorText(device).toStdString());
    }
}

QString readCommand(QIODevice *device, int msecs, const CancelCheck &cancelled)
{
    return readCommand(device, msecs, cancelled, kAgentLineDeadlineMsecs);
}

QString readCommand(QIODevice *device, int msecs, const CancelCheck &cancelled, int totalMsecs)
{
    const QString line = readLine(device, msecs, cancelled, totalMsecs);
    if (line.isEmpty())
        throw SocketDataTransferException("Null command.");
    const QLatin1String error("$error:");
    if (line.startsWith(error))
        throw RemoteException(quotedText(decodeBase64Text(line.mid(error.size()))).toStdString());
    return line;
}

void writeText(QIODevice *device, const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    if (device->write(bytes) != bytes.size())
        throw SocketDataTransferException(errorText(device).toStdString());
}

void sendCommand(QIODevice *device, const QString &command, const QString &content, bool flush)
{
    if (!command.isEmpty())
        writeText(device, command);
    writeText(device, content);
    writeText(device, QStringLiteral("\n"));
    if (!flush)
        return;
    if (auto socket = qobject_cast<QAbstractSocket *>(device)) {
        if (!socket->flush())
            throw SocketDataTransferException(errorText(device).toStdString());
    }
}

void sendContentLine(QIODevice *device, const QString &content, bool flush)
{
    sendCommand(device, QString(), content, flush);
}

void pauseSeconds(int secs, const CancelCheck &cancelled)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 total = qint64(secs) * 1000;
    for (;;) {
        if (cancelled && cancelled())
            throw Cancelled();
        const qint64 left = total - clock.elapsed();
        if (left <= 0)
            return;
        QThread::msleep(quint64(qMin<qint64>(left, kSliceMsecs)));
    }
}

bool connectWithin(QTcpSocket &socket, const QString &host, quint16 port, int msecs,
                   const CancelCheck &cancelled, QString *error)
{
    if (cancelled && cancelled())
        throw Cancelled();
    // A timed-out waitForConnected abandons the attempt, so the wait cannot be cut into
    // slices that look at the cancel request; a local event loop can.
    socket.connectToHost(host, port, QIODevice::ReadWrite);
    auto settled = [&socket] {
        return socket.state() == QAbstractSocket::ConnectedState
            || socket.state() == QAbstractSocket::UnconnectedState;
    };
    bool stopped = false;
    bool timedOut = false;
    if (!settled()) {
        QEventLoop loop;
        QTimer tick;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&socket, &QAbstractSocket::stateChanged, &loop, [&] {
            if (settled())
                loop.quit();
        });
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (cancelled && cancelled())
                stopped = true;
            else if (clock.elapsed() >= msecs)
                timedOut = true;
            else
                return;
            loop.quit();
        });
        tick.start(kSliceMsecs);
        loop.exec();
    }
    if (socket.state() == QAbstractSocket::ConnectedState)
        return true;
    if (error) {
        *error = timedOut ? QCoreApplication::translate("QAbstractSocket", "Socket operation timed out")
                          : socket.errorString();
    }
    socket.abort();
    if (stopped)
        throw Cancelled();
    return false;
}

void connectToAgent(QTcpSocket &socket, const QString &host, int port, const CancelCheck &cancelled)
{
    if (!connectWithin(socket, host, quint16(port), kConnectMsecs, cancelled)) {
        throw std::runtime_error(
            QObject::tr("IDS_ANDROID_CONNECT_FAIL%0:%1").arg(host).arg(port).toStdString());
    }
}

QList<IdMapping> parseIdMappings(const QString &content)
{
    static const QRegularExpression pattern(QStringLiteral(
        "(\\-?\\d+/\\-?(\\d+)/\\-?\\d+/\\-?(\\d+))=>(\\-?\\d+/\\-?\\d+/\\-?\\d+/\\-?\\d+)"));
    QList<IdMapping> mappings;
    auto it = pattern.globalMatch(content);
    while (it.hasNext()) {
        const auto match = it.next();
        mappings.append({match.captured(1), match.captured(2), match.captured(3), match.captured(4)});
    }
    return mappings;
}

} // namespace simpleprotocol
