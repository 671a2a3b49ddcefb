#pragma once

#include "IAndroidConnector.h"

#include <QThread>

#include <exception>

// Nothing accepted a connection on the phone's control port in time.
class WifiServiceTimeoutException : public std::exception
{
public:
    const char *what() const noexcept override;
};

// Reaches a phone on the local network whose agent the user started by hand: one short control
// connection to port 48888 per request asks the agent to listen on a transfer port.
// The QThread base is there only for its blocking sleep; the thread is never started.
class AndroidWifiConnector : public IAndroidConnector, public QThread
{
public:
    AndroidWifiConnector();
    ~AndroidWifiConnector() override;

    // Identifies the phone at ip (GUI thread, once). Throws WifiServiceTimeoutException when the
    // control port does not accept in time, and simpleprotocol's exceptions when the answer
    // fails or is not a "hello:" with a usable id.
    void connectToPhone(const QString &ip);

    void prepareAgent() override;
    QString startBackup(int port) override;
    QString startRestore(int port) override;
    QString deviceLog() override;

    // Seam for tests: the pause (in seconds) that a real phone needs after a start request.
    void setPause(int afterStartSecs);

    static const int controlPort = 48888;

    QString phoneAddress;
    QString phoneId;

private:
    QString start(int port, const QString &mode);

    int afterStartSecs = 3;
};
