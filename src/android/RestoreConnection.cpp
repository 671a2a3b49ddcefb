#include "RestoreConnection.h"

#include "IAndroidConnector.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <stdexcept>

namespace {

const int kSliceMsecs = 100;
// An answer line carries one mapping per inserted row; an error box quotes only its start.
const int kQuotedAnswerChars = 120;

QString connectionError(QTcpSocket *socket)
{
    const QString text = socket->errorString();
    return socket->error() == QAbstractSocket::UnknownSocketError
        ? QCoreApplication::translate("QAbstractSocket", "The remote host closed the connection")
        : text;
}

} // namespace

RestoreConnection::RestoreConnection(int idleLimitMsecs, simpleprotocol::CancelCheck cancelled)
    : idleLimitMsecs(idleLimitMsecs), cancelled(std::move(cancelled))
{
}

RestoreConnection::~RestoreConnection() = default;

void RestoreConnection::open(IAndroidConnector &connector, int port)
{
    ConnectorCancelScope cancelScope(connector, cancelled);
    const QString host = connector.startRestore(port);
    socket = std::make_unique<QTcpSocket>();
    simpleprotocol::connectToAgent(*socket, host, port, cancelled);
}

void RestoreConnection::beginBlock()
{
    // Written here and pushed out by drain: the protocol layer's flush counts a full socket
    // buffer as a failure, which a large block of deletions can meet on a slow link.
    simpleprotocol::sendCommand(socket.get(), QStringLiteral("$batch:"), QString(), false);
    drain();
}

void RestoreConnection::sendLine(const QString &command, const QString &content)
{
    simpleprotocol::sendCommand(socket.get(), command, content, false);
}

void RestoreConnection::endBlock()
{
    simpleprotocol::sendCommand(socket.get(), QStringLiteral("$end:"), QString(), false);
    drain();
}

void RestoreConnection::drain()
{
    QElapsedTimer idle;
    idle.start();
    while (socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState) {
        if (cancelled && cancelled())
            throw simpleprotocol::Cancelled();
        const qint64 before = socket->bytesToWrite();
        socket->waitForBytesWritten(kSliceMsecs);
        if (socket->bytesToWrite() < before) {
            idle.restart();
        } else if (idle.elapsed() > idleLimitMsecs) {
            throw simpleprotocol::SocketDataTransferException(
                QCoreApplication::translate("simpleprotocol", "IDS_AGENT_SILENT_%1")
                    .arg((idleLimitMsecs + 999) / 1000)
                    .toStdString());
        }
    }
    // A write that failed aborts the socket and drops what was left: the block is incomplete.
    if (socket->state() != QAbstractSocket::ConnectedState)
        throw simpleprotocol::SocketDataTransferException(connectionError(socket.get()).toStdString());
}

QList<simpleprotocol::IdMapping> RestoreConnection::readAnswer(QString *answerLine)
{
    const QString line = simpleprotocol::readCommand(socket.get(), idleLimitMsecs, cancelled);
    const QLatin1String batchWord("$batch:");
    if (!line.startsWith(batchWord))
        throw invalidAnswer(line);
    qDebug("Android Sync, %s", line.toLocal8Bit().constData());
    if (answerLine)
        *answerLine = line;
    return simpleprotocol::parseIdMappings(line.mid(batchWord.size()));
}

std::runtime_error RestoreConnection::invalidAnswer(const QString &line)
{
    QString quoted = line;
    if (quoted.size() > kQuotedAnswerChars) {
        quoted.truncate(kQuotedAnswerChars);
        quoted += QStringLiteral("...");
    }
    return std::runtime_error(
        QStringLiteral("receive $batch: command error, invalid command:%1").arg(quoted).toStdString());
}
