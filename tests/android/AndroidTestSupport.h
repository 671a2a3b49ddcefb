#pragma once

// Helpers shared by the Android test executables: a progress form that records the worker's
// reports, the fake Wi-Fi phone, and small file and database readers.

#include "LocalDb.h"
#include "ProgressForm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <functional>

namespace androidtest {

inline const char *simDir()
{
    return TEST_SIM_DIR "/android";
}

// Records the worker's reports instead of showing boxes; the reporters reach these slots by
// name before the base class's.
class RecordingForm : public ProgressForm
{
    Q_OBJECT
public:
    RecordingForm() : ProgressForm(QString(), nullptr) {}

    QStringList statuses;
    QList<int> percents;
    QStringList texts;
    QStringList errors;
    QStringList successes;
    std::function<void(RecordingForm &)> onProgress;

private slots:
    void updateProgress(QString status, int curProgress, QString progressText)
    {
        statuses << status;
        percents << curProgress;
        texts << progressText;
        if (onProgress)
            onProgress(*this);
    }
    void errorOccurred(QString err) { errors << err; }
    void succeed(QString tipsStr) { successes << tipsStr; }
};

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A log of JSON values, one a line.
inline QList<QJsonValue> jsonLines(const QString &path)
{
    QList<QJsonValue> lines;
    for (const QByteArray &line : readFile(path).split('\n')) {
        if (!line.isEmpty())
            lines << QJsonDocument::fromJson("[" + line + "]").array().at(0);
    }
    return lines;
}

// The text values under key of the records of such a log that have it, in order.
inline QStringList logValues(const QString &path, const QString &key)
{
    QStringList values;
    for (const QJsonValue &v : jsonLines(path)) {
        if (v.toObject().contains(key))
            values << v.toObject().value(key).toString();
    }
    return values;
}

inline qint64 scalar(LocalDb &db, const QString &sql)
{
    db.ensureOpen();
    Sqlite3Cursor cursor = db.db.queryThrow(Sqlite3Sql(sql));
    return cursor.moveNext() ? cursor.getInt64(0) : -1;
}

// Runs a worker as the main window does, delivering the queued reports meanwhile.
inline void runThread(QThread &thread)
{
    thread.start();
    while (!thread.wait(10))
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Waits for a running worker, delivering its reports meanwhile: true when it ended within
// msecs. Either way it is then awaited to its end, so that it never outlives the test.
inline bool endsWithin(QThread &thread, int msecs)
{
    QElapsedTimer clock;
    clock.start();
    while (!thread.wait(10) && clock.elapsed() < msecs)
        QCoreApplication::processEvents();
    const bool ended = thread.isFinished();
    thread.wait();
    QCoreApplication::processEvents();
    return ended;
}

// A fake Wi-Fi phone on its own loopback address; killed when it goes out of scope.
class WifiPhone
{
public:
    WifiPhone(const QString &address, const QString &folder, const QStringList &extra)
    {
        const QString ready = folder + "/phone.ready." + address;
        process.start("python3", QStringList{QString(simDir()) + "/wifi_phone.py", "--address", address,
                                             "--log", folder + "/phone.log", "--ready", ready}
                                     + extra);
        for (int i = 0; i < 800 && !QFile::exists(ready); ++i)
            QThread::msleep(25);
    }
    ~WifiPhone()
    {
        process.kill();
        process.waitForFinished(2000);
    }
    QProcess process;
};

} // namespace androidtest
