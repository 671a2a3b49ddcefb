#pragma once

#include "SimpleProtocol.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// Runs the Android Debug Bridge tool "adb" (found on PATH) once per call and turns its output
// into a result or an exception. The only place that knows adb's command lines and outputs.
// Every call blocks the calling thread; a run that does not end within its time-out is killed
// and reported as an error, and so is a tool that cannot be started or that exits with a
// failure. A cancel request ends a run at once. Failures are std::runtime_error with adb's text.
class AdbClient
{
public:
    AdbClient();
    AdbClient(const AdbClient &) = delete;
    AdbClient &operator=(const AdbClient &) = delete;

    QString execute(const QStringList &args, bool throwOnStderr);
    QSet<QString> devices();
    // Every listed serial with its state word ("device", "unauthorized", "offline"...).
    QMap<QString, QString> deviceStates();
    QSet<QString> installedPackages(const QString &serial);
    void install(const QString &serial, const QString &apkPath);
    void uninstall(const QString &serial, const QString &package);
    void forward(const QString &serial, int localPort, int remotePort);
    void am(const QString &serial, const QString &command, const QString &component,
            const QString &action, const QString &dataUri, const QStringList &categories,
            const QString &mimeType);
    QString logcat(const QString &serial);
    void killServer();

    // Time-outs of one run; an install copies a whole package over USB and gets longer.
    void setTimeouts(int msecs, int installMsecs);
    // A run ends at once, its process killed, with simpleprotocol::Cancelled once check says so.
    void setCancelCheck(simpleprotocol::CancelCheck check);

    // Output parsers, public because they are the part of this class that meets real adb output.
    // Only lines whose state is "device" give a serial: an offline, unauthorized or
    // permission-less phone cannot be read and is not a phone yet.
    static QSet<QString> parseDevices(const QString &text);
    static QMap<QString, QString> parseDeviceStates(const QString &text);
    static QSet<QString> parsePackages(const QString &text);
    static bool hasSuccessLine(const QString &text);
    static bool hasErrorLine(const QString &text);

private:
    QString run(const QStringList &args, bool throwOnStderr, int msecs);

    QString program;
    int timeoutMsecs;
    int installTimeoutMsecs;
    simpleprotocol::CancelCheck cancelled;
};
