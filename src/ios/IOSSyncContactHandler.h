#pragma once

#include "Contact.h"
#include "IOSSyncHandler.h"

#include <QHash>
#include <QList>
#include <QMap>

class LocalDb;

// Writes the contact records of a read into a phone's cache database, as contacts and data rows.
// Database failures pass through to the caller.
class IOSSyncContactHandler : public IOSSyncHandler
{
public:
    explicit IOSSyncContactHandler(LocalDb *db);
    ~IOSSyncContactHandler() override;
    void handleRecords(const Plist &records) override;

    LocalDb *db;

private:
    struct PendingEntity
    {
        int type;
        pim::Entity entity;
    };

    void readContact(const QString &id, const QMap<QString, Plist> &record);
    void readSubRecord(const QString &id, int type, const QMap<QString, Plist> &record);
    void insertEntity(qint64 contactId, int type, pim::Entity entity);

    QMap<QString, qint64> contactIdBySrcId;
    // Sub-records that named a contact before its record arrived, by that contact's identifier.
    QHash<QString, QList<PendingEntity>> pendingByContact;
};
