#include "IOSSyncToDeviceThread.h"

#include "IOSContactRecords.h"
#include "IOSSyncSession.h"
#include "LocalDb.h"
#include "Percent.h"
#include "ProgressForm.h"
#include "QuotedText.h"

#include <QHash>
#include <QtDebug>

#include <algorithm>
#include <exception>
#include <stdexcept>

using namespace pim;

namespace {

const int kBatchSize = 20;

using EntitiesByType = QMap<int, QList<Entity>>;

// Whether the merge wrote something that the contact record itself carries.
bool touchesContactRecord(const EntitiesByType &written)
{
    return !written.value(ENTITY_NAME).isEmpty() || !written.value(ENTITY_PHOTO).isEmpty()
        || !written.value(ENTITY_NOTE).isEmpty() || hasBirthday(written.value(ENTITY_EVENT))
        || !written.value(ENTITY_ORGANIZATION).isEmpty() || !written.value(ENTITY_NICKNAME).isEmpty();
}

} // namespace

bool hasBirthday(const QList<Entity> &events)
{
    return std::any_of(events.cbegin(), events.cend(), [](const Entity &e) {
        return e.values.value(QStringLiteral("data2")).toInt() == 3;
    });
}

IOSSyncToDeviceThread::IOSSyncToDeviceThread(const QString &udid, LocalDb *db,
                                             const QList<Contact> &contacts, ProgressForm *progress)
    : udid(udid), db(db), contacts(contacts), progress(progress)
{
}

IOSSyncToDeviceThread::~IOSSyncToDeviceThread() = default;

void IOSSyncToDeviceThread::run()
{
    try {
        notifyProgress(progress, tr("IDS_SENDING_CONTACTS"), 0, QString());
        transfer();
    } catch (...) {
        db->rollbackTransaction();
        notifyCurrentError(progress, QStringLiteral("Unknown error"));
    }
}

// What the merge leaves to send: the contacts whose record goes to the phone and, per contact,
// the rows the merges wrote.
struct IOSSyncToDeviceThread::Plan
{
    int merged = 0;                        // incoming contacts that merged into a stored one
    QMap<qint64, QString> recordIds;       // contact _id -> its record identifier on the phone
    QMap<qint64, EntitiesByType> changes;  // contact _id -> what the merges wrote for it
    QList<Contact> queue;                  // contacts whose record goes to the phone
    QHash<qint64, int> queued;             // contact _id -> its place in the queue
};

void IOSSyncToDeviceThread::transfer()
{
    db->beginTransaction();
    Plan plan;
    if (!merge(plan)) {
        db->endTransaction(false);
        return;
    }

    QStringList notSent;  // names of the contacts the phone did not take
    if (!plan.changes.isEmpty()) {
        IOSSyncSession session(udid, contactSyncAnchors());
        session.connect();
        session.ping();

        // Contact records first, so that the sub-records can name what the phone assigned.
        if (!sendContactRecords(session, plan)) {
            db->endTransaction(false);
            return;
        }
        // A contact the phone gave no identifier is not on it: the run must not end as a
        // success, or the cache would claim what the phone lacks. The rest is still sent.
        for (const Contact &sent : std::as_const(plan.queue)) {
            if (plan.recordIds.value(sent._id).isEmpty())
                notSent << QStringLiteral("\"%1\"").arg(sent.fullName);
        }
        if (!sendSubRecords(session, plan)) {
            db->endTransaction(false);
            return;
        }
    }

    if (!notSent.isEmpty()) {
        throw std::runtime_error(tr("IDS_IOS_CONTACTS_NOT_SENT_%1")
                                     .arg(quotedText(notSent.join(QStringLiteral(", "))))
                                     .toStdString());
    }
    db->endTransaction(true);
    const int n = contacts.size();
    const int m = plan.merged;
    if (m == 0)
        notifySucceed(progress, tr("IDS_SUC_TRANSFER_%1_CONTACTS_TO_IOS").arg(n));
    else
        notifySucceed(progress, tr("IDS_SUC_TRANSFER_%1_CONTACTS_TO_IOS_MERGED_%2").arg(n - m).arg(m));
}

// The merge: the cache tells what the phone lacks. False on a cancel.
bool IOSSyncToDeviceThread::merge(Plan &plan)
{
    const int total = contacts.size();
    int n = 0;
    for (const Contact &incoming : std::as_const(contacts)) {
        if (progress->rejected)
            return false;
        ++n;
        notifyProgress(progress, tr("IDS_MERGING_CONTACTS"), percentOf(n, total, 33, 0),
                       tr("Contacts:%1/%2").arg(n).arg(total));
        Contact stored;
        bool merged = false;
        const EntitiesByType written = db->importContact(incoming, stored, &merged);
        if (merged)
            ++plan.merged;
        if (written.isEmpty())
            continue;
        plan.recordIds[stored._id] = stored.srcId;
        // Two contacts of one list with the same name merge into one stored contact: both
        // merges' rows must reach the phone, and its record must go once.
        LocalDb::addWritten(plan.changes[stored._id], written);
        // A contact the phone does not hold yet needs its record even when nothing of the
        // record changed: without it its sub-records would name no contact.
        const bool needsRecord = !merged || stored.srcId.isEmpty() || touchesContactRecord(written);
        if (plan.queued.contains(stored._id)) {
            plan.queue[plan.queued.value(stored._id)] = stored;
        } else if (needsRecord) {
            plan.queued.insert(stored._id, plan.queue.size());
            plan.queue.append(stored);
        }
    }
    return true;
}

// The queued contact records, a batch at a time; the identifiers the phone assigns are written
// to the cache and to the plan. False on a cancel.
bool IOSSyncToDeviceThread::sendContactRecords(IOSSyncSession &session, Plan &plan)
{
    const int total = plan.queue.size();
    int i = 0;
    while (i < total) {
        if (progress->rejected)
            return false;
        Plist records = Plist::newDict(true);
        for (int k = 0; k < kBatchSize && i < total; ++k, ++i)
            addIOSContactRecord(records, plan.queue.at(i));
        const QMap<QString, QString> remap = session.processChanges(records, true);
        for (auto it = remap.cbegin(); it != remap.cend(); ++it) {
            const qint64 id = iosrecords::newContactIdOf(it.key());
            if (id == 0)
                continue;
            qDebug("IOS Sync, cid:%d => %s", int(id), it.value().toLocal8Bit().constData());
            db->setContactSrcId(id, it.value());
            plan.recordIds[id] = it.value();
        }
        notifyProgress(progress, tr("IDS_SEND_CHANGES_TO_IOS"), percentOf(i, total, 33, 33), QString());
    }
    return true;
}

// The rows the merges wrote, as sub-records of their contact's record, a batch of contacts at
// a time; the identifiers the phone assigns are written to the cache. False on a cancel.
bool IOSSyncToDeviceThread::sendSubRecords(IOSSyncSession &session, const Plan &plan)
{
    const int total = plan.changes.size();
    int j = 0;
    auto entry = plan.changes.cbegin();
    while (j < total) {
        if (progress->rejected)
            return false;
        Plist records = Plist::newDict(true);
        for (int k = 0; k < kBatchSize && j < total; ++k, ++j, ++entry) {
            const QString contactRecordId = plan.recordIds.value(entry.key());
            if (contactRecordId.isEmpty()) {
                // The phone did not take the contact: its rows would be orphans there.
                qDebug("IOS Sync, cid:%d has no record on the device, its entities stay local",
                       int(entry.key()));
                continue;
            }
            const EntitiesByType &byType = entry.value();
            for (auto t = byType.cbegin(); t != byType.cend(); ++t) {
                for (const Entity &entity : t.value())
                    addIOSEntityRecord(records, contactRecordId, t.key(), -entity._id, entity);
            }
        }
        const QMap<QString, QString> remap = session.processChanges(records, true);
        for (auto it = remap.cbegin(); it != remap.cend(); ++it) {
            const qint64 id = iosrecords::newEntityIdOf(it.key());
            if (id == 0)
                continue;
            qDebug("IOS Sync, ent:%s => %s", it.key().toLocal8Bit().constData(),
                   it.value().toLocal8Bit().constData());
            db->setEntitySrcId(id, it.value());
        }
        notifyProgress(progress, tr("IDS_SEND_CHANGES_TO_IOS"), percentOf(j, total, 33, 67), QString());
    }
    return true;
}
