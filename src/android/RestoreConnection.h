#pragma once

#include "SimpleProtocol.h"

#include <QList>
#include <QPair>
#include <QStringList>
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
    // One line of a block, buffered until the block ends. owner names the contact the line is
    // for, as the user knows it, for the report of what the phone did not take.
    void sendLine(const QString &command, const QString &content, const QString &owner = QString());
    // Ends the block and returns once every byte of it is handed to the connection.
    void endBlock();

    // The agent's answer to the last block, checked against the block: the phone inserts each
    // "$ent:" line whose id has no data row yet (fourth number 0 or below) and gives it one new
    // id. An answer that does not start with "$batch:", or that maps an id the block did not
    // send for insertion (or maps one more often than it was sent), throws: nothing of such an
    // answer can be trusted. The owners of sent rows that got no new id are listed in
    // `notTakenBy`: the phone did not take those rows, or did not say where it put them.
    struct Answer
    {
        QString line;
        QList<simpleprotocol::IdMapping> mappings; // in the answer's order
        QStringList notTakenBy;                    // owners, each once, in the order sent
    };
    Answer readAnswer();

    // The error for an answer that is not what the block asked for; quotes a cut-down line.
    static std::runtime_error invalidAnswer(const QString &line);
    // The error for contacts the phone did not take (their names, as the user knows them).
    static std::runtime_error notTaken(const QStringList &names);

private:
    void drain();

    int idleLimitMsecs;
    simpleprotocol::CancelCheck cancelled;
    std::unique_ptr<QTcpSocket> socket;
    // The current block's insertions in order: the id sent and its owner.
    QList<QPair<QString, QString>> inserts;
};
