/*
 * Turns a worker's blocks of change lines into one conversation with an agent in receiving mode.
 * open starts the agent through the connector and connects the socket. Each block then runs
 * beginBlock, any number of sendLine calls, endBlock and readAnswer, in that order. sendLine
 * records the ids sent for insertion, and readAnswer checks the agent's id mappings against that
 * record, so the list is reset at the start of every block. Every wait checks the cancel request
 * between short slices.
 */
#include "RestoreConnection.h"

#include "AndroidEntityCodec.h"
#include "IAndroidConnector.h"
#include "QuotedText.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QTcpSocket>

#include <stdexcept>

namespace {

// drain waits in slices of this length, so a cancel request is seen between two of them.
const int kSliceMsecs = 100;
// An answer line carries one mapping per inserted row; an error box quotes only its start.
const int kQuotedAnswerChars = 120;

QString connectionError(QTcpSocket *socket)
{
    const QString text = socket->errorString();
    // A socket aborted with no specific error recorded is reported as a peer that closed the
    // connection, not with the socket's generic text.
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
    // The cancel check is lent to the connector only while startRestore runs. It is cleared on
    // return or throw, so the connector holds no check tied to this worker afterwards.
    ConnectorCancelScope cancelScope(connector, cancelled);
    const QString host = connector.startRestore(port);
    // The socket is created in the calling thread, so it belongs to that thread; a second open
    // replaces the previous socket.
    socket = std::make_unique<QTcpSocket>();
    simpleprotocol::connectToAgent(*socket, host, port, cancelled);
}

void RestoreConnection::beginBlock()
{
    // Emptied first, so readAnswer checks the answer against this block's insertions only.
    inserts.clear();
    // Written here and pushed out by drain: the protocol layer's flush counts a full socket
    // buffer as a failure, which a large block of deletions can meet on a slow link.
    simpleprotocol::sendCommand(socket.get(), QStringLiteral("$batch:"), QString(), false);
    drain();
}

void RestoreConnection::sendLine(const QString &command, const QString &content, const QString &owner)
{
    if (command == QLatin1String("$ent:")) {
        const QString id = content.section(QLatin1Char(','), 0, 0);
        qint64 dataId = 0;
        // Only an id that parses and whose fourth number is 0 or below is recorded, once per line,
        // so the same id sent twice must be mapped twice. An id that does not parse is never
        // expected in the answer.
        if (parseEntityId(id, nullptr, nullptr, nullptr, &dataId) && dataId <= 0)
            inserts.append({id, owner});
    }
    // Not flushed: the line stays in the socket's buffer until endBlock drains it.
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
    // Ends when the buffer is empty or the socket is no longer connected; the state check after
    // the loop tells the two apart.
    while (socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState) {
        if (cancelled && cancelled())
            throw simpleprotocol::Cancelled();
        const qint64 before = socket->bytesToWrite();
        // Progress is judged by the shrinking buffer, not by the wait's return value. The idle
        // clock restarts on any progress, so only a stall longer than the idle limit throws. For
        // example, a limit of 1500 ms is reported as (1500 + 999) / 1000 = 2 seconds.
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

RestoreConnection::Answer RestoreConnection::readAnswer()
{
    Answer answer;
    answer.line = simpleprotocol::readCommand(socket.get(), idleLimitMsecs, cancelled);
    const QLatin1String batchWord("$batch:");
    if (!answer.line.startsWith(batchWord))
        throw invalidAnswer(answer.line);
    qDebug("Android Sync, %s", answer.line.toLocal8Bit().constData());
    answer.mappings = simpleprotocol::parseIdMappings(answer.line.mid(batchWord.size()));
    // An id that was not sent names some other row of the cache, whichever contact it belongs
    // to: applying it would tie that row to a phone row it is not.
    QHash<QString, int> open;
    // Counts how often each id was sent for insertion. For example, inserts A, A, B give A 2 and B
    // 1.
    for (const QPair<QString, QString> &insert : std::as_const(inserts))
        ++open[insert.first];
    for (const simpleprotocol::IdMapping &m : std::as_const(answer.mappings)) {
        // An id never sent starts at 0 here and throws at once, as does a third mapping of A.
        int &left = open[m.oldId];
        if (left <= 0) {
            throw std::runtime_error(QCoreApplication::translate("RestoreConnection", "IDS_AGENT_FOREIGN_ID_%1")
                                         .arg(quotedText(m.oldId))
                                         .toStdString());
        }
        --left;
    }
    // Whatever count is left is the number of that id's lines that got no new id. In order of
    // sending, each such line adds its owner once: with mappings A and A, only B's owner is
    // listed.
    for (const QPair<QString, QString> &insert : std::as_const(inserts)) {
        int &left = open[insert.first];
        if (left <= 0)
            continue;
        --left;
        if (!answer.notTakenBy.contains(insert.second))
            answer.notTakenBy.append(insert.second);
    }
    return answer;
}

std::runtime_error RestoreConnection::notTaken(const QStringList &names)
{
    QStringList quoted;
    // Each name is put in double quotes, then the joined list goes through quotedText as one text.
    for (const QString &name : names)
        quoted << QStringLiteral("\"%1\"").arg(name);
    return std::runtime_error(QCoreApplication::translate("RestoreConnection", "IDS_ANDROID_CONTACTS_NOT_SENT_%1")
                                  .arg(quotedText(quoted.join(QStringLiteral(", "))))
                                  .toStdString());
}

std::runtime_error RestoreConnection::invalidAnswer(const QString &line)
{
    QString quoted = line;
    // A line over 120 characters keeps its first 120, followed by "...".
    if (quoted.size() > kQuotedAnswerChars) {
        quoted.truncate(kQuotedAnswerChars);
        quoted += QStringLiteral("...");
    }
    return std::runtime_error(
        QStringLiteral("receive $batch: command error, invalid command:%1").arg(quoted).toStdString());
}
