#include "AndroidWifiConnector.h"

#include "AppDataDir.h"
#include "SimpleProtocol.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <stdexcept>

namespace {

// The answer to "hello:" comes at once from a running agent. It is awaited in the GUI thread:
// the limit holds for the whole line, however slowly its bytes come.
const int kAnswerMsecs = 15000;

} // namespace

const char *WifiServiceTimeoutException::what() const noexcept
{
    return "WifiServiceTimeoutException";
}

AndroidWifiConnector::AndroidWifiConnector() : QThread(nullptr) {}

AndroidWifiConnector::~AndroidWifiConnector() = default;

void AndroidWifiConnector::setPause(int secs)
{
    afterStartSecs = secs;
}

void AndroidWifiConnector::connectToPhone(const QString &ip)
{
    phoneAddress = ip;
    QTcpSocket socket;
    socket.connectToHost(ip, controlPort, QIODevice::ReadWrite);
    if (!socket.waitForConnected(simpleprotocol::kConnectMsecs))
        throw WifiServiceTimeoutException();
    simpleprotocol::sendCommand(&socket, QStringLiteral("hello:"), QStringLiteral("//127.0.0.1"),
                                true);
    const QString answer = simpleprotocol::readCommand(&socket, kAnswerMsecs, {}, kAnswerMsecs);
    // The id is the agent's to choose (a MAC address, a serial...): it is taken whole from the
    // seventh character on, and only the data folder's own rule for a file name applies, since
    // the id names the phone's cache file. A peer that does not greet as the agent is not one.
    const QLatin1String hello("hello:");
    const QString id = answer.mid(hello.size());
    if (!answer.startsWith(hello) || !isUsableDeviceId(id)) {
        throw simpleprotocol::SocketDataTransferException(
            QCoreApplication::translate("AndroidWifiConnector", "IDS_WIFI_BAD_HELLO").toStdString());
    }
    phoneId = id;
}

void AndroidWifiConnector::prepareAgent() {}

QString AndroidWifiConnector::start(int port, const QString &mode)
{
    QTcpSocket socket;
    QString error;
    if (!simpleprotocol::connectWithin(socket, phoneAddress, controlPort, simpleprotocol::kConnectMsecs,
                                       cancelCheck, &error))
        throw std::runtime_error(error.toStdString());
    simpleprotocol::sendCommand(&socket, mode, QStringLiteral("//127.0.0.1:%1/").arg(port), true);
    // Lets the agent open its listening socket; the control connection stays open meanwhile.
    simpleprotocol::pauseSeconds(afterStartSecs, cancelCheck);
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return phoneAddress;
}

QString AndroidWifiConnector::startBackup(int port)
{
    return start(port, QStringLiteral("backup:"));
}

QString AndroidWifiConnector::startRestore(int port)
{
    return start(port, QStringLiteral("restore:"));
}

QString AndroidWifiConnector::deviceLog()
{
    return QString();
}
