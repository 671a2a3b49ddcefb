#include "AndroidMonitor.h"

#include "AdbClient.h"

#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QtConcurrent>

#include <exception>

namespace {

const unsigned long kPollPauseMsecs = 3000;
// Polls in a row that must list a phone "offline" before the user is asked to allow debugging.
const int kOfflinePollsBeforeAsking = 3;

QHash<QString, int> &portTable()
{
    static QHash<QString, int> table;
    return table;
}

int nextPort = 42222;
const int kLastPort = 65535;

// adb's server is one for the whole computer: a forward of a port that another run of the
// program (with another data folder) has forwarded to its own phone takes that port over, and
// the other run's next transfer reaches our phone. A port another program listens on makes the
// forward fail. Both listen on the computer's own address, where this probe cannot bind then.
bool localPortFree(int port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, quint16(port));
}

} // namespace

AndroidMonitor::AndroidMonitor(QObject *parent)
    : QThread(parent), stop(false), pollPauseMsecs(kPollPauseMsecs)
{
}

AndroidMonitor::~AndroidMonitor()
{
    stop = true;
    pollFuture.waitForFinished();
    try {
        AdbClient adb;
        adb.killServer();
    } catch (const std::exception &) {
        // Shutting down: a server that does not stop is no reason to keep the program alive.
    }
}

void AndroidMonitor::startPolling()
{
    pollFuture = QtConcurrent::run([this] { pollDevices(); });
}

void AndroidMonitor::setPollPause(unsigned long msecs)
{
    pollPauseMsecs = msecs;
}

void AndroidMonitor::pollDevices()
{
    while (!stop) {
        try {
            QMap<QString, QString> listed;
            {
                AdbClient adb;
                listed = adb.deviceStates();
            }
            QSet<QString> current;
            for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
                if (it.value() == QLatin1String("device"))
                    current.insert(it.key());
            }
            told.removeIf([&](const QString &serial) { return !listed.contains(serial); });
            QHash<QString, int> stillOffline;
            for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
                bool waiting = it.value() == QLatin1String("unauthorized");
                if (it.value() == QLatin1String("offline")) {
                    const int polls = offlinePolls.value(it.key()) + 1;
                    stillOffline.insert(it.key(), polls);
                    waiting = polls >= kOfflinePollsBeforeAsking;
                }
                if (waiting && !told.contains(it.key())) {
                    told.insert(it.key());
                    emit deviceNeedsAuthorization(it.key());
                }
            }
            offlinePolls = stillOffline;
            for (const QString &serial : std::as_const(current)) {
                if (!known.contains(serial)) {
                    emit deviceConnected(serial);
                    known.insert(serial);
                }
            }
            QList<QString> gone;
            for (const QString &serial : std::as_const(known)) {
                if (!current.contains(serial))
                    gone.append(serial);
            }
            for (const QString &serial : std::as_const(gone)) {
                known.remove(serial);
                emit deviceDisconnected(serial);
            }
        } catch (const std::exception &) {
            // adb failed this time (its server starting, a phone in transition): the next cycle
            // compares against the unchanged known set.
        }
        QThread::msleep(pollPauseMsecs);
    }
}

int portForDevice(const QString &devId)
{
    QHash<QString, int> &table = portTable();
    auto it = table.find(devId);
    if (it == table.end()) {
        while (nextPort < kLastPort && !localPortFree(nextPort))
            ++nextPort;
        it = table.insert(devId, nextPort++);
    }
    return it.value();
}
