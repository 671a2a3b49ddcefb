#pragma once

#include "Contact.h"

#include <QList>
#include <QString>
#include <QThread>

class LocalDb;
class ProgressForm;

// Brings an iPhone in line with an edit already committed to its cache database: the change
// list of one contact, or the deletion of contacts. Writes back the identifiers the phone
// assigns; opens no transaction and does not stop on a cancel.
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

    QString udid;
    LocalDb *db;
    pim::Contact *contact;
    QList<pim::EntityChange> changes;
    QList<pim::Contact> removed;
    ProgressForm *progress;
};
