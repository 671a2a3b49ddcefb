#pragma once

#include "SimpleProtocol.h"

#include <QSharedPointer>
#include <QString>

// How a phone's agent is reached: over adb on USB or straight over Wi-Fi. Made in the GUI thread,
// then called by one worker thread at a time. Every operation throws std::exception on failure.
class IAndroidConnector
{
public:
    virtual ~IAndroidConnector() = default;
    // Makes sure the agent is installed on the phone; may block for seconds.
    virtual void prepareAgent() = 0;
    // Makes the agent listen on port in sending mode; returns the host to connect to.
    virtual QString startBackup(int port) = 0;
    // The same in receiving mode.
    virtual QString startRestore(int port) = 0;
    virtual QString deviceLog() = 0;

    // The cancel request of the worker that uses the connector now: the blocking steps (adb
    // runs, pauses, connection attempts) end with simpleprotocol::Cancelled once it says so.
    // Set for one worker's use only (ConnectorCancelScope), empty otherwise.
    virtual void setCancelCheck(simpleprotocol::CancelCheck check) { cancelCheck = std::move(check); }

protected:
    simpleprotocol::CancelCheck cancelCheck;
};

using PAndroidConnector = QSharedPointer<IAndroidConnector>;

// Hands a worker's cancel request to a connector for the scope's length: the connector outlives
// the worker (its phone's node keeps it), the worker's cancel request does not.
class ConnectorCancelScope
{
public:
    ConnectorCancelScope(IAndroidConnector &connector, simpleprotocol::CancelCheck check)
        : connector(connector)
    {
        connector.setCancelCheck(std::move(check));
    }
    ~ConnectorCancelScope() { connector.setCancelCheck({}); }
    ConnectorCancelScope(const ConnectorCancelScope &) = delete;
    ConnectorCancelScope &operator=(const ConnectorCancelScope &) = delete;

private:
    IAndroidConnector &connector;
};
