#pragma once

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
};

using PAndroidConnector = QSharedPointer<IAndroidConnector>;
