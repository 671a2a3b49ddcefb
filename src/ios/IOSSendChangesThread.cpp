#include "IOSSendChangesThread.h"

#include "IOSContactRecords.h"
#include "IOSSyncSession.h"
#include "LocalDb.h"
#include "ProgressForm.h"
#include "QuotedText.h"

#include <exception>
#include <stdexcept>

using namespace pim;

namespace {

// The types that travel inside the contact record itself rather than as sub-records.
bool isContactLevel(const EntityChange &change)
{
    switch (change.type) {
    case ENTITY_NAME:
    case ENTITY_PHOTO:
    case ENTITY_NICKNAME:
    case ENTITY_NOTE:
    case ENTITY_ORGANIZATION:
        return true;
    case ENTITY_EVENT:
        return change.entity.values.value(QStringLiteral("data2")).toInt() == 3;
    default:
        return false;
    }
}

void addDeletion(Plist &records, const QString &recordId)
{
    Plist marker = Plist::fromString(QLatin1String(iosrecords::kDeletionMarker), false);
    records.setDictItem(recordId, marker);
}

} // namespace

IOSSendChangesThread::IOSSendChangesThread(ProgressForm *progress, const QString &udid, LocalDb *db,
                                           Contact *contact, const QList<EntityChange> &changes,
                                           const QList<Contact> &removed, QObject *parent)
    : QThread(parent), udid(udid), db(db), contact(contact), changes(changes), removed(removed),
      progress(progress)
{
}

IOSSendChangesThread::~IOSSendChangesThread() = default;

void IOSSendChangesThread::run()
{
    try {
        sendChanges();
    } catch (...) {
        notifyCurrentError(progress, QStringLiteral("Unknown error"));
    }
}

// A row that the phone keeps inside the contact record (a birthday read from the phone carries
// the contact's identifier), also when the edit made it something else.
bool IOSSendChangesThread::carriedByContactRecord(const EntityChange &change) const
{
    return contact && !contact->srcId.isEmpty() && change.entity.srcId == contact->srcId;
}

void IOSSendChangesThread::sendChanges()
{
    notifyProgress(progress, tr("IDS_SENGING_CHANGES_TO_DEVICE"), 99, QString());
    IOSSyncSession session(udid, contactSyncAnchors());
    session.connect();
    session.ping();

    // The contact record goes alone and first: a contact new to the phone gets its identifier
    // here, and its sub-records below must name it.
    bool contactTaken = true;
    if (contact && needsContactRecord())
        contactTaken = sendContactRecord(session);

    Plist records = Plist::newDict(true);
    QList<qint64> nowInContactRecord;
    if (contact)
        addSubRecordChanges(records, nowInContactRecord);
    for (const Contact &gone : std::as_const(removed)) {
        if (!gone.srcId.isEmpty())
            addDeletion(records, gone.srcId);
    }
    if (records.dictSize() > 0)
        sendSubRecords(session, records, nowInContactRecord);
    // A new contact the phone gave no identifier is not known to be on it, and its rows were
    // left out above (they would name no contact there). Success would let the cache claim what
    // the phone lacks: the error makes the caller read the phone again, as after a transfer.
    if (!contactTaken) {
        const QString name = QStringLiteral("\"%1\"").arg(contact->fullName);
        throw std::runtime_error(tr("IDS_IOS_CONTACTS_NOT_SENT_%1").arg(quotedText(name)).toStdString());
    }
    notifySucceed(progress, QString());
}

bool IOSSendChangesThread::needsContactRecord() const
{
    bool sendRecord = false;
    bool hasSubRecords = false;
    for (const EntityChange &change : std::as_const(changes)) {
        if (isContactLevel(change) || carriedByContactRecord(change))
            sendRecord = true;
        if (!isContactLevel(change) && (change.action == ACTION_ADDED || change.action == ACTION_UPDATED))
            hasSubRecords = true;
    }
    return sendRecord || (contact->srcId.isEmpty() && hasSubRecords);
}

bool IOSSendChangesThread::sendContactRecord(IOSSyncSession &session)
{
    Plist records = Plist::newDict(true);
    addIOSContactRecord(records, *contact);
    // Only the entry of the identifier the record went under names this contact's new one.
    const QString sentId = contact->srcId.isEmpty() ? QString::number(-contact->_id) : contact->srcId;
    const QMap<QString, QString> remap = session.processChanges(records, true);
    const QString assigned = remap.value(sentId);
    if (!assigned.isEmpty()) {
        db->setContactSrcId(contact->_id, assigned);
        contact->srcId = assigned;
    }
    return !contact->srcId.isEmpty();
}

void IOSSendChangesThread::addSubRecordChanges(Plist &records, QList<qint64> &nowInContactRecord) const
{
    for (const EntityChange &change : std::as_const(changes)) {
        if (isContactLevel(change)) {
            // A date that was a sub-record on the phone and is now the birthday, which the
            // contact record carries: the old sub-record goes, or the phone keeps both.
            if (change.type == ENTITY_EVENT && !change.entity.srcId.isEmpty()
                && !carriedByContactRecord(change)) {
                addDeletion(records, change.entity.srcId);
                if (change.action != ACTION_DELETED && !contact->srcId.isEmpty())
                    nowInContactRecord << change.entity._id;
            }
            continue;
        }
        if (change.action == ACTION_DELETED) {
            // A row that never reached the phone has nothing to delete there; one that the
            // contact record carried left it with the record sent above (a marker under
            // the contact's identifier would delete the whole contact).
            if (!change.entity.srcId.isEmpty() && !carriedByContactRecord(change))
                addDeletion(records, change.entity.srcId);
        } else if (change.action == ACTION_ADDED || change.action == ACTION_UPDATED) {
            // Without the contact's identifier the phone would keep the row as an orphan.
            if (!contact->srcId.isEmpty())
                addIOSEntityRecord(records, contact->srcId, change.type, -change.entity._id,
                                   change.entity);
        }
    }
}

void IOSSendChangesThread::sendSubRecords(IOSSyncSession &session, Plist &records,
                                          const QList<qint64> &nowInContactRecord)
{
    const QMap<QString, QString> remap = session.processChanges(records, true);
    for (auto it = remap.cbegin(); it != remap.cend(); ++it) {
        const qint64 id = iosrecords::newEntityIdOf(it.key());
        if (id != 0)
            db->setEntitySrcId(id, it.value());
    }
    // As a read of the phone would give them: the contact record's identifier.
    for (qint64 id : nowInContactRecord)
        db->setEntitySrcId(id, contact->srcId);
}
