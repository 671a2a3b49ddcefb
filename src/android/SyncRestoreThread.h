#pragma once

#include <QHash>
#include <QString>
#include <QThread>

class AndroidContactsDb;
class ProgressForm;
class QTcpSocket;

// Reads an Android phone into its cache database: prepares and starts the agent through the
// database's connector, receives every contact over the agent link and stores it in one
// transaction. Reports only through the progress form; nothing leaves run as an exception.
// A cancel or a failure rolls everything back.
class SyncRestoreThread : public QThread
{
    Q_OBJECT
public:
    // db and form are borrowed and must outlive the thread.
    SyncRestoreThread(AndroidContactsDb *db, int port, ProgressForm *form);
    ~SyncRestoreThread() override;

    // Seam for tests: how long the agent may stay silent before the read-in gives up.
    void setIdleLimit(int msecs);

    // The device model the agent reported; read by the caller after the thread has ended.
    QString deviceName;

protected:
    void run() override;

private:
    void receive(QTcpSocket *socket);
    void receiveBatch(QTcpSocket *socket);
    QString readCommand(QTcpSocket *socket);
    bool cancelled() const;

    AndroidContactsDb *db;
    int port;
    ProgressForm *form;
    int total = 0;
    int count = 0;
    int idleLimitMsecs;
    // Phone contact id to local contact row id, for the whole read-in: an entity is filed under
    // its contact also when it arrives in a later block than the contact's name.
    QHash<qint64, qint64> contactRows;
};
