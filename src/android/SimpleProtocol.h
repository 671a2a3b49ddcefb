#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <stdexcept>

class QIODevice;

// The computer's side of the line protocol spoken with the phone agent: newline-terminated
// Latin-1 lines made of a command word ("$ent:") and its content. Every function blocks the
// calling thread and works on one connected socket used by that thread alone.
namespace simpleprotocol {

// A connection failure, a failed write, an empty line or a peer that stayed silent too long.
class SocketDataTransferException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    ~SocketDataTransferException() override;
};

// The peer's "$error:" text.
class RemoteException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    ~RemoteException() override;
};

// Sends "$error:" with the message to the peer on construction.
class LocalException : public std::runtime_error
{
public:
    LocalException(QIODevice *peer, const QString &message);
    ~LocalException() override;
};

// Thrown out of a wait when the cancel check says so. Deliberately not a std::exception: a
// cancel is no failure and must not be reported as one by the catch-alls of the workers.
struct Cancelled
{
};

using CancelCheck = std::function<bool()>;

// Longest pause between two bytes from the agent before a read gives up; a phone sends its
// next block within seconds, so a minute of silence means it is gone.
constexpr int kAgentIdleLimitMsecs = 60000;

// Reads the next line without its line feed and without any carriage return. The wait is cut
// in short slices: it throws Cancelled as soon as cancelled() is true, and
// SocketDataTransferException when the connection ends or nothing arrived for msecs
// milliseconds (-1: no limit). A partial line is lost on failure.
QString readLine(QIODevice *device, int msecs, const CancelCheck &cancelled = {});
// readLine, then: an empty line throws "Null command.", a "$error:" line throws RemoteException.
QString readCommand(QIODevice *device, int msecs, const CancelCheck &cancelled = {});
void writeText(QIODevice *device, const QString &text);
void sendCommand(QIODevice *device, const QString &command, const QString &content, bool flush);
void sendContentLine(QIODevice *device, const QString &content, bool flush);

// One old-to-new id mapping of the agent's answer to a block of changes.
struct IdMapping
{
    QString oldContactId; // second number of the old id, without sign
    QString oldDataId;    // fourth number of the old id, without sign
    QString newId;        // the whole new id
};

// The mappings of a "$batch:" answer's content, in order.
QList<IdMapping> parseIdMappings(const QString &content);

} // namespace simpleprotocol
