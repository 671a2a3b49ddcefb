#pragma once

#include "SimpleProtocol.h"

#include <QList>
#include <QString>

#include <memory>

class IAndroidConnector;
class QTcpSocket;

// The computer's side of one conversation with an agent started in receiving mode: blocks of
// change lines out, one "$batch:" answer with id mappings back. Every wait is bounded by the
// idle limit and ends early when the cancel check says so (throwing simpleprotocol::Cancelled).
// Made and used by one worker thread; the socket belongs to that thread.
class RestoreConnection
{
public:
    RestoreConnection(int idleLimitMsecs, simpleprotocol::CancelCheck cancelled);
    ~RestoreConnection();

    // Starts the agent through the connector and connects to it within 15 seconds; throws the
    // connector's error or "IDS_ANDROID_CONNECT_FAIL%0:%1".
    void open(IAndroidConnector &connector, int port);

    void beginBlock();
    // One line of a block, buffered until the block ends.
    void sendLine(const QString &command, const QString &content);
    // Ends the block and returns once every byte of it is handed to the connection.
    void endBlock();

    // The agent's answer to the last block, which must start with "$batch:"; its mappings, in
    // order. answerLine receives the line as read.
    QList<simpleprotocol::IdMapping> readAnswer(QString *answerLine = nullptr);

    // The error for an answer that is not what the block asked for; quotes a cut-down line.
    static std::runtime_error invalidAnswer(const QString &line);

private:
    void drain();

    int idleLimitMsecs;
    simpleprotocol::CancelCheck cancelled;
    std::unique_ptr<QTcpSocket> socket;
};
