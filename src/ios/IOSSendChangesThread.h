#pragma once

#include "Contact.h"

#include <QList>
#include <QString>
#include <QThread>

class IOSSyncSession;
class LocalDb;
class Plist;
class ProgressForm;

// Brings an iPhone in line with an edit already committed to its cache database: the change
// list of one contact, or the deletion of contacts. Writes back the identifiers the phone
// assigns; opens no transaction and does not stop on a cancel. A new contact that the phone
// gives no identifier ends the run with an error naming it, so that the phone is read again.
class IOSSendChangesThread : public QThread
{
    Q_OBJECT
public:
    // contact: the stored contact of an edit (its srcId is updated here), null for deletions.
    IOSSendChangesThread(ProgressForm *progress, const QString &udid, LocalDb *db, pim::Contact *contact,
                         const QList<pim::EntityChange> &changes, const QList<pim::Contact> &removed,
                         QObject *parent = nullptr);
    ~IOSSendChangesThread() override;

protected:
    void run() override;

private:
    void sendChanges();
    bool carriedByContactRecord(const pim::EntityChange &change) const;
    // Whether the contact's own record must go: a change it carries, or sub-records that need
    // the identifier of a contact new to the phone.
    bool needsContactRecord() const;
    // False when the contact is new to the phone and the phone's answer gave it no identifier.
    bool sendContactRecord(IOSSyncSession &session);
    // The contact's changed rows as sub-records and deletion markers.
    void addSubRecordChanges(Plist &records, QList<qint64> &nowInContactRecord) const;
    void sendSubRecords(IOSSyncSession &session, Plist &records,
                        const QList<qint64> &nowInContactRecord);

    QString udid;
    LocalDb *db;
    pim::Contact *contact;
    QList<pim::EntityChange> changes;
    QList<pim::Contact> removed;
    ProgressForm *progress;
};
