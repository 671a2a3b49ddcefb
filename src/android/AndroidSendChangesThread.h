#pragma once

#include "Contact.h"
#include "RestoreConnection.h"

#include <QList>
#include <QThread>

class AndroidContactsDb;
class ProgressForm;

// Brings an Android phone in line with a change already made to its cache database: the edits
// of one contact, the deletion of contacts, or new group memberships. Starts the agent in
// receiving mode, sends one block (two for a contact new to the phone) and writes the ids the
// phone assigns back into the cache, all of them or, when the send fails, none (a transaction
// level of its own). Reports only through the form. A cancel ends the wait for the phone
// without a report.
class AndroidSendChangesThread : public QThread
{
    Q_OBJECT
public:
    // form and db are borrowed and must outlive the thread.
    AndroidSendChangesThread(ProgressForm *form, AndroidContactsDb *db, int port,
                             QObject *parent = nullptr);
    ~AndroidSendChangesThread() override;

    // Exactly one of these before start. contact is borrowed and must outlive the thread.
    void setContactChanges(pim::Contact *contact, const QList<pim::EntityChange> &changes);
    void setDeletedContacts(const QList<pim::Contact> &contacts);
    void setGroupContacts(const QList<pim::Contact> &contacts);

    // Seam for tests: how long the agent may stay silent before the send gives up.
    void setIdleLimit(int msecs);

protected:
    void run() override;

private:
    void sendContactChanges(RestoreConnection &link);
    void sendDeletions(RestoreConnection &link);
    void sendGroupChanges(RestoreConnection &link);
    void applyEntityIds(const RestoreConnection::Answer &answer);
    bool cancelled() const;

    int mode = 0;
    AndroidContactsDb *db;
    pim::Contact *contact = nullptr;
    QList<pim::EntityChange> changes;
    QList<pim::Contact> contacts;
    ProgressForm *form;
    int port;
    int idleLimitMsecs;
};
