#pragma once

#include <QString>
#include <QThread>

class LocalDb;
class ProgressForm;

// Reads every contact of one iPhone into its cache database, which it recreates first, in one
// transaction. Reports only through the progress form and never looks at its cancel flag: a
// cancelled read still runs to its end. The caller keeps the form, the database and the thread
// alive until wait() has returned, then reads deviceName.
class IOSSyncToPCThread : public QThread
{
    Q_OBJECT
public:
    IOSSyncToPCThread(const QString &udid, LocalDb *db, ProgressForm *progress);
    ~IOSSyncToPCThread() override;

    // The phone's name, set once the connection is made.
    QString deviceName;

protected:
    void run() override;

private:
    LocalDb *db;
    QString udid;
    ProgressForm *progress;
};
