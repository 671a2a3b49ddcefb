#pragma once

#include "Contact.h"
#include "RestoreConnection.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QThread>

class AndroidContactsDb;
class ProgressForm;

// Transfers a list of contacts to an Android phone: merges each by full name into the phone's
// cache database, then sends what the merge wrote through the agent in receiving mode (the
// names of new contacts first, then every other written row) and writes the ids the phone
// assigns back. One transaction spans the run: a cancel or a failure rolls it all back, and so
// does an answer that names rows not sent, or one that leaves sent rows without an id.
class SyncBackupThread : public QThread
{
    Q_OBJECT
public:
    // db and form are borrowed and must outlive the thread.
    SyncBackupThread(const QList<pim::Contact> &contacts, AndroidContactsDb *db, int port,
                     ProgressForm *form);
    ~SyncBackupThread() override;

    // Seam for tests: how long the agent may stay silent before the transfer gives up.
    void setIdleLimit(int msecs);

protected:
    void run() override;

private:
    void transfer();
    // Starts the agent in receiving mode and opens the data connection.
    void connectToAgent(RestoreConnection &link);
    void sendNames(RestoreConnection &link);
    void sendEntities(RestoreConnection &link);
    // The answer to the block just sent; notes whose rows the phone did not take.
    QList<simpleprotocol::IdMapping> takeAnswer(RestoreConnection &link);
    bool cancelled() const;

    QList<pim::Contact> contacts;
    AndroidContactsDb *db;
    int port;
    ProgressForm *form;
    int idleLimitMsecs;

    // State of one run.
    QMap<qint64, QString> nameIds;                         // local contact id -> its name's id
    QHash<qint64, QString> fullNames;                      // local contact id -> its full name
    QMap<qint64, QMap<int, QList<pim::Entity>>> written;   // local contact id -> rows written
    QList<pim::Contact> newContacts;
    QStringList notTaken;                                  // contacts the phone did not take
    QSet<QString> notTakenSeen;
};
