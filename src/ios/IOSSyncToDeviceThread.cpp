#include "IOSSyncToDeviceThread.h"

#include "IOSContactRecords.h"
#include "IOSSyncSession.h"
#include "LocalDb.h"
#include "ProgressForm.h"
#include "QuotedText.h"

#include <QDateTime>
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

int percentOf(qint64 done, qint64 total, int span, int base)
{
    return total > 0 ? int(done * span / total) + base : base;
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
    } catch (const std::exception &e) {
        db->rollbackTransaction();
        notifyError(progress, QString::fromUtf8(e.what()));
    } catch (...) {
        db->rollbackTransaction();
        notifyError(progress, QStringLiteral("Unknown error"));
    }
}

void IOSSyncToDeviceThread::transfer()
{
    // Merge: the cache tells what the phone lacks.
    db->beginTransaction();
    const int total = contacts.size();
    int n = 0;
    int m = 0;
    QMap<qint64, QString> recordIds;       // contact _id -> its record identifier on the phone
    QMap<qint64, EntitiesByType> changes;  // contact _id -> what the merges wrote for it
    QList<Contact> queue;                  // contacts whose record goes to the phone
    QHash<qint64, int> queued;             // contact _id -> its place in the queue
    QStringList notSent;                   // names of the contacts the phone did not take
    for (const Contact &incoming : std::as_const(contacts)) {
        if (progress->rejected) {
            db->endTransaction(false);
            return;
        }
        ++n;
        notifyProgress(progress, tr("IDS_MERGING_CONTACTS"), percentOf(n, total, 33, 0),
                       tr("Contacts:%1/%2").arg(n).arg(total));
        Contact stored;
        bool merged = false;
        const EntitiesByType written = db->importContact(incoming, stored, &merged);
        if (merged)
            ++m;
        if (written.isEmpty())
            continue;
        recordIds[stored._id] = stored.srcId;
        // Two contacts of one list with the same name merge into one stored contact: both
        // merges' rows must reach the phone, and its record must go once.
        LocalDb::addWritten(changes[stored._id], written);
        // A contact the phone does not hold yet needs its record even when nothing of the
        // record changed: without it its sub-records would name no contact.
        const bool needsRecord = !merged || stored.srcId.isEmpty() || touchesContactRecord(written);
        if (queued.contains(stored._id)) {
            queue[queued.value(stored._id)] = stored;
        } else if (needsRecord) {
            queued.insert(stored._id, queue.size());
            queue.append(stored);
        }
    }

    if (!changes.isEmpty()) {
        const IOSSyncAnchors anchors{QStringLiteral("com.apple.Contacts"), QStringLiteral("---"),
                                     QDateTime::currentDateTime().toString(Qt::ISODate)};
        IOSSyncSession session(udid, anchors);
        session.connect();
        session.ping();

        // Contact records first, so that the sub-records can name what the phone assigned.
        const int total2 = queue.size();
        int i = 0;
        while (i < total2) {
            if (progress->rejected) {
                db->endTransaction(false);
                return;
            }
            Plist records = Plist::newDict(true);
            for (int k = 0; k < kBatchSize && i < total2; ++k, ++i)
                addIOSContactRecord(records, queue.at(i));
            const QMap<QString, QString> remap = session.processChanges(records, true);
            for (auto it = remap.cbegin(); it != remap.cend(); ++it) {
                const qint64 id = iosrecords::newContactIdOf(it.key());
                if (id == 0)
                    continue;
                qDebug("IOS Sync, cid:%d => %s", int(id), it.value().toLocal8Bit().constData());
                db->setContactSrcId(id, it.value());
                recordIds[id] = it.value();
            }
            notifyProgress(progress, tr("IDS_SEND_CHANGES_TO_IOS"), percentOf(i, total2, 33, 33), QString());
        }
        // A contact the phone gave no identifier is not on it: the run must not end as a
        // success, or the cache would claim what the phone lacks. The rest is still sent.
        for (const Contact &sent : std::as_const(queue)) {
            if (recordIds.value(sent._id).isEmpty())
                notSent << QStringLiteral("\"%1\"").arg(sent.fullName);
        }

        const int total3 = changes.size();
        int j = 0;
        auto entry = changes.cbegin();
        while (j < total3) {
            if (progress->rejected) {
                db->endTransaction(false);
                return;
            }
            Plist records = Plist::newDict(true);
            for (int k = 0; k < kBatchSize && j < total3; ++k, ++j, ++entry) {
                const QString contactRecordId = recordIds.value(entry.key());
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
            notifyProgress(progress, tr("IDS_SEND_CHANGES_TO_IOS"), percentOf(j, total3, 33, 67), QString());
        }
    }

    if (!notSent.isEmpty()) {
        throw std::runtime_error(tr("IDS_IOS_CONTACTS_NOT_SENT_%1")
                                     .arg(quotedText(notSent.join(QStringLiteral(", "))))
                                     .toStdString());
    }
    db->endTransaction(true);
    if (m == 0)
        notifySucceed(progress, tr("IDS_SUC_TRANSFER_%1_CONTACTS_TO_IOS").arg(n));
    else
        notifySucceed(progress, tr("IDS_SUC_TRANSFER_%1_CONTACTS_TO_IOS_MERGED_%2").arg(n - m).arg(m));
}
