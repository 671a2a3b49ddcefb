#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <stdexcept>

class QIODevice;
class QTcpSocket;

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

// Longest wait for a TCP connection to a phone (the transfer port and the Wi-Fi control port).
constexpr int kConnectMsecs = 15000;

// Longest pause between two bytes from the agent before a read gives up; a phone sends its
// next block within seconds, so a minute of silence means it is gone.
constexpr int kAgentIdleLimitMsecs = 60000;
// Longest time one line may take in all, however steadily its bytes trickle in: the largest
// line (an entity with a photo) crosses a slow network in well under a minute.
constexpr int kAgentLineDeadlineMsecs = 300000;
// Longest line the agent may send; its largest, an entity with a photo, is far below.
constexpr qint64 kMaxLineBytes = 16 * 1024 * 1024;

// Reads the next line without its line feed and without any carriage return. The wait is cut
// in short slices: it throws Cancelled as soon as cancelled() is true, and
// SocketDataTransferException when the connection ends, nothing arrived for msecs
// milliseconds (-1: no limit), the line did not end within kAgentLineDeadlineMsecs, or it grew
// beyond kMaxLineBytes. A partial line is lost on failure.
QString readLine(QIODevice *device, int msecs, const CancelCheck &cancelled = {});
// The same with the whole line's deadline given: totalMsecs milliseconds from the call.
QString readLine(QIODevice *device, int msecs, const CancelCheck &cancelled, int totalMsecs);
// readLine, then: an empty line throws "Null command.", a "$error:" line throws RemoteException.
QString readCommand(QIODevice *device, int msecs, const CancelCheck &cancelled = {});
QString readCommand(QIODevice *device, int msecs, const CancelCheck &cancelled, int totalMsecs);
void writeText(QIODevice *device, const QString &text);
void sendCommand(QIODevice *device, const QString &command, const QString &content, bool flush);
void sendContentLine(QIODevice *device, const QString &content, bool flush);

// Sleeps secs seconds, the way a phone is given time to start listening, in short slices:
// throws Cancelled as soon as cancelled() is true.
void pauseSeconds(int secs, const CancelCheck &cancelled);
// Connects socket (made by the calling thread, which must have an event dispatcher, as every
// QThread has) to host and port within msecs milliseconds. True once connected; false when
// the connection failed or did not come in time, with the reason in *error. Throws Cancelled
// as soon as cancelled() is true, the attempt abandoned.
bool connectWithin(QTcpSocket &socket, const QString &host, quint16 port, int msecs,
                   const CancelCheck &cancelled, QString *error = nullptr);
// connectWithin for the agent's transfer port, within kConnectMsecs; a failure throws
// std::runtime_error "IDS_ANDROID_CONNECT_FAIL%0:%1" with host and port.
void connectToAgent(QTcpSocket &socket, const QString &host, int port, const CancelCheck &cancelled);

// One old-to-new id mapping of the agent's answer to a block of changes.
struct IdMapping
{
    QString oldId;        // the whole old id, as sent
    QString oldContactId; // second number of the old id, without sign
    QString oldDataId;    // fourth number of the old id, without sign
    QString newId;        // the whole new id
};

// The mappings of a "$batch:" answer's content, in order.
QList<IdMapping> parseIdMappings(const QString &content);

} // namespace simpleprotocol
