#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Test fixture around tests/sim/iphone/iphone_sim.py: starts the simulated usbmuxd with its
// phones, points libusbmuxd at it (USBMUXD_SOCKET_ADDRESS) and drives it through its control
// lines. One per test executable: start() in initTestCase, attach/detach per test. The switches
// and the record format are documented at the top of iphone_sim.py.
class IPhoneSimulator
{
public:
    IPhoneSimulator();
    ~IPhoneSimulator();
    IPhoneSimulator(const IPhoneSimulator &) = delete;
    IPhoneSimulator &operator=(const IPhoneSimulator &) = delete;

    // Starts the simulator and waits until it listens; false (with errorString) when it could not.
    bool start();
    void stop();
    QString errorString() const { return error; }
    QString socketPath() const;

    // Writes the phone's store file; the phone reads it when it is attached.
    void seedStore(const QString &udid, const QJsonObject &records, qint64 nextId = 1000);
    bool attach(const QString &udid, const QString &name, const QJsonObject &switches = QJsonObject());
    bool detach(const QString &udid);
    bool setSwitches(const QString &udid, const QJsonObject &switches);
    // The records the phone holds now (identifier -> record, values in the JSON form).
    QJsonObject readStore(const QString &udid);
    // Message names the phone received (lockdownd ones prefixed "lockdownd:").
    QJsonArray messages(const QString &udid);
    // Protocol faults the phone noticed in what the program sent; empty when all was well.
    QJsonArray problems(const QString &udid);

    // Sends one control command and returns its answer ({"ok": false, ...} on failure).
    QJsonObject command(const QJsonObject &cmd);

    // JSON forms of plist dates and data.
    static QJsonObject date(const QDateTime &dt);
    static QJsonObject data(const QByteArray &bytes);
    static QDateTime toDate(const QJsonValue &value);
    static QByteArray toData(const QJsonValue &value);

private:
    QString storePath(const QString &udid) const;
    QJsonObject readLine(int timeoutMs);

    QTemporaryDir dir;
    QProcess process;
    QString error;
};
