#include "AndroidMonitor.h"

#include "AdbClient.h"

#include <QHash>
#include <QList>
#include <QtConcurrent>

#include <exception>

namespace {

const unsigned long kPollPauseSecs = 3;

QHash<QString, int> &portTable()
{
    static QHash<QString, int> table;
    return table;
}

int nextPort = 42222;

// States in which adb lists a phone that it may not use until the user acts on the phone.
bool isWaitingForUser(const QString &state)
{
    return state == QLatin1String("unauthorized") || state == QLatin1String("offline");
}

} // namespace

AndroidMonitor::AndroidMonitor(QObject *parent) : QThread(parent), stop(false) {}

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
            for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
                if (isWaitingForUser(it.value()) && !told.contains(it.key())) {
                    told.insert(it.key());
                    emit deviceNeedsAuthorization(it.key());
                }
            }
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
        QThread::sleep(kPollPauseSecs);
    }
}

int portForDevice(const QString &devId)
{
    QHash<QString, int> &table = portTable();
    auto it = table.find(devId);
    if (it == table.end())
        it = table.insert(devId, nextPort++);
    return it.value();
}
