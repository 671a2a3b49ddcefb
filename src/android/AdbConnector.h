#pragma once

#include "AdbClient.h"
#include "IAndroidConnector.h"

#include <QThread>

// Reaches a phone on USB through adb: installs the agent from the program's resources when the
// phone lacks it, forwards the transfer port and starts the agent by a broadcast.
// The QThread base is there only for its blocking sleep; the thread is never started.
class AdbConnector : public IAndroidConnector, public QThread
{
public:
    explicit AdbConnector(const QString &serial);
    ~AdbConnector() override;

    void prepareAgent() override;
    QString startBackup(int port) override;
    QString startRestore(int port) override;
    QString deviceLog() override;
    void setCancelCheck(simpleprotocol::CancelCheck check) override;

    // Seams for tests: where the agent package is read from, and the pauses (in seconds) that a
    // real phone needs after a start request and after an install.
    void setAgentPackagePath(const QString &path);
    void setPauses(int afterStartSecs, int afterInstallSecs);

    static const char *const agentPackageName;
    static const char *const agentPackageResource;

private:
    QString start(int port, const QString &mode);

    AdbClient adb;
    QString serial;
    QString packagePath;
    int afterStartSecs = 3;
    int afterInstallSecs = 5;
};
