#pragma once

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>

// Asks adb every 3 seconds which phones are attached and reports the differences. The polling
// loop runs as a task on Qt's global thread pool, so both signals come from that thread; the
// QThread base is there for the signals and the sleep, its own thread is never started.
// Connect both signals before startPolling: the first cycle reports the phones already there.
class AndroidMonitor : public QThread
{
    Q_OBJECT
public:
    explicit AndroidMonitor(QObject *parent);
    // Stops polling, waits for the running cycle and its pause, then stops the adb server.
    ~AndroidMonitor() override;

    void startPolling();
    void pollDevices();
    // Seam for tests: the pause between two polls, 3 s unless set before startPolling.
    void setPollPause(unsigned long msecs);

signals:
    void deviceConnected(QString devid);
    void deviceDisconnected(QString devid);
    // A phone is attached but adb may not use it: "unauthorized" (the phone has not accepted
    // USB debugging for this computer) at once; "offline" only when three polls in a row (6 s at
    // the 3 s pause) list it so, since a phone that allows debugging passes through that state
    // for a moment when plugged in. Once per plug-in: again only after the serial has left adb's
    // list. The phone is reported connected when its state becomes "device".
    void deviceNeedsAuthorization(QString devid);

private:
    std::atomic<bool> stop;
    QSet<QString> known;
    // Serials reported as needing authorization and listed ever since.
    QSet<QString> told;
    // Serials listed "offline" and how many polls in a row have listed them so.
    QHash<QString, int> offlinePolls;
    unsigned long pollPauseMsecs;
    QFuture<void> pollFuture;
};

// The TCP port of a phone for the whole run: 42222 for the first id asked for, then one more per
// new id, passing over a port that something on this computer already listens on (another run's
// adb forward). Used for the port forward, the agent's listening port and the data connection.
// GUI thread only.
int portForDevice(const QString &devId);
