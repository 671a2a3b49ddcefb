#include "AdbConnector.h"

#include "AppDataDir.h"

#include <QCoreApplication>
#include <QFile>

#include <stdexcept>

const char *const AdbConnector::agentPackageName = "com.kelvorn.tallowin";
const char *const AdbConnector::agentPackageResource = ":res/com.kelvorn.tallowin.apk";

AdbConnector::AdbConnector(const QString &serial)
    : QThread(nullptr), serial(serial), packagePath(QLatin1String(agentPackageResource))
{
}

AdbConnector::~AdbConnector() = default;

void AdbConnector::setAgentPackagePath(const QString &path)
{
    packagePath = path;
}

void AdbConnector::setPauses(int startSecs, int installSecs)
{
    afterStartSecs = startSecs;
    afterInstallSecs = installSecs;
}

void AdbConnector::setCancelCheck(simpleprotocol::CancelCheck check)
{
    adb.setCancelCheck(check);
    IAndroidConnector::setCancelCheck(std::move(check));
}

void AdbConnector::prepareAgent()
{
    const QString package = QLatin1String(agentPackageName);
    if (adb.installedPackages(serial).contains(package))
        return;
    // A build made without the agent's package cannot install it; say so rather than let adb
    // fail on a missing file.
    if (!QFile::exists(packagePath)) {
        throw std::runtime_error(
            QCoreApplication::translate("AdbConnector", "IDS_NO_AGENT_IN_BUILD").toStdString());
    }
    const QString copy = appDataDir().filePath(package);
    if (QFile::exists(copy))
        QFile::remove(copy);
    // A failed copy shows up as a failed install.
    QFile::copy(packagePath, copy);
    // A copy of a resource is read-only; the next deployment must be able to remove it.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    adb.install(serial, copy);
    simpleprotocol::pauseSeconds(afterInstallSecs, cancelCheck);
}

QString AdbConnector::start(int port, const QString &mode)
{
    adb.forward(serial, port, port);
    adb.am(serial, QStringLiteral("broadcast"),
           QLatin1String(agentPackageName) + QLatin1String("/.AdbSyncBroadcastReceiver"), QString(),
           QStringLiteral("sync://%1:%2/").arg(mode).arg(port), QStringList(), QString());
    // Lets the agent open its listening socket.
    simpleprotocol::pauseSeconds(afterStartSecs, cancelCheck);
    return QStringLiteral("127.0.0.1");
}

QString AdbConnector::startBackup(int port)
{
    return start(port, QStringLiteral("backup"));
}

QString AdbConnector::startRestore(int port)
{
    return start(port, QStringLiteral("restore"));
}

QString AdbConnector::deviceLog()
{
    return adb.logcat(serial);
}
